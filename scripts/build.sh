#!/usr/bin/env bash
# Builds one variant: x64 (release), x64-asan (tests under the address and
# undefined-behaviour sanitizers), x64-tsan (the threaded suites under the
# thread sanitizer), x86, or fuzz (the fuzz targets, built with clang).
set -euo pipefail
cd "$(dirname "$0")/.."

# Further arguments name the targets to build (default: all of the variant's).
variant="${1:-x64}"
shift || true
targets=("$@")
jobs="${TZ_JOBS:-$(nproc)}"
common=(-DTZ_WERROR=ON -DTZ_BUILD_ID="${TZ_BUILD_ID:-$(git rev-parse --short HEAD 2>/dev/null || echo local)}")

case "$variant" in
  # Its unit tests (built only when named: unit_tests) run the kernels and
  # filters as shipped, at -O3.
  x64)      cmake -S . -B build/x64 -DCMAKE_BUILD_TYPE=Release -DTZ_TESTS=ON -DTZ_UNIT_TESTS_ONLY=ON -DTZ_BENCH=ON "${common[@]}" ;;
  # Optimised as the sanitizers advise (-O1: the tests run about twice as
  # fast), with assertions kept and line tables for the reports' stacks.
  x64-asan) cmake -S . -B build/x64-asan -DCMAKE_BUILD_TYPE=Debug -DTZ_SANITIZE=ON \
              -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" "${common[@]}" ;;
  # The sanitizer builds exist for their tests: -O1 and line tables (all a
  # report's stack needs) cost half the compile time of -O2 with full
  # debug information.
  # TZ_TSAN_TESTS (a ctest -R expression) names the suites it builds and runs.
  x64-tsan) cmake -S . -B build/x64-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTZ_TSAN=ON \
              -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
              ${TZ_TSAN_TESTS:+"-DTZ_TSAN_SUITES=$TZ_TSAN_TESTS"} "${common[@]}" ;;
  x86)      # Its programs run under qemu-i386 where this machine cannot run
            # 32-bit programs, or when TZ_X86_EMULATE=1 asks for it. qemu 7.2
            # executes AVX2 gathers wrongly (tests/unit/repro/avx2_gather_index.cpp),
            # so it emulates a processor without AVX2: the SSE2 and SSSE3 paths
            # run there, the AVX2 ones in the native 64-bit suites.
            emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR=)
            if [ "${TZ_X86_EMULATE:-0}" = 1 ] || ! ./scripts/can-run-32bit.sh; then
              emulator=("-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-i386;-cpu;max,-avx2")
            fi
            # -O2 rather than Release's -O3: it compiles 13% faster;
            # the shipped 64-bit release keeps -O3.
            cmake -S . -B build/x86 -DCMAKE_BUILD_TYPE=Release \
              -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
              -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-i386.cmake" "${emulator[@]}" "${common[@]}" ;;
  fuzz)     CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTZ_FUZZ=ON -DTZ_TESTS=OFF -DTZ_WERROR=ON \
              -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
              -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" \
              -DTZ_BUILD_ID="${TZ_BUILD_ID:-$(git rev-parse --short HEAD 2>/dev/null || echo local)}" ;;
  *) echo "build.sh: unknown variant $variant (x64, x64-asan, x64-tsan, x86, fuzz)" >&2; exit 2 ;;
esac >/dev/null
if [ "${#targets[@]}" -eq 0 ] && [ "$variant" = fuzz ]; then targets=(fuzz_targets); fi
cmake --build "build/$variant" -j "$jobs" ${targets[@]+--target "${targets[@]}"}
