# Sourced by the tests that start programs (the window, Xvfb, the browser tests): each program in
# a process group of its own, and a clean-up that stops all of it (also after a failure, a signal
# or a time-out) and fails the test when anything it started is still alive.
#
#   run_group LOG CMD…        runs CMD in a group of its own and waits for it; its status is CMD's
#   start_display             starts Xvfb and exports DISPLAY (a screen of SCREEN_SIZE, 1400x900 unless set)
#   start_app LOG VAR=VALUE…  starts the window in the background (environment first); sets APP_PGID
#   run_app LOG VAR=VALUE…    starts the window and waits for it to quit by itself
#   at_exit COMMAND…          runs COMMAND after everything is stopped (e.g. removing the work folder)
# The EXIT trap is set here; the script's status is 1 when anything had to be killed.

DISPLAY_DEADLINE=${DISPLAY_DEADLINE:-240}  # seconds any one process may live, under CTest's time-out
started_groups=()
# Every process started here carries this mark in its environment, and so do their children, also
# any that leave the group: the clean-up finds them all by it.
run_mark="DORVEX_TEST_RUN=$$-$RANDOM-$(date +%s%N)"

exit_commands=()

# Each process leads a group of its own (setsid) under `timeout`, which stops the whole group at
# the deadline or when it is sent TERM; the kernel sends it TERM when this script dies, even by
# SIGKILL from CTest's time-out (pdeathsig).
_spawn() {  # $1: log file; the rest: the command
    local log=$1
    shift
    setsid setpriv --pdeathsig TERM -- env "$run_mark" timeout -k 5 "$DISPLAY_DEADLINE" "$@" >"$log" 2>&1 &
    started_groups+=("$!")
    APP_PGID=$!
}

run_group() {  # $1: log file ("-" for this script's output); the rest: the command
    local log=$1
    shift
    if [ "$log" = - ]; then
        setsid setpriv --pdeathsig TERM -- env "$run_mark" timeout -k 5 "$DISPLAY_DEADLINE" "$@" &
        started_groups+=("$!")
    else
        _spawn "$log" "$@"
    fi
    local pid=$!
    wait "$pid"
}

start_display() {
    local fdfile
    fdfile=$(mktemp)
    # -displayfd: the server picks a free display and writes its number once it accepts clients.
    # -noreset: by default the server starts over whenever its last client leaves, and a client
    # connecting meanwhile (the window, while a helper such as xclip just left) is refused.
    setsid setpriv --pdeathsig TERM -- env "$run_mark" timeout -k 5 "$DISPLAY_DEADLINE" \
        Xvfb -displayfd 3 -noreset -screen 0 "${SCREEN_SIZE:-1400x900}x24" -nolisten tcp 3>"$fdfile" >/dev/null 2>&1 &
    started_groups+=("$!")
    for _ in $(seq 1 200); do
        if [ -s "$fdfile" ] && grep -q '^[0-9]\+$' "$fdfile"; then
            export DISPLAY=":$(head -n1 "$fdfile")"
            rm -f "$fdfile"
            return 0
        fi
        sleep 0.1
    done
    rm -f "$fdfile"
    echo "Xvfb did not start"
    return 1
}

start_app() {  # $1: log file; the rest: VAR=VALUE settings for the window's environment
    local log=$1
    shift
    _spawn "$log" env ASAN_OPTIONS=detect_leaks=0 "$@" "$exe"
}

run_app() {  # like start_app, then waits for the window to quit
    start_app "$@"
    wait "$APP_PGID" || true
}

_alive() {  # the processes started here that are still alive (zombies have no environment)
    grep -lsa -- "$run_mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}

at_exit() { exit_commands+=("$*"); }

_finish() {
    local rc=$?
    local g p
    for g in "${started_groups[@]}"; do kill -TERM -- "-$g" 2>/dev/null || true; done
    for _ in $(seq 1 100); do
        [ -z "$(_alive)" ] && break
        sleep 0.1
    done
    local left
    left=$(_alive)
    if [ -n "$left" ]; then
        echo "still running 10 s after the test stopped them, killed:"
        for p in $left; do ps -o pid=,args= -p "$p" || true; done
        for p in $left; do kill -KILL "$p" 2>/dev/null || true; done
        rc=1
    fi
    wait 2>/dev/null || true
    local c
    for c in "${exit_commands[@]}"; do eval "$c" || true; done
    exit "$rc"
}
trap _finish EXIT
trap 'exit 143' TERM
trap 'exit 130' INT
