#!/usr/bin/env bash
# Runs every fuzzer of a fuzz build for the given seconds each, starting from
# its stored corpus (new inputs go to a scratch copy).  Prints one line per
# fuzzer with the executions run; fails when any fuzzer finds a fault.
#   tests/fuzz/run-all.sh <fuzz build dir> [seconds per fuzzer]
set -uo pipefail
build="$1"; secs="${2:-20}"
list="$build/fuzzers.txt"
[ -f "$list" ] || { echo "no $list: configure with -DVELMORA_FUZZ=ON" >&2; exit 1; }
work="$(mktemp -d)"; trap 'rm -rf "$work"' EXIT
status=0
while IFS='|' read -r bin corpus; do
  [ -n "$bin" ] || continue
  name="$(basename "$bin")"
  mkdir -p "$work/$name"
  [ -d "$corpus" ] && cp -r "$corpus"/. "$work/$name"/ 2>/dev/null
  log="$work/$name.log"
  if "$bin" -max_total_time="$secs" -rss_limit_mb=4096 -timeout=20 \
       -artifact_prefix="$build/" "$work/$name" >"$log" 2>&1; then
    runs="$(grep -o 'Done [0-9]* runs' "$log" | awk '{print $2}')"
    echo "$name: ${runs:-?} executions in ${secs}s, no fault"
  else
    echo "$name: FAULT (artifact in $build/)"; tail -40 "$log"; status=1
  fi
done < "$list"
exit $status
