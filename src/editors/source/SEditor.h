// The text-editor frame every source page rests on: the editor control with
// its status bar, the thirteen editor commands on the host viewer's tool bar
// and popup menu, the file, clipboard, find/replace and caret operations, and
// the events that tell the owner about text changes and the view state.
//
// Other names in use: OnViewState is also called OnNavigationPoint,
// RestoreViewState SetPositionText and OnTextChange OnTextModified. The
// clamping caret setter some callers call SetCaretPos is SetClampedCaretPos
// here; SetCaretPos itself does not clamp.
//
// The preferences frame TFrPrefer of this folder is declared by the original
// design but never created anywhere, so it is not built.
#pragma once

#include <functional>
#include <memory>

#include "core/CommandTable.h"
#include "core/TakenBackCopy.h"
#include "sys/FileIdentity.h"
#include "sys/PayloadTokens.h"
#include "vcl/Memo.h"

enum class TChangesAnswer;
class ICommand;
class TCommandQueue;
class TCustomViewer;
class TFindDialog;
class TReplaceDialog;
class TStatusBar;
class TSynCustomHighlighter;
class TSynEdit;

// A caret position, both from 1.
struct TCaretPos {
  int X = 1;  // column
  int Y = 1;  // line
};

// The frame's command table (ORDER: the command classes in SEditorCommands.cpp
// and the hiding bits of TDocEditorCustom follow these rows).
enum TSEditorCommand {
  cmdSyEdNew, cmdSyEdOpen, cmdSyEdSave, cmdSyEdSaveAs, cmdSyEdCopy, cmdSyEdCut, cmdSyEdPaste,
  cmdSyEdFind, cmdSyEdReplace, cmdSyEdFont, cmdSyEdPrint, cmdSyEdPreview, cmdSyEdClose,
  kSEditorCommandCount
};
extern const CommandTableRow SynEdCommandTable[kSEditorCommandCount + 1];
extern const char* const SynEdToolGroupList[];
extern const char* const SynEdPopupList[];

class TfrSEditor : public TFrame {
 public:
  // `viewer` hosts the frame and gets its command table; it must not be null.
  // A language definition file that exists colours the text.
  TfrSEditor(TComponent* AOwner, const AnsiString& definitionFile, TCustomViewer* viewer);
  ~TfrSEditor() override;

  virtual int Reload();
  virtual int New();
  virtual int Open();
  virtual int Save();
  // True for an editor whose Save stores its text into a project item: the
  // text reaches its file only with the project's save, which the editor's
  // own Save command then runs as well.
  virtual bool SavesIntoProject() const { return false; }
  virtual int SaveAs();
  virtual int Copy();
  virtual int Cut();
  virtual int Paste();
  virtual int Find();
  virtual int Replace();
  virtual int ChooseFont();
  virtual int Print();
  virtual int Preview();
  // 0, -1 for a missing file, 15203 for one that cannot be read.
  virtual int LoadFromFile(const AnsiString& fileName);
  virtual TCaretPos GetCaretPos();
  // The column limited to the end of the caret's line + 1.
  virtual TCaretPos GetClampedCaretPos();
  virtual void SetCaretPos(TCaretPos pos);
  virtual void SetClampedCaretPos(TCaretPos& pos);
  virtual void SetCommandVisible(int index, bool visible);
  virtual void SetCommandEnabled(int index, bool enabled);

  void SetModified(bool value);
  bool GetModified() const;
  // Asks 38119 when the text is modified; Yes saves. A derived editor whose
  // Save stores into its item calls it from its own destructor, while its
  // Save still can run; the base destructor then asks nothing more.
  // At an ending nobody can answer, and the answer would be No: a text of
  // its own file (SavesIntoProject false) is kept instead (KeepTextAtEnding).
  // False when a Yes did not reach the file (the Save As dialog cancelled,
  // the write refused): what was to close must stay.
  bool QuerySave();
  // The question before anything replaces or clears the text (New, Open, a
  // file loaded into the page): false unless the text was saved or the user
  // let it go (No).
  bool AskToSave();
  // The page's own close asks here before it closes anything: false (a
  // Cancel, Escape, the box closed, a Yes that did not save) keeps the page;
  // once answered, the page's freeing asks nothing more.
  bool AskBeforeClose();
  // The program ends with this page's text modified and no project to keep it
  // in: the text goes to a kept copy (core/KeptTexts.h), never over the
  // page's file, and one line says where. True when there was such a text and
  // it was kept. `windowStands`: the line goes to the message panel too.
  bool KeepTextAtEnding(bool windowStands);
  // KeepTextAtEnding for every live editor, before an ending tears the pages down.
  static void KeepAllTextsAtEnding(bool windowStands);
  // How many texts the ending kept, and how many it could not keep (each
  // said with its reason): the program's status says the latter too.
  static int TextsKeptAtEnding();
  static int TextsLostAtEnding();
  // The program's close, before anything closes: every modified text of its
  // own file is asked about (38119). False when a Yes did not reach the file
  // (its Save As dialog cancelled, a write refused): the close stops there,
  // as the text exists nowhere else. A No is the user's and is not asked
  // again as the page closes.
  static bool AskAllBeforeClose();
  // When a kept copy of this page's text waits (its file's, or the untitled
  // page's when it has no file), asks whether to load it: Yes loads it as
  // unsaved changes, its copy kept until they are settled (TTakenBackCopy:
  // saved, let go, or kept anew by an ending), No drops it and offers the
  // next, Cancel leaves it and the rest for the next open. 0 always.
  int OfferKeptText();
  // The name the kept copies of an untitled page go by: its kind of text.
  AnsiString UntitledName = "untitled.txt";
  void NotifyViewState();
  void RestoreViewState(const AnsiString& text);
  // The frame's command factory: ids of its own table only.
  ICommand* CreateCommand(int commandId, const AnsiString& text);
  // The name this frame goes by in its commands' parameter texts.
  TPayloadToken Token() const { return FToken; }
  // The live frame of a token, or null.
  static TfrSEditor* FromToken(TPayloadToken token);
  // The file name of the text; empty for a new text.
  const AnsiString& FileName() const { return FSaveFileName; }

  // Find and replace dialogs' handlers.
  void dlgFindTextFind(TObject* Sender);
  void dlgReplaceFind(TObject* Sender);
  void dlgReplaceReplace(TObject* Sender);

  TNotifyEvent OnTextChange;
  std::function<void(const AnsiString& viewState)> OnViewState;
  bool FindFromTop = false;
  AnsiString FileFilter;
  TCommandQueue* CommandQueue = nullptr;
  TCustomViewer* Viewer = nullptr;
  TSynEdit* SynEdit1 = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  TFindDialog* dlgFindText = nullptr;
  TReplaceDialog* dlgReplace = nullptr;

 protected:
  void QuerySaveOnce();
  // For an editor whose text is its item's (SavesIntoProject), from its own
  // destructor while its Save still stores into the item: what is still
  // marked goes into the item, and the base's freeing asks nothing and keeps
  // no copy of its own. The item's questions (the POU's, the project's, the
  // library's) and an ending's working copy cover it from there.
  void LeaveTextToItem();
  // Writes the text (trailing blanks trimmed, CR LF) to `fileName`; 0 or 15203.
  int WriteTo(const AnsiString& fileName);

 private:
  void SynEdit1Change(TObject* Sender);
  void SynEdit1StatusChange(TObject* Sender, unsigned changes);
  void LoadHighlighter(const AnsiString& definitionFile);
  // Save, answering whether the text reached its file.
  bool SaveAnswered();
  // A Yes whose save did not happen, said on the page's status bar.
  void SayOnPage(TChangesAnswer answer);
  // The page's file, or its untitled name.
  AnsiString PageName() const;
  // The file the page is bound to, on its status bar: which file Save
  // writes is never a guess. Nothing while it is bound to none.
  void ShowFileName();

  AnsiString FOpenFileName;
  AnsiString FSaveFileName;
  // The version of the page's file its text was read from or last saved to
  // (a text taken back from a kept copy: the version that copy was made
  // over): Save writes over no other unasked.
  TFileIdentity FSeen;
  bool FSaveAsked = false;
  // The page is being freed: its question can no longer keep it.
  bool FFreeing = false;
  // The text an ending kept last, so that it is kept once.
  AnsiString FKeptText;
  // The kept copy the text was taken back from, until the text is settled.
  TTakenBackCopy FTaken;
  std::unique_ptr<TSynCustomHighlighter> FHighlighter;
  std::unique_ptr<TPayload> FSelf;
  TPayloadToken FToken = 0;
};
