#!/usr/bin/env bash
# Loads the external in tzhost N times (default 200) against a loopback
# announcement server whose replies take turns among three refused bodies:
# a Content-Length of 10000000000 with 38 bytes sent and the connection
# left open (the read stalls until it is cancelled), a redirect whose body
# stalls the same way, and a chunked body that goes on past 1 MiB (the
# reader stops it). Every load must reach the server (its request shows in
# the server's log), refuse the reply and end without a sanitizer report.
# Run from the tree's top with a built sanitizer variant:
#   tests/motd/refused_reply_repeat.sh [build/x64-asan] [N]
# KEEP=1 keeps (and names) the folder with the certificates and the logs.
set -euo pipefail
build=${1:-build/x64-asan}
runs=${2:-200}
here=$(cd "$(dirname "$0")" && pwd)
tzhost="$build/bin/tzhost"
[ -x "$tzhost" ] || { echo "no $tzhost" >&2; exit 2; }
work=$(mktemp -d)
[ -z "${KEEP:-}" ] || echo "work: $work"
server=""
trap '[ -z "$server" ] || kill "$server" 2>/dev/null; [ -n "${KEEP:-}" ] || rm -rf "$work"' EXIT

ec="-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes"
openssl req -x509 $ec -keyout "$work/ca.key" -out "$work/ca.pem" -days 2 -subj "/CN=tz.orvane repeat ca" \
  -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign >/dev/null 2>&1
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$work/server.ext"
openssl req $ec -keyout "$work/server.key" -out "$work/server.csr" -subj /CN=server >/dev/null 2>&1
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -out "$work/server.pem" -days 2 -extfile "$work/server.ext" >/dev/null 2>&1

body='{"messages":[{"text":"xy","type":1}]} '  # 38 bytes
quoted="${body//\"/\\\"}"
stalled='{"status":200,"content_type":"application/json","declared_length":10000000000,"body":"'"$quoted"'"}'
redirect='{"status":302,"headers":[["Location","https://127.0.0.1:1/"]],"declared_length":100000,"body":"'"$quoted"'"}'
streaming='{"status":200,"content_type":"application/json","framing":"chunked","pad_to":4194304,"body":"'"$quoted"'"}'
kinds=("$stalled" "$redirect" "$streaming")
replies=""
for i in $(seq "$runs"); do replies+="${replies:+,}${kinds[$(((i - 1) % 3))]}"; done
printf '{"replies":[%s]}' "$replies" >"$work/script.json"
# The interpreter itself (not a launcher around it), so that $! is the server.
python=$(python3 -c 'import sys; print(sys.executable)')
"$python" "$here/motd_server.py" --cert "$work/server.pem" --key "$work/server.key" --port-file "$work/port" \
  --log "$work/log" --script "$work/script.json" --lifetime 7200 &
server=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(cat "$work/port")

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# Requests the server has logged so far: it logs one before it answers, so
# a load that got its reply has been counted by the time tzhost ends.
requests_logged() {
  local n
  n=$(grep -c '^request' "$work/log" 2>/dev/null) || true
  echo "${n:-0}"
}
reports=0
unreached=0
for i in $(seq "$runs"); do
  mkdir -p "$work/machine$i"
  before=$(requests_logged)
  if ! SSL_CERT_FILE="$work/ca.pem" TZ_ORVANE_MOTD_URL="https://127.0.0.1:$port" \
      TZ_ORVANE_MOTD_KEY=TzOrvaneTestKey0123456789abcdefghijKLMNO \
      "$tzhost" --machine "$work/machine$i" /dev/stdin <<<"load" >"$work/out" 2>"$work/err" ||
      grep -q "Sanitizer" "$work/err" || grep -q "xy" "$work/out"; then
    reports=$((reports + 1))
    echo "run $i:" >&2
    head -30 "$work/err" "$work/out" >&2
  fi
  # A load that never reached the server refused nothing.
  if [ "$(requests_logged)" -ne $((before + 1)) ]; then
    unreached=$((unreached + 1))
    echo "run $i: its request did not reach the server (or more than one did)" >&2
  fi
  rm -rf "$work/machine$i"
done
requests=$(requests_logged)
echo "refused_reply_repeat: $runs runs, $reports with a report, $unreached without exactly one request" \
  "reaching the server; server log lines with a request: $requests"
[ "$reports" -eq 0 ] && [ "$unreached" -eq 0 ] && [ "$requests" -eq "$runs" ]
