// The main window's own services object on its link to the communication
// server, created and owned by the transport pool.
#pragma once

#include "comm/link/BasicServices.h"
#include "transport/core/CommandPack.h"

#include <cstdint>

class TCliServices : public TBasicServices {
 public:
  TCliServices(TServerTransportManager* owner, HWND window, const AnsiString& plugName)
      : TBasicServices(owner, window, plugName) {}
  // Hands a monitor command to the program at the other end without waiting
  // for it: 0 when the transport took it, 15320 for a text of more than 255
  // characters (nothing sent), 20171 without a transport, else the
  // transport's error.
  std::int32_t ProcessMonitorCommand(std::int32_t code, std::int32_t first, std::int32_t second, const char* text);
};

// The call's parameters: three integers and the text (null reads as empty),
// letter-tagged; 0, or 15320 when the text does not fit (the pack is then
// not to be sent).
std::int32_t BuildMonitorCommandPack(std::int32_t code, std::int32_t first, std::int32_t second, const char* text,
                                     std::uint8_t (&pack)[CommandParamsSize]);
