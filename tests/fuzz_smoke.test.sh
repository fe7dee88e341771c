#!/usr/bin/env bash
# Builds every fuzzer (clang, ASan+UBSan) and runs each for a few seconds over its seeds, so the
# harnesses keep building and a finding on the seeds shows up in the ordinary test run.
#   usage: fuzz_smoke.test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
FUZZ_JOBS="${FUZZ_JOBS:-2}" bash "$2/fuzz/run.sh" "$1/fuzz-smoke" "${FUZZ_SMOKE_SECONDS:-3}"
