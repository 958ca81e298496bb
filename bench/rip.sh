#!/usr/bin/env bash
# The rip job against cd-paranoia -Z on the same 20.5-minute disc image
# (ten audio tracks), and against a plain copy of the image's .bin (the
# limit: the rip reads and writes the same bytes plus 44 per track).
# Median wall time of several runs each, taken in turns, page cache warm.
#   bench/rip.sh <build dir>
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="$(cd "${1:?usage: rip.sh <build dir>}" && pwd)"
driver="$build/bench/rip_driver"
runs="${RIP_BENCH_RUNS:-5}"
if [ ! -x "$driver" ]; then
  cmake --build "$build" --target rip_driver >/dev/null || { echo "rip.sh: cannot build rip_driver" >&2; exit 1; }
fi
command -v cd-paranoia >/dev/null || { echo "rip.sh: cd-paranoia is missing" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
tracks=10 frames=9225  # 2:03 each, 92250 frames in all
"$driver" image "$work" disc "$tracks" "$frames"
cue="$work/disc.cue" bin="$work/disc.bin"
mkdir "$work/ours" "$work/peer"

rip_ours() { rm -f "$work"/ours/*; "$driver" rip "$cue" "$work/ours"; }
rip_peer() { rm -f "$work"/peer/*; (cd "$work/peer" && cd-paranoia -B -d "$cue" -Z 1-); }
copy_bin() { rm -f "$work/copy.bin"; cp "$bin" "$work/copy.bin"; }

# Warm the page cache, and check once that both rips wrote the same files.
cat "$bin" >/dev/null
rip_ours >/dev/null
rip_peer >/dev/null 2>&1
for n in $(seq -f %02g 1 "$tracks"); do
  cmp -s "$work/ours/track$n.wav" "$work/peer/track$n.cdda.wav" ||
    { echo "rip.sh: track $n differs from cd-paranoia's" >&2; exit 1; }
done

ours=() peer=() copy=()
for _ in $(seq "$runs"); do
  ours+=("$(wall rip_ours)")
  peer+=("$(wall rip_peer)")
  copy+=("$(wall copy_bin)")
done
t_ours="$(median "${ours[@]}")"
t_peer="$(median "${peer[@]}")"
t_copy="$(median "${copy[@]}")"
echo "rip runs (s): ${ours[*]}"
echo "cd-paranoia runs (s): ${peer[*]}"
echo "cp runs (s): ${copy[*]}"
echo "RESULT|rip 20 min image (s)|$t_ours|cd-paranoia -Z|$t_peer|$(awk -v a="$t_ours" -v b="$t_peer" 'BEGIN { printf "%.3f", a / b }')|<= 1.0"
echo "RESULT|rip vs plain copy (s)|$t_ours|cp of .bin|$t_copy|$(awk -v a="$t_ours" -v b="$t_copy" 'BEGIN { printf "%.3f", a / b }')|-"
