// The Scripts submenu's list file: "menu.txt" in the scripts folder of the
// application data, one "caption,script" entry a line, written by users and
// installers to put their own scripts into the menu.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

struct TScriptMenuEntry {
  AnsiString Caption;
  // The line the entry came from, counting blank and unusable lines too.
  int Line = 0;
};

// The entries of the file's lines: each trimmed line holding a comma, the
// caption being everything before the first one (possibly empty).
std::vector<TScriptMenuEntry> ScriptMenuEntries(const std::vector<AnsiString>& lines);

// The script the untrimmed `line` runs: the text after the first comma,
// trimmed, taken as it stands when absolute ("/..." or a drive letter's
// "C:...") and otherwise below `scriptsFolder`. Empty when the line runs
// nothing: no comma, or a caption of fewer than two characters before it.
AnsiString ScriptPathOfLine(const AnsiString& line, const AnsiString& scriptsFolder);

// The file's lines in the encoding its byte-order mark names (none: ANSI);
// false, and none, when it cannot be read: an unusable list is a menu
// without entries, never a message.
bool ReadScriptMenuLines(const AnsiString& file, std::vector<AnsiString>& lines);

// The scripts folder (not created) and its "menu.txt"; empty when either is missing.
AnsiString ScriptMenuFile(AnsiString& scriptsFolder);
