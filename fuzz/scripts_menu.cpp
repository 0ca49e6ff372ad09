// The Scripts menu's list file ("menu.txt", edited by users and installers):
// the entries listed from its lines and the script each line runs.
#include "FuzzSupport.h"

#include "sys/Encoding.h"
#include "sys/SysUtils.h"
#include "ui/main/ScriptsMenu.h"

#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  std::vector<AnsiString> lines;
  DecodeTextLines(std::string(reinterpret_cast<const char*>(data), size), lines);
  const AnsiString folder = "/data/scripts/";
  for (const TScriptMenuEntry& entry : ScriptMenuEntries(lines)) {
    FUZZ_CHECK(entry.Line >= 0 && entry.Line < static_cast<int>(lines.size()));
    const AnsiString trimmed = Trim(lines[entry.Line]);
    // The caption is what stands before the first comma of the trimmed line.
    FUZZ_CHECK(trimmed.compare(0, entry.Caption.size(), entry.Caption) == 0);
    FUZZ_CHECK(trimmed.size() > entry.Caption.size() && trimmed[entry.Caption.size()] == ',');
    FUZZ_CHECK(entry.Caption.find(',') == AnsiString::npos);
  }
  for (const AnsiString& line : lines) {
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
