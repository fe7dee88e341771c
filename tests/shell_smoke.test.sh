#!/usr/bin/env bash
# The real window under Xvfb: it starts, creates the database, and the page's script runs under
# its content security policy and reaches the router through the window's carrier (the update
# check that the page sends 3 s after loading). Two starts are two processes.
set -euo pipefail
build="$1"
exe="$build/dorvex"
if [ ! -x "$exe" ]; then echo "SKIP: $exe not built"; exit 0; fi
work=$(mktemp -d)
pids=()
# WebKit's helper processes may still be writing their caches for a moment after the window quits.
remove_work() { for _ in 1 2 3 4 5; do rm -rf "$work" 2>/dev/null && return 0; sleep 1; done; return 0; }
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; remove_work; }
trap cleanup EXIT

start() {  # $1: log file
  XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" HOME="$work" DORVEX_TRACE_IPC=1 \
    ASAN_OPTIONS=detect_leaks=0 xvfb-run -a -s "-screen 0 1400x900x24" "$exe" >"$1" 2>&1 &
  pids+=($!)
}
wait_for_call() {  # $1: log file
  for _ in $(seq 1 120); do
    grep -q -E '^ipc: ([a-z_]+|plugin:[a-z_]+\|[a-z_]+) -> (ok|error)$' "$1" && return 0
    sleep 0.5
  done
  echo "no call reached the router; log:"; cat "$1"; return 1
}

start "$work/first.log"
wait_for_call "$work/first.log"
test -f "$work/data/com.dorvex.desktop/dorvex.db" || { echo "dorvex.db was not created"; exit 1; }
if grep -q 'refused a call' "$work/first.log"; then echo "the page's own call was refused"; exit 1; fi

# A second start while the first runs is a process of its own, not a hand-over.
start "$work/second.log"
wait_for_call "$work/second.log"
echo "window smoke test passed"
