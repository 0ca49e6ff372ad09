// The dock's pages on a real information viewer: the text pages' wrappers,
// the progress service and page, and the build progress of the compile page.
#include <gtest/gtest.h>

#include <memory>

#include "comm/device/DeviceAccess.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "items/LoadedItems.h"
#include "core/MessageTexts.h"
#include "editors/source/CompileMessages.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelFrames.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "panels/work/ProgressFrame.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/framework/FormContainerSupport.h"
#include "ui/framework/SimpleMemo.h"
#include "ui/main/InfoViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/Grids.h"
#include "vcl/Memo.h"
#include "vcl/ProgressBar.h"
#include "vcl/StdCtrls.h"

using namespace containertest;

namespace {

// The main window as the viewers see it: it hands page requests on at once.
class TRelayForm : public THostForm {
 public:
  using THostForm::THostForm;
  // Null until the fixture has made the viewer and again during teardown; while null, page
  // requests go to THostForm like other messages.
  TInfoViewer* Viewer = nullptr;
  void WndProc(TMessage& m) override {
    // SendMessage handles the request before returning, and the early return keeps these two
    // messages away from THostForm.
    if (Viewer && (m.Msg == WM_NAVIGATE_ITEM || m.Msg == WM_CLOSE_PANEL)) {
      SendMessage(Viewer->Handle(), m.Msg, m.WParam, m.LParam);
      return;
    }
    THostForm::WndProc(m);
  }
};

// Takes a list of pairs, not a map, because letters repeat and the order counts: a start text
// holds 'A' twice, for the verb and then the title, followed by two 'i' numbers.
AnsiString Text(std::initializer_list<std::pair<char, AnsiString>> values) {
  TAnsiMarshallWriter w;
  for (const auto& [letter, value] : values) w.PutValue(letter, value);
  return w.Text;
}

class InfoPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    // Tests compare captions and counters such as "10 of 100" literally, so the language is fixed
    // before any page is made.
    SetMessageLanguage(1);
    RegisterInfoPanels();
    host = std::make_unique<TRelayForm>(nullptr);
    viewer = new TInfoViewer(host.get());
    host->Viewer = viewer;
    SetInfoPageLookup([this](int key, int item) { return viewer ? viewer->FindPage(key, item) : nullptr; });
  }
  // The order matters. The lookup captures this fixture, so it goes first; the relay then forgets
  // the viewer, so that messages sent while the host is destroyed are not forwarded to a dying
  // window. The host owns the viewer and frees it. The creators are taken out last, because their
  // registry outlasts the fixture.
  void TearDown() override {
    SetInfoPageLookup(nullptr);
    host->Viewer = nullptr;
    viewer = nullptr;
    host.reset();
    for (int id = 1101; id <= 1106; ++id) RegisterPanelCreator(id, nullptr);
    SetMessageLanguage(0);
  }
  // Looks the page up on each call and gives null once it is closed; a page pointer kept by a test
  // dangles after "stop" has been handled.
  TPnProgressPanel* Progress() { return dynamic_cast<TPnProgressPanel*>(viewer->FindPage(1102, 0)); }
  std::vector<std::string> Lines(TStrings* lines) {
    std::vector<std::string> out;
    for (int i = 0; i < lines->Count(); ++i) out.push_back(lines->Strings(i));
    return out;
  }
  std::unique_ptr<TRelayForm> host;
  TInfoViewer* viewer = nullptr;
};

TEST_F(InfoPanels, TextPagesAreWrappersWithTheirMemos) {
  SendMessage(viewer->Handle(), WM_PROJECT_STATE, 100, 0);  // start-up opens the console
  auto* console = dynamic_cast<TPnInfoPanel*>(viewer->FindPage(1106, 0));
  ASSERT_NE(console, nullptr);
  EXPECT_EQ(viewer->WriteText(1106, "abc"), 0);
  EXPECT_EQ(viewer->WriteText(1106, "def"), 0);
  // Neither text ends in a line break, so the second write continues the first one's line.
  EXPECT_EQ(Lines(PageMemo(console)->Memo1->Lines()), (std::vector<std::string>{"abcdef"}));

  viewer->CreatePage(1104, nullptr, 0);
  auto* lua = dynamic_cast<TPnLuaOutput*>(viewer->FindPage(1104, 0));
  ASSERT_NE(lua, nullptr);
  // Its close button closes the Lua output only.
  lua->ControlBar()->Bars(0)->Buttons(0)->Click();
  // The click only queues the close command, and others may stand before it. The loop runs the
  // queue until the command answering 40022 is done; the limit of five ends it if that command
  // does not come. Take then lets the posted close request reach the viewer.
  for (int i = 0; i < 5 && lua->CommandQueue()->ProcessNext() != 40022; ++i) {}
  host->Take();
  EXPECT_EQ(viewer->FindPage(1104, 0), nullptr);
  EXPECT_NE(viewer->FindPage(1106, 0), nullptr);
}

TEST_F(InfoPanels, ProgressServiceDrivesThePage) {
  // Without a page, "set" and "stop" succeed and do nothing; neither of them opens one.
  EXPECT_EQ(ProgressPanelCommand(Text({{'A', "set"}, {'i', "5"}, {'A', "x"}})), 0);  // no page: nothing
  EXPECT_EQ(ProgressPanelCommand(Text({{'A', "stop"}})), 0);
  host->Take();
  EXPECT_EQ(Progress(), nullptr);

  // After the verb come the title, the maximum and the option word; option 2 shows the cancel
  // button.
  ASSERT_EQ(ProgressPanelCommand(Text({{'A', "start"}, {'A', "Arquivo: a.bin"}, {'i', "100"}, {'i', "2"}})), 0);
  TPnProgressPanel* page = Progress();
  ASSERT_NE(page, nullptr);
  TProgressPanel* f = page->Frame();
  EXPECT_EQ(f->StatusBar1->Panels()->Items(1)->Text(), "Arquivo: a.bin");
  EXPECT_TRUE(f->btCancel->Visible());
  EXPECT_EQ(TransferProgressPanel(), page);

  struct Case {
    int position;
    int bar;
    const char* counter;
  };
  // The cases build on each other, so their order matters. A negative position is a step added to
  // the current one: -5 after 10 gives 15. A position past the maximum is held at it, 250 becoming
  // 100, and 0 goes back to the beginning.
  for (Case k : {Case{10, 10, "10 of 100"}, {-5, 15, "15 of 100"}, {250, 100, "100 of 100"}, {0, 0, "0 of 100"}}) {
    EXPECT_EQ(ProgressPanelCommand(Text({{'A', "set"}, {'i', std::to_string(k.position)}, {'A', ""}})), 0);
    EXPECT_EQ(f->ProgressBar1->Position(), k.bar) << k.position;
    EXPECT_EQ(f->StatusBar1->Panels()->Items(0)->Text(), k.counter) << k.position;
  }
  // An empty title keeps the last; options 1 keep the counter empty.
  ASSERT_EQ(ProgressPanelCommand(Text({{'A', "start"}, {'A', ""}, {'i', "50"}, {'i', "1"}})), 0);
  // A second start reuses the open page, so the frame pointer taken above stays valid.
  EXPECT_EQ(Progress(), page);
  EXPECT_EQ(f->StatusBar1->Panels()->Items(1)->Text(), "Arquivo: a.bin");
  EXPECT_EQ(ProgressPanelCommand(Text({{'A', "set"}, {'i', "7"}, {'A', "line\n"}})), 0);
  EXPECT_EQ(f->StatusBar1->Panels()->Items(0)->Text(), "");
  // The closing line break already opens the next line, hence the empty second entry.
  EXPECT_EQ(Lines(f->Memo1->Lines()), (std::vector<std::string>{"line", ""}));

  ProgressPanelCommand(Text({{'A', "stop"}}));
  // "stop" posts its close request, so the page goes when Take delivers it; page and f must not be
  // used after this.
  host->Take();
  EXPECT_EQ(Progress(), nullptr);
  EXPECT_EQ(TransferProgressPanel(), nullptr);
}

TEST_F(InfoPanels, ProgressTextsThatAreNotAStepAnswerTheReadersId) {
  struct Case {
    AnsiString text;
    int result;
  };
  // The result tells where reading failed: 15322 when the text ends before a value, 15321 when
  // another letter stands where one was expected, 15320 when a value lacks its closing semicolon.
  // A verb that reads well but is unknown gives -1, and "AStart;" shows that verbs are
  // case-sensitive.
  const Case cases[] = {
      {"", 15322},
      {"i1;", 15321},
      {"Ajump;", -1},
      {"AStart;", -1},
      {"Aset", 15320},
      {Text({{'A', "start"}, {'A', "T"}}), 15322},  // the page opens; its numbers are missing
      {Text({{'A', "start"}, {'A', "T"}, {'A', "x"}}), 15321},
  };
  for (const Case& k : cases) EXPECT_EQ(ProgressPanelCommand(k.text), k.result) << k.text;
  // The page opened by the incomplete starts stays: a failure while reading the numbers does not
  // close it again.
  EXPECT_NE(Progress(), nullptr);
}

TEST_F(InfoPanels, ProgressLogIsASmallTerminal) {
  viewer->CreatePage(1102, nullptr, 0);
  TPnProgressPanel* page = Progress();
  ASSERT_NE(page, nullptr);
  struct Case {
    const char* add;
    std::vector<std::string> lines;
  };
  // Each text follows "ab". Plain text continues the line and a line break begins a new one. A
  // carriage return drops the whole log before it, not just its line: "a\nb\rc" first makes "aba"
  // and "b", then leaves "c" alone.
  const Case cases[] = {
      {"cd", {"abcd"}},
      {"cd\nef", {"abcd", "ef"}},
      {"\rxy", {"xy"}},
      {"a\nb\rc", {"c"}},
  };
  for (const Case& k : cases) {
    // Start empties the log; without it, each case would continue the lines of the one before.
    page->Start(10, 0, 0);
    page->AddText("ab");
    page->AddText(k.add);
    EXPECT_EQ(Lines(page->Frame()->Memo1->Lines()), k.lines) << k.add;
  }
}

TEST_F(InfoPanels, ACancelHoldsForItsRunOnly) {
  ASSERT_EQ(ProgressPanelCommand(Text({{'A', "start"}, {'A', "T"}, {'i', "10"}, {'i', "2"}})), 0);
  TPnProgressPanel* page = Progress();
  EXPECT_FALSE(page->IsCancelled());
  page->Frame()->btCancel->Click();
  // The second click shows that the button does not toggle: a cancelled run stays cancelled.
  page->Frame()->btCancel->Click();
  EXPECT_TRUE(TransferProgressPanel()->IsCancelled());
  // Hiding the button changes the display only; the cancel request is kept apart from it.
  page->Frame()->SetShowCancel(false);
  EXPECT_TRUE(page->IsCancelled());
  // No "stop" came; the page stays open, and the next download starts afresh.
  ASSERT_EQ(ProgressPanelCommand(Text({{'A', "start"}, {'A', "T"}, {'i', "10"}, {'i', "2"}})), 0);
  EXPECT_EQ(Progress(), page);
  EXPECT_FALSE(page->IsCancelled());
}

// The two switches are separate bits of one word: hiding the step count is 1 and showing cancel is
// 2, together 3. Clearing one must leave the other, so 3 goes back to 1.
TEST_F(InfoPanels, ProgressFrameOptionWord) {
  TProgressPanel frame(host.get(), nullptr);
  EXPECT_EQ(frame.FOptions, 0u);
  EXPECT_FALSE(frame.btCancel->Visible());
  frame.SetHideStepCount(true);
  frame.SetShowCancel(true);
  EXPECT_EQ(frame.FOptions, 3u);
  frame.SetShowCancel(false);
  EXPECT_EQ(frame.FOptions, 1u);
}

TEST_F(InfoPanels, WithoutAnInformationViewerStartFails) {
  // The service finds its page through this lookup. Without it "start" has nowhere to show
  // progress and fails, while "set" stays harmless as with a closed page.
  SetInfoPageLookup(nullptr);
  EXPECT_EQ(ProgressPanelCommand(Text({{'A', "start"}, {'A', "T"}, {'i', "10"}, {'i', "2"}})), -1);
  EXPECT_EQ(ProgressPanelCommand(Text({{'A', "set"}, {'i', "5"}, {'A', "x"}})), 0);
}

TEST_F(InfoPanels, CompilePageProgressNeedsAResourceAndClearEmptiesTheList) {
  // Unlike the progress service, which answers 0 to a "stop" without a page, this command fails
  // when no resource is current.
  EXPECT_EQ(TPnErrorPanel::RunProgressCommand(Text({{'A', "stop"}})), -1);  // no current resource

  viewer->CreatePage(1101, nullptr, 0);
  auto* errors = dynamic_cast<TPnErrorPanel*>(viewer->FindPage(1101, 0));
  ASSERT_NE(errors, nullptr);
  EXPECT_EQ(errors->CommandName, "MaErrorPanel");
  ASSERT_NE(errors->Frame(), nullptr);
  TfrCompileMessages* list = errors->Frame();
  // The row count of an empty list is measured instead of assumed, and the text of cell (0, 1) is
  // kept as well: clearing must restore both, since a matching count alone would not show a
  // message left in that row.
  const int empty = list->sgTable->RowCount();
  const AnsiString firstRow = list->sgTable->Cells(0, 1);
  EXPECT_EQ(errors->AddMessage("---------"), 0);
  EXPECT_EQ(errors->AddMessage("---------"), 0);
  ASSERT_GT(list->sgTable->RowCount(), empty);
  // "Clear content" of the popup empties the list again.
  EXPECT_EQ(viewer->ClearPage(1101, 0), 0);
  EXPECT_EQ(list->sgTable->RowCount(), empty);
  EXPECT_EQ(list->sgTable->Cells(0, 1), firstRow);
}

// The watch list the watch-list subsystem would register; records its calls.
class TFakeWatchList : public TFrame, public IDataVisualizerFrame {
 public:
  // The owner passed in frees the frame, so the test holds a plain pointer and does not delete it.
  explicit TFakeWatchList(TComponent* owner) : TFrame(owner) {}
  TControl* Control() override { return this; }
  // One entry per call, in call order; a test clears it before the step it wants to look at.
  std::vector<std::string> Calls;
  void AddView() override { Calls.push_back("AddView"); }
  void DeleteView() override { Calls.push_back("DeleteView"); }
  void AddWatchRow() override { Calls.push_back("AddWatchRow"); }
  void DeleteWatchRow() override { Calls.push_back("DeleteWatchRow"); }
  void MoveWatchRowUp() override { Calls.push_back("Up"); }
  void MoveWatchRowDown() override { Calls.push_back("Down"); }
  int EnableUpdates(bool on) override {
    Calls.push_back(on ? "On" : "Off");
    return 0;
  }
  int RefreshViews() override {
    Calls.push_back("Refresh");
    return 0;
  }
  // Not recorded, so closing the page adds nothing to Calls; with the answer 0 the close goes
  // through.
  int BeforeClose() override { return 0; }
};

class TResourceItem : public TCustomXItem {
 public:
  // The name is what the tab caption shows in brackets.
  TResourceItem() : TCustomXItem("Res1", 5210, 0) {}
  void ResetDefaults(int) override {}
};

TEST_F(InfoPanels, WatchPageFollowsTheDebuggerModeAndClosesLater) {
  constexpr int kWatchAction = 0x10000038, kDebuggerMode = 0x10000026;
  TFakeWatchList* frame = nullptr;
  // The creator hands out the frame and keeps its address in a local of this test, captured by
  // reference. The registration must therefore be undone before the test returns, as must the
  // inspector switch below.
  RegisterPanelFrame(1103, [&frame](TPnCustomPanel&, TWinControl* host, TPopupMenu*) -> IPanelFrame* {
    return frame = new TFakeWatchList(host);
  });
  std::vector<bool> inspector;
  SetWatchInspectorSwitch([&inspector](bool on) { inspector.push_back(on); });
  auto* resource = new TResourceItem;
  LoadedItems().Add(resource->Id);
  // Puts the application's actions in the registry, whose checked states are read and set below;
  // the queue is kept because unregistering needs it.
  TCommandQueue* appQueue = GetAppActionRegistry()->RegisterGroup(AppCommandTable);

  viewer->CreatePage(1103, "Res1", resource->Id);
  auto* page = dynamic_cast<TPnDataVisualizer*>(viewer->FindPage(1103, resource->Id));
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->Frame(), frame);
  EXPECT_EQ(dynamic_cast<TTabSheet*>(page->Host)->Caption(), "Watch [ Res1 ]");
  EXPECT_TRUE(GetAppActionRegistry()->IsChecked(kWatchAction));

  GetAppActionRegistry()->SetChecked(kDebuggerMode, true);
  // Drops the calls made while the page was opened, so that just activation and leaving are
  // compared.
  frame->Calls.clear();
  page->PageActivated();
  bool allow = true;
  page->PageLeaving(allow);
  EXPECT_EQ(frame->Calls, (std::vector<std::string>{"On", "Off"}));
  EXPECT_EQ(inspector, (std::vector<bool>{true}));  // leaving the page keeps the cycle

  const int base = page->GetCommandBase(page->CommandQueue());
  frame->Calls.clear();
  // Offset 4 is left out because it is the close command, tried separately below. The others map
  // one to one to the calls listed, for example 3 to "Refresh" and 8 to "On"; offset 9 is past the
  // end and gives null.
  for (int row : {0, 1, 2, 3, 5, 6, 7, 8}) {
    std::unique_ptr<ICommand> c(page->CreateCommand(base + row, ""));
    EXPECT_EQ(c->Execute(), 0) << row;
  }
  EXPECT_EQ(frame->Calls, (std::vector<std::string>{"DeleteWatchRow", "Up", "DeleteView", "Refresh", "AddView",
                                                    "Down", "AddWatchRow", "On"}));
  EXPECT_EQ(page->CreateCommand(base + 9, ""), nullptr);

  // The close command only asks: the page is there until the message is handled.
  std::unique_ptr<ICommand> close(page->CreateCommand(base + 4, ""));
  EXPECT_EQ(close->Execute(), 0);
  EXPECT_NE(viewer->FindPage(1103, resource->Id), nullptr);
  // Delivers the posted close request to the relay form, which passes it to the viewer; closing
  // the page also unchecks the watch action.
  host->Take();
  EXPECT_EQ(viewer->FindPage(1103, resource->Id), nullptr);
  EXPECT_FALSE(GetAppActionRegistry()->IsChecked(kWatchAction));

  // These registrations are global and would reach later tests; the last two also hold references
  // to locals of this one.
  GetAppActionRegistry()->UnregisterGroup(appQueue);
  SetWatchInspectorSwitch(nullptr);
  RegisterPanelFrame(1103, nullptr);
  FreeLoadedItems();
}

}  // namespace
