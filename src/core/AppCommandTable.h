// The application command table: every command of the environment, in id
// order (0x10000000 + row), closed by the end row. Menus, tool groups, scripts
// and the command line name commands by these names; queues and the factory
// work with the ids.
#pragma once

#include "core/CommandTable.h"
#include "sys/WinTypes.h"

constexpr int AppCommandCount = 123;
extern const CommandTableRow AppCommandTable[AppCommandCount + 1];
// For each row, the command whose class carries the row out when it is not the
// row's own ("" for the row's own). Only the factory's class choice follows it.
extern const char* const AppCommandServedBy[AppCommandCount];

// Exact, case-sensitive lookup; -1 when no row has the name.
int FindAppCommandId(const AnsiString& name);
// The row's name, or "" when no row has the id.
AnsiString GetCommandName(int commandId);

// The values a command reads from its parameter text, in order: `Kinds` holds
// a letter for each ('A' a text, 'P' a path, which the command judges as
// every road's path is judged (ReadPathParameter), 'i' an integer, '?' an
// integer when the value reads as one, else a text); the first `Required`
// must be given, the rest may be left out.
struct CommandValues {
  const char* Name;
  int Required;
  const char* Kinds;
};
// A command that reads nothing has no kinds; an id outside the table neither.
CommandValues GetCommandValues(int commandId);
// Whether the command, given a value, works on the project file it names
// and not on the open one (a pack, an unpack): a hidden run whose first
// command it is has no project of its own to open first.
bool WorksOnTheFileItNames(int commandId);
