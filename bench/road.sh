#!/usr/bin/env bash
# From choosing a song to the part screen: the transcode and waveform jobs as
# the start page runs them, for a 4-minute and a 60-minute MP3, in turns in
# the same run with
#   - the earlier road: the working MP3 and the WAV in one transcode, then
#     the waveform;
#   - the bare commands: ffmpeg decoding straight into the WAV, then ondula.
# Median wall time of each and the ratios to the bare commands.
#   bench/road.sh <build dir>
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="$(cd "${1:?usage: road.sh <build dir>}" && pwd)"
driver="$build/bench/road_driver"
cmake --build "$build" --target road_driver velmora_tools >/dev/null
res="$build/velmora/res"
for tool in ffmpeg ondula; do
  [ -x "$res/$tool" ] || { echo "road.sh: $res/$tool is missing; build first" >&2; exit 1; }
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# A program folder of its own, so the jobs' temp clean-up touches nothing else.
prog="$work/prog"
mkdir -p "$prog/res/tmp" "$work/out"
ln -s "$res/ffmpeg" "$prog/res/ffmpeg"
ln -s "$res/ondula" "$prog/res/ondula"

# A song as people have them: a 128 kbit/s stereo MP3 of music-like sound.
make_song() {
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)*(0.6+0.4*sin(PI*t/5)):s=44100:d=$2" \
    -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=$2:amplitude=0.1" \
    -filter_complex "[0][1]amix=inputs=2" -ac 2 -c:a libmp3lame -b:a 128k "$1"
}

wav="$work/out/song.rmx"
mp3="$work/out/song.mp3"
bare_wav="$work/out/bare.wav"
bare() {
  # The WAV as ondula takes it: no tags or encoder name before the samples.
  ffmpeg -nostdin -v error -i "$1" -map 0:a:0 -map_metadata -1 -map_chapters -1 -acodec pcm_s16le \
    -ar 11025 -ac 1 -f wav -fflags +bitexact -flags:a +bitexact -y "$bare_wav" &&
    "$res/ondula" "$bare_wav"
}

bench_song() {  # <label> <seconds> <runs>
  local song="$work/song $1.mp3" runs="$3" news=() olds=() bares=() n o b
  make_song "$song" "$2"
  for run in $(seq "$runs"); do
    # Turns rotate which goes first, so none always meets a colder cache.
    case $(( run % 3 )) in
      1) order="new old bare" ;; 2) order="old bare new" ;; *) order="bare new old" ;;
    esac
    for who in $order; do
      rm -f "$work"/out/*
      case $who in
        new) n=$(wall "$driver" "$prog" "$song" "$wav") ;;
        old) o=$(wall "$driver" "$prog" "$song" "$wav" "$mp3") ;;
        bare) b=$(wall bare "$song") ;;
      esac
    done
    echo "$1 run $run: WAV alone ${n} s, with the MP3 ${o} s, bare ffmpeg + ondula ${b} s"
    news+=("$n"); olds+=("$o"); bares+=("$b")
  done
  local t_new t_old t_bare
  t_new=$(median "${news[@]}"); t_old=$(median "${olds[@]}"); t_bare=$(median "${bares[@]}")
  local r_new r_old
  r_new=$(awk -v a="$t_new" -v b="$t_bare" 'BEGIN { printf "%.3f", a / b }')
  r_old=$(awk -v a="$t_old" -v b="$t_bare" 'BEGIN { printf "%.3f", a / b }')
  echo "RESULT|song to part screen, $1 (s)|$t_new|bare ffmpeg WAV + ondula|$t_bare|$r_new|<= 1.1"
  echo "RESULT|earlier road (MP3 + WAV), $1 (s)|$t_old|bare ffmpeg WAV + ondula|$t_bare|$r_old|-"
}

bench_song "4 min" 240 "${ROAD_BENCH_RUNS:-7}"
bench_song "60 min" 3600 "${ROAD_BENCH_LONG_RUNS:-3}"
