// The commands a table editor's queue builds for its row commands. Each finds
// its frame through the payload token its parameter text carries, so a command
// kept for undo after its frame went does nothing instead of reaching freed
// memory. A command keeps only the lines that differ between the grid before
// and after it, so a step in a large grid costs about one row of memory. Undo
// and redo put those lines back: into their own rows when the step kept the
// number of rows, else into a snapshot of every row that is then reloaded.
#pragma once

#include "core/Command.h"
#include "editors/grid/CustomGridEditor.h"

// The frame token of a parameter text: its first value, an "L" value. Throws
// AnsiMarshallException when the text does not start with one.
TPayloadToken ReadFrameToken(const AnsiString& params);
AnsiString WriteFrameToken(TPayloadToken token);

class TCustomGridICommand : public ICommand {
 public:
  TCustomGridICommand(int row, const AnsiString& params);
  int Execute() override;
  int Undo() override;
  int Run() override;
  int CommandResult = 0;
  TPayloadToken FrameToken = 0;
  int Operation = 0;  // ExecuteRowCommand's code
  // The frame's change an edit command takes (ClaimRowsChange); 0 for none.
  unsigned RowsChangeSerial = 0;

  // The kept difference: the common head and tail lengths and the two middles.
  std::size_t Head = 0, Tail = 0;
  TGridLines BeforeMiddle, AfterMiddle;

 protected:
  TfrCustomGridEditor* Frame() const { return TfrCustomGridEditor::FromToken(FrameToken); }
  // Keeps only the run of rows that differs; the rest is rebuilt from the grid itself.
  void Remember(const TGridLines& before, const TGridLines& after);

 private:
  int Swap(bool toBefore);
};

// A CSV import replaces every row; undo brings the rows before it back.
class TGridImportCommand : public TCustomGridICommand {
 public:
  using TCustomGridICommand::TCustomGridICommand;
  int Execute() override;
};

// Commands without undo: watch, help, documents, CSV export, close.
class TGridPlainCommand : public ICommand {
 public:
  TGridPlainCommand(int row, const AnsiString& params);
  int Execute() override;
  int Row = 0;
  TPayloadToken FrameToken = 0;
};

// The command of a table row (0..16) or the edited-row command (17); null otherwise.
ICommand* CreateGridCommandForRow(int row, int commandId, const AnsiString& params);
