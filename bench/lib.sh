# Helpers the benchmark scripts share; sourced, not run.

# Wall time of one command in seconds, from bash's microsecond clock.  The
# command's output is dropped; a failing command is reported and fails.
wall() {
  local t0 t1
  t0=$EPOCHREALTIME
  "$@" </dev/null >/dev/null 2>&1 || { echo "$(basename "$0"): '$*' failed" >&2; return 1; }
  t1=$EPOCHREALTIME
  awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.6f\n", b - a }'
}

# The median of the numbers given as arguments.
median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# A private X server for the program runs: start_x <work folder> sets
# DISPLAY; stop_x ends it.
xvfb_pid=""
start_x() {
  exec {xfd}<> "$1/display"
  Xvfb -displayfd "$xfd" -screen 0 1280x800x24 -nolisten tcp 2>/dev/null &
  xvfb_pid=$!
  for _ in $(seq 200); do [ -s "$1/display" ] && break; sleep 0.05; done
  export DISPLAY=":$(head -n1 "$1/display")"
}
stop_x() {
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null; fi
  xvfb_pid=""
}

# Runs the program (with its arguments) as a person's session would: its
# settings, home and runtime folder under <root>, page titles traced, on a
# session bus of its own that ends with it, in a process session of its own
# so that end_program can tell whether anything was left behind.  Its output
# and error output go to standard output.
run_program() {  # <root> <program> [args...]
  local root="$1"; shift
  env HOME="$root/home" XDG_CONFIG_HOME="$root/cfg" XDG_CACHE_HOME="$root/home/.cache" \
    XDG_RUNTIME_DIR="$root/run" VELMORA_TRACE_SHELL=1 VELMORA_SERVER=127.0.0.1:9 \
    NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory \
    setsid dbus-run-session -- sh -c 'echo $$ > "$0/pid"; cut -d" " -f6 /proc/$$/stat > "$0/sid"; exec "$@"' \
      "$root" "$@" 2>&1
}

# Ends the program that run_program started under <root> (if it has not
# ended by itself), then whatever of its session is still there after a
# moment (a bus daemon or an accessibility launcher that outlived it); says
# so when there was any.  Processes that have ended but wait for the system
# to collect them (zombies) are no longer there.
end_program() {  # <root>
  local pid sid left
  pid=$(cat "$1/pid" 2>/dev/null) || return 0
  sid=$(cat "$1/sid" 2>/dev/null) || sid=$(ps -o sid= -p "$pid" 2>/dev/null | tr -d ' ') || true
  rm -f "$1/pid" "$1/sid"
  kill -TERM "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.02; done
  kill -KILL "$pid" 2>/dev/null || true
  [ -n "$sid" ] || return 0
  for _ in $(seq 50); do left=$(living_in_session "$sid"); [ -z "$left" ] && return 0; sleep 0.02; done
  echo "$(basename "$0"): left behind by the program: $(ps -o comm= -p "$(tr '\n' ',' <<< "$left" | sed 's/,$//')" | tr '\n' ' ')" >&2
  for p in $left; do kill -KILL "$p" 2>/dev/null || true; done
}

# The processes of session <sid> that still run (not zombies).
living_in_session() {  # <sid>
  ps -e -o pid=,sid=,stat= | awk -v s="$1" '$2 == s && $3 !~ /^Z/ { print $1 }'
}
