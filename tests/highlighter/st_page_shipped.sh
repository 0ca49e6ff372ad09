#!/bin/sh
# The ST page of a new project with the definitions the program ships,
# started from a folder that holds a shl_st.xml of its own (keywords
# #FF00FF): the shipped keyword, comment, string and number colours show,
# the current folder's copy is not read.
# usage: st_page_shipped.sh <orv-screenshot>
set -eu
tool=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
# Below a folder named as users name theirs (a blank, a quote, a letter
# outside ASCII): the tool takes ORVANTA_ROOT and its files' names through
# the program's one conversion.
work="$top/it's Área"
mkdir -p "$work"
mkdir -p "$work/here" "$work/root"
cat > "$work/here/shl_st.xml" <<'XML'
<Language><Attribute Name="Keyword" ForeCol="#FF00FF"/><Keyword>IF THEN END_IF</Keyword></Language>
XML
# Italic text has few pixels of exactly its colour: the comment and the
# strings are long enough to show some whatever the font.
printf '%s\r\n' "(* WRAPS AT THE LIMIT, THEN STARTS AGAIN FROM ZERO WITHOUT A WARNING *)" \
  "IF Count > 16#FF THEN" "  Name := 'MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM';" \
  "  Note := 'WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW';" "  Count := 0;" "END_IF;" > "$work/body.st"
cd "$work/here"
counts=$(ORVANTA_ROOT="$work/root" QT_QPA_PLATFORM=offscreen "$tool" --editor "$work/page.png" --st "$work/body.st" \
  --count-colour '#000080' --count-colour '#A0A0A4' --count-colour '#800000' --count-colour '#008080' \
  --count-colour '#FF00FF' 2>/dev/null | grep '^#')
echo "$counts"
echo "$counts" | awk '$1 != "#FF00FF" && $2 == 0 { print "missing " $1; bad = 1 }
                      $1 == "#FF00FF" && $2 != 0 { print "the current folder was read"; bad = 1 }
                      END { exit bad }'
