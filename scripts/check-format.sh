#!/usr/bin/env bash
# Fails, naming the files, when a C++ file of the project does not follow .clang-format.
# Quick (no build): `make test` runs it first. Fix a file with `clang-format -i FILE`.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! command -v clang-format >/dev/null 2>&1; then
  echo "check-format: clang-format is not installed (scripts/setup.sh installs it)" >&2
  exit 1
fi
files=()
while IFS= read -r -d '' f; do [ -f "$f" ] && files+=("$f"); done < <(
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard -- '*.cpp' '*.h'
  else
    find src tests bench \( -name '*.cpp' -o -name '*.h' \) -print0
  fi)
# One run over every file; each file that would change is named in a warning line.
report=$(clang-format --style=file --dry-run "${files[@]}" 2>&1 >/dev/null || true)
bad=$(printf '%s\n' "$report" | sed -n 's/^\(.*\):[0-9]*:[0-9]*: \(warning\|error\): code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$report" ] && [ -z "$bad" ]; then
  printf '%s\n' "$report" >&2
  exit 1
fi
if [ -n "$bad" ]; then
  echo "check-format: these files do not follow .clang-format (fix with clang-format -i FILE):" >&2
  printf '  %s\n' $bad >&2
  exit 1
fi
echo "check-format: ${#files[@]} files follow .clang-format"
