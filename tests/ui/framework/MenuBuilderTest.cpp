// Menus and tool bars built from command-name lists over the application
// command table, driven by name as a user would.
#include <gtest/gtest.h>

#include "ui/framework/QtTestApp.h"

#include <QAction>
#include <QApplication>
#include <QMenuBar>

#include <algorithm>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "commands/MenuLayout.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "ui/framework/MenuBuilder.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace {

// The size test comes first because `s.size() - tail.size()` is unsigned and would wrap for a
// short `s`. An empty tail matches every name, which `FindAll(root, "", all)` uses to collect
// everything.
bool EndsWith(const AnsiString& s, const AnsiString& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Every component under `root` (owned, recursively) whose name ends in `tail`.
void FindAll(TComponent* root, const AnsiString& tail, std::vector<TComponent*>& out) {
  // Each component is listed before its own descendants, and `root` itself is not tested. Matches
  // are appended to `out`, so a caller that reuses the vector has to clear it first.
  for (TComponent* c : root->Components) {
    if (EndsWith(c->Name(), tail)) out.push_back(c);
    FindAll(c, tail, out);
  }
}

// Takes the direct children only; what a submenu holds does not show up in the result.
std::vector<AnsiString> Captions(TMenuItem* menu) {
  std::vector<AnsiString> out;
  for (int i = 0; i < menu->Count(); ++i) out.push_back(menu->Items(i)->Caption());
  return out;
}

// Runs the builder against the real action registry and command table. Only the end of the chain
// is replaced: a triggered action reaches the queue, whose factory notes the request in `asked`
// instead of making a command.
class MenuBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    SetMessageLanguage(1);
    form = new TForm(nullptr);
    queue = GetAppActionRegistry()->RegisterGroup(AppCommandTable);
    // Returning null means there is no command to run, so the tests see just the code and text
    // asked for. The lambda holds `this`, so the group must be unregistered before the fixture
    // goes away.
    queue->Factory = [this](int code, const AnsiString& text) -> ICommand* {
      asked.push_back({code, text});
      askedOnThread = std::this_thread::get_id();
      return nullptr;
    };
  }
  // The form goes first, taking the menus and bars it owns while the actions they are bound to
  // still exist. The group is then removed while its registry is still there.
  void TearDown() override {
    form->Free();
    GetAppActionRegistry()->UnregisterGroup(queue);
    ReleaseAppActionRegistry();
    ReleaseMenuBuilder();
    SetMessageLanguage(0);
  }
  // The form owns each menu, so a test may call this repeatedly without freeing anything. Captions
  // come in the message language set at the time of the call.
  TMenuItem* MainMenu() {
    auto* menu = new TMainMenu(form);
    GetMenuBuilder()->BuildMenu(queue, MenuLayoutTable, menu->Items());
    return menu->Items();
  }

  TForm* form = nullptr;
  TCommandQueue* queue = nullptr;
  std::vector<std::pair<int, AnsiString>> asked;
  std::thread::id askedOnThread;
};

TEST_F(MenuBuilderTest, TheMainMenuFollowsTheLayout) {
  TMenuItem* root = MainMenu();
  EXPECT_EQ(Captions(root), (std::vector<AnsiString>{"File", "Edit", "View", "Controller", "Debugger", "Tools", "Help"}));
  TMenuItem* controller = root->Items(3);
  std::vector<AnsiString> names;
  for (int i = 0; i < controller->Count(); ++i) names.push_back(controller->Items(i)->Name());
  // Entry names start with a serial prefix that differs between builds, so they are looked up by
  // their ending.
  auto load = std::find_if(names.begin(), names.end(), [](const AnsiString& n) { return EndsWith(n, "_MaLoadCodeFile"); });
  ASSERT_NE(load, names.end());
  EXPECT_TRUE(EndsWith(*(load + 1), "_MaDeleteApp"));
  TMenuItem* debugger = root->Items(4);
  EXPECT_EQ(debugger->Items(debugger->Count() - 1)->Caption(), "Variable monitor panel");
  // Every action entry: "c%05d_" and its command name, its id in Tag.
  std::vector<TComponent*> all;
  FindAll(root, "", all);
  int entries = 0;
  for (TComponent* c : all) {
    const AnsiString& n = c->Name();
    // "c%05d_" takes 1 + 5 + 1 = 7 characters, so a command name starts at index 7. The size test
    // has to come first, as it keeps `n[7]` in range for short names.
    if (n.size() < 8 || n[7] != 'M') continue;
    ++entries;
    EXPECT_EQ(n[0], 'c');
    EXPECT_EQ(n[6], '_');
    EXPECT_EQ(c->Tag, FindAppCommandId(n.substr(7))) << n;
  }
  int named = 0;  // command names of the menu part that name a command
  // The table ends at an empty string, hence the test on `**e`. Each comparison adds 0 or 1, so
  // markers, dividers and submenu captions, which have no command id, leave the sum alone.
  for (const char* const* e = MenuLayoutTable; **e; ++e) named += FindAppCommandId(*e) != -1;
  EXPECT_EQ(entries, named);
  // The Portuguese captions, with the one-language one unchanged.
  SetMessageLanguage(0);
  TMenuItem* pt = MainMenu();
  EXPECT_EQ(pt->Items(0)->Caption(), "Arquivo");
  // The accented letters are single bytes here, not UTF-8 sequences. Each hex escape ends at the
  // first character that is not a hex digit, so the letters after it must not be a to f.
  EXPECT_EQ(pt->Items(4)->Items(pt->Items(4)->Count() - 1)->Caption(), "Painel de monitora\xe7\xe3o de vari\xe1veis");
}

TEST_F(MenuBuilderTest, EntriesFollowTheirActionAndQueueTheirCommand) {
  TMenuItem* root = MainMenu();
  std::vector<TComponent*> found;
  FindAll(root, "_MaNewProject", found);
  ASSERT_EQ(found.size(), 1u);
  // No event loop runs between the trigger and the checks, so the factory must be asked before
  // `trigger()` returns, on the calling thread.
  static_cast<TMenuItem*>(found[0])->Action()->trigger();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, 0x10000075);
  EXPECT_EQ(asked[0].second, "");
  EXPECT_EQ(askedOnThread, std::this_thread::get_id());

  found.clear();
  FindAll(root, "_MaImportPOU", found);
  // This command stands at two places in the layout. Both entries share one action, so a single
  // `SetEnabled` has to reach both.
  ASSERT_EQ(found.size(), 2u);
  GetAppActionRegistry()->SetEnabled(FindAppCommandId("MaImportPOU"), false);
  for (TComponent* c : found) EXPECT_FALSE(static_cast<TMenuItem*>(c)->Enabled());
}

TEST_F(MenuBuilderTest, ListsAreReadUpToTheirEndWhateverTheyHold) {
  struct Case {
    std::vector<const char*> list;
    std::vector<AnsiString> top;  // captions under the root afterwards
  } cases[] = {
      {{""}, {}},
      {{"masaveproject", "_ssm_", "-", ""}, {"Save project", "-"}},
      {{"_SSM_", "Scripts||Scripts", "_ESM_", ""}, {"Scripts"}},
      {{"_SSM_", ""}, {}},                                  // ends where the caption should be
      {{"_ESM_", "MaCopy", "_ESM_", ""}, {"Copy"}},         // nothing open to close
      {{"_SSM_", "-", "MaCopy", ""}, {"-"}},                // the caption entry is taken as written
      {{"MaExportCodeFile", "MaDummyAction", ""}, {""}},    // no such command; a command without caption
  };
  // Command names match in any letter case but markers only as written: "masaveproject" gives
  // "Save project", while "_ssm_" opens nothing and adds nothing. In the list "_SSM_", "-",
  // "MaCopy", the dash becomes the submenu's caption and the copy entry lies inside it, so the
  // root shows "-" alone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list.front());
    auto* popup = new TPopupMenu(form);
    GetMenuBuilder()->BuildMenu(queue, c.list.data(), popup->Items());
    EXPECT_EQ(Captions(popup->Items()), c.top);
  }
  // A popup built here is unbound again by the registry before a rebuild.
  auto* popup = new TPopupMenu(form);
  const char* list[] = {"MaCopy", "MaCut", ""};
  GetMenuBuilder()->BuildMenu(queue, list, popup->Items());
  TCustomAppAction* copy = GetAppActionRegistry()->FindActionByName("MaCopy");
  TComponent* entry = popup->Items()->Items(0);
  // Shows that the entry was bound to begin with; otherwise the search after `UnbindMenuItems`
  // would also pass for an action that never held it.
  ASSERT_NE(std::find(copy->Controls.begin(), copy->Controls.end(), entry), copy->Controls.end());
  GetAppActionRegistry()->UnbindMenuItems(popup->Items());
  EXPECT_EQ(std::find(copy->Controls.begin(), copy->Controls.end(), entry), copy->Controls.end());
}

TEST_F(MenuBuilderTest, SubMenusAreNumberedPerCallUnderFreshPrefixes) {
  const char* list[] = {"_SSM_", "A", "_ESM_", "_SSM_", "B", "_ESM_", ""};
  auto* popup = new TPopupMenu(form);
  GetMenuBuilder()->BuildMenu(queue, list, popup->Items());
  GetMenuBuilder()->BuildMenu(queue, list, popup->Items());
  TMenuItem* r = popup->Items();
  ASSERT_EQ(r->Count(), 4);
  // Numbering restarts with each call, so two calls give the endings _1, _2, _1, _2. Entries 0 and
  // 2 share an ending and differ by their prefix alone.
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(EndsWith(r->Items(i)->Name(), i % 2 ? "_2" : "_1")) << r->Items(i)->Name();
  EXPECT_NE(r->Items(0)->Name(), r->Items(2)->Name());
  const AnsiString first = GetMenuBuilder()->NextComponentPrefix();
  // The loop makes 65535 calls after the first, so the call in the check below is the 65536th step
  // and lands on the first prefix again.
  for (int i = 1; i < 65536; ++i) GetMenuBuilder()->NextComponentPrefix();
  EXPECT_EQ(GetMenuBuilder()->NextComponentPrefix(), first);  // the serial wraps at 16 bits
}

TEST_F(MenuBuilderTest, ChildTypeEntriesComeInRegistrationOrderAheadOfExistingOnes) {
  ItemTypes().Register(9700, 0, "TParent", 0, -1);
  ItemTypes().Register(9701, 0, "TOffered", 0, 4);
  ItemTypes().Register(9702, 0, "THidden", 0, -1);
  ItemTypes().Register(9703, 0, "TAlsoOffered", 0, -1);
  // The last argument decides whether a child type is offered: 2 and 3 give an entry, 1 does not.
  // That leaves 9701 and 9703 for the menu.
  ItemTypes().AllowChildType(9700, 9701, 2);
  ItemTypes().AllowChildType(9700, 9702, 1);
  ItemTypes().AllowChildType(9700, 9703, 3);
  auto* popup = new TPopupMenu(form);
  auto* existing = new TMenuItem(popup->Items());
  popup->Items()->Add(existing);
  int clicked = 0;
  // The type id travels in the entry's Tag, so one handler serves all entries and reads the chosen
  // type from its sender.
  EXPECT_EQ(GetMenuBuilder()->AddChildTypeItems(9700, [&](TObject* s) { clicked = static_cast<TComponent*>(s)->Tag; },
                                                popup->Items()),
            0);
  TMenuItem* r = popup->Items();
  ASSERT_EQ(r->Count(), 3);
  EXPECT_EQ(r->Items(0)->Tag, 9701);
  EXPECT_EQ(r->Items(0)->ImageIndex(), 4);
  EXPECT_EQ(r->Items(1)->Tag, 9703);
  EXPECT_EQ(r->Items(2), existing);
  r->Items(1)->Click();
  EXPECT_EQ(clicked, 9703);
  // Without a menu to fill the call reports -1, against 0 for the successful one above.
  EXPECT_EQ(GetMenuBuilder()->AddChildTypeItems(9700, nullptr, nullptr), -1);
}

class ToolGroupTest : public MenuBuilderTest {
 protected:
  TControlBar* Band() {
    auto* band = new TControlBar(form);
    band->SetParent(form);
    return band;
  }
  // The width of a bar's shown buttons; buttons without pictures (none has
  // one here) are as wide as their captions.
  static int ButtonsWidth(TToolBar* bar) {
    int width = 0;
    for (int i = 0; i < bar->ButtonCount(); ++i)
      if (bar->Buttons(i)->Visible()) width += bar->Buttons(i)->Width();
    return width;
  }
  // Gives one number per bar. Dividers count as buttons, so four commands and a "-" make 5.
  static std::vector<int> ButtonCounts(TControlBar* band) {
    std::vector<int> out;
    for (int i = 0; i < band->BarCount(); ++i) out.push_back(band->Bars(i)->ButtonCount());
    return out;
  }
};

TEST_F(ToolGroupTest, TheMainToolGroupsGiveSixBarsInListOrder) {
  TControlBar* band = Band();
  GetMenuBuilder()->BuildToolGroups(MenuLayoutToolGroups(), band, nullptr, queue);
  EXPECT_EQ(ButtonCounts(band), (std::vector<int>{4, 3, 7, 2, 4, 2}));
  TToolBar* file = band->Bars(0);
  EXPECT_EQ(file->Hint(), "File");
  const char* expected[] = {"_MaNewProject", "_MaSelectAndOpenProject", "_MaSaveProject", "_MaCloseApp"};
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(EndsWith(file->Buttons(i)->Name(), expected[i])) << file->Buttons(i)->Name();
  EXPECT_EQ(file->Width(), ButtonsWidth(file));
  EXPECT_GE(file->Width(), 4 * 23);
  // The order of `Bars` does not say where a bar stands, so the positions are compared as well.
  for (int i = 1; i < band->BarCount(); ++i) EXPECT_GT(band->Bars(i)->Left(), band->Bars(i - 1)->Left());
  // A button is bound to its action and queues its command.
  GetAppActionRegistry()->SetEnabled(0x10000075, false);
  EXPECT_FALSE(file->Buttons(0)->Enabled());
  // The action is disabled at this point, and the click is still expected to queue the command.
  file->Buttons(0)->Click();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].first, 0x10000075);
}

TEST_F(ToolGroupTest, BarsAreBuiltFromWholeGroupsOnly) {
  // `buttons` has one count per expected bar, and `firstWidth` is a lower bound: four buttons of
  // 23 and a divider of 6 make 98.
  struct Case {
    const char* what;
    std::vector<const char*> list;
    std::vector<int> buttons;
    int firstWidth;
  } cases[] = {
      {"empty", {""}, {}, 0},
      {"four and a divider", {"_STG_", "G||G", "MaCopy", "MaCut", "-", "mapaste", "MaPrint", "_ETG_", ""}, {5}, 98},
      {"nothing found", {"_STG_", "G||G", "MaNoSuch", "_SSM_", "_ETG_", ""}, {0}, 0},
      {"stray name between groups", {"_STG_", "A", "MaCopy", "_ETG_", "MaCut", "_STG_", "B", "MaPaste", "_ETG_", ""}, {1}, 23},
      {"last group open", {"_STG_", "A", "MaCopy", "_ETG_", "_STG_", "B", "MaPaste", ""}, {}, 0},
      {"ends after _STG_", {"_STG_", "A", "MaCopy", "_ETG_", "_STG_", ""}, {1}, 23},
      {"unopened _ETG_", {"MaCopy", "_ETG_", ""}, {}, 0},
      {"unopened _ETG_ after a group", {"_STG_", "A", "MaCopy", "_ETG_", "_ETG_", ""}, {}, 0},
  };
  // A list that ends inside a group with entries, or closes a group that was never opened, gives
  // no bars at all, not even for the complete group before it. A lone "_STG_" at the end keeps the
  // earlier bar. A stray name between groups ends the reading there, so group B is not built, but
  // A stays. Names that are not found leave a bar with no buttons.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TControlBar* band = Band();
    GetMenuBuilder()->BuildToolGroups(c.list.data(), band, nullptr, queue);
    EXPECT_EQ(ButtonCounts(band), c.buttons);
    // An empty expectation means there is no bar, so `Bars(0)` must not be asked for.
    if (!c.buttons.empty()) {
      EXPECT_EQ(band->Bars(0)->Width(), ButtonsWidth(band->Bars(0)));
      EXPECT_GE(band->Bars(0)->Width(), c.firstWidth);
    }
  }
  TControlBar* band = Band();
  const char* list[] = {"_STG_", "A", "MaCopy", "_ETG_", ""};
  // Without a queue or without a band the call returns having built nothing.
  GetMenuBuilder()->BuildToolGroups(list, band, nullptr, nullptr);
  GetMenuBuilder()->BuildToolGroups(list, nullptr, nullptr, queue);
  EXPECT_EQ(band->BarCount(), 0);
}

TEST_F(ToolGroupTest, ArrangingHidesStrayDividersAndEmptyBars) {
  TControlBar* band = Band();
  const char* list[] = {"_STG_", "A", "-", "MaCopy", "-", "-", "MaCut", "-", "_ETG_",
                        "_STG_", "B", "MaPaste", "_ETG_",
                        "_STG_", "C", "MaPrint", "_ETG_", ""};
  GetMenuBuilder()->BuildToolGroups(list, band, nullptr, queue);
  ASSERT_EQ(band->BarCount(), 3);
  TToolBar* a = band->Bars(0);
  TToolBar* b = band->Bars(1);
  TToolBar* c = band->Bars(2);
  // This is the only button of bar B, so hiding it leaves the bar with nothing to show.
  GetAppActionRegistry()->SetVisible(FindAppCommandId("MaPaste"), false);
  // Kept from before the arranging, because a bar that gets hidden is to retain its old place and
  // size.
  const int bLeft = b->Left(), bWidth = b->Width();
  GetMenuBuilder()->ArrangeToolBars(band);
  std::vector<bool> shown;
  for (int i = 0; i < a->ButtonCount(); ++i) shown.push_back(a->Buttons(i)->Visible());
  // The buttons are "-", copy, "-", "-", cut, "-". The leading divider and the second of the pair
  // are hidden, while the trailing one stays. The width is therefore copy + 6 + cut + 6.
  EXPECT_EQ(shown, (std::vector<bool>{false, true, true, false, true, true}));
  EXPECT_EQ(a->Left(), 1);
  EXPECT_EQ(a->Width(), a->Buttons(1)->Width() + 6 + a->Buttons(4)->Width() + 6);
  EXPECT_FALSE(b->Visible());
  EXPECT_EQ(b->Left(), bLeft);
  EXPECT_EQ(b->Width(), bWidth);
  // The hidden bar takes no room: C follows directly on A, which starts at 1.
  EXPECT_EQ(c->Left(), 1 + a->Width());
  GetMenuBuilder()->ArrangeToolBars(nullptr);
}

}  // namespace
