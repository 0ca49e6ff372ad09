#!/usr/bin/env bash
# A record's field that holds a user's or a file's text is a TFixedText (a
# field only this process reads: the text kept whole, its limit in
# characters) or a TPeerText (one a device or another installation reads in
# place: refused when it does not fit), items/FixedText.h. Neither offers
# its bytes for writing, so no text reaches a record cut by bytes. A text
# field declared as a plain character array would be that road again: this
# check fails on every character array a header declares as a member, save
# the ones listed below, which hold no user's or file's text.
# Prints each offending line (file:line: text) and exits 1 when there is one.
# usage: check-text-fields.sh [src folder]   (default: the repository's src)
set -euo pipefail
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
# file (below src) and member name, each with why it holds no such text.
allowed='
items/FixedText.h bytes_                     the two types themselves
items/GroupFiles.h Version                   little-endian integers
items/GroupFiles.h HeaderSize
items/GroupFiles.h EntryCount
items/GroupFiles.h Size
items/GroupFiles.h Crc
lua/StructBinding.h Name                     the bindings own field and code names
sys/WinSock.h szDescription                  the socket layer describing itself
sys/WinSock.h szSystemStatus
transport/core/CommandPack.h commandText     a remote method name of the program, or state values
transport/core/CommandPack.h name            the command names table
compiler/iec/IECDataDef.h Name               the elementary types table
compiler/iec/IECDataDef.h StorageName
compiler/iec/IECDataDef.h CType
compiler/iec/IECDataDef.h ClassText
compiler/codegen/CodeText.h inline_          generated code, kept whole by its own length
core/CommandTable.h CommandName              the command table
core/CommandTable.h ShortCut
core/DebugEventLogger.h Text                 a queued log line, cut at a letter
core/DebugEventLogger.h m_letters
core/ProjectFileManager.h NameBuffer         the open notice path, read by no one in place
highlighter/CustomSFHighlighter.h fFold      a table of bytes
comm/link/ServedCalls.h m_path_buffer        a checked path, refused when longer
'
found=$(cd "$src" && grep -rnE --include='*.h' \
          '^\s+(unsigned\s+|signed\s+)?(char|wchar_t|char8_t|char16_t|char32_t)\s+\w+\s*(\[[^]]*\])+\s*(\{[^;]*\}|=[^;]*)?;' . |
  awk -v allowed="$allowed" '
    BEGIN {
      n = split(allowed, rows, "\n")
      for (i = 1; i <= n; ++i) { split(rows[i], w, " "); if (w[1] != "") ok[w[1] " " w[2]] = 1 }
    }
    {
      file = $0; sub(/^\.\//, "", file); sub(/:.*/, "", file)
      line = $0; sub(/^[^:]*:[^:]*:/, "", line)
      name = line; sub(/\[.*/, "", name); gsub(/.*[ \t]/, "", name)
      if (!((file " " name) in ok)) print
    }' || true)
if [ -n "$found" ]; then
  echo "$found"
  echo "check-text-fields: a record's text is a TFixedText or a TPeerText (items/FixedText.h), never a character array" >&2
  exit 1
fi
