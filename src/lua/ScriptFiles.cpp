#include "lua/ScriptFiles.h"

#include "core/TextHelpers.h"
#include "sys/Encoding.h"

#include <vector>

bool IsPackedScriptFile(const AnsiString& path) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  if (dot == AnsiString::npos || (slash != AnsiString::npos && dot < slash) || path.size() - dot != 4) return false;
  static const char kExtension[] = ".lcf";
  for (std::size_t i = 0; i < 4; ++i) {
    const char c = path[dot + i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kExtension[i]) return false;
  }
  return true;
}

AnsiString ScriptFileText(const std::string& bytes, bool packed) {
  AnsiString text;
  if (packed) {
    ScrambleText(AnsiString(bytes.c_str()), text, true);
    return text;
  }
  std::vector<AnsiString> lines;
  DecodeTextLines(bytes, lines);
  for (const AnsiString& line : lines) text += line + "\r\n";
  return text;
}

std::string PackedScriptFile(const AnsiString& text) {
  AnsiString scrambled;
  ScrambleText(text, scrambled, false);
  return scrambled;
}
