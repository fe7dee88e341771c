#!/usr/bin/env bash
# Browser tests of the page: Debian's Chromium, headless, drives the page that
# dorvex-test-bridge serves over the real core and host rules. Called with BUILD_DIR SOURCE_DIR and
# optionally vitest's own arguments (test files, --exclude GLOB). Vitest, Chromium, the bridges and
# the fake SAT run in a process group of their own, stopped at the end.
set -euo pipefail
BUILD_DIR=${1:?usage: browser.test.sh BUILD_DIR SOURCE_DIR [VITEST_ARGS...]}
SOURCE_DIR=${2:?usage: browser.test.sh BUILD_DIR SOURCE_DIR [VITEST_ARGS...]}
shift 2
export DORVEX_BRIDGE="$BUILD_DIR/dorvex-test-bridge"
[ -x "$DORVEX_BRIDGE" ] || { echo "missing $DORVEX_BRIDGE"; exit 1; }
export DORVEX_FAKE_SAT="$BUILD_DIR/dorvex-fake-sat"
[ -x "$DORVEX_FAKE_SAT" ] || { echo "missing $DORVEX_FAKE_SAT"; exit 1; }
# CTest passes the configured folder; by hand, the one beside the project.
export DORVEX_FIXTURES_DIR="${DORVEX_FIXTURES_DIR:-$SOURCE_DIR/../shared/fixtures}"
[ -x /usr/bin/chromium ] || { echo "missing /usr/bin/chromium: run scripts/setup.sh test"; exit 1; }
[ -d "$SOURCE_DIR/ui/node_modules" ] || { echo "ui/node_modules missing: run scripts/setup.sh test"; exit 1; }
DISPLAY_DEADLINE=540  # under CTest's time-out
source "$SOURCE_DIR/tests/helpers/processes.sh"
cd "$SOURCE_DIR/ui"
run_group - npx vitest run --config vitest.e2e.config.ts --reporter=verbose "$@"
