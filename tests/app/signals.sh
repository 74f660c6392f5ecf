#!/usr/bin/env bash
# Termination signals as a user sends them to a fix run: SIGTERM and SIGHUP from the first moment the program
# can catch them abort the job (status 3, nothing written); a SIGHUP or SIGINT that whoever started the job
# ignores (nohup, a job in the background of a script) stays ignored, and the job ends as it would have.
set -euo pipefail
tevaro=$1
capture=$2
dir=$(mktemp -d)
pid=0
trap 'kill -9 $pid 2>/dev/null || true; rm -rf "$dir"' EXIT
export TEVARO_REGISTRY=$dir/registry.reg XDG_DATA_HOME=$dir/data XDG_CONFIG_HOME=$dir/config
printf 'leak:libfontconfig\nleak:libQt6\nleak:libglib\nleak:libgobject\nleak:libgstreamer\n' > "$dir/lsan.supp"
export LSAN_OPTIONS=${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$dir/lsan.supp
# Long enough that the run is still writing when the signal comes.
for i in $(seq 12); do cat "$capture"; done > "$dir/long.ts"
mkdir "$dir/out"
failures=0

number() { kill -l "$1"; }
# True once the process catches the signal (its bit in SigCgt of /proc/PID/status).
catches() {
    local mask
    mask=$(awk '/^SigCgt:/ {print $2}' "/proc/$1/status" 2>/dev/null) || return 1
    [ -n "$mask" ] && (( (0x$mask >> ($(number "$2") - 1)) & 1 ))
}

for signal in TERM HUP; do
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tevaro" "$dir/long.ts" AUTOFIX "$dir/out/fixed.ts" \
        > /dev/null 2> "$dir/stderr" &
    pid=$!
    until catches $pid $signal; do
        kill -0 $pid 2>/dev/null || break
        sleep 0.001
    done
    kill -s $signal $pid 2>/dev/null || true
    set +e
    wait $pid
    status=$?
    set -e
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
    for i in $(seq 3000); do
        [ -n "$(find "$dir/out" -name '.fixed*.tevaro-*' -print -quit)" ] && break
        kill -0 $pid 2>/dev/null || break
        sleep 0.01
    done
    kill -s $signal $pid 2>/dev/null || true
    set +e
    wait $pid
    status=$?
    set -e
    if [ $status -gt 1 ]; then
        echo "ignored SIG$signal: status $status, not 0 or 1"; cat "$dir/stderr"; failures=$((failures + 1))
    fi
    [ -s "$dir/out/fixed.ts" ] || { echo "ignored SIG$signal: no output"; failures=$((failures + 1)); }
done

[ $failures -eq 0 ] || exit 1
echo "every signal as expected"
