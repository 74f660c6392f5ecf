#!/usr/bin/env bash
# A recording whose name holds Latin-1 bytes (no UTF-8) is repaired from the command line: the output and
# its log lie beside it under the same bytes, and the output holds the streams of the source.
set -euo pipefail
tevaro=$1
capture=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/own-environment.sh"
name=$(printf 'caf\351 d\351j\340')
cp "$capture" "$dir/$name.ts"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tevaro" "$dir/$name.ts" AUTOFIX
test -s "$dir/${name}_fixed.ts" || { echo "no output beside the source"; ls "$dir" | od -c; exit 1; }
test -s "$dir/${name}_fixed.log" || { echo "no log beside the output"; ls "$dir" | od -c; exit 1; }
# Nothing was written under a name that lost its bytes.
if ls "$dir" | LC_ALL=C grep -q $'\xef\xbf\xbd\|?'; then
    echo "a file name lost its bytes"; ls "$dir" | od -c; exit 1
fi
if command -v ffprobe >/dev/null; then
    streams() { ffprobe -v error -show_entries stream=codec_name -of csv=p=0 "$1" | sort; }
    [ "$(streams "$dir/$name.ts")" = "$(streams "$dir/${name}_fixed.ts")" ] || { echo "streams differ"; exit 1; }
fi
echo "repaired beside the source"
