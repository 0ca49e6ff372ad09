#include "project/ProjectTestSupport.h"

#include "core/AppInfo.h"

using namespace ptest;

namespace {

class ItemTypeTableTest : public ModelTest {};

TEST_F(ItemTypeTableTest, RegistersEveryTypeWithOrdinalWidthAndFlags) {
  TItemTypes& t = ItemTypes();
  EXPECT_EQ(t.Count(), 74);
  EXPECT_EQ(ItemRuleTable().size(), 71u);
  struct Row { int type, ordinal, width; } rows[] = {
      {10000, 0, 185}, {5288, 33, 230}, {995, 71, 150}, {100100, 72, 260}, {100110, 73, 250},
      {9900, 4, 300}, {60030, 57, 125}, {11105, 3, 150}};
  for (const Row& r : rows) {
    EXPECT_EQ(t.GetOrdinal(r.type), r.ordinal) << r.type;
    EXPECT_EQ(t.GetPropertyWidth(r.type), r.width) << r.type;
  }
  EXPECT_EQ(t.GetFlags(995), 0u);
  EXPECT_EQ(t.GetFlags(10000), 0x0A2Bu);
  EXPECT_EQ(t.TypeIdOfClassName("TDataMonitorGroup"), 5296);
  EXPECT_EQ(t.TypeIdOfClassName("TCommChannel"), 973);
  EXPECT_EQ(t.GetDisplayName(10600), "Resource");
  // Every rule of the table is in the registry with its kind.
  for (const ItemRuleRow& rule : ItemRuleTable()) {
    int kind = -1;
    EXPECT_TRUE(t.IsChildType(rule.Parent, rule.Child, kind)) << rule.Parent << "/" << rule.Child;
    EXPECT_EQ(kind, rule.Kind);
  }
}

TEST_F(ItemTypeTableTest, SecondRegistrationFailsAndChangesNothing) {
  ItemTypes().SetPropertyWidth(10000, 400);
  const int classes = FileClassTypes().Count();
  EXPECT_EQ(RegisterItemTypes(), 15455);
  EXPECT_EQ(ItemTypes().Count(), 74);
  EXPECT_EQ(ItemTypes().GetPropertyWidth(10000), 400);
  EXPECT_EQ(FileClassTypes().Count(), classes);
}

TEST_F(ItemTypeTableTest, RegisteringAgainAfterReleaseKeepsOneRecordPerFileClass) {
  const int classes = FileClassTypes().Count();
  ReleaseItemTypes();
  EXPECT_EQ(RegisterItemTypes(), 0);
  EXPECT_EQ(FileClassTypes().Count(), classes);
}

TEST_F(ItemTypeTableTest, BrowserHelpOptionMakesHelpTopicClassesTopics) {
  ReleaseItemTypes();
  ReleaseFileClassTypes();
  ReleaseBrowserHelp();
  GetAppInfo()->BrowserHelp = true;
  GetAppInfo()->OnlineDocumentationUrl = "https://docs.example/orvanta";
  const int result = RegisterItemTypes();
  GetAppInfo()->BrowserHelp = false;
  GetAppInfo()->OnlineDocumentationUrl.clear();
  ASSERT_EQ(result, 0);
  TBrowserHelp* help = GetBrowserHelp();
  EXPECT_EQ(help->OnlineBaseUrl, "https://docs.example/orvanta");
  std::set<AnsiString> topics;
  for (const auto& [id, key] : help->Topics) topics.insert(key);
  std::set<AnsiString> expected;
  for (const ItemTypeRow& row : ItemTypeTable())
    if (row.Flags & 0x800) expected.insert(row.ClassName);
  EXPECT_EQ(topics, expected);
  EXPECT_TRUE(topics.count("TProject"));
  EXPECT_FALSE(topics.count("TDataMonitor"));
}

TEST_F(ItemTypeTableTest, NewProjectGetsExactlyItsAutomaticChildren) {
  TCustomXItem* project = NewRoot(10000, "P");
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(Shape(project),
            "10000(10100(10600(10500 10200(10210(10700)) 10800 10310 10400 11500(11510(10320)) "
            "11800(11810(11820)) 10900)))");
  TCustomXItem* runInfo = NewRoot(60000, "D");
  EXPECT_EQ(Shape(runInfo), "60000(60010 60020)");
  EXPECT_EQ(Shape(NewRoot(100100, "A")), "100100(12000(12100))");
  EXPECT_EQ(Shape(NewRoot(50000, "S")), "50000(50100(50200) 50900(50910))");
}

std::vector<int> Offered(int parent) {
  std::vector<int> out;
  TItemTypes& t = ItemTypes();
  int index = TItemTypes::FirstIndex();
  while (int type = t.NextTypeId(index)) {
    int kind = 0;
    if (t.IsChildType(parent, type, kind) && (kind & 2)) out.push_back(type);
  }
  return out;
}

TEST_F(ItemTypeTableTest, ContainmentFollowsExactTypesAndRegistrationOrder) {
  EXPECT_EQ(Offered(11500), (std::vector<int>{11510, 11610, 11620}));
  EXPECT_EQ(Offered(11100), (std::vector<int>{11105, 11610, 11620}));
  EXPECT_EQ(Offered(12100), (std::vector<int>{12100, 12200}));
  EXPECT_TRUE(Offered(10600).empty());
  TItemTypes& t = ItemTypes();
  EXPECT_FALSE(t.IsChildType(11610, 11660));
  for (int nesting : {11105, 12100}) {
    int kind = -1;
    EXPECT_TRUE(t.IsChildType(nesting, nesting, kind));
    EXPECT_EQ(kind, 2);
  }
  int kind = -1;
  EXPECT_TRUE(t.IsChildType(10600, 5288, kind));
  EXPECT_EQ(kind, 0);
  EXPECT_TRUE(t.HasChildTypeWithFlag5(10600));
  EXPECT_FALSE(t.HasChildTypeWithFlag5(10310));
}

TEST_F(ItemTypeTableTest, PermissionsOfProjectFunctionAndGlobals) {
  TItemTypes& t = ItemTypes();
  // delete (not bit 9), rename (bit 7), move (bit 6), copy (bit 12), paste into (bit 13)
  struct Row { int type; bool del, rename, move, copy, paste; } rows[] = {
      {10000, false, false, false, false, false},
      {11610, true, true, true, true, false},
      {10310, false, false, false, false, false},
      {11100, true, true, true, false, true}};
  for (const Row& r : rows) {
    const DWORD f = t.GetFlags(r.type);
    EXPECT_EQ(!(f & itfProtected), r.del) << r.type;
    EXPECT_EQ(bool(f & itfEditName), r.rename) << r.type;
    EXPECT_EQ(bool(f & itfMovable), r.move) << r.type;
    EXPECT_EQ(bool(f & itfCanCopy), r.copy) << r.type;
    EXPECT_EQ(bool(f & itfCanPaste), r.paste) << r.type;
  }
}

TEST_F(ItemTypeTableTest, PasteOfAProgramIntoALibraryIsRefused) {
  TCustomXItem* programs = NewRoot(11500, "POUs");
  TCustomXItem* library = NewRoot(11100, "LIB");
  ASSERT_EQ(programs->GetChildCount(), 1);
  const std::vector<ItemId> ids{programs->GetChild(0)->Id};
  ASSERT_EQ(LoadedItems().CopyToClipboard(&ids, -1), 0);
  const int before = library->GetChildCount();
  EXPECT_EQ(LoadedItems().PasteInto(library->Id, -1), 15448);
  EXPECT_EQ(library->GetChildCount(), before);
}

TEST_F(ItemTypeTableTest, FileClassTable) {
  TFileClassTypes& fc = FileClassTypes();
  EXPECT_EQ(fc.FindByExtension(".lsp"), 8);
  EXPECT_EQ(fc.FindByExtension(".wux"), 1);
  EXPECT_EQ(fc.FindByExtension(".LSP"), -1);
  EXPECT_EQ(fc.FindByTag(AnsiString("FC") + ".lsp"), 8);
  EXPECT_EQ(fc.FindByTag("FC.xyz"), -1);
  EXPECT_EQ(fc.FindByRootType(0), 7);
  EXPECT_EQ(fc.FindByRootType(10000), 8);
  EXPECT_EQ(fc.FindByRootType(12000), -1);
  EXPECT_EQ(fc.GetMainClassId(), 8);
  EXPECT_EQ(fc.GetMainRootType(), 10000);
  EXPECT_EQ(fc.FindFlag5Class(), 7);
  EXPECT_EQ(fc.GetName(0), "Devices");
  EXPECT_EQ(fc.GetName(1), "Devices");
  EXPECT_EQ(fc.GetName(3), "");
  EXPECT_EQ(fc.GetDescription(8), "Main project file");
  for (int id : {12, -1}) {
    EXPECT_FALSE(fc.HasFlag8(id));
    EXPECT_EQ(fc.GetExtension(id), "");
    EXPECT_EQ(fc.GetTag(id), "");
    EXPECT_EQ(fc.GetRootType(id), 0);
    EXPECT_EQ(fc.GetVersion(id), 0);
  }
  int index = 0;
  std::vector<int> ids;
  for (int id = fc.NextId(index); id != -1; id = fc.NextId(index)) ids.push_back(id);
  EXPECT_EQ(ids, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  struct V { int cls, version, result; } versions[] = {
      {8, 1399, 0}, {8, 1300, 0}, {8, 1400, 15453}, {8, 1299, 40218},
      {2, 1000, 0}, {2, 1099, 0}, {2, 1100, 15453}, {2, 999, 40218}, {12, 1000, 40219}};
  for (const V& v : versions) EXPECT_EQ(fc.CheckFileVersion(v.cls, v.version), v.result) << v.cls << ":" << v.version;
}

}  // namespace
