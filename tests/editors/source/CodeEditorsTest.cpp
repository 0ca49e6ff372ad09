// The C, ST and documentation editors on POUs made by the model's factory.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include "core/MessageTexts.h"
#include "code_items/STCode.h"
#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "editors/source/CEditorCustom.h"
#include "editors/source/IECCustomEditor.h"
#include "editors/source/PouPageEditors.h"
#include "editors/source/RstEditorCustom.h"
#include "editors/source/STEditorCustom.h"
#include "editors/source/SourceEditorSupport.h"
#include "project/CCode.h"
#include "project/POUElement.h"
#include "vars/Variables.h"
#include "vcl/SynEdit.h"

namespace {

// Forty lines, line 7 ten characters long, line 8 wide enough to scroll
// sideways.
AnsiString FixtureText(const char* mark) {
  AnsiString text;
  for (int i = 1; i <= 40; ++i) {
    if (i == 7) text += "abcdefghij\r\n";
    else if (i == 8) text.append(300, 'w').append("\r\n");
    else text += std::string(mark) + std::to_string(i) + ";\r\n";
  }
  return text;
}

class CodeEditorsTest : public ::testing::Test, public srctest::EditorFixture {
 protected:
  void SetUp() override {
    RegisterItemTypes();
    form->Show();
    pou.reset(dynamic_cast<TPOUElement*>(CreateItemByType(11620, "Pump", 0)));
    ASSERT_NE(pou, nullptr);
  }
  template <class Body>
  Body* AddBody(TCustomXItem* parent, int type) {
    auto* body = dynamic_cast<Body*>(CreateItemByType(type, "Body", 0));
    parent->InsertChild(body);
    body->SetCodeText(FixtureText("x"));
    body->EditorState.TopLine = 5;
    body->EditorState.LeftCol = 2;
    body->EditorState.CursorLine = 7;
    body->EditorState.CursorCol = 40;
    body->SetModified(false);
    return body;
  }
  template <class Editor>
  Editor* Make(ItemId pouId) {
    auto* e = new Editor(form, NewViewer(2105, pouId), pouId, 0x3033);
    e->SetParent(form);
    e->SetBounds(0, 0, 600, 360);
    QApplication::processEvents();
    return e;
  }
  static void ExpectView(TfrSEditor* e, int top, int left, int line, int column) {
    EXPECT_EQ(e->SynEdit1->TopLine(), top);
    EXPECT_EQ(e->SynEdit1->LeftChar(), left);
    EXPECT_EQ(e->GetCaretPos().Y, line);
    EXPECT_EQ(e->GetCaretPos().X, column);
  }

  // The shared table of the two code editors: the body found, the stored view,
  // a reload keeping the view, saving only a changed text.
  template <class Editor, class Body>
  void RunCodeEditorTable(Body* body) {
    auto* e = Make<Editor>(pou->Id);
    ASSERT_EQ(e->CodeItem(), body);
    EXPECT_EQ(e->SynEdit1->Text(), body->GetCodeText());
    // The caret column beyond line 7's ten characters stops one past them.
    ExpectView(e, 5, 2, 7, 11);
    EXPECT_FALSE(e->GetModified());

    // Saving what was loaded changes nothing and marks nothing.
    body->Texts.Stripped = "kept";
    EXPECT_EQ(e->Save(), 0);
    EXPECT_FALSE(body->IsModified());
    EXPECT_EQ(body->Texts.Stripped, "kept");

    // Typed over a body nothing changed since: a reload keeps the typed text.
    e->SynEdit1->SetTopLine(9);
    e->SetCaretPos(TCaretPos{3, 12});
    e->SynEdit1->SetTopLine(9);
    QTest::keyClicks(e->SynEdit1->Edit(), "zz");
    ui.Clear();
    EXPECT_EQ(e->Open(), 0);
    EXPECT_TRUE(Boxes().empty());
    EXPECT_EQ(e->SynEdit1->LineText(12), "x1zz2;");
    EXPECT_TRUE(e->GetModified());

    // Changed elsewhere under the typed text: asked first (35239). Cancel
    // keeps the page, Yes stores the typed text over the body, and No lets
    // it go for the body's text, shown where the editor was.
    struct Round { int answer; const char* line; bool modified; const char* body; };
    const Round rounds[] = {{IDCANCEL, "x1zz2;", true, "y12;"}, {IDYES, "x1zz2;", false, "x1zz2;"},
                            {IDNO, "y12;", false, "y12;"}};
    for (const Round& r : rounds) {
      SCOPED_TRACE(r.answer);
      if (!e->GetModified()) QTest::keyClicks(e->SynEdit1->Edit(), "zz");
      body->SetCodeText(FixtureText("y"));
      body->SetModified(false);
      ui.Clear();
      ui.QueueAnswer(r.answer);
      EXPECT_EQ(e->Open(), 0);
      ASSERT_EQ(Boxes().size(), 1u);
      EXPECT_EQ(Boxes()[0].Text, MessageTextWith(35239, {"Pump"}));
      EXPECT_EQ(e->SynEdit1->LineText(12), r.line);
      EXPECT_EQ(e->GetModified(), r.modified);
      EXPECT_NE(body->GetCodeText().find(std::string(r.body) + "\r\n"), std::string::npos);
    }
    // The caret stays past the two characters typed last.
    ExpectView(e, 9, 2, 12, 7);
    body->SetModified(false);

    // A text set by program passes no change handler, yet its save marks
    // the body and drops the derived texts.
    body->Texts.Stripped = "stale";
    e->SynEdit1->SetText("a := 1;\r\n");
    e->SetModified(true);
    EXPECT_EQ(e->Save(), 0);
    EXPECT_EQ(body->GetCodeText(), "a := 1;\r\n");
    EXPECT_TRUE(body->Texts.Stripped.empty());
    EXPECT_TRUE(body->IsModified());
    EXPECT_FALSE(e->GetModified());
    e->Free();
  }

  std::unique_ptr<TPOUElement> pou;
};

TEST_F(CodeEditorsTest, CEditorOnACBody) { RunCodeEditorTable<TCEditorCustom>(AddBody<TCCode>(pou.get(), 11670)); }

TEST_F(CodeEditorsTest, STEditorFindsABodyBelowAnotherChild) {
  auto* vars = CreateItemByType(kLocalVariablesType, "Vars", 0);
  ASSERT_NE(vars, nullptr);
  pou->InsertChild(vars);
  auto* body = AddBody<TSTCode>(vars, 11660);
  RunCodeEditorTable<TSTEditorCustom>(body);
  auto* e = Make<TSTEditorCustom>(pou->Id);
  body->SetModified(false);
  e->SetCodeModified();
  EXPECT_TRUE(body->IsModified());
  EXPECT_EQ(e->Pou(), pou.get());
  e->Free();
}

TEST_F(CodeEditorsTest, UnboundEditorsStayEmpty) {
  // A POU without a body of the editor's language, and an id naming nothing.
  AddBody<TSTCode>(pou.get(), 11660);
  const ItemId ids[] = {pou->Id, 0x7ffffff0};
  for (ItemId id : ids) {
    auto* c = Make<TCEditorCustom>(id);
    EXPECT_EQ(c->CodeItem(), nullptr);
    auto* st = Make<TSTEditorCustom>(id == pou->Id ? 0x7ffffff0 : id);
    for (TfrSEditor* e : {static_cast<TfrSEditor*>(c), static_cast<TfrSEditor*>(st)}) {
      EXPECT_TRUE(e->SynEdit1->Text().empty());
      EXPECT_FALSE(e->GetModified());
      e->SynEdit1->SetText("typed");
      EXPECT_EQ(e->Save(), 0);
      EXPECT_EQ(e->Open(), 0);
      EXPECT_EQ(e->SynEdit1->Text(), "typed\r\n");
    }
    c->Free();
    st->Free();
  }
  EXPECT_TRUE(Boxes().empty());
}

TEST_F(CodeEditorsTest, ABodyDeletedWhileOpenUnbindsTheEditor) {
  auto* body = AddBody<TCCode>(pou.get(), 11670);
  auto* e = Make<TCEditorCustom>(pou->Id);
  delete body;
  EXPECT_EQ(e->CodeItem(), nullptr);
  e->SynEdit1->SetText("typed");
  EXPECT_EQ(e->Save(), 0);
  e->Free();
}

TEST_F(CodeEditorsTest, DocumentationEditor) {
  pou->Description = FixtureText("doc");
  pou->EditorState.TopLine = 5;
  pou->EditorState.LeftCol = 2;
  pou->EditorState.CaretLine = 7;
  pou->EditorState.CaretCol = 40;
  pou->SetModified(false);
  auto* e = Make<TRstEditorCustom>(pou->Id);
  EXPECT_EQ(e->Pou(), pou.get());
  EXPECT_EQ(e->SynEdit1->LineText(4), "doc4;");
  ExpectView(e, 5, 2, 7, 11);

  // Open over a typed text keeps it while the description is as loaded,
  // and a description changed since comes only on the question's No.
  e->SetCaretPos(TCaretPos{1, 1});
  QTest::keyClicks(e->SynEdit1->Edit(), "kept ");
  EXPECT_EQ(e->Open(), 0);
  EXPECT_EQ(e->SynEdit1->LineText(1), "kept doc1;");
  EXPECT_TRUE(e->GetModified());
  EXPECT_TRUE(Boxes().empty());
  pou->Description = FixtureText("new");
  ui.QueueAnswer(IDNO);
  e->SetCaretPos(TCaretPos{2, 20});
  EXPECT_EQ(e->Open(), 0);
  EXPECT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(e->SynEdit1->LineText(1), "new1;");
  EXPECT_FALSE(e->GetModified());
  ui.Clear();

  e->SetCaretPos(TCaretPos{1, 1});
  QTest::keyClicks(e->SynEdit1->Edit(), "Pumps water. ");
  EXPECT_EQ(e->Save(), 0);
  EXPECT_EQ(pou->Description.substr(0, 13), "Pumps water. ");
  EXPECT_TRUE(pou->IsModified());
  EXPECT_FALSE(e->GetModified());
  e->Free();

  // A viewer serving no POU: -1, empty; the POU is looked up at each Open.
  auto* body = AddBody<TCCode>(pou.get(), 11670);
  auto* other = Make<TRstEditorCustom>(body->Id);
  EXPECT_EQ(other->Pou(), nullptr);
  EXPECT_TRUE(other->SynEdit1->Text().empty());
  EXPECT_EQ(other->Open(), -1);
  EXPECT_EQ(other->Save(), -1);
  other->Viewer->ItemId = pou->Id;
  EXPECT_EQ(other->Open(), 0);
  EXPECT_EQ(other->Pou(), pou.get());
  other->Free();
}

// On the POU editor's pages: the editors are the registered ones, and a code
// view stored in the body survives a page that never showed its Code tab.
TEST_F(CodeEditorsTest, PouPagesKeepTheStoredViewOfAnUnseenCodeTab) {
  RegisterPouPageEditors();
  auto* body = AddBody<TCCode>(pou.get(), 11670);
  pou->EditorState.OpenStatus = 8;
  TCustomViewer* host = NewViewer(2104, pou->Id);
  auto* frame = new TfrIECCustomEditor(form, host, 0, pou->Id);
  frame->SetParent(form);
  Drain();
  EXPECT_EQ(frame->ActivePage(), ppDocumentation);
  EXPECT_NE(dynamic_cast<TCEditorCustom*>(frame->CEditor), nullptr);
  EXPECT_NE(dynamic_cast<TRstEditorCustom*>(frame->DocEditor), nullptr);
  frame->Free();
  SetPouCodeEditorMaker(11670, nullptr);
  SetPouCodeEditorMaker(11660, nullptr);
  SetPouDocEditorMaker(nullptr);
  EXPECT_EQ(body->EditorState.TopLine, 5);
  EXPECT_EQ(body->EditorState.LeftCol, 2);
  EXPECT_EQ(body->EditorState.CursorLine, 7);
  EXPECT_EQ(body->EditorState.CursorCol, 11);
}

}  // namespace
