#!/usr/bin/env bash
# Runs each fuzz target for TZ_FUZZ_SECONDS (default 45) over its seed corpus
# in fuzz/corpus/TARGET, new inputs going to a scratch folder, and prints the
# executions per target. A crash, leak, hang (over 20 s for one input) or
# sanitizer report fails the run and leaves the input in build/fuzz/crashes.
# Build first: ./scripts/build.sh fuzz. Targets can be named as arguments.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${TZ_FUZZ_SECONDS:-45}"
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then targets=(messages motd coordinates grammarfile); fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# No announcement server: the targets set their own where they need one.
unset TZ_ORVANE_MOTD_URL TZ_ORVANE_MOTD_KEY

mkdir -p build/fuzz/crashes
status=0
for t in "${targets[@]}"; do
  bin="build/fuzz/bin/${t}_fuzz"
  scratch="$(mktemp -d)"
  log="build/fuzz/${t}.log"
  # Leaks: each target checks what a freed box left (sensor references,
  # threads, host objects and blocks) after every input, and LeakSanitizer
  # checks the heap at exit; its scan after every input would cost two
  # thirds of the run.
  "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 -detect_leaks=0 \
    -artifact_prefix="build/fuzz/crashes/${t}-" "$scratch" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  echo "fuzz: $t: ${runs:-?} executions in ${seconds} s (exit $rc)"
  if [ $rc -ne 0 ]; then
    status=1
    grep -E "ERROR|SUMMARY|fuzz:|runtime error" "$log" | head -20
  fi
  rm -rf "$scratch"
done
exit $status
