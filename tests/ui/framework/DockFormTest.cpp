// Dock forms: help requests, the project-state dispatcher, and closing that
// only hides.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "ui/framework/DockForm.h"
#include "ui/framework/QtTestApp.h"

namespace {

class TPhaseForm : public TDockForm {
 public:
  using TDockForm::TDockForm;
  std::vector<int> Calls;
  AnsiString Keyword;
  void PhaseStart(TMessage&) override { Calls.push_back(100); }
  void PhaseClosing(TMessage&) override { Calls.push_back(200); }
  void PhaseProjectOpened(TMessage&) override { Calls.push_back(300); }
  void PhaseProjectSaved(TMessage&) override { Calls.push_back(400); }
  void PhaseProjectClosing(TMessage&) override { Calls.push_back(500); }
  void PhaseProjectClosed(TMessage&) override { Calls.push_back(600); }
  void Phase700(TMessage&) override { Calls.push_back(700); }
  void ItemOpen(TMessage& m) override { Calls.push_back(static_cast<int>(m.LParam)); }
  void GetHelpKeyword(AnsiString& keyword) override { keyword = Keyword; }
};

class DockForm : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    owner = std::make_unique<TForm>(nullptr);
    form = new TPhaseForm(owner.get());
    SetDockFormHelpHook([this](const AnsiString& key) { helped.push_back(key); });
  }
  void TearDown() override {
    SetDockFormHelpHook(nullptr);
    owner.reset();
  }
  std::unique_ptr<TForm> owner;
  TPhaseForm* form = nullptr;
  std::vector<AnsiString> helped;
};

TEST_F(DockForm, StartsAsADockableToolWindowThatKnowsItsOwner) {
  EXPECT_EQ(form->ownerWindow, owner->Handle());
  EXPECT_EQ(form->DragKind(), dkDock);
  EXPECT_EQ(form->DragMode, dmAutomatic);
  EXPECT_EQ(form->Caption(), "DockForm");
  EXPECT_EQ(form->FloatingFlag, 0);
}

TEST_F(DockForm, PhasesReachTheirOperationsAndOthersNone) {
  for (int phase : {100, 200, 300, 400, 500, 600, 700, 800, 150, 0})
    SendMessage(form->Handle(), WM_PROJECT_STATE, static_cast<WPARAM>(phase), 0);
  EXPECT_EQ(form->Calls, (std::vector<int>{100, 200, 300, 400, 500, 600, 700}));
  form->Calls.clear();
  for (UINT m : {51353u, 51358u, 51361u, 51364u, 52166u}) SendMessage(form->Handle(), m, 0, 0);
  SendMessage(form->Handle(), WM_ITEM_OPEN_REQUEST, 5, 77);
  EXPECT_EQ(form->Calls, (std::vector<int>{77}));
}

TEST_F(DockForm, HelpOpensTheKeywordOrHomeAndStopsThere) {
  SendMessage(form->Handle(), WM_HELP, 0, 0);
  form->Keyword = "MaLogPanel";
  SendMessage(form->Handle(), WM_HELP, 0, 0);
  EXPECT_EQ(helped, (std::vector<AnsiString>{"home", "MaLogPanel"}));
}

TEST_F(DockForm, ClosingHidesEvenWhenAHandlerAsksToFree) {
  form->OnClose = [](TObject*, TCloseAction& action) { action = caFree; };
  form->Show();
  form->Close();
  ProcessMessages();
  EXPECT_FALSE(form->Visible());
  form->Show();
  EXPECT_TRUE(form->Visible());
  EXPECT_EQ(owner->ComponentCount(), 1);
}

}  // namespace
