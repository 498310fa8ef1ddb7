#!/usr/bin/env bash
# Builds one variant: x64 (release), x64-asan (tests under the address and
# undefined-behaviour sanitizers), x64-tsan (the threaded suites under the
# thread sanitizer), x86, or fuzz (the fuzz targets, built with clang).
set -euo pipefail
cd "$(dirname "$0")/.."

variant="${1:-x64}"
jobs="${TZ_JOBS:-$(nproc)}"
common=(-DTZ_WERROR=ON -DTZ_BUILD_ID="${TZ_BUILD_ID:-$(git rev-parse --short HEAD 2>/dev/null || echo local)}")

case "$variant" in
  x64)      cmake -S . -B build/x64 -DCMAKE_BUILD_TYPE=Release -DTZ_TESTS=OFF -DTZ_BENCH=ON "${common[@]}" ;;
  x64-asan) cmake -S . -B build/x64-asan -DCMAKE_BUILD_TYPE=Debug -DTZ_SANITIZE=ON "${common[@]}" ;;
  x64-tsan) cmake -S . -B build/x64-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTZ_TSAN=ON "${common[@]}" ;;
  x86)      emulator=()
            if ! ./scripts/can-run-32bit.sh; then emulator=(-DCMAKE_CROSSCOMPILING_EMULATOR=qemu-i386); fi
            cmake -S . -B build/x86 -DCMAKE_BUILD_TYPE=Release \
              -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/toolchain-i386.cmake" "${emulator[@]}" "${common[@]}" ;;
  fuzz)     CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTZ_FUZZ=ON -DTZ_TESTS=OFF -DTZ_WERROR=ON \
              -DTZ_BUILD_ID="${TZ_BUILD_ID:-$(git rev-parse --short HEAD 2>/dev/null || echo local)}" ;;
  *) echo "build.sh: unknown variant $variant (x64, x64-asan, x64-tsan, x86, fuzz)" >&2; exit 2 ;;
esac >/dev/null
if [ "$variant" = fuzz ]; then
  cmake --build build/fuzz -j "$jobs" --target fuzz_targets
else
  cmake --build "build/$variant" -j "$jobs"
fi
