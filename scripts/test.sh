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
# Each build makes what its stage uses: the release what the demo and the
# benchmarks need, the fuzz build the fuzz targets.
stage "build x64" ./scripts/build.sh x64 tzhost benchmarks
stage "build x64-asan" ./scripts/build.sh x64-asan
stage "build x86" ./scripts/build.sh x86
stage "build x64-tsan" ./scripts/build.sh x64-tsan
stage "build fuzz" ./scripts/build.sh fuzz

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
jobs="${TZ_JOBS:-$(nproc)}"

status=0
# Which kernel paths (scalar, SSE2, SSSE3, AVX2) a variant's tests ran.
kernel_paths() {
  ctest --test-dir "$1" -R '^KernelPaths\.' -V 2>/dev/null | sed -n 's/^[0-9]*: \(kernel paths tested.*\)/== \1/p'
}
echo "== 64-bit tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
stage "64-bit tests" ctest --test-dir build/x64-asan --output-on-failure -j "$jobs" || status=1
kernel_paths build/x64-asan
echo "== 64-bit threaded suites (ThreadSanitizer)"
# The suites whose objects run worker threads: open and close, the audio
# and speech workers, the face worker, bang from a scheduler thread racing
# the main thread, and the sensor pulled out under open boxes. The rest is
# single-threaded or runs under the other sanitizers. The build compiled
# only the files of these suites (TZ_TSAN_SUITES in its cache).
stage "threaded suites" \
  env TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan_suppressions.txt}" \
  ctest --test-dir build/x64-tsan --output-on-failure -j "$jobs" \
    -R "$(sed -n 's/^TZ_TSAN_SUITES:STRING=//p' build/x64-tsan/CMakeCache.txt)" || status=1
emulated=""
if grep -q '^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=.' build/x86/CMakeCache.txt; then
  emulated=" (under $(sed -n 's/^CMAKE_CROSSCOMPILING_EMULATOR:[A-Z]*=//p' build/x86/CMakeCache.txt | tr ';' ' '))"
fi
echo "== 32-bit tests$emulated"
stage "32-bit tests" ctest --test-dir build/x86 --output-on-failure -j "$jobs" || status=1
kernel_paths build/x86
echo "== fuzz targets (${TZ_FUZZ_SECONDS:-45} s each)"
stage "fuzz targets" ./scripts/fuzz.sh || status=1
exit $status
