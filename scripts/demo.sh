#!/usr/bin/env bash
# Installs what is missing, builds the 64-bit external and runs the example
# scripts in tzhost on the simulated machine and sensor.
set -euo pipefail
cd "$(dirname "$0")/.."

echo "demo: checking the packages the build needs (scripts/setup.sh)"
./scripts/setup.sh
echo "demo: building the 64-bit release: the external tz.orvane.mxe64, tzhost and the benchmarks in build/x64"
echo "demo: (the first build takes several minutes; later ones only rebuild what changed)"
./scripts/build.sh x64 >/dev/null
echo "demo: built; running the examples in tzhost"
mkdir -p build/demo  # pictures written by the examples

# Each example runs on a simulated machine of its own, in a temporary
# folder removed at the end; the speech example finds its grammar through
# the host's search path, in the machine's C:/Grammars.
machines=$(mktemp -d "${TMPDIR:-/tmp}/tzorvane-demo-XXXXXX")
trap 'rm -rf "$machines"' EXIT
for script in examples/*.tzh; do
  machine="$machines/$(basename "$script" .tzh)"
  mkdir -p "$machine/Grammars" && cp examples/*.grxml "$machine/Grammars/"
  echo "== $script"
  sed -n 's/^#: \{0,1\}//p' "$script"
  ./build/x64/bin/tzhost --machine "$machine" "$script"
  echo
done
