// The Scripts submenu's list file: "menu.txt" in the scripts folder of the
// application data, one "caption,script" entry a line, written by users and
// installers to put their own scripts into the menu.
#pragma once

#include "core/UserPath.h"
#include "sys/WinTypes.h"

#include <string>
#include <vector>

struct TScriptMenuEntry {
  AnsiString Caption;
  // The line the entry came from, counting blank and unusable lines too.
  int Line = 0;
};

// The entries of the file's lines (UTF-8): each trimmed line holding a comma,
// the caption being everything before the first one (possibly empty), with
// letters the program's texts cannot hold shown as written.
std::vector<TScriptMenuEntry> ScriptMenuEntries(const std::vector<std::string>& lines);

// The script the untrimmed `line` (UTF-8) runs: the text after the first
// comma, trimmed, taken as it stands when absolute ("/..." or a drive
// letter's "C:...") and otherwise below `scriptsFolder`, judged as every
// name from outside is: a name the program's texts cannot hold is refused by
// name (`script` says why), never run as another file with '?' in its place.
// False when the line runs nothing: no comma, or a caption of fewer than two
// characters before it.
bool ScriptOfLine(const std::string& line, const AnsiString& scriptsFolder, TUserPath& script);

// The file's lines in UTF-8, as DecodeTextLinesUtf8 reads them; false, and
// none, when it cannot be read: an unusable list is a menu without entries,
// never a message.
bool ReadScriptMenuLines(const AnsiString& file, std::vector<std::string>& lines);

// The scripts folder (not created) and its "menu.txt"; empty when either is missing.
AnsiString ScriptMenuFile(AnsiString& scriptsFolder);
