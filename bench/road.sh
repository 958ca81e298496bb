#!/usr/bin/env bash
# What the person waits for, through the real program and pages under a
# private Xvfb, each start on a session bus of its own, until the part
# screen is usable (the page's title names the part screen) and until its
# overview is complete (the whole song read and drawn, the exact length
# measured):
#   - a song chosen in the program's song chooser, as a person does from the
#     keyboard, timed from the Return that closes the chooser;
#   - a song given on the command line, timed from the program's start and
#     from the start page loaded (the song was being read meanwhile).
# Beside it, measured in turns in the same run on the same song:
#   - length known: ffprobe reads the song's length;
#   - the 45 s around the default part (a quarter into the song) decoded,
#     seeking before the input;
#   - one core: ffmpeg decodes the whole song into the working WAV;
#   - two cores: two ffmpeg runs, each decoding one half (seeking before
#     its input), side by side.
# Also the start of the program with no song, to its start page loaded.
# Median wall time of each, and the ratios of the road to its limits.
#   bench/road.sh <build dir> [4min runs] [60min runs] [3h runs]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
build="$(cd "${1:?usage: road.sh <build dir> [runs...]}" && pwd)"
runs_short="${2:-${ROAD_BENCH_RUNS:-5}}"
runs_long="${3:-${ROAD_BENCH_LONG_RUNS:-3}}"
runs_huge="${4:-${ROAD_BENCH_HUGE_RUNS:-0}}"
# ROAD_BENCH_BUILD=0 times a build folder as it is (another copy's, say).
[ "${ROAD_BENCH_BUILD:-1}" = 0 ] ||
  cmake --build "$build" --target velmora velmora_bridge_extension velmora_pages velmora_page_contract velmora_tools ondula >/dev/null
prog="$build/velmora"
[ -x "$prog/velmora" ] && [ -x "$prog/res/ffmpeg" ] || { echo "road.sh: build the program first" >&2; exit 1; }

work="$(mktemp -d)"
start_x "$work"
trap 'stop_x; rm -rf "$work"' EXIT
mkdir -p "$work/songs" "$work/out"

# A song as people have them: a 128 kbit/s stereo MP3 of music-like sound.
make_song() {
  ffmpeg -hide_banner -loglevel error -y \
    -f lavfi -i "aevalsrc=0.4*sin(2*PI*440*t)*(0.6+0.4*sin(PI*t/5)):s=44100:d=$2" \
    -f lavfi -i "anoisesrc=color=pink:sample_rate=44100:duration=$2:amplitude=0.1" \
    -filter_complex "[0][1]amix=inputs=2" -ac 2 -c:a libmp3lame -b:a 128k "$1"
}

# The working WAV as the transcode asks ffmpeg for it.
wav_args=(-map 0:a:0 -map_metadata -1 -map_chapters -1 -acodec pcm_s16le -ar 11025 -ac 1 -f wav
          -fflags +bitexact -flags:a +bitexact -y)
one_core() { ffmpeg -nostdin -v error -threads 1 -i "$1" "${wav_args[@]}" "$work/out/whole.wav"; }
two_cores() {
  local half
  half=$(awk -v d="$2" 'BEGIN { printf "%.3f", d / 2 }')
  ffmpeg -nostdin -v error -threads 1 -t "$half" -i "$1" "${wav_args[@]}" "$work/out/a.wav" &
  local first=$!
  ffmpeg -nostdin -v error -threads 1 -ss "$half" -i "$1" "${wav_args[@]}" "$work/out/b.wav"
  wait "$first"
}
probe() { ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"; }
# The stretch the part screen's close-up shows first: 45 s around the
# default part, which starts a quarter into the song.
around_part() {
  local from
  from=$(awk -v d="$2" 'BEGIN { s = d / 4 - 7.5; printf "%.2f", s < 0 ? 0 : s }')
  ffmpeg -nostdin -v error -ss "$from" -t 45 -i "$1" "${wav_args[@]}" "$work/out/part.wav"
}

# Other program folders to time in the same turns (an earlier build, say),
# as "label=folder" words.
also=()
read -r -a also <<< "${ROAD_BENCH_ALSO:-}"

# Starts the program (its song, if any, on the command line) and prints the
# seconds until its main page's title begins with `$2`; ROAD_PROG names
# another program folder.  With a third argument, the seconds from the
# start page loaded to that title and to the exact title `$3` follow.
road() {  # <song or ""> <title> [trace]
  local prog="${ROAD_PROG:-$prog}"
  local root="$work/run" t0 t1="" tl="" t3="" line fd pid
  rm -rf "$root"; mkdir -p "$root/home" "$root/run" "$root/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora"
  chmod 700 "$root/run"
  printf no > "$root/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TETips"
  local args=(); [ -n "$1" ] && args=("$1")
  t0=$EPOCHREALTIME
  exec {fd}< <(run_program "$root" "$prog/velmora" "${args[@]}")
  pid=$!
  while IFS= read -r -t 300 -u "$fd" line; do
    case $line in
      "SHELL: loaded file://"*) [ -n "$tl" ] || tl=$EPOCHREALTIME ;;
    esac
    case $line in
      "SHELL: title $2"*|"SHELL: loaded $2"*) [ -n "$t1" ] || t1=$EPOCHREALTIME ;;
    esac
    case $line in
      "SHELL: title ${3:-}") [ -z "${3:-}" ] || t3=$EPOCHREALTIME ;;
    esac
    [ -n "$t1" ] && { [ -z "${3:-}" ] || [ -n "$t3" ]; } && break
  done
  end_program "$root"
  cat <&"$fd" >/dev/null || true
  exec {fd}<&-
  wait "$pid" 2>/dev/null || true
  [ -n "$t1" ] || { echo "road.sh: the program never showed '$2'" >&2; return 1; }
  if [ -n "${3:-}" ]; then
    [ -n "$t3" ] && [ -n "$tl" ] || { echo "road.sh: the page never showed '$3'" >&2; return 1; }
    awk -v a="$t0" -v b="$t1" -v l="$tl" -v c="$t3" 'BEGIN { printf "%.6f %.6f %.6f\n", b - a, b - l, c - l }'
  else
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
  fi
}

# Starts the program with no song, chooses `$1` in its song chooser as a
# person does from the keyboard (Return on "Choose a song…", the path typed
# into the chooser's location field), and prints the seconds from the
# Return that closes the chooser to the title beginning with `$2` and to the
# exact title `$3`, then the same from the chooser's answer reaching the
# page (GTK's chooser takes about half a second to close on that Return).
# Nothing was read of the song before that Return.
chosen_road() {  # <song> <title> <title>
  local root="$work/run" t0="" ta="" t1="" t3="" line fd pid win
  rm -rf "$root"; mkdir -p "$root/home" "$root/run" "$root/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora"
  chmod 700 "$root/run"
  printf no > "$root/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TETips"
  exec {fd}< <(run_program "$root" "$prog/velmora")
  pid=$!
  while IFS= read -r -t 300 -u "$fd" line; do
    case $line in
      "SHELL: title Velmora - Turn your music into a ringtone"*)
        [ -z "$t0" ] || continue
        win=$(xdotool search --sync --onlyvisible --name '^Velmora' | head -n1)
        xdotool windowfocus --sync "$win" key Return
        win=$(xdotool search --sync --onlyvisible --name '^Select audio file' | head -n1)
        xdotool windowfocus --sync "$win" key --delay 60 ctrl+l type --delay 10 "$1"
        sleep 0.3
        t0=$EPOCHREALTIME
        xdotool key Return ;;
      "SHELL: chooser answered") [ -n "$ta" ] || ta=$EPOCHREALTIME ;;
      "SHELL: title $2"*) [ -n "$t1" ] || t1=$EPOCHREALTIME ;;
    esac
    case $line in "SHELL: title $3") t3=$EPOCHREALTIME; break ;; esac
  done
  end_program "$root"
  cat <&"$fd" >/dev/null || true
  exec {fd}<&-
  wait "$pid" 2>/dev/null || true
  [ -n "$t0" ] && [ -n "$ta" ] && [ -n "$t1" ] && [ -n "$t3" ] ||
    { echo "road.sh: the chosen song never reached '$3'" >&2; return 1; }
  awk -v a="$t0" -v b="$t1" -v c="$t3" -v d="$ta" 'BEGIN { printf "%.6f %.6f %.6f %.6f\n", b - a, c - a, b - d, c - d }'
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

part="Velmora - Choose the part for your ringtone"
# The part screen's title is the screen's own once the song is read whole,
# its overview complete and its exact length measured ("… - Reading the
# song" and "… - Drawing the waveform" before).
overview="$part"
bench_song() {  # <label> <seconds> <runs>
  local song="$work/songs/song $1.mp3" n="$3" roads=() chosen=() full=() probes=() arounds=() ones=() twos=()
  local picked=() pickedFull=() answered=() answeredFull=()
  local r p a o t times pick
  [ "$n" -gt 0 ] || return 0
  make_song "$song" "$2"
  road "$song" "$part" "$overview" >/dev/null  # one unmeasured start warms the caches
  for run in $(seq "$n"); do
    # Turns rotate which goes first, so none always meets a colder cache.
    case $(( run % 5 )) in
      1) order="road probe around one two pick" ;; 2) order="probe around one two pick road" ;;
      3) order="around one two pick road probe" ;; 4) order="one two pick road probe around" ;;
      *) order="two pick road probe around one" ;;
    esac
    for who in $order; do
      rm -f "$work"/out/*
      case $who in
        road) times=$(road "$song" "$part" "$overview") ;;
        probe) p=$(wall probe "$song") ;;
        around) a=$(wall around_part "$song" "$2") ;;
        one) o=$(wall one_core "$song") ;;
        two) t=$(wall two_cores "$song" "$2") ;;
        pick) pick=$(chosen_road "$song" "$part" "$overview") ;;
      esac
    done
    read -r r c f <<< "$times"
    read -r k kf ka kaf <<< "$pick"
    echo "$1 run $run (load $(cut -d' ' -f1 /proc/loadavg)): start to part screen ${r} s; start page loaded to part screen ${c} s," \
         "to overview complete ${f} s; chosen in the chooser to part screen ${k} s, to overview complete ${kf} s" \
         "(from the chooser's answer ${ka} s, ${kaf} s);" \
         "length known ${p} s, 45 s around the part ${a} s, decoded on one core ${o} s, on two ${t} s"
    roads+=("$r"); chosen+=("$c"); full+=("$f"); probes+=("$p"); arounds+=("$a"); ones+=("$o"); twos+=("$t")
    picked+=("$k"); pickedFull+=("$kf"); answered+=("$ka"); answeredFull+=("$kaf")
    for a in "${also[@]}"; do
      rm -f "$work"/out/*
      echo "$1 run $run: ${a%%=*}: part screen $(ROAD_PROG="${a#*=}" road "$song" "$part" | tee -a "$work/also-${a%%=*}") s"
    done
  done
  r=$(median "${roads[@]}"); p=$(median "${probes[@]}"); o=$(median "${ones[@]}"); t=$(median "${twos[@]}")
  a=$(median "${arounds[@]}"); c=$(median "${chosen[@]}"); f=$(median "${full[@]}")
  k=$(median "${picked[@]}"); kf=$(median "${pickedFull[@]}")
  ka=$(median "${answered[@]}"); kaf=$(median "${answeredFull[@]}")
  echo "RESULT|song chosen in the chooser -> part screen usable, $1 (s)|$k|length known (ffprobe)|$p|$(ratio "$k" "$p")|value <= 0.5 s"
  echo "RESULT|song chosen in the chooser -> part screen usable, $1 (s)|$k|45 s around the default part decoded|$a|$(ratio "$k" "$a")|-"
  echo "RESULT|song chosen in the chooser -> overview complete, $1 (s)|$kf|whole song decoded, two cores|$t|$(ratio "$kf" "$t")|<= 1.2"
  echo "RESULT|song chosen in the chooser -> overview complete, $1 (s)|$kf|whole song decoded, one core|$o|$(ratio "$kf" "$o")|-"
  echo "RESULT|chooser's answer -> part screen usable, $1 (s)|$ka|length known (ffprobe)|$p|$(ratio "$ka" "$p")|value <= 0.5 s"
  echo "RESULT|chooser's answer -> overview complete, $1 (s)|$kaf|whole song decoded, two cores|$t|$(ratio "$kaf" "$t")|<= 1.2"
  echo "RESULT|song on the command line, start page loaded -> part screen usable, $1 (s)|$c|length known (ffprobe)|$p|$(ratio "$c" "$p")|value <= 0.5 s"
  echo "RESULT|song on the command line, start page loaded -> overview complete, $1 (s)|$f|whole song decoded, two cores|$t|$(ratio "$f" "$t")|<= 1.2"
  # The goal: a 4-minute song given on the command line usable 1.3 s after
  # the start (the web view alone takes about 1.1 s of that).
  local goal="-"; [ "$2" = 240 ] && goal="value <= 1.3 s"
  echo "RESULT|start with song -> part screen usable, $1 (s)|$r|length known (ffprobe)|$p|$(ratio "$r" "$p")|$goal"
  echo "RESULT|start with song -> part screen usable, $1 (s)|$r|whole song decoded, one core|$o|$(ratio "$r" "$o")|-"
  echo "RESULT|start with song -> part screen usable, $1 (s)|$r|whole song decoded, two cores|$t|$(ratio "$r" "$t")|-"
  for a in "${also[@]}"; do
    local other
    # shellcheck disable=SC2046
    other=$(median $(cat "$work/also-${a%%=*}"))
    rm -f "$work/also-${a%%=*}"
    echo "RESULT|${a%%=*}: start with song -> part screen usable, $1 (s)|$other|this build|$r|$(ratio "$other" "$r")|-"
  done
}

# The web view's own start: the program with no song, to its start page.
starts=()
road "" "file://" >/dev/null
for run in $(seq "$runs_short"); do
  starts+=("$(road "" "file://")")
  for a in "${also[@]}"; do ROAD_PROG="${a#*=}" road "" "file://" >> "$work/also-${a%%=*}"; done
done
start=$(median "${starts[@]}")
echo "RESULT|start, no song -> start page loaded (s)|$start|-|-|-|-"
for a in "${also[@]}"; do
  # shellcheck disable=SC2046
  echo "RESULT|${a%%=*}: start, no song -> start page loaded (s)|$(median $(cat "$work/also-${a%%=*}"))|this build|$start|-|-"
  rm -f "$work/also-${a%%=*}"
done

bench_song "4 min" 240 "$runs_short"
bench_song "60 min" 3600 "$runs_long"
bench_song "3 h" 10800 "$runs_huge"
