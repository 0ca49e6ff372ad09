// The compile-messages list: record intake, progress arithmetic, column
// layout, clearing and the double click that opens a message's place.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QTest>

#include "core/MessageTexts.h"
#include "editors/source/CompileMessageRows.h"
#include "editors/source/CompileMessages.h"
#include "editors/grid/GridQX.h"
#include "editors/source/SourceEditorSupport.h"
#include "model/ErrorMsgsMan.h"
#include "model/MessageItemPayload.h"
#include "vcl/ComCtrls.h"
#include "vcl/Grids.h"
#include "vcl/ProgressBar.h"
#include "vcl/StdCtrls.h"

namespace {

// Shape and conversion are two separate questions. "1-2" passes HasDigitShape because a minus
// between digits is allowed there, yet ToInt32Strict refuses it, so a text of the right shape may
// still hold no number.
TEST(CompileMessageRows, DigitShapeAndConversion) {
  for (const char* yes : {"12", "-12", "1-2", "0", "-0", "007"}) EXPECT_TRUE(HasDigitShape(yes)) << yes;
  for (const char* no : {"", " 12", "12a", "--1", "-", "1-"}) EXPECT_FALSE(HasDigitShape(no)) << no;
  std::int32_t v = 0;
  EXPECT_TRUE(ToInt32Strict("-2147483648", v));
  EXPECT_EQ(v, INT32_MIN);
  // The first text is one above INT32_MAX, and the last is too long even for 64 bits, so overflow
  // has to be refused and not wrapped.
  for (const char* bad : {"2147483648", "1-2", "", "99999999999999999999"}) EXPECT_FALSE(ToInt32Strict(bad, v)) << bad;
}

TEST(CompileMessageRows, RecordsBecomeRows) {
  // The decoder learns through this callback which ids belong to items, so the table needs no
  // project. In the third record position "15" is such an id and comes out as text with 0 as its
  // number, while 7 and -3 come out as numbers.
  const auto isItem = [](std::int32_t id) { return id == 15 || id == 900; };
  // A description that reads "text of 41" shows that the record carried no words of its own and
  // that the text was looked up by its message id. Words in the record win over the lookup, as
  // "bad token" does over 35000.
  const auto text = [](std::int32_t id) { return "text of " + std::to_string(id); };
  struct Case {
    const char* record;
    const char* kind;
    const char* cls;
    const char* item;
    const char* description;
    // A field that is no usable number gives 0 and does not reject the record: "1-2" and
    // 99999999999 in the fifth record leave both number and text empty. The item id alone is seen
    // to wrap, from 4294967295 to -1 in the last record.
    std::int32_t itemId, p1, p2, messageId;
    const char* t1;
    const char* t2;
  } cases[] = {
      {"", "0", "---------", "---------", "text of 0", 0, 0, 0, 0, "", ""},
      {"900@!Main@!Program@!1@!7@!12@!35000@!bad token", "1", "Program", "Main", "bad token", 900, 7, 12, 35000, "", ""},
      {"5@!@!@!007@!15@!x@!41", "7", "", "---------", "text of 41", 5, 0, 0, 41, "15", "x"},
      {"5@!A@!B@!2@!-3@!@!41@!", "2", "B", "A", "text of 41", 5, -3, 0, 41, "", ""},
      {"1-2@!A@!B@!z@!1-2@!99999999999@!1-2@!d@!more@!", "0", "B", "A", "d", 0, 0, 0, 0, "", ""},
      {"---------@!A@!B@!0@!0@!0@!0@!first@!second", "0", "B", "A", "first", 0, 0, 0, 0, "", ""},
      {"4294967295@!A@!B@!0", "0", "B", "A", "text of 0", -1, 0, 0, 0, "", ""},
  };
  for (const Case& c : cases) {
    const TCompileMessageRow r = DecodeCompileMessage(c.record, isItem, text);
    EXPECT_EQ(r.Cells[0], c.kind) << c.record;
    EXPECT_EQ(r.Cells[1], c.cls) << c.record;
    EXPECT_EQ(r.Cells[2], c.item) << c.record;
    EXPECT_EQ(r.Cells[3], c.description) << c.record;
    EXPECT_EQ(r.ItemId, c.itemId) << c.record;
    EXPECT_EQ(r.Position1, c.p1) << c.record;
    EXPECT_EQ(r.Position2, c.p2) << c.record;
    EXPECT_EQ(r.MessageId, c.messageId) << c.record;
    EXPECT_EQ(r.PositionText1, c.t1) << c.record;
    EXPECT_EQ(r.PositionText2, c.t2) << c.record;
  }
}

// A separator at the end closes the last field and opens no empty one, so "a@!@!b@!" has three
// fields. Empty fields at the start and in the middle are kept, as later fields are found by their
// place.
TEST(CompileMessageRows, TheRecordManagerSplitsTheSameWay) {
  EXPECT_TRUE(SplitCompileRecord("").empty());
  EXPECT_EQ(SplitCompileRecord("a@!@!b@!"), (std::vector<AnsiString>{"a", "", "b"}));
  EXPECT_EQ(SplitCompileRecord("@!a"), (std::vector<AnsiString>{"", "a"}));
}

TEST(CompileMessageRows, ProgressRuns) {
  TProgressRun run;
  run.Start(5, 0);
  // Step 0 means that no step has begun: the counter reads 0 and CurrentStep stays at -1. The
  // bar's maximum is 100 for each step, here 5 * 100.
  run.SetStep(0);
  EXPECT_EQ(run.CurrentStep, -1);
  EXPECT_EQ(run.Counter, "0 de 5");
  EXPECT_EQ(run.Position, 0);
  EXPECT_EQ(run.Maximum, 500);
  run.SetStep(3);
  EXPECT_EQ(run.Counter, "3 de 5");
  // Steps count from 1 and the bar shows the finished ones, so the start of step 3 stands at (3 -
  // 1) * 100 = 200.
  EXPECT_EQ(run.Position, 200);
  // A step beyond the count and a negative one are both taken as the last step, which starts at
  // 400.
  for (int step : {7, -1}) {
    run.SetStep(step);
    EXPECT_EQ(run.Counter, "5 de 5");
    EXPECT_EQ(run.Position, 400);
  }
  run.SetStep(3);
  // A positive value is the step's own progress and is held to 100, so 150 gives 200 + 100.
  run.SetStepProgress(150);
  EXPECT_EQ(run.Position, 300);
  run.SetStepProgress(0);
  // A negative value is added to what the step has reached: from 0, two calls with -30 give 230
  // and then 260. The sum is held to 100 as well, so -500 ends at 300.
  run.SetStepProgress(-30);
  EXPECT_EQ(run.Position, 230);
  run.SetStepProgress(-30);
  EXPECT_EQ(run.Position, 260);
  run.SetStepProgress(-500);
  EXPECT_EQ(run.Position, 300);
  // A run of no steps has none to enter, so SetStep(2) leaves CurrentStep at -1, and the flag
  // keeps the counter's text empty.
  run.Start(0, pfNoStepCounter);
  run.SetStep(2);
  EXPECT_EQ(run.CurrentStep, -1);
  EXPECT_EQ(run.Counter, "");

  // The three widths add up to 300, and the last column gets the rest less 11: 500 - 300 - 11 =
  // 189. The rest of 96 at 407 is still given; one less at 406 yields -1 in place of a width.
  const int widths[] = {40, 150, 110};
  EXPECT_EQ(LastColumnWidth(widths, 4, 500), 189);
  EXPECT_EQ(LastColumnWidth(widths, 4, 407), 96);
  EXPECT_EQ(LastColumnWidth(widths, 4, 406), -1);
}

// Steps of unequal shares: each step's part of the bar is its share, a new
// estimate during a step keeps the step's own progress, and the bar never
// goes back for one.
TEST(CompileMessageRows, ProgressRunsByShares) {
  TProgressRun run;
  run.Start(4, 0);
  run.SetShares({100, 100, 600, 200});  // of 1,000: 40, 40, 240 and 80 of the bar's 400
  run.SetStep(2);
  // Entering step 2 counts the whole share of step 1, which is 40. Half of the second share adds
  // 20 and gives 60.
  EXPECT_EQ(run.Position, 40);
  run.SetStepProgress(50);
  EXPECT_EQ(run.Position, 60);
  run.SetStep(3);
  EXPECT_EQ(run.Position, 80);
  run.SetStepProgress(50);
  // The first two shares make 80, and half of the third, 120 of 240, brings the bar to 200.
  EXPECT_EQ(run.Position, 200);
  EXPECT_EQ(run.Counter, "3 de 4");
  // The third step turns out larger: halfway through it stands further on.
  run.SetShares({100, 100, 1600, 200});  // 20, 20, 320, 40
  // The progress of 50 is kept and applied to the new shares: 20 + 20 + 160 is again 200. At 75 it
  // is 40 + 240 = 280.
  EXPECT_EQ(run.Position, 200);
  run.SetStepProgress(75);
  EXPECT_EQ(run.Position, 280);
  // Smaller again: the bar stays where it was drawn.
  run.SetShares({100, 100, 200, 600});  // 40, 40, 80, 240
  // By the new shares the place would be 40 + 40 + 60 = 140. The relative step to 85 gives 148 and
  // the start of step 4 gives 160, so the bar waits at 280 until the numbers pass it.
  EXPECT_EQ(run.Position, 280);
  run.SetStepProgress(-10);
  EXPECT_EQ(run.Position, 280);
  run.SetStep(4);
  EXPECT_EQ(run.Position, 280);
  run.SetStepProgress(100);
  EXPECT_EQ(run.Position, 400);
  // Shares that do not cover the steps leave the bar's equal parts.
  run.Start(4, 0);
  // Two shares for four steps are not used, so half of step 3 is 200 + 50. Start must also have
  // dropped the 400 drawn before, or the bar could not stand at 250.
  run.SetShares({1, 1});
  run.SetStep(3);
  run.SetStepProgress(50);
  EXPECT_EQ(run.Position, 250);
}

// Gives each test a fresh list on the base fixture's form and a window that collects the open
// requests. The requests arrive as posted messages, so a test has to call Drain before it reads
// opened.
class CompileMessagesTest : public ::testing::Test, public srctest::EditorFixture {
 protected:
  void SetUp() override {
    opened.clear();
    delete window;
    // The main window's side: read the lent record when the message arrives.
    window = new TWindowTarget([this](UINT msg, WPARAM, LPARAM l) -> LRESULT {
      if (msg == WM_OPEN_MESSAGE_ITEM) {
        auto* p = static_cast<TMessageItemPayload*>(payload_tokens::Borrow(TokenFromParam(l), pkMessageItemEvent));
        // The event is copied here because the payload is only lent while the message is handled.
        // A token that no longer leads to a payload gives null and adds nothing.
        if (p) opened.push_back(p->Event);
      }
      return 0;
    });
    // The handle has to be set anew for each test, since the window of the earlier one was deleted
    // above.
    SetItemNoticeWindow(window->Handle());
    frame = new TfrCompileMessages(form, NewViewer(1101, 3), nullptr);
    frame->SetParent(form);
    form->Show();
  }
  // Clicks the middle of the row's second column, first once and then double. Row 0 holds the
  // titles, so the first message is row 1.
  void DoubleClickRow(int row) {
    QWidget* viewport = static_cast<QAbstractScrollArea*>(frame->sgTable->Widget())->viewport();
    const TRect cell = frame->sgTable->CellRect(1, row);
    const QPoint at(cell.Left + cell.Width() / 2, cell.Top + cell.Height() / 2);
    QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
    QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
  }
  TfrCompileMessages* frame = nullptr;
  std::vector<TItemEvent> opened;
};

// An empty list still has two rows, the titles and one placeholder. The first message takes the
// placeholder's row, so the count stays at 2, and only the second message makes it 3.
TEST_F(CompileMessagesTest, RowsFollowTheRecordsAndClearingStartsOver) {
  EXPECT_EQ(frame->sgTable->Cells(0, 0), GetMessageText(39022));
  EXPECT_EQ(frame->sgTable->Cells(3, 0), GetMessageText(39025));
  EXPECT_EQ(frame->AddMessage("7@!M@!@!0@!3@!4@!35000@!first"), 0);  // empty class cell
  EXPECT_EQ(frame->sgTable->RowCount(), 2);
  EXPECT_EQ(frame->AddMessage("8@!N@!ST@!1@!5@!6@!35000@!second"), 0);
  EXPECT_EQ(frame->sgTable->RowCount(), 3);
  EXPECT_EQ(frame->sgTable->Cells(3, 1), "first");
  EXPECT_EQ(frame->sgTable->Cells(3, 2), "second");
  EXPECT_EQ(frame->sgTable->Cells(0, 2), "1");
  // The ids behind the rows count from 0 while the grid's messages start at row 1, so row 2
  // belongs to index 1.
  EXPECT_EQ(frame->RowItemIds, (std::vector<std::int32_t>{7, 8}));
  frame->ClearMessages();
  EXPECT_EQ(frame->sgTable->RowCount(), 2);
  EXPECT_EQ(frame->sgTable->Cells(3, 1), "... processsando");
  EXPECT_EQ(frame->sgTable->Cells(1, 1), "");
  // The lists kept beside the grid have to be emptied with it, or a message added after clearing
  // would be paired with the id of an old row.
  EXPECT_TRUE(frame->RowItemIds.empty() && frame->RowPositionTexts2.empty());
  EXPECT_EQ(frame->sgTable->Row(), 1);
  frame->AddMessage("9@!P@!ST@!0@!1@!1@!0@!again");
  EXPECT_EQ(frame->sgTable->RowCount(), 2);
  EXPECT_EQ(frame->sgTable->Cells(3, 1), "again");
}

TEST_F(CompileMessagesTest, DoubleClicksOpenTheirOwnRowsOnce) {
  DoubleClickRow(1);  // the empty list's row names nothing
  Drain();
  EXPECT_TRUE(opened.empty());
  frame->AddMessage("7@!M@!ST@!0@!12@!5@!35000@!first");
  frame->AddMessage("8@!N@!ST@!0@!name@!-3@!35001@!second");
  // Both requests are sent before either is handled, so each must carry a payload of its own and
  // the second must not overwrite the first.
  DoubleClickRow(1);
  DoubleClickRow(2);
  Drain();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].Id, 7);
  EXPECT_EQ(opened[0].Value1, 12);
  EXPECT_EQ(opened[0].Value2, 5);
  EXPECT_EQ(opened[0].Text1, "12");
  EXPECT_EQ(opened[1].Id, 8);
  // A position that is no number travels as text with 0 as its value. A numeric one travels both
  // ways, as "12" and 12 above.
  EXPECT_EQ(opened[1].Text1, "name");
  EXPECT_EQ(opened[1].Value1, 0);
  EXPECT_EQ(opened[1].Text2, "-3");
  EXPECT_EQ(opened[1].Value3, 35001);
  // The page goes before its message is handled: nothing opens.
  opened.clear();
  DoubleClickRow(1);
  frame->Free();
  Drain();
  EXPECT_TRUE(opened.empty());
}

TEST_F(CompileMessagesTest, EnterOpensTheRowTheKeysReached) {
  frame->AddMessage("7@!M@!ST@!0@!12@!5@!35000@!first");
  frame->AddMessage("8@!N@!ST@!0@!3@!1@!35001@!second");
  QWidget* grid = frame->sgTable->Widget();
  grid->setFocus();
  // Ctrl+Home goes to the first message and Down to the second, so the row is reached by keys
  // alone and no click has opened or chosen it.
  QTest::keyClick(grid, Qt::Key_Home, Qt::ControlModifier);
  QTest::keyClick(grid, Qt::Key_Down);
  ASSERT_EQ(frame->sgTable->Row(), 2);
  QTest::keyClick(grid, Qt::Key_Return);
  Drain();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].Id, 8);
  EXPECT_EQ(opened[0].Value1, 3);
  // Moving on opens nothing.
  QTest::keyClick(grid, Qt::Key_Up);
  Drain();
  EXPECT_EQ(opened.size(), 1u);
}

// The list is read-only, but it shows the row a click or the keys reached:
// the one Enter opens.
TEST_F(CompileMessagesTest, TheRowTheKeysAreOnIsShown) {
  // Five rows let row 3 be compared with rows 1 and 5, and row 4 with row 2, within one stripe.
  for (int i = 1; i <= 5; ++i)
    frame->AddMessage(std::to_string(i) + "@!M@!ST@!0@!" + std::to_string(i) + "@!1@!35000@!message");
  auto* view = static_cast<QAbstractScrollArea*>(frame->sgTable->Widget());
  // A point of the row's class cell that no text covers; rows two apart
  // share their stripe.
  const auto colourOf = [&](int row) {
    const TRect cell = frame->sgTable->CellRect(1, row);
    return view->viewport()->grab().toImage().pixelColor(cell.Right - 4, cell.Top + 3);
  };
  const TRect third = frame->sgTable->CellRect(1, 3);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(third.Left + 4, third.Top + third.Height() / 2));
  Drain();
  ASSERT_EQ(frame->sgTable->Row(), 3);
  EXPECT_NE(colourOf(3), colourOf(1)) << "the clicked row looks as the others";
  // Two rows that are not current must look alike, which shows that the difference found at row 3
  // is the mark and not the stripes.
  EXPECT_EQ(colourOf(1), colourOf(5));
  QTest::keyClick(view, Qt::Key_Down);
  Drain();
  ASSERT_EQ(frame->sgTable->Row(), 4);
  EXPECT_NE(colourOf(4), colourOf(2));
  EXPECT_EQ(colourOf(3), colourOf(1)) << "the row left stays marked";
}

TEST_F(CompileMessagesTest, MessagesSortByATitleClickAndKeepTheirPictures) {
  frame->AddMessage("7@!M@!ST@!1@!3@!4@!35000@!x undeclared");
  // A lone @ is no separator, only the pair @! is, so "a@b unknown" stays one description.
  frame->AddMessage("8@!N@!ST@!0@!5@!6@!35000@!a@b unknown");
  QWidget* viewport = static_cast<QAbstractScrollArea*>(frame->sgTable->Widget())->viewport();
  const TRect title = frame->sgTable->CellRect(3, 0);
  QTest::mouseClick(viewport, Qt::LeftButton, {}, QPoint(title.Left + 5, title.Top + 5));
  EXPECT_EQ(frame->sgTable->Cells(3, 1), "a@b unknown");
  EXPECT_EQ(frame->sgTable->Cells(0, 1), "0");
  EXPECT_EQ(frame->sgTable->Cells(3, 2), "x undeclared");
  // The table counts as holding data only while it has messages; after ClearMessages the
  // placeholder row is there, but this is false again.
  EXPECT_TRUE(frame->Table->FHasData);
  EXPECT_EQ(frame->Table->FIconCol, 0);
  // The sorted row still opens its own message.
  DoubleClickRow(1);
  Drain();
  ASSERT_EQ(opened.size(), 1u);
  // Sorting has to move the ids along with the cells. Row 1 now shows the message added second, so
  // it must open item 8 and not 7.
  EXPECT_EQ(opened[0].Id, 8);
  frame->ClearMessages();
  EXPECT_FALSE(frame->Table->FHasData);
}

TEST_F(CompileMessagesTest, ProgressAndCancel) {
  frame->StartProgress(5, pfCancelButton);
  frame->SetStep(3, "Compiling");
  EXPECT_EQ(frame->StatusBar1->Panels()->Items(0)->Text(), "3 de 5");
  EXPECT_EQ(frame->StatusBar1->Panels()->Items(1)->Text(), "Compiling");
  EXPECT_EQ(frame->ProgressBar1->Position(), 200);
  frame->SetStepProgress(-30);
  frame->SetStepProgress(-30);
  EXPECT_EQ(frame->ProgressBar1->Position(), 260);
  // No run reads the cancel request yet: the button stays away.
  EXPECT_TRUE(frame->Progress.Flags & pfCancelButton);
  EXPECT_FALSE(frame->btCancel->Visible());
  frame->btCancelClick(nullptr);
  frame->ClearMessages();
  // A cancel request outlives the clearing of the list, so emptying the messages during a run does
  // not lose it.
  EXPECT_TRUE(frame->CancelRequested);
  frame->HideProgress();
  frame->StartProgress(2, 0);
  EXPECT_FALSE(frame->ProgressBar1->Visible());
  // The new run sets the range, 2 * 100, although the bar itself stays hidden after HideProgress.
  EXPECT_EQ(frame->ProgressBar1->Max(), 200);
}

}  // namespace
