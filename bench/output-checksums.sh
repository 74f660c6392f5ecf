#!/usr/bin/env bash
# Prints a checksum of what a fix run and a check run of TEVARO produce for each capture in CORPUS (default
# ../shared/corpus): the repaired file, and the run logs without their clock lines. Run it with the program
# before and after a change and compare the two listings: a change of speed must leave every line as it was.
#   bench/output-checksums.sh build/release/src/app/tevaro > before.txt
set -euo pipefail
tevaro=$(realpath "${1:?usage: $0 TEVARO [CORPUS]}")
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=$(realpath "${2:-$root/../shared/corpus}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

# The run logs are UTF-16; speed, duration, time stamps and the scratch folder differ from run to run.
log_sum() {
  iconv -f UTF-16 -t UTF-8 "$1" | grep -avE '^(Speed|Duration): |[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{3} (start|end) ' |
    sed "s|$work|WORK|g" | sha256sum | cut -c1-16
}

for source in "$corpus"/*.ts; do
  name=$(basename "$source" .ts)
  export TEVARO_REGISTRY="$work/$name.reg"
  set +e
  "$tevaro" "$source" AUTOFIX "$work/$name.ts" >/dev/null 2>&1
  fix=$?
  "$tevaro" "$source" AUTOCHECK "$work/check-$name.ts" >/dev/null 2>&1
  check=$?
  set -e
  out=missing; [ -f "$work/$name.ts" ] && out=$(sha256sum <"$work/$name.ts" | cut -c1-16)
  fixlog=none; [ -f "$work/$name.log" ] && fixlog=$(log_sum "$work/$name.log")
  checklog=none
  for l in "$work"/check-"$name"*.log; do [ -f "$l" ] && checklog=$(log_sum "$l"); done
  printf '%-40s fix %d %s log %s  check %d log %s\n' "$name" "$fix" "$out" "$fixlog" "$check" "$checklog"
  rm -f "$work/$name".* "$work"/check-"$name"*
done
