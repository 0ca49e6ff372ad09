#include "commands/CommandClasses.h"
#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "model/AppItemServices.h"

#include "transport/core/AnsiMarshallWriter.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <set>
#include <typeindex>
#include <vector>

namespace {

struct RecordingServices : IAppItemServices {
  std::vector<int> reported;
  void ReportMessage(int messageId, int) override { reported.push_back(messageId); }
};

class CommandClasses : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterAppCommandClasses(); }
  void SetUp() override { SetAppItemServices(&services); }
  void TearDown() override { SetAppItemServices(nullptr); }
  static std::unique_ptr<ICommand> Make(int id, const AnsiString& params = "") {
    return std::unique_ptr<ICommand>(GetAppActions()->CreateCommand(id, params));
  }
  RecordingServices services;
};

TEST_F(CommandClasses, TheFactoryPicksTheRowsClass) {
  EXPECT_EQ(typeid(*Make(0x10000000)), typeid(TCmdMaExportPOU));
  EXPECT_EQ(typeid(*Make(0x10000079)), typeid(TCmdMaDumpTree));
  EXPECT_EQ(typeid(*Make(0x1000007A)), typeid(TCmdMaDummyAction));
  EXPECT_EQ(typeid(*Make(0x10000075)), typeid(TCmdMaNewProject));
  for (int id : {0x1000007B, 0x0FFFFFFF, 0, -1}) EXPECT_EQ(Make(id), nullptr) << id;
  for (int id : {0x10000028, 0x10000002}) {
    auto c = Make(id);
    EXPECT_EQ(typeid(*c), typeid(TCmdMaOpenWIPanel));
    EXPECT_EQ(c->CommandId(), id);
  }
}

TEST_F(CommandClasses, ServedRowsAgreeWithTheTableAndEveryRowHasAClass) {
  std::set<std::type_index> classes, nonBlocking, undoable;
  for (int r = 0; r < AppCommandCount; ++r) {
    SCOPED_TRACE(AppCommandTable[r].CommandName);
    auto c = Make(AppCommandIdBase + r, "p");
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->Params, "p");
    classes.insert(typeid(*c));
    if (c->NonBlocking) nonBlocking.insert(typeid(*c));
    if (c->Undoable) undoable.insert(typeid(*c));
    if (*AppCommandServedBy[r]) {
      auto served = Make(FindAppCommandId(AppCommandServedBy[r]));
      EXPECT_EQ(std::type_index(typeid(*c)), std::type_index(typeid(*served)));
    }
  }
  EXPECT_EQ(classes.size(), 108u);
  EXPECT_EQ(nonBlocking.size(), 32u);
  EXPECT_EQ(undoable, std::set<std::type_index>{typeid(TCmdMaActiveCtrl)});
  struct Flags {
    const char* name;
    bool undoable, nonBlocking;
  } flags[] = {{"MaConnect", false, true}, {"MaActiveCtrl", true, false}, {"MaCloseProject", false, false}};
  for (const Flags& f : flags) {
    auto c = Make(FindAppCommandId(f.name));
    EXPECT_EQ(c->Undoable, f.undoable) << f.name;
    EXPECT_EQ(c->NonBlocking, f.nonBlocking) << f.name;
  }
}

TEST_F(CommandClasses, AFailingCommandReportsAndRedoRunsItAgain) {
  // Without a project there is no resource to watch; an empty name adds
  // nothing, a name without a page to add it to neither.
  EXPECT_EQ(Make(FindAppCommandId("MaDataVisualizer"))->Execute(), 35178);
  TAnsiMarshallWriter empty, named;
  empty.PutString("");
  named.PutString("MOTOR_ON");
  EXPECT_EQ(Make(FindAppCommandId("MaAddWatch"), empty.Text)->Execute(), 0);
  EXPECT_EQ(Make(FindAppCommandId("MaAddWatch"), named.Text)->Execute(), 43706);
  const int malformed = Make(FindAppCommandId("MaAddWatch"), "")->Execute();
  EXPECT_NE(malformed, 0);
  EXPECT_EQ(services.reported, (std::vector<int>{35178, malformed}));
  EXPECT_EQ(Make(FindAppCommandId("MaRemoveAppItem"))->Execute(), 0);  // the dummy has nothing to do
  auto failing = Make(FindAppCommandId("MaDataVisualizer"));
  EXPECT_EQ(failing->Undo(), -1);
  EXPECT_EQ(failing->Run(), 35178);  // redo runs Execute again
}

TEST_F(CommandClasses, ACommandIsAnItemWithItsParameterText) {
  auto c = Make(0x10000000, "S\"\xe9\";");
  EXPECT_EQ(c->Name, "268435456");
  EXPECT_EQ(c->TypeId, 997);
  EXPECT_EQ(c->IdClass, 60);
  xmlNodePtr element = xmlNewNode(nullptr, BAD_CAST "CMD");
  EXPECT_EQ(c->SaveAttributes(element, 0), 0);
  auto back = Make(0x10000000, "kept");
  EXPECT_EQ(back->LoadAttributes(element, 0), 0);
  EXPECT_EQ(back->Params, c->Params);
  xmlNodePtr bare = xmlNewNode(nullptr, BAD_CAST "CMD");
  EXPECT_EQ(back->LoadAttributes(bare, 0), 0);
  EXPECT_EQ(back->Params, c->Params);  // a missing attribute keeps the text
  xmlFreeNode(element);
  xmlFreeNode(bare);
}

}  // namespace
