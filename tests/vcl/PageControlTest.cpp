// Page controls with hidden tabs and vetoed tab changes, and window messages
// to controls that are not forms: focus, help that climbs to the parent, and
// F1 becoming a help request.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <functional>
#include <vector>

#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "vcl/ComCtrls.h"
#include "vcl/DeferredRelease.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Graphics.h"
#include "vcl/Forms.h"
#include "vcl/ImgList.h"
#include "vcl/OnePictureSupport.h"
#include "vcl/QtTestSupport.h"
#include "vcl/StdCtrls.h"

namespace {

class PageControlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    form = new TForm(nullptr);
    pages = new TPageControl(form);
    pages->SetParent(form);
    pages->SetAlign(alClient);
    for (const char* name : {"A", "B", "C", "D"}) {
      auto* sheet = new TTabSheet(pages);
      sheet->SetParent(pages);
      sheet->SetCaption(name);
      sheets.push_back(sheet);
    }
    form->Show();
  }
  void TearDown() override { form->Free(); }
  // What a click on the tab does.
  void ClickTab(int index) { pages->TabWidget()->tabBar()->setCurrentIndex(index); }

  TForm* form = nullptr;
  TPageControl* pages = nullptr;
  std::vector<TTabSheet*> sheets;
};

TEST_F(PageControlTest, SheetsParentedToThePageControlBecomeItsTabs) {
  ASSERT_EQ(pages->PageCount(), 4);
  EXPECT_EQ(pages->TabWidget()->count(), 4);
  EXPECT_EQ(pages->TabWidget()->tabText(2), "C");
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  pages->SetTabPosition(tpBottom);
  EXPECT_EQ(pages->TabWidget()->tabPosition(), QTabWidget::South);
}

TEST_F(PageControlTest, MovingASheetMovesItsTabWithoutAPageChange) {
  int changes = 0;
  pages->OnChange = [&](TObject*) { ++changes; };
  pages->SetActivePage(sheets[1]);
  sheets[0]->SetPageIndex(2);
  EXPECT_EQ(sheets[0]->PageIndex(), 2);
  EXPECT_EQ(pages->Pages(0), sheets[1]);
  EXPECT_EQ(pages->TabWidget()->tabText(2), "A");
  EXPECT_EQ(pages->TabWidget()->widget(2), sheets[0]->Widget());
  EXPECT_EQ(pages->ActivePage(), sheets[1]);
  sheets[3]->SetPageIndex(-5);
  EXPECT_EQ(sheets[3]->PageIndex(), 0);
  sheets[3]->SetPageIndex(99);
  EXPECT_EQ(sheets[3]->PageIndex(), 3);
  EXPECT_EQ(changes, 0);
}

TEST_F(PageControlTest, ASheetReleasedDuringAPumpingCallGoesAfterIt) {
  // Outside such a call it goes at once.
  ReleaseLater(sheets[3]);
  EXPECT_EQ(pages->PageCount(), 3);
  {
    TReleaseScope outer;
    {
      TReleaseScope inner;
      ReleaseLater(sheets[2]);
      // Off the page control and out of its owner's hands, but not yet freed.
      EXPECT_EQ(pages->PageCount(), 2);
      EXPECT_EQ(sheets[2]->Owner(), nullptr);
      EXPECT_EQ(sheets[2]->Caption(), "C");
    }
    QApplication::processEvents();
    EXPECT_EQ(PendingReleaseCount(), 1);
  }
  EXPECT_EQ(PendingReleaseCount(), 1);
  QApplication::processEvents();
  EXPECT_EQ(PendingReleaseCount(), 0);
}

TEST_F(PageControlTest, HiddenTabKeepsItsPageAndIsSkippedWhenLookingForTheNext) {
  pages->SetActivePage(sheets[1]);
  sheets[2]->SetTabVisible(false);
  EXPECT_EQ(pages->PageCount(), 4);
  EXPECT_EQ(sheets[2]->PageIndex(), 2);
  EXPECT_FALSE(pages->TabWidget()->isTabVisible(2));
  EXPECT_EQ(pages->FindNextPage(sheets[1], true, true), sheets[3]);
  EXPECT_EQ(pages->FindNextPage(sheets[1], true, false), sheets[2]);
  EXPECT_EQ(pages->FindNextPage(sheets[3], false, true), sheets[1]);
  EXPECT_EQ(pages->FindNextPage(sheets[3], true, true), sheets[0]);  // wraps round
  sheets[2]->SetTabVisible(true);
  EXPECT_TRUE(pages->TabWidget()->isTabVisible(2));
  EXPECT_EQ(pages->TabWidget()->widget(2), sheets[2]->Widget());
}

TEST_F(PageControlTest, ClickingATabAsksOnChangingAndAVetoKeepsTheOldTab) {
  std::vector<AnsiString> seen;
  bool allow = false;
  pages->OnChanging = [&](TObject*, bool& allowChange) {
    seen.push_back("changing " + pages->ActivePage()->Caption());
    allowChange = allow;
  };
  pages->OnChange = [&](TObject*) { seen.push_back("change " + pages->ActivePage()->Caption()); };
  ClickTab(2);
  EXPECT_EQ(pages->ActivePage(), sheets[0]);
  EXPECT_EQ(pages->TabWidget()->currentIndex(), 0);
  allow = true;
  ClickTab(2);
  EXPECT_EQ(pages->ActivePage(), sheets[2]);
  // Code that sets the page fires neither event.
  pages->SetActivePage(sheets[3]);
  EXPECT_EQ(seen, (std::vector<AnsiString>{"changing A", "changing A", "change C"}));
}

TEST_F(PageControlTest, RemovingOrHidingTheActiveTabFiresNoChange) {
  int changes = 0;
  pages->OnChange = [&](TObject*) { ++changes; };
  pages->SetActivePage(sheets[1]);
  sheets[1]->SetTabVisible(false);
  EXPECT_NE(pages->ActivePage(), sheets[1]);
  sheets[0]->Free();
  EXPECT_EQ(pages->PageCount(), 3);
  EXPECT_EQ(changes, 0);
}

// Only the page that shows takes updates: a change of page then walks the
// pages it changes, not every widget of every page. Whatever shows a page,
// the page and what it holds paint, and a page that leaves paints where it goes.
TEST_F(PageControlTest, OnlyThePageThatShowsTakesUpdates) {
  auto* inner = new TPanel(sheets[2]);
  inner->SetParent(sheets[2]);
  const auto onlyShownPaints = [&] {
    for (TTabSheet* sheet : sheets)
      if (sheet->Widget()->updatesEnabled() != (pages->TabWidget()->currentWidget() == sheet->Widget()))
        return false;
    return true;
  };
  EXPECT_TRUE(onlyShownPaints());
  struct Step {
    const char* what;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"SetActivePage", [&] { pages->SetActivePage(sheets[2]); }},
      {"a click on a tab", [&] { ClickTab(3); }},
      {"back to a page shown before", [&] { pages->SetActivePage(sheets[2]); }},
      {"a page added behind", [&] {
         auto* late = new TTabSheet(pages);
         late->SetParent(pages);
         sheets.push_back(late);
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    EXPECT_TRUE(onlyShownPaints());
  }
  EXPECT_TRUE(inner->Widget()->updatesEnabled());

  // The shown page goes: the next one paints, and so does the one that left.
  TTabSheet* gone = sheets[2];
  sheets.erase(sheets.begin() + 2);
  gone->SetPageControl(nullptr);
  EXPECT_TRUE(onlyShownPaints());
  gone->Widget()->setParent(form->ClientWidget());
  EXPECT_TRUE(gone->Widget()->updatesEnabled());
  EXPECT_TRUE(inner->Widget()->updatesEnabled());
  gone->Free();
}

TEST_F(PageControlTest, TabPictureComesFromTheImagesAndNoneOutsideThem) {
  TImageList images(nullptr);
  ASSERT_EQ(orvtest::AddOnePicture(images), 0);
  pages->SetImages(&images);
  sheets[0]->SetImageIndex(0);
  sheets[1]->SetImageIndex(7);
  EXPECT_FALSE(pages->TabWidget()->tabIcon(0).isNull());
  EXPECT_TRUE(pages->TabWidget()->tabIcon(1).isNull());
  pages->SetImages(nullptr);
}

// Window messages to controls -----------------------------------------------------

class THelpPanel : public TPanel {
 public:
  using TPanel::TPanel;
  int Helps = 0;
  void WndProc(TMessage& Message) override {
    if (Message.Msg == WM_HELP)
      ++Helps;
    else
      TPanel::WndProc(Message);
  }
};

TEST(ControlMessages, FocusIsPostedAndHelpClimbsToAParentThatTakesIt) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  auto* outer = new THelpPanel(&form);
  outer->SetParent(&form);
  auto* inner = new TPanel(&form);
  inner->SetParent(outer);
  auto* edit = new TEdit(&form);
  edit->SetParent(inner);
  form.Show();

  ASSERT_NE(edit->Handle(), nullptr);
  ASSERT_TRUE(PostMessage(edit->Handle(), WM_SETFOCUS, 0, 0));
  ProcessMessages();
  EXPECT_EQ(form.Window()->focusWidget(), edit->Widget());

  SendMessage(edit->Handle(), WM_HELP, 0, 0);
  EXPECT_EQ(outer->Helps, 1);

  // F1 that the edit box does not take becomes one help request at its window.
  QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
  QApplication::sendEvent(edit->Widget(), &f1);
  EXPECT_EQ(outer->Helps, 2);
}

}  // namespace
