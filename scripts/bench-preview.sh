#!/usr/bin/env bash
# Previews recordings of the sizes people record: loops of an MPEG-2 capture of about 300 MB and 4 GB are
# made under /tmp, opened through the program's own source, seeked near their end and stepped, and the
# frames shown compared with ffmpeg's; the recordings are removed afterwards.
#   ./scripts/bench-preview.sh [build folder]   (default build/asan; the window tests must be built there)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/asan}
tests=$build/tests/tevaro_media_ui_tests
capture=$root/../shared/corpus/mpeg2-mp2-576i.ts
[ -f "$capture" ] || capture=${TEVARO_CORPUS_DIR:-/work/shared/corpus}/mpeg2-mp2-576i.ts
[ -x "$tests" ] || { echo "missing $tests: build tevaro_media_ui_tests first" >&2; exit 1; }
work=$(mktemp -d /tmp/tevaro-preview-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
size=$(stat -c %s "$capture")
for bytes in 300000000 4000000000; do
  loops=$(( (bytes + size - 1) / size ))
  file=$work/loop-$bytes.ts
  echo "== $loops loops of $(basename "$capture") (about $((bytes / 1000000)) MB)"
  ffmpeg -v fatal -y -stream_loop $((loops - 1)) -i "$capture" -map 0 -c copy -f mpegts "$file"
  TEVARO_PREVIEW_RECORDING=$file "$tests" --gtest_filter='QuorvinPlayerTest.ABenchRecordingShowsTheFramesOfItsEnd'
  rm -f "$file"
done
