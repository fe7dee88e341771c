#!/usr/bin/env bash
# The format check: it passes on the tree, and it names a file that does not follow .clang-format.
# Arguments: the build folder, the source folder.
set -euo pipefail
src="$2"
bash "$src/scripts/check-format.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/scripts" "$work/src" "$work/tests" "$work/bench"
cp "$src/scripts/check-format.sh" "$work/scripts/"
cp "$src/.clang-format" "$work/"
printf 'int main() { return 0; }\n' > "$work/src/good.cpp"
printf 'int  main( ){return 0;}\n' > "$work/src/bad.cpp"
if out=$(bash "$work/scripts/check-format.sh" 2>&1); then
  echo "format.test: an unformatted file passed the check" >&2
  exit 1
fi
grep -q '  src/bad.cpp$' <<<"$out" || { echo "format.test: the check did not name src/bad.cpp: $out" >&2; exit 1; }
if grep -q 'good.cpp' <<<"$out"; then echo "format.test: a formatted file was named: $out" >&2; exit 1; fi
echo "format.test: ok"
