#include "editors/source/LuaFrame.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include <boost/regex.hpp>

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/SharedDialogs.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/WatchTexts.h"
#include "lua/LuaApi.h"
#include "lua/LuaHost.h"
#include "model/AppItemServices.h"
#include "sys/Encoding.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/SynEdit.h"
#include "vcl/TreeView.h"

namespace {

constexpr int kLuaOutputPanel = 1104;
// Font, Print, Preview and Close: a script page has its own close command.
constexpr unsigned kHiddenEditorCommands = 14368;
const char kChunkName[] = "__interactive__";
const char* const kHiddenGlobals[] = {"string",      "package",     "os",          "io",          "math",
                                      "debug",       "table",       "coroutine",   "LOG_LEVEL_0", "LOG_LEVEL_1",
                                      "LOG_LEVEL_2", "LOG_LEVEL_3", "Sender",      "Scripts",     "_G"};
// Tables nested deeper below a root are cut: each level holds a key and a
// value on the Lua stack and a frame on ours.
constexpr int kMaxTableDepth = 32;
// Longer strings are cut in the tree; a node is one line to read.
constexpr size_t kMaxValueText = 256;
constexpr int kCycleText = 38750;
constexpr int kCutText = 38751;
constexpr int kStoppedByClose = 38752;
constexpr int kStillRunning = 38753;
// The start notice of a run, naming its chunk.
constexpr int kRunningChunk = 43901;
constexpr int kStoppedByUser = 39322;
constexpr int kNothingRunning = 39323;
// Caption and hint of each step button, and how a breakpoint is set.
constexpr int kStepIntoCaption = 38754, kStepIntoHint = 38755;
constexpr int kStepOverCaption = 38756, kStepOverHint = 38757;
constexpr int kContinueCaption = 38758, kContinueHint = 38759;
constexpr int kBreakpointHelp = 38760;
// The key that sets or clears a breakpoint on the caret's line, and the one
// that stops the run (the Stop command's).
constexpr WORD kBreakpointKey = VK_F5;
constexpr WORD kStopKey = VK_F2;

// A Lua string up to its first zero byte, cut to kMaxValueText characters.
// Its letters outside Windows-1252 are kept (a script's Russian text read as
// '?' showed another value) and a cut falls between two letters, never
// inside one's mark; bytes that are no UTF-8 show as they are.
AnsiString NodeString(lua_State* L, int index) {
  if (lua_type(L, index) != LUA_TSTRING && lua_type(L, index) != LUA_TNUMBER) return AnsiString();
  std::size_t size = 0;
  const char* data = lua_tolstring(L, index, &size);
  std::string bytes(data, size);
  if (const auto nul = bytes.find('\0'); nul != std::string::npos) bytes.resize(nul);
  AnsiString text;
  if (IsWellFormedUtf8(bytes.data(), bytes.size()))
    AppendUtf8KeepingCharacters(text, bytes.data(), bytes.size());
  else
    text = bytes;
  if (TextCharacterCount(text) > kMaxValueText) {
    text.resize(TextCharactersPrefix(text.data(), text.size(), kMaxValueText));
    text += "...";
  }
  return text;
}

double SinglePrecision(lua_State* L, int index) {
  return static_cast<double>(static_cast<float>(lua_tonumber(L, index)));
}

}  // namespace

TLuaFrame::TLuaFrame(TComponent* AOwner, TCustomViewer* host, TPopupMenu* popupMenu, ItemId itemId)
    : TFrame(AOwner), hostPanel(host) {
  SetName("LuaFrame");
  SetBounds(0, 0, 900, 273);

  Splitter1 = new TSplitter(this);
  Splitter1->SetName("Splitter1");
  Splitter1->SetParent(this);
  Splitter1->SetBounds(217, 0, 6, 200);
  Splitter1->SetAlign(alLeft);
  Splitter1->SetVisible(false);

  pnDebug = new TPanel(this);
  pnDebug->SetName("pnDebug");
  pnDebug->SetParent(this);
  pnDebug->SetBounds(0, 250, 900, 23);
  pnDebug->SetAlign(alBottom);
  pnDebug->SetBevelOuter(bvNone);
  pnDebug->SetCaption("");
  pnDebug->SetVisible(false);
  int x = 2;
  auto stepButton = [&](const char* name, int caption, int hint, void (TLuaFrame::*handler)(TObject*)) {
    auto* b = new TBitBtn(this);
    b->SetName(name);
    b->SetParent(pnDebug);
    b->SetBounds(x, 3, 80, 17);
    b->SetCaption(GetMessageText(caption));
    b->SetHint(GetMessageText(hint));
    b->OnClick = [this, handler](TObject* s) { (this->*handler)(s); };
    x += 82;
    return b;
  };
  btStepInto = stepButton("btStepInto", kStepIntoCaption, kStepIntoHint, &TLuaFrame::btStepIntoClick);
  btStepOver = stepButton("btStepOver", kStepOverCaption, kStepOverHint, &TLuaFrame::btStepOverClick);
  btStepOut = stepButton("btStepOut", kContinueCaption, kContinueHint, &TLuaFrame::btStepOutClick);
  Label1 = new TLabel(this);
  Label1->SetName("Label1");
  Label1->SetParent(pnDebug);
  Label1->SetBounds(x + 8, 5, 40, 13);
  Label1->SetCaption("Format:");
  edFormat = new TEdit(this);
  edFormat->SetName("edFormat");
  edFormat->SetParent(pnDebug);
  edFormat->SetBounds(x + 52, 2, 40, 19);
  edFormat->SetText("%.2f");
  lbBreakpointHelp = new TLabel(this);
  lbBreakpointHelp->SetName("lbBreakpointHelp");
  lbBreakpointHelp->SetParent(pnDebug);
  lbBreakpointHelp->SetBounds(x + 104, 5, 400, 13);
  lbBreakpointHelp->SetCaption(GetMessageText(kBreakpointHelp));

  pnDebugWindows = new TPanel(this);
  pnDebugWindows->SetName("pnDebugWindows");
  pnDebugWindows->SetParent(this);
  pnDebugWindows->SetBounds(0, 0, 217, 250);
  pnDebugWindows->SetAlign(alLeft);
  pnDebugWindows->SetCaption("");
  pnDebugWindows->SetVisible(false);
  memoCallStack = new TMemo(this);
  memoCallStack->SetName("memoCallStack");
  memoCallStack->SetParent(pnDebugWindows);
  memoCallStack->SetBounds(0, 0, 217, 88);
  memoCallStack->SetAlign(alTop);
  memoCallStack->SetScrollBars(ssVertical);
  memoCallStack->SetReadOnly(true);
  Splitter3 = new TSplitter(this);
  Splitter3->SetName("Splitter3");
  Splitter3->SetParent(pnDebugWindows);
  Splitter3->SetBounds(0, 88, 217, 3);
  Splitter3->SetAlign(alTop);
  tvWatches = new TTreeView(this);
  tvWatches->SetName("tvWatches");
  tvWatches->SetParent(pnDebugWindows);
  tvWatches->SetAlign(alClient);
  tvWatches->ReadOnly = true;

  editorFrame = new TDocEditorCustom(this, hostPanel, kHiddenEditorCommands, "SHL_LUA.XML");
  editorFrame->UntitledName = "untitled.lua";
  editorFrame->SetParent(this);
  editorFrame->SetAlign(alClient);
  editorFrame->OnTextChange = [this](TObject* s) { EditorChanged(s); };
  TSynEdit* editor = editorFrame->SynEdit1;
  editor->OnGutterClick = [this](TObject*, int line) { ToggleBreakpoint(line); };
  editor->OnKeyDown = [this](TObject*, WORD& key, TShiftState shift) { FrameKeyDown(key, shift, true); };
  tvWatches->OnKeyDown = [this](TObject*, WORD& key, TShiftState shift) { FrameKeyDown(key, shift, false); };

  outputPanelId = kLuaOutputPanel;
  PostToMainWindow(WM_NAVIGATE_ITEM, static_cast<WPARAM>(outputPanelId), 0);
  // Right clicks land on the editor, which has its commands' menu.
  (void)popupMenu;
  for (const char* name : kHiddenGlobals) hiddenGlobals.insert(name);
  (void)itemId;  // the page's item is the host panel's
  if (hostPanel)
    PostToMainWindow(WM_SHOW_PAGE, static_cast<WPARAM>(hostPanel->Kind), static_cast<LPARAM>(hostPanel->ItemId));
}

TLuaFrame::~TLuaFrame() {
  // The page's run goes with it; its thread may take a moment to end, and
  // from here on that end only closes the state. The thread itself reports
  // the stop once it has ended the run.
  if (scriptRunning && scriptThread) {
    scriptThread->DetachView(this, &CloseScriptState, nullptr);
    scriptThread->RequestStop(kStoppedByClose);
    luaState = nullptr;
  }
  if (luaState) lua_close(luaState);
  luaState = nullptr;
}

void TLuaFrame::FocusEditor() {
  if (editorFrame && editorFrame->SynEdit1) editorFrame->SynEdit1->SetFocus();
}

void TLuaFrame::EditorChanged(TObject*) {
  if (hostPanel && hostPanel->ItemId != 0)
    PostToMainWindow(WM_SHOW_ITEM, 0, static_cast<LPARAM>(hostPanel->ItemId));
}

int TLuaFrame::OpenScriptFile(const AnsiString& fileName) {
  // A script that has a file loaded into the page replaces what was typed
  // there as the page's own Open does: only once it is saved or let go.
  if (!editorFrame->AskToSave()) return kDialogCancelled;
  const int result = editorFrame->LoadFromFile(fileName);
  return result == 0 ? editorFrame->OfferKeptText() : result;
}

void TLuaFrame::ToggleBreakpoint(int line) {
  TSynEdit* editor = editorFrame->SynEdit1;
  editor->SetLineMarked(line, !editor->LineMarked(line));
  // A debug run under way holds at the new set from its next line on.
  if (scriptRunning && debugRun && scriptThread) scriptThread->SetBreakpoints(editor->MarkedLines());
}

int TLuaFrame::Run() {
  RunScript(false, AnsiString());
  return 0;
}

int TLuaFrame::Debug() {
  StartDebug();
  return 0;
}

int TLuaFrame::Close() {
  // Asked before anything closes: the page's freeing could not stop any
  // more, and a Cancel (Escape, the box closed) keeps the page and its text.
  if (editorFrame && !editorFrame->AskBeforeClose()) return 0;
  PostToMainWindow(WM_CLOSE_PANEL, static_cast<WPARAM>(outputPanelId), 0);
  if (hostPanel)
    PostToMainWindow(WM_CLOSE_PANEL, static_cast<WPARAM>(hostPanel->Kind), static_cast<LPARAM>(hostPanel->ItemId));
  return 0;
}

int TLuaFrame::Stop() {
  if (scriptRunning && scriptThread) scriptThread->RequestStop(kStoppedByUser);
  else PostOutputText("\n" + GetMessageText(kNothingRunning));
  return 0;
}

void TLuaFrame::FrameKeyDown(WORD& key, TShiftState shift, bool inEditor) {
  if (key == kStopKey && shift == ssCtrl) {
    Stop();
    key = 0;
  } else if (inEditor && key == kBreakpointKey && shift == 0) {
    ToggleBreakpoint(editorFrame->SynEdit1->CaretY());
    key = 0;
  }
}

void TLuaFrame::StartDebug() {
  // While a run goes on its colour is the debugger's, not the user's.
  if (!scriptRunning) savedActiveLineColor = editorFrame->SynEdit1->ActiveLineColor();
  RunScript(true, AnsiString());
}

void TLuaFrame::ShowDebugPanes(bool show) {
  pnDebugWindows->SetVisible(show);
  Splitter1->SetVisible(show);
  pnDebug->SetVisible(show);
}

void TLuaFrame::RunScript(bool debug, const AnsiString& text) {
  // The output comes to the front; the keys stay in the editor run from.
  PostToMainWindow(WM_NAVIGATE_ITEM, static_cast<WPARAM>(outputPanelId) | kPageShownByWork, 0);
  // One state and one thread per frame: a second start would take them from
  // the run that still uses them.
  if (scriptRunning) {
    PostOutputText("\n" + GetMessageText(kStillRunning));
    return;
  }
  TSynEdit* editor = editorFrame->SynEdit1;
  // The mark of the last start error goes with the next start.
  editor->SetFontColor(clBlack);
  ShowDebugPanes(debug);
  TLuaHost* host = GetLuaHost();
  chunkName = kChunkName;
  outputText = MessageTextWith(kRunningChunk, {chunkName}) + "\n";
  PostOutputText(outputText);
  AnsiString source = text.empty() ? editor->Text() : text;
  if (luaState) lua_close(luaState);
  luaState = nullptr;
  // The same tables as a script the command runs: what works there works here.
  scriptThread = host->AcquireScriptRun(chunkName);
  if (!scriptThread) {
    outputText = "\nThreadpool exausto. Script n\xE3o foi executado";
    PostOutputText(outputText);
    ShowDebugPanes(false);
    return;
  }
  luaState = scriptThread->FLuaState;
  host->RegisterScript(chunkName, source);
  scriptRunning = true;
  debugRun = debug;
  editor->SetReadOnly(true);
  TScriptRunOptions options;
  options.DebugRun = debug;
  if (debug) options.Breakpoints = editor->MarkedLines();
  options.DebugView = this;
  options.OnFinished = &TLuaFrame::OnScriptEnd;
  options.ClosesState = true;
  options.CallbackData = this;
  options.Body = true;
  if (scriptThread->Run(chunkName, source, &options) != 0) ReportStartError();
  editor->SetReadOnly(false);
}

void TLuaFrame::ReportStartError() {
  AnsiString message;
  if (lua_type(luaState, -1) == LUA_TSTRING) message = LuaShownText(luaState, -1);
  outputText = "\n" + message;
  boost::smatch match;
  if (boost::regex_search(outputText, match, boost::regex("\\:(\\d+)\\:"))) {
    const AnsiString digits = match[1].str();
    const int line = digits.size() <= 9 ? std::stoi(digits) : 0;
    TSynEdit* editor = editorFrame->SynEdit1;
    editor->SelectLine(line);
    editor->SetFontColor(clRed);
  }
  PostOutputText(outputText);
  // The run has ended before it began: the frame is free for the next one,
  // and the state is closed at the next start or with the frame.
  scriptRunning = false;
  ShowDebugPanes(false);
}

void TLuaFrame::PostOutputText(const AnsiString& text) {
  if (TAppSupport* app = GetAppSupport()) app->PostText(text, outputPanelId);
}

void TLuaFrame::btStepIntoClick(TObject*) {
  if (scriptRunning && scriptThread) scriptThread->StepInto();
}

void TLuaFrame::btStepOverClick(TObject*) {
  if (scriptRunning && scriptThread) scriptThread->StepOver();
}

void TLuaFrame::btStepOutClick(TObject*) {
  if (scriptThread) scriptThread->Continue();
}

AnsiString TLuaFrame::NumberText(double value) const { return FormatWatchNumber(edFormat->Text(), value); }

void TLuaFrame::AddValueNode(lua_State* L, TTreeNode* parent, const AnsiString& name, bool isLocal) {
  TTreeNodes* nodes = tvWatches->Items();
  switch (lua_type(L, -1)) {
    case LUA_TNIL:
      if (isLocal) nodes->AddChildObject(parent, name + ": nil", nullptr);
      break;
    case LUA_TBOOLEAN:
      nodes->AddChildObject(parent, name + ": " + (lua_toboolean(L, -1) ? "true" : "false"), nullptr);
      break;
    case LUA_TNUMBER:
      nodes->AddChildObject(parent, name + ": " + NumberText(SinglePrecision(L, -1)), nullptr);
      break;
    case LUA_TSTRING:
      nodes->AddChildObject(parent, name + ": " + NodeString(L, -1), nullptr);
      break;
    case LUA_TTABLE: {
      const void* table = lua_topointer(L, -1);
      if (std::find(tablePath.begin(), tablePath.end(), table) != tablePath.end()) {
        nodes->AddChildObject(parent, name + ": " + GetMessageText(kCycleText), nullptr);
      } else if (static_cast<int>(tablePath.size()) > kMaxTableDepth || !lua_checkstack(L, 4)) {
        nodes->AddChildObject(parent, name + ": " + GetMessageText(kCutText), nullptr);
      } else {
        TTreeNode* node = nodes->AddChildObject(parent, name + ": ", nullptr);
        AddTableNodes(L, node);
      }
      break;
    }
    case LUA_TLIGHTUSERDATA:
      if (isLocal) nodes->AddChildObject(parent, name + ": (LIGHTUSERDATA)", nullptr);
      break;
    case LUA_TFUNCTION:
      if (isLocal) nodes->AddChildObject(parent, name + ": (FUNCTION)", nullptr);
      break;
    case LUA_TUSERDATA:
      if (isLocal) nodes->AddChildObject(parent, name + ": (USERDATA)", nullptr);
      break;
    case LUA_TTHREAD:
      if (isLocal) nodes->AddChildObject(parent, name + ": (THREAD)", nullptr);
      break;
    default:
      break;
  }
}

void TLuaFrame::AddTableNodes(lua_State* L, TTreeNode* parent) {
  if (!lua_checkstack(L, 3)) return;
  tablePath.push_back(lua_topointer(L, -1));
  lua_pushnil(L);
  while (lua_next(L, -2) != 0) {
    AnsiString key;
    switch (lua_type(L, -2)) {
      case LUA_TNUMBER: key = NumberText(SinglePrecision(L, -2)); break;
      case LUA_TSTRING: key = NodeString(L, -2); break;
      default: key = "invalid"; break;
    }
    if (!IsHiddenGlobal(key)) AddValueNode(L, parent, key, false);
    lua_pop(L, 1);
  }
  tablePath.pop_back();
}

void TLuaFrame::AddLocals(lua_State* L, lua_Debug* record) {
  if (lua_getstack(L, 0, record) == 0) return;
  TTreeNode* locals = tvWatches->Items()->AddChildObject(nullptr, "Locals", nullptr);
  for (int n = 1;; ++n) {
    if (!lua_checkstack(L, 2)) break;
    const char* name = lua_getlocal(L, record, n);
    if (!name) break;
    if (AnsiString(name) != "(*temporary)") AddValueNode(L, locals, name, true);
    lua_pop(L, 1);
  }
}

void TLuaFrame::DebugEvent(TScriptThread*, lua_State* L, int* callDepth, const lua_Debug& record) {
  ShowHookEvent(L, callDepth, record);
}

void TLuaFrame::DebugEnd(TScriptThread*, lua_State*, const lua_Debug*) { EndDebugView(); }

void TLuaFrame::ShowHookEvent(lua_State* L, int* callDepth, const lua_Debug& hookRecord) {
  // The thread asks only while it steps; a Continue clicked since needs no view.
  if (!scriptThread || (!scriptThread->FStepInto && !scriptThread->FStepOver)) return;
  lua_Debug record = hookRecord;
  lua_getinfo(L, "nlu", &record);
  const int top = lua_gettop(L);
  tvWatches->Items()->BeginUpdate();
  tvWatches->Items()->Clear();
  tablePath.clear();
  try {
    lua_getglobal(L, "_G");
    TTreeNode* globals = tvWatches->Items()->AddChildObject(nullptr, "Globals", nullptr);
    if (lua_type(L, -1) == LUA_TTABLE) AddTableNodes(L, globals);
    lua_settop(L, top);
    lua_Debug level;
    AddLocals(L, &level);
  } catch (...) {
    // An error of the Lua state (out of memory) must not cross the GUI's
    // event loop; the tree shows what it had.
  }
  lua_settop(L, top);
  tablePath.clear();
  tvWatches->Items()->EndUpdate();
  for (int i = 0; i < tvWatches->Items()->Count(); ++i) tvWatches->Items()->Item(i)->SetExpanded(true);

  // The script function itself has no name Lua knows of.
  const AnsiString function = record.name ? AnsiString(record.name) : chunkName;
  char line[64];
  switch (record.event) {
    case LUA_HOOKCALL:
      ++*callDepth;
      std::snprintf(line, sizeof line, "[%d]-> ", *callDepth);
      memoCallStack->Lines()->Add(line + function);
      break;
    case LUA_HOOKRET:
      std::snprintf(line, sizeof line, "[%d]<- ", *callDepth);
      memoCallStack->Lines()->Add(line + function);
      --*callDepth;
      break;
    case LUA_HOOKLINE: {
      TSynEdit* editor = editorFrame->SynEdit1;
      editor->SetCaretY(record.currentline);
      editor->SetCaretX(1);
      editor->SetActiveLineColor(clSkyBlue);
      break;
    }
    case LUA_HOOKCOUNT:
    case LUA_HOOKTAILCALL:
      break;
    default:
      PostOutputText("\nEvento desconhecido: " + std::to_string(record.event));
      break;
  }
}

void TLuaFrame::EndDebugView() {
  if (!pnDebug->Visible()) return;
  ShowDebugPanes(false);
  memoCallStack->Lines()->Clear();
  editorFrame->SynEdit1->SetActiveLineColor(savedActiveLineColor);
}

void TLuaFrame::OnScriptEnd(int result, void* data, TScriptThread* thread) {
  CloseScriptState(result, data, thread);
  auto* frame = static_cast<TLuaFrame*>(data);
  if (!frame) return;
  frame->luaState = nullptr;
  frame->scriptRunning = false;
  frame->debugRun = false;
  frame->FocusEditor();
}
