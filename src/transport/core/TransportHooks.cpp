#include "transport/core/TransportHooks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

#include "core/DebugEventLogger.h"
#include "core/MessageTexts.h"

// The hooks start on the application core's message texts and event and debug
// log; tests and embedders may replace them.
namespace {
AnsiString CoreText(std::int32_t id) { return GetMessageText(id, -1); }
void CoreLog(TDebugEventLogger* logger, const char* text, std::int32_t category) {
  logger->LogText(text, static_cast<DWORD>(category));
}
bool CoreEnabled(TDebugEventLogger* logger, std::int32_t category) {
  return logger->IsEnabled(static_cast<DWORD>(category));
}
// The logger hands lines from other threads to its window's thread; without a
// notify window it writes directly, which only its own thread may do.
bool CoreHasOutput(TDebugEventLogger* logger) { return logger->m_notify_wnd != nullptr; }

constexpr TransportHooks CoreHooks() {
  TransportHooks h;
  h.messageText = &CoreText;
  h.logText = &CoreLog;
  h.isEnabled = &CoreEnabled;
  h.hasOutput = &CoreHasOutput;
  return h;
}
TransportHooks g_hooks = CoreHooks();
}  // namespace

void SetTransportHooks(const TransportHooks& hooks) {
  g_hooks = hooks;
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

void ResetTransportHooks() { SetTransportHooks(CoreHooks()); }

const TransportHooks& GetTransportHooks() { return g_hooks; }

AnsiString TransportMessageText(std::int32_t id) { return g_hooks.messageText ? g_hooks.messageText(id) : AnsiString(); }

void TransportLog(TDebugEventLogger* logger, const char* text, std::int32_t category) {
  if (logger && g_hooks.logText) g_hooks.logText(logger, text, category);
}

bool TransportLogEnabled(TDebugEventLogger* logger, std::int32_t category) {
  return logger && g_hooks.isEnabled && g_hooks.isEnabled(logger, category);
}

bool TransportLogHasOutput(TDebugEventLogger* logger) {
  return logger && g_hooks.hasOutput && g_hooks.hasOutput(logger);
}

void TransportLogF(TDebugEventLogger* logger, std::int32_t category, const char* format, ...) {
  if (!logger || !g_hooks.logText) return;
  char line[512];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  g_hooks.logText(logger, line, category);
}
