#!/usr/bin/env bash
# The README's steps under Wine: the Windows demo server and feedprobe-host.exe watching it with
# the tomcat type. Fails when the host does not end with values of the demo's counters.
#   readme_walkthrough.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
export WINEPREFIX=$build/wineprefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" \
  PATH=/usr/lib/wine:$PATH
work=$(mktemp -d)
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null || true
    wait "$server" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
wine64 "$build/demo/feedprobe-demo-server.exe" --listen "127.0.0.1:$port" > "$work/server.out" 2>&1 &
server=$!
for _ in $(seq 1 100); do
  grep -q "listening on" "$work/server.out" 2>/dev/null && break
  sleep 0.2
done
grep -q "listening on" "$work/server.out" || { echo "the demo server did not start"; exit 1; }

wine64 "$build/stage/bin/feedprobe-host.exe" -m tomcat watch "127.0.0.1:$port" \
  --user demo --password demo --count 2 > "$work/watch.csv"
echo "$(grep -c ',value,' "$work/watch.csv") values in $(wc -l < "$work/watch.csv") lines"
# CSV (no console): round,host,path,state,value,...; round 2 must carry values.
grep -q '^2,127.0.0.1:'"$port"',"/JVM/Memory/free",value,[0-9]' "$work/watch.csv" ||
  grep -q '^2,127.0.0.1:'"$port"',/JVM/Memory/free,value,[0-9]' "$work/watch.csv" ||
  { echo "no value of /JVM/Memory/free in round 2"; exit 1; }
# The diagnostics export: the shipped tomcat type checks clean against the demo.
wine64 "$build/stage/bin/feedprobe-host.exe" -m tomcat check "127.0.0.1:$port" \
  --user demo --password demo > "$work/check.txt" ||
  { cat "$work/check.txt"; echo "check found problems or failed"; exit 1; }
echo "the README's Windows steps work"
