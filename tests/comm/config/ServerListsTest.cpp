/*
 * Checks the project and environment server lists through the data block they both expose, which
 * holds a device address and the id of the selected server. The cases follow that block from its
 * defaults through saving and loading, address changes and row building. The last two build whole
 * trees of servers and drivers, one stopping on an error and one completing under a profile.
 */
#include "comm/config/CommConfigTestSupport.h"

#include "project/AppProfile.h"

using namespace commtest;

namespace {

class ServerListsTest : public CommConfigTest {};

TEST_F(ServerListsTest, TypesDataBlocksAndDefaults) {
  auto project = Make<TCommServers>(970, "P");
  auto env = Make<TCommServersEnv>(974, "E");
  EXPECT_TRUE(project->IsOfType(970));
  EXPECT_FALSE(project->IsOfType(974));
  // The environment list answers to both type numbers, so a check for 970 matches either list,
  // while 974 singles out the environment one.
  EXPECT_TRUE(env->IsOfType(970));
  EXPECT_TRUE(env->IsOfType(974));
  EXPECT_EQ(project->GetDataBlock(0), &project->Block());
  EXPECT_EQ(env->GetDataBlock(0), nullptr);
  EXPECT_EQ(project->Block().device_com_id, 255);
  EXPECT_EQ(project->Block().selected_server, 0);
  EXPECT_EQ(project->NewChildName(971), "Server_1");
}

TEST_F(ServerListsTest, AttributesRoundTripInBothForms) {
  auto list = Make<TCommServers>(970, "P");
  // 40000 lies above the signed 16-bit maximum of 32767 and -12 is below zero, so a narrower or
  // unsigned field would not survive the round trip.
  list->Block().device_com_id = 40000;
  list->Block().selected_server = -12;
  ptest::TXmlDoc doc;
  _xmlNode* e = SaveOwn(*list, doc);
  EXPECT_EQ(AttrNames(e), (std::vector<std::string>{"device_com_id", "selected_server"}));
  auto env = Make<TCommServersEnv>(974, "E");
  // Attributes written by the project list are read by the environment list, so both must keep the
  // same names and number format.
  env->LoadAttributes(e, 0x10);
  EXPECT_EQ(env->Block().device_com_id, 40000);
  EXPECT_EQ(env->Block().selected_server, -12);
  // Empty or non-numeric text must leave the field as it was: the values loaded above stay, with
  // no return to 255 and 0.
  SetAttr(e, "device_com_id", "");
  SetAttr(e, "selected_server", "nine");
  env->LoadAttributes(e, 0x10);
  EXPECT_EQ(env->Block().device_com_id, 40000);
  EXPECT_EQ(env->Block().selected_server, -12);
}

TEST_F(ServerListsTest, DeviceAddressChangesOnlyFromAKnownAddress) {
  auto list = Make<TCommServers>(970, "P");
  // While the address is still the default 255, the call returns 0 yet changes and reports
  // nothing; the return value alone doesn't tell whether the address was set.
  EXPECT_EQ(list->SetDeviceComId(7), 0);
  EXPECT_EQ(list->Block().device_com_id, 255);
  EXPECT_TRUE(services.Reports.empty());
  list->Block().device_com_id = 7;
  EXPECT_EQ(list->SetDeviceComId(7), 0);
  EXPECT_TRUE(services.Reports.empty());
  // Emptied so that the change notice found below can only come from the call that follows.
  Notices().clear();
  EXPECT_EQ(list->SetDeviceComId(9), 0);
  EXPECT_EQ(list->Block().device_com_id, 9);
  ASSERT_EQ(services.Reports.size(), 1u);
  EXPECT_NE(services.Reports[0].find("9"), AnsiString::npos);
  EXPECT_TRUE(list->Modified);
  bool changed = false;
  for (const ptest::Notice& n : Notices()) changed |= n.Msg == WM_ITEM_CHANGED && n.L == ptest::ItemLParam(list.get());
  EXPECT_TRUE(changed);
}

TEST_F(ServerListsTest, CurrentServerRowClearsAnythingButAServerChild) {
  TCustomXItem* list = nullptr;
  TCommServer* server = DefaultServer(list);
  auto* servers = dynamic_cast<TCommServers*>(list);
  EXPECT_EQ(servers->Block().selected_server, server->Id);
  // Building the rows also validates the selection, so reading them can write to the block. An id
  // belonging to a server child survives.
  EXPECT_EQ(RowIds(*servers), (std::vector<int>{31117, 31292}));
  EXPECT_EQ(servers->Block().selected_server, server->Id);
  EXPECT_EQ(servers->SelectedServer(), server);
  servers->Block().selected_server = server->GetChild(0)->Id;  // a driver, not a server
  RowIds(*servers);
  EXPECT_EQ(servers->Block().selected_server, 0);
}

TEST_F(ServerListsTest, DefaultSetUpStopsAtTheFirstFailingServer) {
  TCustomXItem* list = NewRoot(970, "P");
  auto* servers = dynamic_cast<TCommServers*>(list);
  int messageId = 0;
  LoadedItems().CreateChild(list->Id, 971, 0, messageId);
  auto* second = dynamic_cast<TCommServer*>(list->GetChild(1));
  // The name the second server would give its next driver is taken.
  second->InsertChild(CreateXItem(973, "Driver_2000", 0));
  // The first server is finished before the second fails, and its three children and the selection
  // remain in place despite the error code.
  EXPECT_EQ(servers->ApplyDefaultServerSetup(), 15442);
  EXPECT_EQ(servers->Block().selected_server, list->GetChild(0)->Id);
  EXPECT_EQ(list->GetChild(0)->GetChildCount(), 3);
}

TEST_F(ServerListsTest, EnvironmentListUnderTheProfile) {
  EXPECT_EQ(CreateEnvCommServers(nullptr), -1);
  TCustomXItem* profile = NewRoot(kAppProfileType, "Env");
  ASSERT_EQ(CreateEnvCommServers(profile), 0);
  auto* env = dynamic_cast<TCommServersEnv*>(profile->FindDescendantOfType(974));
  ASSERT_NE(env, nullptr);
  ASSERT_EQ(env->GetChildCount(), 1);
  auto* server = dynamic_cast<TCommServer*>(env->GetChild(0));
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->Name, "Server_1");
  EXPECT_EQ(env->Block().selected_server, server->Id);
  EXPECT_EQ(server->GetChildCount(), 3);
  // The selection is set at both levels: the list points to its server, and the server to its
  // first child.
  EXPECT_EQ(server->Settings().selected_driver, server->GetChild(0)->Id);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(server->GetChild(i)->GetChildCount(), 1);
}

}  // namespace
