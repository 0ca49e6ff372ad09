// What the transport core needs of the application core: the current-language
// message text and the event and debug log. The hooks start on the application
// core; tests and embedders may replace them. An unset hook gives an empty text
// and writes nothing.
#pragma once

#include <cstdint>

#include "sys/WinTypes.h"

class TDebugEventLogger;

struct TransportHooks {
  // Current-language text of a message id, placeholders filled.
  AnsiString (*messageText)(std::int32_t id) = nullptr;
  // TDebugEventLogger::LogText (logger, text, category bits).
  void (*logText)(TDebugEventLogger* logger, const char* text, std::int32_t category) = nullptr;
  // TDebugEventLogger::IsEnabled (logger, category bits).
  bool (*isEnabled)(TDebugEventLogger* logger, std::int32_t category) = nullptr;
  // True when the logger has an output callback set.
  bool (*hasOutput)(TDebugEventLogger* logger) = nullptr;
};

void SetTransportHooks(const TransportHooks& hooks);
// Back to the application core's texts and log.
void ResetTransportHooks();
const TransportHooks& GetTransportHooks();

AnsiString TransportMessageText(std::int32_t id);
void TransportLog(TDebugEventLogger* logger, const char* text, std::int32_t category);
bool TransportLogEnabled(TDebugEventLogger* logger, std::int32_t category);
bool TransportLogHasOutput(TDebugEventLogger* logger);
// printf-style line written only when a logger is given.
void TransportLogF(TDebugEventLogger* logger, std::int32_t category, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
