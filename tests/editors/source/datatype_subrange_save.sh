#!/bin/sh
# A new data type of a new project made a subrange in its page, bounds typed
# beyond 32 bits, the project saved by its command: the tool names the saved
# file and, opened again from it, the type holds the typed bounds.
# usage: datatype_subrange_save.sh <orv-screenshot>
set -eu
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/root"
out=$(ORVANTA_ROOT="$work/root" QT_QPA_PLATFORM=offscreen "$tool" --datatype "$work/shot.png" \
  --subrange -9223372036854775808 4294967296 --save 2>/dev/null)
echo "$out"
saved=$(echo "$out" | sed -n 's/^saved=//p')
[ "$saved" = "$work/root/Plant.dpk" ] || { echo "unexpected project file: $saved"; exit 1; }
[ -s "$saved" ] || { echo "no project file"; exit 1; }
echo "$out" | grep -qx 'dt_derivation=1' || { echo "not stored as a subrange"; exit 1; }
echo "$out" | grep -qx 'dt_sub_min_val=-9223372036854775808' || { echo "minimum not stored"; exit 1; }
echo "$out" | grep -qx 'dt_sub_max_val=4294967296' || { echo "maximum not stored"; exit 1; }
