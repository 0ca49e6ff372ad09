// The command queue of a group of application actions, as far as the
// application core needs it: it is made when a command table is registered,
// handed commands by the controls of its actions, and destroyed with its group.
// The UI framework installs a factory that makes its own queues.
#pragma once

#include "sys/WinTypes.h"

class TCommandQueue {
 public:
  TCommandQueue() = default;
  virtual ~TCommandQueue() = default;
  TCommandQueue(const TCommandQueue&) = delete;
  TCommandQueue& operator=(const TCommandQueue&) = delete;

  // Builds the command of `code` with the queue's factory and queues it (GUI
  // thread). This base queue has no factory and drops the command.
  virtual void EnqueueCommand(int code, const AnsiString& param) {}

  int UndoLimit = 10000;
};

using TCommandQueueFactory = TCommandQueue* (*)();
// Installs the factory of the queues that registered command tables get;
// null restores the base queue.
void SetCommandQueueFactory(TCommandQueueFactory factory);
TCommandQueue* CreateCommandQueue();
