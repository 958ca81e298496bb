#!/usr/bin/env bash
# Starts the program; without a display it starts a private Xvfb first.
set -euo pipefail
prog="$1"; shift || true
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "run-velmora: no display; starting Xvfb on :99 (watch with a VNC or screenshot tool)"
  Xvfb :99 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  export DISPLAY=:99
  sleep 1
fi
exec "$prog" "$@"
