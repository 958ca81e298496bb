#!/usr/bin/env bash
# The page bridge from page script: the mean time of one window.external call
# over 2000 calls (a method, DTE_GetVersion, and a property, DTE_tsStatus),
# and the time from starting the program to its start page's load event.
# The program runs under a private Xvfb in a private program folder whose
# start page is the bridge test page.  Also measures, in the same run, the
# raw socket round trip between two processes on this machine.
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
mkdir -p "$prog/res/tmp" "$prog/extension" "$work/velmora-outside" \
         "$work/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora"
cp "$build/velmora/velmora" "$prog/"
cp "$build/velmora/extension/libvelmora-bridge.so" "$prog/extension/"
cp "$src/res/velmora.png" "$prog/res/"
cp "$src/tests/e2e/shell/pages/bridge_test.html" "$prog/res/selectSong.html"
cp "$src/tests/e2e/shell/pages/bridge_test.html" "$work/velmora-outside/"
printf no > "$work/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TETips"
# The test page opens a web address once: give it a default browser that does nothing.
mkdir -p "$work/data/applications"
printf '#!/bin/sh\nexit 0\n' > "$work/browser.sh"; chmod +x "$work/browser.sh"
printf '[Desktop Entry]\nType=Application\nName=None\nExec=%s %%u\nMimeType=x-scheme-handler/http;\n' \
  "$work/browser.sh" > "$work/data/applications/bench-browser.desktop"
printf '[Default Applications]\nx-scheme-handler/http=bench-browser.desktop\n' > "$work/cfg/mimeapps.list"

calls=(); props=(); starts=()
for run in $(seq "$runs"); do
  start_ms=$(date +%s%3N)
  XDG_CONFIG_HOME="$work/cfg" XDG_DATA_HOME="$work/data" VELMORA_TRACE_SHELL=1 NO_AT_BRIDGE=1 \
    timeout 120 dbus-run-session -- "$prog/velmora" > "$work/out.txt" 2>/dev/null || true
  checks=$(grep -o 'VELMORA-E2E {.*"mode":"checks".*' "$work/out.txt" || true)
  bench=$(grep -o 'VELMORA-E2E {.*"mode":"bench".*' "$work/out.txt" || true)
  [ -n "$bench" ] && [ -n "$checks" ] || { echo "run $run: no result"; cat "$work/out.txt"; continue; }
  loaded=$(sed -E 's/.*"loadedAtMs":([0-9]+).*/\1/' <<< "$checks")
  call=$(sed -E 's/.*"callUs":([0-9.]+).*/\1/' <<< "$bench")
  prop=$(sed -E 's/.*"propertyUs":([0-9.]+).*/\1/' <<< "$bench")
  echo "run $run: call ${call} us, property ${prop} us, start to load $((loaded - start_ms)) ms"
  calls+=("$call"); props+=("$prop"); starts+=("$((loaded - start_ms))")
done
[ ${#calls[@]} -gt 0 ] || { echo "no successful run"; exit 1; }

call=$(median "${calls[@]}"); prop=$(median "${props[@]}"); start=$(median "${starts[@]}")
raw=$("$build/bridge/bridge_roundtrip_bench" 20000)
# Both figures are set beside the raw round trip measured just now on this
# machine, not a figure from another day: the bridge adds one frame each way.
ratio() { awk -v a="$1" -v b="$raw" 'BEGIN {printf "%.2f", a / b}'; }
echo "RESULT|bridge call (us)|$call|raw socket round trip, this machine, this run|$raw|$(ratio "$call")|<= 1.2"
echo "RESULT|bridge property read (us)|$prop|raw socket round trip, this machine, this run|$raw|$(ratio "$prop")|<= 1.2"
echo "RESULT|start to start page loaded (ms)|$start|-|-|-|-"
