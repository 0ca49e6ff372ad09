#include "comm/device/CommandFile.h"

#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

namespace {

constexpr int kFileNotFound = 15202;
constexpr int kInvalidParameters = 20006;
constexpr int kFrameOverflow = 20482;

bool Blank(unsigned char c) { return c <= ' '; }

AnsiString Trim(const AnsiString& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && Blank(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && Blank(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

AnsiString Upper(AnsiString s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The whole rest must be a number: "PAUSE(1x)" is no pause length.
int PauseLength(const AnsiString& text) {
  const AnsiString t = Trim(text);
  if (t.empty()) return 0;
  char* end = nullptr;
  const long v = std::strtol(t.c_str(), &end, 10);
  if (*end != 0 || v <= 0 || v > 24L * 3600 * 1000) return 0;
  return static_cast<int>(v);
}

}  // namespace

int CheckTextCommand(const AnsiString& text) {
  if (text.empty()) return kInvalidParameters;
  if (text.size() > static_cast<std::size_t>(cmdfile::MaxText)) return kFrameOverflow;
  return 0;
}

int PlayCommandFile(const AnsiString& fileName, int options, const CommandFilePlayer& player) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(ToOsPath(fileName), ec)) {
    SetMessageParam(0, fileName);
    return kFileNotFound;
  }
  std::string text;
  ReadFileBytes(fileName, text);
  std::istringstream in(text);
  std::vector<AnsiString> lines;
  for (AnsiString line; std::getline(in, line);) lines.push_back(line);

  int result = 0;
  for (const AnsiString& raw : lines) {
    const AnsiString line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const AnsiString upper = Upper(line);
    if (const auto at = upper.find("PAUSE("); at != AnsiString::npos) {
      const AnsiString rest = line.substr(at + 6);
      const auto close = rest.find(')');
      if (close == AnsiString::npos) return -1;
      const int ms = PauseLength(rest.substr(0, close));
      if (ms == 0) return -1;
      if (player.Wait) player.Wait(ms);
      else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      continue;
    }
    AnsiString text = line;
    if (!((options & cmdfile::PlainEscape) && line == "+++")) {
      if (options & cmdfile::AppendCr) text += '\r';
      if (options & cmdfile::AppendLf) text += '\n';
    }
    result = player.SendText ? player.SendText(text) : -1;
    if (player.LineEvent) player.LineEvent(line, text, result);
  }
  return result;
}
