// The queued lines of a logger, for tests whose own files cannot include the
// string list next to the VCL headers.
#include <vector>

#include "core/DebugEventLogger.h"
#include "sys/StringList.h"

std::vector<AnsiString> FlushLines(TDebugEventLogger* log) {
  TStringList lines;
  log->FlushQueue(&lines);
  std::vector<AnsiString> out;
  for (int i = 0; i < lines.Count(); ++i) out.push_back(lines[i]);
  return out;
}
