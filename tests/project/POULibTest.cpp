#include "project/POULib.h"

#include "ProjectTestSupport.h"
#include "project/PasswordHash.h"

using namespace ptest;

namespace {

class TFakeEditor : public IPropertyEditor {
 public:
  std::vector<std::pair<int, bool>> Visibility;
  std::uint32_t Color = 0;
  int SetFieldVisible(int captionId, bool visible) override {
    Visibility.push_back({captionId, visible});
    return 0;
  }
  void SetReadOnlyTextColor(std::uint32_t color) override { Color = color; }
};

class POULibTest : public ProjectTest {
 protected:
  TCustomXItem* libraries = nullptr;
  TPOULib* lib = nullptr;
  TFakeEditor editor;
  void SetUp() override {
    ProjectTest::SetUp();
    libraries = new TTestFolder("Libraries", kLibrariesType, 3);
    lib = Add<TPOULib>(libraries, "MyLib", kLibraryType);
  }
  void TearDown() override {
    delete libraries;
    ProjectTest::TearDown();
  }
  std::set<int> WithFlag(DWORD flag) {
    std::set<int> out;
    int count = 0;
    PropertyRow* rows = lib->GetPropertyTable(count);
    for (int i = 0; i < count; ++i)
      if (rows[i].Flags & flag) out.insert(rows[i].CaptionId);
    return out;
  }
  void Build() {
    lib->BeginPropertyTable();
    lib->BuildPropertyRows(&editor);
  }
  DWORD Changed(int captionId) {
    DWORD response = 0;
    lib->UpdatePropertyStates(captionId, response, &editor);
    return response;
  }
};

const std::set<int> kConfig{31046, 31047, 31048, 31049, 31050};

}  // namespace

// The sheet by lock state, kind of library, place and mode.
TEST_F(POULibTest, SheetFollowsLockPlaceAndMode) {
  const struct {
    const char* name;
    bool locked, system, isProtected, repository, fullMode;
    std::set<int> hidden, readOnly;
  } cases[] = {
      {"unlocked plain library", false, false, false, false, false, {31053, 31021, 31056, 31057}, {}},
      {"unlocked protected library", false, false, true, false, false, {31053, 31056, 31057}, {}},
      {"locked protected library", true, false, true, false, false, {31051, 31053, 31054, 31021, 31057}, kConfig},
      {"locked system library", true, true, false, false, false,
       {31020, 31051, 31053, 31054, 31021, 31056, 31057}, kConfig},
      {"library in the repository", false, false, false, true, false,
       {31020, 31051, 31053, 31054, 31021, 31056, 31057}, kConfig},
      {"locked library in the repository", true, false, true, true, false,
       {31020, 31051, 31053, 31054, 31021, 31056, 31057}, kConfig},
      {"full mode keeps the base's states", true, true, true, false, true, {}, {}},
      {"full mode on an open library", false, false, false, false, true, {31021}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TCustomXItem* repo = nullptr;
    if (c.repository) {
      repo = new TTestFolder("Repository", kExternalLibrariesType, 3);
      lib->DetachFromParent();
      repo->InsertChild(lib);
    }
    lib->SetLocked(c.locked);
    lib->Attributes().system_lib = c.system;
    lib->Attributes().protected_lib = c.isProtected;
    lib->SetPassword(c.isProtected ? "pw" : "");
    services.FullMode = c.fullMode;
    services.Log.clear();
    Build();
    // A use of the full mode that opens what would stay closed leaves a trace.
    EXPECT_EQ(services.Log.size(), c.fullMode && (c.locked || c.system || c.repository) ? 1u : 0u);
    EXPECT_EQ(lib->PropertyCount(), 13);
    EXPECT_EQ(WithFlag(pfHidden), c.hidden);
    EXPECT_EQ(WithFlag(pfReadOnly), c.readOnly);
    EXPECT_EQ(WithFlag(pfMasked), std::set<int>{31021});
    EXPECT_EQ(lib->password_entry, c.isProtected ? "XXXXXXXXXX" : "");
    if (repo) {
      lib->DetachFromParent();
      libraries->InsertChild(lib);
      delete repo;
    }
  }
  lib->CustomizeView(&editor);
  EXPECT_EQ(editor.Color, kReadOnlyTextColor);
}

TEST_F(POULibTest, PasswordRow) {
  lib->Attributes().protected_lib = true;
  lib->SetPassword("pw");
  Build();
  lib->password_entry = "  pw\t";  // the stored password again, with blanks
  const AnsiString before = lib->Attributes().password;
  EXPECT_EQ(Changed(lrcPassword), 0u);
  EXPECT_EQ(lib->Attributes().password, before);
  EXPECT_EQ(lib->password_entry, "pw");

  lib->password_entry = "XXXXXXXXXX";  // the placeholder committed unchanged
  EXPECT_EQ(Changed(lrcPassword), 0u);
  EXPECT_TRUE(PasswordMatches(lib->Attributes().password, "pw"));

  lib->password_entry = " new ";
  EXPECT_EQ(Changed(lrcPassword), prfRebuild);
  EXPECT_TRUE(PasswordMatches(lib->Attributes().password, "new"));
  // Kept as its hash, never as the text: a random salt's letters may spell
  // "new" somewhere in the hash, so the whole stored value is what is judged.
  EXPECT_NE(lib->Attributes().password, "new");
  EXPECT_FALSE(PasswordMatches(lib->Attributes().password, "pw"));
  EXPECT_TRUE(lib->Attributes().protected_lib);

  lib->password_entry = "";
  EXPECT_EQ(Changed(lrcPassword), prfRebuild);
  EXPECT_EQ(lib->Attributes().password, "");
  EXPECT_FALSE(lib->Attributes().protected_lib);
  Build();
  EXPECT_TRUE(WithFlag(pfHidden).count(31021));
}

TEST_F(POULibTest, SwitchRowsNamespaceAndDocumentationSource) {
  lib->Attributes().protected_lib = true;
  lib->SetPassword("pw");
  Build();
  lib->Attributes().protected_lib = false;
  EXPECT_EQ(Changed(lrcProtectedLib), prfRebuild);
  EXPECT_EQ(lib->Attributes().password, "");
  EXPECT_EQ(editor.Visibility, (std::vector<std::pair<int, bool>>{{31021, false}}));

  lib->Attributes().protected_lib = true;
  lib->SetPassword("pw");
  lib->Attributes().system_lib = true;
  EXPECT_EQ(Changed(lrcSystemLib), prfRebuild);
  EXPECT_EQ(lib->Attributes().password, "");
  EXPECT_FALSE(lib->Attributes().protected_lib);

  EXPECT_EQ(Changed(lrcNamespace), 0u);
  EXPECT_EQ(services.Discards, 1);

  Changed(lrcDocSource);  // no page shows the parent: nothing posted
  EXPECT_TRUE(services.ViewerCommands.empty());
  services.OpenFrames.insert(libraries->Id);
  Changed(lrcDocSource);
  ASSERT_EQ(services.ViewerCommands.size(), 1u);
  EXPECT_EQ(services.ViewerCommands[0].first, libraries->Id);
  EXPECT_EQ(services.ViewerCommands[0].second, "1:A" + std::to_string(lib->Id) + ",0;");
}

TEST_F(POULibTest, AccessRowUnlocksAndRebuilds) {
  lib->Attributes().protected_lib = true;
  lib->SetPassword("pw");
  lib->SetLocked(true);
  DWORD response = 0;
  services.Entries = {"wrong"};
  lib->PropertyActivated(lrcAccessLib, response, &editor);
  EXPECT_EQ(response, 0u);
  EXPECT_TRUE(lib->IsLocked());
  services.Entries = {"pw"};
  lib->PropertyActivated(lrcAccessLib, response, &editor);
  EXPECT_EQ(response, prfRebuild);
  EXPECT_FALSE(lib->IsLocked());
}

TEST_F(POULibTest, LoadLocksProtectedLibrariesAndKeepsTheDescription) {
  TXmlDoc doc;
  lib->lib_desc = "About\r\nthis library";
  lib->Attributes().protected_lib = true;
  _xmlNode* e = doc.NewElement("TPOULib");
  ASSERT_EQ(lib->SaveAttributes(e, 0x10), 0);
  TPOULib loaded("L", kLibraryType, 3);
  ASSERT_EQ(loaded.LoadAttributes(e, 0x10), 0);
  EXPECT_EQ(loaded.lib_desc, "About\r\nthis library");
  EXPECT_TRUE(loaded.IsLocked());

  lib->lib_desc.clear();
  _xmlNode* empty = doc.NewElement("TPOULib");
  lib->SaveAttributes(empty, 0x10);
  EXPECT_EQ(FindPrivateData(empty, "lib_desc"), nullptr);
  loaded.LoadAttributes(empty, 0x10);
  EXPECT_EQ(loaded.lib_desc, "");
}

TEST_F(POULibTest, DuplicateNamesBecomeCompileMessages) {
  const struct {
    const char* name;
    std::vector<std::pair<const char*, int>> items;  // name, type
    std::size_t messages;
  } cases[] = {
      {"three spellings", {{"Motor", kFunctionBlockType}, {"MOTOR", kFunctionType}, {"motor", kFunctionBlockType}}, 3},
      {"data type and block", {{"Valve", kDataTypeType}, {"valve", kFunctionBlockType}, {"Pump", kFunctionType}}, 2},
      {"all different", {{"A", kFunctionBlockType}, {"B", kFunctionType}, {"C", kDataTypeType}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPOULib l("L", kLibraryType, 3);
    l.AllowDuplicateNames = true;
    auto* types = Add(&l, "Types", kDataTypesType);
    auto* folder = Add(&l, "Folder", kVirtualLibFolderType);
    std::set<AnsiString> ids;
    int n = 0;
    for (const auto& [name, type] : c.items) {
      TCustomXItem* parent = type == kDataTypeType ? types : (n++ % 2 ? folder : static_cast<TCustomXItem*>(&l));
      parent->AllowDuplicateNames = true;
      ids.insert(std::to_string(static_cast<std::uint32_t>(Add(parent, name, type)->Id)));
    }
    services.Compile.clear();
    l.PropagatePath("");
    ASSERT_EQ(services.Compile.size(), c.messages);
    std::set<AnsiString> reported;
    for (const auto& m : services.Compile) {
      EXPECT_EQ(m.Id, 38070);
      EXPECT_EQ(m.Item, l.Id);
      EXPECT_EQ(m.Text1, std::to_string(static_cast<std::uint32_t>(l.Id)));
      EXPECT_TRUE(ids.count(m.Text2));
      reported.insert(m.Text2);
    }
    EXPECT_EQ(reported.size(), c.messages);
  }
}

TEST_F(POULibTest, DocumentationExport) {
  auto* fb = Add<TTestPou>(lib, "FB_Start", kFunctionBlockType);
  fb->Description = "starts";
  auto* fn = Add<TTestPou>(lib, "Add2", kFunctionType);
  fn->Description = "adds";
  lib->lib_desc = "Lib";

  services.Answers = {0, 0};  // export the POUs, append the name list
  EXPECT_EQ(lib->ExportDocumentation(), 0);
  ASSERT_EQ(services.Exports.size(), 3u);
  EXPECT_EQ(services.Exports[0].Folder, "libs/mylib/");
  EXPECT_EQ(services.Exports[0].Name, "FB_Start");
  EXPECT_FALSE(services.Exports[0].Ask);
  EXPECT_EQ(services.Exports[0].Text, "starts");
  EXPECT_EQ(services.Exports[1].Name, "Add2");
  EXPECT_EQ(services.Exports[2].Folder, "libs/");
  EXPECT_TRUE(services.Exports[2].Ask);
  EXPECT_EQ(services.Exports[2].Text, "Lib\n   mylib/fb_start\r\n   mylib/add2\r\n");
  EXPECT_EQ(lib->lib_desc, services.Exports[2].Text);
  EXPECT_TRUE(lib->Modified);
  EXPECT_EQ(services.Reports, (std::vector<AnsiString>{"POU FB_Start, doc exportada", "POU Add2, doc exportada"}));
  EXPECT_EQ(services.ReportedIds, std::vector<int>{0});
  EXPECT_EQ(services.Asked, (std::vector<int>{35198, 35199}));
  EXPECT_EQ(services.Params.front(), "MyLib");

  // No to the POUs: only the library file.
  services.Exports.clear();
  services.Asked.clear();
  services.Answers = {-1};
  EXPECT_EQ(lib->ExportDocumentation(), 0);
  ASSERT_EQ(services.Exports.size(), 1u);
  EXPECT_EQ(services.Exports[0].Name, "MyLib");

  // The first failure stops everything and is reported.
  services.Exports.clear();
  services.ReportedIds.clear();
  services.Asked.clear();
  services.Answers = {0};
  services.ExportResults = {0, 35049};
  EXPECT_EQ(lib->ExportDocumentation(), 35049);
  EXPECT_EQ(services.Exports.size(), 1u);
  EXPECT_EQ(services.Asked, std::vector<int>{35198});
  EXPECT_EQ(services.ReportedIds, std::vector<int>{35049});
}

TEST_F(POULibTest, OpeningFromACompileMessage) {
  TItemEvent event;
  event.Id = lib->Id;
  event.Text2 = "not a number";
  Notices().clear();
  lib->OpenInWorkPanel(&event);
  ASSERT_EQ(Notices().size(), 1u);  // without a work viewer only the base's show request
  EXPECT_EQ(notices[0].Msg, WM_SHOW_ITEM);

  services.WorkViewer = true;
  const struct {
    const char* text;
    bool shows;
  } cases[] = {{"not a number", false}, {"", false}, {"0", false}, {"12x", false}, {"4242", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    notices.clear();
    event.Text2 = c.text;
    DispatchItemEvent(event);
    std::vector<UINT> msgs;
    for (const Notice& n : Notices()) msgs.push_back(n.Msg);
    std::vector<UINT> expected{WM_SHOW_ITEM, WM_NAVIGATE_ITEM};
    if (c.shows) expected.push_back(WM_SHOW_ITEM);
    expected.push_back(WM_LIBRARY_SHOW_ITEM);
    EXPECT_EQ(msgs, expected);
    EXPECT_EQ(notices[1].W, 2106u);
    EXPECT_EQ(static_cast<ItemId>(notices[1].L), libraries->Id);
    if (c.shows) {
      EXPECT_EQ(notices[2].L, 4242);
    }
    EXPECT_EQ(static_cast<ItemId>(notices.back().W), lib->Id);
  }
}
