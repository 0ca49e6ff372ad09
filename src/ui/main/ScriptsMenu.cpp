#include "ui/main/ScriptsMenu.h"

#include "core/AppPaths.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

bool ReadScriptMenuLines(const AnsiString& file, std::vector<AnsiString>& lines) {
  lines.clear();
  if (ReadTextFileLines(file, lines)) return true;
  lines.clear();
  return false;
}

std::vector<TScriptMenuEntry> ScriptMenuEntries(const std::vector<AnsiString>& lines) {
  std::vector<TScriptMenuEntry> entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const AnsiString text = Trim(lines[i]);
    const std::size_t comma = text.find(',');
    if (text.empty() || comma == AnsiString::npos) continue;
    entries.push_back({text.substr(0, comma), static_cast<int>(i)});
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
