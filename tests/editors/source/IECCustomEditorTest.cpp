// The POU editor page on a program with an ST body made by the model's factory.
#include <gtest/gtest.h>

#include <QTest>

#include "code_items/STCode.h"
#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/IECCustomEditor.h"
#include "editors/source/SourceEditorSupport.h"
#include "project/CodeImplem.h"
#include "project/POUElement.h"
#include "vcl/ComCtrls.h"
#include "vcl/SynEdit.h"

namespace {

// A code editor as the code editors' subsystem registers one: it loads from
// and stores into the body.
class TBodyEditor : public TDocEditorCustom {
 public:
  // Body is set before Open runs, and a virtual call from this constructor reaches this class's
  // own Open. Creating the editor therefore loads the text and already counts as one open.
  TBodyEditor(TComponent* owner, TCustomViewer* viewer, TSTCode* body)
      : TDocEditorCustom(owner, viewer, 0x3033, ""), Body(body) {
    Open();
  }
  // The modified flag is cleared after the text is set, so an editor that has just loaded counts
  // as unchanged whatever SetText did to the flag.
  int Open() override {
    ++opens;
    SynEdit1->SetText(Body->GetCodeText());
    SetModified(false);
    return 0;
  }
  // Writes the whole text back, not just the changes, and then clears the flag so that the same
  // edit is not asked about again.
  int Save() override {
    ++saves;
    Body->SetCodeText(SynEdit1->Text());
    SetModified(false);
    return 0;
  }
  // Not owned: it points to the fixture's body, which the tests still read after the editor is
  // gone.
  TSTCode* Body;
  // Static because the frame creates the editor through the maker, and the counts must be readable
  // from outside; SetUp puts them back to zero.
  static inline int opens = 0;
  static inline int saves = 0;
};

class IECCustomEditorTest : public ::testing::Test, public srctest::EditorFixture {
 protected:
  void SetUp() override {
    SetMessageLanguage(1);
    RegisterItemTypes();
    pou.reset(dynamic_cast<TPOUElement*>(CreateItemByType(11510, "Main", 0)));
    ASSERT_NE(pou, nullptr);
    body = dynamic_cast<TSTCode*>(CreateItemByType(11660, "Body", 0));
    ASSERT_NE(body, nullptr);
    pou->InsertChild(body);
    AnsiString text;
    for (int i = 1; i <= 30; ++i) text += "x" + std::to_string(i) + " := " + std::to_string(i) + "; (* line *)\r\n";
    body->SetCodeText(text);
    TBodyEditor::opens = TBodyEditor::saves = 0;
  }
  // The maker and the hook are global and hold lambdas that capture this fixture or a test's
  // locals. Left in place, they would be called after those are gone, and the test without a
  // registered editor would get one.
  void TearDown() override {
    SetPouCodeEditorMaker(11660, nullptr);
    SetNavigationPointHook(nullptr);
    SetMessageLanguage(0);
  }
  // The frame chooses its first page from OpenStatus and DummyPou while it is built, so a test
  // sets both before calling this. The caller frees the frame.
  TfrIECCustomEditor* Open() {
    page = NewViewer(2105, pou->Id);
    auto* frame = new TfrIECCustomEditor(form, page, 0, pou->Id);
    frame->SetParent(form);
    form->Show();
    return frame;
  }
  std::unique_ptr<TPOUElement> pou;
  TSTCode* body = nullptr;
  TCustomViewer* page = nullptr;
};

TEST_F(IECCustomEditorTest, TheCodePageShowsTheBodyUntilAnEditorIsRegistered) {
  // Bit 2 selects the code page. Opening adds bit 1 as the open mark, and closing must leave
  // exactly 2 again.
  pou->EditorState.OpenStatus = 2;
  TfrIECCustomEditor* frame = Open();
  ASSERT_NE(frame->STEditor, nullptr);
  EXPECT_EQ(frame->ActivePage(), ppCode);
  EXPECT_TRUE(frame->STEditor->SynEdit1->ReadOnly());
  EXPECT_EQ(frame->STEditor->SynEdit1->LineText(7), "x7 := 7; (* line *)");
  EXPECT_EQ(pou->EditorState.OpenStatus & 1, 1);
  // Column first, then line, the reverse of the order in a navigation text.
  frame->GotoTextPos(5, 12);
  EXPECT_EQ(frame->STEditor->GetCaretPos().Y, 12);
  EXPECT_EQ(frame->STEditor->GetCaretPos().X, 5);
  // Closing the page stores the code view into the body and clears the open mark.
  frame->Free();
  EXPECT_EQ(body->EditorState.Zoom, 100);
  EXPECT_EQ(body->EditorState.CursorLine, 12);
  EXPECT_EQ(body->EditorState.CursorCol, 5);
  EXPECT_EQ(pou->EditorState.OpenStatus, 2);
}

TEST_F(IECCustomEditorTest, FirstPageFromTheStoredBits) {
  // Bit 2 asks for the code page and wins over bit 8, documentation: 10 = 8 + 2 opens the code.
  // Bit 1 alone selects nothing. A dummy POU has no code tab, so 2 falls back to the variables and
  // 10 to the documentation.
  struct Case { std::uint8_t open; int dummy; int page; bool codeTab; } cases[] = {
      {0, 0, ppVariables, true}, {1, 0, ppVariables, true}, {2, 0, ppCode, true},
      {8, 0, ppDocumentation, true}, {10, 0, ppCode, true}, {2, 1, ppVariables, false}, {10, 1, ppDocumentation, false}};
  for (const Case& c : cases) {
    pou->EditorState.OpenStatus = c.open;
    pou->DummyPou = c.dummy;
    TfrIECCustomEditor* frame = Open();
    EXPECT_EQ(frame->ActivePage(), c.page) << int(c.open) << " " << c.dummy;
    EXPECT_EQ(frame->tsCode->TabVisible(), c.codeTab);
    EXPECT_EQ(frame->STEditor != nullptr, c.codeTab);
    // Freed before the next turn writes OpenStatus, because closing a page changes that field as
    // well.
    frame->Free();
  }
}

TEST_F(IECCustomEditorTest, RegisteredEditorsNavigationAndTheSaveQuestion) {
  // Registered for type 11660, the type the fixture's body was created with, and before Open,
  // since the frame asks for its editor while it is built.
  SetPouCodeEditorMaker(11660, [this](TWinControl* parent, TCustomViewer* viewer, TPOUElement*, TCodeImplem*) {
    return new TBodyEditor(parent, viewer, body);
  });
  std::vector<std::tuple<int, int, int, AnsiString>> links;
  SetNavigationPointHook([&](int kind, int panel, int item, const AnsiString& text) {
    links.emplace_back(kind, panel, item, text);
  });
  pou->EditorState.OpenStatus = 2;
  TfrIECCustomEditor* frame = Open();
  auto* editor = dynamic_cast<TBodyEditor*>(frame->STEditor);
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(TBodyEditor::opens, 1);
  // Opening the page again reloads the editor already there: the count goes from 1 to 2.
  frame->OpenInPageEditor(ppCode);
  EXPECT_EQ(TBodyEditor::opens, 2);

  // A navigation text moves the caret; bad ones move nothing.
  frame->GotoNavigationPoint("0,12,5,3,2");
  EXPECT_EQ(editor->GetCaretPos().Y, 12);
  EXPECT_EQ(editor->GetCaretPos().X, 5);
  for (const char* bad : {"3,1,1", "0,7", "x,1,1", ""}) frame->GotoNavigationPoint(bad);
  EXPECT_EQ(editor->GetCaretPos().Y, 12);
  // Entering the editor records where it is.
  editor->SynEdit1->SetFocus();
  editor->NotifyViewState();
  ASSERT_FALSE(links.empty());
  EXPECT_EQ(std::get<1>(links.back()), 2105);
  EXPECT_EQ(std::get<2>(links.back()), pou->Id);
  EXPECT_EQ(std::get<3>(links.back()).substr(0, 7), "0,12,5,");

  // Typing marks the body modified; saving goes through the editor.
  body->SetModified(false);
  // Typing at the very start puts the new text into the first eight characters, which the check
  // after saving reads.
  editor->SetCaretPos(TCaretPos{1, 1});
  QTest::keyClicks(editor->SynEdit1->Edit(), "y := 0; ");
  EXPECT_TRUE(body->IsModified());
  EXPECT_EQ(frame->SaveModifiedEditors(), 0);
  EXPECT_EQ(TBodyEditor::saves, 1);
  EXPECT_EQ(body->GetCodeText().substr(0, 8), "y := 0; ");

  QTest::keyClicks(editor->SynEdit1->Edit(), "z");
  ui.QueueAnswer(IDCANCEL);
  // False means the page must stay open: Cancel neither stores the text nor clears the modified
  // flag.
  EXPECT_FALSE(frame->QuerySaveChanges());
  EXPECT_TRUE(editor->GetModified());
  // The parameter has to be set before the expected text is fetched, so that it names the POU as
  // the shown question does.
  SetMessageParam(0, "Main");
  EXPECT_EQ(Boxes().back().Text, GetMessageText(35239));
  // While the project closes no page can stop it: the question's Cancel (its
  // Escape, its close) puts the text into the POU rather than let it go, and
  // only No lets it go.
  GetProjectFileManager()->Closing = true;
  ui.QueueAnswer(IDCANCEL);
  EXPECT_TRUE(frame->QuerySaveChanges());
  // The question still offers Cancel while the project closes; only what the answer does has
  // changed.
  EXPECT_EQ(Boxes().back().Style & MB_TYPEMASK, MB_YESNOCANCEL);
  EXPECT_FALSE(editor->GetModified());
  EXPECT_NE(body->GetCodeText().find('z'), AnsiString::npos) << body->GetCodeText();
  QTest::keyClicks(editor->SynEdit1->Edit(), "w");
  ui.QueueAnswer(IDNO);
  EXPECT_TRUE(frame->QuerySaveChanges());
  GetProjectFileManager()->Closing = false;
  EXPECT_FALSE(editor->GetModified());
  // The z stored by the previous answer stays in the body; the w was dropped by No, which clears
  // the flag without saving.
  EXPECT_EQ(body->GetCodeText().find('w'), AnsiString::npos) << body->GetCodeText();
  frame->Free();
}

}  // namespace
