#!/usr/bin/env bash
# The web process's memory while a person takes a long song to its part
# screen: the real program, started under a private Xvfb with a 60-minute
# MP3 on its command line, until the part screen's overview is complete
# (the whole song read and drawn) and a few seconds of idle after it.
# Beside it, in the same run, the smallest WebKitGTK program
# (bench/minimal_view.c: one web view with the engine's defaults, no
# extension) shows the same start page from the program folder, at the
# same size, for as long as the program ran.  Each start has a session bus
# of its own and leaves nothing behind.
#
# bench/peak_sampler.c follows the web processes of each start every 20 ms:
# the resident peak (VmHWM, the kernel's own) and the highest proportional
# (PSS) and private sizes it saw.  Medians of the runs; the goal is the
# program's web process within 1.3 times the minimal program's peak.
#   bench/webmem.sh <build dir> [runs]
# WEBMEM_SCALE=2 runs both at a screen scale of 2; WEBMEM_IDLE_S sets the
# idle after the overview (3 s unless told).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="$(cd "${1:?usage: webmem.sh <build dir> [runs]}" && pwd)"
runs="${2:-${WEBMEM_BENCH_RUNS:-3}}"
idle="${WEBMEM_IDLE_S:-3}"
scale="${WEBMEM_SCALE:-1}"
[ "${WEBMEM_BENCH_BUILD:-1}" = 0 ] ||
  cmake --build "$build" --target velmora velmora_bridge_extension velmora_pages velmora_page_contract \
    velmora_tools ondula minimal_view peak_sampler >/dev/null
prog="${WEBMEM_PROG:-$build/velmora}"
minimal="$build/bench/minimal_view"
sampler="$build/bench/peak_sampler"
[ -x "$prog/velmora" ] && [ -x "$minimal" ] && [ -x "$sampler" ] || { echo "webmem.sh: build the program first" >&2; exit 1; }
export GDK_SCALE="$scale"

work="$(mktemp -d)"
start_x "$work"
trap 'stop_x; rm -rf "$work"' EXIT
mkdir -p "$work/songs"

# A song as people have them: a 128 kbit/s stereo MP3 of music-like sound
# (as bench/road.sh makes it).
make_song() {
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)*(0.6+0.4*sin(PI*t/5)):s=44100:d=$2" \
    -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=$2:amplitude=0.1" \
    -filter_complex "[0][1]amix=inputs=2" -ac 2 -c:a libmp3lame -b:a 128k "$1"
}

fresh_root() {
  local root="$1"
  rm -rf "$root"; mkdir -p "$root/home" "$root/run" "$root/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora"
  chmod 700 "$root/run"
  printf no > "$root/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TETips"
}

# Starts the sampler on <root>'s session; `sampled <root>` stops it and
# leaves its figures in <root>/peak.
sample() {
  rm -f "$1/stop" "$1/peak"
  "$sampler" "$1/pid" "$1/stop" 20 > "$1/peak" &
  sampler_pid=$!
}
sampled() {
  touch "$1/stop"
  wait "$sampler_pid" || { echo "webmem.sh: no web process was seen" >&2; return 1; }
}

part="Velmora - Choose the part for your ringtone"

# The program with the song, until its overview is complete, then idle.
# Prints "seconds width height hwm pss private samples pid".
program_run() {  # <song>
  local root="$work/run" t0 t1="" tl="" t3="" line fd pid size="" figures
  fresh_root "$root"
  sample "$root"
  t0=$EPOCHREALTIME
  exec {fd}< <(run_program "$root" "$prog/velmora" "$1")
  pid=$!
  while IFS= read -r -t 300 -u "$fd" line; do
    case $line in
      "SHELL: geometry "*) [ -n "$size" ] || size=$(sed -n 's/.* view=\([0-9]*\)x\([0-9]*\)+.*/\1 \2/p' <<< "$line") ;;
      "SHELL: loaded file://"*) [ -n "$tl" ] || tl=$EPOCHREALTIME ;;
      "SHELL: title $part"*) [ -n "$tl" ] && [ -z "$t1" ] && t1=$EPOCHREALTIME ;;
    esac
    [ -n "$t1" ] && [ "$line" = "SHELL: title $part" ] && { t3=$EPOCHREALTIME; break; }
  done
  # The idle after the overview: the drawing done, the page waits for the
  # person.  The program's output is still read meanwhile.
  timeout "$idle" cat <&"$fd" >/dev/null || true
  sampled "$root" && figures=$(cat "$root/peak") || true
  local t_end=$EPOCHREALTIME
  end_program "$root"
  cat <&"$fd" >/dev/null || true
  exec {fd}<&-
  wait "$pid" 2>/dev/null || true
  [ -n "$t3" ] || { echo "webmem.sh: the program never showed the part screen's overview complete" >&2; return 1; }
  [ -n "$figures" ] || return 1
  [ -n "$size" ] || size="800 600"
  echo "$(awk -v a="$t0" -v b="$t_end" 'BEGIN { printf "%.3f", b - a }') $size $figures"
}

# The minimal program on the same page at the same size for <seconds>.
# Prints "hwm pss private samples pid".
minimal_run() {  # <seconds> <width> <height>
  local root="$work/min" t0 line fd pid loaded="" figures left
  fresh_root "$root"
  sample "$root"
  t0=$EPOCHREALTIME
  exec {fd}< <(run_program "$root" "$minimal" "$prog/res/selectSong.html" "$2" "$3")
  pid=$!
  while IFS= read -r -t 60 -u "$fd" line; do
    case $line in "loaded "*) loaded=1; break ;; esac
  done
  left=$(awk -v a="$t0" -v now="$EPOCHREALTIME" -v s="$1" 'BEGIN { l = s - (now - a); printf "%.3f", (l > 0 ? l : 0) }')
  timeout "$left" cat <&"$fd" >/dev/null || true
  sampled "$root" && figures=$(cat "$root/peak") || true
  end_program "$root"
  cat <&"$fd" >/dev/null || true
  exec {fd}<&-
  wait "$pid" 2>/dev/null || true
  [ -n "$loaded" ] || { echo "webmem.sh: the minimal program never loaded the page" >&2; return 1; }
  [ -n "$figures" ] || return 1
  echo "$figures"
}

mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

song="$work/songs/song 60 min.mp3"
make_song "$song" 3600
hwms=(); psss=(); privs=(); mhwms=(); mpsss=(); mprivs=()
for run in $(seq "$runs"); do
  read -r secs w h hwm pss priv n _ <<< "$(program_run "$song")"
  read -r mhwm mpss mpriv mn _ <<< "$(minimal_run "$secs" "$w" "$h")"
  echo "run $run (load $(cut -d' ' -f1 /proc/loadavg)): program ${secs} s, view ${w}x${h}, web process peak" \
       "VmHWM $(mib "$hwm") MiB, PSS $(mib "$pss") MiB, private $(mib "$priv") MiB ($n samples);" \
       "minimal program VmHWM $(mib "$mhwm") MiB, PSS $(mib "$mpss") MiB, private $(mib "$mpriv") MiB ($mn samples)"
  hwms+=("$hwm"); psss+=("$pss"); privs+=("$priv"); mhwms+=("$mhwm"); mpsss+=("$mpss"); mprivs+=("$mpriv")
done
label="web process peak, 60-min road"
[ "$scale" = 1 ] || label="$label, screen scale $scale"
peer="minimal WebKitGTK program, same page"
row() {  # <what> <goal> <values...> -- <peer values...>
  local what="$1" goal="$2" mine=() theirs=() into=mine a b
  shift 2
  for v in "$@"; do
    if [ "$v" = -- ]; then into=theirs; continue; fi
    if [ "$into" = mine ]; then mine+=("$v"); else theirs+=("$v"); fi
  done
  a=$(median "${mine[@]}"); b=$(median "${theirs[@]}")
  echo "RESULT|$label, $what (MiB)|$(mib "$a")|$peer|$(mib "$b")|$(ratio "$a" "$b")|$goal"
}
row "resident (VmHWM)" "<= 1.3" "${hwms[@]}" -- "${mhwms[@]}"
row "proportional (PSS)" "-" "${psss[@]}" -- "${mpsss[@]}"
row "private" "-" "${privs[@]}" -- "${mprivs[@]}"
