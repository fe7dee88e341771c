#!/usr/bin/env bash
# The page's own tests (vitest), run under Mexico City time and under UTC+14 so that date
# handling that depends on the local zone fails here. Called with BUILD_DIR SOURCE_DIR. Each run
# is a process group of its own, stopped at the end.
set -euo pipefail
SOURCE_DIR=${2:?usage: ui.test.sh BUILD_DIR SOURCE_DIR}
[ -d "$SOURCE_DIR/ui/node_modules" ] || { echo "ui/node_modules missing: run scripts/setup.sh test"; exit 1; }
DISPLAY_DEADLINE=270  # each run, under CTest's time-out
source "$SOURCE_DIR/tests/helpers/processes.sh"
cd "$SOURCE_DIR/ui"
run_group - npx tsc -p .
for tz in America/Mexico_City Pacific/Kiritimati; do
  echo "== vitest under TZ=$tz"
  TZ=$tz run_group - npx vitest run --reporter=dot
done
