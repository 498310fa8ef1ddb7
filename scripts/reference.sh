#!/usr/bin/env bash
# Writes the attribute table of docs/reference.md from the object itself:
# tzhost makes a box (`new tz.orvane`) and prints its attributes
# (`attributes 1`), and the table between the markers is replaced by that
# output. `--check` only compares and fails when they differ (the host test
# ReferenceDocs does the same). The 64-bit release's tzhost is used unless
# TZHOST names another; the table is the 64-bit build's.
set -euo pipefail
cd "$(dirname "$0")/.."

doc=docs/reference.md
begin='<!-- attributes: begin (scripts/reference.sh writes this table) -->'
end='<!-- attributes: end -->'
tzhost="${TZHOST:-build/x64/bin/tzhost}"
[ -x "$tzhost" ] || ./scripts/build.sh x64 >/dev/null

table="$(printf 'new tz.orvane\nattributes 1\n' | "$tzhost" - | grep '^|')"
# The table goes through the environment: awk would read escapes in -v.
new="$(TABLE="$table" awk -v begin="$begin" -v end="$end" '
  $0 == begin { print; print ENVIRON["TABLE"]; skipping = 1; next }
  $0 == end { skipping = 0 }
  !skipping { print }' "$doc")"

if [ "${1:-}" = "--check" ]; then
  if [ "$new" != "$(cat "$doc")" ]; then
    echo "reference.sh: the attribute table of $doc differs from the object's; run scripts/reference.sh" >&2
    exit 1
  fi
  exit 0
fi
printf '%s\n' "$new" > "$doc"
