// The thirteen editor commands. Each names its frame by the frame's token as
// the first "L" value of its parameter text: an address would not survive a
// 32-bit field, and a token of a frame that is gone names nothing (-1).
#include <cstdlib>

#include "core/AppCommandTable.h"
#include "core/Command.h"
#include "core/CommandQueue.h"
#include "editors/source/SEditor.h"
#include "model/AppItemServices.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/framework/CustomViewer.h"

namespace {

constexpr std::int32_t kWrongLayout = 15321;

class TSEditorCommandBase : public ICommand {
 public:
  TSEditorCommandBase(int row, const AnsiString& params) : ICommand(row, params, false, false) {
    TAnsiMarshallReader reader(params);
    char letter = 0;
    const AnsiString value = reader.NextValue(letter);
    if (letter != 'L') throw AnsiMarshallException{"Incompatible layout, expected L", kWrongLayout};
    FToken = std::strtoull(value.c_str(), nullptr, 10);
  }

 protected:
  TfrSEditor* Frame() const { return TfrSEditor::FromToken(FToken); }

 private:
  TPayloadToken FToken = 0;
};

// Rows 0 to 11: one virtual operation of the frame each.
template <int (TfrSEditor::*Operation)()>
class TForwardCommand : public TSEditorCommandBase {
 public:
  using TSEditorCommandBase::TSEditorCommandBase;
  int Execute() override {
    TfrSEditor* frame = Frame();
    return frame ? (frame->*Operation)() : -1;
  }
};

using TCmdMaSyEdNew = TForwardCommand<&TfrSEditor::New>;
using TCmdMaSyEdOpen = TForwardCommand<&TfrSEditor::Open>;
// One press saves: a page whose text belongs to the project stores it and
// has the project saved after it, so the file holds what was typed.
class TCmdMaSyEdSave : public TSEditorCommandBase {
 public:
  using TSEditorCommandBase::TSEditorCommandBase;
  int Execute() override {
    TfrSEditor* frame = Frame();
    if (!frame) return -1;
    const int result = frame->Save();
    if (result != 0 || !frame->SavesIntoProject()) return result;
    static const int saveProject = FindAppCommandId("MaSaveProject");
    if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(saveProject, "");
    return 0;
  }
};
using TCmdMaSyEdSaveAs = TForwardCommand<&TfrSEditor::SaveAs>;
using TCmdMaSyEdCopy = TForwardCommand<&TfrSEditor::Copy>;
using TCmdMaSyEdCut = TForwardCommand<&TfrSEditor::Cut>;
using TCmdMaSyEdPaste = TForwardCommand<&TfrSEditor::Paste>;
using TCmdMaSyEdFind = TForwardCommand<&TfrSEditor::Find>;
using TCmdMaSyEdReplace = TForwardCommand<&TfrSEditor::Replace>;
using TCmdMaSyEdFont = TForwardCommand<&TfrSEditor::ChooseFont>;
using TCmdMaSyEdPrint = TForwardCommand<&TfrSEditor::Print>;
using TCmdMaSyEdPreview = TForwardCommand<&TfrSEditor::Preview>;

// Asks to save, then has the page of this viewer's type and item closed once
// the command is over; a Yes whose save did not happen leaves it open.
class TCmdMaSyEdClose : public TSEditorCommandBase {
 public:
  using TSEditorCommandBase::TSEditorCommandBase;
  int Execute() override {
    TfrSEditor* frame = Frame();
    if (!frame) return -1;
    if (!frame->AskBeforeClose()) return 0;
    PostToMainWindow(WM_CLOSE_PAGE, static_cast<WPARAM>(frame->Viewer->Kind),
                     static_cast<LPARAM>(frame->Viewer->ItemId));
    return 0;
  }
};

template <class T>
ICommand* Make(int row, const AnsiString& params) {
  return new T(row, params);
}

// ORDER: SynEdCommandTable.
using TMaker = ICommand* (*)(int, const AnsiString&);
const TMaker kMakers[kSEditorCommandCount] = {
    Make<TCmdMaSyEdNew>,  Make<TCmdMaSyEdOpen>,  Make<TCmdMaSyEdSave>,    Make<TCmdMaSyEdSaveAs>, Make<TCmdMaSyEdCopy>,
    Make<TCmdMaSyEdCut>,  Make<TCmdMaSyEdPaste>, Make<TCmdMaSyEdFind>,    Make<TCmdMaSyEdReplace>,
    Make<TCmdMaSyEdFont>, Make<TCmdMaSyEdPrint>, Make<TCmdMaSyEdPreview>, Make<TCmdMaSyEdClose>};

}  // namespace

ICommand* TfrSEditor::CreateCommand(int commandId, const AnsiString& text) {
  if (!CommandQueue) return nullptr;
  const int base = Viewer->GetCommandBase(CommandQueue);
  const std::uint32_t row = static_cast<std::uint32_t>(commandId) - static_cast<std::uint32_t>(base);
  if (base < 0 || row >= static_cast<std::uint32_t>(kSEditorCommandCount)) return nullptr;
  TAnsiMarshallWriter writer;
  writer.PutValue('L', std::to_string(FToken));
  return kMakers[row](static_cast<int>(row), writer.Text + text);
}
