#!/usr/bin/env bash
# Runs a command with DISPLAY set to a private Xvfb server, which is stopped afterwards; Wine
# needs an X display to create windows. Without Xvfb (Debian package xvfb) the command runs
# without a display, and tests that need windows skip and say so.
set -u

if ! command -v Xvfb >/dev/null 2>&1; then
  echo "with-xvfb: Xvfb is not installed (Debian package xvfb); running without a display" >&2
  unset DISPLAY
  exec "$@"
fi

folder=$(mktemp -d)
# Xvfb picks a free display itself and writes its number once it accepts connections.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$folder/display" 2>"$folder/log" &
server=$!
stop() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  rm -rf "$folder"
}
trap stop EXIT

for _ in $(seq 1 100); do
  [ -s "$folder/display" ] && break
  kill -0 "$server" 2>/dev/null || break
  sleep 0.1
done
if [ ! -s "$folder/display" ]; then
  echo "with-xvfb: Xvfb did not start:" >&2
  cat "$folder/log" >&2
  exit 1
fi

DISPLAY=":$(tr -d '[:space:]' <"$folder/display")" "$@"
