#include "ui/main/ScriptsMenu.h"

#include "core/AppPaths.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

#include <exception>

bool ReadScriptMenuLines(const AnsiString& file, TStringList& lines) {
  try {
    lines.LoadFromFile(file);
    return true;
  } catch (const std::exception&) {
    lines.Clear();
    return false;
  }
}

std::vector<TScriptMenuEntry> ScriptMenuEntries(const TStrings& lines) {
  std::vector<TScriptMenuEntry> entries;
  for (int i = 0; i < lines.Count(); ++i) {
    const AnsiString text = Trim(lines.Strings(i));
    const std::size_t comma = text.find(',');
    if (text.empty() || comma == AnsiString::npos) continue;
    entries.push_back({text.substr(0, comma), i});
  }
  return entries;
}

AnsiString ScriptPathOfLine(const AnsiString& line, const AnsiString& scriptsFolder) {
  const std::size_t comma = line.find(',');
  // The comma is counted in the untrimmed line: leading blanks make a short
  // caption long enough, as they did when the entry was listed.
  if (comma == AnsiString::npos || comma < 2) return {};
  const AnsiString script = Trim(line.substr(comma + 1));
  // Files written on Windows name their drive; everything else not rooted
  // lies below the scripts folder.
  const bool absolute = (!script.empty() && script[0] == '/') || (script.size() >= 2 && script[1] == ':');
  return absolute ? script : scriptsFolder + script;
}

AnsiString ScriptMenuFile(AnsiString& scriptsFolder) {
  int err = 0;
  scriptsFolder = GetAppPaths()->GetAppDataSubfolder("scripts", err, false);
  if (err != 0 || scriptsFolder.empty()) return {};
  const AnsiString file = IncludeTrailingPathDelimiter(scriptsFolder) + "menu.txt";
  return FileExists(file) ? file : AnsiString();
}
