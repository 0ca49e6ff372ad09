// The Scripts menu's list file ("menu.txt", edited by users and installers):
// the entries listed from its lines and the script each line runs.
#include "FuzzSupport.h"

#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "ui/main/ScriptsMenu.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  TStringList lines;
  lines.SetText(AnsiString(reinterpret_cast<const char*>(data), size));
  const AnsiString folder = "/data/scripts/";
  for (const TScriptMenuEntry& entry : ScriptMenuEntries(lines)) {
    FUZZ_CHECK(entry.Line >= 0 && entry.Line < lines.Count());
    const AnsiString trimmed = Trim(lines.Strings(entry.Line));
    // The caption is what stands before the first comma of the trimmed line.
    FUZZ_CHECK(trimmed.compare(0, entry.Caption.size(), entry.Caption) == 0);
    FUZZ_CHECK(trimmed.size() > entry.Caption.size() && trimmed[entry.Caption.size()] == ',');
    FUZZ_CHECK(entry.Caption.find(',') == AnsiString::npos);
  }
  for (int i = 0; i < lines.Count(); ++i) {
    const AnsiString line = lines.Strings(i);
    const AnsiString path = ScriptPathOfLine(line, folder);
    const std::size_t comma = line.find(',');
    // A line runs a script exactly when two or more characters precede its first comma.
    FUZZ_CHECK(path.empty() == (comma == AnsiString::npos || comma < 2));
    if (path.empty()) continue;
    const AnsiString script = Trim(line.substr(comma + 1));
    FUZZ_CHECK(path == script || path == folder + script);
  }
  return 0;
}
