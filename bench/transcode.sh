#!/usr/bin/env bash
# The transcode job on a 10-minute song against the same ffmpeg command run
# directly, in turns in the same run: median wall time of each and their ratio.
#   bench/transcode.sh <build dir>
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="$(cd "${1:?usage: transcode.sh <build dir>}" && pwd)"
runs="${TRANSCODE_BENCH_RUNS:-5}"
driver="$build/bench/transcode_driver"
cmake --build "$build" --target transcode_driver velmora_tools >/dev/null
ffmpeg_link="$build/velmora/res/ffmpeg"
[ -x "$ffmpeg_link" ] || { echo "transcode.sh: $ffmpeg_link is missing; build first" >&2; exit 1; }

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A program folder of its own, so the job's temp clean-up touches nothing else.
prog="$work/prog"
mkdir -p "$prog/res/tmp" "$work/out"
ln -s "$ffmpeg_link" "$prog/res/ffmpeg"

song="$work/song 10 min.ogg"
ffmpeg -hide_banner -loglevel error -y \
  -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)*(0.6+0.4*sin(PI*t/5)):s=44100:d=600" \
  -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=600:amplitude=0.1" \
  -filter_complex "[0][1]amix=inputs=2" -ac 2 -c:a libvorbis "$song"

mp3="$work/out/work.mp3"
wav="$work/out/work.wav"
mapfile -t direct < <("$driver" --command "$prog" "$song" "$mp3" "$wav")

jobs=(); directs=()
for run in $(seq "$runs"); do
  # Turns alternate which goes first, so neither always meets a colder cache.
  for who in $( (( run % 2 )) && echo "job direct" || echo "direct job"); do
    rm -f "$mp3" "$wav"
    if [ "$who" = job ]; then j=$(wall "$driver" "$prog" "$song" "$mp3" "$wav")
    else d=$(wall "${direct[@]}"); fi
  done
  echo "run $run: job ${j} s, ffmpeg direct ${d} s"
  jobs+=("$j"); directs+=("$d")
done
t_job=$(median "${jobs[@]}")
t_direct=$(median "${directs[@]}")
ratio=$(awk -v a="$t_job" -v b="$t_direct" 'BEGIN { printf "%.3f", a / b }')
echo "RESULT|transcode job 10 min (s)|$t_job|ffmpeg direct|$t_direct|$ratio|<= 1.05"
