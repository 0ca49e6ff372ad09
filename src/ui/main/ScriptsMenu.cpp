#include "ui/main/ScriptsMenu.h"

#include "core/AppPaths.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

bool ReadScriptMenuLines(const AnsiString& file, std::vector<std::string>& lines) {
  lines.clear();
  std::string bytes;
  if (!ReadFileBytes(file, bytes)) return false;
  DecodeTextLinesUtf8(bytes, lines);
  return true;
}

std::vector<TScriptMenuEntry> ScriptMenuEntries(const std::vector<std::string>& lines) {
  std::vector<TScriptMenuEntry> entries;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string text = Trim(lines[i]);
    const std::size_t comma = text.find(',');
    if (text.empty() || comma == std::string::npos) continue;
    entries.push_back({Utf8ToShownAnsi(text.substr(0, comma)), static_cast<int>(i)});
  }
  return entries;
}

bool ScriptOfLine(const std::string& line, const AnsiString& scriptsFolder, TUserPath& script) {
  const std::size_t comma = line.find(',');
  // The comma is counted in the untrimmed line: leading blanks make a short
  // caption long enough, as they did when the entry was listed.
  if (comma == std::string::npos || comma < 2) return false;
  const std::string named = Trim(line.substr(comma + 1));
  // Files written on Windows name their drive; everything else not rooted
  // lies below the scripts folder.
  const bool absolute = (!named.empty() && named[0] == '/') || (named.size() >= 2 && named[1] == ':');
  script = TUserPath::OfUtf8(absolute ? named : ToOsPath(scriptsFolder) + named);
  return true;
}

AnsiString ScriptMenuFile(AnsiString& scriptsFolder) {
  int err = 0;
  scriptsFolder = GetAppPaths()->GetAppDataSubfolder("scripts", err, false);
  if (err != 0 || scriptsFolder.empty()) return {};
  const AnsiString file = IncludeTrailingPathDelimiter(scriptsFolder) + "menu.txt";
  return FileExists(file) ? file : AnsiString();
}
