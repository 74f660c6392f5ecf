#!/usr/bin/env bash
# Termination signals as a user sends them to a fix run: SIGTERM and SIGHUP from the first moment the program
# holds them (while its libraries load) abort the job (status 3, nothing written); a SIGHUP or SIGINT that
# whoever started the job ignores (nohup, a job in the background of a script) stays ignored, and the job
# ends as it would have.
set -euo pipefail
tevaro=$1
capture=$2
program=$(realpath "$tevaro")
dir=$(mktemp -d)
# No job yet is pid 0, and kill 0 would take the whole test run with it.
pid=0
trap 'if [ "$pid" -gt 0 ]; then kill -9 "$pid" 2>/dev/null || true; fi; rm -rf "$dir"' EXIT
. "$(dirname "$0")/own-environment.sh"
# Long enough that the run is still writing when the signal comes.
for i in $(seq 12); do cat "$capture"; done > "$dir/long.ts"
mkdir "$dir/out"
failures=0

number() { kill -l "$1"; }
# True once the program (not the shell or env before it) holds the signal back (SigBlk of /proc/PID/status:
# the launcher blocks it while the program's libraries load) or catches it (SigCgt).
holds() {
    local masks
    [[ "$(readlink "/proc/$1/exe" 2>/dev/null)" == "$program"* ]] || return 1
    masks=$(awk '/^Sig(Blk|Cgt):/ {printf "0x%s ", $2}' "/proc/$1/status" 2>/dev/null) || return 1
    for mask in $masks; do
        (( (mask >> ($(number "$2") - 1)) & 1 )) && return 0
    done
    return 1
}
writing() { [ -n "$(find "$dir/out" -name '.fixed*.tevaro-*' -print -quit)" ]; }
# Waits until the command succeeds (for half a minute at most) or the job ($pid) has ended.
wait_for() {
    for i in $(seq 30000); do
        "$@" && return
        kill -0 $pid 2>/dev/null || return 0
        sleep 0.001
    done
}
# Sends the signal to the job ($pid) and sets status to how the job ended.
signal_job() {
    kill -s "$1" $pid 2>/dev/null || true
    set +e
    wait $pid
    status=$?
    set -e
}
catches() {
    local mask
    mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$mask" ] && (( (0x$mask >> ($(number "$2") - 1)) & 1 ))
}

for signal in TERM HUP; do
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tevaro" "$dir/long.ts" AUTOFIX "$dir/out/fixed.ts" \
        > /dev/null 2> "$dir/stderr" &
    pid=$!
    wait_for holds $pid $signal
    signal_job $signal
    if [ $status -ne 3 ]; then
        echo "SIG$signal at the start: status $status, not 3"; cat "$dir/stderr"; failures=$((failures + 1))
    fi
    if [ -n "$(ls -A "$dir/out")" ]; then
        echo "SIG$signal at the start left: $(ls -A "$dir/out")"; failures=$((failures + 1))
        rm -rf "$dir/out"/* "$dir/out"/.[!.]*
    fi
done

for signal in HUP INT; do
    rm -f "$dir/out/fixed.ts" "$dir/out/fixed.log"
    (trap '' $signal; exec env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tevaro" "$dir/long.ts" AUTOFIX \
        "$dir/out/fixed.ts" > /dev/null 2> "$dir/stderr") &
    pid=$!
    # Sent while the run writes its output under the temporary name.
    wait_for writing
    signal_job $signal
    if [ $status -gt 1 ]; then
        echo "ignored SIG$signal: status $status, not 0 or 1"; cat "$dir/stderr"; failures=$((failures + 1))
    fi
    [ -s "$dir/out/fixed.ts" ] || { echo "ignored SIG$signal: no output"; failures=$((failures + 1)); }
done

[ $failures -eq 0 ] || exit 1
echo "every signal as expected"
