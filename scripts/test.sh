#!/usr/bin/env bash
# Installs what is missing, builds every variant and runs the test suites,
# then the fuzz targets. Each stage prints what it cost: wall time and the
# processor time of everything it ran.
set -euo pipefail
cd "$(dirname "$0")/.."

stage() {
  local TIMEFORMAT="== $1 took %0R s (processor %0U s user + %0S s system)"
  shift
  time "$@"
}

stage "setup" ./scripts/setup.sh
# Each build makes what its stages use: the release what the demo and the
# benchmarks need and its unit tests (the kernels and filters at the
# shipped -O3), the fuzz build the fuzz targets.
stage "build x64" ./scripts/build.sh x64 tzhost benchmarks unit_tests
stage "build x64-asan" ./scripts/build.sh x64-asan
stage "build x86" ./scripts/build.sh x86
stage "build x64-tsan" ./scripts/build.sh x64-tsan
stage "build fuzz" ./scripts/build.sh fuzz

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
jobs="${TZ_JOBS:-$(nproc)}"

status=0
# Which kernel paths (scalar, SSE2, SSSE3, AVX2, AVX-512) a variant's tests ran.
kernel_paths() {
  ctest --test-dir "$1" -R '^KernelPaths$' -V 2>/dev/null | sed -n 's/^[0-9]*: \(kernel paths tested.*\)/== \1/p'
}
# ctest runs one process per test suite (long suites one per test); each
# writes its results, which test_summary.sh counts and whose skips it names.
run_tests() {
  local name="$1" dir="$2"
  shift 2
  rm -rf "$dir/tests/results"
  stage "$name" ctest --test-dir "$dir" --output-on-failure -j "$jobs" "$@" || status=1
  ./scripts/test_summary.sh "$dir"
}
echo "== 64-bit tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
run_tests "64-bit tests" build/x64-asan
kernel_paths build/x64-asan
echo "== 64-bit release unit tests (the shipped optimisation, -O3)"
run_tests "64-bit release unit tests" build/x64
echo "== 64-bit threaded suites (ThreadSanitizer)"
# The suites whose objects run worker threads: open and close, the audio
# and speech workers, the face worker, bang from a scheduler thread racing
# the main thread, and the sensor pulled out under open boxes. The rest is
# single-threaded or runs under the other sanitizers. The build compiled
# only the files of these suites and its ctest entries run only the tests
# that match them (TZ_TSAN_SUITES in its cache).
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan_suppressions.txt}" \
  run_tests "threaded suites" build/x64-tsan
emulated=""
if grep -q '^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=.' build/x86/CMakeCache.txt; then
  emulated=" (under $(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' build/x86/CMakeCache.txt | tr ';' ' '))"
fi
echo "== 32-bit tests$emulated"
run_tests "32-bit tests" build/x86
kernel_paths build/x86
echo "== fuzz targets (${TZ_FUZZ_SECONDS:-30} s each)"
stage "fuzz targets" ./scripts/fuzz.sh || status=1
exit $status
