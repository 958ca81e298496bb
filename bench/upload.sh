#!/usr/bin/env bash
# The ringtone upload against curl on the same 50 MB file and the same
# loopback server: median throughput of several runs each, taken in turns.
# Ours is timed from the launch to status 100, as a page sees it; curl by its
# own total transfer time.  curl streams the file from disk (-T) as the
# upload does, rather than reading it all into memory first.
#   bench/upload.sh <build dir>
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="$(cd "${1:?usage: upload.sh <build dir>}" && pwd)"
driver="$build/bench/upload_driver"
runs="${UPLOAD_BENCH_RUNS:-7}"
[ -x "$driver" ] || { echo "upload.sh: $driver is missing; build first" >&2; exit 1; }
command -v curl >/dev/null || { echo "upload.sh: curl is missing" >&2; exit 1; }

work="$(mktemp -d)"
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

file="$work/ring.mp3"
mb=50
head -c $((mb * 1000 * 1000)) /dev/urandom > "$file"

# The server runs until its standard input (a fifo we hold open) closes.
mkfifo "$work/stdin"
"$driver" serve < "$work/stdin" > "$work/port" &
server_pid=$!
exec 3> "$work/stdin"
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.05; done
port="$(head -n 1 "$work/port")"
[ -n "$port" ] || { echo "upload.sh: the server did not start" >&2; exit 1; }
url="http://127.0.0.1:$port/cgi-bin/dte_upload3.cgi?sid=bench&ver=300&aff=4"

ours=() theirs=()
for _ in $(seq "$runs"); do
  ours+=("$("$driver" upload "127.0.0.1:$port" "$file")")
  theirs+=("$(curl -s -o /dev/null --http1.0 -X POST -T "$file" -w '%{time_total}' "$url")")
done
exec 3>&-
t_ours="$(median "${ours[@]}")"
t_theirs="$(median "${theirs[@]}")"
echo "ours (s): ${ours[*]}"
echo "curl (s): ${theirs[*]}"
v_ours="$(awk -v t="$t_ours" -v m="$mb" 'BEGIN { printf "%.1f", m / t }')"
v_theirs="$(awk -v t="$t_theirs" -v m="$mb" 'BEGIN { printf "%.1f", m / t }')"
ratio="$(awk -v a="$t_ours" -v b="$t_theirs" 'BEGIN { printf "%.3f", b / a }')"
echo "RESULT|upload 50 MB (MB/s)|$v_ours|curl --http1.0 -T (streamed)|$v_theirs|$ratio|>= 0.91"
