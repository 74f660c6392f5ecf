#!/usr/bin/env bash
# The test runner's wrapper makes a run once more only when the leak checker crashed after the tests passed.
set -u
wrapper="$(dirname "$0")/rerun-after-leak-checker-crash.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A fake test program: its Nth run (counted in a file) prints what its script says and exits with its status.
fake() {
  cat >"$work/fake.sh" <<FAKE
#!/usr/bin/env bash
n=\$(( \$(cat "$work/runs" 2>/dev/null || echo 0) + 1 )); echo \$n >"$work/runs"
case \$n in $1 esac
FAKE
  rm -f "$work/runs"
}
check() {  # name, expected status, expected runs
  bash "$wrapper" bash "$work/fake.sh" >"$work/out" 2>&1
  local status=$? runs
  runs=$(cat "$work/runs")
  if [ "$status" -ne "$2" ] || [ "$runs" -ne "$3" ]; then
    echo "FAIL $1: status $status (wanted $2), runs $runs (wanted $3)"; cat "$work/out"; exit 1
  fi
}
crash='echo "[  PASSED  ] 3 tests."; echo "Tracer caught signal 11: addr=0x0"; echo "==1==LeakSanitizer has encountered a fatal error."; exit 1;;'
fake "1) $crash *) echo '[  PASSED  ] 3 tests.'; exit 0;;"
check "a crash of the leak checker, then a clean run" 0 2
fake "1) $crash *) $crash"
check "two crashes" 1 2
fake "*) echo '[  FAILED  ] A.B'; echo '[  PASSED  ] 2 tests.'; echo '==1==LeakSanitizer has encountered a fatal error.'; exit 1;;"
check "a failed test beside the crash" 1 1
fake "*) echo '[  PASSED  ] 3 tests.'; echo '==1==ERROR: LeakSanitizer: detected memory leaks'; exit 1;;"
check "a leak" 1 1
fake "*) echo '[  PASSED  ] 3 tests.'; exit 0;;"
check "a clean run" 0 1
echo "all cases as expected"
