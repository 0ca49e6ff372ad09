// The main window's own services object on its link to the communication
// server, created and owned by the transport pool.
#pragma once

#include "comm/link/RpcServices.h"

class TCliServices : public TRpcServices {
 public:
  TCliServices(TServerTransportManager* owner, HWND window, const AnsiString& plugName)
      : TRpcServices(owner, window, plugName) {}
};
