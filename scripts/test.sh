#!/usr/bin/env bash
# Installs what is missing, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs the whole test suite; then runs the packet writer's tests (its write thread) under ThreadSanitizer,
# and every fuzz target for a few seconds (TEVARO_FUZZ_SECONDS, 5 unless set).
# Line tables are all the debug information the sanitizers need for file:line in their reports.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
build="$root/build/asan"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTEVARO_SANITIZE=ON >/dev/null
cmake --build "$build" -j "$(nproc)"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:strict_string_checks=1"
export LSAN_OPTIONS="print_suppressions=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen
(cd "$build" && ctest --output-on-failure -j "$(nproc)" --timeout 900)

tsan="$root/build/tsan"
cmake -S "$root" -B "$tsan" -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DTEVARO_TSAN=ON >/dev/null
cmake --build "$tsan" --target tevaro_toolkit_tests -j "$(nproc)"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
(cd "$tsan" && ctest --output-on-failure -R '^(TSPacketWriter|BufFileStream|ReadAhead|OutputFileTest|BlockHandOver)' -j "$(nproc)" --timeout 900)

"$root/scripts/fuzz.sh" "${TEVARO_FUZZ_SECONDS:-5}"
