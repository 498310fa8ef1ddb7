#!/usr/bin/env bash
# Installs what is missing, builds both variants and runs both test suites.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
./scripts/build.sh x64        # the plain release the demo uses
./scripts/build.sh x64-asan
./scripts/build.sh x86
./scripts/build.sh x64-tsan
./scripts/build.sh fuzz

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

status=0
echo "== 64-bit tests (AddressSanitizer, UndefinedBehaviorSanitizer)"
ctest --test-dir build/x64-asan --output-on-failure -j "${TZ_JOBS:-$(nproc)}" || status=1
echo "== 64-bit threaded suites (ThreadSanitizer)"
# The suites whose objects run worker threads: open and close, the audio
# and speech workers, the face worker, bang from a scheduler thread racing
# the main thread, and the sensor pulled out under open boxes. The rest is single-threaded or runs
# under the other sanitizers.
TSAN_OPTIONS="${TSAN_OPTIONS:-halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan_suppressions.txt}" \
  ctest --test-dir build/x64-tsan --output-on-failure -j "${TZ_JOBS:-$(nproc)}" \
    -R "${TZ_TSAN_TESTS:-Audio|Speech|Sound|Face|OpenCloseOrder|BoxLock|Threads|SensorUnplug}" || status=1
echo "== 32-bit tests"
ctest --test-dir build/x86 --output-on-failure -j "${TZ_JOBS:-$(nproc)}" || status=1
echo "== fuzz targets (${TZ_FUZZ_SECONDS:-45} s each)"
./scripts/fuzz.sh || status=1
exit $status
