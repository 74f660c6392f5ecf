#!/usr/bin/env bash
# A fix run killed with SIGKILL leaves its half output under a hidden temporary name and nothing under the
# name asked for; the next job that writes into that folder (here a check run of another recording)
# removes it.
set -euo pipefail
tevaro=$1
capture=$2
dir=$(mktemp -d)
# No job yet is pid 0, and kill 0 would take the whole test run with it.
pid=0
trap 'if [ "$pid" -gt 0 ]; then kill -9 "$pid" 2>/dev/null || true; fi; rm -rf "$dir"' EXIT
. "$(dirname "$0")/own-environment.sh"
# Long enough that the run is still writing when it is killed.
for i in $(seq 12); do cat "$capture"; done > "$dir/long.ts"
cp "$capture" "$dir/short.ts"
# Only the output's temporary counts: the settings store writes its own beside the recordings too, and one seen
# for an instant would end the wait too early.
temporaries() { find "$dir" -maxdepth 1 -name '.out.tevaro-*' | wc -l; }

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tevaro" "$dir/long.ts" AUTOFIX "$dir/out.ts" >/dev/null 2>&1 &
pid=$!
for i in $(seq 3000); do
    [ "$(temporaries)" -gt 0 ] && break
    kill -0 $pid 2>/dev/null || { echo "the run ended before it could be killed"; exit 1; }
    sleep 0.01
done
kill -9 $pid
wait $pid 2>/dev/null || true
[ "$(temporaries)" -eq 1 ] || { echo "no temporary left by the killed run"; ls -la "$dir"; exit 1; }
[ ! -e "$dir/out.ts" ] || { echo "a half output has the name asked for"; exit 1; }

env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tevaro" "$dir/short.ts" AUTOCHECK >/dev/null 2>&1 || true
ls "$dir"/short*_check.log >/dev/null 2>&1 || { echo "the later run wrote no log"; ls -la "$dir"; exit 1; }
[ "$(find "$dir" -maxdepth 1 -name '.*.tevaro-*' | wc -l)" -eq 0 ] ||
    { echo "the killed run's temporary is still there"; ls -la "$dir"; exit 1; }
echo "the killed run's temporary went with the next run"
