#!/usr/bin/env bash
# The close-up's redraw on a one-hour song, as the part screen does it: the
# program's peaks of the stretch in view (DTE_GetPeaks) and their drawing
# on a close-up canvas at a screen scale of 2, at five zooms (the whole
# song, 45 s, 5 s, 0.5 s and 0.05 s), 40 redraws each at random places.
# The figure is the slowest zoom's median, set beside one 60 Hz frame; the
# first request, which builds the WAV's peak summary, is given as well.
# The program runs under a private Xvfb in a private program folder whose
# start page is bench/pages/closeup.html.
#   bench/closeup.sh <build dir> [runs]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
runs="${2:-3}"
src="$here/.."
cmake --build "$build" --target velmora velmora_bridge_extension velmora_pages >/dev/null

work="$(mktemp -d)"
cleanup() { stop_x; rm -rf "$work"; }
trap cleanup EXIT

start_x "$work"

prog="$work/prog"
mkdir -p "$prog/res/tmp" "$prog/extension" "$work/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora"
cp "$build/velmora/velmora" "$prog/"
cp "$build/velmora/extension/libvelmora-bridge.so" "$prog/extension/"
cp "$src/res/velmora.png" "$prog/res/"
cp -r "$build/velmora/res/js" "$prog/res/js"
cp "$here/pages/closeup.html" "$prog/res/selectSong.html"
printf no > "$work/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TETips"
# The working WAV as the transcode writes it: an hour of music-like sound,
# mono, 16 bits, 11025 Hz.
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)*(0.6+0.4*sin(PI*t/5)):s=11025:d=3600" \
  -f lavfi -i "anoisesrc=color=pink:sample_rate=11025:duration=3600:amplitude=0.1" \
  -filter_complex "[0][1]amix=inputs=2" -ac 1 -acodec pcm_s16le -ar 11025 -fflags +bitexact -flags:a +bitexact \
  "$prog/res/bench.wav"

labels=("whole song" "45 s" "5 s" "0.5 s" "0.05 s")
declare -a per
firsts=(); worsts=()
for run in $(seq "$runs"); do
  XDG_CONFIG_HOME="$work/cfg" VELMORA_TRACE_SHELL=1 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
    timeout 120 dbus-run-session -- "$prog/velmora" > "$work/out.txt" 2>/dev/null || true
  line=$(grep -o 'VELMORA-E2E {.*"mode":"closeup".*' "$work/out.txt" || true)
  if [ -z "$line" ] || grep -q '"error"\|"ok":false' <<< "$line"; then
    echo "run $run: no result"; cat "$work/out.txt"; continue
  fi
  first=$(sed -E 's/.*"firstMs":([0-9.]+).*/\1/' <<< "$line" | xargs printf '%.0f')
  medians=($(grep -o '"medianMs":[0-9.]*' <<< "$line" | cut -d: -f2 | xargs printf '%.1f\n'))
  worst=$(printf '%s\n' "${medians[@]}" | sort -g | tail -n1)
  echo "run $run: summary built in ${first} ms; median redraw per zoom (ms): ${medians[*]}"
  for i in "${!medians[@]}"; do per[$i]="${per[$i]:-} ${medians[$i]}"; done
  firsts+=("$first"); worsts+=("$worst")
done
[ ${#worsts[@]} -gt 0 ] || { echo "no successful run"; exit 1; }

frame=16.7
ratio() { awk -v a="$1" -v b="$frame" 'BEGIN {printf "%.3f", a / b}'; }
for i in "${!labels[@]}"; do
  m=$(median ${per[$i]})
  echo "close-up redraw at ${labels[$i]} across: ${m} ms"
done
worst=$(median "${worsts[@]}")
first=$(median "${firsts[@]}")
echo "RESULT|close-up redraw, 1 h song, slowest of 5 zooms (ms)|$worst|one 60 Hz frame|$frame|$(ratio "$worst")|<= 16"
echo "RESULT|peak summary built, 1 h song, first request (ms)|$first|-|-|-|-"
