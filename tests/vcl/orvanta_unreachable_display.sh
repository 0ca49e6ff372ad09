#!/bin/sh
# Starts `orvanta` with DISPLAY naming a display nobody serves and expects the
# clear refusal: a message naming the display and exit code 1, not an abort.
# usage: orvanta_unreachable_display.sh <path to orvanta>
set -u
exe=$1

# A display number without a server socket here.
n=4711
while [ -e "/tmp/.X11-unix/X$n" ]; do n=$((n + 1)); done

err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=":$n" timeout -s KILL 30 "$exe" 2>&1 >/dev/null)
rc=$?
if [ "$rc" -ne 1 ]; then
  echo "orvanta exited with $rc (expected 1); it said: $err"
  exit 1
fi
case "$err" in
  *"cannot open display \":$n\""*) ;;
  *) echo "the message does not name display :$n: $err"; exit 1 ;;
esac
echo "refused: $err"
