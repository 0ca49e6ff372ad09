/*
 * Drives a real main window through gtest fixtures: Create() builds it, messages, docking drags
 * and direct calls act on it, and the checks read its panels, viewers, command states and files.
 * The cases run from start-up through message routing, column layout, footer and services to
 * closing and reported texts. Posted work runs when the event loop turns, so checks on its results
 * come after PumpAll() or a timed wait. Several tests restart the window by deleting it, nulling
 * form and calling FreeLoadedItems() before the next Create(). Probe subclasses of the window and
 * its viewers record through file-level variables that a test sets or resets beforehand.
 */
#include "MainWindowSupport.h"
#include "sys/FileUtils.h"
#include "sys/Encoding.h"
#include "core/AppPaths.h"
#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QTest>
#include <filesystem>
#include <unistd.h>

#include "core/AppActionRegistry.h"
#include "core/AppActions.h"
#include "core/AppInfo.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/BrowserHelp.h"
#include "core/CommandQueue.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceStatusInfo.h"
#include "items/CustomXItem.h"
#include "model/DeviceLibraryLookup.h"
#include "project/AppProfile.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "ui/framework/DockForm.h"
#include "ui/framework/DynamicPViewEditor.h"
#include "ui/framework/PropEditorField.h"
#include "ui/framework/StateIndicator.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainCaption.h"
#include "ui/main/ProjectViewer.h"
#include "ui/main/PropertyViewer.h"
#include "ui/main/StatusPanelLayout.h"
#include "ui/main/WorkViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"

#include <QWidget>
#include <algorithm>
#include <functional>
#include <chrono>
#include <thread>
#include <cstring>
#include <utility>
#include <vector>

namespace {

using mainwindowtest::FileBytes;
using mainwindowtest::PumpAll;

// Looks the profile up afresh on each call, because a restart frees the loaded items and a pointer
// kept from before would dangle. Callers dereference the result at once, so it belongs after a
// Create() that has loaded the preferences.
TAppProfileModel* Preferences() {
  return dynamic_cast<TAppProfileModel*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)));
}

// ---------------------------------------------------------------------------
// Creation

using MainWindowStartTest = mainwindowtest::TMainWindowFixture<>;

// Covers the whole outcome of one undisturbed start: preferences on disk, viewers docked and
// shown, stored panel sizes applied, footer filled and components registered by name.
TEST_F(MainWindowStartTest, FirstStartBuildsTheWindowWritesThePreferencesAndDocksTheViewers) {
  Create();
  EXPECT_FALSE(form->FStartupFailed);
  EXPECT_EQ(0, form->FExitStatus);
  EXPECT_NE(FileBytes(ContextFile()).find("Environment preferences"), std::string::npos);
  // ASSERT rather than EXPECT, because the docking checks below dereference these four pointers
  // and a null one has to end the test here.
  ASSERT_NE(form->FWorkViewer, nullptr);
  ASSERT_NE(form->FInfoViewer, nullptr);
  ASSERT_NE(form->FPropertyViewer, nullptr);
  ASSERT_NE(form->FProjectViewer, nullptr);
  EXPECT_EQ(form->FWorkViewer->HostDockSite(), form->pnWO);
  EXPECT_EQ(form->FProjectViewer->HostDockSite(), form->pnPJ);
  EXPECT_EQ(form->FPropertyViewer->HostDockSite(), form->pnPT);
  // The first start shows every viewer, the project tree above the properties.
  EXPECT_TRUE(form->FProjectViewer->Visible());
  EXPECT_TRUE(form->FPropertyViewer->Visible());
  EXPECT_TRUE(form->FInfoViewer->Visible());
  // The panels are compared with the stored sizes and not with fixed numbers, so changed defaults
  // do not break the test as long as the window applies them.
  EXPECT_EQ(form->pnPJ->Height(), Preferences()->Panels.pnPJHeight);
  EXPECT_EQ(form->pnPP->Width(), Preferences()->Panels.pnPPWidth);
  EXPECT_EQ(form->Caption(), ComposeMainCaption(nullptr, 0));
  EXPECT_EQ(GetProjectFileManager()->ProfileType, 100110);
  EXPECT_NE(form->ServerLinkIndicator, nullptr);
  EXPECT_NE(form->ServerStateIndicator, nullptr);
  // With the default settings there is no socket lamp. The footer tests get one by setting
  // Indicators to 7 before the start.
  EXPECT_EQ(form->SocketIndicator, nullptr);
  // The environment's default server is the selected one: panel 3 describes
  // it, panel 4 its UDP driver's channel.
  EXPECT_EQ(form->SbFooter->Panels()->Items(3)->Text(), "ZEL SERVER [localhost:4500] ");
  EXPECT_EQ(form->SbFooter->Panels()->Items(4)->Text(), "192.168.0.200 : 65528 - UDP");
  EXPECT_EQ(StartNotices(), Boxes());
  // Components the commands and translation look up by name.
  for (const char* name : {"cbResourceList", "pmTrayIcon", "Restore1", "N3", "ILTray", "SbFooter", "spPW"})
    EXPECT_NE(form->FindComponent(name), nullptr) << name;
}

// The two values are put into the application info before Create(), since the start copies the
// documentation address both into the saved preferences and into the help object.
TEST_F(MainWindowStartTest, AnEmptyOnlineHelpAddressGetsTheDocumentationsOwn) {
  GetAppInfo()->BrowserHelp = true;
  GetAppInfo()->OnlineDocumentationUrl = "https://docs.example/orvanta";
  Create();
  EXPECT_EQ(Preferences()->settings.online_help_url, "https://docs.example/orvanta");
  EXPECT_EQ(GetBrowserHelp()->OnlineBaseUrl, "https://docs.example/orvanta");
  EXPECT_EQ(GetBrowserHelp()->HomeTopic, "home");
}

// A No to the question about the unreadable preferences has to end the start early: no viewers,
// exit status 1, and the refused file left byte for byte as it was.
TEST_F(MainWindowStartTest, RefusedPreferencesEndTheStartWithoutViewersAndKeepTheFile) {
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before Create() reads it.
  std::ofstream(ContextFile()) << "broken";
  // The answer is queued before Create() because the question comes up while the window is being
  // built, when the test has no control.
  ui.QueueAnswer(IDNO);
  Create();
  EXPECT_TRUE(form->FStartupFailed);
  EXPECT_EQ(1, form->FExitStatus);
  EXPECT_EQ(form->FWorkViewer, nullptr);
  EXPECT_EQ(form->FPropertyViewer, nullptr);
  EXPECT_EQ(FileBytes(ContextFile()), "broken");
  // Counting the matching boxes, each comparison adding 0 or 1, also catches a refusal that is
  // reported twice, which a simple flag would miss.
  std::size_t refusals = 0;
  for (const TUiCall& c : ui.Calls())
    refusals += c.Kind == TUiCallKind::MessageBox &&
                c.Text.find("The application profile " + ContextFile() + " could not be loaded.") != AnsiString::npos;
  EXPECT_EQ(1u, refusals);
  // Phase 100 closed the window without a question of its own.
  EXPECT_FALSE(form->Visible());
  // The total includes the refusal counted above, so exactly one other box was shown during the
  // whole start and the closing after it.
  EXPECT_EQ(2u, Boxes());
}

// The other answer to the same question: a Yes sets the refused file aside under a new name and
// writes a default one in its place, so the user's data is not lost.
TEST_F(MainWindowStartTest, StartOverKeepsTheRefusedFileAndOpensWithDefaults) {
  std::ofstream(ContextFile()) << "broken";
  ui.QueueAnswer(IDYES);
  Create();
  EXPECT_FALSE(form->FStartupFailed);
  // What follows ".damaged-" in the name is not fixed here, so the folder is searched by prefix.
  // rfind(prefix, 0) == 0 is a starts-with test: it tries position 0 and nowhere else. Without a
  // match kept stays empty, and the next check has no file to compare.
  std::string kept;
  for (const auto& e : std::filesystem::directory_iterator(std::filesystem::path(ContextFile()).parent_path()))
    if (e.path().string().rfind(ContextFile() + ".damaged-", 0) == 0) kept = e.path().string();
  EXPECT_EQ(FileBytes(kept), "broken");
  EXPECT_NE(FileBytes(ContextFile()).find("Environment preferences"), std::string::npos);
  EXPECT_NE(form->FWorkViewer, nullptr);
}

TEST_F(MainWindowStartTest, DeviceLibraryIsLoadedRegisteredAndCheckedAtStart) {
  Create();
  EXPECT_FALSE(form->FStartupFailed);
  // Both families are loaded once, however often the start loads files.
  EXPECT_NE(LoadedItems().FindRootIdOfType(50000), 0);
  EXPECT_NE(LoadedItems().FindRootIdOfType(51000), 0);
  EXPECT_EQ(0, CheckDeviceLibrary());
  EXPECT_TRUE(DeviceLibraryLookup().FindDeviceModel("ORVSIM", "ORVSIM-1"));
}

// Replaces the queue's command factory with a recorder, so the order in which commands come up can
// be seen without running them.
TEST_F(MainWindowStartTest, DeviceDelayedActionsWaitForTheEventLoop) {
  Create();
  TCommandQueue* queue = GetCommandQueue()->Queue;
  ASSERT_NE(queue, nullptr);
  std::vector<int> ran;
  // Notes the code of each requested command and hands back no command object, so there is nothing
  // for the queue to execute.
  queue->Factory = [&ran](int code, const AnsiString&) -> ICommand* {
    ran.push_back(code);
    return nullptr;
  };
  const int refresh = FindAppCommandId("MaRefreshStatus");
  ASSERT_EQ(0, SendTimeZone(13));
  // One turn of the event loop is enough for the time zone command but must not bring the status
  // read, which waits on a timer.
  PumpAll();
  // The time zone goes at once; the status is read only after it settled.
  EXPECT_EQ(ran, std::vector<int>{FindAppCommandId("MaSetTimeZone")});
  // The second command depends on real time, so the loop polls and leaves as soon as it has come.
  // The deadline is only an upper bound against hanging, not the delay expected of the window.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  while (ran.size() < 2 && std::chrono::steady_clock::now() < deadline) {
    PumpAll(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Asserted before ran[1] is read: after a timeout the vector may hold a single entry.
  ASSERT_EQ(ran.size(), 2u);
  EXPECT_EQ(ran[1], refresh);
}

// A follow-up still waiting when its window goes (the reconnect 3 s after a
// restart, a status read after the time zone) goes with it: the next window,
// whose own follow-up of the same wait comes after it, never sees it run.
TEST_F(MainWindowStartTest, AFollowUpLeftForLaterGoesWithItsWindow) {
  Create();
  bool first = false, second = false;
  RunDelayedAction(100, [&first] { first = true; });
  Create();
  RunDelayedAction(100, [&second] { second = true; });
  ASSERT_TRUE(mainwindowtest::PumpUntil([&] { return second; }));
  EXPECT_FALSE(first) << "the first window's follow-up ran in the second's";
}

// Runs the same failed start twice, first with no library and then with two unreadable files,
// because each must end the start but with a different message.
TEST_F(MainWindowStartTest, MissingOrBrokenDeviceLibraryEndsTheStart) {
  // No library at all, and a library file that is not one.
  for (bool broken : {false, true}) {
    SCOPED_TRACE(broken);
    seedDeviceLibrary = broken;
    if (broken) {
      std::filesystem::create_directories(root + "data/Devices");
      std::ofstream(root + "data/Devices/Orvanta.fip") << "not a library";
      std::ofstream(root + "data/Devices/Orvanta.wux") << "not a library";
    }
    // Boxes recorded in the first round would otherwise be counted again in the second.
    ui.Clear();
    Create();
    EXPECT_TRUE(form->FStartupFailed);
    EXPECT_EQ(1, form->FExitStatus);
    if (broken) {
      // The file that does not load is named, with the loader's reason.
      std::size_t named = 0;
      // Both files hold rubbish, yet the check counts the boxes naming the .fip file and expects
      // exactly one.
      for (const TUiCall& c : ui.Calls())
        named += c.Kind == TUiCallKind::MessageBox && c.Text.find(root + "data/Devices/Orvanta.fip") != AnsiString::npos;
      EXPECT_EQ(1u, named);
    } else {
      EXPECT_EQ(1u, BoxesWith(35119));
    }
    EXPECT_FALSE(form->Visible());
    // The window and whatever items it loaded are removed by hand, so that the second round starts
    // from nothing, as the first did.
    delete form;
    form = nullptr;
    FreeLoadedItems();
  }
}

// The arguments follow the layout of argv, with the program's name first and the unknown switch
// second. They have to be in place before Create(), which evaluates them.
TEST_F(MainWindowStartTest, WrongSwitchFailsTheStartWithItsMessage) {
  TModelHandlers::StartupArguments() = {"orvanta", "-Z"};
  Create();
  EXPECT_TRUE(form->FStartupFailed);
  EXPECT_EQ(1, form->FExitStatus);
  EXPECT_EQ(1u, BoxesWith(40302));
}

TEST_F(MainWindowStartTest, MissingStartProjectIsForgottenAndReported) {
  // A start project that is gone, and one whose name is longer than any path.
  const std::string gone = root + "proj/Gone.lsp";
  // 2100 letters plus the folder and the extension. The over-long name must be treated like the
  // missing file, with one message and a normal start.
  const std::string tooLong = root + std::string(2100, 'x') + ".lsp";
  for (const std::string& start : {gone, tooLong}) {
    // A first start writes the preferences; the second finds the start project.
    Create();
    // The name is changed in the live preferences, and the Close() after it writes them to disk.
    // The next Create() therefore meets the start project as a user's restart would.
    Preferences()->settings.start_project_name = start;
    form->Close();
    delete form;
    form = nullptr;
    FreeLoadedItems();
    // Forgets the boxes of the first start, so the count below covers the second one alone.
    ui.Clear();
    Create();
    EXPECT_EQ(1u, BoxesWith(40300)) << start.size();
    EXPECT_FALSE(form->FStartupFailed);
    EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
    // The name is emptied as well as reported; otherwise each later start would look for the same
    // file and complain again.
    EXPECT_EQ(Preferences()->settings.start_project_name, "");
    delete form;
    form = nullptr;
    FreeLoadedItems();
  }
}

// ---------------------------------------------------------------------------
// Routing

std::vector<std::pair<char, UINT>>* gRouted = nullptr;

// Stands in for a real viewer of type Base and notes its tag with each application message before
// passing it on, so the list shows who was reached and in which order.
template <class Base>
class TRecordingViewer : public Base {
 public:
  TRecordingViewer(TComponent* owner, char tag) : Base(owner), FTag(tag) {}
  void WndProc(TMessage& Message) override {
    // Numbers below 51152 are left out, which keeps ordinary window traffic such as painting from
    // getting between the routed entries. A null gRouted switches recording off.
    if (gRouted && Message.Msg >= 51152) gRouted->push_back({FTag, Message.Msg});
    Base::WndProc(Message);
  }

 private:
  char FTag;
};

// Records the window's own two steps in the same list as the viewers, so their place in the order
// can be checked too. A 'u' entry carries the update code and an 's' entry the state, not the
// message number.
class TRoutingMain : public TfmMain {
 public:
  using TfmMain::TfmMain;
  void UpdateCommandStates(int code) override {
    if (gRouted) gRouted->push_back({'u', static_cast<UINT>(code)});
    TfmMain::UpdateCommandStates(code);
  }
  // Records without calling the base method, so a test can send a state such as 150 without
  // starting the project operation behind it.
  void OnProjectState(TMessage& Message) override {
    if (gRouted) gRouted->push_back({'s', static_cast<UINT>(Message.WParam)});
  }
};

class MainWindowRoutingTest : public mainwindowtest::TMainWindowFixture<TRoutingMain> {
 protected:
  // Builds a normal window first and then exchanges its viewers for recording ones, tagged w, j, p
  // and i. The old viewers are destroyed before the pointers are overwritten. Recording begins
  // last, so nothing from the set-up enters the list.
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Create();
    form->DestroyViewers();
    form->FWorkViewer = new TRecordingViewer<TWorkViewer>(form, 'w');
    form->FProjectViewer = new TRecordingViewer<TProjectViewer>(form, 'j');
    form->FPropertyViewer = new TRecordingViewer<TDockForm>(form, 'p');
    form->FInfoViewer = new TRecordingViewer<TInfoViewer>(form, 'i');
    // Messages posted during creation are delivered now; left in the queue, they would show up in
    // the first Route().
    PumpAll();
    gRouted = &routed;
  }
  // Recording stops before the base fixture takes the window down, since viewers can still receive
  // messages then, and routed goes away with this fixture.
  void TearDown() override {
    gRouted = nullptr;
    TMainWindowFixture::TearDown();
  }
  // Perform() runs the window's handler at once, and PumpAll() then delivers what the handler
  // posted to the viewers. The list is returned as a copy, so a later call that clears routed does
  // not touch an earlier result.
  std::vector<std::pair<char, UINT>> Route(UINT msg, WPARAM w = 0, LPARAM l = 0) {
    routed.clear();
    form->Perform(msg, w, l);
    PumpAll();
    return routed;
  }
  std::vector<std::pair<char, UINT>> routed;
};

TEST_F(MainWindowRoutingTest, ProjectAndItemNoticesReachTheViewersInOrder) {
  using R = std::vector<std::pair<char, UINT>>;
  const UINT nav = WM_NAVIGATE_ITEM;
  // The command states are updated before any viewer hears of the notice, and the viewers follow
  // in the order work, project, property, information.
  EXPECT_EQ(Route(nav), (R{{'u', 0}, {'w', nav}, {'j', nav}, {'p', nav}, {'i', nav}}));
  // The viewers have it queued before the model layer's own operation runs.
  EXPECT_EQ(Route(WM_PROJECT_STATE, 150),
            (R{{'u', 0}, {'s', 150}, {'w', WM_PROJECT_STATE}, {'j', WM_PROJECT_STATE}, {'p', WM_PROJECT_STATE},
               {'i', WM_PROJECT_STATE}}));
  // A number inside the recorded range that the window does not route: neither a viewer nor the
  // command update may react.
  EXPECT_EQ(Route(51700), R{});
  // Only the length is compared here: five entries are what the command update and four viewers
  // make together.
  EXPECT_EQ(Route(WM_ITEM_CHANGED, 0, 0).size(), 5u);
  const UINT indicator = WM_COMM_INDICATOR;
  EXPECT_EQ(Route(indicator), (R{{'u', 0}, {'w', indicator}, {'j', indicator}, {'p', indicator}, {'i', indicator}}));
  // Walks the neighbouring numbers except the one forwarded above. A command update is allowed for
  // them but no viewer entry, and an empty route passes as well because the inner loop then has
  // nothing to check.
  for (UINT msg = 51552; msg <= 51566; ++msg) {
    if (msg == WM_COMM_INDICATOR) continue;
    for (const auto& r : Route(msg)) EXPECT_TRUE(r.first == 'u') << msg;
  }
}

// Hidden operation and a failed start each have to stop the routing on their own, so the first is
// undone before the second is set.
TEST_F(MainWindowRoutingTest, NothingIsForwardedHiddenOrAfterAFailedStart) {
  GetAppInfo()->GuiMode = false;
  EXPECT_TRUE(Route(WM_NAVIGATE_ITEM).empty());
  GetAppInfo()->GuiMode = true;
  form->FStartupFailed = true;
  EXPECT_TRUE(Route(WM_NAVIGATE_ITEM).empty());
  // Put back because the flag also decides how the window closes: a window marked as failed does
  // not go through the normal release.
  form->FStartupFailed = false;
}

// These messages normally carry a payload token in a parameter. Here both parameters are plain
// integers, as a script could post them, and they must be ignored without touching a payload, the
// project or the user.
TEST_F(MainWindowRoutingTest, ScriptPostedNumbersWithPlainIntegersChangeNothing) {
  // The window's pages may hold tokens of their own, so the later count is compared with this one
  // and not with zero.
  const int live = payload_tokens::LiveCount();
  for (UINT msg : {WM_POST_TEXT, WM_ITEM_FIELD_CHANGE, WM_PROJECT_CREATE, WM_PROJECT_LOAD, WM_PROJECT_SAVE_UNDER,
                   WM_CMDQUEUE_PROCESS, WM_CMDQUEUE_POST}) {
    form->Perform(msg, 12345, 67890);
    PumpAll(1);
  }
  EXPECT_EQ(live, payload_tokens::LiveCount());
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
  EXPECT_EQ(0u, Boxes());
}

TEST_F(MainWindowRoutingTest, PanelTextsAreWrittenOnceAndTaken) {
  // Put() files the payload under a token, and from then on the token stands for it; the test does
  // not delete the object itself.
  auto* text = new TTextPayload(pkPanelText, "hello");
  const TPayloadToken token = payload_tokens::Put(text);
  form->Perform(WM_POST_TEXT, kInfoPanelPage, TokenToLParam(token));
  // A token can be redeemed once. Null here shows that the window already took the payload inside
  // Perform(), with no turn of the event loop needed.
  EXPECT_EQ(payload_tokens::Take(token, pkPanelText), nullptr);
}

// ---------------------------------------------------------------------------
// Layout

using MainWindowLayoutTest = mainwindowtest::TMainWindowFixture<>;

// Calls the arrangement directly instead of dragging. The argument 1 makes it reckon as if the
// work viewer had left, although that viewer stays docked, so a following 0 is enough to bring the
// column back.
TEST_F(MainWindowLayoutTest, ColumnsFollowTheViewers) {
  Create();
  // A reference into the live preferences: the sizes written here are the ones the next
  // arrangement reads.
  TPanelsParms& p = Preferences()->Panels;
  p.pnPPWidth = 240;
  p.pnINHeight = 120;

  // Information viewer closed, then the work viewer leaves: the right column collapses.
  form->FInfoViewer->Hide();
  form->ArrangeWorkInfoPanels(1);
  EXPECT_EQ(form->pnIW->Width(), 0);
  EXPECT_EQ(form->pnIW->Align(), alRight);
  EXPECT_EQ(form->pnPP->Align(), alClient);
  EXPECT_FALSE(form->spPW->Visible());
  // Back again: the left column gets its stored width.
  form->ArrangeWorkInfoPanels(0);
  EXPECT_EQ(form->pnPP->Align(), alLeft);
  EXPECT_EQ(form->pnPP->Width(), 240);
  EXPECT_TRUE(form->spPW->Visible());

  // The information viewer alone fills the column, lying across.
  form->FInfoViewer->Show();
  form->ArrangeWorkInfoPanels(1);
  EXPECT_EQ(form->pnIN->Align(), alClient);
  EXPECT_EQ(form->pnWO->Height(), 0);
  EXPECT_EQ(form->FInfoViewer->DockOrientation, doHorizontal);
  form->ArrangeWorkInfoPanels(0);
  EXPECT_EQ(form->pnIN->Align(), alBottom);
  EXPECT_EQ(form->pnIN->Height(), 120);
  EXPECT_EQ(form->FInfoViewer->DockOrientation, doVertical);
}

// A stored height that does not fit is cut to 30 below the client height. With a client height of
// 400, for example, the stored 600 would become 370.
TEST_F(MainWindowLayoutTest, ProjectSiteHeightIsKeptBelowTheClientHeight) {
  Create();
  form->SetBounds(0, 0, 800, 500);
  PumpAll();
  form->FProjectViewer->Show();
  form->FPropertyViewer->Show();
  TPanelsParms& p = Preferences()->Panels;
  p.pnPJHeight = 600;
  form->ArrangeProjectPropertyPanels(0);
  const int client = form->ClientWidget()->height();
  // The limit is written back to the preferences as well as applied to the panel, so both must
  // agree.
  EXPECT_EQ(p.pnPJHeight, client - 30);
  EXPECT_EQ(form->pnPJ->Height(), client - 30);
  // A window not laid out yet has no height to keep to: the stored height survives.
  form->Hide();
  // Set again because the arrangement above replaced the 600 with its limited value.
  p.pnPJHeight = 600;
  form->ArrangeProjectPropertyPanels(0);
  EXPECT_EQ(p.pnPJHeight, 600);
}

// Asks each site through both of its docking handlers, the one for the moving drag and the one for
// the site information, since they must give the same answer for the same viewer.
TEST_F(MainWindowLayoutTest, SitesAcceptOnlyTheirOwnViewerAndTheToolBarNone) {
  Create();
  struct Case {
    TWinControl* Site;
    TControl* Viewer;
    bool Accept;
  };
  const Case cases[] = {
      {form->pnWO, form->FWorkViewer, true},       {form->pnWO, form->FInfoViewer, false},
      {form->pnIN, form->FInfoViewer, true},       {form->pnPJ, form->FProjectViewer, true},
      {form->pnPJ, form->FPropertyViewer, false},  {form->pnPT, form->FPropertyViewer, true},
  };
  for (const Case& c : cases) {
    TDragDockObject drag;
    drag.Control = c.Viewer;
    // Both flags start as true, so a refusal counts only if the handler really writes false.
    bool accept = true;
    form->SiteDockOver(c.Site, &drag, 0, 0, dsDragMove, accept);
    bool canDock = true;
    TRect influence;
    form->SiteGetSiteInfo(c.Site, c.Viewer, influence, {}, canDock);
    EXPECT_EQ(c.Accept, accept) << c.Site->Name();
    EXPECT_EQ(c.Accept, canDock) << c.Site->Name();
  }
  TDragDockObject drag;
  drag.Control = form->FWorkViewer;
  bool accept = true;
  // The tool bar area refuses even the work viewer, which has a site of its own elsewhere.
  form->ControlBar1DockOver(form->ControlBar1, &drag, 0, 0, dsDragMove, accept);
  EXPECT_FALSE(accept);
}

// One handler serves the splitters and picks the field to store by the sender's tag. The panels
// are resized first, because the handler reads the size from the panel and not from the splitter.
TEST_F(MainWindowLayoutTest, SplittersStoreTheirSizeByTag) {
  Create();
  TPanelsParms& p = Preferences()->Panels;
  form->pnIN->SetHeight(133);
  form->pnPP->SetWidth(211);
  form->spPPMoved(form->spIW);
  form->spPPMoved(form->spPW);
  EXPECT_EQ(p.pnINHeight, 133);
  EXPECT_EQ(p.pnPPWidth, 211);
  // A copy and not a second reference, so it keeps the state from before the call.
  const TPanelsParms before = p;
  TSplitter other(nullptr);
  other.Tag = 4;
  form->spPPMoved(&other);
  // Comparing the bytes of the whole structure covers each field without naming it, so a field
  // added later is included too.
  EXPECT_EQ(0, std::memcmp(&before, &p, sizeof p));
}

// The edge cases of the column layout, driven as the user drives them: the
// viewers dragged by the grab-strip drag onto the drop rectangles the sites
// announce, or away from every site, and the splitters moved.
struct TDragLayoutCase {
  // Becomes part of the test's name, so gtest needs it to be unique and made of letters, digits
  // and underscores.
  const char* Name;
  // Performs the user's steps. States that later steps undo, such as a collapsed column, have to
  // be checked in here.
  std::function<void(TfmMain*)> Act;
  // Looks at the final state and gets the stored panel sizes as well, to compare with what is on
  // screen.
  std::function<void(TfmMain*, const TPanelsParms&)> Check;
};

// Takes the middle of the rectangle the site announces; a left edge of 100 and a right edge of 300
// give x = 200. Compute it just before the drag, because the rectangles change with the layout.
TPoint DropPointOf(TfmMain* form, TWinControl* site) {
  const TRect r = form->SiteRect(site);
  return TPoint{(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
}

// Plays one whole drag and tells whether it ended docked; false means the viewer now floats. The
// event loop turns once before returning, so the layout has followed by the time the caller looks
// at it.
bool DragViewer(TControl* viewer, TPoint to) {
  viewer->BeginDockDrag();
  viewer->DockDragTo(to);
  const bool docked = viewer->EndDockDrag();
  PumpAll(1);
  return docked;
}

// Far off the window: no site is under it, the viewer floats.
bool DragViewerAway(TControl* viewer) { return DragViewer(viewer, TPoint{4000, 3000}); }

class MainWindowDragLayoutTest : public mainwindowtest::TMainWindowFixture<>,
                                 public ::testing::WithParamInterface<TDragLayoutCase> {};

// Every case gets its own window at a fixed size. The sizes 240 and 120 are stored after the
// window is built, so a case that expects them on a panel sees that the arrangement took them from
// the preferences.
TEST_P(MainWindowDragLayoutTest, DraggedViewersAndMovedSplittersShapeTheColumns) {
  Create();
  form->SetBounds(0, 0, 1000, 700);
  PumpAll();
  TPanelsParms& p = Preferences()->Panels;
  p.pnPPWidth = 240;
  p.pnINHeight = 120;
  GetParam().Act(form);
  GetParam().Check(form, p);
}

const TDragLayoutCase kDragLayoutCases[] = {
    {"RightColumnCollapsesAndReopensOnItsCollapsedDropRectangle",
     [](TfmMain* f) {
       // Either viewer alone keeps the right column open, so both have to leave before its width
       // drops to 0.
       EXPECT_FALSE(DragViewerAway(f->FInfoViewer));
       EXPECT_FALSE(DragViewerAway(f->FWorkViewer));
       EXPECT_EQ(f->pnIW->Width(), 0);
       EXPECT_EQ(f->pnPP->Align(), alClient);
       EXPECT_FALSE(f->spPW->Visible());
       // The collapsed column still announces where the work viewer goes.
       const TPoint drop = DropPointOf(f, f->pnWO);
       // The drag is spelled out instead of using DragViewer(), because the target can be read
       // only between the move and the drop.
       f->FWorkViewer->BeginDockDrag();
       f->FWorkViewer->DockDragTo(drop);
       EXPECT_EQ(TControl::DockDragTarget(), f->pnWO);
       EXPECT_TRUE(f->FWorkViewer->EndDockDrag());
     },
     [](TfmMain* f, const TPanelsParms&) {
       EXPECT_EQ(f->FWorkViewer->HostDockSite(), f->pnWO);
       EXPECT_EQ(f->pnPP->Align(), alLeft);
       EXPECT_EQ(f->pnPP->Width(), 240);
       // Only the work viewer came back, and that is enough to reopen the column while the
       // information viewer goes on floating.
       EXPECT_NE(f->pnIW->Width(), 0);
       EXPECT_TRUE(f->spPW->Visible());
       EXPECT_TRUE(f->FInfoViewer->Floating());
     }},
    {"LeftColumnCollapsesAndReopensOnItsCollapsedDropRectangle",
     [](TfmMain* f) {
       // The mirror image of the case above: the project and property viewers leave together, and
       // then one returns to a column that has no width.
       EXPECT_FALSE(DragViewerAway(f->FProjectViewer));
       EXPECT_FALSE(DragViewerAway(f->FPropertyViewer));
       EXPECT_EQ(f->pnPP->Width(), 0);
       EXPECT_FALSE(f->spPW->Visible());
       const TPoint drop = DropPointOf(f, f->pnPT);
       f->FPropertyViewer->BeginDockDrag();
       f->FPropertyViewer->DockDragTo(drop);
       EXPECT_EQ(TControl::DockDragTarget(), f->pnPT);
       EXPECT_TRUE(f->FPropertyViewer->EndDockDrag());
     },
     [](TfmMain* f, const TPanelsParms&) {
       EXPECT_EQ(f->FPropertyViewer->HostDockSite(), f->pnPT);
       EXPECT_EQ(f->pnPP->Width(), 240);
       EXPECT_TRUE(f->spPW->Visible());
       EXPECT_EQ(f->pnPT->Align(), alClient);
       // The project viewer still floats, so its site takes no height and the property site fills
       // the column.
       EXPECT_EQ(f->pnPJ->Height(), 0);
     }},
    {"InformationViewerAloneFillsTheColumnLyingAcross",
     [](TfmMain* f) { EXPECT_FALSE(DragViewerAway(f->FWorkViewer)); },
     [](TfmMain* f, const TPanelsParms&) {
       EXPECT_TRUE(f->FWorkViewer->Floating());
       EXPECT_EQ(f->pnIN->Align(), alClient);
       EXPECT_EQ(f->pnWO->Height(), 0);
       // With one viewer left in the column there is nothing to divide, so the splitter goes too.
       EXPECT_FALSE(f->spIW->Visible());
       EXPECT_EQ(f->FInfoViewer->DockOrientation, doHorizontal);
     }},
    {"WorkViewerBackPutsTheInformationViewerBelowIt",
     [](TfmMain* f) {
       // The result is not checked here because the case before this one covers it; the drag only
       // sets the scene.
       DragViewerAway(f->FWorkViewer);
       EXPECT_TRUE(DragViewer(f->FWorkViewer, DropPointOf(f, f->pnWO)));
     },
     [](TfmMain* f, const TPanelsParms&) {
       EXPECT_EQ(f->pnIN->Align(), alBottom);
       // The height comes from the stored 120 and not from the full column the viewer filled a
       // moment before.
       EXPECT_EQ(f->pnIN->Height(), 120);
       EXPECT_TRUE(f->spIW->Visible());
       EXPECT_EQ(f->FInfoViewer->DockOrientation, doVertical);
     }},
    {"SitesRefuseOtherViewersByClassName",
     [](TfmMain* f) {
       // Over the work site the information viewer is refused and floats.
       EXPECT_FALSE(DragViewer(f->FInfoViewer, DropPointOf(f, f->pnWO)));
       // The same the other way round: the property viewer is refused by the project site,
       // although both sites lie in one column.
       EXPECT_FALSE(DragViewer(f->FPropertyViewer, DropPointOf(f, f->pnPJ)));
       // A derived viewer is still another class: its own site refuses it too.
       TRecordingViewer<TInfoViewer> derived(nullptr, 'd');
       derived.BeginDockDrag();
       derived.DockDragTo(DropPointOf(f, f->pnIN));
       EXPECT_EQ(TControl::DockDragTarget(), nullptr);
       EXPECT_FALSE(derived.EndDockDrag());
       // The information viewer was turned away above and is floating, so an empty site proves
       // that the derived one did not get in either.
       EXPECT_EQ(f->pnIN->DockClientCount(), 0);
     },
     [](TfmMain* f, const TPanelsParms&) {
       EXPECT_TRUE(f->FInfoViewer->Floating());
       EXPECT_TRUE(f->FPropertyViewer->Floating());
       // One client each: the viewers that belong here stayed, and the refused ones were not added
       // beside them.
       EXPECT_EQ(f->pnWO->DockClientCount(), 1);
       EXPECT_EQ(f->pnPJ->DockClientCount(), 1);
       // The refused viewers left their columns as a float does.
       EXPECT_EQ(f->pnIN->Height(), 0);
       EXPECT_EQ(f->pnPT->Height(), 0);
     }},
    {"AHiddenViewerDroppedOnItsSiteDoesNotOpenIt",
     [](TfmMain* f) {
       // Floated first and hidden afterwards, so the drop is made with a viewer that is invisible
       // but undocked.
       DragViewerAway(f->FInfoViewer);
       f->FInfoViewer->Hide();
       EXPECT_TRUE(DragViewer(f->FInfoViewer, DropPointOf(f, f->pnIN)));
     },
     [](TfmMain* f, const TPanelsParms&) {
       EXPECT_EQ(f->FInfoViewer->HostDockSite(), f->pnIN);
       EXPECT_FALSE(f->FInfoViewer->Visible());
       // Docking succeeded, yet the site takes its room from visible viewers, so its height stays
       // 0 and the splitter stays hidden.
       EXPECT_EQ(f->pnIN->Height(), 0);
       EXPECT_FALSE(f->spIW->Visible());
     }},
    {"SplittersStoreTheSizeTheirTagNames",
     [](TfmMain* f) {
       // MoveBy() goes through the splitters' own move notification, unlike the earlier test,
       // which calls the handler itself.
       f->spIW->MoveBy(-30);
       f->spPP->MoveBy(-40);
       f->spPW->MoveBy(25);
     },
     [](TfmMain* f, const TPanelsParms& p) {
       EXPECT_EQ(p.pnINHeight, f->pnIN->Height());
       EXPECT_EQ(p.pnPJHeight, f->pnPJ->Height());
       EXPECT_EQ(p.pnPPWidth, f->pnPP->Width());
       // Guards the equalities above: had nothing moved, panel and stored value could agree just
       // as well on the old sizes.
       EXPECT_NE(p.pnINHeight, 120);
       EXPECT_NE(p.pnPPWidth, 240);
     }},
    {"ASplitterWithAnotherTagStoresNothing",
     [](TfmMain* f) {
       // Owned by the form and so destroyed with it, after this lambda has long returned.
       auto* other = new TSplitter(f);
       other->SetParent(f->pnWO);
       other->SetAlign(alTop);
       other->Tag = 4;
       // Borrows the real splitter's handler, so tag 4 arrives by the same way as the known tags.
       other->OnMoved = f->spIW->OnMoved;
       // The panels get sizes that differ from the stored ones, so a handler that stored them in
       // spite of the tag would be noticed.
       f->pnIN->SetHeight(133);
       f->pnPP->SetWidth(211);
       other->MoveBy(10);
     },
     [](TfmMain*, const TPanelsParms& p) {
       EXPECT_EQ(p.pnINHeight, 120);
       EXPECT_EQ(p.pnPPWidth, 240);
     }},
};

// Names each instance after its case instead of its index, so a failure in the report points to
// the scenario.
INSTANTIATE_TEST_SUITE_P(Cases, MainWindowDragLayoutTest, ::testing::ValuesIn(kDragLayoutCases),
                         [](const ::testing::TestParamInfo<TDragLayoutCase>& info) { return std::string(info.param.Name); });

// A click on a viewer's caption, as the user gives it to bring the viewer
// forward: press and release at the same point of its grab strip.
void ClickCaption(TControl* viewer) {
  auto* strip = viewer->Widget()->findChild<QWidget*>("DockGrabStrip");
  // A failed ASSERT leaves only this helper; the calling test runs on, with its failure already
  // recorded.
  ASSERT_NE(strip, nullptr);
  const QPointF local(8, 8);
  const QPointF global = strip->mapToGlobal(local);
  // Made one at a time: events of one pointing device share their point.
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    // The last button argument is the set still held down after the event: left during the press,
    // none once it is released.
    QMouseEvent e(type, local, global, Qt::LeftButton,
                  type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(strip, &e);
  }
  PumpAll(1);
}

// A press on the strip begins what could be a drag. Without any movement it must not float the
// viewer or let the columns collapse and reopen at other sizes.
TEST_F(MainWindowLayoutTest, ClicksOnTheViewerCaptionsKeepTheLayout) {
  Create();
  form->SetBounds(0, 0, 1000, 700);
  PumpAll();
  const std::pair<TControl*, TWinControl*> viewers[] = {{form->FProjectViewer, form->pnPJ},
                                                        {form->FPropertyViewer, form->pnPT},
                                                        {form->FWorkViewer, form->pnWO},
                                                        {form->FInfoViewer, form->pnIN}};
  // Taken before the first click, so the comparison at the end covers the sum of all four clicks.
  const int columns[] = {form->pnPP->Width(), form->pnIW->Width(), form->pnPJ->Height(), form->pnIN->Height()};
  for (const auto& [viewer, site] : viewers) {
    ClickCaption(viewer);
    EXPECT_EQ(viewer->HostDockSite(), site) << viewer->Name();
    EXPECT_FALSE(viewer->Floating()) << viewer->Name();
  }
  const int after[] = {form->pnPP->Width(), form->pnIW->Width(), form->pnPJ->Height(), form->pnIN->Height()};
  EXPECT_TRUE(std::equal(std::begin(columns), std::end(columns), std::begin(after)));
}

// Two toggles must lead back to where the viewer began, whatever its default. The profile's flag
// is an integer, hence the comparison with 1 and 0.
TEST_F(MainWindowLayoutTest, ViewerTogglesKeepTheProfileAndTheCheckMarks) {
  Create();
  TPanelsParms& p = Preferences()->Panels;
  const bool wasVisible = form->FInfoViewer->Visible();
  form->ToggleInfoViewer();
  EXPECT_NE(wasVisible, form->FInfoViewer->Visible());
  EXPECT_EQ(p.infoVisible, form->FInfoViewer->Visible() ? 1 : 0);
  form->ToggleInfoViewer();
  EXPECT_EQ(wasVisible, form->FInfoViewer->Visible());
  // The work viewer refuses to close.
  form->FWorkViewer->Close();
  EXPECT_TRUE(form->FWorkViewer->Visible());
}

// Close() saves the layout, and freeing the items removes the copy in memory, so the second window
// can know the toggled state only from the file.
TEST_F(MainWindowLayoutTest, ChangedLayoutComesBackAfterARestart) {
  Create();
  form->ToggleProjectViewer();
  const bool projectVisible = form->FProjectViewer->Visible();
  form->Close();
  delete form;
  form = nullptr;
  FreeLoadedItems();
  Create();
  EXPECT_EQ(projectVisible, form->FProjectViewer->Visible());
}

}  // namespace

namespace {

using MainWindowFooterTest = mainwindowtest::TMainWindowFixture<>;

// The version number 19000 has to appear as "19.0.00 ", with its trailing space. The width check
// runs at two sizes, because one alone would not show that the panels follow a resize.
TEST_F(MainWindowFooterTest, FooterShowsVersionAndCompanyAndFollowsTheWidth) {
  GetAppInfo()->EnvVersion = 19000;
  GetAppInfo()->CompanyName = "Pendrel";
  Create();
  EXPECT_EQ(form->SbFooter->Panels()->Items(6)->Text(), "19.0.00 ");
  EXPECT_EQ(form->SbFooter->Panels()->Items(5)->Text(), "Pendrel");
  for (int width : {900, 1200}) {
    form->SetBounds(0, 0, width, 600);
    PumpAll();
    // The expected widths come from the layout function fed with the window's present widths, so
    // this checks that the footer applies the result, not the arithmetic itself.
    const TStatusPanelLayout want = LayoutStatusPanels(form->Width(), form->SbFooter->Width(), true, {16, 16});
    for (int i = 0; i < 7; ++i) EXPECT_EQ(form->SbFooter->Panels()->Items(i)->Width(), want.Widths[i]) << width << " " << i;
  }
}

// The product's icon beside the program becomes the window's; without one the
// window still starts, only without its picture.
TEST_F(MainWindowFooterTest, WindowIconComesFromTheProgramsFolder) {
  // The icon goes beside the test program, which the tests running at the
  // same time share: a product name of this process's own keeps it to this
  // test. Its letter outside ASCII is one an installation's folder may hold,
  // and reaches the file only through the conversion of the program's texts.
  GetAppInfo()->ProductName = "Orvanta\xCD" "cone" + std::to_string(getpid());
  // First the start without an icon file, so that the icon found later can have come only from the
  // copied file.
  Create();
  EXPECT_TRUE(form->Window()->windowIcon().isNull());
  delete form;
  form = nullptr;
  FreeLoadedItems();
  const std::string icon =
      ToOsPath(IncludeTrailingPathDelimiter(GetExeFolder()) + GetAppInfo()->MakeProductFileName(".ico"));
  std::filesystem::copy_file(ORV_APP_ICON_FILE, icon, std::filesystem::copy_options::overwrite_existing);
  Create();
  // Removed before the checks, so that a failing ASSERT does not leave the file beside the
  // program. The sizes read afterwards show that the picture is available without it.
  std::filesystem::remove(icon);
  ASSERT_FALSE(form->Window()->windowIcon().isNull());
  EXPECT_FALSE(form->Window()->windowIcon().availableSizes().isEmpty());
}

// The hints belong to an option read at the start, so the window is built twice: once with the
// defaults and once with hints and a third lamp switched on.
TEST_F(MainWindowFooterTest, IndicatorsStartWithHintsOnlyWhenAskedFor) {
  Create();
  for (TStateIndicator* lamp : {form->ServerLinkIndicator, form->ServerStateIndicator}) {
    EXPECT_EQ(lamp->State(), 1u);
    EXPECT_TRUE(lamp->Hint().empty());
    EXPECT_FALSE(lamp->ShowHint());
  }
  delete form;
  form = nullptr;
  FreeLoadedItems();
  GetAppInfo()->IndicatorHints = true;
  GetAppInfo()->Indicators = 7;
  Create();
  EXPECT_EQ(form->ServerLinkIndicator->Hint(), "Unregistered");
  EXPECT_EQ(form->ServerStateIndicator->Hint(), "Not defined");
  EXPECT_EQ(form->SocketIndicator->Hint(), "idle");
  for (TStateIndicator* lamp : {form->ServerLinkIndicator, form->ServerStateIndicator, form->SocketIndicator}) {
    EXPECT_TRUE(lamp->ShowHint());
    // The hint must also reach the Qt widget, since that is where the tool tip is shown from.
    EXPECT_EQ(lamp->Widget()->toolTip().toStdString(), lamp->Hint().c_str());
  }
}

TEST_F(MainWindowFooterTest, StateMessagesSetThePictureThenTheHintOfTheirIndicator) {
  Create();
  // One message with its parameters, the lamp it must change and the picture and text it must
  // leave there.
  struct Case {
    UINT Msg;
    WPARAM WParam;
    LPARAM LParam;
    bool Link;  // the connection lamp, else the server-state lamp
    unsigned Picture;
    MessageId Hint;  // 0: the empty hint
  };
  // For most rows LParam selects the state: WM_INDICATOR_566 with 1 gives picture 5 and text
  // 26202. Server state 3 takes its text from WParam instead, so 15222 there shows message 15222,
  // and 0 leaves the hint empty.
  const Case cases[] = {
      {WM_SOCKET_INDICATOR, 0, 0, true, 3, 26204},         {WM_INDICATOR_566, 0, 0, true, 2, 26200},
      {WM_INDICATOR_566, 0, 1, true, 5, 26202},            {WM_INDICATOR_566, 0, 2, true, 5, 26203},
      {WM_INDICATOR_566, 0, 4, true, 4, 26201},            {WM_SERVER_LINK_INDICATOR, 0, 0, false, 3, 26221},
      {WM_SERVER_STATE_INDICATOR, 0, 0, false, 2, 26210},  {WM_SERVER_STATE_INDICATOR, 0, 1, false, 5, 26211},
      {WM_SERVER_STATE_INDICATOR, 0, 2, false, 6, 26212},  {WM_SERVER_STATE_INDICATOR, 15222, 3, false, 4, 15222},
      {WM_SERVER_STATE_INDICATOR, 0, 3, false, 4, 0},
  };
  for (const Case& c : cases) {
    TStateIndicator* lamp = c.Link ? form->ServerLinkIndicator : form->ServerStateIndicator;
    // Picture 0 and the hint "before" appear in none of the expected results, so a lamp that was
    // not updated cannot pass by chance.
    lamp->SetState(0);
    lamp->SetHint("before");
    form->Perform(c.Msg, c.WParam, c.LParam);
    EXPECT_EQ(lamp->State(), c.Picture) << c.Msg << " " << c.LParam;
    EXPECT_EQ(lamp->Hint(), c.Hint ? GetMessageText(c.Hint) : AnsiString()) << c.Msg << " " << c.LParam;
  }
  // States nobody sends change neither lamp.
  for (const auto& [msg, state] : {std::pair<UINT, LPARAM>{WM_INDICATOR_566, 3}, {WM_INDICATOR_566, 5},
                                   {WM_SERVER_STATE_INDICATOR, 4}, {WM_SERVER_STATE_INDICATOR, -1}}) {
    // Both lamps are reset and both are checked, because an unknown state must not spill over to
    // the other lamp either.
    for (TStateIndicator* lamp : {form->ServerLinkIndicator, form->ServerStateIndicator}) {
      lamp->SetState(0);
      lamp->SetHint("before");
    }
    form->Perform(msg, 0, state);
    for (TStateIndicator* lamp : {form->ServerLinkIndicator, form->ServerStateIndicator}) {
      EXPECT_EQ(lamp->State(), 0u) << msg << " " << state;
      EXPECT_EQ(lamp->Hint(), "before") << msg << " " << state;
    }
  }
  // Without the lamps the messages are taken and nothing happens.
  form->ServerLinkIndicator = nullptr;
  form->ServerStateIndicator = nullptr;
  // There is nothing left to compare; getting through all the messages with null lamp pointers is
  // the check.
  for (const Case& c : cases) form->Perform(c.Msg, c.WParam, c.LParam);
}

// State 1 marks the beginning of a long operation and 2 its end. The end does not simply enable
// everything: commands come back according to what is possible, and with no project open that
// leaves Save off.
TEST_F(MainWindowFooterTest, LongOperationsSwitchTheProjectCommandsOffAndOn) {
  Create();
  const int newProject = 0x10000075;
  const int save = 0x1000001E;
  TAppActionRegistry* actions = GetAppActionRegistry();
  form->Perform(WM_OPERATION_STATE, 1, 0);
  EXPECT_FALSE(actions->IsEnabled(newProject));
  EXPECT_EQ(form->FCommandsBusy, 1);
  EXPECT_EQ(form->FMonitorState, 0);  // busy is no monitor role
  form->Perform(WM_OPERATION_STATE, 2, 0);
  // No project: New comes back, Save does not.
  EXPECT_TRUE(actions->IsEnabled(newProject));
  EXPECT_FALSE(actions->IsEnabled(save));
  // A device operation counts apart: the project commands and the lock stay.
  form->Perform(WM_BUSY_STATE, 1, 0);
  EXPECT_TRUE(actions->IsEnabled(newProject));
  EXPECT_EQ(form->FCommandsBusy, 0);
  form->Perform(WM_BUSY_STATE, 0, 0);
}

TEST_F(MainWindowFooterTest, TheMonitorRoleHoldsTheApplicationCommandsOffWhateverTheBusyState) {
  Create();
  TAppInfo* info = GetAppInfo();
  const int searchDevices = GetAppActions()->GetCommandId("MaSearchDevicePanel");
  TAppActionRegistry* actions = GetAppActionRegistry();
  // Establishes that the command is enabled when idle; otherwise finding it disabled later would
  // say nothing about the monitor role.
  form->Perform(WM_OPERATION_STATE, 2, 0);
  ASSERT_TRUE(actions->IsEnabled(searchDevices));
  info->MonitorMode = true;
  info->SetMonitorState(true);
  // The same message that enabled the command above. With the monitor flags set it must leave it
  // disabled, while the busy flag stays 0.
  form->Perform(WM_OPERATION_STATE, 2, 0);
  EXPECT_EQ(form->FMonitorState, 1);
  EXPECT_EQ(form->FCommandsBusy, 0);
  EXPECT_FALSE(actions->IsEnabled(searchDevices));
  info->SetServerLink(info->ServerLink);  // clears both monitor flags
  // The window takes over the changed role while handling this message, so it is sent again before
  // the state is read.
  form->Perform(WM_OPERATION_STATE, 2, 0);
  EXPECT_EQ(form->FMonitorState, 0);
  EXPECT_TRUE(actions->IsEnabled(searchDevices));
}

// Switching on creates the line list and its page, and switching off removes both. A second
// switch-on without an off in between has to begin with an empty list.
TEST_F(MainWindowFooterTest, LogSwitchShowsTheLogPageAndStartsAFreshList) {
  Create();
  TAppProfileModel* prefs = Preferences();
  prefs->settings.log_enable = 1;
  prefs->settings.file_log_enable = 0;
  prefs->Panels.panel_log_enable = 1;
  form->Perform(WM_PANEL_LOG_SWITCH, 1, 0);
  ASSERT_NE(form->FLogLines, nullptr);
  EXPECT_NE(form->FInfoViewer->FindPage(kLogPanelId, 0), nullptr);
  // A leftover line, without which the count of 0 after the second switch-on would prove nothing.
  form->FLogLines->Add("left over");
  form->Perform(WM_PANEL_LOG_SWITCH, 1, 0);
  // The member is read again instead of keeping a pointer, because the list may have been replaced
  // by the second switch-on.
  ASSERT_NE(form->FLogLines, nullptr);
  EXPECT_EQ(form->FLogLines->Count(), 0);
  form->Perform(WM_PANEL_LOG_SWITCH, 0, 0);
  EXPECT_EQ(form->FLogLines, nullptr);
  EXPECT_EQ(form->FInfoViewer->FindPage(kLogPanelId, 0), nullptr);
}

}  // namespace

#include "model/AppItemServices.h"
#include "ui/main/MainFormServices.h"
#include "vcl/Menus.h"

namespace {

using MainFormServicesTest = mainwindowtest::TMainWindowFixture<>;

// Lookups by name are literal: a different case or a trailing blank finds nothing.
TEST_F(MainFormServicesTest, ComponentsAndMenuItemsAreFoundByTheirExactNames) {
  Create();
  TMainFormServices* s = GetMainFormServices();
  EXPECT_EQ(s->FindMainFormComponent("cbResourceList"), form->cbResourceList);
  for (const char* miss : {"cbresourcelist", "cbResourceList ", "Nothing"})
    EXPECT_EQ(s->FindMainFormComponent(miss), nullptr) << miss;

  // Depth first: a submenu's item comes before a later top-level one of the same caption.
  TMainMenu menu(nullptr);
  auto add = [](TMenuItem* parent, const char* caption) {
    auto* item = new TMenuItem(nullptr);
    item->SetCaption(caption);
    parent->Add(item);
    return item;
  };
  // The menu becomes File with "-" and "Scripts" below it, then a top-level "Scripts" and
  // "&Tools". Since "Scripts" occurs twice, the result shows the search order.
  TMenuItem* file = add(menu.Items(), "File");
  TMenuItem* separator = add(file, "-");
  TMenuItem* nested = add(file, "Scripts");
  add(menu.Items(), "Scripts");
  add(menu.Items(), "&Tools");
  EXPECT_EQ(s->FindMenuItem(&menu, "Scripts"), nested);
  EXPECT_EQ(s->FindMenuItem(&menu, "-"), separator);
  // The accelerator mark counts as part of the caption, so "Tools" does not match "&Tools".
  EXPECT_EQ(s->FindMenuItem(&menu, "Tools"), nullptr);
  EXPECT_EQ(s->FindMenuItem(&menu, "File"), file);
}

// Looks at the services from both sides: the queries on the main form, and the functions the items
// use to reach the window without knowing it.
TEST_F(MainFormServicesTest, ViewerFramesByKind) {
  Create();
  TMainFormServices* s = GetMainFormServices();
  EXPECT_EQ(s->GetWorkViewer(), form->FWorkViewer);
  EXPECT_EQ(s->GetPropertyViewer(), form->FPropertyViewer);
  const int prefsId = LoadedItems().FindRootIdOfType(kAppProfileType);
  for (int kind : {3, 4, -1}) {
    // 77 is a value that no failed search may leave behind: the key must be reset to 0 even when
    // no frame is found.
    int key = 77;
    EXPECT_EQ(s->FindViewerFrame(kind, prefsId, key), nullptr) << kind;
    EXPECT_EQ(key, 0) << kind;
  }
  int key = 77;
  EXPECT_EQ(s->FindViewerFrame(vkWork, 0, key), nullptr);
  EXPECT_EQ(key, 0);
  EXPECT_EQ(s->FindOpenFrame(0), nullptr);

  // The items reach the window through the services it installed.
  EXPECT_EQ(AppItemServices().MainWindow(), form->Handle());
  EXPECT_TRUE(AppItemServices().HasWorkViewer());
  EXPECT_FALSE(AppItemServices().HasOpenFrame(prefsId));
  EXPECT_FALSE(AppItemServices().PostViewerCommand(prefsId, 0, ""));
  // The identifiers are copied before the page is added, so the check is about one more entry and
  // not about how many pages a window opens with.
  const std::vector<ItemId> before = AppItemServices().WorkViewerItemIds();
  form->FWorkViewer->CreatePage(2106, nullptr, 0);
  EXPECT_EQ(AppItemServices().WorkViewerItemIds().size(), before.size() + 1);

  // A row chosen by an item lands in the property grid; an unknown one moves nothing.
  auto* properties = dynamic_cast<TPropertyModelViewer*>(form->FPropertyViewer);
  ASSERT_NE(properties, nullptr);
  ASSERT_TRUE(properties->ShowItemById(prefsId));
  TDynamicPViewEditor* grid = properties->ActiveEditor();
  ASSERT_NE(grid, nullptr);
  // At least two rows are needed, or the last one could not differ from the row already selected.
  ASSERT_GT(grid->FieldCount(), 1);
  const int lastField = grid->Fields(grid->FieldCount() - 1)->FFieldId;
  // The row must not be selected yet; otherwise the call below could do nothing and still pass.
  ASSERT_NE(grid->GetSelectedFieldId(), lastField);
  AppItemServices().SelectPropertyRow(lastField);
  EXPECT_EQ(grid->GetSelectedFieldId(), lastField);
  AppItemServices().SelectPropertyRow(-12345);
  EXPECT_EQ(grid->GetSelectedFieldId(), lastField);
  // No records page exists to take the compile messages.
  EXPECT_FALSE(AppItemServices().HasCompileMessagesPage(prefsId));
  EXPECT_FALSE(AppItemServices().AddCompileMessagesRecord(prefsId, "record"));
  delete form;
  form = nullptr;
  // The functions stay callable after the window is deleted and have to answer no instead of
  // reaching into it.
  EXPECT_FALSE(AppItemServices().HasWorkViewer());
}

}  // namespace

namespace {

// What the window found when it was asked to release its resources. The flags start false, so a
// release that did not happen cannot look like a good one.
struct ReleaseRecord {
  bool ViewersThere = false;
  bool ItemsThere = false;
  bool Called = false;
};
// Kept at file level because the fixture constructs the window itself, which leaves the test no
// way to pass it a record.
ReleaseRecord gReleaseRecord;

class TReleaseRecordingMain : public TfmMain {
 public:
  using TfmMain::TfmMain;
  // The layer resources go first, while the viewers and the loaded items still exist.
  void ReleaseLayerResources() override {
    // The base method is not called, so this class observes the moment of the release and does not
    // carry it out.
    gReleaseRecord.Called = true;
    gReleaseRecord.ViewersThere = FWorkViewer && FInfoViewer && FProjectViewer && FPropertyViewer;
    gReleaseRecord.ItemsThere = LoadedItems().FindRootIdOfType(kAppProfileType) != 0;
  }
};

using MainWindowClosingTest = mainwindowtest::TMainWindowFixture<TReleaseRecordingMain>;

// Close() alone must do the whole release. The form object outlives it, which is why its members
// can still be read in the checks.
TEST_F(MainWindowClosingTest, ClosingReleasesInOrderAndTheModelLast) {
  // Makes closing free the loaded items and the item types as well; the checks for an empty model
  // below depend on it.
  TfmMain::ReleasesModel = true;
  gReleaseRecord = {};
  Create();
  form->Close();
  EXPECT_TRUE(gReleaseRecord.Called);
  EXPECT_TRUE(gReleaseRecord.ViewersThere);
  EXPECT_TRUE(gReleaseRecord.ItemsThere);
  EXPECT_EQ(form->FWorkViewer, nullptr);
  EXPECT_TRUE(form->FCommShutdownDone);
  EXPECT_EQ(LoadedItems().Count(), 0);
  EXPECT_EQ(ItemTypes().Find(kAppProfileType), nullptr);
  // The layout reached the preferences file on the way.
  EXPECT_NE(FileBytes(ContextFile()).find("workVisible"), std::string::npos);
  EXPECT_EQ(StartNotices(), Boxes());
}

// Each release leaves a line saying what was still there when it ran.
std::vector<std::string>* gReleaseOrder = nullptr;

// Builds the tail of a log line from what still exists: " items types" with both there, " types"
// once the loaded items are gone, and nothing after both. Each part brings its own leading blank,
// so callers simply append it.
std::string ModelStillThere() {
  const bool items = LoadedItems().FindRootIdOfType(kAppProfileType) != 0;
  const bool types = ItemTypes().Find(kAppProfileType) != nullptr;
  return std::string(items ? " items" : "") + (types ? " types" : "");
}

// A viewer that logs its own destruction. The name is kept in the derived class, because it is
// needed in the destructor.
template <class Base>
class TDyingViewer : public Base {
 public:
  TDyingViewer(TComponent* owner, const char* name) : Base(owner), FName(name) {}
  // Runs before the destructor of Base, so the line describes the model at the moment the viewer
  // begins to go.
  ~TDyingViewer() override {
    if (gReleaseOrder) gReleaseOrder->push_back(FName + ModelStillThere());
  }

 private:
  std::string FName;
};

// Unlike the recorder above, this one carries out the real release after noting the state, so the
// rest of the closing runs undisturbed.
class TReleaseOrderMain : public TfmMain {
 public:
  using TfmMain::TfmMain;
  void ReleaseLayerResources() override {
    if (gReleaseOrder) gReleaseOrder->push_back("resources" + ModelStillThere() + (FWorkViewer ? " viewers" : ""));
    TfmMain::ReleaseLayerResources();
  }
};

using MainWindowReleaseOrderTest = mainwindowtest::TMainWindowFixture<TReleaseOrderMain>;

TEST_F(MainWindowReleaseOrderTest, ResourcesGoFirstThenTheViewersAndTheModelLast) {
  TfmMain::ReleasesModel = true;
  Create();
  // The original viewers go before logging is switched on, so the list will hold only the
  // replacements.
  form->DestroyViewers();
  form->FWorkViewer = new TDyingViewer<TWorkViewer>(form, "work");
  form->FProjectViewer = new TDyingViewer<TProjectViewer>(form, "project");
  form->FPropertyViewer = new TDyingViewer<TDockForm>(form, "property");
  form->FInfoViewer = new TDyingViewer<TInfoViewer>(form, "info");
  PumpAll();
  std::vector<std::string> order;
  gReleaseOrder = &order;
  form->Close();
  // Cleared straight after closing, because order is a local and a later destructor must not write
  // into it.
  gReleaseOrder = nullptr;
  // The viewers go in the order property, information, project, work. That is neither the order in
  // which they were created above nor its reverse, so it is the window's own sequence that is
  // being checked.
  const std::vector<std::string> want = {"resources items types viewers", "property items types", "info items types",
                                         "project items types", "work items types"};
  EXPECT_EQ(order, want);
  // The loaded-items list and the item types went after every viewer.
  EXPECT_EQ(LoadedItems().Count(), 0);
  EXPECT_EQ(ItemTypes().Find(kAppProfileType), nullptr);
}

TEST_F(MainWindowClosingTest, AFailedStartClosesWithoutReleasingOrSaving) {
  std::ofstream(ContextFile()) << "broken";
  ui.QueueAnswer(IDNO);   // no new context: the start fails
  // The record is shared by the tests of this process, and an earlier one may have left Called
  // set.
  gReleaseRecord = {};
  Create();
  EXPECT_TRUE(form->FStartupFailed);
  // No Close() is needed here, since a failed start closes the window by itself within Create().
  EXPECT_FALSE(gReleaseRecord.Called);
  EXPECT_FALSE(form->FCommShutdownDone);
}

}  // namespace

#include "core/AppSupport.h"
#include "support/Waits.h"

namespace {

using MainWindowReportTest = mainwindowtest::TMainWindowFixture<>;

// Each posted text occupies a token until the window has taken it, so the count rises by three and
// falls back after the event loop has turned. The empty text counts like the others.
TEST_F(MainWindowReportTest, PostedTextsReachTheConsoleAndLeaveNoTokens) {
  Create();
  const int live = payload_tokens::LiveCount();
  GetAppSupport()->PostText("", kInfoPanelPage);
  // The length is given because the text contains a zero character; without it the string would
  // end after "a".
  GetAppSupport()->PostText(AnsiString("a\0b", 3), kInfoPanelPage);
  GetAppSupport()->ReportText("stamped", false);
  EXPECT_EQ(payload_tokens::LiveCount(), live + 3);
  PumpAll();
  EXPECT_EQ(payload_tokens::LiveCount(), live);
  // Without the window the reports go elsewhere and hold no token.
  delete form;
  form = nullptr;
  // Closing the pages gave back their own tokens.
  const int closed = payload_tokens::LiveCount();
  GetAppSupport()->PostText("after", kInfoPanelPage);
  EXPECT_EQ(payload_tokens::LiveCount(), closed);
}

// A failure said while the user types in the tree, another page of the info
// panel in front (the build's, as a build leaves it): the console comes in
// front to show it, and the next key still goes down the tree.
TEST_F(MainWindowReportTest, AFailureBroughtInFrontLeavesTheKeysWhereTheUserTypes) {
  ASSERT_TRUE(StartOnNewProject(root + "proj/Keys.dpk"));
  constexpr int kBuildPage = 1101;
  TInfoViewer* info = form->GetInfoViewer();
  ASSERT_NE(info->CreatePage(kBuildPage, nullptr, 0), nullptr);
  // The build page is put in front before the tree takes the focus, so that afterwards only the
  // reported failure can change either of them.
  info->ShowPage(kBuildPage, 0);
  PumpAll();
  TTreeviewPanel* tree = form->FProjectViewer->Tree();
  tree->SetFocus();
  ASSERT_TRUE(mainwindowtest::SettleTree(tree));
  // The starting condition is asserted, since the later focus check means something only if the
  // tree had the keys to begin with.
  ASSERT_TRUE(tree->HoldsFocus());
  constexpr MessageId kWrongPassword = 38385;
  GetAppSupport()->ReportMessage(kWrongPassword, -1);
  PumpAll();
  int key = 0, item = 0;
  info->GetActivePage(key, item);
  EXPECT_EQ(key, kInfoPanelPage) << "the failure was not brought in front";
  EXPECT_TRUE(tree->HoldsFocus()) << "the failure took the keys";
  const int before = tree->GetSelectedId();
  // The key goes to whichever widget has the focus and not to the tree directly, so it would miss
  // the tree if the failure had moved the focus.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
  PumpAll();
  EXPECT_NE(tree->GetSelectedId(), before) << "Down did not reach the tree";
}

}  // namespace
