#!/usr/bin/env bash
# Page dialogs: from the click that asks for one to its window showing with
# its page painted (median of several openings), and the memory an open
# dialog adds to the program (private and resident memory of the program and
# its web and network processes, with the dialog open less before, and how
# many such processes there are).  Three dialogs: the About box (opened once
# its call has returned), the same page as a page dialog whose value the page
# waits for (DTE_ShowModalDialog), and the phone compatibility test
# (DTE_ShowCompatibility).  The peer is the About page from outside res/,
# which gets a web process of its own, as every dialog had before.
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
prog_pid=""
cleanup() {
  [ -n "$prog_pid" ] && kill "$prog_pid" 2>/dev/null
  stop_x
  rm -rf "$work"
}
trap cleanup EXIT

start_x "$work"

prog="$work/prog"
mkdir -p "$prog/extension" "$work/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora"
cp "$build/velmora/velmora" "$prog/"
cp "$build/velmora/extension/libvelmora-bridge.so" "$prog/extension/"
cp -r "$build/velmora/res" "$prog/res"
mkdir -p "$prog/res/tmp"
cp "$here/pages/dialogs.html" "$prog/res/selectSong.html"
mkdir -p "$prog/outside"
cp "$prog/res/aboutBox.html" "$prog/outside/"
for d in css img js; do [ -d "$prog/res/$d" ] && cp -r "$prog/res/$d" "$prog/outside/$d"; done
printf no > "$work/cfg/velmora/registry/HKEY_CURRENT_USER/Software/Velmora/TETips"

# The program and every process below it.
tree() {
  local pids=("$1") i=0
  while [ $i -lt ${#pids[@]} ]; do
    for c in $(cat /proc/"${pids[$i]}"/task/*/children 2>/dev/null); do pids+=("$c"); done
    i=$((i + 1))
  done
  printf '%s\n' "${pids[@]}"
}
# Private memory (pages no other process maps) and resident set size.
mem() {
  local priv=0 rss=0 p v
  for p in $(tree "$1"); do
    v=$(awk '/^Private_(Clean|Dirty):/ { s += $2 } /^Rss:/ { r = $2 } END { print s + 0, r + 0 }' \
      /proc/"$p"/smaps_rollup 2>/dev/null || echo "0 0")
    priv=$((priv + ${v% *})); rss=$((rss + ${v#* }))
  done
  echo "$priv $rss"
}

XDG_CONFIG_HOME="$work/cfg" XDG_CACHE_HOME="$work/cache" VELMORA_TRACE_SHELL=1 NO_AT_BRIDGE=1 \
  GSETTINGS_BACKEND=memory "$prog/velmora" > "$work/out.txt" 2>/dev/null &
prog_pid=$!
main=""
for _ in $(seq 600); do
  main=$(xdotool search --onlyvisible --name '^Velmora$' 2>/dev/null | head -n1 || true)
  [ -n "$main" ] && grep -q 'SHELL: title Velmora' "$work/out.txt" && break
  sleep 0.1
done
[ -n "$main" ] || { echo "the program did not start"; cat "$work/out.txt"; exit 1; }
sleep 2
eval "$(xdotool getwindowgeometry --shell "$main")"
cy=$((Y + HEIGHT / 2))

# One opening by a click at x of the dialog captioned $2: the time to the
# dialog shown (ms) and the memory it adds (KiB), or nothing when it did not
# show.
open_once() {
  local x=$1 caption=$2 before before_rss shown_before t0 line t1 ms with with_rss dlg
  sleep 1
  read -r before before_rss <<< "$(mem "$prog_pid")"
  shown_before=$( (grep 'SHELL: page dialog shown' "$work/out.txt" || true) | wc -l)
  xdotool mousemove --sync "$x" "$cy"
  t0=$EPOCHREALTIME
  xdotool click 1
  line=""
  for _ in $(seq 200); do
    line=$( (grep 'SHELL: page dialog shown' "$work/out.txt" || true) | sed -n "$((shown_before + 1))p")
    [ -n "$line" ] && break
    sleep 0.05
  done
  [ -n "$line" ] || return 0
  t1=${line##* }
  ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.0f", b / 1000 - a * 1000 }')
  sleep 2
  read -r with with_rss <<< "$(mem "$prog_pid")"
  echo "$ms $((with - before)) $((with_rss - before_rss)) $(tree "$prog_pid" | wc -l)"
  dlg=$(xdotool search --name "^  $caption\$" | head -n1 || true)
  if [ -n "$dlg" ] && [ "$caption" = "About Velmora" ] && [ "$x" -gt $((X + WIDTH * 3 / 4)) ]; then
    # A page from elsewhere has no way to the program, so its Esc does
    # nothing: the close box at the right end of the title bar, inside the
    # border drawn around the 247 + 2 pixels wide page.
    eval "$(xdotool getwindowgeometry --shell "$dlg" | sed 's/^/D/')"
    local border=$(((DWIDTH - 249) / 2))
    xdotool mousemove --sync $((DX + DWIDTH - border - 21)) $((DY + border + 23)) click 1
  elif [ -n "$dlg" ]; then
    xdotool windowfocus --sync "$dlg" key Escape 2>/dev/null || true
  fi
  for _ in $(seq 100); do [ -z "$(xdotool search --name "^  $caption\$" 2>/dev/null)" ] && break; sleep 0.05; done
}

modes=(about modal compat own)
declare -A caption=([about]="About Velmora" [modal]="About Velmora" [own]="About Velmora"
                    [compat]="Velmora - Phone Compatibility Test")
declare -A times added rss_added
for i in $(seq "$openings"); do
  for q in 0 1 2 3; do
    mode=${modes[$q]}
    x=$((X + WIDTH * (2 * q + 1) / 8))
    r=$(open_once "$x" "${caption[$mode]}")
    [ -n "$r" ] || { echo "opening $i ($mode): the dialog did not show"; continue; }
    read -r ms kib rss procs <<< "$r"
    echo "opening $i ($mode): shown after $ms ms; adds $kib KiB private, $rss KiB resident; $procs processes"
    times[$mode]+="$ms "; added[$mode]+="$kib "; rss_added[$mode]+="$rss "
  done
done
for mode in "${modes[@]}"; do
  [ -n "${times[$mode]:-}" ] || { echo "no opening of $mode"; exit 1; }
done
# shellcheck disable=SC2086
t() { median ${times[$1]}; }
# shellcheck disable=SC2086
mib() { awk -v k="$(median $1)" 'BEGIN { printf "%.1f", k / 1024 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
peer="the About page in a web process of its own"
pt=$(t own); pm=$(mib "${added[own]}"); pr=$(mib "${rss_added[own]}")
declare -A name=([about]="page dialog (About box)" [modal]="page dialog with a value (DTE_ShowModalDialog)"
                 [compat]="page dialog with a value (compatibility test)")
for mode in about modal compat; do
  v=$(t "$mode"); m=$(mib "${added[$mode]}"); r=$(mib "${rss_added[$mode]}")
  echo "RESULT|${name[$mode]}, click to its page shown, median (ms)|$v|$peer|$pt|$(ratio "$v" "$pt")|< 300"
  echo "RESULT|${name[$mode]}, memory it adds, private, median (MiB)|$m|$peer|$pm|$(ratio "$m" "$pm")|< 15"
  echo "RESULT|${name[$mode]}, memory it adds, resident, median (MiB)|$r|$peer|$pr|$(ratio "$r" "$pr")|< 15"
done
