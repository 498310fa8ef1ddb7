#!/usr/bin/env bash
# Sums what the test processes of one build wrote to tests/results (one
# file per ctest entry, the test framework's XML): how many tests ran in how
# many processes, and each skipped test with the reason it gave.
# Usage: scripts/test_summary.sh BUILD_DIR
set -euo pipefail
results="$1/tests/results"
shopt -s nullglob
files=("$results"/*.xml)
if [ "${#files[@]}" -eq 0 ]; then
  echo "== no test results in $results"
  exit 0
fi
awk -v processes="${#files[@]}" '
  /<testsuites / {
    match($0, / tests="[0-9]+"/); tests += substr($0, RSTART + 8, RLENGTH - 9)
    match($0, / failures="[0-9]+"/); failures += substr($0, RSTART + 11, RLENGTH - 12)
  }
  /<testcase .*result="skipped"/ {
    match($0, / name="[^"]*"/); name = substr($0, RSTART + 7, RLENGTH - 8)
    match($0, / classname="[^"]*"/); suite = substr($0, RSTART + 12, RLENGTH - 13)
    pending = suite "." name
  }
  /<skipped message=/ && pending != "" {
    # The message is "file:line&#x0A;reason"; its reason is what matters.
    msg = $0; sub(/.*<skipped message="/, "", msg); sub(/".*/, "", msg); sub(/.*&#x0A;/, "", msg)
    gsub(/&apos;/, "\x27", msg); gsub(/&quot;/, "\"", msg); gsub(/&lt;/, "<", msg); gsub(/&gt;/, ">", msg); gsub(/&amp;/, "\\&", msg)
    skipped[++n] = pending ": " msg
    pending = ""
  }
  END {
    printf "== %d tests ran in %d processes, %d failed, %d skipped\n", tests, processes, failures, n
    for (i = 1; i <= n; i++) print "==   skipped " skipped[i]
  }' "${files[@]}"
