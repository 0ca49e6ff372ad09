#!/bin/sh
# Starts `orvanta -g` with no display at all, sends SIGTERM once it is up and
# expects the clean close to end it with exit code 0. Variables given after the
# program (NAME=value) are set for it, such as a DISPLAY nobody serves.
# usage: orvanta_sigterm.sh <path to orvanta> [NAME=value...]
set -u
exe=$1
shift

# A private folder tree, so that runs in parallel (or a user's own settings)
# never meet.
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ORVANTA_ROOT="$root" "$@" "$exe" -g &
pid=$!

# Up: the process catches SIGTERM (bit 15 of SigCgt). From then on a signal
# must close it cleanly at whatever point of the start-up it arrives.
tries=0
while :; do
  mask=$(sed -n 's/^SigCgt:[[:space:]]*//p' "/proc/$pid/status" 2>/dev/null)
  if [ -n "$mask" ] && [ $(( 0x$mask & 0x4000 )) -ne 0 ]; then break; fi
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    echo "orvanta ended before it was up (exit code $?)"
    exit 1
  fi
  tries=$((tries + 1))
  if [ $tries -gt 1200 ]; then
    echo "orvanta did not come up"
    kill -KILL "$pid"
    exit 1
  fi
  sleep 0.05
done

kill -TERM "$pid"
# Bounded: a program that does not end within 20 s is killed (and fails).
tries=0
while kill -0 "$pid" 2>/dev/null && [ "$(sed -n 's/^State:[[:space:]]*\(.\).*/\1/p' "/proc/$pid/status" 2>/dev/null)" != Z ]; do
  tries=$((tries + 1))
  if [ $tries -gt 400 ]; then
    kill -KILL "$pid"
    break
  fi
  sleep 0.05
done
wait "$pid"
rc=$?
if [ "$rc" -ne 0 ]; then
  echo "orvanta exited with $rc after SIGTERM"
  exit 1
fi
echo "orvanta closed cleanly"
