#include "ui/main/ProjectCommandStates.h"

#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppInfo.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int kStatesItemType = 99001;

class TStatesItem : public TCustomXItem {
 public:
  TStatesItem(const AnsiString& name, int typeId) : TCustomXItem(name, typeId, 3) {}
  void ResetDefaults(int) override {}
  int SaveAttributes(_xmlNode*, int) override { return 0; }
  int LoadAttributes(_xmlNode*, int) override { return 0; }
};

// "N O C A S": new, open, close, save as, save; upper case enabled.
std::string ProjectCommandsShown() {
  const int ids[] = {0x10000075, 0x10000071, 0x10000006, 0x1000002B, 0x1000001E};
  const char letters[] = "NOCAS";
  std::string out;
  for (int i = 0; i < 5; ++i)
    out += GetAppActionRegistry()->IsEnabled(ids[i]) ? letters[i] : static_cast<char>(letters[i] - 'A' + 'a');
  return out;
}

class ProjectCommandStatesTest : public ::testing::Test {
 protected:
  TCommandQueue* queue = nullptr;
  TProjectCommandStates states;
  std::vector<int> refreshed;
  std::vector<AnsiString> footer;
  std::unique_ptr<TStatesItem> project, part;

  void SetUp() override {
    queue = GetAppActionRegistry()->RegisterGroup(AppCommandTable);
    if (!ItemTypes().Find(kStatesItemType)) ItemTypes().Register(kStatesItemType, 0, "TStatesItem", itfProject, 0);
    states.RefreshOthers = [this](int busy) { refreshed.push_back(busy); };
    states.OnMonitorText = [this](const AnsiString& t) { footer.push_back(t); };
    project = std::make_unique<TStatesItem>("P", kStatesItemType);
    part = std::make_unique<TStatesItem>("Q", kStatesItemType);
    LoadedItems().Add(project->Id);
    LoadedItems().Add(part->Id);
  }
  void TearDown() override {
    GetProjectFileManager()->ProjectOpen = false;
    GetAppInfo()->MonitorMode = false;
    GetAppInfo()->MonitorState = false;
    GetAppInfo()->GuiMode = true;
    LoadedItems().RemoveType(kStatesItemType);
    LoadedItems().RemoveType(kStatesItemType);
    GetAppActionRegistry()->UnregisterGroup(queue);
  }
};

TEST_F(ProjectCommandStatesTest, BusyFlagAndProjectStateTable) {
  struct Step {
    int Code;
    bool Open;
    bool Modified;
    const char* Shown;
    int Busy;
  };
  const Step steps[] = {
      {0, false, false, "NOcas", 0},  // nothing open, not busy
      {1, true, true, "nocas", 1},    // busy disables even with a project open
      {0, true, true, "nocas", 1},    // a refresh while busy changes nothing
      {2, true, false, "NOCAS", 0},   // end: open project, no changes (Save stores what is being typed)
      {2, true, true, "NOCAS", 0},    // an end without a start refreshes
      {1, true, true, "nocas", 1},
      {1, true, true, "nocas", 1},
      {2, true, true, "NOCAS", 0},    // a flag, not a count
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "code " << s.Code << " expect " << s.Shown);
    GetProjectFileManager()->ProjectOpen = s.Open;
    part->SetModified(s.Modified);
    refreshed.clear();
    states.Update(s.Code, nullptr);
    EXPECT_EQ(s.Shown, ProjectCommandsShown());
    EXPECT_EQ(s.Busy, states.BusyFlag);
    EXPECT_EQ(std::vector<int>{s.Busy}, refreshed);
  }
  EXPECT_TRUE(footer.empty());
}

TEST_F(ProjectCommandStatesTest, MonitorModeAndHiddenRun) {
  GetAppInfo()->MonitorMode = true;
  GetAppInfo()->MonitorState = true;
  GetAppActionRegistry()->SetEnabled(0x1000001E, true);
  states.Update(0, nullptr);
  EXPECT_EQ("NOcaS", ProjectCommandsShown());  // save keeps its state
  EXPECT_EQ(std::vector<AnsiString>{"Monitor Offline"}, footer);

  GetAppInfo()->MonitorMode = false;
  GetAppInfo()->GuiMode = false;
  states.Update(1, nullptr);
  EXPECT_EQ(0, states.BusyFlag);
  EXPECT_EQ("NOcaS", ProjectCommandsShown());
  EXPECT_EQ(1u, refreshed.size());
}

}  // namespace
