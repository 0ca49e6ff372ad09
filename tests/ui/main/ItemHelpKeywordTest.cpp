// The help keyword of a project item: a library element's topic is named
// after its library's namespace when the help has it, everything else falls
// back to the class name of its type.
#include "MainWindowSupport.h"

#include <memory>

#include "core/BrowserHelp.h"
#include "items/ItemHooks.h"
#include "project/CustomPOULib.h"
#include "ui/main/ProjectViewer.h"

namespace {

class ItemHelpKeywordTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Create();
    ASSERT_FALSE(form->FStartupFailed);
  }
  void TearDown() override {
    ReleaseBrowserHelp();
    TMainWindowFixture::TearDown();
  }
};

TEST_F(ItemHelpKeywordTest, LibraryElementsUseTheirNamespaceWhenTheHelpHasTheTopic) {
  EXPECT_EQ(GetItemHelpKeyword(nullptr), "");

  std::unique_ptr<TCustomXItem> library(CreateXItem(11100, "Valves", 0));
  ASSERT_NE(library, nullptr);
  auto* attributes = dynamic_cast<TCustomPOULib*>(library.get());
  ASSERT_NE(attributes, nullptr);
  TCustomXItem* pump = CreateXItem(11610, "Pump", 0);
  ASSERT_NE(pump, nullptr);
  library->InsertChild(pump);
  const AnsiString pouClass = ItemTypes().GetClassName(11610);

  struct Row {
    const char* ns;
    const char* topic;
    AnsiString expected;
  };
  const Row rows[] = {
      {"Valves", "Valves.Pump", "Valves.Pump"},  // namespace and topic
      {"Valves", "", pouClass},                  // no such topic
      {"", "Pump", "Pump"},                      // no namespace: the bare name
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.topic);
    ReleaseBrowserHelp();
    if (*row.topic) GetBrowserHelp()->RegisterTopic(row.topic);
    attributes->Attributes().lib_namespace = row.ns;
    EXPECT_EQ(GetItemHelpKeyword(pump), row.expected);
  }
  // The library is never its own library.
  EXPECT_EQ(GetItemHelpKeyword(library.get()), "TPOULib");
  // A project item is named by its class.
  TCustomXItem* project = FindItemById(LoadedItems().FindMainRootId());
  if (project) {
    EXPECT_EQ(GetItemHelpKeyword(project), ItemTypes().GetClassName(project->TypeId));
  }
}

}  // namespace
