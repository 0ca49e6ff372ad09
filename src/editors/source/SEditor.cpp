#include "editors/source/SEditor.h"

#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "core/ChangesQuestion.h"
#include "core/CommandQueue.h"
#include "core/KeptTexts.h"
#include "core/MessageBoxes.h"
#include "core/SeenFiles.h"
#include "core/WriteFailures.h"
#include "editors/source/SEditorTexts.h"
#include "highlighter/SourceHighlighter.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/UiServices.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/Dialogs.h"
#include "vcl/QtText.h"
#include "vcl/SynEdit.h"

namespace {

// The status panel's words for the file a page is bound to.
constexpr MessageId kBoundFile = 42322;

constexpr int kFileAccessFailed = 15203;
constexpr MessageId kNotSavedShort = 41402;

CommandTableRow Row(int id, const char* name, int caption, const char* shortcut, int hint) {
  CommandTableRow r{};
  r.CommandId = id;
  std::snprintf(r.CommandName, sizeof r.CommandName, "%s", name);
  r.CaptionId = caption;
  std::snprintf(r.ShortCut, sizeof r.ShortCut, "%s", shortcut);
  r.HintId = hint;
  return r;
}

// The live editors, for the ending to reach each before the pages go.
std::vector<TfrSEditor*>& LiveEditors() {
  static std::vector<TfrSEditor*> live;
  return live;
}

int ReportFileError(const AnsiString& fileName) {
  SetMessageParam(0, fileName);
  ShowMessageById(kFileAccessFailed);
  return kFileAccessFailed;
}

}  // namespace

// ORDER: TSEditorCommand, the command classes and the hiding bits.
const CommandTableRow SynEdCommandTable[kSEditorCommandCount + 1] = {
    Row(0, "MaSyEdNew", 38089, "", 38102),
    Row(1, "MaSyEdOpen", 38090, "CTRL+O", 38103),
    Row(2, "MaSyEdSave", 38091, "CTRL+S", 38104),
    Row(3, "MaSyEdSaveAs", 38092, "", 38105),
    Row(4, "MaSyEdCopy", 38093, "CTRL+C", 38106),
    Row(5, "MaSyEdCut", 38094, "CTRL+X", 38107),
    Row(6, "MaSyEdPaste", 38095, "CTRL+V", 38108),
    Row(7, "MaSyEdFind", 38096, "CTRL+F", 38109),
    Row(8, "MaSyEdReplace", 38097, "CTRL+R", 38110),
    Row(9, "MaSyEdFont", 38098, "", 38111),
    Row(10, "MaSyEdPrint", 38099, "", 38112),
    Row(11, "MaSyEdPreview", 38100, "", 38113),
    Row(12, "MaSyEdClose", 38101, "CTRL+F4", 38114),
    Row(CommandTableEnd, "", 0, "", 0),
};

const char* const SynEdToolGroupList[] = {
    "_STG_", "Comandos||Commands", "MaSyEdNew", "MaSyEdOpen", "MaSyEdSave", "MaSyEdSaveAs", "-",
    "MaSyEdCopy", "MaSyEdCut", "MaSyEdPaste", "-", "MaSyEdFind", "MaSyEdReplace", "MaSyEdFont", "-",
    "MaSyEdPrint", "MaSyEdPreview", "_ETG_", "_STG_", "Comandos||Commands", "MaSyEdClose", "_ETG_", ""};

const char* const SynEdPopupList[] = {"MaSyEdOpen", "MaSyEdSave", "MaSyEdSaveAs", "-", "MaSyEdCopy",
                                      "MaSyEdCut", "MaSyEdPaste", "-", "MaSyEdFind", "MaSyEdReplace",
                                      "MaSyEdFont", "-", "MaSyEdClose", ""};

TfrSEditor::TfrSEditor(TComponent* AOwner, const AnsiString& definitionFile, TCustomViewer* viewer)
    : TFrame(AOwner), FileFilter("All files (*.*)|*.*"), Viewer(viewer) {
  SetName("frSEditor");
  SetAlign(alClient);
  FSelf = std::make_unique<TLentObject<TfrSEditor>>(pkSourceEditorFrame, this);
  FToken = payload_tokens::Lend(FSelf.get());

  StatusBar1 = new TStatusBar(this);
  StatusBar1->SetName("StatusBar1");
  StatusBar1->SetParent(this);
  StatusBar1->SetBounds(0, 0, 400, 19);
  StatusBar1->SetAlign(alBottom);
  const int widths[kEditorStatusPanels + 1] = {70, 70, 80, 80, 80, 90, 200};
  for (int w : widths) StatusBar1->Panels()->Add()->SetWidth(w);

  SynEdit1 = new TSynEdit(this);
  SynEdit1->SetName("SynEdit1");
  SynEdit1->SetParent(this);
  SynEdit1->SetAlign(alClient);
  SynEdit1->SetEditorFont("Courier New", 10);
  SynEdit1->OnChange = [this](TObject* s) { SynEdit1Change(s); };

  dlgFindText = new TFindDialog(this);
  dlgFindText->SetName("dlgFindText");
  dlgFindText->OnFind = [this](TObject* s) { dlgFindTextFind(s); };
  dlgReplace = new TReplaceDialog(this);
  dlgReplace->SetName("dlgReplace");
  dlgReplace->OnFind = [this](TObject* s) { dlgReplaceFind(s); };
  dlgReplace->OnReplace = [this](TObject* s) { dlgReplaceReplace(s); };

  // The highlighter finds a bare name in its own folders (never the current
  // one) and answers a missing file with no highlighter and no message.
  if (!definitionFile.empty()) LoadHighlighter(definitionFile);

  CommandQueue = Viewer->AddCommandTable(SynEdCommandTable);
  if (CommandQueue) {
    CommandQueue->Factory = [this](int id, const AnsiString& text) { return CreateCommand(id, text); };
    CommandQueue->UndoRecording = true;
    auto* parent = dynamic_cast<TWinControl*>(AOwner);
    Viewer->CreateControlBar(parent ? parent : this);
    Viewer->AddActions(CommandQueue, SynEdCommandTable, SynEdToolGroupList);
    SynEdit1->SetPopupMenu(Viewer->CreatePopupMenu(this, CommandQueue, SynEdPopupList));
    // The keys its buttons show work wherever the focus is beside them, on
    // the page's other buttons too, not only in the text.
    Viewer->BindTableKeys(CommandQueue, Viewer->ControlBar() ? Viewer->ControlBar()->Parent() : parent);
  }

  SynEdit1->OnStatusChange = [this](TObject* s, unsigned c) { SynEdit1StatusChange(s, c); };
  SynEdit1->OnEnter = [this](TObject*) { NotifyViewState(); };
  SynEdit1StatusChange(nullptr, scAll);
  LiveEditors().push_back(this);
}

TfrSEditor::~TfrSEditor() {
  // A page's viewer goes before the page's frame: its actions must not be
  // reached from here.
  CommandQueue = nullptr;
  QuerySaveOnce();
  LiveEditors().erase(std::remove(LiveEditors().begin(), LiveEditors().end(), this), LiveEditors().end());
  payload_tokens::Revoke(FToken);
  // The editor goes with the frame's components after this body: it must not
  // call back into a half-destroyed frame.
  SynEdit1->OnChange = nullptr;
  SynEdit1->OnStatusChange = nullptr;
  SynEdit1->OnEnter = nullptr;
  SynEdit1->OnExit = nullptr;
  SynEdit1->SetHighlighter(nullptr);
}

TfrSEditor* TfrSEditor::FromToken(TPayloadToken token) {
  return TLentObject<TfrSEditor>::Borrow(token, pkSourceEditorFrame);
}

void TfrSEditor::LoadHighlighter(const AnsiString& definitionFile) {
  // A definition that cannot be used costs the colours, never the editor.
  AnsiString error;
  try {
    std::unique_ptr<TSynCustomHighlighter> h = CreateSourceHighlighter(definitionFile, Owner(), error);
    if (error.empty() && h) {
      FHighlighter = std::move(h);
      SynEdit1->SetHighlighter(FHighlighter.get());
    }
  } catch (const std::exception& e) {
    error = ExceptionText(e);
  } catch (...) {
    error = definitionFile;
  }
  if (!error.empty()) ShowMessageString(error);
}

void TfrSEditor::SynEdit1Change(TObject* Sender) {
  if (StatusBar1 && !StatusBar1->Panels()->Items(kEditorStatusPanels - 1)->Text().empty()) {
    StatusBar1->Panels()->Items(kEditorStatusPanels - 1)->SetText("");
    StatusBar1->SetHint("");
  }
  SetCommandEnabled(FOpenFileName.empty() ? cmdSyEdSaveAs : cmdSyEdSave, true);
  if (OnTextChange) OnTextChange(Sender);
}

void TfrSEditor::SynEdit1StatusChange(TObject*, unsigned changes) {
  const unsigned panels = StatusPanelsFor(changes);
  if (!panels) return;
  TEditorStatus status;
  status.Line = SynEdit1->CaretY();
  status.Column = SynEdit1->CaretX();
  status.InsertMode = SynEdit1->InsertMode();
  status.Modified = SynEdit1->Modified();
  status.ReadOnly = SynEdit1->ReadOnly();
  for (int p = 0; p < 5; ++p)
    if (panels & (1u << p)) StatusBar1->Panels()->Items(p)->SetText(StatusPanelText(p, status));
  if (panels & 0x8) SetCommandEnabled(cmdSyEdSave, status.Modified);
}

void TfrSEditor::SetModified(bool value) {
  // Unmodified, the text holds nothing its file does not (saved), or another
  // text replaced it once it was saved or let go: a copy it was taken back
  // from is settled.
  if (!value) FTaken.Settle();
  SynEdit1->SetModified(value);
  SetCommandEnabled(cmdSyEdSave, value);
}

bool TfrSEditor::GetModified() const { return SynEdit1->Modified(); }

AnsiString TfrSEditor::PageName() const { return FSaveFileName.empty() ? UntitledName : FSaveFileName; }

void TfrSEditor::ShowFileName() {
  if (!StatusBar1) return;
  const AnsiString text = FSaveFileName.empty() ? AnsiString() : MessageTextWith(kBoundFile, {FSaveFileName});
  TStatusPanel* panel = StatusBar1->Panels()->Items(kFileNamePanel);
  panel->SetText(text);
  // A long folder's name may not fit: the whole of it on the panel's tip.
  if (QLabel* label = panel->Label()) label->setToolTip(AnsiToQString(text));
}

bool TfrSEditor::SaveAnswered() {
  Save();
  // Only a text that reached its file counts: a Save As given up or a write
  // refused leaves it modified.
  return !GetModified();
}

bool TfrSEditor::AskToSave() {
  if (!GetModified()) return true;
  const TChangesAnswer answer = AskBeforeChangesGo(38120, {}, PageName(), [this] { return SaveAnswered(); });
  SayOnPage(answer);
  return MayGoOn(answer);
}

void TfrSEditor::SayOnPage(TChangesAnswer answer) {
  // The page is where its user looks: its status bar says it too, in short
  // with the console's line as its hint, until the text changes.
  if (answer != TChangesAnswer::NotSaved || !StatusBar1) return;
  StatusBar1->Panels()->Items(kEditorStatusPanels - 1)->SetText(GetMessageText(kNotSavedShort));
  StatusBar1->SetHint(MessageTextWith(kSaveDidNotHappen, {PageName()}));
}

int TfrSEditor::New() {
  if (!AskToSave()) return 0;
  SynEdit1->Lines()->Clear();
  SetModified(false);
  FOpenFileName.clear();
  FSaveFileName.clear();
  FSeen = TFileIdentity{};
  ShowFileName();
  return 0;
}

int TfrSEditor::Open() {
  if (!AskToSave()) return 0;
  TFileDialogOptions options(TFileDialog::SourcePageOpen);
  options.Filter = FileFilter;
  options.FileName = FOpenFileName;
  options.FileMustExist = true;
  AnsiString chosen;
  if (!UiServices().OpenFileDialog(options, chosen)) return 0;
  FSaveFileName = chosen;
  ShowFileName();
  const int result = LoadFromFile(chosen);
  return result == 0 ? OfferKeptText() : result;
}

int TfrSEditor::LoadFromFile(const AnsiString& fileName) {
  std::error_code ec;
  if (!std::filesystem::exists(ToOsPath(fileName), ec)) return -1;
  // A folder or device in place of a file is as unreadable as a locked file.
  if (!std::filesystem::is_regular_file(ToOsPath(fileName), ec)) return ReportFileError(fileName);
  std::string bytes;
  TFileIdentity read;
  if (!ReadSeenFile(fileName, bytes, read)) return ReportFileError(fileName);
  FSeen = read;
  SynEdit1->SetText(bytes);
  FSaveFileName = fileName;
  FOpenFileName = fileName;
  ShowFileName();
  SetModified(false);
  SetCommandEnabled(cmdSyEdSaveAs, true);
  return 0;
}

int TfrSEditor::WriteTo(const AnsiString& fileName) {
  const AnsiString text = SynEdit1->TrimmedText();
  // Replaced whole, so a failed write leaves the old file as it was; the
  // refusal names the file and the reason (a full disk, a folder that is not
  // there).
  const TWriteFailureWatch writes;
  if (ReplaceFileContents(fileName, text.data(), text.size()) == TReplaceError::None) return 0;
  const int named = NamedWriteFailure(kFileAccessFailed, writes);
  if (named == kFileAccessFailed) return ReportFileError(fileName);
  ShowMessageById(named);
  return named;
}

int TfrSEditor::Save() {
  if (FSaveFileName.empty()) return SaveAs();
  // Written by someone else since the page read it (another editor, a
  // pull): the text stays unsaved unless the user says to replace that.
  if (!MayWriteOver(FSaveFileName, FSeen, kAskPageOverNewer)) return kFailureReported;
  const int result = WriteTo(FSaveFileName);
  if (result == 0) FSeen = NoteWritten(FSaveFileName);
  // Only a text that reached its file counts as saved.
  if (result == 0) SetModified(false);
  return result;
}

int TfrSEditor::SaveAs() {
  TFileDialogOptions options(TFileDialog::SourcePageSaveAs);
  options.Filter = FileFilter;
  options.FileName = FSaveFileName;
  AnsiString chosen;
  if (!UiServices().SaveFileDialog(options, chosen)) return 0;
  const AnsiString previous = FSaveFileName;
  FSaveFileName = chosen;
  std::error_code ec;
  if (std::filesystem::exists(ToOsPath(chosen), ec)) {
    if (ShowMessageNamingFile(38168, chosen) != 0) {
      // A refused name must not become the target of the next Save.
      FSaveFileName = previous;
      return 0;
    }
    // The user has just said to replace a file that stands there. One this
    // page (or another of this run) read and someone else wrote since is
    // still asked about with its dates: the question of a name that exists
    // tells nothing of that other write.
    const TFileIdentity before = FSeen, seen = chosen == previous ? FSeen : SeenVersion(chosen);
    FSeen = seen.known ? seen : TFileIdentity::Of(chosen);
    if (const int result = Save()) {
      // Nothing was saved: the page goes on as it was.
      FSaveFileName = previous;
      FSeen = before;
      return result;
    }
  }
  if (const int result = WriteTo(chosen)) {
    FSaveFileName = previous;
    return result;
  }
  FOpenFileName = chosen;
  return LoadFromFile(chosen);
}

int TfrSEditor::Reload() {
  const TCaretPos caret = GetCaretPos();
  const int top = SynEdit1->TopLine();
  const int left = SynEdit1->LeftChar();
  const int result = Open();
  if (result == 0) {
    SynEdit1->SetTopLine(top);
    SynEdit1->SetLeftChar(left);
    SetCaretPos(caret);
  }
  return result;
}

int TfrSEditor::Copy() {
  if (SynEdit1->SelLength() != 0) SynEdit1->CopyToClipboard();
  return 0;
}

int TfrSEditor::Cut() {
  SynEdit1->CutToClipboard();
  return 0;
}

int TfrSEditor::Paste() {
  SynEdit1->PasteFromClipboard();
  return 0;
}

int TfrSEditor::Find() {
  dlgFindText->SetFindText(SynEdit1->WordAtRowCol(SynEdit1->CaretX(), SynEdit1->CaretY()));
  dlgFindText->Execute();
  return 0;
}

int TfrSEditor::Replace() {
  dlgReplace->SetFindText(SynEdit1->WordAtRowCol(SynEdit1->CaretX(), SynEdit1->CaretY()));
  dlgReplace->Execute();
  return 0;
}

int TfrSEditor::ChooseFont() {
  // The chooser's font text: "F:bold,italic,underline,strikeout,colour,size,face".
  AnsiString text = "F:0,0,0,0,0," + std::to_string(SynEdit1->FontSize()) + "," + SynEdit1->FontName();
  if (!UiServices().ChooseFont(text, true)) return 0;
  std::vector<AnsiString> fields;
  std::size_t start = text.rfind(':') == AnsiString::npos ? 0 : text.find(':') + 1;
  for (int i = 0; i < 6; ++i) {
    const std::size_t comma = text.find(',', start);
    if (comma == AnsiString::npos) return 0;
    fields.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
  const int size = std::atoi(fields[5].c_str());
  SynEdit1->SetEditorFont(text.substr(start), size > 0 ? size : SynEdit1->FontSize());
  return 0;
}

int TfrSEditor::Print() { return -1; }
int TfrSEditor::Preview() { return -1; }

TCaretPos TfrSEditor::GetCaretPos() { return TCaretPos{SynEdit1->CaretX(), SynEdit1->CaretY()}; }

TCaretPos TfrSEditor::GetClampedCaretPos() {
  TCaretPos p = GetCaretPos();
  const int limit = static_cast<int>(SynEdit1->LineText(p.Y).size()) + 1;
  if (p.X > limit) p.X = limit;
  return p;
}

void TfrSEditor::SetCaretPos(TCaretPos pos) {
  SynEdit1->SetCaretY(pos.Y);
  SynEdit1->SetCaretX(pos.X);
}

void TfrSEditor::SetClampedCaretPos(TCaretPos& pos) {
  SynEdit1->SetCaretY(pos.Y);
  const int limit = static_cast<int>(SynEdit1->LineText(SynEdit1->CaretY()).size()) + 1;
  if (pos.X > limit) pos.X = limit;
  SynEdit1->SetCaretX(pos.X);
}

void TfrSEditor::SetCommandVisible(int index, bool visible) {
  if (CommandQueue) Viewer->SetActionVisible(CommandQueue, index, visible);
}

void TfrSEditor::SetCommandEnabled(int index, bool enabled) {
  if (CommandQueue) Viewer->SetActionEnabled(CommandQueue, index, enabled);
}

bool TfrSEditor::QuerySave() {
  if (!SynEdit1 || !GetModified()) return true;
  // At an ending the box answers No by itself, and the typed text would be
  // lost: an ending that comes before the question, or while it is open,
  // keeps the text, as a user's No never would.
  if (TerminationRequested() && KeepTextAtEnding(false)) return true;
  // A page being freed can no longer stay: what its question leaves is kept
  // (QuerySaveOnce), and that line says where, not that nothing closed.
  const TChangesAnswer answer =
      AskBeforeChangesGo(38119, {}, FFreeing ? AnsiString() : PageName(), [this] { return SaveAnswered(); });
  // The user's No lets the text go, and the copy it was taken back from.
  if (answer == TChangesAnswer::LetGo) FTaken.Settle();
  if (!FFreeing) SayOnPage(answer);
  if (TerminationRequested()) {
    if (answer != TChangesAnswer::Saved) KeepTextAtEnding(false);
    return true;
  }
  // Cancel, Escape, the box closed, a Yes whose save did not happen: the
  // user backed out of the close, which stops with the page and its text as
  // they were.
  return MayGoOn(answer);
}

bool TfrSEditor::AskBeforeClose() {
  if (FSaveAsked) return true;
  if (!QuerySave()) return false;
  FSaveAsked = true;
  return true;
}

namespace {
int gTextsKept = 0;
int gTextsLost = 0;
}  // namespace

int TfrSEditor::TextsKeptAtEnding() { return gTextsKept; }
int TfrSEditor::TextsLostAtEnding() { return gTextsLost; }

bool TfrSEditor::KeepTextAtEnding(bool windowStands) {
  if (!SynEdit1 || !GetModified() || SavesIntoProject() || SynEdit1->ReadOnly()) return false;
  // Kept once: an ending that reaches the page twice (the display lost while
  // its close question is open, then the question's own return) would leave
  // a second copy that the next open offers after the first was answered.
  if (FKeptText == SynEdit1->Text()) return true;
  const AnsiString page = FSaveFileName.empty() ? UntitledName : FSaveFileName;
  AnsiString kept, failure;
  const bool done = KeepPageText(FSaveFileName, UntitledName, SynEdit1->Text(), kept, failure,
                                 FSaveFileName.empty() ? TFileIdentity{} : FSeen);
  // The display's loss is told from inside the write that keeps the text
  // (the platform's messages come while it runs), and the ending that comes
  // again there keeps the same text under the same name first: kept, by it,
  // which has said so.
  if (!done && FKeptText == SynEdit1->Text()) {
    FSaveAsked = true;
    return true;
  }
  ++(done ? gTextsKept : gTextsLost);
  if (done) {
    FKeptText = SynEdit1->Text();
    // The newer copy stands for the text now.
    FTaken.Settle();
  }
  ReportKeptText(done ? MessageTextWith(kTextKeptAtEnding, {page, kept})
                      : MessageTextWith(kTextNotKeptAtEnding, {page, failure}),
                 windowStands);
  // Said once: the page's close that follows asks nothing more. The mark
  // stays: the text is still not in its file.
  FSaveAsked = true;
  return done;
}

bool TfrSEditor::AskAllBeforeClose() {
  const std::vector<TfrSEditor*> live = LiveEditors();
  for (TfrSEditor* editor : live) {
    if (std::find(LiveEditors().begin(), LiveEditors().end(), editor) == LiveEditors().end()) continue;
    if (editor->FSaveAsked || !editor->SynEdit1 || !editor->GetModified() || editor->SavesIntoProject() ||
        editor->SynEdit1->ReadOnly())
      continue;
    if (!editor->QuerySave()) return false;
    editor->FSaveAsked = true;
  }
  return true;
}

void TfrSEditor::KeepAllTextsAtEnding(bool windowStands) {
  const std::vector<TfrSEditor*> live = LiveEditors();
  for (TfrSEditor* editor : live)
    if (std::find(LiveEditors().begin(), LiveEditors().end(), editor) != LiveEditors().end())
      editor->KeepTextAtEnding(windowStands);
}

int TfrSEditor::OfferKeptText() {
  if (!SynEdit1) return 0;
  // Every copy waiting is offered in turn: a No drops it and the next is
  // asked about. A Yes stops there, as the next copy would replace the text
  // just taken (which is no longer kept); Cancel leaves the rest for later.
  for (const AnsiString& kept : FindKeptTexts(FSaveFileName, UntitledName)) {
    // A copy another page took back is that page's text now, and the copy
    // what it outlives a kill by until it is settled: offered here again,
    // a No would drop it, a Yes make a second page of the same text.
    const std::vector<TfrSEditor*>& live = LiveEditors();
    if (std::any_of(live.begin(), live.end(), [&](const TfrSEditor* e) { return e->FTaken.Copy() == kept; })) continue;
    // Written since the text was kept over it: said, with both dates, as
    // a Yes and then a Save would replace that work.
    const TFileIdentity over = FSaveFileName.empty() ? TFileIdentity{} : KeptTextOver(kept);
    const TFileIdentity now = TFileIdentity::Of(FSaveFileName);
    const bool replaced = over.known && now.known && !StillTheNotedVersion(FSaveFileName, now, over);
    const std::pair<AnsiString, AnsiString> dates = VersionDates(over, now);
    const int answer = replaced ? ShowMessageWith(kKeptTextOverChangedFile, {PageName(), kept, dates.first, dates.second})
                                : ShowMessageWith(kKeptTextOffered, {PageName(), kept});
    if (answer == -1) {
      DropKeptText(kept);
      continue;
    }
    if (answer != 0) return 0;
    std::string bytes;
    if (!ReadKeptText(kept, bytes)) {
      ReportFileError(kept);
      return 0;
    }
    SynEdit1->SetText(bytes);
    // Taken, not saved: the page's file changes only when the user saves,
    // and the copy stays for the next start until then, as a project's
    // recovered changes keep theirs.
    SetModified(true);
    // The text is of the version it was kept over: Save asks before it
    // replaces a later one.
    if (replaced) FSeen = over;
    FTaken.Take(kept, DropKeptText);
    return 0;
  }
  return 0;
}

void TfrSEditor::LeaveTextToItem() {
  if (SynEdit1 && GetModified()) Save();
  FSaveAsked = true;
}

void TfrSEditor::QuerySaveOnce() {
  if (FSaveAsked) return;
  FSaveAsked = true;
  FFreeing = true;
  // Whatever the save does, the page goes on closing: a text the user did
  // not let go (Cancel, Escape, a save that did not happen) is kept as an
  // ending keeps it, and offered again when its file is next opened.
  try {
    if (!QuerySave()) KeepTextAtEnding(true);
  } catch (const std::exception& e) {
    ShowMessageString(ExceptionText(e));
  } catch (...) {
    ShowMessageById(1);
  }
}

void TfrSEditor::NotifyViewState() {
  if (OnViewState)
    OnViewState(FormatViewState(SynEdit1->CaretY(), SynEdit1->CaretX(), SynEdit1->TopLine(), SynEdit1->LeftChar()));
}

void TfrSEditor::RestoreViewState(const AnsiString& text) {
  int v[4];
  const int n = ParseViewState(text, v);
  if (n >= 1) SynEdit1->SetCaretY(v[0]);
  if (n >= 2) SynEdit1->SetCaretX(v[1]);
  if (n >= 3) SynEdit1->SetTopLine(v[2]);
  if (n >= 4) SynEdit1->SetLeftChar(v[3]);
}

void TfrSEditor::dlgFindTextFind(TObject* Sender) {
  const unsigned o = dlgFindText->Options();
  // Each Find Next goes on from the caret; the restart question brings the
  // caret to the top instead of an entire-scope search.
  TSynSearchOptions options = 0;
  if (!(o & frDown)) options |= ssoBackwards;
  if (SynEdit1->SelLength() != 0) options |= ssoSelectedOnly;
  if (o & frWholeWord) options |= ssoWholeWord;
  if (o & frMatchCase) options |= ssoMatchCase;
  if (FindFromTop) {
    SynEdit1->SetCaretX(1);
    SynEdit1->SetCaretY(1);
    FindFromTop = false;
  }
  if (SynEdit1->SearchReplace(dlgFindText->FindText(), "", options) == 0) {
    if (ShowMessageById(15523) == 0) {
      FindFromTop = true;
      dlgFindTextFind(Sender);
    }
  }
}

void TfrSEditor::dlgReplaceFind(TObject* Sender) {
  dlgFindText->SetOptions(dlgReplace->Options());
  dlgFindText->SetFindText(dlgReplace->FindText());
  dlgFindTextFind(Sender);
}

void TfrSEditor::dlgReplaceReplace(TObject*) {
  const unsigned o = dlgReplace->Options();
  TSynSearchOptions options = 0;
  // The match a search or a replacement leaves selected is no scope: Replace
  // All covers the whole text unless the user keeps it to the selection.
  if ((o & frSelectionOnly) && SynEdit1->SelLength() != 0) options |= ssoSelectedOnly;
  if (!(o & frDown)) options |= ssoBackwards;
  if (o & frReplace) options |= ssoReplace;
  if (o & frReplaceAll) options |= ssoReplaceAll;
  if (o & frWholeWord) options |= ssoWholeWord;
  if (o & frMatchCase) options |= ssoMatchCase;
  const int count = SynEdit1->SearchReplace(dlgReplace->FindText(), dlgReplace->ReplaceText(), options);
  if (o & frReplaceAll) {
    SetMessageParam(0, std::to_string(count));
    ShowMessageById(count == 0 ? 15525 : 15526);
  }
}
