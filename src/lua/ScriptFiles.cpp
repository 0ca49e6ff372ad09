#include "lua/ScriptFiles.h"

#include "core/TextHelpers.h"
#include "sys/Encoding.h"

#include <algorithm>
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
  // A script file is UTF-8, as Lua's strings are: a file with a byte-order
  // mark names its encoding itself, and one whose bytes are no UTF-8 is an
  // older script written in 1252.
  const bool marked = bytes.rfind("\xEF\xBB\xBF", 0) == 0;
  if (!marked && IsWellFormedUtf8(bytes.data(), bytes.size())) DecodeTextLines("\xEF\xBB\xBF" + bytes, lines);
  else DecodeTextLines(bytes, lines);
  for (const AnsiString& line : lines) text += line + "\r\n";
  return text;
}

std::size_t FirstLineOfUnheldLetters(const std::string& bytes) {
  if (!IsWellFormedUtf8(bytes.data(), bytes.size())) return 0;
  std::size_t line = 1;
  // The byte-order mark names the encoding; it is no letter of the text.
  for (std::size_t from = bytes.rfind("\xEF\xBB\xBF", 0) == 0 ? 3 : 0; from < bytes.size(); ++line) {
    const std::size_t end = std::min(bytes.find('\n', from), bytes.size());
    bool lossy = false;
    Utf8ToAnsi(bytes.substr(from, end - from), &lossy);
    if (lossy) return line;
    from = end + 1;
  }
  return 0;
}

std::string PackedScriptFile(const AnsiString& text) {
  AnsiString scrambled;
  ScrambleText(text, scrambled, false);
  return scrambled;
}
