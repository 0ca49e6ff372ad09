// Codes and texts of a socket connection's status and of the communication
// server's reported state.
#pragma once

#include <cstdint>

#include "sys/WinTypes.h"

namespace SocketStatus {
enum : std::int32_t {
  Idle = 0,
  Active = 1,
  Error = 2,
  Listening = 3,
  WaitingAConnection = 4,
  WaitingAClose = 5,
  Busy = 6,
  Connected = 7,
  Denied = 8,
  NotIdentified = 10,
};
}

namespace ServerState {
enum : std::int32_t { Undefined = 0, Ready = 1, Busy = 2, Fail = 3, DeniedConnection = 4, NotIdentified = 5 };
}

// Message id of the code's text (the end row's 26010 for every unknown code).
std::int32_t ServerStateMessageId(std::int32_t code);
std::int32_t SocketStatusMessageId(std::int32_t code);

void ServerStateText(std::int32_t code, AnsiString& text);
void SocketStatusText(std::int32_t code, AnsiString& text);
