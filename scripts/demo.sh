#!/usr/bin/env bash
# Installs what is missing, builds the 64-bit external and runs the example
# scripts in tzhost on the simulated machine and sensor.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/setup.sh
./scripts/build.sh x64 >/dev/null

# The speech example finds its grammar through the host's search path.
mkdir -p /tmp/tzorvane-demo && cp examples/*.grxml /tmp/tzorvane-demo/

for script in examples/*.tzh; do
  echo "== $script"
  sed -n 's/^#: \{0,1\}//p' "$script"
  ./build/x64/bin/tzhost "$script"
  echo
done
