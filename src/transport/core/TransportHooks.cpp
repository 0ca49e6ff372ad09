#include "transport/core/TransportHooks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {
TransportHooks g_hooks;
}

void SetTransportHooks(const TransportHooks& hooks) {
  g_hooks = hooks;
  std::atomic_thread_fence(std::memory_order_seq_cst);
}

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
