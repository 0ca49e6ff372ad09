// The transport pool of the main window's communication: the server link (the
// connection to the device server) and the listen thread (monitor clients on
// the listen port). Until the server-link subsystem exists the pool is empty:
// no link, no listen thread, and no server can be selected.
#pragma once

#include "core/MessageTexts.h"

class TCustomXItem;

class TTransportPool {
 public:
  // Neither exists yet; callers test these before waiting on them.
  bool HasServerLink() const { return false; }
  bool HasListenThread() const { return false; }
  // The server chosen in the preferences: 0 and its name, or 20606 ("Server not
  // defined") while no server can be defined.
  MessageId GetSelectedServer(AnsiString& name) const;

  // ---- servers of a new resource and the device address ----
  // Copies the environment's servers in use into a new resource: nothing to
  // copy while no server can be defined, so 0.
  MessageId CopyEnvServersToProject(TCustomXItem*) const { return 0; }
  // The device communication address of the servers item in use (the one the
  // application support reports): 0 and the address, or 20606 without one.
  MessageId GetSelectedServerIndex(int& address) const;
};

// The process-wide pool; created on first use.
TTransportPool* GetTransportPool();
