#!/usr/bin/env bash
# Runs each fuzz target for TZ_FUZZ_SECONDS (default 30) over its seed corpus
# in fuzz/corpus/TARGET, new inputs going to a scratch folder, and prints the
# executions per target. A crash, leak, hang (over 20 s for one input) or
# sanitizer report fails the run and leaves the input in build/fuzz/crashes.
# Build first: ./scripts/build.sh fuzz. Targets can be named as arguments.
set -uo pipefail
cd "$(dirname "$0")/.."

seconds="${TZ_FUZZ_SECONDS:-30}"
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then targets=(messages motd coordinates grammarfile grammar); fi

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
# No announcement server: the targets set their own where they need one.
unset TZ_ORVANE_MOTD_URL TZ_ORVANE_MOTD_KEY

mkdir -p build/fuzz/crashes
# The targets run side by side, one per processor: each still gets its own
# seconds of one processor.
jobs="${TZ_JOBS:-$(nproc)}"

fuzz_one() {
  local t="$1" bin="build/fuzz/bin/${1}_fuzz" log="build/fuzz/${1}.log" scratch rc runs
  scratch="$(mktemp -d)"
  # Leaks: each target checks what a freed box left (sensor references,
  # threads, host objects and blocks) after every input, and LeakSanitizer
  # checks the heap at exit; its scan after every input would cost two
  # thirds of the run.
  "$bin" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=4096 -max_len=4096 -print_final_stats=1 -detect_leaks=0 \
    -artifact_prefix="build/fuzz/crashes/${t}-" "$scratch" "fuzz/corpus/$t" >"$log" 2>&1
  rc=$?
  rm -rf "$scratch"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  {
    echo "fuzz: $t: ${runs:-?} executions in ${seconds} s (exit $rc)"
    if [ $rc -ne 0 ]; then grep -E "ERROR|SUMMARY|fuzz:|runtime error" "$log" | head -20; fi
  } >"build/fuzz/${t}.summary"
  echo "$rc" >"build/fuzz/${t}.exit"
}

for t in "${targets[@]}"; do
  rm -f "build/fuzz/${t}.exit"
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$t" &
done
wait
status=0
for t in "${targets[@]}"; do
  cat "build/fuzz/${t}.summary" 2>/dev/null || echo "fuzz: $t: did not run"
  [ "$(cat "build/fuzz/${t}.exit" 2>/dev/null)" = 0 ] || status=1
done
exit $status
