// The main form with its outside answers scripted (source language, history,
// resource selector) and the messages it receives recorded, over a new
// project made the way the File menu makes one.
#pragma once

#include "MainWindowSupport.h"

#include "composition/ItemFactory.h"
#include "core/AppActionRegistry.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "model/AppItemServices.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "ui/framework/TreeviewPanel.h"
#include "ui/main/CommandAvailability.h"
#include "ui/main/ProjectViewer.h"

#include <functional>
#include <string>
#include <memory>
#include <vector>

namespace appnotices {

struct TSeenMessage {
  UINT Msg;
  WPARAM WParam;
  LPARAM LParam;
};

class TScriptedMainForm : public TfmMain {
 public:
  using TfmMain::TfmMain;

  int SelectPouSource(int, AnsiString& name) override {
    ++SourceQuestions;
    if (!NextName.empty()) name = NextName;
    return NextLanguage;
  }
  void RefreshResourceSelector(const AnsiString& name) override { SelectorRefreshes.push_back(name); }
  bool NavigationCanGo(int step) override { return step < 0 ? CanGoBack : CanGoForward; }
  void WndProc(TMessage& Message) override {
    Seen.push_back({Message.Msg, Message.WParam, Message.LParam});
    TfmMain::WndProc(Message);
  }
  // What reached the bottom of the chain without a handler.
  void DefaultHandler(TMessage& Message) override {
    Unhandled.push_back(Message.Msg);
    TfmMain::DefaultHandler(Message);
  }

  std::vector<TSeenMessage> Received(UINT msg) const {
    std::vector<TSeenMessage> out;
    for (const TSeenMessage& m : Seen)
      if (m.Msg == msg) out.push_back(m);
    return out;
  }

  int NextLanguage = 2;
  AnsiString NextName;
  int SourceQuestions = 0;
  std::vector<AnsiString> SelectorRefreshes;
  bool CanGoBack = false;
  bool CanGoForward = false;
  std::vector<TSeenMessage> Seen;
  std::vector<UINT> Unhandled;
};

// Records the editor requests that reach the item services.
class TRecordingEditorServices : public IAppItemServices {
 public:
  void SelectCodePage(int panelId, ItemId itemId) override { Calls.push_back("page " + std::to_string(panelId)); }
  void GoToPagePosition(int, ItemId, int line, int column) override {
    Calls.push_back("goto " + std::to_string(line) + "," + std::to_string(column));
  }
  void ReopenPageEditors(int panelId, ItemId) override { Calls.push_back("reopen " + std::to_string(panelId)); }
  std::vector<std::string> Calls;
};

inline TCustomXItem* FindOfType(TCustomXItem* root, int type, const AnsiString& name = "") {
  if (!root) return nullptr;
  if (root->TypeId == type && (name.empty() || root->Name == name)) return root;
  for (int i = 0; i < root->GetChildCount(); ++i)
    if (TCustomXItem* found = FindOfType(root->GetChild(i), type, name)) return found;
  return nullptr;
}

inline void ClearModifiedTree(TCustomXItem* item) {
  item->Modified = false;
  for (int i = 0; i < item->GetChildCount(); ++i) ClearModifiedTree(item->GetChild(i));
}

class TAppNoticesFixture : public mainwindowtest::TMainWindowFixture<TScriptedMainForm> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->PackedProjects = true;
    GetAppInfo()->UseWorkFolder = true;
    Create();
    savedMode = GetAppSupport()->Mode;
  }
  void TearDown() override {
    GetAppSupport()->Mode = savedMode;
    for (auto it = loose.rbegin(); it != loose.rend(); ++it) it->reset();
    loose.clear();
    TMainWindowFixture::TearDown();
  }

  // A new project "Line2" in the temporary folder, open and loaded.
  void CreateProject() {
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Line2.dpk");
    // Late notices of the creation would otherwise land in the test's own steps.
    Settle();
    ASSERT_TRUE(GetProjectFileManager()->ProjectOpen);
    project = GetAppSupport()->GetProjectRoot();
    ASSERT_NE(project, nullptr);
    ui.Clear();
    form->Seen.clear();
    form->SourceQuestions = 0;
  }
  TCustomXItem* Find(int type, const AnsiString& name = "") { return FindOfType(project, type, name); }

  // An item made directly under `parent`, outside the containment rules (as a
  // paste or a library load may place it); freed at the end unless its
  // parent owns it by then.
  TCustomXItem* Place(int type, const char* name, TCustomXItem* parent) {
    TCustomXItem* item = CreateItemByType(type, name, 3);
    if (!item) return nullptr;
    if (parent)
      parent->InsertChild(item);
    else
      loose.emplace_back(item);
    return item;
  }
  // Delivers a notice as the item framework posts it, and what it leads to.
  void Notice(UINT msg, WPARAM wParam, LPARAM lParam) {
    PostMessage(form->Handle(), msg, wParam, lParam);
    Settle();
  }
  // Delivers what is pending, the project tree's deferred refills included:
  // a refill selects a node of its own and would come in the middle of a
  // later step, whenever a loaded machine lets its timer fire. A refill may
  // ask for another one, so they are run until the tree stays quiet.
  void Settle() {
    mainwindowtest::PumpAll();
    TProjectViewer* viewer = form->GetProjectViewer();
    if (viewer && viewer->Tree()) {
      EXPECT_TRUE(mainwindowtest::SettleTree(viewer->Tree())) << "the tree kept refilling";
    }
  }
  void Select(TCustomXItem* item) { Notice(WM_SHOW_ITEM, 0, static_cast<LPARAM>(item->Id)); }

  static bool Enabled(int id) { return GetAppActionRegistry()->IsEnabled(id); }
  static bool Visible(int id) { return GetAppActionRegistry()->IsVisible(id); }

  TCustomXItem* project = nullptr;
  std::int32_t savedMode = -1;
  std::vector<std::unique_ptr<TCustomXItem>> loose;
};

}  // namespace appnotices
