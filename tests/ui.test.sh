#!/usr/bin/env bash
# The page's own tests (vitest), run under Mexico City time and under UTC+14 so that date
# handling that depends on the local zone fails here. Called with BUILD_DIR SOURCE_DIR.
set -euo pipefail
SOURCE_DIR=${2:?usage: ui.test.sh BUILD_DIR SOURCE_DIR}
cd "$SOURCE_DIR/ui"
[ -d node_modules ] || { echo "ui/node_modules missing: run scripts/setup.sh"; exit 1; }
npx tsc -p .
for tz in America/Mexico_City Pacific/Kiritimati; do
  echo "== vitest under TZ=$tz"
  TZ=$tz npx vitest run --reporter=dot
done
