// Application actions push their states to the menu items and tool buttons
// bound to them.
#include "vcl/QtTestSupport.h"
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QToolButton>
#include <cstring>

#include "core/AppActionRegistry.h"
#include "core/CommandQueue.h"
#include "vcl/ComCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace {


CommandTableRow Row(int id, const char* name, const char* shortcut = "") {
  CommandTableRow r{};
  r.CommandId = id;
  std::strncpy(r.CommandName, name, sizeof r.CommandName - 1);
  r.CaptionId = 1;
  std::strncpy(r.ShortCut, shortcut, sizeof r.ShortCut - 1);
  return r;
}

class ActionControls : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    form = new TForm(nullptr);
    table = {Row(0x10000008, "MaPackProject", "CTRL+SHIFT+P"), Row(0x10000009, "MaOther"), Row(-1, "")};
    reg = GetAppActionRegistry();
    queue = reg->RegisterGroup(table.data());
    root = new TMenuItem(form);
    item = new TMenuItem(form);
    item->SetName("c00001_MaPackProject");
    root->Add(item);
    button = new TToolButton(form);
    button->SetParent(form);
  }
  void TearDown() override {
    reg->UnregisterGroup(queue);
    ReleaseAppActionRegistry();
    form->Free();
  }
  TForm* form = nullptr;
  std::vector<CommandTableRow> table;
  TAppActionRegistry* reg = nullptr;
  TCommandQueue* queue = nullptr;
  TMenuItem* root = nullptr;
  TMenuItem* item = nullptr;
  TToolButton* button = nullptr;
};

TEST_F(ActionControls, StatesReachMenuItemsAndToolButtons) {
  TCustomAppAction* a = reg->FindActionByName("MaPackProject");
  a->AddControl(item);
  a->AddControl(button);
  reg->SetChecked(0x10000008, true);
  EXPECT_TRUE(item->Checked());
  EXPECT_TRUE(item->Action()->isChecked());
  EXPECT_TRUE(button->Down());
  EXPECT_TRUE(button->ToolButton()->isChecked());
  reg->SetEnabled(0x10000008, false);
  EXPECT_FALSE(item->Enabled());
  EXPECT_FALSE(item->Action()->isEnabled());
  EXPECT_FALSE(button->Enabled());
  EXPECT_FALSE(button->ToolButton()->isEnabled());
  reg->SetVisible(0x10000008, false);
  EXPECT_FALSE(item->Visible());
  EXPECT_FALSE(item->Action()->isVisible());
  EXPECT_FALSE(button->Visible());
  reg->SetChecked(0x10000008, false);
  EXPECT_FALSE(button->Down());

  // Bound after the action was disabled and hidden: comes up the same way.
  auto* late = new TMenuItem(form);
  reg->FindActionByName("MaPackProject")->AddControl(late);
  EXPECT_FALSE(late->Enabled());
  EXPECT_FALSE(late->Visible());

  EXPECT_EQ(ShortCutToKeySequence(a->ShortCut), QKeySequence("Ctrl+Shift+P"));
}

TEST_F(ActionControls, PopupItemsAreUnboundByName) {
  TCustomAppAction* a = reg->FindActionByName("MaPackProject");
  auto* plain = new TMenuItem(form);
  plain->SetName("plain");
  root->Add(plain);
  a->AddControl(item);
  a->AddControl(plain);
  reg->UnbindMenuItems(root);
  ASSERT_EQ(a->Controls.size(), 1u);
  EXPECT_EQ(a->Controls[0], plain);
  reg->SetEnabled(0x10000008, false);
  EXPECT_TRUE(item->Enabled());  // no longer bound
  EXPECT_FALSE(plain->Enabled());
}

TEST_F(ActionControls, FreedControlsLeaveTheirActions) {
  TCustomAppAction* a = reg->FindActionByName("MaPackProject");
  auto* other = new TMenuItem(form);
  a->AddControl(item);
  a->AddControl(button);
  a->AddControl(item);
  a->AddControl(other);
  delete item;  // bound twice
  delete button;
  ASSERT_EQ(a->Controls.size(), 1u);
  EXPECT_EQ(a->Controls[0], other);
  reg->SetChecked(0x10000008, true);  // reaches only what is still alive
  EXPECT_TRUE(other->Checked());
}

TEST(MenuItems, SubItemsFollowTheirParent) {
  orvtest::EnsureQtApplication();
  auto* root = new TMenuItem(nullptr);
  auto* a = new TMenuItem(nullptr);
  auto* b = new TMenuItem(nullptr);
  a->SetCaption("A");
  b->SetCaption("B");
  root->Add(b);
  root->Insert(0, a);
  ASSERT_EQ(root->Count(), 2);
  EXPECT_EQ(root->Items(0), a);
  ASSERT_NE(root->SubMenu(), nullptr);
  ASSERT_EQ(root->SubMenu()->actions().size(), 2);
  EXPECT_EQ(root->SubMenu()->actions()[0]->text(), "A");
  int clicks = 0;
  b->OnClick = [&](TObject*) { ++clicks; };
  b->Action()->trigger();
  EXPECT_EQ(clicks, 1);
  delete a;
  EXPECT_EQ(root->Count(), 1);
  delete root;  // takes b with it
}

// A button without a picture shows its caption at the caption's width, so
// the buttons after it (and the bar) make room instead of overlapping it.
TEST(ToolBarButtons, CaptionsWithoutPicturesKeepTheirWidth) {
  orvtest::EnsureQtApplication();
  auto* form = new TForm(nullptr);
  auto* bar = new TToolBar(form);
  bar->SetParent(form);
  bar->SetWidth(0);
  auto add = [&](const char* caption) {
    auto* b = new TToolButton(bar);
    b->SetCaption(caption);
    b->SetWidth(bar->ButtonWidth);
    b->SetParent(bar);  // goes in front of the bar's buttons
    return b;
  };
  TToolButton* last = add("Salvar base de calibra\xE7\xE3o");
  TToolButton* first = add("");
  EXPECT_EQ(first->Width(), 23);
  EXPECT_EQ(last->Left(), 23);
  EXPECT_GT(last->Width(), 60);
  EXPECT_GE(last->Width(), last->ToolButton()->sizeHint().width());
  EXPECT_EQ(bar->Width(), last->Left() + last->Width());
  // Without its caption it goes back to the width it was given.
  last->SetCaption("");
  EXPECT_EQ(last->Width(), 23);
  form->Free();
}

}  // namespace
