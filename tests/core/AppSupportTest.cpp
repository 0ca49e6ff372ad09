#include "FileTestSupport.h"
#include "core/AppSupport.h"

#include "core/AppActionRegistry.h"
#include "core/AppInfo.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "sys/SysUtils.h"
#include "sys/UiServices.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using namespace app_commands;

namespace {

CommandTableRow SupportRow(int id, const char* name) {
  CommandTableRow r{};
  r.CommandId = id;
  std::strncpy(r.CommandName, name, sizeof r.CommandName - 1);
  r.CaptionId = 1;
  return r;
}

const int kBase[] = {MaImportProject, MaPackScript, MaPackScriptLib, MaExecuteScript, MaScriptLuaEditor};
const int kFull[] = {MaGenFirmware, MaPackProject, MaUnpackProject, MaPackLib, MaUnpackLib, MaPackDeviceSpec, MaDumpTree};

TEST(AppSupport, ModeShowsAndHidesWhatDependsOnIt) {
  TAppSupport fresh;
  EXPECT_EQ(fresh.Mode, -1);
  EXPECT_EQ(fresh.Reserved, 0u);
  EXPECT_EQ(GetAppSupport(), GetAppSupport());

  std::vector<CommandTableRow> table;
  for (int id : kBase) table.push_back(SupportRow(id, "MaBase"));
  for (int id : kFull) table.push_back(SupportRow(id, "MaFull"));
  table.push_back(SupportRow(0x10000000, "MaOther"));
  table.push_back(SupportRow(-1, ""));
  TAppActionRegistry* reg = GetAppActionRegistry();
  TCommandQueue* q = reg->RegisterGroup(table.data());
  ItemTypes().Register(MaintenanceFolderItemType, 0, "TMaintenance", 0x220, 0);

  struct Case {
    int mode;
    bool base, full;
  } cases[] = {{0, true, false}, {1, true, true}, {-1, false, false}, {2, false, false},
               {-7, false, false}, {1, true, true}, {0, true, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    fresh.SetMode(c.mode);
    EXPECT_EQ(fresh.Mode, c.mode);
    for (int id : kBase) EXPECT_EQ(reg->IsVisible(id), c.base);
    for (int id : kFull) EXPECT_EQ(reg->IsVisible(id), c.full);
    EXPECT_TRUE(reg->IsVisible(0x10000000));
    EXPECT_EQ(GetAppInfo()->LuaEnabled, c.base);
    EXPECT_EQ(ItemTypes().HasFlag5(MaintenanceFolderItemType), c.base);
    EXPECT_EQ(ItemTypes().GetFlags(MaintenanceFolderItemType) & 0x200, 0x200u);
  }
  reg->UnregisterGroup(q);
  ReleaseItemTypes();
  // Nothing registered: the mode is stored all the same.
  fresh.SetMode(1);
  EXPECT_EQ(fresh.Mode, 1);
}

class DocExport : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orv-doc-XXXXXX";
    dir = mkdtemp(tmpl);
    docs = dir / "docs";
    fs::create_directories(docs);
    folderSetting = docs.string();  // forward slashes
    typeSetting = ".rst";
    loaded = true;
    SetDocumentationSettingsHook([this](AnsiString& folder, AnsiString& type) {
      folder = folderSetting;
      type = typeSetting;
      return loaded;
    });
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    SetMessageLanguage(1);
  }
  void TearDown() override {
    SetUiServices(nullptr);
    SetDocumentationSettingsHook(nullptr);
    SetMessageLanguage(0);
    fs::remove_all(dir);
  }
  int Export(const char* sub, const char* name, const AnsiString& text, bool ask) {
    return GetAppSupport()->ExportDocumentationFile(sub, name, text, ask);
  }

  fs::path dir, docs;
  AnsiString folderSetting, typeSetting;
  bool loaded = true;
  TScriptedUiServices ui;
};

TEST_F(DocExport, BatchWritesUtf8WithBomIntoTheSubFolder) {
  EXPECT_EQ(Export("libs/mylib/", "MyPou", "caf\xE9", false), 0);
  const fs::path f = docs / "libs" / "mylib" / "mypou.rst";
  EXPECT_EQ(orvtest::ReadAll(f), "\xEF\xBB\xBF" "caf\xC3\xA9\r\n");
  // An existing file is replaced without a question.
  EXPECT_EQ(Export("libs/mylib/", "MYPOU", "", false), 0);
  EXPECT_EQ(orvtest::ReadAll(f), "\xEF\xBB\xBF\r\n");
  EXPECT_TRUE(ui.Calls().empty());
  // Text ending in CR LF gets a second one; an empty type gives no extension.
  typeSetting = "";
  folderSetting = docs.string() + "/";  // trailing separator: not doubled
  EXPECT_EQ(Export("", "Dt", "x\r\n", false), 0);
  EXPECT_EQ(orvtest::ReadAll(docs / "dt"), "\xEF\xBB\xBFx\r\n\r\n");
}

TEST_F(DocExport, FolderFailures) {
  loaded = false;
  EXPECT_EQ(Export("", "a", "t", false), 35049);
  loaded = true;
  folderSetting = "";
  EXPECT_EQ(Export("", "a", "t", false), 35049);
  folderSetting = (dir / "missing").string();
  EXPECT_EQ(Export("libs/", "a", "t", true), 35050);
  EXPECT_FALSE(fs::exists(dir / "missing"));
  EXPECT_TRUE(ui.Calls().empty());
}

TEST_F(DocExport, NamesCannotLeaveTheDocumentationFolder) {
  for (const char* name : {"../evil", "a/b", "a\\b", "..", "."}) {
    EXPECT_EQ(Export("libs/", name, "t", false), 35107) << name;
  }
  for (const char* sub : {"../", "libs/../../", "/abs/", "c:/x/"}) {
    EXPECT_EQ(Export(sub, "a", "t", false), 35107) << sub;
  }
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir), fs::recursive_directory_iterator()), 1);
  EXPECT_EQ(Export("", "x..y", "t", false), 0);  // dots inside a name are only dots
  EXPECT_TRUE(fs::exists(docs / "x..y.rst"));
}

TEST_F(DocExport, InteractiveUsesTheDialogAndAsksBeforeOverwriting) {
  // Cancelled: nothing written, 0.
  ui.QueueCancel();
  EXPECT_EQ(Export("libs/lib1/", "MyPou", "t", true), 0);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Kind, TUiCallKind::SaveFile);
  EXPECT_EQ(ui.Calls()[0].Text, "Set the output file");
  EXPECT_EQ(ui.Calls()[0].Caption, "Library documentation file (*.rst)|*.rst");
  EXPECT_FALSE(fs::exists(docs / "libs"));  // the dialog only gets the sub-folder as its start

  // A name typed in capitals gives a lower-case file.
  const AnsiString chosen = (docs / "libs" / "lib1" / "MyPou.rst").string();
  ui.QueueFileName(chosen);
  EXPECT_EQ(Export("libs/lib1/", "MyPou", "one", true), 0);
  const fs::path f = docs / "libs" / "lib1" / "mypou.rst";
  EXPECT_EQ(orvtest::ReadAll(f), "\xEF\xBB\xBFone\r\n");

  // Existing file: question 28002; No keeps the file, Yes replaces it.
  ui.Clear();
  ui.QueueFileName(f.string());
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(Export("libs/lib1/", "MyPou", "two", true), 0);
  EXPECT_EQ(orvtest::ReadAll(f), "\xEF\xBB\xBFone\r\n");
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[1].Style, UINT(MB_TASKMODAL | MB_DEFBUTTON2 | MB_YESNO | MB_ICONQUESTION));
  ui.QueueFileName(f.string());
  ui.QueueAnswer(IDYES);
  EXPECT_EQ(Export("libs/lib1/", "MyPou", "two", true), 0);
  EXPECT_EQ(orvtest::ReadAll(f), "\xEF\xBB\xBFtwo\r\n");

  // A name the dialog's check refuses is reported.
  ui.QueueFileName((docs / "bad-name.rst").string());
  EXPECT_EQ(Export("", "MyPou", "t", true), 35107);
  EXPECT_FALSE(fs::exists(docs / "bad-name.rst"));
}

TEST_F(DocExport, AnExistingFileCountsWhateverTheCaseOfEitherName) {
  // The dialog's name in capitals, the file on disk in small letters: the
  // written name is the small one, so the question is asked about it.
  const fs::path lower = docs / "mypou.rst";
  std::ofstream(lower) << "mine";
  ui.QueueFileName((docs / "MyPou.rst").string());
  ui.QueueAnswer(IDNO);
  EXPECT_EQ(Export("", "MyPou", "new", true), 0);
  EXPECT_EQ(orvtest::ReadAll(lower), "mine");
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[1].Kind, TUiCallKind::MessageBox);
  EXPECT_NE(ui.Calls()[1].Text.find("There is a file with this name"), AnsiString::npos);

  // A file in other capitals is the same file where the folders are shared
  // with case-blind systems: asked about, then replaced rather than doubled.
  const fs::path upper = docs / "MyPou.rst";
  fs::rename(lower, upper);
  struct Case {
    bool ask;
    int answer;
    const char* expected;
  } cases[] = {
      {true, IDNO, "mine"},
      {true, IDYES, "\xEF\xBB\xBFnew\r\n"},
      {false, 0, "\xEF\xBB\xBF" "batch\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    ui.Clear();
    if (c.ask) {
      ui.QueueFileName(lower.string());
      ui.QueueAnswer(c.answer);
    }
    EXPECT_EQ(Export("", "MyPou", c.ask ? "new" : "batch", c.ask), 0);
    EXPECT_EQ(ui.Calls().size(), c.ask ? 2u : 0u);
    EXPECT_EQ(orvtest::ReadAll(upper), c.expected);
    EXPECT_EQ(std::distance(fs::directory_iterator(docs), fs::directory_iterator()), 1);
  }
}

// The environment preferences as the project model stores them.
class TProfileStandIn : public TCustomXItem {
 public:
  TProfileStandIn() : TCustomXItem("profile", EnvironmentProfileItemType, 0) {}
  void ResetDefaults(int) override {}
  int SaveAttributes(_xmlNode* e, int) override {
    XmlWriteStringAttr(e, "libs_doc_default_folder", Folder);
    XmlWriteStringAttr(e, "libs_doc_default_type", Type);
    return 0;
  }
  AnsiString Folder, Type;
};

TEST_F(DocExport, WithoutAHookTheLoadedPreferencesAreRead) {
  SetDocumentationSettingsHook(nullptr);
  EXPECT_EQ(Export("", "a", "t", false), 35049);  // no preferences loaded

  auto* profile = new TProfileStandIn;
  profile->Folder = docs.string() + "/\xE9t\xE9";  // a folder with accented letters
  profile->Type = ".txt";
  fs::create_directories(docs / "\xC3\xA9t\xC3\xA9");
  LoadedItems().Add(profile->Id);
  EXPECT_EQ(Export("sub/", "MyPou", "t", false), 0);
  EXPECT_TRUE(fs::exists(docs / "\xC3\xA9t\xC3\xA9" / "sub" / "mypou.txt"));
  LoadedItems().RemoveType(EnvironmentProfileItemType);
  delete profile;
}

TEST_F(DocExport, UncreatableFileRaises) {
  fs::create_directories(docs / "a.rst");  // a folder where the file would go
  EXPECT_THROW(Export("", "a", "t", false), EFCreateError);
}

}  // namespace
