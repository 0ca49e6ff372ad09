// The text-editor frame: status bar, view state, file operations and their
// questions, the commands through the viewer's queue, keys and clipboard.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

#include "support/Facilities.h"
#include "core/Command.h"
#include "core/MessageTexts.h"
#include "core/SeenFiles.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/SEditor.h"
#include "editors/source/SEditorTexts.h"
#include "editors/source/SourceEditorSupport.h"
#include "vcl/ComCtrls.h"
#include "vcl/SynEdit.h"

namespace {

namespace fs = std::filesystem;
using srctest::ReadFile;
using srctest::WriteFile;

// Line and column are padded to three digits but not cut to them: 7 shows as "007", while 1234
// keeps its four digits.
TEST(SEditorTexts, StatusPanelsAndTheirTexts) {
  TEditorStatus s;
  s.Line = 7;
  s.Column = 12;
  EXPECT_EQ(StatusPanelText(0, s), "L: 007");
  EXPECT_EQ(StatusPanelText(1, s), "C: 012");
  s.Line = 1234;
  EXPECT_EQ(StatusPanelText(0, s), "L: 1234");
  EXPECT_EQ(StatusPanelText(2, s), "Insert");
  EXPECT_EQ(StatusPanelText(3, s), "");
  EXPECT_EQ(StatusPanelText(4, s), "Read/Write");
  s.InsertMode = false;
  s.Modified = true;
  s.ReadOnly = true;
  EXPECT_EQ(StatusPanelText(2, s), "Overwrite");
  EXPECT_EQ(StatusPanelText(3, s), "Modified");
  EXPECT_EQ(StatusPanelText(4, s), "Read Only");

  // Each panel is one bit of the result, bit 0 for the line panel up to bit 4 for the read-only
  // panel, so scAll gives 0x1F. Selection and scrolling changes touch no panel: scModified
  // together with scSelection still gives only 0x8.
  struct Case { unsigned changes, panels; } cases[] = {
      {scAll, 0x1F}, {scSelection, 0}, {scTopLine | scLeftChar, 0}, {scCaretY, 0x1},
      {scCaretX, 0x2}, {scInsertMode, 0x4}, {scModified | scSelection, 0x8}, {scReadOnly, 0x10}};
  for (const Case& c : cases) EXPECT_EQ(StatusPanelsFor(c.changes), c.panels) << c.changes;
}

// Parsing stops at the first bad item and keeps what came before it, so "12,x,3" yields one value.
// A lone "12" without a comma yields none, and neither does a first item too large for an int.
// Negative numbers are accepted.
TEST(SEditorTexts, ViewStateTexts) {
  EXPECT_EQ(FormatViewState(12, 5, 3, 2), "12,5,3,2");
  struct Case { const char* text; int count; int first; } cases[] = {
      {"", 0, 0}, {"12", 0, 0}, {"12,5", 2, 12}, {"12,5,3,2,9", 4, 12},
      {"12,x,3", 1, 12}, {"x,5", 0, 0}, {"99999999999,5", 0, 0}, {"-1,-2", 2, -1}};
  for (const Case& c : cases) {
    // Four slots are all the parser may fill: "12,5,3,2,9" reports 4 and drops the fifth item.
    int v[4] = {0, 0, 0, 0};
    EXPECT_EQ(ParseViewState(c.text, v), c.count) << c.text;
    // With a count of 0 the row's `first` is only a filler and is not compared.
    if (c.count) {
      EXPECT_EQ(v[0], c.first) << c.text;
    }
  }
}

// One modified-tracking editor frame on a shown form. `base` is the id of the frame's first
// command, so a test names a command by its cmdSyEd index and the helpers add `base` to it.
class SEditorTest : public ::testing::Test, public srctest::EditorFixture {
 protected:
  void SetUp() override {
    // The viewer comes first because the frame's constructor takes it, and the command base comes
    // last because it is looked up by the queue the frame brings.
    viewer = NewViewer(2105, 77);
    frame = new TfrSEditor(form, "", viewer);
    frame->SetParent(form);
    form->Show();
    base = viewer->GetCommandBase(frame->CommandQueue);
  }
  QPlainTextEdit* Edit() const { return frame->SynEdit1->Edit(); }
  AnsiString Panel(int i) const { return frame->StatusBar1->Panels()->Items(i)->Text(); }
  TCustomAppAction* Action(int index) {
    int row = -1;
    return GetAppActionRegistry()->FindAction(base + index, row);
  }
  // Returns the command's own result, which can be 0 or -1, so the helper's two failures have
  // values apart: -99 when the queue refuses the id (EnqueueCommand gives 0) and -98 when the wait
  // delivers no result.
  int Run(int index, TfrSEditor* on = nullptr) {
    TCommandQueue* q = (on ? on : frame)->CommandQueue;
    const int id = q->EnqueueCommand(base + index, "");
    if (!id) return -99;
    // The posted messages are delivered before the result is asked for, on the same thread.
    Drain();
    int result = -98;
    q->WaitResult(id, 1000, result);
    return result;
  }
  // Keys go in at the caret and not at the end: after loading "old", typing "abc" gives "abcold".
  void Type(const char* text) {
    Edit()->setFocus();
    QTest::keyClicks(Edit(), text);
  }
  // A box that did not appear gives false instead of an out-of-range access, so a missing question
  // shows up as a plain test failure.
  bool Asked(std::size_t box, int messageId) {
    const auto boxes = Boxes();
    return box < boxes.size() && boxes[box].Text == GetMessageText(messageId);
  }

  TCustomViewer* viewer = nullptr;
  TfrSEditor* frame = nullptr;
  int base = 0;
};

TEST_F(SEditorTest, StatusBarFollowsTheCaretAndTheModifiedMark) {
  // The seventh line is 16 characters long, so column 12 lies inside it and the typed "x" moves
  // the caret to 13.
  frame->SynEdit1->SetText("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\n0123456789012345\r\n");
  frame->SetModified(false);
  EXPECT_EQ(Panel(3), "");
  EXPECT_FALSE(Action(cmdSyEdSave)->Enabled);
  frame->SetCaretPos(TCaretPos{12, 7});
  EXPECT_EQ(Panel(0), "L: 007");
  EXPECT_EQ(Panel(1), "C: 012");
  EXPECT_EQ(Panel(4), "Read/Write");
  Type("x");
  EXPECT_EQ(Panel(1), "C: 013");
  EXPECT_EQ(Panel(3), "Modified");
  EXPECT_TRUE(Action(cmdSyEdSave)->Enabled);
  QTest::keyClick(Edit(), Qt::Key_Insert);
  EXPECT_EQ(Panel(2), "Overwrite");
  frame->SynEdit1->SetReadOnly(true);
  EXPECT_EQ(Panel(4), "Read Only");
  frame->SynEdit1->SetReadOnly(false);
  // Closing a modified text raises a question; clearing the mark keeps the teardown free of it.
  frame->SetModified(false);
}

TEST_F(SEditorTest, CaretPositionsViewStateAndFocusReport) {
  AnsiString text;
  for (int i = 1; i <= 60; ++i)
    text += "line " + std::to_string(i) + " " + std::string(i, 'w') + (i == 1 ? std::string(300, '-') : "") + "\r\n";
  frame->SynEdit1->SetText(text);
  frame->SetModified(false);
  frame->RestoreViewState("30");
  EXPECT_EQ(frame->GetCaretPos().Y, 1);
  frame->RestoreViewState("12,5");
  EXPECT_EQ(frame->GetCaretPos().Y, 12);
  EXPECT_EQ(frame->GetCaretPos().X, 5);
  // Two items place the caret only; the top line and left column move when the third and fourth
  // items are present.
  EXPECT_EQ(frame->SynEdit1->TopLine(), 1);
  frame->RestoreViewState("12,5,3,2");
  EXPECT_EQ(frame->SynEdit1->TopLine(), 3);
  EXPECT_EQ(frame->SynEdit1->LeftChar(), 2);
  frame->RestoreViewState("15,zz,9");  // the line is applied, then the bad item stops it
  EXPECT_EQ(frame->GetCaretPos().Y, 15);
  EXPECT_EQ(frame->SynEdit1->TopLine(), 3);
  frame->RestoreViewState("5000,5000");  // clamped by the control
  EXPECT_EQ(frame->GetCaretPos().Y, 60);

  // A column past the line's end is kept, and clamped only on request.
  frame->SetCaretPos(TCaretPos{40, 2});  // "line 2 ww": 9 characters
  EXPECT_EQ(frame->GetCaretPos().X, 40);
  // Clamping stops just behind the last character: 9 characters give column 10.
  EXPECT_EQ(frame->GetClampedCaretPos().X, 10);
  TCaretPos p{40, 3};
  frame->SetClampedCaretPos(p);
  EXPECT_EQ(p.X, 11);
  EXPECT_EQ(frame->GetCaretPos().X, 11);

  std::vector<AnsiString> reports;
  frame->OnViewState = [&](const AnsiString& s) { reports.push_back(s); };
  frame->SetCaretPos(TCaretPos{4, 2});
  // Leaving and regaining the focus is what triggers the report here.
  Edit()->clearFocus();
  Edit()->setFocus();
  QApplication::processEvents();
  ASSERT_FALSE(reports.empty());
  // The report puts the line before the column, the reverse of TCaretPos{X, Y}: X 4 and Y 2 read
  // "2,4,".
  EXPECT_EQ(reports.back().substr(0, 4), "2,4,");
}

TEST_F(SEditorTest, NewAsksAboutAModifiedText) {
  // Cancel keeps the text, No drops it with the file untouched, and Yes writes "abcold" to the
  // file before emptying the page.
  struct Case { int answer; bool keeps; bool saves; } cases[] = {
      {IDCANCEL, true, false}, {IDNO, false, false}, {IDYES, false, true}};
  const fs::path file = dir / "new.txt";
  for (const Case& c : cases) {
    // The Cancel pass leaves a modified text behind, so every row rewrites and reloads the file to
    // start from the same state.
    WriteFile(file, "old\r\n");
    ASSERT_EQ(frame->LoadFromFile(file.string()), 0);
    Type("abc");
    ui.Clear();
    ui.QueueAnswer(c.answer);
    EXPECT_EQ(Run(cmdSyEdNew), 0);
    EXPECT_TRUE(Asked(0, 38120));
    EXPECT_EQ(frame->SynEdit1->Text().empty(), !c.keeps) << c.answer;
    EXPECT_EQ(ReadFile(file) == "abcold\r\n", c.saves) << c.answer;
  }
  ui.Clear();
  EXPECT_EQ(Run(cmdSyEdNew), 0);  // not modified: no question
  EXPECT_TRUE(Boxes().empty());
  // After New the next Save asks for a name instead of writing the old file.
  Type("fresh");
  // The cancelled name dialog makes Save return 0, the same as a successful save; only the
  // modified mark and the file tell the two apart.
  ui.QueueCancel();
  EXPECT_EQ(frame->Save(), 0);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Kind, TUiCallKind::SaveFile);
  EXPECT_EQ(ReadFile(file), "abcold\r\n");
  frame->SetModified(false);
}

TEST_F(SEditorTest, OpenAsksThenLoadsTheChosenFile) {
  const fs::path file = dir / "open.st";
  WriteFile(file, "x := 1;\r\n");
  Type("typed");
  ui.QueueAnswer(IDCANCEL);
  EXPECT_EQ(Run(cmdSyEdOpen), 0);
  EXPECT_EQ(frame->SynEdit1->Text(), "typed\r\n");
  // Answers are used up in the order the frame asks: first the question about the modified text,
  // then the file dialog.
  ui.QueueAnswer(IDNO);
  ui.QueueCancel();
  EXPECT_EQ(Run(cmdSyEdOpen), 0);  // a cancelled dialog changes nothing
  EXPECT_EQ(frame->SynEdit1->Text(), "typed\r\n");
  ui.QueueAnswer(IDNO);
  ui.QueueFileName(file.string());
  EXPECT_EQ(Run(cmdSyEdOpen), 0);
  EXPECT_EQ(frame->SynEdit1->Text(), "x := 1;\r\n");
  EXPECT_FALSE(frame->GetModified());
  EXPECT_EQ(frame->FileName(), file.string());
  // A missing file gives -1 and leaves the loaded text in place.
  EXPECT_EQ(frame->LoadFromFile((dir / "missing.st").string()), -1);
  EXPECT_EQ(frame->SynEdit1->Text(), "x := 1;\r\n");
}

TEST_F(SEditorTest, TextsSurviveLoadAndSaveByteForByte) {
  // All 128 bytes from 0x80 to 0xFF, so that a character conversion losing or widening one of them
  // changes the file.
  std::string high;
  for (int b = 0x80; b <= 0xFF; ++b) high += static_cast<char>(b);
  const std::string longLine(100000, 'q');
  const fs::path file = dir / "bytes.txt";
  WriteFile(file, "one\rtwo\nthree\r\n" + high + "\r\n" + longLine + "  \r\n\r\n");
  ASSERT_EQ(frame->LoadFromFile(file.string()), 0);
  // The six lines are "one", "two", "three", the high bytes, the long line and the empty one; a
  // lone CR or LF ends a line just as CR LF does.
  EXPECT_EQ(frame->SynEdit1->LineCount(), 6);
  Type("z");
  ASSERT_EQ(frame->Save(), 0);
  // Lone CRs and LFs come back as CR LF; trailing blanks are trimmed.
  EXPECT_EQ(ReadFile(file), "zone\r\ntwo\r\nthree\r\n" + high + "\r\n" + longLine + "\r\n\r\n");
  WriteFile(file, "");
  ASSERT_EQ(frame->LoadFromFile(file.string()), 0);
  // An empty file has no lines at all, not one empty line, so saving it adds no CR LF.
  EXPECT_EQ(frame->SynEdit1->LineCount(), 0);
  ASSERT_EQ(frame->Save(), 0);
  EXPECT_EQ(ReadFile(file), "");
}

// A file opened through a link another user planted (a symbolic link, or a
// second name of their set-uid program) is saved in the link's place: what
// it led to stays as it was.
TEST_F(SEditorTest, ASaveOverALinkLeavesWhatItLedToAlone) {
  const fs::path victim = dir / "their-program";
  WriteFile(victim, "theirs\r\n");
  // Giving a file to another user needs rights the test may not have; without them the file stays
  // the test user's own and the remaining checks still apply.
  if (orvtest::Have(orvtest::TFacility::OtherUser)) {
    ASSERT_EQ(::chown(victim.c_str(), 65534, 65534), 0);
  }
  // The mode is set after the owner because a change of owner can clear the set-uid bit.
  ASSERT_EQ(::chmod(victim.c_str(), 04755), 0);
  for (const bool hard : {false, true}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    const fs::path name = dir / (hard ? "hard.txt" : "symbolic.txt");
    ASSERT_EQ(hard ? ::link(victim.c_str(), name.c_str()) : ::symlink(victim.c_str(), name.c_str()), 0);
    ASSERT_EQ(frame->LoadFromFile(name.string()), 0);
    Type("mine ");
    ASSERT_EQ(frame->Save(), 0);
    EXPECT_EQ(ReadFile(name), "mine theirs\r\n");
    EXPECT_EQ(ReadFile(victim), "theirs\r\n");
    struct stat st {};
    // lstat looks at the name itself; stat would follow a symbolic link still standing there and
    // report its target as a regular file.
    ASSERT_EQ(::lstat(name.c_str(), &st), 0);
    // A link count of 1 shows that the name no longer shares its file with the victim.
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid());
    ASSERT_EQ(::stat(victim.c_str(), &st), 0);
    // The mask includes the set-uid bit, which a write into the victim could have cleared.
    EXPECT_EQ(st.st_mode & 07777, 04755u);
  }
}

TEST_F(SEditorTest, FailedWritesAndReadsKeepTheTextModified) {
  Type("keep me");
  // A cancelled Save As is no save: the mark and the Save command stay, and
  // closing still asks.
  ui.QueueCancel();
  EXPECT_EQ(Run(cmdSyEdSave), 0);
  EXPECT_TRUE(frame->GetModified());
  EXPECT_TRUE(Action(cmdSyEdSave)->Enabled);
  ui.Clear();
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(Run(cmdSyEdClose), 0);
  EXPECT_TRUE(Asked(0, 38119));
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0], std::make_pair(WPARAM(2105), LPARAM(77)));

  // A name in a missing folder: the file and the reason named, nothing
  // written, still modified.
  ui.Clear();
  const fs::path bad = dir / "no" / "such" / "file.txt";
  ui.QueueFileName(bad.string());
  // The result is the id of the message shown, not just a non-zero value.
  EXPECT_EQ(frame->SaveAs(), 39200);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_EQ(Boxes().at(0).Text, MessageTextWith(39200, {bad.string(), GetMessageText(39208)}));
  EXPECT_TRUE(frame->GetModified());
  EXPECT_FALSE(fs::exists(bad));
  // A folder in place of a file cannot be read.
  EXPECT_EQ(frame->LoadFromFile(dir.string()), 15203);
  EXPECT_EQ(frame->SynEdit1->Text(), "keep me\r\n");
  frame->SetModified(false);
}

// The page shows the file it is bound to, and the question before Save As
// writes over a file names that file.
TEST_F(SEditorTest, SaveAsOntoAnExistingFile) {
  const fs::path mine = dir / "mine.txt", other = dir / "other.txt";
  WriteFile(mine, "mine\r\n");
  WriteFile(other, "other\r\n");
  EXPECT_EQ(Panel(kFileNamePanel), "");
  ASSERT_EQ(frame->LoadFromFile(mine.string()), 0);
  EXPECT_NE(Panel(kFileNamePanel).find(mine.string()), AnsiString::npos) << Panel(kFileNamePanel);
  Type("new ");
  // The name dialog comes before the question about overwriting, so the name is queued with its
  // answer.
  ui.QueueFileName(other.string());
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(frame->SaveAs(), 0);
  ASSERT_FALSE(Boxes().empty());
  EXPECT_NE(Boxes().back().Text.find(other.string()), AnsiString::npos) << Boxes().back().Text;
  EXPECT_NE(Boxes().back().Text.find(GetMessageText(38168)), AnsiString::npos) << Boxes().back().Text;
  EXPECT_NE(Panel(kFileNamePanel).find(mine.string()), AnsiString::npos) << Panel(kFileNamePanel);
  EXPECT_EQ(ReadFile(other), "other\r\n");
  // The refused name is not where the next Save goes.
  EXPECT_EQ(frame->Save(), 0);
  EXPECT_EQ(ReadFile(other), "other\r\n");
  EXPECT_EQ(ReadFile(mine), "new mine\r\n");
  // The caret still stands behind "new ", so the text becomes "new more mine".
  Type("more ");
  ui.QueueFileName(other.string());
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(frame->SaveAs(), 0);
  EXPECT_EQ(ReadFile(other), "new more mine\r\n");
  EXPECT_FALSE(frame->GetModified());
  EXPECT_EQ(frame->FileName(), other.string());
  EXPECT_NE(Panel(kFileNamePanel).find(other.string()), AnsiString::npos) << Panel(kFileNamePanel);
  EXPECT_EQ(frame->New(), 0);
  EXPECT_EQ(Panel(kFileNamePanel), "");
}

// Save As onto the page's own file, which someone else wrote since the page
// read it: the Yes to replacing a file of that name does not replace the
// other write unasked; that question comes too, with the dates.
TEST_F(SEditorTest, SaveAsOntoItsOwnFileWrittenSinceAsksAboutTheOtherWrite) {
  const fs::path mine = dir / "mine.lua";
  WriteFile(mine, "mine\r\n");
  ASSERT_EQ(frame->LoadFromFile(mine.string()), 0);
  Type("new ");
  // The other write changes the file's length as well as its time.
  WriteFile(mine, "another editor's longer text\r\n");
  // No has to come first: it leaves both the other text and the modified mark in place for the
  // second pass, whereas Yes would end the conflict.
  for (const int answer : {IDNO, IDYES}) {
    SCOPED_TRACE(answer == IDNO ? "No" : "Yes");
    ui.Clear();
    ui.QueueFileName(mine.string());
    // This Yes settles only the replacing of an existing name; the answer queued after it goes to
    // the question about the newer write.
    ui.QueueAnswer(IDYES);
    ui.QueueAnswer(answer);
    frame->SaveAs();
    ASSERT_EQ(Boxes().size(), 2u);
    // "\x01" stands where the two dates go, so the expected text can be cut before the first date
    // and compared as a prefix.
    const AnsiString asked = MessageTextWith(kAskPageOverNewer, {mine.string(), "\x01", "\x01"});
    EXPECT_EQ(Boxes().back().Text.rfind(asked.substr(0, asked.find('\x01')), 0), 0u) << Boxes().back().Text;
    EXPECT_EQ(ReadFile(mine), answer == IDNO ? "another editor's longer text\r\n" : "new mine\r\n");
    EXPECT_EQ(frame->GetModified(), answer == IDNO);
    EXPECT_EQ(frame->FileName(), mine.string());
  }
}

TEST_F(SEditorTest, CommandIdsNameOneFrameOnly) {
  TfrSEditor* second = new TfrSEditor(form, "", NewViewer(2104, 5));
  const int secondBase = second->Viewer->GetCommandBase(second->CommandQueue);
  EXPECT_NE(secondBase, base);
  // A frame accepts ids from `base` to `base + kSEditorCommandCount - 1`; both neighbours of that
  // range and another frame's ids give null.
  EXPECT_EQ(frame->CreateCommand(base + kSEditorCommandCount, ""), nullptr);
  EXPECT_EQ(frame->CreateCommand(base - 1, ""), nullptr);
  EXPECT_EQ(frame->CreateCommand(secondBase, ""), nullptr);
  EXPECT_EQ(second->CommandQueue->EnqueueCommand(base, ""), 0);
  EXPECT_EQ(Run(cmdSyEdPrint), -1);
  EXPECT_EQ(Run(cmdSyEdPreview), -1);
  // A text handed with the id only lengthens the parameter text.
  std::unique_ptr<ICommand> c(frame->CreateCommand(base + cmdSyEdCopy, "Aextra;"));
  ASSERT_NE(c, nullptr);
  // The parameters begin with the frame's token, and the caller's text is appended after it.
  EXPECT_EQ(c->Params, "L" + std::to_string(frame->Token()) + ";Aextra;");
  EXPECT_EQ(c->Execute(), 0);
  // A command that outlives its frame does nothing.
  std::unique_ptr<ICommand> stale(second->CreateCommand(secondBase + cmdSyEdNew, ""));
  // The command is created while its frame lives and executed after the frame is gone.
  second->Free();
  EXPECT_EQ(stale->Execute(), -1);
}

TEST_F(SEditorTest, TypingUndoRedoAndClipboard) {
  frame->SynEdit1->SetText("old\r\n");
  frame->SetCaretPos(TCaretPos{4, 1});
  Type("abc");
  EXPECT_EQ(frame->SynEdit1->Text(), "oldabc\r\n");
  // One undo takes back the whole typed run "abc", not just its last letter.
  QTest::keyClick(Edit(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(frame->SynEdit1->Text(), "old\r\n");
  QTest::keyClick(Edit(), Qt::Key_Y, Qt::ControlModifier);
  EXPECT_EQ(frame->SynEdit1->Text(), "oldabc\r\n");
  // Tabs become spaces to the next stop; a new line keeps the indent.
  frame->SynEdit1->SetText("");
  QTest::keyClick(Edit(), Qt::Key_Tab);
  Type("if");
  QTest::keyClick(Edit(), Qt::Key_Return);
  Type("x");
  EXPECT_EQ(frame->SynEdit1->Text(), "    if\r\n    x\r\n");

  // A known clipboard text shows that Copy without a selection leaves it alone instead of emptying
  // it.
  ui.SetClipboardText("before");
  EXPECT_EQ(Run(cmdSyEdCopy), 0);  // nothing selected
  EXPECT_EQ(ui.GetClipboardText(), "before");
  QTest::keyClick(Edit(), Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(Run(cmdSyEdCut), 0);
  EXPECT_EQ(ui.GetClipboardText(), "x");
  // The four blanks of the indent stay in the editor's text, though saving trims trailing blanks
  // from the file.
  EXPECT_EQ(frame->SynEdit1->Text(), "    if\r\n    \r\n");
  EXPECT_EQ(Run(cmdSyEdPaste), 0);
  EXPECT_EQ(frame->SynEdit1->Text(), "    if\r\n    x\r\n");
  frame->SetModified(false);
}

TEST_F(SEditorTest, DestroyingAModifiedEditorWhoseSaveFailsGoesOn) {
  ui.QueueFileName((dir / "missing" / "f.txt").string());
  ASSERT_EQ(frame->SaveAs(), 39200);
  Type("lost?");
  // Drops the box of the first failed save, so that the two counted below both come from Free.
  ui.Clear();
  ui.QueueAnswer(IDYES);               // save it
  // The failed Save As bound no name to the page, so saving on destruction asks for one again.
  ui.QueueFileName((dir / "missing" / "g.txt").string());
  frame->Free();
  frame = nullptr;
  const auto boxes = Boxes();
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].Text, GetMessageText(38119));
  EXPECT_NE(boxes[1].Text.find("g.txt"), AnsiString::npos);
}

// The document editor base shows exactly the commands its mask leaves.
class DocEditorTest : public ::testing::Test, public srctest::EditorFixture {};

TEST_F(DocEditorTest, MasksHideTheirCommands) {
  // Mask bits do not follow the order of the command indexes: 0x80 hides Paste and 0x100 hides
  // Cut. Bit 0x8 hides nothing, which is why 0x3FF7, all 14 bits but that one, hides all 13
  // commands.
  struct Case { unsigned mask; std::vector<int> hidden; } cases[] = {
      {0, {}},
      {0x8, {}},
      {0x3FF7, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {0x20, {cmdSyEdClose}},
      {0x100, {cmdSyEdCut}},
      {0x80, {cmdSyEdPaste}},
      {0x3820, {cmdSyEdFont, cmdSyEdPrint, cmdSyEdPreview, cmdSyEdClose}},
      {0x3037, {cmdSyEdNew, cmdSyEdOpen, cmdSyEdSave, cmdSyEdSaveAs, cmdSyEdPrint, cmdSyEdPreview, cmdSyEdClose}},
  };
  for (const Case& c : cases) {
    TCustomViewer* v = NewViewer(2104, 9);
    auto* editor = new TDocEditorCustom(form, v, c.mask, "");
    // Every editor has its own id range, so the lookup has to use this editor's base and not that
    // of an earlier row.
    const int b = v->GetCommandBase(editor->CommandQueue);
    for (int i = 0; i < kSEditorCommandCount; ++i) {
      int row = -1;
      const bool hidden = std::find(c.hidden.begin(), c.hidden.end(), i) != c.hidden.end();
      EXPECT_EQ(GetAppActionRegistry()->FindAction(b + i, row)->Visible, !hidden) << c.mask << " " << i;
    }
  }
}

TEST_F(DocEditorTest, ClosePageAsksTheWorkAreaLater) {
  TCustomViewer* v = NewViewer(2104, 31);
  auto* editor = new TDocEditorCustom(form, v, 0x3FF7, "");
  EXPECT_EQ(editor->ClosePage(), 0);
  EXPECT_TRUE(closed.empty());  // posted, not sent
  Drain();
  ASSERT_EQ(closed.size(), 1u);
  // ClosePage posts 0 with the item id, whereas the Close command of the text-editor frame passes
  // the viewer's 2105 with it.
  EXPECT_EQ(closed[0], std::make_pair(WPARAM(0), LPARAM(31)));
}

}  // namespace
