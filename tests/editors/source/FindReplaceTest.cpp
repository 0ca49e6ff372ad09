// Find and replace through the modeless dialogs' own buttons.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "editors/source/SEditor.h"
#include "editors/source/SourceEditorSupport.h"
#include "vcl/Dialogs.h"
#include "vcl/SynEdit.h"

namespace {

class FindReplaceTest : public ::testing::Test, public srctest::EditorFixture {
 protected:
  void SetUp() override {
    frame = new TfrSEditor(form, "", NewViewer(2105, 4));
    frame->SetParent(form);
    form->Show();
    frame->SynEdit1->SetText("alpha beta\r\nbeta gamma\r\nBeta alphabet\r\n");
    frame->SetModified(false);
  }
  void TearDown() override { frame->SetModified(false); }
  void Press(TFindDialog* d, const char* button) {
    auto* b = d->Dialog()->findChild<QPushButton*>(button);
    ASSERT_NE(b, nullptr) << button;
    QTest::mouseClick(b, Qt::LeftButton);
  }
  void Enter(TFindDialog* d, const char* field, const char* text) {
    auto* e = d->Dialog()->findChild<QLineEdit*>(field);
    e->clear();
    QTest::keyClicks(e, text);
  }
  TCaretPos Caret() { return frame->GetCaretPos(); }
  std::vector<AnsiString> BoxTexts() {
    std::vector<AnsiString> t;
    for (const TUiCall& c : Boxes()) t.push_back(c.Text);
    return t;
  }
  TfrSEditor* frame = nullptr;
};

TEST_F(FindReplaceTest, FindNextGoesOnFromTheCaretAndOffersARestart) {
  frame->SetCaretPos(TCaretPos{2, 1});  // on "alpha"
  ASSERT_EQ(frame->Find(), 0);
  EXPECT_TRUE(frame->dlgFindText->Dialog()->isVisible());
  EXPECT_EQ(frame->dlgFindText->FindText(), "alpha");
  EXPECT_TRUE(frame->dlgFindText->Options() & frDown);
  Enter(frame->dlgFindText, "FindText", "beta");
  QTest::mouseClick(frame->dlgFindText->Dialog()->findChild<QCheckBox*>("WholeWord"), Qt::LeftButton);
  Press(frame->dlgFindText, "FindNext");
  EXPECT_EQ(Caret().Y, 1);
  Press(frame->dlgFindText, "FindNext");
  EXPECT_EQ(Caret().Y, 2);
  Press(frame->dlgFindText, "FindNext");  // "Beta": no case asked for
  EXPECT_EQ(Caret().Y, 3);
  EXPECT_TRUE(Boxes().empty());
  // Past the last match: the question; No leaves the caret.
  ui.QueueAnswer(IDNO);
  Press(frame->dlgFindText, "FindNext");
  EXPECT_EQ(BoxTexts(), std::vector<AnsiString>{GetMessageText(15523)});
  EXPECT_EQ(Caret().Y, 3);
  EXPECT_FALSE(frame->FindFromTop);
  // Yes starts again at the top.
  ui.QueueAnswer(IDYES);
  Press(frame->dlgFindText, "FindNext");
  EXPECT_EQ(Caret().Y, 1);
  EXPECT_EQ(Caret().X, 11);  // after the match it selected
  EXPECT_FALSE(frame->FindFromTop);
  // No match anywhere: asked again after each Yes until No.
  Enter(frame->dlgFindText, "FindText", "delta");
  ui.Clear();
  ui.QueueAnswer(IDYES);
  ui.QueueAnswer(IDYES);
  ui.QueueAnswer(IDNO);
  Press(frame->dlgFindText, "FindNext");
  EXPECT_EQ(Boxes().size(), 3u);
  EXPECT_EQ(Caret().Y, 1);
}

TEST_F(FindReplaceTest, ReplaceAndReplaceAll) {
  frame->SetCaretPos(TCaretPos{1, 1});
  frame->Replace();
  Enter(frame->dlgReplace, "FindText", "beta");
  Enter(frame->dlgReplace, "ReplaceText", "B");
  QTest::mouseClick(frame->dlgReplace->Dialog()->findChild<QCheckBox*>("MatchCase"), Qt::LeftButton);
  // Find Next in the replace dialog hands its search to the find dialog.
  Press(frame->dlgReplace, "FindNext");
  EXPECT_EQ(frame->dlgFindText->FindText(), "beta");
  EXPECT_TRUE(frame->dlgFindText->Options() & frMatchCase);
  Press(frame->dlgReplace, "Replace");
  EXPECT_EQ(frame->SynEdit1->Text(), "alpha B\r\nbeta gamma\r\nBeta alphabet\r\n");
  EXPECT_TRUE(Boxes().empty());
  // Replace All: every match of the text, one undo step, the count shown.
  frame->SetCaretPos(TCaretPos{1, 1});
  Enter(frame->dlgReplace, "FindText", "a");
  Enter(frame->dlgReplace, "ReplaceText", "");
  Press(frame->dlgReplace, "ReplaceAll");
  EXPECT_EQ(frame->SynEdit1->Text(), "lph B\r\nbet gmm\r\nBet lphbet\r\n");
  ASSERT_EQ(Boxes().size(), 1u);
  SetMessageParam(0, "8");
  EXPECT_EQ(Boxes()[0].Text, GetMessageText(15526));
  QTest::keyClick(frame->SynEdit1->Edit(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(frame->SynEdit1->Text(), "alpha B\r\nbeta gamma\r\nBeta alphabet\r\n");
  ui.Clear();
  Enter(frame->dlgReplace, "FindText", "zzz");
  Press(frame->dlgReplace, "ReplaceAll");
  EXPECT_EQ(BoxTexts(), std::vector<AnsiString>{GetMessageText(15525)});
  ui.Clear();
  Press(frame->dlgReplace, "Replace");  // nothing found, nothing said
  EXPECT_TRUE(Boxes().empty());
}

// A replacement leaves its text selected, and the last match is near the
// end: Replace All still covers the whole text. Only with "Selection only"
// does a selection the user made keep it inside.
TEST_F(FindReplaceTest, ReplaceAllCoversTheWholeTextUnlessKeptToTheSelection) {
  frame->SetCaretPos(TCaretPos{1, 3});
  frame->Replace();
  Enter(frame->dlgReplace, "FindText", "alphabet");
  Enter(frame->dlgReplace, "ReplaceText", "omega");
  Press(frame->dlgReplace, "FindNext");
  Press(frame->dlgReplace, "Replace");
  ASSERT_EQ(frame->SynEdit1->Text(), "alpha beta\r\nbeta gamma\r\nBeta omega\r\n");
  ASSERT_NE(frame->SynEdit1->SelLength(), 0);
  Enter(frame->dlgReplace, "FindText", "beta");
  Enter(frame->dlgReplace, "ReplaceText", "B");
  Press(frame->dlgReplace, "ReplaceAll");
  EXPECT_EQ(frame->SynEdit1->Text(), "alpha B\r\nB gamma\r\nB omega\r\n");
  SetMessageParam(0, "3");
  EXPECT_EQ(BoxTexts(), std::vector<AnsiString>{GetMessageText(15526)});
  ui.Clear();

  // The first line selected with the keyboard, and the option set.
  frame->SetCaretPos(TCaretPos{1, 1});
  QTest::keyClick(frame->SynEdit1->Edit(), Qt::Key_End, Qt::ShiftModifier);
  QTest::mouseClick(frame->dlgReplace->Dialog()->findChild<QCheckBox*>("SelectionOnly"), Qt::LeftButton);
  Enter(frame->dlgReplace, "FindText", "B");
  Enter(frame->dlgReplace, "ReplaceText", "beta");
  Press(frame->dlgReplace, "ReplaceAll");
  EXPECT_EQ(frame->SynEdit1->Text(), "alpha beta\r\nB gamma\r\nB omega\r\n");
}

// A comment in Russian, found by a Russian word and given a Chinese one: the
// letters typed into either field reach the text as the user typed them.
TEST_F(FindReplaceTest, TypedLettersOutsideWindows1252AreFoundAndWrittenAsTyped) {
  const auto held = [](const std::string& utf8) {
    AnsiString out;
    AppendUtf8KeepingCharacters(out, utf8.data(), utf8.size());
    return out;
  };
  frame->SynEdit1->SetText(held("x := 1; (* \xD1\x82\xD0\xB5\xD0\xBF\xD0\xBB\xD0\xBE *)\r\n"));
  frame->SetCaretPos(TCaretPos{1, 1});
  frame->Replace();
  // Typed as an input method gives them: the line edit's own insertion.
  const auto type = [&](const char* field, const char* utf8) {
    auto* e = frame->dlgReplace->Dialog()->findChild<QLineEdit*>(field);
    e->clear();
    e->insert(QString::fromUtf8(utf8));
  };
  type("FindText", "\xD1\x82\xD0\xB5\xD0\xBF\xD0\xBB\xD0\xBE");
  type("ReplaceText", "\xE6\xB0\xB4\xE7\xAE\xB1");
  EXPECT_EQ(frame->dlgReplace->FindText(), held("\xD1\x82\xD0\xB5\xD0\xBF\xD0\xBB\xD0\xBE"));
  Press(frame->dlgReplace, "ReplaceAll");
  EXPECT_EQ(frame->SynEdit1->Text(), held("x := 1; (* \xE6\xB0\xB4\xE7\xAE\xB1 *)\r\n"));
}

}  // namespace
