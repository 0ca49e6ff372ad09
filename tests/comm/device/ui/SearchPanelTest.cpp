#include "comm/device/SearchResponder.h"
#include "comm/device/ui/SearchPanel.h"
#include "comm/device/CommN7DeviceSearch.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QAbstractScrollArea>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/MessageTexts.h"
#include "items/ItemHooks.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ActnList.h"
#include "vcl/Forms.h"
#include "vcl/Grids.h"
#include "vcl/Menus.h"
#include "vcl/ProgressBar.h"
#include "vcl/StdCtrls.h"

namespace {

using searchtest::Responder;

void EnsureQtApplication() {
  if (QApplication::instance()) return;
  static int argc = 1;
  static char arg0[] = "test_comm_device_ui";
  static char* argv[] = {arg0, nullptr};
  new QApplication(argc, argv);
}

void Drain() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents();
    while (HasPendingMessages()) ProcessMessages();
  }
}

class DeviceSearchPanel : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureQtApplication();
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    window = new TWindowTarget([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      posted.emplace_back(msg, w);
      return 0;
    });
    SetItemNoticeWindow(window->Handle());
    form = new TForm(nullptr);
    form->SetBounds(0, 0, 800, 400);
    viewer = new TCustomViewer(form, nullptr, 2109, 0, 0);
  }
  void TearDown() override {
    delete viewer;
    form->Free();
    Drain();
    SetItemNoticeWindow(nullptr);
    delete window;
    SetUiServices(nullptr);
    ::unsetenv("ORVANTA_SEARCH_TARGET");
  }
  TfrSearchPanel* Open(std::uint16_t port) {
    ::setenv("ORVANTA_SEARCH_TARGET", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    auto* frame = new TfrSearchPanel(form, nullptr, viewer);
    frame->SetParent(form);
    form->Show();
    Drain();
    return frame;
  }
  // As the page container hands the main window's 51623 to its hosted forms.
  static void StartSearch(TfrSearchPanel* frame) { PostMessage(frame->Handle(), WM_START_DEVICE_SEARCH, 0, 0); }
  static int DataRows(TfrSearchPanel* frame) {
    int n = 0;
    for (int r = 1; r < frame->sgDev->RowCount(); ++r)
      if (!frame->sgDev->Cells(5, r).empty()) ++n;
    return n;
  }
  static QWidget* Viewport(TfrSearchPanel* frame) {
    return static_cast<QAbstractScrollArea*>(frame->sgDev->Widget())->viewport();
  }
  // Right-clicks the grid as a user does; the menu builds itself as it opens.
  static std::vector<TMenuItem*> OpenPopup(TfrSearchPanel* frame) {
    QTest::mouseClick(Viewport(frame), Qt::RightButton, {}, QPoint(5, 5));
    Drain();
    std::vector<TMenuItem*> items;
    TMenuItem* root = frame->PopupMenu1->Items();
    for (int i = 0; i < root->Count(); ++i) items.push_back(root->Items(i));
    if (QWidget* shown = QApplication::activePopupWidget()) shown->close();
    return items;
  }
  static void ClickRow(TfrSearchPanel* frame, int row) {
    const TRect cell = frame->sgDev->CellRect(1, row);
    QTest::mouseClick(Viewport(frame), Qt::LeftButton, Qt::NoModifier,
                      QPoint(cell.Left + cell.Width() / 2, cell.Top + cell.Height() / 2));
    Drain();
  }

  TScriptedUiServices ui;
  TWindowTarget* window = nullptr;
  TForm* form = nullptr;
  TCustomViewer* viewer = nullptr;
  std::vector<std::pair<UINT, WPARAM>> posted;
};

TEST_F(DeviceSearchPanel, ListsTheFoundDeviceWithoutSelectingIt) {
  Responder r;
  TfrSearchPanel* frame = Open(r.Port());
  ASSERT_EQ(7, frame->sgDev->ColCount());
  EXPECT_EQ(GetMessageText(16271), frame->sgDev->Cells(5, 0));
  // A second request posted while the first one collects is refused.
  StartSearch(frame);
  StartSearch(frame);
  Drain();
  EXPECT_EQ(1, r.Requests());
  ASSERT_EQ(1, DataRows(frame));
  EXPECT_EQ("0.0.01", frame->sgDev->Cells(2, 1));
  EXPECT_EQ("10", frame->sgDev->Cells(3, 1));
  EXPECT_EQ("127.0.0.1", frame->sgDev->Cells(5, 1));
  EXPECT_EQ("orv-commserver device", frame->sgDev->Cells(6, 1));
  EXPECT_FALSE(frame->stInfo->Visible());
  EXPECT_FALSE(frame->pBar->Visible());

  // Nothing is selected after a search: connect and signal are off until a
  // row is clicked.
  std::vector<TMenuItem*> items = OpenPopup(frame);
  ASSERT_EQ(5u, items.size());
  EXPECT_EQ(GetMessageText(16287), items[0]->Caption());
  EXPECT_EQ(GetMessageText(16284), items[4]->Caption());
  for (TMenuItem* item : items) EXPECT_FALSE(item->Enabled());
  ClickRow(frame, 1);
  items = OpenPopup(frame);
  EXPECT_TRUE(items[0]->Enabled());
  // The signal is acknowledged, so no box is shown.
  items[4]->Click();
  Drain();
  EXPECT_TRUE(ui.Calls().empty());
}

// The page closes while its search collects answers: the search ends at its
// next wait without touching the gone page, and a new page searches again.
TEST_F(DeviceSearchPanel, ClosingThePageDuringASearchEndsTheSearch) {
  Responder r;
  TfrSearchPanel* frame = Open(r.Port());
  bool closed = false;
  QTimer::singleShot(50, [&] {
    if (!frame->Searching()) return;
    delete frame;
    closed = true;
  });
  StartSearch(frame);
  Drain();
  ASSERT_TRUE(closed);
  TfrSearchPanel* again = Open(r.Port());
  again->acRefresh->Execute();
  EXPECT_EQ(1, DataRows(again));
}

TEST_F(DeviceSearchPanel, TwoDevicesTwoRowsAndNoneShowsTheInfoText) {
  Responder two(2);
  TfrSearchPanel* frame = Open(two.Port());
  frame->acRefresh->Execute();
  EXPECT_EQ(2, DataRows(frame));
  EXPECT_EQ("11", frame->sgDev->Cells(3, 2));

  Responder none;
  none.Silent = true;
  ::setenv("ORVANTA_SEARCH_TARGET", ("127.0.0.1:" + std::to_string(none.Port())).c_str(), 1);
  TfrSearchPanel* empty = Open(none.Port());
  StartSearch(empty);
  Drain();
  EXPECT_EQ(0, DataRows(empty));
  EXPECT_TRUE(empty->stInfo->Visible());
  EXPECT_EQ(GetMessageText(20577), empty->stInfo->Caption());
}

}  // namespace
