#!/usr/bin/env bash
# Installs what the build needs from Debian's packages, when it is missing.
# Both architectures go in one apt-get call so their versions match.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

need=()
have() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed"; }

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $SUDO dpkg --add-architecture i386
  FORCE_UPDATE=1
fi

# libyuv and OpenCV are only the colour benchmark's peers (64-bit only).
for p in build-essential cmake g++-multilib pkg-config python3 openssl \
         libeigen3-dev libssl-dev libssl-dev:i386 \
         libcpprest-dev libcpprest-dev:i386 \
         libgtest-dev libgtest-dev:i386 libgmock-dev libgmock-dev:i386 \
         libbenchmark-dev libyuv-dev libopencv-core-dev libopencv-imgproc-dev \
         libespeak-ng-dev libespeak-ng-dev:i386 libsamplerate0-dev libsamplerate0-dev:i386 \
         libpocketsphinx-dev libpocketsphinx-dev:i386 pocketsphinx-en-us \
         libpugixml-dev libpugixml-dev:i386 \
         libpng-dev libpng-dev:i386 \
         clang libclang-rt-dev; do
  have "$p" || need+=("$p")
done

# The 32-bit tests need qemu-i386 where the kernel cannot run 32-bit programs;
# the check needs the multilib compiler, so it may have to wait for a second pass.
# TZ_X86_EMULATE=1 runs them under it on any machine.
if [ "${TZ_X86_EMULATE:-0}" = 1 ] || { have g++-multilib && ! "$(dirname "$0")/can-run-32bit.sh"; }; then
  have qemu-user || need+=(qemu-user)
fi

if [ "${#need[@]}" -gt 0 ] || [ "${FORCE_UPDATE:-0}" = 1 ]; then
  echo "setup: installing ${need[*]:-(package lists)}"
  $SUDO apt-get update -qq
  if [ "${#need[@]}" -gt 0 ]; then
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
  fi
fi

# After a first install of the compiler, look again for the emulator.
if ! have qemu-user && { [ "${TZ_X86_EMULATE:-0}" = 1 ] || ! "$(dirname "$0")/can-run-32bit.sh"; }; then
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends qemu-user >/dev/null
fi
