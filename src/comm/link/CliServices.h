// The main window's own services object on its link to the communication
// server, created and owned by the transport pool.
#pragma once

#include "comm/link/BasicServices.h"

class TCliServices : public TBasicServices {
 public:
  TCliServices(TServerTransportManager* owner, HWND window, const AnsiString& plugName)
      : TBasicServices(owner, window, plugName) {}
};
