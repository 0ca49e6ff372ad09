#!/bin/sh
# SIGTERM while a box waits for an answer: the program starts with its window
# on the offscreen platform, in a private folder tree, with boxes that wait as
# on a screen; once the start-up's release notice is open the signal must end
# it with exit code 0 within 2 seconds, as nobody is there to answer the box.
# usage: orvanta_sigterm_box.sh <path to orvanta>
set -u
exe=$1
root=$(mktemp -d "${TMPDIR:-/tmp}/orv-sigterm-box-XXXXXX")
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT

env -u DISPLAY -u WAYLAND_DISPLAY -u ORVANTA_REGISTRY ORVANTA_ROOT="$root" QT_QPA_PLATFORM=offscreen \
  ORVANTA_OFFSCREEN_BOXES=1 "$exe" >"$root/out.txt" 2>"$root/err.txt" &
pid=$!

# The notice says on stderr that it waits.
tries=0
until grep -q "waiting for an answer" "$root/err.txt" 2>/dev/null; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "orvanta ended before its release notice was open (exit code $?)"
    cat "$root/err.txt"
    pid=
    exit 1
  fi
  tries=$((tries + 1))
  if [ $tries -gt 600 ]; then
    echo "no box opened within 30 s"
    cat "$root/err.txt"
    exit 1
  fi
  sleep 0.05
done

kill -TERM "$pid"
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$pid/status" 2>/dev/null)" != Z ]; do
  tries=$((tries + 1))
  if [ $tries -gt 40 ]; then
    echo "orvanta still runs 2 s after SIGTERM with a box open"
    exit 1
  fi
  sleep 0.05
done
wait "$pid"
rc=$?
pid=
if [ "$rc" -ne 0 ]; then
  echo "orvanta exited with $rc after SIGTERM with a box open"
  cat "$root/err.txt"
  exit 1
fi
echo "orvanta closed its box and ended cleanly"
