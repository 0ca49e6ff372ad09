/*
 * Turns grid commands into objects that run against a grid found again by its token; when no grid
 * is found, nothing happens. Row commands keep the number of unchanged rows at the top and bottom,
 * Head and Tail, and the rows between them before and after the change. Undo and Run exchange
 * those middle rows through Swap. Plain commands keep nothing to undo, and CreateGridCommandForRow
 * chooses the kind from the command row.
 */
#include "editors/grid/GridCommands.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/AppSupport.h"
#include "model/AppItemServices.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"

TPayloadToken ReadFrameToken(const AnsiString& params) {
  TAnsiMarshallReader reader(params);
  char letter = 0;
  const AnsiString value = reader.NextValue(letter);
  if (letter != 'L') throw AnsiMarshallException{"Incompatible layout, expected L", -1};
  // strtoull reports overflow only through errno, so errno is cleared first. The end test refuses
  // trailing text: 12 is taken, 12x throws.
  errno = 0;
  char* end = nullptr;
  const unsigned long long token = std::strtoull(value.c_str(), &end, 10);
  if (value.empty() || errno != 0 || !end || *end != '\0')
    throw AnsiMarshallException{"Incompatible layout, expected L", -1};
  return static_cast<TPayloadToken>(token);
}

AnsiString WriteFrameToken(TPayloadToken token) {
  TAnsiMarshallWriter writer;
  writer.PutValue('L', std::to_string(token));
  return writer.Text;
}

// ---- row commands ------------------------------------------------------------------

namespace {
int OperationOfRow(int row) {
  switch (row) {
    case gcAdd: return groAdd;
    case gcDelete: return groDelete;
    case gcMoveUp: return groMoveUp;
    case gcMoveDown: return groMoveDown;
    case gcCopy: return groCopy;
    case gcPaste: return groPaste;
    case gcCut: return groCut;
    case gcSelectFirst: return groSelectFirst;
    case gcSelectLast: return groSelectLast;
    // gcEdited has no case of its own and ends here.
    default: return groEdited;
  }
}

TGridLines Snapshot(TfrCustomGridEditor* frame) {
  TGridLines lines;
  frame->SaveRowsToLines(&lines);
  return lines;
}
}  // namespace

TCustomGridICommand::TCustomGridICommand(int commandId, const AnsiString& params)
    : ICommand(commandId, params, true, false) {
  FrameToken = ReadFrameToken(params);
}

int TCustomGridICommand::Execute() {
  TfrCustomGridEditor* frame = Frame();
  if (!frame || CommandResult != 0) return CommandResult;
  // An edit knows the rows it changed; a snapshot of every row tells the rest.
  if (Operation == groEdited && frame->TakeRowsChange(RowsChangeSerial, Head, Tail, BeforeMiddle, AfterMiddle)) {
    frame->UpdateCommands();
    return CommandResult;
  }
  TGridLines before;
  frame->ExecuteRowCommand(before, Operation);
  // An add changes its own row alone: that row is what is kept, not every
  // row twice over, so that adding n rows costs n times one.
  if (Operation == groAdd) {
    AnsiString line;
    BeforeMiddle.clear();
    AfterMiddle.clear();
    if (frame->AddedRowLine(Head, Tail, line)) {
      AfterMiddle.push_back(std::move(line));
    } else {
      // No row came: nothing to undo.
      Head = Snapshot(frame).size();
      Tail = 0;
    }
    return CommandResult;
  }
  Remember(before, Snapshot(frame));
  return CommandResult;
}

// If A B C became A X C, Head and Tail are 1, BeforeMiddle holds B and AfterMiddle holds X.
void TCustomGridICommand::Remember(const TGridLines& before, const TGridLines& after) {
  TfrCustomGridEditor::DiffLines(before, after, Head, Tail, BeforeMiddle, AfterMiddle);
}

// A nonzero import result stays in CommandResult, which makes a later Undo or Run return without
// touching the rows.
int TGridImportCommand::Execute() {
  TfrCustomGridEditor* frame = Frame();
  if (!frame) return 0;
  // Taken before the import, as the old rows are gone once it succeeds.
  const TGridLines before = Snapshot(frame);
  const int id = frame->ImportCsv();
  if (id == 0) frame->LoadRows();
  if (TAppSupport* support = GetAppSupport()) support->ReportMessage(id, 1);
  // A refused or cancelled import changed nothing: nothing to undo.
  CommandResult = id;
  if (id == 0) Remember(before, Snapshot(frame));
  return id;
}

int TCustomGridICommand::Swap(bool toBefore) {
  TfrCustomGridEditor* frame = Frame();
  if (!frame || CommandResult != 0) return CommandResult;
  const TGridLines& middle = toBefore ? BeforeMiddle : AfterMiddle;
  // A change that kept the number of rows puts its own rows back in place.
  if (BeforeMiddle.size() == AfterMiddle.size() && frame->RestoreRowLines(Head, Tail, middle)) {
    frame->InvalidateGrid();
    frame->UpdateCommands();
    return CommandResult;
  }
  const TGridLines current = Snapshot(frame);
  // The list may now be shorter than the one remembered. Head is limited first and Tail to what is
  // left, so no row is taken twice: Head 3 and Tail 2 on 4 rows become 3 and 1.
  const std::size_t head = std::min(Head, current.size());
  const std::size_t tail = std::min(Tail, current.size() - head);
  // Rows between the two unchanged parts are replaced by the chosen middle: A X C with B as
  // BeforeMiddle becomes A B C, and undoing an added row puts nothing there.
  TGridLines target(current.begin(), current.begin() + static_cast<std::ptrdiff_t>(head));
  target.insert(target.end(), middle.begin(), middle.end());
  target.insert(target.end(), current.end() - static_cast<std::ptrdiff_t>(tail), current.end());
  frame->LoadRowsFromLines(&target);
  // Comes after the load, because a grid may pass the restored rows on to its owner here.
  frame->RowsRestored();
  frame->InvalidateGrid();
  frame->UpdateCommands();
  return CommandResult;
}

int TCustomGridICommand::Undo() { return Swap(true); }
int TCustomGridICommand::Run() { return Swap(false); }

// ---- plain commands ------------------------------------------------------------------

TGridPlainCommand::TGridPlainCommand(int commandId, const AnsiString& params)
    : ICommand(commandId, params, false, false) {
  FrameToken = ReadFrameToken(params);
}

int TGridPlainCommand::Execute() {
  TfrCustomGridEditor* frame = TfrCustomGridEditor::FromToken(FrameToken);
  if (!frame) return 0;
  auto report = [](int id) {
    if (TAppSupport* support = GetAppSupport()) support->ReportMessage(id, 1);
  };
  switch (Row) {
    case gcAddWatch: frame->AddCurrentRowToWatch(); break;
    case gcTypeHelp: frame->ShowTypeHelp(); break;
    case gcGenVarDoc: {
      const int id = frame->GenerateDoc();
      // A zero result is reported as message 35129, another one under its own number.
      report(id ? id : 35129);
      break;
    }
    case gcExpVarsDoc: {
      const int id = frame->GenerateExportedDoc();
      report(id ? id : 35129);
      break;
    }
    case gcGenPouLayout: {
      const int id = frame->GeneratePouLayout();
      report(id ? id : 35129);
      break;
    }
    case gcExportCsv: report(frame->ExportCsv()); break;
    case gcClose:
      // Posted instead of closing here, so that the page does not go while its command still runs.
      PostToMainWindow(WM_CLOSE_PAGE, 0, static_cast<LPARAM>(frame->OwnerItemId));
      break;
    default: break;
  }
  return 0;
}

// The caller receives a new object, or null for a row without a command. A malformed token makes
// the constructor throw, so no object comes back.
ICommand* CreateGridCommandForRow(int row, int commandId, const AnsiString& params) {
  switch (row) {
    case gcSelectLast: case gcMoveDown: case gcPaste: case gcCopy: case gcMoveUp: case gcDelete:
    case gcSelectFirst: case gcCut: case gcAdd: case gcEdited: {
      auto* c = new TCustomGridICommand(commandId, params);
      c->Operation = OperationOfRow(row);
      return c;
    }
    case gcImportCsv: return new TGridImportCommand(commandId, params);
    case gcClose: case gcExpVarsDoc: case gcGenVarDoc: case gcGenPouLayout: case gcAddWatch: case gcTypeHelp:
    case gcExportCsv: {
      auto* c = new TGridPlainCommand(commandId, params);
      c->Row = row;
      return c;
    }
    default: return nullptr;
  }
}
