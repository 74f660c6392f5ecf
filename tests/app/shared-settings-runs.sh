#!/usr/bin/env bash
# Sixteen check runs at once that share one settings store: every recording they opened is in the opened-file
# history afterwards, none lost to a run that wrote back the list it had loaded at its start.
set -euo pipefail
tevaro=$1
capture=$2
runs=16
dir=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill -9 "$p" 2>/dev/null || true; done; rm -rf "$dir"' EXIT
. "$(dirname "$0")/own-environment.sh"
# Room in the list for every run.
cat > "$TEVARO_REGISTRY" <<'REG'
Windows Registry Editor Version 5.00

[HKEY_CURRENT_USER\Software\Quorvin\Tevaro\Settings]
"MenuFileOpenedHistoryCount"=dword:00000020
REG
for i in $(seq $runs); do cp "$capture" "$dir/rec$i.ts"; done
for i in $(seq $runs); do
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$tevaro" "$dir/rec$i.ts" AUTOCHECK >"$dir/run$i.out" 2>&1 &
    pids+=($!)
done
for p in "${pids[@]}"; do wait "$p" || true; done
pids=()
# The list holds line breaks, so the store keeps it as hex(1): UTF-16LE bytes, in lines ended by a backslash.
history=$(sed -n '/^"FileOpenedHistory"=/,/[^\\]$/p' "$TEVARO_REGISTRY" | sed 's/^"FileOpenedHistory"=hex(1)://' |
          tr -d ' \\\n' | tr ',' ' ')
text=$(for byte in $history; do printf "\\x$byte"; done | iconv -f UTF-16LE -t UTF-8 | tr '\r' ' ' | tr -d '\000')
missing=0
for i in $(seq $runs); do
    grep -q "/rec$i\.ts" <<<"$text" || { echo "rec$i.ts is missing from the history"; missing=1; }
done
[ $missing -eq 0 ] || { echo "history: $text"; exit 1; }
echo "all $runs recordings are in the opened-file history"
