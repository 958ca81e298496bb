#!/usr/bin/env bash
# The page bridge from page script: the time of one window.external call (a
# method, DTE_GetVersion) and of one property read (DTE_tsStatus), each the
# median of 7 rounds of 500 taken in turns after the page has painted and
# warmed up (bench/pages/bridge.html), and the time from starting the program
# to its start page's load event.  The program runs under a private Xvfb in a
# private program folder whose start page is the bench page, on a session bus
# of its own.  Right after each run of the program, the raw socket round
# trip between two processes on this machine is measured the same way (7
# rounds): each run's figures are divided by its own round trip, and the
# median of those ratios is given with the load average beside it.  On a
# busy machine the medians move with the load; the best rounds (bridge's
# best against the round trip's best) show the bridge's own cost.
#   bench/bridge.sh <build dir> [runs]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
runs="${2:-5}"
src="$here/.."
cmake --build "$build" --target velmora velmora_bridge_extension bridge_roundtrip_bench >/dev/null

work="$(mktemp -d)"
cleanup() { stop_x; rm -rf "$work"; }
trap cleanup EXIT

start_x "$work"

prog="$work/prog"
mkdir -p "$prog/res/tmp" "$prog/extension" "$work/home" "$work/run" \
         "$work/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora"
chmod 700 "$work/run"
cp "$build/velmora/velmora" "$prog/"
cp "$build/velmora/extension/libvelmora-bridge.so" "$prog/extension/"
cp "$src/res/velmora.png" "$prog/res/"
cp "$here/pages/bridge.html" "$prog/res/selectSong.html"
printf no > "$work/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TETips"

ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
calls=(); props=(); raws=(); call_r=(); prop_r=(); starts=(); best_r=(); bests=(); raw_bests=()
load0=$(cut -d' ' -f1 /proc/loadavg)
for run in $(seq "$runs"); do
  start_ms=$(date +%s%3N)
  # A run that does not end by itself is ended after two minutes.
  ( trap 'kill "$s" 2>/dev/null; exit 0' TERM; sleep 120 & s=$!; wait "$s"; end_program "$work" ) & watchdog=$!
  out=$(run_program "$work" "$prog/velmora" || true)
  kill "$watchdog" 2>/dev/null || true; wait "$watchdog" 2>/dev/null || true
  end_program "$work"
  read -r raw raw_best <<< "$("$build/bridge/bridge_roundtrip_bench" 500 7)"
  bench=$(grep -o 'VELMORA-E2E {.*"mode":"bench".*' <<< "$out" | grep callUs || true)
  [ -n "$bench" ] || { echo "run $run: no result"; echo "$out" | tail -5; continue; }
  loaded=$(sed -E 's/.*"loadedAtMs":([0-9]+).*/\1/' <<< "$bench")
  call=$(sed -E 's/.*"callUs":([0-9.]+).*/\1/' <<< "$bench")
  prop=$(sed -E 's/.*"propertyUs":([0-9.]+).*/\1/' <<< "$bench")
  best=$(sed -E 's/.*"bestCallUs":([0-9.]+).*/\1/' <<< "$bench")
  printf 'run %s: call %.1f us, property %.1f us, raw round trip %s us (%s, %s); best rounds: call %.1f us, raw %s us (%s); start to load %s ms\n' \
    "$run" "$call" "$prop" "$raw" "$(ratio "$call" "$raw")" "$(ratio "$prop" "$raw")" \
    "$best" "$raw_best" "$(ratio "$best" "$raw_best")" "$((loaded - start_ms))"
  bests+=("$best"); raw_bests+=("$raw_best"); best_r+=("$(ratio "$best" "$raw_best")")
  calls+=("$call"); props+=("$prop"); raws+=("$raw"); starts+=("$((loaded - start_ms))")
  call_r+=("$(ratio "$call" "$raw")"); prop_r+=("$(ratio "$prop" "$raw")")
done
[ ${#calls[@]} -gt 0 ] || { echo "no successful run"; exit 1; }
load1=$(cut -d' ' -f1 /proc/loadavg)
echo "load average: $load0 at the start, $load1 at the end (2 cores)"

fmt() { awk -v a="$1" 'BEGIN {printf "%.1f", a}'; }
raw=$(median "${raws[@]}")
# Beside each figure, the raw round trip measured in the same runs on this
# machine: the bridge adds one frame each way and the two ends' work.
echo "RESULT|bridge call (us)|$(fmt "$(median "${calls[@]}")")|raw socket round trip, same runs|$raw|$(median "${call_r[@]}")|<= 1.2"
echo "RESULT|bridge property read (us)|$(fmt "$(median "${props[@]}")")|raw socket round trip, same runs|$raw|$(median "${prop_r[@]}")|<= 1.2"
echo "RESULT|bridge call, best round (us)|$(fmt "$(median "${bests[@]}")")|raw socket round trip, best round, same runs|$(median "${raw_bests[@]}")|$(median "${best_r[@]}")|<= 1.2"
echo "RESULT|start to start page loaded (ms)|$(median "${starts[@]}")|-|-|-|-"
