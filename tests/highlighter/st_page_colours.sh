#!/bin/sh
# The ST page of a new project, drawn with a definition folder that colours
# keywords #FF00FF and comments #00C000: both colours show; with an empty
# folder neither does.
# usage: st_page_colours.sh <orv-screenshot> <data dir>
set -eu
tool=$1
data=$2
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
# Below a folder named as users name theirs (a blank, a quote, a letter
# outside ASCII): the tool takes ORVANTA_ROOT and its files' names through
# the program's one conversion.
work="$top/it's Área"
mkdir -p "$work"
mkdir -p "$work/defs" "$work/empty"
cp "$data/shl_st.xml" "$work/defs/"
export QT_QPA_PLATFORM=offscreen
run() {
  root="$work/root-$1"
  mkdir -p "$root"
  ORVANTA_ROOT="$root" "$tool" --editor "$work/$1.png" --highlighters "$work/$1" \
    --count-colour '#FF00FF' --count-colour '#00C000' 2>/dev/null | grep '^#'
}
coloured=$(run defs)
plain=$(run empty)
echo "with the definition: $coloured"
echo "without: $plain"
echo "$coloured" | awk '$2 == 0 { bad = 1 } END { exit bad }' || { echo "a colour is missing"; exit 1; }
echo "$plain" | awk '$2 != 0 { bad = 1 } END { exit bad }' || { echo "colours without a definition"; exit 1; }
