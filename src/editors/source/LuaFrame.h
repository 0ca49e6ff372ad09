// The page on which one Lua script is edited, run and debugged: a Lua
// coloured editor and, during a debug run, a bar with the step buttons and the
// number format, the trace of calls and returns and the tree of the script's
// globals and locals. The script runs on a thread of the Lua host; the thread
// reaches the frame only through calls it makes on the GUI thread.
//
// Other names in use: Debug is also RunDebug, Close also ClosePanel.
#pragma once

#include <set>
#include <vector>
#include <string>

#include "items/CustomXItem.h"
#include "lua/ScriptThread.h"
#include "vcl/KeyCodes.h"
#include "vcl/Memo.h"

class TBitBtn;
class TCustomViewer;
class TDocEditorCustom;
class TEdit;
class TLabel;
class TPanel;
class TPopupMenu;
class TSplitter;
class TTreeNode;
class TTreeView;

class TLuaFrame : public TFrame, public IScriptDebugView {
 public:
  // `hostPanel` is the page's viewer: its kind is the page key, and the
  // frame's commands land on its tool bar.
  TLuaFrame(TComponent* AOwner, TCustomViewer* hostPanel, TPopupMenu* popupMenu, ItemId itemId);
  ~TLuaFrame() override;

  void FocusEditor();
  void EditorChanged(TObject* Sender);
  // Loads a script file into the editor; 0, or the editor's load failure.
  int OpenScriptFile(const AnsiString& fileName);

  // Each always 0.
  int Run();
  int Debug();
  int Close();
  // Asks the page's running script to stop (the Stop command, Ctrl+F2); the
  // output says so once its thread has ended the run.
  int Stop();
  void StartDebug();
  void RunScript(bool debug, const AnsiString& text);

  // Sets or clears the breakpoint of a line (from 1): a click on its number
  // in the gutter, or F5 on the caret's line.
  void ToggleBreakpoint(int line);

  void btStepIntoClick(TObject* Sender);
  void btStepOverClick(TObject* Sender);
  void btStepOutClick(TObject* Sender);

  // The watch tree's filling from a paused state: the table on top of the
  // stack under `parent`, and the running function's locals under "Locals".
  void AddTableNodes(lua_State* L, TTreeNode* parent);
  void AddLocals(lua_State* L, lua_Debug* record);

  void ShowHookEvent(lua_State* L, int* callDepth, const lua_Debug& record);
  void EndDebugView();
  static void OnScriptEnd(int result, void* data, TScriptThread* thread);
  void PostOutputText(const AnsiString& text);

  bool IsHiddenGlobal(const AnsiString& name) const { return hiddenGlobals.count(name) != 0; }
  bool ScriptRunning() const { return scriptRunning; }
  TScriptThread* ScriptThread() const { return scriptThread; }

  TSplitter* Splitter1 = nullptr;
  TPanel* pnDebug = nullptr;
  TBitBtn* btStepInto = nullptr;
  TBitBtn* btStepOver = nullptr;
  TBitBtn* btStepOut = nullptr;
  TLabel* Label1 = nullptr;
  TEdit* edFormat = nullptr;
  TLabel* lbBreakpointHelp = nullptr;
  TPanel* pnDebugWindows = nullptr;
  TMemo* memoCallStack = nullptr;
  TSplitter* Splitter3 = nullptr;
  TTreeView* tvWatches = nullptr;
  TDocEditorCustom* editorFrame = nullptr;

 private:
  void DebugEvent(TScriptThread* thread, lua_State* L, int* callDepth, const lua_Debug& record) override;
  void DebugEnd(TScriptThread* thread, lua_State* L, const lua_Debug* lastRecord) override;
  void ShowDebugPanes(bool show);
  // The frame's own keys, wherever in it the focus is: F5 in the editor,
  // Ctrl+F2 anywhere. The key is cleared when taken.
  void FrameKeyDown(WORD& key, TShiftState shift, bool inEditor);
  void ReportStartError();
  // The node of one value on top of the stack; tables open into children.
  void AddValueNode(lua_State* L, TTreeNode* parent, const AnsiString& name, bool isLocal);
  AnsiString NumberText(double value) const;

  TCustomViewer* hostPanel;
  TColor savedActiveLineColor = 0;
  bool scriptRunning = false;
  bool debugRun = false;
  AnsiString outputText;
  AnsiString chunkName;
  int outputPanelId = 0;
  std::set<std::string> hiddenGlobals;
  lua_State* luaState = nullptr;
  TScriptThread* scriptThread = nullptr;
  // The tables on the path from the root to the node being filled.
  std::vector<const void*> tablePath;
};
