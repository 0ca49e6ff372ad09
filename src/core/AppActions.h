// The command provider: turns a command name into its id (by the application
// command table) and an id with a parameter text into a new command object.
// The command classes live above the kernel; at start-up they register one
// creator per table row, so a process that registered none (the kernel tests)
// gets null for every id, as for an id outside the table.
#pragma once

#include "sys/WinTypes.h"

class ICommand;

class TCustomActions {
 public:
  virtual ~TCustomActions() = default;
  // -1 when the table has no row of that name (exact comparison).
  virtual int GetCommandId(const AnsiString& name);
  // A new command owned by the caller, or null for an id outside the table or
  // a row without a registered creator. Exceptions of the creator pass through.
  virtual ICommand* CreateCommand(int commandId, AnsiString params);
};

class TAppActions : public TCustomActions {};

TAppActions* GetAppActions();

using TCommandCreator = ICommand* (*)(int commandId, const AnsiString& params);
// Registers the creator of one table row (0 .. 122); null forgets it. False for
// a row outside the table.
bool RegisterCommandCreator(int row, TCommandCreator creator);
