#!/usr/bin/env bash
# The ringtone job cutting 30 s at 55:00 of a one-hour MP3, against the
# command that decodes the song from its start and drops what lies before
# the part (the start given as an output option), run directly, in turns in
# the same run: median wall time of each and their ratio.
#   bench/cut.sh <build dir>
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="$(cd "${1:?usage: cut.sh <build dir>}" && pwd)"
runs="${CUT_BENCH_RUNS:-5}"
driver="$build/bench/cut_driver"
cmake --build "$build" --target cut_driver velmora_tools >/dev/null
ffmpeg_link="$build/velmora/res/ffmpeg"
[ -x "$ffmpeg_link" ] || { echo "cut.sh: $ffmpeg_link is missing; build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
prog="$work/prog"
mkdir -p "$prog/res/tmp" "$work/out"
chmod 700 "$prog/res/tmp"
ln -s "$ffmpeg_link" "$prog/res/ffmpeg"

song="$work/song one hour.mp3"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)*(0.6+0.4*sin(PI*t/5)):s=44100:d=3600" \
  -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=3600:amplitude=0.1" \
  -filter_complex "[0][1]amix=inputs=2" -ac 2 -c:a libmp3lame -b:a 128k "$song"

out="$work/out/ring.mp3"
decoding=("$ffmpeg_link" -nostdin -i "$song" -map 0:a:0 -ab 64k -ar 44100 -ac 2 -f mp3
          -ss 00:55:00.000 -t 00:00:30.000 -y "$out")
jobs=(); olds=()
for run in $(seq "$runs"); do
  for who in $( (( run % 2 )) && echo "job old" || echo "old job"); do
    rm -f "$out"
    if [ "$who" = job ]; then j=$(wall "$driver" "$prog" "$song" "$out" 330000 333000)
    else o=$(wall "${decoding[@]}"); fi
  done
  echo "run $run: job ${j} s, decoding from the start ${o} s"
  jobs+=("$j"); olds+=("$o")
done
t_job=$(median "${jobs[@]}")
t_old=$(median "${olds[@]}")
ratio=$(awk -v a="$t_job" -v b="$t_old" 'BEGIN { printf "%.3f", a / b }')
echo "RESULT|ringtone cut 30 s at 55:00 of 1 h MP3 (s)|$t_job|decoding from the start|$t_old|$ratio|< 0.5 s"
