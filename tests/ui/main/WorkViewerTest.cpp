// The work viewer with the project model's items: opening an item's panels,
// closing by message, script files by token, library notices, help keywords.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "model/AppItemServices.h"
#include "panels/work/PanelFactory.h"
#include "panels/work/PanelTables.h"
#include "sys/PayloadTokens.h"
#include "sys/UiServices.h"
#include "ui/framework/FormContainerSupport.h"
#include "ui/framework/SimpleMemo.h"
#include "ui/main/ModelItemsSupport.h"
#include "ui/main/WorkViewer.h"
#include "vcl/Menus.h"

using namespace containertest;
namespace fs = std::filesystem;

namespace {

// Finds the page of an item in the test's work viewer, as the main window's
// services search its viewers.
class TViewerServices : public IAppItemServices {
 public:
  // Null until SetUp fills it in; a command posted before that finds no page and answers false.
  TFormContainer* Viewer = nullptr;
  // Runs the command at once rather than queueing it, so its effect can be checked as soon as the
  // send that caused it returns. The answer is false when no page shows the item; `key` is only
  // there to receive the page's panel id.
  bool PostViewerCommand(ItemId itemId, int command, const AnsiString& parameter) override {
    int key = 0;
    TCustomViewer* page = Viewer ? Viewer->FindPageOfItem(itemId, key) : nullptr;
    if (!page) return false;
    page->ExecuteCommandWithText(command, parameter);
    return true;
  }
};

// A library manager page that notes the commands it is asked to run.
class TNotedPage : public TCustomViewer {
 public:
  using TCustomViewer::TCustomViewer;
  // Noted as index, colon, text: command 1 with the text "5,3" becomes "1:5,3".
  void ExecuteCommandWithText(int index, const AnsiString& text) override {
    Noted.push_back(std::to_string(index) + ":" + text);
  }
  void GoToMessage(int messageId, const AnsiString& text1, const AnsiString& text2) override {
    Noted.push_back("goto " + std::to_string(messageId) + " " + text1 + " " + text2);
  }
  // Static because the viewer creates the pages and the tests keep no pointer to them. It outlives
  // the pages and the test, so it has to be emptied before each use.
  static inline std::vector<std::string> Noted;
};

// Puts a real work viewer in the base fixture's host and registers `services` as the process-wide
// item services, so that what the viewer posts for an item comes back to its own pages.
class WorkViewer : public TModelViewerTest {
 protected:
  void SetUp() override {
    TModelViewerTest::SetUp();
    viewer = new TWorkViewer(host.get());
    services.Viewer = viewer;
    SetAppItemServices(&services);
    InstallWorkPanelLookup();
  }
  // The host goes first, while the services its pages may call are still registered. The globals
  // are then cleared, since they would otherwise point into a fixture that is gone. Panel 2106 is
  // reset for every test, whether or not it was replaced.
  void TearDown() override {
    host.reset();
    SetAppItemServices(nullptr);
    SetWorkPanelLookup(nullptr);
    RegisterPanelCreator(2106, nullptr);
    TModelViewerTest::TearDown();
  }
  // SendMessage returns only after the window has handled the message, so a test can check the
  // outcome on its next line.
  void Send(UINT msg, WPARAM w, LPARAM l = 0) { SendMessage(viewer->Handle(), msg, w, l); }
  // The library manager pages note what they are asked to do.
  void UseNotedLibraryPages() {
    // Has to run before a 2106 page is created: the creator is used when the page is made, and
    // pages already open keep their class.
    RegisterPanelCreator(2106, [](const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
      return new TNotedPage(sheet, popup, row.Id, 0, itemId);
    });
    TNotedPage::Noted.clear();
  }

  TViewerServices services;
  // Not deleted here, and not to be used once `host` has been reset.
  TWorkViewer* viewer = nullptr;
};

TEST_F(WorkViewer, OpensTheItemsPanelsAndClosesPagesByMessage) {
  EXPECT_EQ(viewer->Caption(), "Work Panel");
  TCustomXItem* script = Make(12200, "Script");
  TCustomXItem* cCode = Make(11670, "CBody");
  ASSERT_NE(script, nullptr);
  ASSERT_NE(cCode, nullptr);
  Send(WM_ITEM_OPEN_REQUEST, 12200, script->Id);
  Send(WM_ITEM_OPEN_REQUEST, 11670, cCode->Id);  // 2104 lacks 0x10: nothing
  EXPECT_NE(viewer->FindPage(2108, script->Id), nullptr);
  // One page after two requests: the second item opened nothing.
  EXPECT_EQ(viewer->PageCount(), 1);
  EXPECT_EQ(HostReceived(), (std::vector<Posted>{{WM_FOCUS_PAGE, 2108, script->Id}}));

  viewer->CreatePage(2106, nullptr, 0);
  viewer->CreatePage(2101, nullptr, 0);
  viewer->ShowPage(2101, 0);
  viewer->ShowPage(2106, 0);
  // 2106 was shown last and is the active page, so closing it has to bring 2101 back to the front
  // without a message box.
  Send(WM_CLOSE_WORK_PANEL, 2106, 0);
  int key = 0, item = 0;
  viewer->GetActivePage(key, item);
  EXPECT_EQ(key, 2101);
  EXPECT_TRUE(ui.Calls().empty());
  // The same close again now finds no page, and that is what brings up message 40000.
  Send(WM_CLOSE_WORK_PANEL, 2106, 0);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, GetMessageText(40000));

  // Script editor pages: one for item 0, however often asked.
  viewer->ClosePage(2108, script->Id);
  Send(WM_SHOW_LUA_EDITOR, 0);
  Send(WM_SHOW_LUA_EDITOR, 0);
  EXPECT_NE(viewer->FindPage(2108, 0), nullptr);
  // The two are 2101 and the editor for item 0; the script item's own editor was closed just
  // before.
  EXPECT_EQ(viewer->PageCount(), 2);
  const int before = viewer->PageCount();
  Send(WM_WORK_VIEWER_399, 2101, 0);
  Send(WM_WORK_VIEWER_400, 2101, 0);
  EXPECT_EQ(viewer->PageCount(), before);

  // Closing the project keeps the script editors; closing the window does not.
  Send(WM_PROJECT_CLOSE, 3);
  EXPECT_EQ(viewer->FindPage(2101, 0), nullptr);
  EXPECT_EQ(viewer->PageCount(), 1);
  Send(WM_PROJECT_STATE, 200);
  // Nothing is left because the last page was a script editor.
  EXPECT_EQ(viewer->PageCount(), 0);
}

TEST_F(WorkViewer, ScriptFilesComeOnlyThroughAToken) {
  // Tokens other tests of this process left live are not this viewer's.
  const int liveBefore = payload_tokens::LiveCount();
  auto load = [&](LPARAM l) { Send(WM_LOAD_SCRIPT_FILE, 0, l); };
  // The process id in the folder name keeps test runs going on at the same time out of each
  // other's files.
  const fs::path file = fs::temp_directory_path() / ("orv_wv_" + std::to_string(::getpid())) / "test.lua";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "print(1)\n";
  load(TokenToLParam(payload_tokens::Put(new TTextPayload(pkScriptFilePath, file.string()))));  // no page: nothing
  Send(WM_SHOW_LUA_EDITOR, 0);
  TCustomViewer* page = viewer->FindPage(2108, 0);
  auto* memo = dynamic_cast<TSimpleMemo*>(page->Content);
  const AnsiString placeholder = memo->Memo1->Text();
  // A bare number that Put did not hand out here, so there is no path behind it to load.
  load(12345);
  load(TokenToLParam(payload_tokens::Put(new TTextPayload(pkScriptFilePath, file.string() + ".missing"))));
  EXPECT_EQ(memo->Memo1->Text(), placeholder);
  // Two payloads were put by now, one sent with no page open and one naming a missing file. An
  // unchanged count shows that a load uses up its token even when it fails.
  EXPECT_EQ(payload_tokens::LiveCount(), liveBefore);
  load(TokenToLParam(payload_tokens::Put(new TTextPayload(pkScriptFilePath, file.string()))));
  // The file's single "\n" reads back from the memo as "\r\n".
  EXPECT_EQ(memo->Memo1->Text(), "print(1)\r\n");
  EXPECT_EQ(static_cast<TTabSheet*>(page->Host)->Caption(), "TEST.LUA");
  fs::remove_all(file.parent_path());
}

TEST_F(WorkViewer, LibraryItemChangesReachTheLibraryManager) {
  UseNotedLibraryPages();
  TCustomXItem* libraries = Make(10500, "Libs");
  TCustomXItem* external = Make(9900, "Repo");
  ASSERT_NE(libraries, nullptr);
  ASSERT_NE(external, nullptr);
  TCustomXItem* block = Make(11620, "Block", libraries);
  // InnerLibs gets no page, so a notice addressed to it would reach nobody; the one for `type` has
  // to go on up to Repo.
  TCustomXItem* inner = Make(10500, "InnerLibs", external);
  TCustomXItem* type = Make(10410, "Type", inner);
  TCustomXItem* cCode = Make(11670, "C", libraries);
  ASSERT_NE(block, nullptr);
  ASSERT_NE(type, nullptr);
  viewer->CreatePage(2106, nullptr, libraries->Id);
  viewer->CreatePage(2106, nullptr, external->Id);
  Send(WM_ITEM_RENAMED, 0, block->Id);
  Send(WM_ITEM_DELETING, 0, type->Id);  // the repository is the nearer kind
  Send(WM_ITEM_CHANGED, 0, cCode->Id);  // not a library item
  // Both notices arrive as command 1 with "id,code", where the code is 1 for a rename and 3 for a
  // deletion. The notes hold the changed item's id, not the page that was told.
  EXPECT_EQ(TNotedPage::Noted, (std::vector<std::string>{"1:" + std::to_string(block->Id) + ",1",
                                                          "1:" + std::to_string(type->Id) + ",3"}));
}

TEST_F(WorkViewer, GoToReachesOnlyThePageOfPanelAndItem) {
  UseNotedLibraryPages();
  TCustomXItem* libraries = Make(10500, "Libs");
  TCustomXItem* other = Make(10500, "Other");
  viewer->CreatePage(2106, nullptr, libraries->Id);
  EXPECT_TRUE(viewer->GoToPageMessage(2106, libraries->Id, 15001, "a", "b"));
  // `other` exists but has no page, so the call answers false and the page of `libraries` is left
  // alone.
  EXPECT_FALSE(viewer->GoToPageMessage(2106, other->Id, 15002, "c", "d"));
  EXPECT_FALSE(viewer->GoToPageMessage(2105, libraries->Id, 15003, "e", "f"));
  EXPECT_EQ(TNotedPage::Noted, (std::vector<std::string>{"goto 15001 a b"}));
}

TEST_F(WorkViewer, ClosingTheProjectOrTheWindowClosesTheFlaggedPanels) {
  for (int id = 2101; id <= 2112; ++id) ASSERT_NE(viewer->CreatePage(id, nullptr, 0), nullptr) << id;
  Send(WM_PROJECT_CLOSE, 3);
  std::vector<int> left;
  for (int i = 0; i < viewer->PageCount(); ++i) left.push_back(viewer->Pages(i)->Kind);
  // Of the twelve panels, 2101 to 2107 and 2111 close with the project.
  EXPECT_EQ(left, (std::vector<int>{2108, 2109, 2110, 2112}));
  Send(WM_PROJECT_STATE, 200);
  left.clear();
  for (int i = 0; i < viewer->PageCount(); ++i) left.push_back(viewer->Pages(i)->Kind);
  // The window's closing takes 2108 as well; the other three stay open even then.
  EXPECT_EQ(left, (std::vector<int>{2109, 2110, 2112}));
}

TEST_F(WorkViewer, HelpKeywordsAndTheModelsPanelLookUp) {
  AnsiString keyword;
  viewer->GetHelpKeyword(keyword);
  EXPECT_EQ(keyword, "");
  TCustomXItem* st = Make(11660, "Body");
  ASSERT_NE(st, nullptr);
  viewer->CreatePage(2105, nullptr, st->Id);
  viewer->ShowPage(2105, st->Id);
  viewer->GetHelpKeyword(keyword);
  // A page with an item answers with the class name of the item's type; the 2106 page below, which
  // has no item, answers with a keyword of its own.
  EXPECT_EQ(keyword, ItemTypes().GetClassName(11660));
  viewer->CreatePage(2106, nullptr, 0);
  viewer->ShowPage(2106, 0);
  viewer->GetHelpKeyword(keyword);
  EXPECT_EQ(keyword, "MaLibraryManager");

  int registered = 0;
  // Each comparison adds 1 or 0, so 12 means that every id in the range has a page type.
  for (int id = 2101; id <= 2112; ++id) registered += viewer->FindPageType(id) != nullptr;
  EXPECT_EQ(registered, 12);
  EXPECT_EQ(AppItemServices().WorkPanelIdForItemType(11660), 2105);
  // 0 stands for an item type that no work panel shows.
  EXPECT_EQ(AppItemServices().WorkPanelIdForItemType(11620), 0);
}

TEST_F(WorkViewer, ScriptLibrariesOpenThroughTheLiveViewer) {
  std::vector<std::string> opened;
  // The first opener answers 7, yet the call below gives 0 and both names are listed: its result
  // neither stops the second opener nor is passed on.
  SetScriptLibraryOpeners([&](TScriptThread*) { opened.push_back("globals"); return 7; },
                          [&](TScriptThread*) { opened.push_back("host"); return 0; });
  auto* thread = reinterpret_cast<TScriptThread*>(0x1000);  // never dereferenced here
  EXPECT_EQ(WorkViewerRegisterLibraries(thread), 0);
  EXPECT_EQ(opened, (std::vector<std::string>{"globals", "host"}));
  // The openers hold a reference to the local `opened`, so they must be removed before the test
  // returns.
  SetScriptLibraryOpeners(nullptr, nullptr);
  host.reset();
  // With the host gone there is no live viewer to open the libraries through, and the answer is
  // -1.
  EXPECT_EQ(WorkViewerRegisterLibraries(thread), -1);
}

}  // namespace
