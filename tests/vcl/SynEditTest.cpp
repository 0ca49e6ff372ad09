// The source editor control and the string grid's list mode.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QTest>

#include "QtTestSupport.h"
#include "highlighter/SynHighlighter.h"
#include "sys/Encoding.h"
#include "sys/UiServices.h"
#include "vcl/Forms.h"
#include "vcl/Grids.h"
#include "vcl/SynEdit.h"

namespace {

// Colours every second word and counts the lines it is asked for.
class TWordsHighlighter : public TSynCustomHighlighter {
 public:
  void SetLine(const AnsiString& line, int) override {
    FLine = line;
    FEnd = 0;
    ++Lines;
    Next();
  }
  void Next() override {
    FStart = FEnd;
    FEol = FStart >= FLine.size();
    if (FEol) return;
    const bool blank = FLine[FStart] == ' ';
    while (FEnd < FLine.size() && (FLine[FEnd] == ' ') == blank) ++FEnd;
    ++FToken;
  }
  bool GetEol() const override { return FEol; }
  int GetTokenPos() const override { return static_cast<int>(FStart); }
  AnsiString GetToken() const override { return FLine.substr(FStart, FEnd - FStart); }
  int GetTokenKind() const override { return 0; }
  TSynHighlighterAttributes* GetTokenAttribute() const override { return &FAttr; }
  // An open "(*" carries on to every following line.
  void SetRange(int range) override { FIn = range; }
  int GetRange() const override { return FIn || FLine.find("(*") != AnsiString::npos ? 1 : 0; }
  int Lines = 0;

 private:
  AnsiString FLine;
  std::size_t FStart = 0, FEnd = 0;
  bool FEol = true;
  int FToken = 0;
  int FIn = 0;
  mutable TSynHighlighterAttributes FAttr{"Word"};
};

TEST(SynEditTest, CaretPastTheLineEndAndModes) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  auto* edit = new TSynEdit(&form);
  edit->SetParent(&form);
  edit->SetText("short\r\nlonger line\r\n");
  std::vector<unsigned> changes;
  edit->OnStatusChange = [&](TObject*, unsigned c) { changes.push_back(c); };
  edit->SetCaretY(2);
  edit->SetCaretX(30);
  EXPECT_EQ(edit->CaretX(), 30);
  edit->SetCaretY(1);  // the column is kept while the caret moves by line
  EXPECT_EQ(edit->CaretX(), 30);
  QTest::keyClick(edit->Edit(), Qt::Key_Home);
  EXPECT_EQ(edit->CaretX(), 1);
  ASSERT_FALSE(changes.empty());
  EXPECT_TRUE(changes.back() & scCaretX);
  changes.clear();
  QTest::keyClick(edit->Edit(), Qt::Key_Insert);
  EXPECT_FALSE(edit->InsertMode());
  EXPECT_EQ(changes, std::vector<unsigned>{scInsertMode});
  QTest::keyClicks(edit->Edit(), "XY");
  EXPECT_EQ(edit->LineText(1), "XYort");
  EXPECT_EQ(edit->WordAtRowCol(3, 2), "longer");
  EXPECT_EQ(edit->WordAtRowCol(7, 2), "longer");  // just after the word
  EXPECT_EQ(edit->WordAtRowCol(40, 2), "");
  edit->SetText("a  \r\n\tb \r\n");
  EXPECT_EQ(edit->TrimmedText(), "a\r\n\tb\r\n");
}

// A character Windows-1252 has none for, read from the project or typed,
// is shown as itself and comes back from the editor as the project keeps it,
// never as '?': the body is saved as the user wrote it.
TEST(SynEditTest, CharactersOutside1252ShowAndComeBackWhole) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  auto* edit = new TSynEdit(&form);
  edit->SetParent(&form);
  const AnsiString omega = UnheldMark(0x3A9), smile = UnheldMark(0x1F600);
  edit->SetText("w := \"" + omega + "\"; (* " + smile + " *)\r\n");
  EXPECT_EQ(edit->Edit()->document()->firstBlock().text(), QString::fromUtf8("w := \"\xCE\xA9\"; (* \xF0\x9F\x98\x80 *)"));
  EXPECT_EQ(edit->LineText(1), "w := \"" + omega + "\"; (* " + smile + " *)");
  QTest::keyClick(edit->Edit(), Qt::Key_End);
  // Typed as a keyboard of another script gives it: a key whose text is the character.
  for (const QString& typed : {QString(" "), QString::fromUtf8("\xE6\xBC\xA2")}) {
    QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
    QApplication::sendEvent(edit->Edit(), &key);
  }
  EXPECT_EQ(edit->TrimmedText(), "w := \"" + omega + "\"; (* " + smile + " *) " + UnheldMark(0x6F22) + "\r\n");
  edit->SelectAll();
  edit->CopyToClipboard();
  edit->SetText("");
  edit->PasteFromClipboard();
  EXPECT_EQ(edit->LineText(1), "w := \"" + omega + "\"; (* " + smile + " *) " + UnheldMark(0x6F22));
}

// Redo answers Ctrl+Y and Ctrl+Shift+Z alike, as in the grids.
TEST(SynEditTest, RedoAnswersBothKeys) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  auto* edit = new TSynEdit(&form);
  edit->SetParent(&form);
  QTest::keyClicks(edit->Edit(), "abc");
  for (const Qt::KeyboardModifiers redo : {Qt::ControlModifier | Qt::ShiftModifier, Qt::KeyboardModifiers(Qt::ControlModifier)}) {
    QTest::keyClick(edit->Edit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(edit->LineText(1), "");
    QTest::keyClick(edit->Edit(), redo == Qt::ControlModifier ? Qt::Key_Y : Qt::Key_Z, redo);
    EXPECT_EQ(edit->LineText(1), "abc") << redo;
  }
}

// A paste far longer than the view leaves the view on the caret, at its end.
TEST(SynEditTest, AfterALongPasteTheViewShowsTheCaret) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  form.SetBounds(0, 0, 400, 200);
  auto* edit = new TSynEdit(&form);
  edit->SetParent(&form);
  edit->SetAlign(alClient);
  form.Show();
  edit->SetText("first\r\nlast\r\n");
  edit->SetCaretY(2);
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "x := x + 1;\r\n";
  ASSERT_TRUE(UiServices().SetClipboardText(text));
  edit->PasteFromClipboard();
  QApplication::processEvents();
  EXPECT_EQ(edit->CaretY(), 5002);
  const QRect caret = edit->Edit()->cursorRect();
  EXPECT_TRUE(edit->Edit()->viewport()->rect().intersects(caret)) << edit->TopLine();
  EXPECT_GT(edit->TopLine(), 4900);
}

TEST(SynEditTest, HighlighterColoursFromTheEditedLineOn) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  auto* edit = new TSynEdit(&form);
  edit->SetParent(&form);
  TWordsHighlighter words;
  AnsiString text;
  for (int i = 0; i < 200; ++i) text += "word other word\r\n";
  edit->SetText(text);
  edit->SetHighlighter(&words);
  QApplication::processEvents();  // Qt colours a newly attached document from its loop
  EXPECT_GE(words.Lines, 200);
  words.Lines = 0;
  edit->SetCaretY(100);
  QTest::keyClicks(edit->Edit(), "x");
  EXPECT_LE(words.Lines, 2);  // the line, and the next one only when its state changed
  words.Lines = 0;
  QTest::keyClicks(edit->Edit(), "(*");  // the next lines now start inside a comment
  EXPECT_GE(words.Lines, 3);
  edit->SetHighlighter(nullptr);
}

}  // namespace
