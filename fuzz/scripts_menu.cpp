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
  std::vector<std::string> lines;
  DecodeTextLinesUtf8(std::string(reinterpret_cast<const char*>(data), size), lines);
  const AnsiString folder = "/data/scripts/";
  for (const TScriptMenuEntry& entry : ScriptMenuEntries(lines)) {
    FUZZ_CHECK(entry.Line >= 0 && entry.Line < static_cast<int>(lines.size()));
    const std::string trimmed = Trim(lines[entry.Line]);
    // The caption is what stands before the first comma of the trimmed line.
    const std::size_t comma = trimmed.find(',');
    FUZZ_CHECK(comma != std::string::npos);
    FUZZ_CHECK(entry.Caption == Utf8ToShownAnsi(trimmed.substr(0, comma)));
  }
  for (const std::string& line : lines) {
    TUserPath path;
    const bool runs = ScriptOfLine(line, folder, path);
    const std::size_t comma = line.find(',');
    // A line runs a script exactly when two or more characters precede its first comma.
    FUZZ_CHECK(runs == !(comma == std::string::npos || comma < 2));
    if (!runs || !path.Named()) continue;
    // A name it runs is the one written, never another with '?' in its place.
    const std::string script = Trim(line.substr(comma + 1));
    FUZZ_CHECK(AnsiToUtf8(Utf8ToAnsi(script)) == script);
  }
  return 0;
}
