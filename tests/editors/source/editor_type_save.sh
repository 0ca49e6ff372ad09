#!/bin/sh
# Text typed into the ST page of a new project, the page and the project saved
# by their commands: the tool names the saved file and finds the text in the
# ST body of the project opened again from it.
# usage: editor_type_save.sh <orv-screenshot>
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root"
out=$(ORVANTA_ROOT="$work/root" QT_QPA_PLATFORM=offscreen "$tool" --editor "$work/shot.png" \
  --type "(* typed by the test *)" --save 2>/dev/null)
echo "$out"
saved=$(echo "$out" | sed -n 's/^saved=//p')
[ "$saved" = "$work/root/Plant.dpk" ] || { echo "unexpected project file: $saved"; exit 1; }
[ -s "$saved" ] || { echo "no project file"; exit 1; }
echo "$out" | grep -qx 'reopened=yes' || { echo "the reopened project lacks the text"; exit 1; }
