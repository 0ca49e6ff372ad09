/*
 * Puts three functions into the transport hooks that read the opaque logger pointer as a Recorder,
 * so only pointers made by Recorder::AsLogger may reach them; the other hooks keep the values they
 * had.
 */
#include "TestLog.h"

namespace testlog {
namespace {
Recorder* R(TDebugEventLogger* l) { return reinterpret_cast<Recorder*>(l); }
void LogText(TDebugEventLogger* l, const char* text, std::int32_t category) {
  Recorder* r = R(l);
  if ((r->mask & category) == 0) return;
  std::lock_guard<std::mutex> g(r->lock);
  r->lines.emplace_back(text, category);
}
bool IsEnabled(TDebugEventLogger* l, std::int32_t category) { return (R(l)->mask & category) != 0; }
bool HasOutput(TDebugEventLogger* l) { return R(l)->hasOutput; }
}  // namespace

void Install() {
  TransportHooks h = GetTransportHooks();
  h.logText = &LogText;
  h.isEnabled = &IsEnabled;
  h.hasOutput = &HasOutput;
  SetTransportHooks(h);
}
}  // namespace testlog
