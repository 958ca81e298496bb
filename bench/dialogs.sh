#!/usr/bin/env bash
# Page dialogs: from the click that asks for the About box to its window
# showing with its page painted (median of several openings), and the memory
# an open dialog adds to the program (proportional set size of the program
# and its web and network processes, with the dialog open less before).
# The program runs under a private Xvfb in a private program folder with the
# real pages, whose start page is bench/pages/dialogs.html.
#   bench/dialogs.sh <build dir> [openings]
set -euo pipefail
. "$(dirname "$0")/lib.sh"
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-$here/../build}" && pwd)"
openings="${2:-9}"
cmake --build "$build" --target velmora velmora_bridge_extension velmora_pages velmora_page_contract >/dev/null

work="$(mktemp -d)"
xvfb_pid=""; prog_pid=""
cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

exec 3<> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"

prog="$work/prog"
mkdir -p "$prog/extension" "$work/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora"
cp "$build/velmora/velmora" "$prog/"
cp "$build/velmora/extension/libvelmora-bridge.so" "$prog/extension/"
cp -r "$build/velmora/res" "$prog/res"
mkdir -p "$prog/res/tmp"
cp "$here/pages/dialogs.html" "$prog/res/selectSong.html"
printf no > "$work/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TETips"

# The program and every process below it, and their proportional set size in KiB.
tree() {
  local pids=("$1") i=0
  while [ $i -lt ${#pids[@]} ]; do
    for c in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$c"); done
    i=$((i + 1))
  done
  printf '%s\n' "${pids[@]}"
}
pss() {
  local total=0 p v
  for p in $(tree "$1"); do
    v=$(awk '/^Pss:/ { print $2 }' /proc/"$p"/smaps_rollup 2>/dev/null || true)
    total=$((total + ${v:-0}))
  done
  echo "$total"
}

XDG_CONFIG_HOME="$work/cfg" XDG_CACHE_HOME="$work/cache" VELMORA_TRACE_SHELL=1 NO_AT_BRIDGE=1 \
  GSETTINGS_BACKEND=memory "$prog/velmora" > "$work/out.txt" 2>/dev/null &
prog_pid=$!
main=""
for _ in $(seq 600); do
  main=$(xdotool search --name '^Velmora$' 2>/dev/null | head -n1 || true)
  [ -n "$main" ] && grep -q 'SHELL: title Velmora' "$work/out.txt" && break
  sleep 0.1
done
[ -n "$main" ] || { echo "the program did not start"; cat "$work/out.txt"; exit 1; }
sleep 2
eval "$(xdotool getwindowgeometry --shell "$main")"
cx=$((X + WIDTH / 2)); cy=$((Y + HEIGHT / 2))

times=(); added=()
for i in $(seq "$openings"); do
  sleep 1
  before=$(pss "$prog_pid")
  shown_before=$(grep -c 'SHELL: page dialog shown' "$work/out.txt" || true)
  xdotool mousemove --sync "$cx" "$cy"
  t0=$EPOCHREALTIME
  xdotool click 1
  line=""
  for _ in $(seq 200); do
    line=$(grep 'SHELL: page dialog shown' "$work/out.txt" | sed -n "$((shown_before + 1))p")
    [ -n "$line" ] && break
    sleep 0.05
  done
  [ -n "$line" ] || { echo "opening $i: the About box did not show"; continue; }
  t1=${line##* }
  ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", b / 1000 - a * 1000 }')
  sleep 1.5
  with=$(pss "$prog_pid")
  kib=$((with - before))
  echo "opening $i: shown after $ms ms; PSS $before KiB before, $with KiB with the dialog (+$kib KiB)"
  times+=("$ms"); added+=("$kib")
  dlg=$(xdotool search --name '^  About Velmora$' | head -n1 || true)
  [ -n "$dlg" ] && xdotool windowfocus --sync "$dlg" key Escape 2>/dev/null || true
  for _ in $(seq 100); do [ -z "$(xdotool search --name '^  About Velmora$' 2>/dev/null)" ] && break; sleep 0.05; done
done
[ ${#times[@]} -gt 0 ] || { echo "no opening"; exit 1; }
t=$(median "${times[@]}")
m=$(awk -v k="$(median "${added[@]}")" 'BEGIN { printf "%.1f", k / 1024 }')
echo "RESULT|page dialog, click to its page shown, median (ms)|$t|goal|300|$(awk -v a="$t" 'BEGIN {printf "%.2f", a / 300}')|< 300"
echo "RESULT|memory an open page dialog adds, PSS median (MiB)|$m|goal|15|$(awk -v a="$m" 'BEGIN {printf "%.2f", a / 15}')|< 15"
