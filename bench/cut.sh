#!/usr/bin/env bash
# The ringtone job cutting 30 s at 55:00 of a one-hour MP3, against the
# command that decodes the song from its start and drops what lies before
# the part (the start given as an output option), run directly, in turns in
# the same run: median wall time of each and their ratio, with the machine's
# load beside them.  The job's time runs from its launch to its final
# status, the song's title known as the transcode leaves it; the job on a
# song no run has read yet (it reads the title first) is measured too.
# The same cut in M4R and OGG, with its loudness evened out after it as the
# page asks for it, against the cut alone (one encode): the evening of a
# ringtone just cut, which cuts it again from the song with the gain, and
# the evening of the same file as one the program did not just cut
# (measured and encoded a second time).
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
jobs=(); olds=(); reads=()
load_before=$(cut -d' ' -f1 /proc/loadavg)
for run in $(seq "$runs"); do
  for who in $( (( run % 2 )) && echo "job old read" || echo "old read job"); do
    rm -f "$out"
    case "$who" in
      job) j=$("$driver" "$prog" "$song" "$out" 330000 333000) ;;
      read) r=$("$driver" "$prog" "$song" "$out" 330000 333000 read) ;;
      old) o=$(wall "${decoding[@]}") ;;
    esac
  done
  echo "run $run: job ${j} s, job reading the title ${r} s, decoding from the start ${o} s"
  jobs+=("$j"); olds+=("$o"); reads+=("$r")
done
load_after=$(cut -d' ' -f1 /proc/loadavg)
t_job=$(median "${jobs[@]}")
t_read=$(median "${reads[@]}")
t_old=$(median "${olds[@]}")
ratio=$(awk -v a="$t_job" -v b="$t_old" 'BEGIN { printf "%.3f", a / b }')
ratio_read=$(awk -v a="$t_read" -v b="$t_old" 'BEGIN { printf "%.3f", a / b }')
echo "load average (1 min) before and after: $load_before, $load_after on $(nproc) cores"
echo "RESULT|ringtone cut 30 s at 55:00 of 1 h MP3 (s)|$t_job|decoding from the start|$t_old|$ratio|< 0.5 s"
echo "RESULT|the same cut, the title not yet read (s)|$t_read|decoding from the start|$t_old|$ratio_read|-"

ratio_of() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }
for fmt in m4r ogg; do
  ring="$work/out/ring.$fmt"
  cuts=(); evens=(); files=()
  load_before=$(cut -d' ' -f1 /proc/loadavg)
  for run in $(seq "$runs"); do
    for who in $( (( run % 2 )) && echo "cut even file" || echo "file even cut"); do
      rm -f "$ring"
      case "$who" in
        cut) c=$("$driver" "$prog" "$song" "$ring" 330000 333000) ;;
        even) e=$("$driver" "$prog" "$song" "$ring" 330000 333000 even) ;;
        file) f=$("$driver" "$prog" "$song" "$ring" 330000 333000 even-file) ;;
      esac
    done
    echo "$fmt run $run: cut ${c} s, cut + evening ${e} s, cut + evening a file not just cut ${f} s"
    cuts+=("$c"); evens+=("$e"); files+=("$f")
  done
  load_after=$(cut -d' ' -f1 /proc/loadavg)
  t_cut=$(median "${cuts[@]}"); t_even=$(median "${evens[@]}"); t_file=$(median "${files[@]}")
  name=$(tr a-z A-Z <<< "$fmt")
  echo "load average (1 min) before and after: $load_before, $load_after on $(nproc) cores"
  echo "RESULT|$name cut + evening, 30 s at 55:00 of 1 h MP3 (s)|$t_even|the cut alone (one encode)|$t_cut|$(ratio_of "$t_even" "$t_cut")|-"
  echo "RESULT|$name cut + evening a file not just cut (s)|$t_file|the cut alone (one encode)|$t_cut|$(ratio_of "$t_file" "$t_cut")|-"
done
