#include "editors/source/DebugEditorCustom.h"

#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>

#include <algorithm>
#include <cstdlib>

#include "comm/device/GetVarsInfo.h"
#include "comm/device/VarsInspector.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppSupport.h"
#include "core/Command.h"
#include "core/CommandQueue.h"
#include "editors/source/WatchTexts.h"
#include "items/CustomXItem.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/MenuBuilder.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/ExtCtrls.h"
#include "vcl/BalloonHint.h"
#include "vcl/Menus.h"
#include "vcl/SynEdit.h"

namespace {

constexpr int kBalloonOffsetX = 2;
constexpr int kBalloonOffsetY = 20;

// Ends a balloon whose value the user no longer looks at: the mouse left the
// editor, the editor lost the focus or went out of sight (its page left the
// front, its window another's), or a menu opened, which the balloon, a
// window above all others, would otherwise cover.
class TBalloonGuard : public QObject {
 public:
  TBalloonGuard(QPlainTextEdit* edit, std::function<void()> drop) : QObject(edit), FDrop(std::move(drop)) {
    // The whole program's events: a menu anywhere counts.
    QCoreApplication::instance()->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* e) override {
    auto* edit = static_cast<QPlainTextEdit*>(parent());
    switch (e->type()) {
      case QEvent::Show:
        if (qobject_cast<QMenu*>(watched)) Drop();
        break;
      case QEvent::MouseMove:
        // Over another widget: the mouse left the editor, whether or not its
        // leaving was told. Moves the editor passes up to its parents count
        // as its own.
        if (auto* w = qobject_cast<QWidget*>(watched); w && w != edit->viewport() &&
            !w->isAncestorOf(edit->viewport()) && w->window()->windowType() != Qt::ToolTip)
          Drop();
        break;
      case QEvent::Leave:
      case QEvent::FocusOut:
      case QEvent::Hide:
      case QEvent::ContextMenu:
      case QEvent::WindowDeactivate:
        if (watched == edit || watched == edit->viewport()) Drop();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  // Once: the editor's handler deletes this guard later, never inside its own filter.
  void Drop() {
    if (!FDrop) return;
    auto drop = std::move(FDrop);
    FDrop = nullptr;
    drop();
  }
  std::function<void()> FDrop;
};

}  // namespace

const CommandTableRow DbgEditCommandTable[2] = {
    {0, "MaDbgVarAddWatch", 38121, 0, "CTRL+W", 38122},
    {CommandTableEnd, "", 0, 0, "", 0},
};
const char* const DbgEditPopupList[] = {"-", "MaDbgVarAddWatch", ""};

namespace {

constexpr int kAddWatchCommand = 0x10000011;
constexpr std::int32_t kWrongLayout = 15321;

bool gDebuggerMode = false;

std::vector<TDebugEditorCustom*>& LiveEditors() {
  static std::vector<TDebugEditorCustom*> editors;
  return editors;
}

// Elementary entries name their type by its IEC name only.
AnsiString TypeText(const VarSpec& entry) { return entry.type_name.empty() ? entry.iec_type : entry.type_name; }

// Evaluations are numbered across all editors, so that a number names one
// evaluation of one editor for the whole session.
std::int64_t NextEvaluation() {
  static std::int64_t last = 0;
  return ++last;
}

}  // namespace

class TCmdMaDbgVarAddWatch : public ICommand {
 public:
  TCmdMaDbgVarAddWatch(int row, const AnsiString& params) : ICommand(row, params, false, false) {
    TAnsiMarshallReader reader(params);
    char letter = 0;
    const AnsiString value = reader.NextValue(letter);
    if (letter != 'L') throw AnsiMarshallException{"Incompatible layout, expected L", kWrongLayout};
    FToken = std::strtoull(value.c_str(), nullptr, 10);
  }
  int Execute() override {
    auto* editor = dynamic_cast<TDebugEditorCustom*>(TfrSEditor::FromToken(FToken));
    if (!editor) return -1;
    TAnsiMarshallWriter writer;
    writer.PutString(editor->WatchedExpr);
    if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(kAddWatchCommand, writer.Text);
    return -1;
  }

 private:
  TPayloadToken FToken = 0;
};

TDebugEditorCustom::TDebugEditorCustom(TComponent* AOwner, TCustomViewer* viewer, unsigned hiddenCommands,
                                       const AnsiString& definitionFile)
    : TDocEditorCustom(AOwner, viewer, hiddenCommands, definitionFile) {
  WatchCommandQueue = Viewer->AddCommandTable(DbgEditCommandTable);
  if (WatchCommandQueue) {
    WatchCommandQueue->Factory = [this](int id, const AnsiString& text) { return CreateWatchCommand(id, text); };
    if (TPopupMenu* menu = SynEdit1->PopupMenu())
      GetMenuBuilder()->BuildMenu(WatchCommandQueue, DbgEditPopupList, menu->Items());
    Viewer->SetActionEnabled(WatchCommandQueue, 0, false);
  }
  // The caret decides what Add to Watch adds as much as the mouse does; the
  // frame's own handler keeps the status panels.
  FFrameStatusChange = SynEdit1->OnStatusChange;
  SynEdit1->OnStatusChange = [this](TObject* sender, unsigned changes) {
    if (FFrameStatusChange) FFrameStatusChange(sender, changes);
    if (changes & (scCaretX | scCaretY)) CaretMoved();
  };
  LiveEditors().push_back(this);
  SetDebugging(gDebuggerMode);
}

TDebugEditorCustom::~TDebugEditorCustom() {
  auto& editors = LiveEditors();
  editors.erase(std::remove(editors.begin(), editors.end(), this), editors.end());
  SynEdit1->OnStatusChange = FFrameStatusChange;
  SetDebugging(false);
  ReleaseBalloon();
  // Values arrive on this (the GUI) thread, so waiting for one here could
  // only time out: the blocks and the client go now instead, and the
  // evaluation's posted messages find neither this window nor its number.
  ReleaseWatch();
  if (FClientAdded) GetVarsInspector()->UnregisterClient(InspectClientId);
  FEvaluation = 0;
}

void TDebugEditorCustom::SetDebugging(bool on) {
  if (on == FDebugging) return;
  if (on) {
    HintTimer = new TTimer(this);
    HintTimer->SetInterval(HintInterval);
    HintTimer->SetEnabled(false);
    HintTimer->OnTimer = [this](TObject* s) { HintTimerTimer(s); };
    SynEdit1->OnMouseMove = [this](TObject*, unsigned, int x, int y) { EditorMouseMove(x, y); };
  } else {
    SynEdit1->OnMouseMove = nullptr;
    delete HintTimer;
    HintTimer = nullptr;
    // Switching off leaves Add to Watch as it stands (below).
    ReleaseBalloon();
  }
  FDebugging = on;
  // Switching off leaves Add to Watch as it stands; switching on looks at
  // the caret's name at once.
  FCaretExpression.clear();
  FCaretWatchable = false;
  CaretMoved();
}

void TDebugEditorCustom::EditorMouseMove(int X, int Y) {
  if (HintTimer) HintTimer->SetEnabled(false);
  const QPoint screen = SynEdit1->Edit()->mapToGlobal(QPoint(X, Y));
  MousePos = TPoint{screen.x(), screen.y()};
  const bool moved = MousePos.X != LastMousePos.X || MousePos.Y != LastMousePos.Y;
  if (WatchHint && moved) DropWatchHint();
  if (moved) CurrentExpr.clear();
  if (!Evaluating && moved && HintTimer) HintTimer->SetEnabled(true);
  LastMousePos = MousePos;
}

void TDebugEditorCustom::ShowWatchHint(const AnsiString& title, const AnsiString& text) {
  if (WatchHint || text.empty()) return;
  // A value that arrives once the editor is out of sight has nobody to read it.
  QPlainTextEdit* edit = SynEdit1->Edit();
  if (!edit->isVisible() || QApplication::activePopupWidget()) return;
  WatchHint = new TWatchBalloonHint(this);
  WatchHint->Title = title;
  WatchHint->Description = text;
  // Below the pointer, as a tooltip stands: under it, the balloon would take
  // the mouse from the editor and go at once.
  WatchHint->ShowHint(MousePos.X + kBalloonOffsetX, MousePos.Y + kBalloonOffsetY);
  FBalloonGuard = new TBalloonGuard(edit, [this] {
    DropWatchHint();
  });
  UpdateWatchCommand();
}

void TDebugEditorCustom::ReleaseBalloon() {
  if (FBalloonGuard) {
    // It sees no event from here on: the editor may be going away before
    // the deferred deletion, and the guard reads it at every event.
    QCoreApplication::instance()->removeEventFilter(FBalloonGuard);
    FBalloonGuard->deleteLater();
  }
  FBalloonGuard = nullptr;
  if (WatchHint) WatchHint->HideHint();
  delete WatchHint;
  WatchHint = nullptr;
}

void TDebugEditorCustom::DropWatchHint() {
  if (!WatchHint) return;
  ReleaseBalloon();
  UpdateWatchCommand();
}

bool TDebugEditorCustom::IsPouVariable(const AnsiString& expression, bool& isExternal) {
  isExternal = false;
  TCustomXItem* pou = WatchPou();
  if (!pou || expression.empty()) return false;
  const AnsiString name = expression.substr(0, expression.find('.'));
  auto* locals = dynamic_cast<TCustomVariables*>(pou->FindDescendantOfType(kLocalVariablesType));
  if (!locals || !locals->Vars) return false;
  const TVarRecord* var = locals->Vars->FindVar(name.c_str(), true);
  if (!var || (!var->IsConstant() && var->IsTemp())) return false;
  isExternal = var->IsExternal();
  return true;
}

AnsiString TDebugEditorCustom::WatchNameOf(const AnsiString& expression, bool& io) {
  io = false;
  TCustomXItem* pou = WatchPou();
  if (!pou || expression.empty()) return AnsiString();
  bool external = false;
  if (IsPouVariable(expression, external)) {
    AnsiString owner = pou->Name;
    TCustomXItem* resource = external ? GetAppSupport()->GetCurrentResource() : nullptr;
    if (resource) owner = resource->Name;
    return QualifyWatchName(TWatchScope::Pou, owner, expression);
  }
  std::uint32_t address = 0;
  std::uint16_t size = 0;
  if (SymbolCacheMan::Instance()->FindIOVar(expression, address, size) != 0) return AnsiString();
  io = true;
  return QualifyWatchName(TWatchScope::IO, AnsiString(), expression);
}

void TDebugEditorCustom::CaretMoved() {
  if (!FDebugging) return;
  const AnsiString expression = WatchExpressionAt(SynEdit1->LineText(SynEdit1->CaretY()), SynEdit1->CaretX());
  // The catalogue is asked once per name the caret reaches, not per move.
  if (expression == FCaretExpression && !expression.empty()) return;
  FCaretExpression = expression;
  FCaretWatchable = false;
  bool io = false;
  const AnsiString name = WatchNameOf(expression, io);
  if (!name.empty()) {
    std::unique_ptr<TVarsSpecInfoList> known(GetVarsInfo()->GetWatchSpecs(name));
    if (known && known->Count() > 0) {
      WatchedExpr = name;
      FCaretWatchable = true;
    }
  }
  UpdateWatchCommand();
}

void TDebugEditorCustom::UpdateWatchCommand() {
  Viewer->SetActionEnabled(WatchCommandQueue, 0, WatchHint != nullptr || FCaretWatchable);
}

void TDebugEditorCustom::HintTimerTimer(TObject*) {
  HintTimer->SetEnabled(false);
  TCustomXItem* pou = WatchPou();
  if (!pou) return;
  // The inspection is joined at the first rest of the mouse, not with the
  // editor: making the watch service reads the project's device settings,
  // which an editor opened off line has no use for.
  if (!FClientAdded)
    FClientAdded = GetVarsInspector()->RegisterClient(
                       InspectClientId, TInspectValueEvent::Bind<&TDebugEditorCustom::WatchDataReceived>(this)) == 0;
  if (!FClientAdded) return;
  int status = 1;
  CandidateExpr.clear();
  int col = 0, line = 0;
  const QPoint local = SynEdit1->Edit()->mapFromGlobal(QPoint(MousePos.X, MousePos.Y));
  AnsiString expression;
  // The expression is read where the mouse rests; the caret stays where the
  // user types, or the next keys would land on the line under the mouse.
  if (SynEdit1->RowColAt(local.x(), local.y(), col, line))
    expression = WatchExpressionAt(SynEdit1->LineText(line), col);
  if (!expression.empty()) {
    bool io = false;
    CandidateExpr = WatchNameOf(expression, io);
    if (io) status = 0;
    if (!CandidateExpr.empty() && CandidateExpr != CurrentExpr) {
      CurrentExpr = CandidateExpr;
      status = 0;
    }
  }
  if (status != 0) {
    CurrentExpr.clear();
    return;
  }
  if (WatchList) return;
  WatchList = GetVarsInspector()->AddWatch(CurrentExpr, InspectClientId);
  if (!WatchList) return;
  WatchedExpr = CurrentExpr;
  if (WatchList->Count() == 0) {
    DiscardWatch();
    return;
  }
  const VarSpec* first = WatchList->Get(0)->Entry();
  if (first && first->is_constant) {
    ShowWatchHint(AnsiString(), first->symbol_name + " = " + first->symbol_text + " [ " + TypeText(*first) + " ]");
    ReleaseWatch();
    return;
  }
  HintText.clear();
  ActiveBlocks.clear();
  bool failed = false;
  for (int i = 0; i < WatchList->Count(); ++i) {
    const std::int32_t block = WatchList->Get(i)->blockId;
    if (block == 0) continue;
    if (GetVarsInspector()->SetBlockActive(InspectClientId, block, true) != 0) {
      failed = true;
      break;
    }
    ActiveBlocks.push_back(block);
    Evaluating = true;
  }
  PendingReplies = static_cast<int>(ActiveBlocks.size());
  if (failed || ActiveBlocks.empty()) {
    ReleaseWatch();
    return;
  }
  FEvaluation = NextEvaluation();
}

void TDebugEditorCustom::WatchDataReceived(std::int32_t, const AnsiString& text, std::int32_t, std::int32_t blockId,
                                           const std::uint8_t*) {
  if (!WatchList || PendingReplies <= 0) return;
  const InspectVarSpec* item = nullptr;
  for (int i = 0; i < WatchList->Count() && !item; ++i)
    if (WatchList->Get(i)->blockId == blockId) item = WatchList->Get(i);
  if (!item || !item->HasEntry()) return;
  // The cycle reads a block until it is switched off: one line per block.
  if (std::find(ActiveBlocks.begin(), ActiveBlocks.end(), blockId) == ActiveBlocks.end()) return;
  ActiveBlocks.erase(std::find(ActiveBlocks.begin(), ActiveBlocks.end(), blockId));
  const AnsiString& path = item->Entry()->path;
  const size_t dot = path.rfind('.');
  const AnsiString element = dot == AnsiString::npos ? path : path.substr(dot + 1);
  HintText += WatchHintLine(element, text, TypeText(*item->Entry()));
  --PendingReplies;
  if (PendingReplies != 0) HintText += "\n";
  PostMessage(Handle(), WM_WATCH_BLOCK_DONE, static_cast<WPARAM>(blockId), static_cast<LPARAM>(FEvaluation));
  if (PendingReplies == 0) {
    ShowWatchHint(AnsiString(), HintText);
    PostMessage(Handle(), WM_WATCH_RELEASE, 0, static_cast<LPARAM>(FEvaluation));
  }
}

void TDebugEditorCustom::DiscardWatch() {
  Evaluating = false;
  WatchList.reset();
  ActiveBlocks.clear();
  FEvaluation = 0;
}

void TDebugEditorCustom::ReleaseWatch() {
  if (WatchList && FClientAdded) {
    for (int i = 0; i < WatchList->Count(); ++i)
      if (const std::int32_t block = WatchList->Get(i)->blockId) GetVarsInspector()->RemoveBlock(InspectClientId, block);
  }
  DiscardWatch();
}

void TDebugEditorCustom::WndProc(TMessage& Message) {
  switch (Message.Msg) {
    case WM_WATCH_RELEASE:
      if (Message.LParam == FEvaluation && FEvaluation != 0) ReleaseWatch();
      return;
    case WM_WATCH_BLOCK_DONE:
      if (Message.LParam == FEvaluation && FEvaluation != 0 && FClientAdded)
        GetVarsInspector()->SetBlockActive(InspectClientId, static_cast<std::int32_t>(Message.WParam), false);
      return;
    default:
      TDocEditorCustom::WndProc(Message);
  }
}

ICommand* TDebugEditorCustom::CreateWatchCommand(int commandId, const AnsiString& text) {
  if (!WatchCommandQueue || commandId != Viewer->GetCommandBase(WatchCommandQueue)) return nullptr;
  TAnsiMarshallWriter writer;
  writer.PutValue('L', std::to_string(Token()));
  return new TCmdMaDbgVarAddWatch(0, writer.Text + text);
}

void SetDebugEditorsMode(bool on) {
  gDebuggerMode = on;
  const std::vector<TDebugEditorCustom*> editors = LiveEditors();
  for (TDebugEditorCustom* e : editors) e->SetDebugging(on);
}

bool DebugEditorsMode() { return gDebuggerMode; }
