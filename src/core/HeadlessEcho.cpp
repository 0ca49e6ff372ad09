#include "core/HeadlessEcho.h"

#include "sys/UiServices.h"

#include "core/AppInfo.h"
#include "sys/Encoding.h"

#include <cstdio>

bool RunsHeadless() { return !GetAppInfo()->GuiMode; }

AnsiString OneLine(const AnsiString& text) {
  AnsiString out;
  out.reserve(text.size());
  bool pendingBreak = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      pendingBreak = !out.empty();
      continue;
    }
    if (pendingBreak) {
      if (c == ' ' || c == '\t') continue;
      out += ' ';
      pendingBreak = false;
    }
    out += c;
  }
  return out;
}

void WriteStderrLine(const AnsiString& text) {
  const std::string line = AnsiToShownUtf8(OneLine(text));
  if (line.empty()) return;
  // One call per line: lines written by several threads never interleave.
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void WriteStderrLines(const AnsiString& text) {
  std::string out;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find_first_of("\r\n", from);
    if (end == AnsiString::npos) end = text.size();
    const std::size_t last = end == from ? AnsiString::npos : text.find_last_not_of(" \t", end - 1);
    if (last != AnsiString::npos && last >= from) out += AnsiToShownUtf8(text.substr(from, last + 1 - from)) + "\n";
    from = end + 1;
  }
  if (out.empty()) return;
  std::fputs(out.c_str(), stderr);
  std::fflush(stderr);
}

void EchoHeadless(const AnsiString& text) {
  // A window that is closing on a signal is gone before anyone reads it:
  // what it is told then (a transfer or a wait cut short) goes where the
  // terminal that sent the signal sees it.
  if (RunsHeadless() || TerminationRequested()) WriteStderrLines(text);
}
