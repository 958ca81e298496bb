#!/usr/bin/env bash
# ondula against ffmpeg's waveform picture on the same 10-minute song
# (11025 Hz mono, a tone under pink noise): median wall time of several
# runs each, taken in turns, and ondula's peak resident memory.
#   bench/ondula.sh <build dir>
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="$(cd "${1:?usage: ondula.sh <build dir>}" && pwd)"
ondula="$build/velmora/res/ondula"
runs="${ONDULA_BENCH_RUNS:-7}"
[ -x "$ondula" ] || { echo "ondula.sh: $ondula is missing; build first" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "ondula.sh: ffmpeg is missing" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "ondula.sh: /usr/bin/time is missing (scripts/install-deps.sh)" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
song="$work/song.wav"
# Bit-exact output keeps the header at the canonical 44 bytes (no LIST chunk).
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "sine=frequency=440:sample_rate=11025:duration=600" \
  -f lavfi -i "anoisesrc=color=pink:sample_rate=11025:duration=600:amplitude=0.3" \
  -filter_complex "[0][1]amix=inputs=2" -ac 1 -ar 11025 -c:a pcm_s16le -fflags +bitexact "$song"

printed="$("$ondula" "$song")"
[ "$printed" = "60000" ] || { echo "ondula.sh: ondula printed '$printed', not 60000" >&2; exit 1; }

ours=() theirs=()
for _ in $(seq "$runs"); do
  ours+=("$(wall "$ondula" "$song")")
  theirs+=("$(wall ffmpeg -hide_banner -loglevel error -y -i "$song" \
    -filter_complex showwavespic=s=4760x80 -frames:v 1 "$work/out.jpg")")
done
t_ours="$(median "${ours[@]}")"
t_theirs="$(median "${theirs[@]}")"
ratio="$(awk -v a="$t_ours" -v b="$t_theirs" 'BEGIN { printf "%.3f", a / b }')"
echo "ondula runs (s): ${ours[*]}"
echo "ffmpeg runs (s): ${theirs[*]}"

# Peak resident memory (the largest of a few runs), from GNU time (Debian
# package "time"): its child is a fork of a small program, so the figure is
# ondula's own.
peak=0
for _ in 1 2 3; do
  kib="$(/usr/bin/time -f '%M' "$ondula" "$song" 2>&1 >/dev/null | tail -n 1)"
  [ "$kib" -gt "$peak" ] && peak="$kib"
done

echo "RESULT|ondula render 10 min (s)|$t_ours|ffmpeg showwavespic|$t_theirs|$ratio|<= 0.15"
echo "RESULT|ondula peak memory (KiB)|$peak|-|-|-|<= 4096"
