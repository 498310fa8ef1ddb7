#!/usr/bin/env bash
# Exits 0 when this machine runs 32-bit x86 programs natively (some kernels
# are built without that; then the 32-bit tests run under qemu-i386).
set -u
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
printf 'int main(void){return 0;}\n' > "$dir/probe.c"
gcc -m32 "$dir/probe.c" -o "$dir/probe" 2>/dev/null && "$dir/probe" 2>/dev/null
