#!/usr/bin/env bash
# Runs a test program (the command line given) for ctest. The leak checker of the sanitizer runtime now and
# then crashes at the program's exit ("Tracer caught signal 11 ... LeakSanitizer has encountered a fatal
# error"), after every test of the run passed: a fault of the runtime's thread suspension, not of the code
# under test. Such a run is made once more, leak check included, and the second run's result counts. Every
# other failure counts as it is. The program writes into a file, so that nothing it leaves running holds
# ctest's pipe.
set -u
out=$(mktemp)
child=0
status=0
trap 'rm -f "$out"' EXIT
trap '[ "$child" -gt 0 ] && kill "$child" 2>/dev/null; exit 143' TERM INT
run() {
  "$@" >"$out" 2>&1 &
  child=$!
  wait "$child"
  status=$?
  child=0
  cat "$out"
}
run "$@"
if [ "$status" -ne 0 ] && grep -q 'LeakSanitizer has encountered a fatal error' "$out" &&
   grep -q '^\[  PASSED  \]' "$out" && ! grep -q '^\[  FAILED  \]' "$out"; then
  echo "The leak checker crashed after the tests had passed: the run is made once more."
  run "$@"
fi
exit "$status"
