// The form container on an offscreen host form: its page registry and
// look-ups, showing, hiding and closing pages, the popup, and how it routes
// the page, item and project-state messages to its pages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTabBar>
#include <QTabWidget>
#include <algorithm>

#include "core/MessageTexts.h"
#include "core/ShortCuts.h"
#include "items/LoadedItems.h"
#include "sys/PayloadTokens.h"
#include "ui/framework/FormContainerSupport.h"
#include "vcl/Menus.h"

using namespace containertest;

namespace {

constexpr int kTypeA = 9001;
constexpr int kTypeB = 9002;

const PanelDef kContainerTable[] = {
    {1101, "MaA", {kTypeA}, 0, 31915, ptCloseWithProject | ptOpenForItem},
    {1102, "MaB", {kTypeB, kTypeA}, 2, 31917, ptCreateWithProject | ptOpenForItem},
    {1103, "MaC", {kTypeA}, 0, 31900, ptCreateAtStart},
    {1104, "MaD", {kTypeB}, 0, 31900, ptCloseAtAppClose},
    {1101, "MaRepeat", {0}, 5, 40000, 0},
    {0, nullptr, {0}, 0, 0, 0},
};

class FormContainer : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    SetMessageLanguage(1);
    host = new THostForm(nullptr);
    c = new TTestContainer(host, &log);
    c->RegisterPageTypes(kContainerTable);
    itemA = std::make_unique<TPageItem>("PumpA", kTypeA);
    itemB = std::make_unique<TPageItem>("PumpB", kTypeB);
  }
  void TearDown() override {
    c->Free();
    host->Free();
    SetMessageLanguage(0);
  }
  LRESULT Send(UINT msg, WPARAM w, LPARAM l) { return SendMessage(c->Handle(), msg, w, l); }
  std::vector<Posted> HostReceived() {
    ProcessMessages();
    return host->Received;
  }
  int Tabs() const { return c->PageControl()->TabWidget()->count(); }
  AnsiString TabText(TCustomViewer* page) const { return static_cast<TTabSheet*>(page->Host)->Caption(); }
  int A() const { return itemA->Id; }
  int B() const { return itemB->Id; }
  bool Logged(const std::string& s) const { return std::find(log.begin(), log.end(), s) != log.end(); }
  int Count(const std::string& s) const { return static_cast<int>(std::count(log.begin(), log.end(), s)); }

  Log log;
  THostForm* host = nullptr;
  TTestContainer* c = nullptr;
  std::unique_ptr<TPageItem> itemA, itemB;
};

TEST_F(FormContainer, RegistryKeepsTheFirstRowOfAKeyAndChangesOnlyKnownTypes) {
  EXPECT_EQ(c->RegisterPageType(1101, 1, 1, 1), 40001);
  ASSERT_NE(c->FindPageType(1101), nullptr);
  EXPECT_EQ(c->FindPageType(1101)->CaptionId, 31915);
  EXPECT_EQ(c->FindPageType(1101)->Flags, ptCloseWithProject | ptOpenForItem);
  EXPECT_EQ(c->FindPageType(1102)->ImageIndex, 2);
  EXPECT_EQ(c->SetPageTypeFlags(1103, 0x4), 0);
  EXPECT_EQ(c->FindPageType(1103)->Flags, 0x4);
  EXPECT_EQ(c->SetPageTypeImage(777, 1), -1);
  EXPECT_EQ(c->SetPageTypeCaption(777, 1), -1);
  EXPECT_EQ(c->SetPageTypeFlags(777, 1), -1);
  EXPECT_EQ(c->SetPageCaption("x", 1101, 0), -1);

  // A table that starts with its end row registers nothing.
  TTestContainer empty(host, &log);
  empty.RegisterPageTypes(kContainerTable + 5);
  EXPECT_EQ(empty.FindPageType(1101), nullptr);
}

TEST_F(FormContainer, CreatePageMakesOneTabPerPageAndNoneOnFailure) {
  struct Case {
    int key;
    const char* text;
    int item;
    const char* caption;  // null: no page
  };
  const Case cases[] = {
      {1101, nullptr, 0, "Clear content"},  // the type's caption text
      {1101, "Given", 0, nullptr},          // (1101, 0) exists: same page, no new tab
      {1102, nullptr, -1, "PumpA"},         // the item's name (-1 stands for item A)
      {1102, "Given", -1, nullptr},
      {4242, nullptr, 0, "?"},              // unregistered key, no text, no item
      {1101, nullptr, 0x7ffffff0, nullptr}, // no such item: no page, no tab
      {999, nullptr, 0, nullptr},           // the derived container refuses
  };
  int tabs = 0;
  for (const Case& k : cases) {
    const int item = k.item == -1 ? A() : k.item;
    TCustomViewer* before = c->FindPage(k.key, item);
    TCustomViewer* page = c->CreatePage(k.key, k.text, item);
    if (k.caption) {
      ASSERT_NE(page, nullptr) << k.key;
      EXPECT_EQ(TabText(page), k.caption);
      ++tabs;
    } else {
      EXPECT_EQ(page, before) << k.key;
    }
    EXPECT_EQ(Tabs(), tabs) << k.key;
    EXPECT_EQ(c->PageCount(), tabs);
  }
  EXPECT_EQ(c->SetPageCaption("Renamed", 1102, A()), 0);
  EXPECT_EQ(TabText(c->FindPage(0, A())), "Renamed");
}

TEST_F(FormContainer, LookUpByKindByItemOrBoth) {
  TCustomViewer* a1 = c->CreatePage(1101, nullptr, A());
  TCustomViewer* a2 = c->CreatePage(1102, nullptr, A());
  TCustomViewer* b1 = c->CreatePage(1101, nullptr, B());
  TCustomViewer* none = c->CreatePage(1104, nullptr, 0);
  struct Case {
    int key, item;
    TCustomViewer* expected;
  };
  const Case cases[] = {{1101, 0, a1},  {1101, B(), b1}, {0, A(), a1},   {0, B(), b1},
                        {0, 0, nullptr}, {1104, 0, none}, {1104, A(), nullptr}, {1102, B(), nullptr}};
  for (const Case& k : cases) EXPECT_EQ(c->FindPage(k.key, k.item), k.expected) << k.key << "," << k.item;
  int key = -5;
  EXPECT_EQ(c->FindPageOfItem(B(), key), b1);
  EXPECT_EQ(key, 1101);
  EXPECT_EQ(c->FindPageOfItem(0, key), nullptr);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(c->ClearPage(1102, A()), 0);
  EXPECT_TRUE(Logged("1102:" + std::to_string(A()) + ".cleared"));
  (void)a2;
  EXPECT_EQ(c->ClearPage(1102, B()), 40000);
}

TEST_F(FormContainer, ClosingThePageActivatesTheMostRecentlyActivatedOne) {
  for (int k : {1101, 1102, 1103, 1104}) c->CreatePage(k, nullptr, 0);
  for (int k : {1101, 1102, 1101, 1104}) ASSERT_EQ(c->ShowPage(k, 0), 0);
  EXPECT_EQ(c->ClosePage(1104, 0), 0);
  int key = 0, item = 0;
  ASSERT_NE(c->GetActivePage(key, item), nullptr);
  EXPECT_EQ(key, 1101);
  // Closing a page that is not active keeps the active one.
  EXPECT_EQ(c->ClosePage(1103, 0), 0);
  c->GetActivePage(key, item);
  EXPECT_EQ(key, 1101);
  EXPECT_EQ(c->ClosePage(1101, 0), 0);
  c->GetActivePage(key, item);
  EXPECT_EQ(key, 1102);
  EXPECT_EQ(c->RecentPages().size(), 1u);
  EXPECT_EQ(c->ClosePage(1101, 0), 40000);
  EXPECT_EQ(c->ShowPage(1101, 0), 40000);
  EXPECT_EQ(c->HidePage(1101, 0), 40000);
}

TEST_F(FormContainer, HidingTheActivePageActivatesThePreviousVisibleTab) {
  for (int k : {1101, 1102, 1103}) c->CreatePage(k, nullptr, 0);
  c->ShowPage(1102, 0);
  c->ShowPage(1103, 0);
  ASSERT_EQ(c->HidePage(1102, 0), 0);
  ASSERT_EQ(c->HidePage(1103, 0), 0);
  int key = 0, item = 0;
  ASSERT_NE(c->GetActivePage(key, item), nullptr);
  EXPECT_EQ(key, 1101);
  EXPECT_NE(c->FindPage(1103, 0), nullptr);
  EXPECT_EQ(Tabs(), 3);
  // Showing brings its tab back.
  c->ShowPage(1103, 0);
  EXPECT_TRUE(c->PageControl()->TabWidget()->isTabVisible(2));

  c->CloseAllPages();
  key = 7;
  item = 8;
  EXPECT_EQ(c->GetActivePage(key, item), nullptr);
  EXPECT_EQ(key, 7);
  EXPECT_EQ(item, 8);
  EXPECT_EQ(Tabs(), 0);
}

TEST_F(FormContainer, PopupShowsTheActivePagesEntries) {
  TMenuItem* plain = c->AddPopupItem(31915, 3, nullptr, "");
  EXPECT_EQ(plain->ShortCut(), 0);
  EXPECT_EQ(plain->Tag, 31915);
  EXPECT_EQ(plain->Caption(), "Clear content");
  EXPECT_EQ(plain->ImageIndex(), 3);
  c->DeletePopupItem(12345);
  EXPECT_EQ(c->PopupMenu()->Items()->Count(), 1);

  c->PopupMenuPopup(nullptr);  // no active page: nothing
  EXPECT_EQ(c->PopupMenu()->Items()->Count(), 0);
  c->CreatePage(1101, nullptr, 0);
  c->ShowPage(1101, 0);
  c->PopupMenuPopup(nullptr);
  ASSERT_EQ(c->PopupMenu()->Items()->Count(), 2);
  ASSERT_NE(c->FindPopupItem(31917), nullptr);
  EXPECT_EQ(c->FindPopupItem(31917)->ShortCut(), TextToShortCut("CTRL+F4"));
  c->FindPopupItem(31917)->Click();
  EXPECT_EQ(c->PageCount(), 0);
  c->DeletePopupItem(31915);
  EXPECT_EQ(c->FindPopupItem(31915), nullptr);
}

TEST_F(FormContainer, OpenPagesForItemOpensEveryFlaggedMatchingRow) {
  // Item A matches 1101, 1102 (second type) and 1103 (not flagged 0x10).
  c->OpenPagesForItem(kContainerTable, 0, A());
  EXPECT_NE(c->FindPage(1101, A()), nullptr);
  EXPECT_NE(c->FindPage(1102, A()), nullptr);
  EXPECT_EQ(c->FindPage(1103, A()), nullptr);
  EXPECT_EQ(HostReceived(), (std::vector<Posted>{{WM_FOCUS_PAGE, 1101, A()}, {WM_FOCUS_PAGE, 1102, A()}}));
  // Without an item the type id is compared; an unloaded item matches nothing.
  host->Received.clear();
  c->OpenPagesForItem(kContainerTable, kTypeB, 0);
  EXPECT_NE(c->FindPage(1102, 0), nullptr);
  c->OpenPagesForItem(kContainerTable, kTypeB, 0x7ffffff0);
  EXPECT_EQ(HostReceived(), (std::vector<Posted>{{WM_FOCUS_PAGE, 1102, 0}}));
}

TEST_F(FormContainer, ClickingATabRunsThePageHooksAndSelectsItsItem) {
  TRecordingPage* first = static_cast<TRecordingPage*>(c->CreatePage(1101, nullptr, 0));
  c->CreatePage(1102, nullptr, A());
  c->ShowPage(1101, 0);
  log.clear();
  first->AllowLeaving = false;
  c->PageControl()->TabWidget()->tabBar()->setCurrentIndex(1);
  int key = 0, item = 0;
  c->GetActivePage(key, item);
  EXPECT_EQ(key, 1101);
  first->AllowLeaving = true;
  c->PageControl()->TabWidget()->tabBar()->setCurrentIndex(1);
  c->GetActivePage(key, item);
  EXPECT_EQ(key, 1102);
  const std::string a = "1102:" + std::to_string(A());
  EXPECT_EQ(log, (Log{"1101:0.changing", "1101:0.leaving", "1101:0.changing", "1101:0.leaving", a + ".activated"}));
  EXPECT_EQ(c->RecentPages().back(), c->FindPage(1102, A()));
  const std::vector<Posted> got = HostReceived();
  EXPECT_EQ(got, (std::vector<Posted>{{WM_SHOW_ITEM, 0, A()}}));
}

TEST_F(FormContainer, ActivatingTheFormMakesItTheActiveView) {
  LoadedItems().ActiveView = nullptr;
  auto* dockSite = new TPanel(host);
  dockSite->SetParent(host);
  dockSite->SetAlign(alClient);
  c->ManualDock(dockSite);
  auto* edit = new TPanel(c);  // any focusable control inside the docked form
  edit->SetParent(c);
  edit->Widget()->setFocusPolicy(Qt::StrongFocus);
  host->Show();
  c->Show();
  edit->Widget()->setFocus();
  QApplication::processEvents();
  host->Window()->activateWindow();
  edit->Widget()->setFocus();
  QApplication::processEvents();
  EXPECT_EQ(LoadedItems().ActiveView, c);
}

// Routing -----------------------------------------------------------------------

TEST_F(FormContainer, PageRequestsAreHandledHereAndNotForwarded) {
  c->CreatePage(1101, nullptr, A());
  const std::string a = "1101:" + std::to_string(A());
  log.clear();
  Send(WM_NAVIGATE_ITEM, 4242, 0);  // unregistered key
  EXPECT_EQ(c->PageCount(), 1);
  Send(WM_NAVIGATE_ITEM, 1101, A());  // exists: shown, no second page
  EXPECT_EQ(c->PageCount(), 1);
  Send(WM_NAVIGATE_ITEM, 1104, 0);  // made and shown
  EXPECT_EQ(c->PageCount(), 2);
  int key = 0, item = 0;
  c->GetActivePage(key, item);
  EXPECT_EQ(key, 1104);
  Send(WM_SHOW_PAGE, 1103, 0);
  Send(WM_CLOSE_PANEL, 1103, 0);
  EXPECT_EQ(c->PageCount(), 2);
  Send(WM_CLOSE_PANEL, 1104, 0);
  EXPECT_EQ(c->PageCount(), 1);
  for (const std::string& line : log) EXPECT_EQ(line.find(".hosted"), std::string::npos) << line;

  // The position record travels as a lent token; integers and unknown tokens
  // are ignored, the text is read up to 255 characters.
  log.clear();
  TPagePositionPayload pos;
  pos.ItemId = A();
  pos.Text = std::string(300, 'x');
  const TPayloadToken token = payload_tokens::Lend(&pos);
  Send(WM_NAVIGATE_POSITION, 0, TokenToLParam(token));
  Send(WM_NAVIGATE_POSITION, 0, 12345);
  payload_tokens::Revoke(token);
  Send(WM_NAVIGATE_POSITION, 0, TokenToLParam(token));
  EXPECT_EQ(log, (Log{a + ".goto " + std::string(255, 'x')}));
}

TEST_F(FormContainer, OtherSystemMessagesReachTheHostedControlsBeforeThePageHooks) {
  c->CreatePage(1101, nullptr, A());
  c->CreatePage(1104, nullptr, B());
  const std::string a = "1101:" + std::to_string(A()), b = "1104:" + std::to_string(B());
  log.clear();
  Send(WM_ITEM_ADDED, 0, A());
  EXPECT_EQ(log, (Log{a + ".hosted 51365,0", b + ".hosted 51365,0", a + ".added " + std::to_string(A()),
                      b + ".added " + std::to_string(A())}));
  // Above the range the pages' controls are not told.
  log.clear();
  Send(WM_ITEM_CHANGED, 0, A());
  EXPECT_EQ(log, (Log{a + ".modified " + std::to_string(A()), b + ".modified " + std::to_string(A())}));
  for (UINT m : {WM_PREVIOUS_PAGE, WM_NEXT_PAGE, WM_UPDATE_COMMANDS}) {
    log.clear();
    Send(m, 1, 0);
    EXPECT_EQ(log, (Log{a + ".hosted " + std::to_string(m) + ",1", b + ".hosted " + std::to_string(m) + ",1"}));
  }
  log.clear();
  Send(WM_PROJECT_STATE, 800, 0);
  EXPECT_EQ(log, (Log{a + ".hosted 51352,800", b + ".hosted 51352,800"}));
}

TEST_F(FormContainer, ItemMessagesReachEveryPage) {
  c->CreatePage(1101, nullptr, A());
  c->CreatePage(1102, nullptr, A());
  c->CreatePage(1104, nullptr, B());
  const std::string a1 = "1101:" + std::to_string(A()), a2 = "1102:" + std::to_string(A()),
                    b = "1104:" + std::to_string(B()), ida = std::to_string(A());

  // Renaming retitles only that item's tabs.
  itemA->Name = "Renamed";
  Send(WM_ITEM_RENAMED, 0, A());
  EXPECT_EQ(TabText(c->FindPage(1101, A())), "Renamed");
  EXPECT_EQ(TabText(c->FindPage(1104, B())), "PumpB");

  // Selecting an item brings its page forward without recording it as used.
  c->ShowPage(1104, B());
  const size_t recent = c->RecentPages().size();
  Send(WM_SHOW_ITEM, 0, A());
  int key = 0, item = 0;
  c->GetActivePage(key, item);
  EXPECT_EQ(item, A());
  EXPECT_EQ(c->RecentPages().size(), recent);
  // One of A's pages in front stays there as A is selected again (its tab
  // announces it): the other does not come over it.
  for (const int page : {1101, 1102}) {
    c->ShowPage(page, A());
    Send(WM_SHOW_ITEM, 0, A());
    c->GetActivePage(key, item);
    EXPECT_EQ(key, page);
  }

  log.clear();
  Send(WM_ITEM_MOVED, static_cast<WPARAM>(-2), A());
  EXPECT_TRUE(Logged(b + ".moved " + ida + " -2"));
  Send(WM_ITEM_DELETED, B(), A());
  EXPECT_TRUE(Logged(b + ".deleted " + ida));

  // Two pages show A: both hear about it, only the later one closes.
  log.clear();
  Send(WM_ITEM_DELETING, 0, A());
  EXPECT_EQ(Count(a1 + ".deleting " + ida), 1);
  EXPECT_EQ(Count(a2 + ".deleting " + ida), 1);
  EXPECT_TRUE(Logged("before 1102:" + ida + " hosted"));
  EXPECT_TRUE(Logged(a2 + ".closed"));
  EXPECT_NE(c->FindPage(1101, A()), nullptr);
  EXPECT_EQ(c->PageCount(), 2);
}

// A request for a page that comes while that page is being made (its making
// let messages run) makes no second page; another item's page is made.
TEST_F(FormContainer, APageAskedForWhileItIsMadeIsMadeOnce) {
  std::vector<bool> seen;
  c->WhileMaking = [&](int key, int item) {
    if (item != A()) return;
    seen.push_back(c->PageBeingMade(key, 0));
    c->WhileMaking = nullptr;
    Send(WM_NAVIGATE_ITEM, static_cast<WPARAM>(key), A());
    EXPECT_EQ(c->CreatePage(key, nullptr, A()), nullptr);
    EXPECT_NE(c->CreatePage(key, nullptr, B()), nullptr);
  };
  Send(WM_NAVIGATE_ITEM, 1102, A());
  EXPECT_EQ(seen, std::vector<bool>{true});
  EXPECT_FALSE(c->PageBeingMade(1102, 0));
  EXPECT_EQ(c->PageCount(), 2);
  EXPECT_NE(c->FindPage(1102, A()), nullptr);
  EXPECT_EQ(Tabs(), 2);
}

TEST_F(FormContainer, ProjectPhasesMakeAndCloseThePagesOfTheirTypes) {
  Send(WM_PROJECT_STATE, 100, 0);  // 1103 (0x2) is made, not shown
  ASSERT_NE(c->FindPage(1103, 0), nullptr);
  EXPECT_EQ(c->PageCount(), 1);
  c->CreatePage(1101, nullptr, A());
  c->CreatePage(4242, nullptr, 0);  // not a registered type
  log.clear();
  Send(WM_PROJECT_STATE, 300, 0);  // 1102 (0x8) is made; every page hears
  ASSERT_NE(c->FindPage(1102, 0), nullptr);
  EXPECT_EQ(Count("1102:0.opened"), 1);
  EXPECT_EQ(Count("1103:0.opened"), 1);
  EXPECT_EQ(Count("4242:0.opened"), 1);
  for (int phase : {400, 500, 600, 700}) Send(WM_PROJECT_STATE, phase, 0);
  for (const char* hook : {"saved", "closing", "projectclosed", "700"}) EXPECT_EQ(Count(std::string("4242:0.") + hook), 1);

  // The project closes: 0x4 and 0x8 pages go, the others stay.
  c->CreatePage(1104, nullptr, 0);
  log.clear();
  Send(WM_PROJECT_CLOSE, 3, 0);
  EXPECT_EQ(c->FindPage(1101, 0), nullptr);
  EXPECT_EQ(c->FindPage(1102, 0), nullptr);
  EXPECT_EQ(c->PageCount(), 3);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& s) { return s.rfind("before", 0) == 0; }), 0);

  // The main window closes: 0x1 and 0x2 pages go, each announced once.
  log.clear();
  Send(WM_PROJECT_STATE, 200, 0);
  EXPECT_EQ(c->PageCount(), 1);
  EXPECT_NE(c->FindPage(4242, 0), nullptr);
  EXPECT_EQ(Count("before 1103:0 hosted"), 1);
  EXPECT_EQ(Count("before 1104:0 hosted"), 1);
  EXPECT_EQ(Tabs(), 1);
}

}  // namespace
