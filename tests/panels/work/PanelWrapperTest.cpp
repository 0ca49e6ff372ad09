// The one wrapper every dock and work page is built on: tables, tool bars,
// the command factory and the token its commands carry instead of the page.
#include <gtest/gtest.h>

#include <memory>

#include "core/AppActionRegistry.h"
#include "core/CommandQueue.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/PanelWrapper.h"
#include "ui/framework/FormContainerSupport.h"
#include "ui/framework/SimpleMemo.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"

using namespace containertest;

namespace {

// Builds pages on the sheets of a host form that records the messages posted to it, then follows a
// command from its button's id through the page's queue and factory to Execute. The host, page
// control and first sheet are made anew for every test, and further sheets join the same page
// control. A command finds its page by token at the time it runs, so the tests destroy pages early
// and compare what the host received. Calling Take before the step under test drops older
// messages.
class PanelWrapper : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    host = std::make_unique<THostForm>(nullptr);
    host->SetBounds(0, 0, 400, 300);
    sheet = NewSheet();
  }
  // Pages made in a test body are locals and are gone by now, so no page outlives the sheet it was
  // built on.
  void TearDown() override {
    host.reset();
  }
  TTabSheet* NewSheet() {
    // Later calls reuse the page control, so two pages can stand side by side under one host.
    if (!pages) {
      pages = new TPageControl(host.get());
      pages->SetParent(host.get());
      pages->SetAlign(alClient);
    }
    auto* s = new TTabSheet(pages);
    s->SetPageControl(pages);
    return s;
  }
  // The close requests posted to the main window since the last look.
  std::vector<Posted> Closes() {
    std::vector<Posted> r;
    // Take empties the host's record, so messages of other kinds seen here are gone for later
    // checks as well.
    for (const Posted& p : host->Take())
      if (p.Msg == WM_CLOSE_PANEL) r.push_back(p);
    return r;
  }
  std::unique_ptr<THostForm> host;
  TPageControl* pages = nullptr;
  TTabSheet* sheet = nullptr;
};

TEST_F(PanelWrapper, ConsoleHasNoCommandsAndAMemoFillingThePage) {
  auto console = std::make_unique<TPnInfoPanel>(sheet, nullptr, 0, 0, 1106);
  EXPECT_EQ(console->CommandName, "MaInfoPanel");
  EXPECT_EQ(console->TableCount(), 0);
  EXPECT_EQ(console->CommandQueue(), nullptr);
  EXPECT_EQ(console->ControlBar(), nullptr);
  EXPECT_EQ(console->CreateCommand(TCustomViewer::NextViewerCommandId(), ""), nullptr);
  auto* memo = dynamic_cast<TSimpleMemo*>(console->Content);
  ASSERT_NE(memo, nullptr);
  EXPECT_EQ(memo->Parent(), sheet);
  EXPECT_EQ(memo->Align(), alClient);
}

TEST_F(PanelWrapper, LuaOutputRegistersOneRowWithItsButtonAndCommand) {
  // Read before the page exists, because building it claims ids from this shared counter: one row
  // moves it by exactly one.
  const int expectedBase = TCustomViewer::NextViewerCommandId();
  auto page = std::make_unique<TPnLuaOutput>(sheet, nullptr, 0, 0, 1104);
  const int base = page->GetCommandBase(page->CommandQueue());
  EXPECT_EQ(base, expectedBase);
  EXPECT_EQ(TCustomViewer::NextViewerCommandId(), base + 1);
  ASSERT_NE(page->ControlBar(), nullptr);
  ASSERT_EQ(page->ControlBar()->BarCount(), 1);
  TToolBar* bar = page->ControlBar()->Bars(0);
  ASSERT_EQ(bar->ButtonCount(), 1);
  EXPECT_EQ(bar->Buttons(0)->Tag, base);
  EXPECT_FALSE(bar->Buttons(0)->Caption().empty());  // no picture shipped: the caption shows

  std::unique_ptr<ICommand> close(page->CreateCommand(base, "A;x;"));
  ASSERT_NE(dynamic_cast<TCmdMaLuaOutputClose*>(close.get()), nullptr);
  // A search from position 0 that answers 0 means "starts with": the token leads the parameters,
  // while Text keeps the caller's own part.
  EXPECT_EQ(close->Params.rfind("L" + std::to_string(page->Token()) + ";", 0), 0u);
  EXPECT_EQ(static_cast<TPanelCommand*>(close.get())->Text, "A;x;");
  // One row makes a range of one id, so both neighbours of base are refused.
  EXPECT_EQ(page->CreateCommand(base + 1, ""), nullptr);
  EXPECT_EQ(page->CreateCommand(base - 1, ""), nullptr);

  host->Take();
  EXPECT_EQ(close->Execute(), 0);
  EXPECT_EQ(host->Take(), (std::vector<Posted>{{WM_CLOSE_PANEL, 1104, 0}}));
}

TEST_F(PanelWrapper, TwoPagesOfOnePanelKeepTheirOwnIdsAndButtons) {
  auto first = std::make_unique<TPnLuaOutput>(sheet, nullptr, 0, 0, 1104);
  auto second = std::make_unique<TPnLuaOutput>(NewSheet(), nullptr, 7, 0, 1104);
  const int a = first->GetCommandBase(first->CommandQueue());
  const int b = second->GetCommandBase(second->CommandQueue());
  EXPECT_NE(a, b);
  EXPECT_NE(first->ControlBar(), second->ControlBar());
  // A click runs on its own page: the second page's button closes (1104, 7).
  host->Take();
  // The click queues the command and ProcessNext runs it. The loop stops at 40022 and gives up
  // after five tries, so a lost command fails the check below instead of hanging.
  second->ControlBar()->Bars(0)->Buttons(0)->Click();
  for (int i = 0; i < 5 && second->CommandQueue()->ProcessNext() != 40022; ++i) {}
  EXPECT_EQ(Closes(), (std::vector<Posted>{{WM_CLOSE_PANEL, 1104, 7}}));

  int index = 0;
  ASSERT_NE(GetAppActionRegistry()->FindAction(b, index), nullptr);
  // Destroying a page takes its own actions out of the registry; the other page of the same panel
  // keeps its id.
  second.reset();
  EXPECT_EQ(GetAppActionRegistry()->FindAction(b, index), nullptr);
  EXPECT_NE(GetAppActionRegistry()->FindAction(a, index), nullptr);
}

TEST_F(PanelWrapper, ACommandOutlivingItsPageDoesNothing) {
  auto page = std::make_unique<TPnLuaOutput>(sheet, nullptr, 0, 0, 1104);
  const int base = page->GetCommandBase(page->CommandQueue());
  std::unique_ptr<ICommand> late(page->CreateCommand(base, ""));
  page.reset();
  host->Take();
  EXPECT_EQ(late->Execute(), -1);
  EXPECT_TRUE(host->Take().empty());
}

TEST_F(PanelWrapper, ParameterTextsWithoutALiveTokenRunNothing) {
  auto page = std::make_unique<TPnLuaOutput>(sheet, nullptr, 0, 0, 1104);
  // The texts below vary a token that is really in use, so that even the right number is refused
  // without its closing semicolon, with a minus sign or with a stray letter before it.
  const AnsiString live = std::to_string(page->Token());
  for (const AnsiString& text : {AnsiString(""), AnsiString("L;"), AnsiString("i1;"), AnsiString("L12;"),
                                AnsiString("L-" + live + ";"), AnsiString("L99999999999999999999999;"),
                                AnsiString("L" + live), AnsiString("Lx" + live + ";")}) {
    TCmdMaLuaOutputClose command(0, 0, text);
    host->Take();
    EXPECT_EQ(command.Execute(), -1) << text;
    EXPECT_TRUE(host->Take().empty()) << text;
  }
}

// A panel whose name list starts empty still gets its queue, without a tool bar.
const CommandTableRow kOneRow[] = {{0, "MaSomething", 1, 0, "", 0}, {CommandTableEnd, "", 0, 0, "", 0}};
// A name list ends at its first empty string, so this one has no entries.
const char* const kEmptyList[] = {""};
const PanelSpec kBarless{"MaBarless", kOneRow, kEmptyList, nullptr, nullptr, 0};

TEST_F(PanelWrapper, AnEmptyNameListGivesAQueueButNoToolBar) {
  TPnCustomPanel page(sheet, nullptr, 2199, 0, 0, kBarless);
  EXPECT_NE(page.CommandQueue(), nullptr);
  EXPECT_EQ(page.ControlBar(), nullptr);
  EXPECT_EQ(page.Content, nullptr);
  // An id alone is not enough: this spec, with null pointers after its name list, yields no
  // command even for its own row.
  EXPECT_EQ(page.CreateCommand(page.GetCommandBase(page.CommandQueue()), ""), nullptr);
}

}  // namespace
