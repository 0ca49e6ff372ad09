// The source editor under the C and ST editors that shows, while the
// debugger mode is on, the live value of the name the mouse rests on in a
// balloon, read from the device through the online inspection, and adds the
// last watched expression to the data visualizer's watch list (Add to Watch,
// CTRL+W).
//
// An evaluation is known by a number of its own, which the editor's two
// posted messages carry: a message of an evaluation that is over, or of an
// editor that is gone, finds nothing to act on.
//
// Other names in use: RequestClose is ClosePage here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "editors/source/DocEditorCustom.h"

class ICommand;
class QObject;
class TCommandQueue;
class TCustomXItem;
class TInspectVarSpecList;
class TTimer;
class TWatchBalloonHint;

// Posted to the editor's own window, so they are its own: lParam is the
// number of the evaluation they belong to.
constexpr UINT WM_WATCH_RELEASE = 1025;     // WM_USER + 1
constexpr UINT WM_WATCH_BLOCK_DONE = 1026;  // WM_USER + 2; wParam: the block id

// Row 0: Add to Watch.
extern const CommandTableRow DbgEditCommandTable[2];
extern const char* const DbgEditPopupList[];

class TDebugEditorCustom : public TDocEditorCustom {
 public:
  TDebugEditorCustom(TComponent* AOwner, TCustomViewer* viewer, unsigned hiddenCommands,
                     const AnsiString& definitionFile);
  ~TDebugEditorCustom() override;

  void SetDebugging(bool on);
  bool Debugging() const { return FDebugging; }
  // The balloon at the last mouse point; nothing while one is shown or for
  // an empty text.
  virtual void ShowWatchHint(const AnsiString& title, const AnsiString& text);
  // The balloon hidden and gone, Add to Watch following.
  void DropWatchHint();
  // Whether the expression's first name is a variable of the edited POU
  // that has a value to watch (CONSTANT, or anything but VAR_TEMP).
  virtual bool IsPouVariable(const AnsiString& expression, bool& isExternal);
  // The POU whose body is edited; null for editors that have none.
  virtual TCustomXItem* WatchPou() const { return nullptr; }

  void WndProc(TMessage& Message) override;
  // X and Y in the editor control's client area.
  void EditorMouseMove(int X, int Y);
  // One rest of the mouse: finds the expression under it and starts its watch.
  void HintTimerTimer(TObject* Sender);
  ICommand* CreateWatchCommand(int commandId, const AnsiString& text);

  TCommandQueue* WatchCommandQueue = nullptr;
  TWatchBalloonHint* WatchHint = nullptr;
  TTimer* HintTimer = nullptr;
  AnsiString CurrentExpr;
  // What Add to Watch adds: the expression of the last watch started, or
  // the name the caret reached that the catalogue knows, whichever came last.
  AnsiString WatchedExpr;
  bool Evaluating = false;
  static constexpr int HintInterval = 500;
  // Screen points of the mouse.
  TPoint LastMousePos;
  TPoint MousePos;
  std::int32_t InspectClientId = 0;
  bool Evaluation() const { return WatchList != nullptr; }
  // The number the pending evaluation's messages carry; 0 when none.
  std::int64_t EvaluationNumber() const { return FEvaluation; }

 private:
  void WatchDataReceived(std::int32_t clientId, const AnsiString& text, std::int32_t result, std::int32_t blockId,
                         const std::uint8_t* bytes);
  // How an expression is watched: "<POU>.x" for a variable of the POU
  // ("<Resource>.x" for an external one), the bare name of an I/O variable
  // (`io` set), empty for anything else.
  AnsiString WatchNameOf(const AnsiString& expression, bool& io);
  void CaretMoved();
  // Add to Watch is on while a balloon is shown or the caret is on a name
  // the catalogue knows.
  void UpdateWatchCommand();
  void DiscardWatch();
  // The balloon and its guard gone, Add to Watch left as it is.
  void ReleaseBalloon();
  // Switches the pending evaluation's blocks off and removes them.
  void ReleaseWatch();

  bool FDebugging = false;
  AnsiString FCaretExpression;
  bool FCaretWatchable = false;
  // The frame's own status handler, which this editor's runs first.
  std::function<void(TObject*, unsigned)> FFrameStatusChange;
  bool FClientAdded = false;
  AnsiString HintText;
  AnsiString CandidateExpr;
  std::vector<std::int32_t> ActiveBlocks;
  int PendingReplies = 0;
  std::unique_ptr<TInspectVarSpecList> WatchList;
  std::int64_t FEvaluation = 0;
  // Ends the balloon once its value is out of the user's sight.
  QObject* FBalloonGuard = nullptr;
};

// The Add to Watch command of a debug editor: the editor travels as its
// token, so a command still queued when its editor goes does nothing.
class TCmdMaDbgVarAddWatch;

// Sets the debugger mode of every debug editor, and of those made later.
void SetDebugEditorsMode(bool on);
bool DebugEditorsMode();
