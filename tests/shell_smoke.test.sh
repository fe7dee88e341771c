#!/usr/bin/env bash
# The real window under Xvfb: it starts, creates the database, and the page's script runs under
# its content security policy and reaches the router through the window's carrier (the update
# check that the page sends 3 s after loading). With Mesa's software GL, as under Xvfb, the page is
# drawn without WebKit's compositor (it stalled for up to a second at each change of screen). Two starts are two processes. Without a display it
# says so in one line. Xvfb, both windows and their WebKit processes are stopped at the end, and
# the test fails if any of them outlives it.
set -euo pipefail
build="$1"
exe="$build/dorvex"
if [ ! -x "$exe" ]; then echo "$exe is not built (DORVEX_BUILD_SHELL=OFF): nothing to test"; exit 77; fi
source "$(dirname "$0")/helpers/processes.sh"
work=$(mktemp -d)
# WebKit's helper processes are stopped with the window's group before the folder goes.
at_exit rm -rf "$work"

# Without a display the window says so in one line and fails.
set +e
nodisplay=$(env -u DISPLAY -u WAYLAND_DISPLAY XDG_DATA_HOME="$work/data0" XDG_CACHE_HOME="$work/cache0" HOME="$work" \
    ASAN_OPTIONS=detect_leaks=0 timeout 60 "$exe" 2>&1)
status=$?
set -e
expected="dorvex: no hay pantalla gráfica (DISPLAY y WAYLAND_DISPLAY vacías): inícielo desde una sesión de escritorio"
if [ "$status" -ne 1 ] || [ "$nodisplay" != "$expected" ]; then
    echo "without a display: status $status, output:"; echo "$nodisplay"; exit 1
fi

start_display
start() {  # $1: log file
    start_app "$1" XDG_DATA_HOME="$work/data" XDG_CACHE_HOME="$work/cache" HOME="$work" DORVEX_TRACE_IPC=1 \
        G_MESSAGES_DEBUG=dorvex
}
wait_for_call() {  # $1: log file
    for _ in $(seq 1 240); do
        grep -q -E '^ipc: ([a-z_]+|plugin:[a-z_]+\|[a-z_]+) -> (ok|error)$' "$1" && return 0
        sleep 0.5
    done
    echo "no call reached the router; log:"; cat "$1"; return 1
}

start "$work/first.log"
wait_for_call "$work/first.log"
test -f "$work/data/com.dorvex.desktop/dorvex.db" || { echo "dorvex.db was not created"; exit 1; }
if grep -q 'refused a call' "$work/first.log"; then echo "the page's own call was refused"; exit 1; fi
if ! grep -q 'GL: .*; la página se dibuja sin compositor$' "$work/first.log"; then
    echo "software GL did not turn the compositor off; log:"; cat "$work/first.log"; exit 1
fi

# A second start while the first runs is a process of its own, not a hand-over.
start "$work/second.log"
wait_for_call "$work/second.log"
echo "window smoke test passed"
