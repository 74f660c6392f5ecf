#!/usr/bin/env bash
# A fix run that asks for its completion sound (the setting's default) ends as one with the sound switched
# off: the same exit status, the same terminal output, the same repaired file and log, nothing left over.
set -euo pipefail
tevaro=$1
capture=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/own-environment.sh"
printf 'Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\Software\\Quorvin\\Tevaro\\Settings]\n"PlaySound"=dword:00000000\n' \
    > "$dir/silent.reg"
run() { # run NAME REGISTRY: the exit status and the terminal output of a fix run into NAME.*
    mkdir "$dir/$1"
    set +e
    TEVARO_REGISTRY=$2 env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tevaro" "$capture" AUTOFIX \
        "$dir/$1/out.ts" > "$dir/$1.stdout" 2> "$dir/$1.stderr"
    echo $? > "$dir/$1.status"
    set -e
}
run sound "$dir/sound.reg"
run silent "$dir/silent.reg"
cmp "$dir/sound.status" "$dir/silent.status" || { echo "exit status differs"; exit 1; }
grep -Eq '^[01]$' "$dir/sound.status" || { echo "the run failed: $(cat "$dir/sound.status")"; exit 1; }
cmp "$dir/sound/out.ts" "$dir/silent/out.ts" || { echo "repaired files differ"; exit 1; }
log() { iconv -f UTF-16 -t UTF-8 "$1" | grep -avE '^(Speed|Duration): |[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} (start|end) ' | sed "s|$dir/[a-z]*|DIR|g"; }
[ "$(log "$dir/sound/out.log")" = "$(log "$dir/silent/out.log")" ] || { echo "logs differ"; exit 1; }
terminal() { grep -av '[0-9]\+\.[0-9]\+ MB/s' "$1" | sed "s|$dir/[a-z]*|DIR|g"; }
[ "$(terminal "$dir/sound.stdout")" = "$(terminal "$dir/silent.stdout")" ] || { echo "terminal output differs"; exit 1; }
[ "$(ls -A "$dir/sound")" = "$(ls -A "$dir/silent")" ] || { echo "files differ: $(ls -A "$dir/sound")"; exit 1; }
if command -v ffprobe >/dev/null; then
    streams=$(ffprobe -v quiet -show_entries stream=codec_name -of csv=p=0 "$dir/sound/out.ts")
    [ -n "$streams" ] || { echo "no streams in the output"; exit 1; }
fi
echo "same run with and without its sound"
