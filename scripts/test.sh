#!/usr/bin/env bash
# Installs what is missing, builds every variant and runs the test suites,
# then the fuzz targets. Each stage prints what it cost ("== ... took N s").
set -euo pipefail
cd "$(dirname "$0")/.."

took() { echo "== $1 took $(( SECONDS - $2 )) s"; }

t=$SECONDS; ./scripts/setup.sh; took "setup" $t
t=$SECONDS; ./scripts/build.sh x64; took "build x64" $t    # the plain release the demo uses
t=$SECONDS; ./scripts/build.sh x64-asan; took "build x64-asan" $t
t=$SECONDS; ./scripts/build.sh x86; took "build x86" $t
t=$SECONDS; ./scripts/build.sh x64-tsan; took "build x64-tsan" $t
t=$SECONDS; ./scripts/build.sh fuzz; took "build fuzz" $t

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
echo "== 64-bit tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
t=$SECONDS
ctest --test-dir build/x64-asan --output-on-failure -j "${TZ_JOBS:-$(nproc)}" || status=1
took "64-bit tests" $t
echo "== 64-bit threaded suites (ThreadSanitizer)"
# The suites whose objects run worker threads: open and close, the audio
# and speech workers, the face worker, bang from a scheduler thread racing
# the main thread, and the sensor pulled out under open boxes. The rest is
# single-threaded or runs under the other sanitizers.
t=$SECONDS
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan_suppressions.txt}" \
  ctest --test-dir build/x64-tsan --output-on-failure -j "${TZ_JOBS:-$(nproc)}" \
    -R "${TZ_TSAN_TESTS:-Audio|Speech|Sound|Face|OpenCloseOrder|BoxLock|Threads|SensorUnplug}" || status=1
took "threaded suites" $t
echo "== 32-bit tests"
t=$SECONDS
ctest --test-dir build/x86 --output-on-failure -j "${TZ_JOBS:-$(nproc)}" || status=1
took "32-bit tests" $t
echo "== fuzz targets (${TZ_FUZZ_SECONDS:-45} s each)"
t=$SECONDS
./scripts/fuzz.sh || status=1
took "fuzz targets" $t
exit $status
