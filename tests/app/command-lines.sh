#!/usr/bin/env bash
# Command lines as a user types them without a display: the exit status, every line on stderr (one that says
# why, or the question a job answered and then why), and on disk only what the job is for (nothing after a
# refusal). An existing folder named without its slash is a folder.
set -euo pipefail
tevaro=$1
corpus=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
. "$(dirname "$0")/own-environment.sh"
work=$dir/work
mkdir "$work" "$work/adir" "$work/dm"
cd "$work"
cp "$corpus/mpeg2-mp2-576i.ts" x.ts
cp "$corpus/h264-eac3-dvbsub-1080i-scrambled.ts" enc.ts
: > empty.ts
printf 'A shopping list, not a recording\n' > text.ts
head -c 3000000 < <(yes 'Lorem ipsum dolor sit amet') > prose.ts
size=$(stat -c %s x.ts)
failures=0

tree() { find . | LC_ALL=C sort; }
# row STATUS STDERR NEWFILES ARGUMENTS...: STDERR is every line it writes ("-": not looked at), NEWFILES the
# files it leaves (space-separated, removed again after the row).
row() {
    local status=$1 stderr=$2 files=$3
    shift 3
    local before got out
    before=$(tree)
    set +e
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tevaro" "$@" > /dev/null 2> "$dir/stderr"
    got=$?
    set -e
    out=$(cat "$dir/stderr")
    if [ "$got" != "$status" ]; then
        echo "tevaro $*: status $got, not $status"; failures=$((failures + 1))
    fi
    if [ "$stderr" != "-" ] && [ "$out" != "$stderr" ]; then
        printf 'tevaro %s: stderr\n%s\nnot\n%s\n' "$*" "$out" "$stderr"; failures=$((failures + 1))
    fi
    local expected=$before
    for f in $files; do expected=$(printf '%s\n./%s\n' "$expected" "$f"); done
    expected=$(LC_ALL=C sort <<<"$expected")
    if [ "$(tree)" != "$expected" ]; then
        echo "tevaro $*: left on disk:"; diff <(echo "$expected") <(tree) || true; failures=$((failures + 1))
    fi
    for f in $files; do rm -f "$f"; done
}

row 4 "No display to open the window on: an unattended job needs AUTOFIX, AUTOCHECK, AUTOEDL, AUTODEMUX or AUTOBATCH" ""
row 4 "No recording named: AUTOFIX stands where the recording belongs (tevaro <recording> AUTOFIX ...)" "" AUTOFIX
row 4 "No recording named: autocheck stands where the recording belongs (tevaro <recording> autocheck ...)" "" autocheck x.ts
row 2 "Analysis of empty.ts ended without a run: No PIDs found. This is not a valid transport stream!" "" empty.ts AUTOFIX
row 2 "Analysis of text.ts ended without a run: No PIDs found. This is not a valid transport stream!" "" text.ts AUTOCHECK
row 2 'Unattended run: ContinueInvalidStream "Not a valid transport stream format or stream is encrypted Do you want to try to continue?" -> No
Analysis of prose.ts ended without a run: Not a valid transport stream format or stream is encrypted' "" prose.ts AUTOFIX
row 2 "Analysis of enc.ts ended without a run: File is encrypted. Process aborted!" "" enc.ts AUTOFIX
row 4 "Cropping 104857600 bytes at both ends leaves nothing of x.ts ($size bytes)" "" x.ts AUTOFIX CROP=100
# Folders named without their slash: the log goes into one, the demultiplexer writes into one, and the
# repaired file of a single recording goes beside the source, as with the slash.
row 0 "" "x_fixed.ts x_fixed.log adir/Tevaro_cmd.log" x.ts AUTOFIX LOG adir
row 0 "-" "dm/x_Demux.log dm/x_PID_1000_.m2v dm/x_PID_1001_.mp2" x.ts AUTODEMUX dm
row 0 "" "x_fixed.ts x_fixed.log" x.ts AUTOFIX "$work/dm"

help=$("$tevaro" --help | od -An -c | tr -d ' \n' | tail -c 2)
[ "$help" = '\n' ] || { echo "--help does not end with a line break"; failures=$((failures + 1)); }

[ $failures -eq 0 ] || exit 1
echo "every command line as expected"
