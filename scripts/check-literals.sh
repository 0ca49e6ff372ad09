#!/usr/bin/env bash
# The program's 8-bit texts are Windows-1252 bytes: a string literal in src
# that holds a character outside ASCII written in the file's own UTF-8 would
# reach the screen garbled. Such characters are written as octal escapes of
# their Windows-1252 byte ("Calibra\347\343o"). Prints each offending line
# (file:line: text) and exits 1 when there is one.
# usage: check-literals.sh [src folder]   (default: the repository's src)
set -euo pipefail
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
found=$(grep -rnP --include='*.cpp' --include='*.h' '^(?!\s*(//|\*)).*"[^"]*[^\x00-\x7F][^"]*"' "$src" |
  LC_ALL=C awk -F: '{ line = substr($0, length($1) + length($2) + 3)
                      c = index(line, "//"); q = index(line, "\"")
                      if (c && c < q) next
                      print }' || true)
if [ -n "$found" ]; then
  echo "$found"
  echo "check-literals: write these characters as Windows-1252 octal escapes" >&2
  exit 1
fi
