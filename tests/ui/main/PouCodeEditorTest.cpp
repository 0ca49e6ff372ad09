// A new function block in the running program: named and given a C body in
// the New POU dialog, written in the C editor on the Code page of its POU
// editor, saved with the project and found again after a reopen.
#include "MainWindowSupport.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "code_items/STCode.h"
#include "core/AppSupport.h"
#include "editors/grid/LocalVarEditor.h"
#include "editors/source/CEditorCustom.h"
#include "editors/source/IECCustomEditor.h"
#include "editors/source/RstEditorCustom.h"
#include "panels/work/EditorPanels.h"
#include "project/CCode.h"
#include "project/POUElement.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/main/ModelHandlers.h"
#include "ui/main/WorkViewer.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"
#include "vcl/StdCtrls.h"
#include "vcl/SynEdit.h"

namespace {

using mainwindowtest::PumpAll;

// Type ids looked for or passed on below: kPous is the folder that Pous() searches for, kFBlock
// goes with WM_ADD_ITEM as the kind of item to add.
constexpr int kPous = 11500;
constexpr int kFBlock = 11620;
constexpr MessageId kSaveProjectQuestion = 28004;

// The tests start from a window, then create a project at `path`; until that is done the POU
// lookups have nothing of the test's own to find. Message boxes are answered from the queue in
// `ui`, which also records them, so a test clears it before the step whose boxes it counts.
class PouCodeEditorTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  // The two project options are set between the base set-up and Create(), so the window is made
  // with them already on. The last Clear drops whatever the start of the window recorded.
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    path = root + "proj/Pumps.dpk";
    savedMode = GetAppSupport()->Mode;
    ui.Clear();
  }
  // The hook goes first: it refers to locals of NewBlock, which returns with the hook still set
  // when no POU folder is found. Mode belongs to the shared application support, so the value read
  // in SetUp is put back for whatever runs next.
  void TearDown() override {
    SetModalFormHook(nullptr);
    GetAppSupport()->Mode = savedMode;
    TMainWindowFixture::TearDown();
  }
  // Gives back the message's own result, which the tests read as 0 for success. The queue is
  // pumped before returning, so work posted by the handler is done when the caller looks at the
  // items.
  LRESULT SendPath(UINT msg, const std::string& file) {
    const LRESULT r = TModelHandlers::SendProjectPath(form->Handle(), msg, 0, file);
    PumpAll();
    return r;
  }
  // Searches depth first and tests the item itself before its children, so the first match in tree
  // order wins. A null item gives null, which lets callers pass on the result of a failed lookup.
  static TCustomXItem* FindOfType(TCustomXItem* item, int type) {
    if (!item) return nullptr;
    if (item->TypeId == type) return item;
    for (int i = 0; i < item->GetChildCount(); ++i)
      if (TCustomXItem* found = FindOfType(item->GetChild(i), type)) return found;
    return nullptr;
  }
  // Takes every loaded item in turn as the root of a search. Nothing is cached, because a reload
  // replaces the items and a kept pointer would lead to a freed one.
  static TCustomXItem* Pous() {
    for (int i = 0; i < LoadedItems().Count(); ++i)
      if (TCustomXItem* found = FindOfType(FindItemById(LoadedItems().GetId(i)), kPous)) return found;
    return nullptr;
  }
  // The page is looked up by the item's id after the message has been worked off. The result is
  // null when no page opened or when the page is not a POU editor; `key` is only there to receive
  // the lookup's second result.
  TfrIECCustomEditor* OpenPou(TCustomXItem* pou) {
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2104, static_cast<LPARAM>(pou->Id));
    PumpAll();
    int key = 0;
    auto* page = dynamic_cast<TPnPouEditor*>(form->GetWorkViewer()->FindPageOfItem(pou->Id, key));
    return page ? page->Frame() : nullptr;
  }
  // A function block named in the New POU dialog by its widgets, with a C body.
  TCustomXItem* NewBlock(const char* typed) {
    // Counts the dialogs shown, so that no dialog and a second dialog both fail the check for 1
    // below.
    int asked = 0;
    // Installed before the message is posted, since the dialog runs inside PumpAll(). It captures
    // by reference and may therefore not outlive this call. A failed ASSERT in it leaves only the
    // lambda; NewBlock still goes on to its count checks.
    SetModalFormHook([&](TForm* dialog) {
      ++asked;
      auto* name = dynamic_cast<TEdit*>(dialog->FindComponent("Edit1"));
      auto* language = dynamic_cast<TComboBox*>(dialog->FindComponent("ComboBox1"));
      ASSERT_TRUE(name && language);
      EXPECT_EQ(dialog->Caption(), "POU-Function Block");
      // Selected first so that the typed name replaces the text in the field instead of being
      // added to it.
      name->Edit()->selectAll();
      QTest::keyClicks(name->Edit(), typed);
      // The list changes by its explicit keys: Alt+Down opens it, Enter takes the entry.
      QTest::keyClick(language->ComboBox(), Qt::Key_Down, Qt::AltModifier);
      // One step down from the entry the list opens on; that this is C is what the first test
      // confirms by finding a C body in the new block.
      QTest::keyClick(language->ComboBox()->view(), Qt::Key_Down);
      QTest::keyClick(language->ComboBox()->view(), Qt::Key_Return);
      QTest::mouseClick(dynamic_cast<TButton*>(dialog->FindComponent("BitBtn1"))->Button(), Qt::LeftButton);
    });
    TCustomXItem* pous = Pous();
    if (!pous) return nullptr;
    const int before = pous->GetChildCount();
    // Posted, not sent: the call returns at once and the modal dialog comes up while PumpAll()
    // runs.
    PostMessage(form->Handle(), WM_ADD_ITEM, static_cast<WPARAM>(pous->Id), kFBlock);
    PumpAll();
    SetModalFormHook(nullptr);
    EXPECT_EQ(asked, 1);
    // Only exactly one more child counts as success; with 2 children before, there must be 3 now,
    // and the new block is taken to be the last, at index 2.
    if (pous->GetChildCount() != before + 1) return nullptr;
    return pous->GetChild(pous->GetChildCount() - 1);
  }
  // Every item, frame and editor pointer taken before this call is stale after it, so callers find
  // the POU again by name. The save is judged by LastResult, as the message's result is not looked
  // at. An ASSERT here ends only this helper, not the test that called it.
  void SaveAndReopen() {
    ui.Clear();
    ui.QueueAnswer(IDYES);
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 3, 0);
    PumpAll();
    ASSERT_EQ(0, GetProjectFileManager()->LastResult);
    ui.Clear();
    ui.QueueAnswer(IDYES);
    ASSERT_EQ(0, SendPath(WM_PROJECT_LOAD, path));
  }
  // The folder is looked up anew on each pass, and a missing one ends the loop at once. Callers
  // give the name as the item stores it: "pump" typed in the dialog is found as "PUMP".
  static TCustomXItem* FindPou(const AnsiString& name) {
    for (int i = 0; Pous() && i < Pous()->GetChildCount(); ++i)
      if (Pous()->GetChild(i)->Name == name) return Pous()->GetChild(i);
    return nullptr;
  }
  std::string path;
  std::int32_t savedMode = -1;
};

TEST_F(PouCodeEditorTest, NewFunctionBlockInCWrittenSavedAndReopened) {
  ASSERT_EQ(0, SendPath(WM_PROJECT_CREATE, path));
  GetAppSupport()->Mode = 1;
  TCustomXItem* pou = NewBlock("pump");
  ASSERT_NE(pou, nullptr);
  EXPECT_EQ(pou->Name, "PUMP");
  auto* body = dynamic_cast<TCustomCCode*>(FindOfType(pou, kCCodeType));
  ASSERT_NE(body, nullptr);

  TfrIECCustomEditor* frame = OpenPou(pou);
  ASSERT_NE(frame, nullptr);
  auto* editor = dynamic_cast<TCEditorCustom*>(frame->CEditor);
  ASSERT_NE(editor, nullptr);
  EXPECT_NE(dynamic_cast<TRstEditorCustom*>(frame->DocEditor), nullptr);
  EXPECT_EQ(editor->SynEdit1->Text(), JoinCodeLines(SplitCodeLines(body->GetCodeText())));
  EXPECT_FALSE(editor->SynEdit1->ReadOnly());
  frame->SelectPage(ppCode);
  PumpAll();

  // Typing marks the body and the project; saving the page stores the text.
  body->SetModified(false);
  // Creating the block may have left these marks set; cleared here, they can only be true below
  // because of the typing.
  pou->SetModified(false);
  GetProjectFileManager()->Modified = false;
  const int lines = editor->SynEdit1->LineCount();
  // Column 1 of the last line. The 12 characters of "pump_on = 1;" then leave the caret at column
  // 13 of that line, the position looked for after the reopen.
  editor->SetCaretPos(TCaretPos{1, lines});
  editor->SynEdit1->SetFocus();
  QTest::keyClicks(editor->SynEdit1->Edit(), "pump_on = 1;");
  PumpAll();
  EXPECT_TRUE(body->IsModified());
  EXPECT_TRUE(GetProjectFileManager()->IsProjectModified());
  EXPECT_TRUE(pou->IsModified());
  // Typing sets the marks, but it is this call that has to bring the text into the body, and 0 is
  // its success.
  EXPECT_EQ(frame->SaveModifiedEditors(), 0);
  EXPECT_NE(body->GetCodeText().find("pump_on = 1;"), AnsiString::npos);
  // Copied now, as the editor goes with the old project. The new page must come up with the same
  // caret, so the position has to travel with the saved project.
  const TCaretPos caret = editor->GetCaretPos();

  SaveAndReopen();
  TCustomXItem* again = FindPou("PUMP");
  ASSERT_NE(again, nullptr);
  auto* reopenedBody = dynamic_cast<TCustomCCode*>(FindOfType(again, kCCodeType));
  ASSERT_NE(reopenedBody, nullptr);
  EXPECT_NE(reopenedBody->GetCodeText().find("pump_on = 1;"), AnsiString::npos);
  TfrIECCustomEditor* reopened = OpenPou(again);
  ASSERT_NE(reopened, nullptr);
  ASSERT_NE(reopened->CEditor, nullptr);
  EXPECT_EQ(reopened->CEditor->GetCaretPos().Y, caret.Y);
  EXPECT_EQ(reopened->CEditor->GetCaretPos().X, caret.X);
}

TEST_F(PouCodeEditorTest, TheVariablesPageOfANewBlockDeclaresItsLocals) {
  ASSERT_EQ(0, SendPath(WM_PROJECT_CREATE, path));
  GetAppSupport()->Mode = 1;
  TCustomXItem* pou = NewBlock("valve");
  ASSERT_NE(pou, nullptr);
  TfrIECCustomEditor* frame = OpenPou(pou);
  ASSERT_NE(frame, nullptr);
  frame->SelectPage(ppVariables);
  PumpAll();
  auto* grid = dynamic_cast<TLocalVarEditor*>(frame->LocalVarEditor);
  ASSERT_NE(grid, nullptr);
  for (int i = 0; i < 3; ++i) {
    grid->RequestAddRow();
    PumpAll();
  }
  // The new rows are the last three (a fresh list may begin with its placeholder row).
  const unsigned rows = grid->tvlGrid->RootNodeCount();
  // `rows` is unsigned: with fewer than three, rows - 3 below would wrap to a huge index. With 4
  // rows the new ones are at 1, 2 and 3.
  ASSERT_GE(rows, 3u);
  const char* names[] = {"opened", "closed", "travel"};
  for (int i = 0; i < 3; ++i) {
    PVirtualNode node = grid->tvlGrid->RootChild(rows - 3 + static_cast<unsigned>(i));
    // Row, focused cell and current column are all set before EditCell, so the editor opens on
    // this row's name. The edit widget is fetched again for each row, and Return ends the edit;
    // setText alone only fills the widget.
    grid->SetCurrentRow(node);
    grid->FocusCell(node, grid->ColName);
    grid->CurrentColumn = grid->ColName;
    grid->EditCell(grid->ColName);
    auto* edit = qobject_cast<QLineEdit*>(grid->tvlGrid->EditorWidget());
    ASSERT_NE(edit, nullptr);
    edit->setText(names[i]);
    QTest::keyClick(edit, Qt::Key_Return);
    PumpAll();
  }
  // The middle one of the three, "closed": with 4 rows this is index 2. The other two must survive
  // the deletion.
  grid->SetCurrentRow(grid->tvlGrid->RootChild(rows - 2));
  grid->RequestDeleteRow();
  PumpAll();
  // Reads the names from the item's variable records, not from the grid, so an edit that stayed in
  // the grid would not count. A missing POU or list gives an empty result. The names are copies,
  // which is why `now` can still be compared after the reload.
  auto localNames = [](TCustomXItem* p) {
    std::vector<AnsiString> out;
    auto* locals = p ? dynamic_cast<TCustomVariables*>(p->FindChildOfType(10320)) : nullptr;
    if (locals && locals->Vars)
      for (const TVarRecord* r : locals->Vars->Records) out.push_back(r->GetName());
    return out;
  };
  std::vector<AnsiString> now = localNames(pou);
  EXPECT_NE(std::find(now.begin(), now.end(), "opened"), now.end());
  EXPECT_EQ(std::find(now.begin(), now.end(), "closed"), now.end());

  SaveAndReopen();
  std::vector<AnsiString> back = localNames(FindPou("VALVE"));
  // Compares the complete lists, order included, so a lost, added or moved variable fails here.
  EXPECT_EQ(back, now);
  EXPECT_NE(std::find(back.begin(), back.end(), "travel"), back.end());
}

// Loading a project over an open one closes the open one's pages before its
// items go, or the pages would write their editor state into freed items.
TEST_F(PouCodeEditorTest, LoadingAnotherProjectClosesTheOldProjectsPagesFirst) {
  ASSERT_EQ(0, SendPath(WM_PROJECT_CREATE, path));
  GetAppSupport()->Mode = 1;
  TCustomXItem* pou = NewBlock("gate");
  ASSERT_NE(pou, nullptr);
  // Kept as a number because the item itself is freed by the load; the page and the item are both
  // looked up by it afterwards.
  const int id = pou->Id;
  ASSERT_NE(OpenPou(pou), nullptr);
  ui.Clear();
  // Answers No to the question about the unsaved new block, so the old project is dropped without
  // a save.
  ui.QueueAnswer(IDNO);
  // The new project cannot be opened, so no page of it comes in the old one's
  // place. It is there but damaged: a name that leads to no file is refused
  // before the old project is touched.
  const AnsiString damaged = root + "proj/Damaged.dpk";
  std::ofstream(damaged.c_str(), std::ios::binary) << "<no project";
  EXPECT_NE(0, SendPath(WM_PROJECT_LOAD, damaged));
  int key = 0;
  // The load failed, yet the old project is closed: neither its page nor its item may be found by
  // the id.
  EXPECT_EQ(form->GetWorkViewer()->FindPageOfItem(id, key), nullptr);
  EXPECT_EQ(FindItemById(id), nullptr);
}

// A build or a validation reads the items, so the open code pages' typed
// text goes into them first; a walk over pages without changes stores nothing.
TEST_F(PouCodeEditorTest, OpenCodePagesAreStoredBeforeABuildReadsTheItems) {
  ASSERT_EQ(0, SendPath(WM_PROJECT_CREATE, path));
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  ASSERT_TRUE(programs && programs->GetChildCount() > 0);
  auto* main = dynamic_cast<TPOUElement*>(programs->GetChild(0));
  ASSERT_NE(main, nullptr);
  auto* body = dynamic_cast<TSTCode*>(main->GetCodeImplem());
  ASSERT_NE(body, nullptr);
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2105, static_cast<LPARAM>(main->Id));
  PumpAll();
  auto* page = dynamic_cast<TPnSTEditor*>(form->GetWorkViewer()->FindPage(2105, main->Id));
  ASSERT_NE(page, nullptr);
  TfrIECCustomEditor* frame = page->Frame();
  ASSERT_TRUE(frame && frame->STEditor);
  frame->SelectPage(ppCode);
  PumpAll();
  // Nothing is typed yet. The call after the typing also has to return 0, so the value means
  // success and is not a count of stored pages.
  EXPECT_EQ(GetAppSupport()->SaveOpenPOUEditors(), 0);

  TfrSEditor* editor = frame->STEditor;
  editor->SetCaretPos(TCaretPos{1, editor->SynEdit1->LineCount()});
  editor->SynEdit1->SetFocus();
  QTest::keyClicks(editor->SynEdit1->Edit(), "count := count + 1;");
  PumpAll();
  // The text is still only in the editor here; without this check the one after the store would
  // not show that SaveOpenPOUEditors() brought it over.
  EXPECT_EQ(body->GetCodeText().find("count := count + 1;"), AnsiString::npos);
  EXPECT_EQ(GetAppSupport()->SaveOpenPOUEditors(), 0);
  EXPECT_NE(body->GetCodeText().find("count := count + 1;"), AnsiString::npos);
}

// Text typed into a program's ST page and not stored, then the program or
// the project closed as a user closes it: one question, answered Yes, and the
// file holds the text.
TEST_F(PouCodeEditorTest, EveryCloseKeepsTheTypedTextWithOneYes) {
  struct Case {
    const char* name;
    std::function<void(TfmMain*)> close;
    bool endsTheWindow;
  };
  // Builds a closing step that finds the menu entry only when it is run, in the window it is
  // given. The command is captured as a pointer, which holds because the callers pass string
  // literals. A failed ASSERT inside leaves just that step; the wait for the closed project then
  // fails the test.
  const auto menu = [](const char* command) {
    return [command](TfmMain* window) {
      TMenuItem* entry = mainwindowtest::MenuItemOfCommand(window->MainMenu1, command);
      ASSERT_TRUE(entry && entry->Action());
      entry->Action()->trigger();
    };
  };
  const Case cases[] = {
      {"File > Close application", menu("MaCloseApp"), true},
      {"the window's close button", [](TfmMain* window) { window->Window()->close(); }, true},
      {"File > Close project", menu("MaCloseProject"), false},
  };
  const char* typed = "count := count + 7;";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!form) {
      GetProjectFileManager()->ProjectOpen = false;
      FreeLoadedItems();
      std::filesystem::remove(ContextFile());
      Create();
    }
    // `c` is a reference into `cases`, so the subtraction gives its index: Close0.dpk, Close1.dpk
    // and Close2.dpk. A copy of the element would break this. A file per case keeps one round's
    // text from satisfying the next.
    path = root + "proj/Close" + std::to_string(&c - cases) + ".dpk";
    ASSERT_EQ(0, SendPath(WM_PROJECT_CREATE, path));
    // Saved as created, so that only the typed text is unsaved.
    ui.QueueAnswer(IDYES);
    SendMessage(form->Handle(), WM_PROJECT_SAVE, 3, 0);
    PumpAll();
    ASSERT_FALSE(GetProjectFileManager()->IsProjectModified());
    auto* main = dynamic_cast<TPOUElement*>(GetAppSupport()->GetCurrentPrograms()->GetChild(0));
    ASSERT_NE(main, nullptr);
    const AnsiString pouName = main->Name;
    SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2105, static_cast<LPARAM>(main->Id));
    PumpAll();
    auto* page = dynamic_cast<TPnSTEditor*>(form->GetWorkViewer()->FindPage(2105, main->Id));
    ASSERT_TRUE(page && page->Frame() && page->Frame()->STEditor);
    page->Frame()->SelectPage(ppCode);
    PumpAll();
    TfrSEditor* editor = page->Frame()->STEditor;
    editor->SetCaretPos(TCaretPos{1, editor->SynEdit1->LineCount()});
    editor->SynEdit1->SetFocus();
    QTest::keyClicks(editor->SynEdit1->Edit(), typed);
    PumpAll();

    // Cleared so that the counts below cover the close alone, with a single Yes waiting for it.
    ui.Clear();
    ui.QueueAnswer(IDYES);
    c.close(form);
    // The close may finish after the triggering call has returned, so the open flag is awaited
    // before the boxes are counted.
    ASSERT_TRUE(mainwindowtest::PumpUntil([] { return !GetProjectFileManager()->ProjectOpen; }));
    EXPECT_EQ(Boxes(), 1u);
    // Together with the total of 1 this says that the only box shown was the save question.
    EXPECT_EQ(BoxesWith(kSaveProjectQuestion), 1u);
    // These ways end the window, so the round goes on in a new one. The old form, the loaded items
    // and the context file are removed before Create(), so that nothing of the ended run is there
    // when the new window starts.
    if (c.endsTheWindow) {
      delete form;
      form = nullptr;
      GetProjectFileManager()->ProjectOpen = false;
      FreeLoadedItems();
      std::filesystem::remove(ContextFile());
      Create();
    }
    ui.Clear();
    // Loaded from disk again, so the text found below can only come from what the close wrote.
    ASSERT_EQ(0, SendPath(WM_PROJECT_LOAD, path));
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    ASSERT_TRUE(programs && programs->GetChildCount() > 0);
    auto* again = dynamic_cast<TPOUElement*>(programs->GetChild(0));
    ASSERT_TRUE(again && again->Name == pouName);
    auto* body = dynamic_cast<TSTCode*>(again->GetCodeImplem());
    ASSERT_NE(body, nullptr);
    EXPECT_NE(body->GetCodeText().find(typed), AnsiString::npos);
    SendMessage(form->Handle(), WM_PROJECT_CLOSE, 0, 0);
    PumpAll();
  }
}

// Every change of a POU opens its pages again: the documentation typed on
// its page stays through them (its help address typed next to it, its
// properties), and a description changed under it is asked about first.
TEST_F(PouCodeEditorTest, TypedDocumentationOutlivesTheChangesThatReopenItsPage) {
  ASSERT_EQ(0, SendPath(WM_PROJECT_CREATE, path));
  auto* main = dynamic_cast<TPOUElement*>(GetAppSupport()->GetCurrentPrograms()->GetChild(0));
  ASSERT_NE(main, nullptr);
  SendMessage(form->Handle(), WM_NAVIGATE_ITEM, 2105, static_cast<LPARAM>(main->Id));
  PumpAll();
  auto* page = dynamic_cast<TPnSTEditor*>(form->GetWorkViewer()->FindPage(2105, main->Id));
  ASSERT_TRUE(page && page->Frame() && page->Frame()->DocEditor);
  TfrIECCustomEditor* frame = page->Frame();
  TfrSEditor* doc = frame->DocEditor;
  frame->SelectPage(ppDocumentation);
  PumpAll();
  doc->SynEdit1->SetFocus();
  QTest::keyClicks(doc->SynEdit1->Edit(), "Fills the tank.");
  PumpAll();
  ui.Clear();
  frame->EditUrl->Edit()->setFocus();
  QTest::keyClicks(frame->EditUrl->Edit(), "http://plant/tank");
  PumpAll();
  // Marking the POU modified is the change that opens its pages again. The item's description is
  // still the one the page started from, so no question may come up and the typed text stays
  // unsaved.
  main->SetModified(true);
  PumpAll();
  EXPECT_EQ(Boxes(), 0u);
  EXPECT_EQ(doc->SynEdit1->LineText(1), "Fills the tank.");
  EXPECT_TRUE(doc->GetModified());
  EXPECT_EQ(main->HelpUrl, "http://plant/tank");

  // The description written elsewhere (an import) under the typed text.
  struct Round { int answer; const char* shown; const char* stored; };
  // Cancel leaves the two apart, the page showing the typed text and the item keeping the other
  // one; Yes stores the typed text over the item's; No drops it and shows the item's.
  const Round rounds[] = {{IDCANCEL, "Fills the tank.", "Drains it."},
                          {IDYES, "Fills the tank.", "Fills the tank."},
                          {IDNO, "Drains it.", "Drains it."}};
  for (const Round& r : rounds) {
    SCOPED_TRACE(r.answer);
    // Each round needs unsaved typed text, or there would be nothing to ask about. Where the round
    // before left the page unmodified, the text is typed anew; otherwise what is still there is
    // used.
    if (!doc->GetModified()) {
      doc->SynEdit1->SetText("");
      doc->SynEdit1->SetFocus();
      QTest::keyClicks(doc->SynEdit1->Edit(), "Fills the tank.");
    }
    // The assignment alone does not reopen the page; the SetModified call after the answer is
    // queued does, and with it comes the question.
    main->Description = "Drains it.";
    ui.Clear();
    ui.QueueAnswer(r.answer);
    main->SetModified(true);
    PumpAll();
    ASSERT_EQ(Boxes(), 1u);
    const auto calls = ui.Calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [&](const TUiCall& c) { return c.Text == MessageTextWith(35239, {main->Name}); }),
              1);
    EXPECT_EQ(doc->SynEdit1->LineText(1), r.shown);
    // Only the beginning is compared, so anything that follows the text in the stored description,
    // such as a line end, does not matter.
    EXPECT_EQ(main->Description.substr(0, std::strlen(r.stored)), r.stored);
  }
}

}  // namespace
