#include "project/CommandItem.h"
#include "project/PrjProfile.h"

#include "ProjectTestSupport.h"
#include "core/AppInfo.h"
#include "core/ProjectFileManager.h"
#include "support/TestIsolation.h"
#include "sys/FileUtils.h"

#include <filesystem>

using namespace ptest;

namespace {

class ProfileItemsTest : public ModelTest {
 protected:
  TXmlDoc doc;
  _xmlNode* SaveElement(TCustomXItem* item, int mask) {
    _xmlNode* holder = doc.NewElement("H");
    EXPECT_EQ(item->SaveToXml(holder, mask, false), 0);
    return holder->children;
  }
};

TEST_F(ProfileItemsTest, CommandItemKeepsOnlyWhatEveryItemKeeps) {
  std::unique_ptr<TCustomXItem> cmd(CreateXItem(995, "Sequence", 0));
  ASSERT_NE(cmd, nullptr);
  EXPECT_EQ(cmd->Id, 0);
  EXPECT_EQ(FindItemById(cmd->Id), nullptr);
  EXPECT_EQ(cmd->GetDataBlock(0), nullptr);
  EXPECT_TRUE(cmd->IsOfType(995));
  EXPECT_FALSE(cmd->IsOfType(997));
  cmd->InsertChild(CreateXItem(995, "Step", 32));
  _xmlNode* element = SaveElement(cmd.get(), -1);
  ASSERT_EQ(WritePrivateData(element, "note", "keep me"), 0);
  int result = -1;
  std::unique_ptr<TCustomXItem> back(CreateItemFromXml(element, 0x7, result, 32));
  ASSERT_EQ(result, 0);
  EXPECT_EQ(back->Name, "Sequence");
  ASSERT_EQ(back->GetChildCount(), 1);
  EXPECT_EQ(back->GetChild(0)->Name, "Step");
  _xmlNode* again = SaveElement(back.get(), -1);
  EXPECT_EQ(xmlHasProp(again, BAD_CAST "dummy"), nullptr);
}

TEST_F(ProfileItemsTest, ProjectProfileDummyUnderBitZero) {
  std::unique_ptr<TCustomXItem> item(CreateXItem(100110, "Project profile", 32));
  auto* profile = dynamic_cast<TPrjProfile*>(item.get());
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(TXmlDoc::Attr(SaveElement(profile, 1), "dummy"), "0");
  *static_cast<std::int32_t*>(profile->GetDataBlock(0)) = -5;
  _xmlNode* element = SaveElement(profile, 1);
  EXPECT_EQ(TXmlDoc::Attr(element, "dummy"), "-5");
  EXPECT_EQ(TXmlDoc::Attr(SaveElement(profile, 0x22), "dummy"), "<missing>");

  profile->Dummy = 7;
  ASSERT_EQ(profile->LoadFromXml(element, 0x22), 0);  // no bit 0: not read
  EXPECT_EQ(profile->Dummy, 7);
  ASSERT_EQ(profile->LoadFromXml(element, 1), 0);
  EXPECT_EQ(profile->Dummy, -5);
  xmlUnsetProp(element, BAD_CAST "dummy");
  ASSERT_EQ(profile->LoadFromXml(element, 1), 0);  // the loader's reset runs first
  EXPECT_EQ(profile->Dummy, 0);
  EXPECT_TRUE(profile->IsOfType(100110));
  EXPECT_FALSE(profile->IsOfType(100100));
}

TEST_F(ProfileItemsTest, FileManagerKeepsTheProfileBesideTheProject) {
  const std::string root = orvtest::TestOrvantaRoot();
  TAppInfo saved = *GetAppInfo();
  GetAppInfo()->InstallMode = 0;
  GetAppInfo()->UseWorkFolder = false;
  TProjectFileManager* mgr = GetProjectFileManager();
  mgr->ProfileType = 100110;
  mgr->ProjectOpen = false;
  mgr->MainWindow = nullptr;
  const std::string path = root + "/Plant.lsp";
  ASSERT_EQ(mgr->NewProject(path), 0);
  ASSERT_EQ(mgr->CloseProject(), 0);
  const std::string jpf = root + "/Plant.jpf";
  ASSERT_TRUE(std::filesystem::exists(jpf));
  // The profile file is scrambled as the project file is.
  MessageId result = -1;
  std::unique_ptr<TCustomXItem> profile(mgr->LoadItemFile(jpf, true, 0x22, result));
  ASSERT_EQ(result, 0);
  ASSERT_NE(dynamic_cast<TPrjProfile*>(profile.get()), nullptr);
  EXPECT_EQ(dynamic_cast<TPrjProfile*>(profile.get())->Dummy, 0);
  EXPECT_NE(profile->FindChildOfType(10000), nullptr);  // the project's view state
  ASSERT_EQ(mgr->LoadProject(path, -1), 0);
  ASSERT_EQ(mgr->CloseProject(), 0);
  mgr->ProjectOpen = false;
  mgr->FileName.clear();
  mgr->ProjectFileName.clear();
  FreeLoadedItems();
  *GetAppInfo() = saved;
  std::filesystem::remove_all(root);
}

}  // namespace
