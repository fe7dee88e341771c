#!/usr/bin/env bash
# Browser tests of the page: Debian's Chromium, headless, drives the page that
# dorvex-test-bridge serves over the real core and host rules. Called with BUILD_DIR SOURCE_DIR.
set -euo pipefail
BUILD_DIR=${1:?usage: browser.test.sh BUILD_DIR SOURCE_DIR}
SOURCE_DIR=${2:?usage: browser.test.sh BUILD_DIR SOURCE_DIR}
export DORVEX_BRIDGE="$BUILD_DIR/dorvex-test-bridge"
[ -x "$DORVEX_BRIDGE" ] || { echo "missing $DORVEX_BRIDGE"; exit 1; }
export DORVEX_FAKE_SAT="$BUILD_DIR/dorvex-fake-sat"
[ -x "$DORVEX_FAKE_SAT" ] || { echo "missing $DORVEX_FAKE_SAT"; exit 1; }
export DORVEX_FIXTURES_DIR="$SOURCE_DIR/../shared/fixtures"
[ -x /usr/bin/chromium ] || { echo "missing /usr/bin/chromium: run scripts/setup.sh"; exit 1; }
cd "$SOURCE_DIR/ui"
[ -d node_modules ] || { echo "ui/node_modules missing: run scripts/setup.sh"; exit 1; }
npx vitest run --config vitest.e2e.config.ts --reporter=verbose
