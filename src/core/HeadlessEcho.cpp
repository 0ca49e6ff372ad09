#include "core/HeadlessEcho.h"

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
  const std::string line = AnsiToUtf8(OneLine(text));
  if (line.empty()) return;
  // One call per line: lines written by several threads never interleave.
  std::fprintf(stderr, "%s\n", line.c_str());
  std::fflush(stderr);
}

void EchoHeadless(const AnsiString& text) {
  if (RunsHeadless()) WriteStderrLine(text);
}
