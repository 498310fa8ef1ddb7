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

# The speech example finds its grammar through the host's search path.
mkdir -p /tmp/tzorvane-demo && cp examples/*.grxml /tmp/tzorvane-demo/

for script in examples/*.tzh; do
  echo "== $script"
  sed -n 's/^#: \{0,1\}//p' "$script"
  ./build/x64/bin/tzhost "$script"
  echo
done
