#include "core/AppActionRegistry.h"

#include "core/BrowserHelp.h"
#include "core/Command.h"
#include "core/CommandQueue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

// Stand-ins for menu items and tool buttons: the registry only holds their
// addresses and reaches them through the installed adapter.
struct FakeControl {
  AnsiString name;
  bool bindable = true;  // a menu item or tool button
  bool enabled = true, visible = true, checked = false;
  std::vector<FakeControl*> subItems;
};

TComponent* C(FakeControl& f) { return reinterpret_cast<TComponent*>(&f); }
TMenuItem* M(FakeControl& f) { return reinterpret_cast<TMenuItem*>(&f); }
FakeControl& F(void* p) { return *static_cast<FakeControl*>(p); }

class FakeControls : public IActionControls {
 public:
  void ApplyState(TComponent* c, TActionState s, bool v) override {
    FakeControl& f = F(c);
    if (!f.bindable) return;
    (s == TActionState::Enabled ? f.enabled : s == TActionState::Visible ? f.visible : f.checked) = v;
  }
  int SubItemCount(TMenuItem* m) override { return int(F(m).subItems.size()); }
  TComponent* SubItem(TMenuItem* m, int i) override { return C(*F(m).subItems[i]); }
  AnsiString ComponentName(TComponent* c) override { return F(c).name; }
};

CommandTableRow Row(int id, const char* name, int caption = 0, int shortCaption = 0, const char* shortcut = "",
                    int hint = 0) {
  CommandTableRow r{};
  r.CommandId = id;
  std::strncpy(r.CommandName, name, sizeof r.CommandName - 1);
  r.CaptionId = caption;
  r.ShortCaptionId = shortCaption;
  std::strncpy(r.ShortCut, shortcut, sizeof r.ShortCut - 1);
  r.HintId = hint;
  return r;
}

const CommandTableRow kEnd = Row(-1, "");

class ActionRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    SetActionControls(&controls);
    table = {Row(0x10000000, "MaNew", 31001, 0, "CTRL+N", 31002), Row(0x10000001, "MaPackProject", 31003),
             Row(0x10000002, "MaNoCaption"), kEnd};
    reg = GetAppActionRegistry();
    queue = reg->RegisterGroup(table.data());
  }
  void TearDown() override {
    for (TAppActionGroup* g : std::vector<TAppActionGroup*>(reg->Groups)) reg->UnregisterGroup(g->Queue);
    ReleaseAppActionRegistry();
    SetActionControls(nullptr);
  }

  FakeControls controls;
  std::vector<CommandTableRow> table;
  TAppActionRegistry* reg = nullptr;
  TCommandQueue* queue = nullptr;
};

TEST_F(ActionRegistry, ActionsAreBuiltFromTheRows) {
  ASSERT_NE(queue, nullptr);
  ASSERT_EQ(reg->Groups.size(), 1u);
  EXPECT_EQ(reg->Groups[0]->Table, table.data());
  int index = 7;
  TCustomAppAction* a = reg->FindAction(0x10000000, index);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(a->CommandName, "MaNew");
  EXPECT_EQ(a->Queue, queue);
  EXPECT_EQ(a->ShortCut, scCtrl | 'N');
  EXPECT_EQ(a->HintId, 31002);
  EXPECT_EQ(a->CaptionId, 31001);
  EXPECT_EQ(a->ImageIndex, -1);
  EXPECT_GT(a->HelpContext, 0);
  EXPECT_TRUE(a->Enabled && a->Visible && !a->Checked);
  EXPECT_EQ(reg->FindAction(0x10000002, index)->HelpContext, -1);  // no caption: no topic
  EXPECT_EQ(index, 2);
  EXPECT_EQ(reg->FindAction(0x7777, index), nullptr);
  EXPECT_EQ(index, -1);

  // Only the end row: nothing registered.
  EXPECT_EQ(reg->RegisterGroup(&kEnd), nullptr);
  EXPECT_EQ(reg->Groups.size(), 1u);
}

TEST_F(ActionRegistry, StatesReachEveryBoundControl) {
  FakeControl item{"c00001_MaNew"}, button{"c00002_MaNew"}, label{"lbl", false};
  TCustomAppAction* a = reg->FindActionByName("MaNew");
  a->AddControl(C(item));
  a->AddControl(C(button));
  a->AddControl(C(label));
  a->AddControl(nullptr);
  reg->SetChecked(0x10000000, true);
  EXPECT_TRUE(item.checked && button.checked);
  EXPECT_FALSE(label.checked);
  EXPECT_TRUE(reg->IsChecked(0x10000000));
  reg->SetEnabled(0x10000000, false);
  reg->SetVisible(0x10000000, false);
  EXPECT_FALSE(item.enabled || button.enabled || item.visible || button.visible);
  EXPECT_FALSE(reg->IsEnabled(0x10000000));
  EXPECT_FALSE(reg->IsVisible(0x10000000));

  // A control bound later takes the states over.
  FakeControl late{"c00003_MaNew"};
  a->AddControl(C(late));
  EXPECT_FALSE(late.enabled);
  EXPECT_FALSE(late.visible);
  EXPECT_TRUE(late.checked);

  // Unknown ids: nothing changes, queries are false.
  reg->SetVisible(0x7777, true);
  EXPECT_FALSE(reg->IsChecked(0x7777));
  EXPECT_FALSE(reg->IsEnabled(0x7777));
  EXPECT_FALSE(reg->IsVisible(0x7777));

  // Twice bound, once removed: one entry left.
  FakeControl twice{"t"};
  TCustomAppAction* b = reg->FindActionByName("MaPackProject");
  b->AddControl(C(twice));
  b->AddControl(C(twice));
  b->RemoveControl(C(twice));
  EXPECT_EQ(b->Controls.size(), 1u);
  b->RemoveControl(C(label));  // not bound: nothing
  EXPECT_EQ(b->Controls.size(), 1u);
}

TEST_F(ActionRegistry, LookupsByNameAndAcrossGroups) {
  EXPECT_EQ(reg->FindActionByName("mapackproject")->CommandId, 0x10000001);
  EXPECT_EQ(reg->FindActionByName("MaPack"), nullptr);
  std::vector<CommandTableRow> viewer = {Row(0x20000000, "MaLocal", 1), Row(0x10000001, "MaNew", 31001), kEnd};
  TCommandQueue* q2 = reg->RegisterGroup(viewer.data());
  ASSERT_NE(q2, nullptr);
  EXPECT_NE(q2, queue);

  // The same id in two groups: the first group's action and its row.
  int index;
  TCustomAppAction* a = reg->FindAction(0x10000001, index);
  EXPECT_EQ(a->CommandName, "MaPackProject");
  EXPECT_EQ(index, 1);
  // The same name again: the help topic is already taken.
  EXPECT_EQ(reg->FindGroupActionByName(q2, "MANEW")->HelpContext, 0);
  EXPECT_EQ(reg->FindGroupActionByName(q2, "MaPackProject"), nullptr);
  EXPECT_EQ(reg->FindGroupActionByName(nullptr, "MaNew"), nullptr);
  EXPECT_EQ(reg->FindGroupActionByName(queue, "MaNew")->CommandId, 0x10000000);

  reg->UnregisterGroup(q2);
  EXPECT_EQ(reg->Groups.size(), 1u);
  EXPECT_EQ(reg->FindAction(0x20000000, index), nullptr);
  reg->UnregisterGroup(q2);  // no longer a group: nothing
  reg->UnregisterGroup(nullptr);
  EXPECT_EQ(reg->Groups.size(), 1u);
}

// Pages come and go in any order: an id shared by several groups answers
// with the earliest one still registered, and a control that goes is
// unbound from the actions of every group, a group that went before it
// included.
TEST_F(ActionRegistry, GroupsLeaveInAnyOrderAndAGoneControlIsUnboundEverywhere) {
  std::vector<CommandTableRow> page = {Row(0x20000000, "MaLocal", 1), Row(0x10000001, "MaNew", 31001), kEnd};
  TCommandQueue* first = reg->RegisterGroup(page.data());
  TCommandQueue* second = reg->RegisterGroup(page.data());
  TCommandQueue* third = reg->RegisterGroup(page.data());
  int index = -1;
  EXPECT_EQ(reg->FindAction(0x20000000, index)->Queue, first);
  EXPECT_EQ(index, 0);
  reg->UnregisterGroup(first);
  EXPECT_EQ(reg->FindAction(0x20000000, index)->Queue, second);
  // The main group, registered before every page, still answers for its id.
  EXPECT_EQ(reg->FindAction(0x10000001, index)->Queue, queue);
  EXPECT_EQ(index, 1);
  reg->UnregisterGroup(queue);
  queue = nullptr;
  EXPECT_EQ(reg->FindAction(0x10000001, index)->Queue, second);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(reg->GroupOf(first), nullptr);
  EXPECT_EQ(reg->GroupOf(third)->Queue, third);

  FakeControl shared{"c00001_MaLocal"}, kept{"c00002_MaLocal"};
  TCustomAppAction* onSecond = reg->FindGroupActionByName(second, "MaLocal");
  TCustomAppAction* onThird = reg->FindGroupActionByName(third, "MaLocal");
  onSecond->AddControl(C(shared));
  onSecond->AddControl(C(kept));
  onThird->AddControl(C(shared));
  onThird->AddControl(C(shared));
  ForgetBoundControl(C(shared));
  EXPECT_EQ(onSecond->Controls, std::vector<TComponent*>{C(kept)});
  EXPECT_TRUE(onThird->Controls.empty());
  // Bound again after it was forgotten, then its group goes before it.
  onThird->AddControl(C(shared));
  reg->UnregisterGroup(third);
  ForgetBoundControl(C(shared));
  ForgetBoundControl(C(kept));
  EXPECT_TRUE(onSecond->Controls.empty());
  reg->UnregisterGroup(second);
  EXPECT_EQ(reg->FindAction(0x20000000, index), nullptr);
  EXPECT_EQ(index, -1);
}

TEST_F(ActionRegistry, UnbindMenuItemsByTheirNames) {
  FakeControl packItem{"c00012_MaPackProject"}, plain{"plainitem"}, nested{"c00013_MaPackProject"};
  FakeControl sub{"c00014_MaNew"};
  sub.subItems = {&nested};
  FakeControl menu{"menu"};
  menu.subItems = {&packItem, &plain, &sub};
  TCustomAppAction* pack = reg->FindActionByName("MaPackProject");
  pack->AddControl(C(packItem));
  pack->AddControl(C(plain));
  pack->AddControl(C(nested));
  reg->FindActionByName("MaNew")->AddControl(C(sub));
  reg->UnbindMenuItems(M(menu));
  EXPECT_EQ(pack->Controls, (std::vector<TComponent*>{C(plain), C(nested)}));
  EXPECT_TRUE(reg->FindActionByName("MaNew")->Controls.empty());
}

// Every group gets a real queue of its own, which runs the group's commands
// once its owner installs a factory.
TEST_F(ActionRegistry, GroupsGetWorkingQueues) {
  std::vector<CommandTableRow> t = {Row(0x20000100, "MaX"), kEnd};
  TCommandQueue* q = reg->RegisterGroup(t.data());
  ASSERT_NE(q, nullptr);
  EXPECT_NE(q, queue);
  EXPECT_EQ(q->EnqueueCommand(0x20000100, ""), 0);  // no factory yet
  int asked = 0;
  q->Factory = [&](int code, const AnsiString&) -> ICommand* {
    asked = code;
    return nullptr;
  };
  EXPECT_EQ(q->EnqueueCommand(0x20000100, ""), 0);
  EXPECT_EQ(asked, 0x20000100);
  reg->UnregisterGroup(q);
}

TEST(AppActionRegistryLife, ReleaseForgetsTheRegistry) {
  TAppActionRegistry* r = GetAppActionRegistry();
  EXPECT_EQ(GetAppActionRegistry(), r);
  std::vector<CommandTableRow> t = {Row(0x10000005, "MaKeep"), kEnd};
  TCommandQueue* q = r->RegisterGroup(t.data());
  ReleaseAppActionRegistry();
  TAppActionRegistry* fresh = GetAppActionRegistry();
  EXPECT_TRUE(fresh->Groups.empty());
  q->EnqueueCommand(1, "");  // the released group's queue is still alive
  ReleaseAppActionRegistry();
}

TEST(ShortCuts, TextToShortCut) {
  struct Case {
    const char* text;
    TShortCut sc;
  } cases[] = {
      {"CTRL+N", TShortCut(scCtrl | 'N')},
      {"Ctrl+Shift+-", TShortCut(scCtrl | scShift | 0xBD)},
      {"CTRL+SHIFT+-", TShortCut(scCtrl | scShift | 0xBD)},
      {"ALT+F9", TShortCut(scAlt | 0x78)},
      {"F10", 0x79},
      {"Del", 0x2E},
      {"shift+ctrl+alt+1", TShortCut(scCtrl | scShift | scAlt | '1')},
      {"", 0},
      {"CTRL+", 0},
      {"CTRL+Nope", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToShortCut(c.text), c.sc) << c.text;
  EXPECT_EQ(ShortCutToText(TShortCut(scCtrl | scShift | 'S')), "Shift+Ctrl+S");
  EXPECT_EQ(ShortCutToText(0x79), "F10");
  EXPECT_EQ(ShortCutToText(0), "");
}

}  // namespace
