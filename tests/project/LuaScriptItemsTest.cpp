/*
 * Checks the Lua script items of an application profile: the file name they keep in XML, the file
 * dialog row that also names the item, the numbering of new children, and saving while their type
 * is hidden. The fixture builds a profile and finds its script container; the tests add scripts to
 * it and read the effect on the item, the posted notices or the written element. A dialog answer
 * has to be queued in ui before the row that opens the dialog is activated.
 */
#include "project/LuaScriptItems.h"

#include "ProjectTestSupport.h"
#include "core/AppSupport.h"
#include "project/AppProfile.h"

using namespace ptest;

namespace {

class LuaScriptItemsTest : public ModelTest {
 protected:
  TXmlDoc doc;
  TCustomXItem* scripts = nullptr;

  void SetUp() override {
    ModelTest::SetUp();
    TCustomXItem* profile = NewRoot(kAppProfileType, "Environment");
    ASSERT_NE(profile, nullptr);
    // Taken by position, first child of the first child, so a new child placed ahead of either
    // would hand the tests another item.
    scripts = profile->GetChild(0)->GetChild(0);
  }
  TLuaScript* AddScript() { return dynamic_cast<TLuaScript*>(scripts->AddNewChild(12200, 0)); }
  int ChangedNotices(ItemId id) {
    int n = 0;
    for (const Notice& x : Notices()) n += x.Msg == WM_ITEM_CHANGED && x.L == static_cast<LPARAM>(id);
    return n;
  }
};

TEST_F(LuaScriptItemsTest, NewScriptSavesAnEmptyFileName) {
  TLuaScript* script = AddScript();
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(script->SelectionText, "click to select");
  EXPECT_FALSE(script->Modified);
  _xmlNode* holder = doc.NewElement("H");
  ASSERT_EQ(script->SaveToXml(holder, -1, false), 0);
  EXPECT_EQ(TXmlDoc::Attr(holder->children, "file_name"), "");

  // An element without the attribute loads as an empty file name.
  xmlUnsetProp(holder->children, BAD_CAST "file_name");
  // Starts at -1 so that the 0 asserted next must have been written by the loader.
  int result = -1;
  std::unique_ptr<TCustomXItem> loaded(CreateItemFromXml(holder->children, -1, result, 0));
  ASSERT_EQ(result, 0);
  EXPECT_EQ(dynamic_cast<TLuaScript*>(loaded.get())->FileName, "");
  EXPECT_TRUE(script->IsOfType(12200));
  EXPECT_FALSE(script->IsOfType(12100));
}

TEST_F(LuaScriptItemsTest, ChoosingTheScriptFileNamesTheItem) {
  TLuaScript* first = AddScript();
  TLuaScript* second = AddScript();
  ui.QueueFileName("/home/ana/lua/backup_daily.lua");
  DWORD response = 0;
  first->PropertyActivated(31112, response, nullptr);
  EXPECT_EQ(first->FileName, "/home/ana/lua/backup_daily.lua");
  EXPECT_EQ(first->Name, "backup_daily");
  EXPECT_EQ(response, prfRebuild);
  EXPECT_TRUE(first->Modified);
  EXPECT_EQ(ChangedNotices(first->Id), 1);

  // A name a sibling already has is refused; the file is taken all the same.
  const AnsiString oldName = second->Name;
  // Cut at its backslashes, this path gives backup_daily again, the name first now has. So second
  // keeps its old name, while FileName, Modified and the notice change as they did for first.
  ui.QueueFileName("D:\\other\\backup_daily.lua");
  response = 0;
  second->PropertyActivated(31112, response, nullptr);
  EXPECT_EQ(second->FileName, "D:\\other\\backup_daily.lua");
  EXPECT_EQ(second->Name, oldName);
  EXPECT_TRUE(second->Modified);
  EXPECT_EQ(ChangedNotices(second->Id), 1);

  // A cancelled dialog and any other row change nothing.
  second->Modified = false;
  ui.QueueCancel();
  response = 0;
  second->PropertyActivated(31112, response, nullptr);
  second->PropertyActivated(31113, response, nullptr);
  EXPECT_EQ(response, 0u);
  EXPECT_FALSE(second->Modified);
  EXPECT_EQ(second->FileName, "D:\\other\\backup_daily.lua");
}

TEST_F(LuaScriptItemsTest, NewChildrenTakeTheFirstFreeNumber) {
  TLuaScript* s1 = AddScript();
  TLuaScript* s2 = AddScript();
  TLuaScript* s3 = AddScript();
  EXPECT_EQ(s1->Name, "Script_1");
  EXPECT_EQ(s3->Name, "Script_3");
  // Leaves Script_1 and Script_3, so the next script fills the gap at 2 rather than taking 4. The
  // nested container below starts at 1, as the scripts' numbers do not count for its type.
  scripts->DeleteChild(s2);
  EXPECT_EQ(AddScript()->Name, "Script_2");
  EXPECT_EQ(scripts->AddNewChild(12100, 0)->Name, "Scripts_1");
}

TEST_F(LuaScriptItemsTest, HiddenInModeTwoButStillSaved) {
  AddScript()->FileName = "/opt/daily.lua";
  GetAppSupport()->SetMode(2);
  EXPECT_FALSE(ItemTypes().HasFlag5(12000));
  GetAppSupport()->SetMode(1);
  EXPECT_TRUE(ItemTypes().HasFlag5(12000));
  // Hidden again before saving, so the file_name found below was written while the type's flag was
  // off.
  GetAppSupport()->SetMode(2);
  _xmlNode* holder = doc.NewElement("H");
  ASSERT_EQ(LoadedAppProfile()->SaveToXml(holder, -1, false), 0);
  _xmlNode* maintenance = TCustomXItem::FindXmlChild(holder->children, "TMaintenance");
  ASSERT_NE(maintenance, nullptr);
  _xmlNode* script = TCustomXItem::FindXmlChild(TCustomXItem::FindXmlChild(maintenance, "TLuaScripts"), "TLuaScript");
  ASSERT_NE(script, nullptr);
  EXPECT_EQ(TXmlDoc::Attr(script, "file_name"), "/opt/daily.lua");
  GetAppSupport()->SetMode(-1);
}

}  // namespace
