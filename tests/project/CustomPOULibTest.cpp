#include "project/CustomPOULib.h"

#include "ProjectTestSupport.h"
#include "project/PasswordHash.h"

using namespace ptest;

namespace {

class LibraryTest : public ProjectTest {
 protected:
  TCustomXItem* libraries = nullptr;
  TPOULib* lib = nullptr;
  void SetUp() override {
    ProjectTest::SetUp();
    libraries = new TTestFolder("Libraries", kLibrariesType, 3);
    LoadedItems().Add(libraries->Id);
    lib = Add<TPOULib>(libraries, "MyLib", kLibraryType);
  }
  void TearDown() override {
    if (!LoadedItems().Count()) delete libraries;
    ProjectTest::TearDown();
  }
};

}  // namespace

TEST_F(LibraryTest, DefaultsAndConstruction) {
  const LibraryAttributes& a = lib->Attributes();
  EXPECT_EQ(a.version, "1.00");
  EXPECT_EQ(a.view_code, 1);
  EXPECT_EQ(a.view_api, 1);
  EXPECT_EQ(a.view_doc, 1);
  EXPECT_EQ(a.remote_doc, 0);
  EXPECT_EQ(lib->doc_export_caption, "click to export documentation");
  EXPECT_EQ(lib->access_caption, "click to release library");
  ASSERT_EQ(lib->doc_source_list->Count(), 2);
  EXPECT_EQ((*lib->doc_source_list)[1], "Remote");
  EXPECT_EQ(lib->ChildNameFormat, "_%02d");
  EXPECT_FALSE(lib->AllowDuplicateNames);
  EXPECT_FALSE(lib->IsLocked());
  EXPECT_TRUE(lib->IsOfType(kLibraryType));
  EXPECT_EQ(lib->GetDataBlock(0), &lib->Attributes());
}

TEST_F(LibraryTest, AttributesLoadAndSave) {
  TXmlDoc doc;
  _xmlNode* e = doc.NewElement("TPOULib");
  XmlWriteStringAttr(e, "lib_title", "Motion");
  XmlWriteStringAttr(e, "system_lib", "1");
  XmlWriteStringAttr(e, "protected_lib", "3");  // no flag: said, and the field kept
  XmlWriteStringAttr(e, "author", "");  // empty: keeps the field
  XmlWriteStringAttr(e, "password", "legacy");
  XmlWriteStringAttr(e, "vendor_id", "x");  // malformed: keeps the field
  lib->Attributes().author = "Ann";
  ASSERT_EQ(lib->LoadAttributes(e, 0x10), 0);
  const LibraryAttributes& a = lib->Attributes();
  EXPECT_EQ(a.lib_title, "Motion");
  EXPECT_TRUE(a.system_lib);
  EXPECT_EQ(a.author, "Ann");
  EXPECT_EQ(a.version, "1.00");
  EXPECT_EQ(a.view_api, 1);
  EXPECT_EQ(a.vendor_id, 0);
  EXPECT_TRUE(lib->IsLocked());  // a system library is locked by its load

  _xmlNode* out = doc.NewElement("TPOULib");
  ASSERT_EQ(lib->SaveAttributes(out, 0x10), 0);
  EXPECT_EQ(TXmlDoc::Attr(out, "system_lib"), "1");
  EXPECT_EQ(TXmlDoc::Attr(out, "protected_lib"), "0");
  EXPECT_EQ(TXmlDoc::Attr(out, "view_doc"), "1");
  const AnsiString stored = TXmlDoc::Attr(out, "password");
  EXPECT_NE(stored, "legacy");  // never written in clear
  EXPECT_TRUE(PasswordMatches(stored, "legacy"));
  std::vector<AnsiString> order;
  for (xmlAttr* p = out->properties; p; p = p->next) order.push_back(reinterpret_cast<const char*>(p->name));
  EXPECT_EQ(order, (std::vector<AnsiString>{"lib_title", "version", "author", "lib_namespace", "help_url",
                                            "remote_doc", "system_lib", "vendor_id", "protected_lib", "password",
                                            "view_code", "view_api", "view_doc"}));

  // Without option bit 0x10 nothing is read or written, lock included.
  TPOULib other("Other", kLibraryType, 3);
  _xmlNode* none = doc.NewElement("TPOULib");
  EXPECT_EQ(other.SaveAttributes(none, 0x20), 0);
  EXPECT_EQ(none->properties, nullptr);
  EXPECT_EQ(none->children, nullptr);
  EXPECT_EQ(other.LoadAttributes(out, 0x20), 0);
  EXPECT_FALSE(other.IsSystemLib());
  EXPECT_FALSE(other.IsLocked());
}

// The access check by lock state, password and mode.
TEST_F(LibraryTest, AccessCheck) {
  const struct {
    const char* name;
    bool system, isProtected;
    const char* password;
    bool fullMode;
    std::vector<AnsiString> typed;  // entry-dialog answers
    int result;
    int dialogs;
    bool lockedAfter;
    int mark;
  } cases[] = {
      {"plain library", false, false, "", false, {}, 0, 0, false, 0},
      {"system library", true, false, "", false, {}, 35087, 0, true, 1},
      {"system library in full mode", true, false, "", true, {}, 0, 0, true, 0},
      {"protected without password", false, true, "", false, {}, 0, 0, false, 0},
      {"protected, right password", false, true, "pw", false, {"pw"}, 0, 1, false, 0},
      {"protected, wrong password", false, true, "pw", false, {"nope"}, 35088, 1, true, 1},
      {"protected, dialog cancelled", false, true, "pw", false, {}, 35088, 1, true, 1},
      {"protected in full mode", false, true, "pw", true, {}, 0, 0, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TPOULib l("L", kLibraryType, 3);
    auto* fb = Add<TTestPou>(&l, "FB", kFunctionBlockType);
    l.Attributes().system_lib = c.system;
    l.Attributes().protected_lib = c.isProtected;
    l.SetPassword(c.password);
    l.SetLocked(c.system || c.isProtected);
    services.FullMode = c.fullMode;
    services.Entries.assign(c.typed.begin(), c.typed.end());
    services.EntryDialogs = 0;
    services.Log.clear();
    EXPECT_EQ(l.CheckAccess(), c.result);
    EXPECT_EQ(services.EntryDialogs, c.dialogs);
    EXPECT_EQ(l.IsLocked(), c.lockedAfter);
    l.ApplyAccessMarks();
    EXPECT_EQ(fb->Mark, c.mark);
    EXPECT_EQ(services.Log.size(), c.fullMode ? 1u : 0u);  // the full mode leaves a trace
  }
}

TEST_F(LibraryTest, WrongPasswordAsksAgainNextTime) {
  lib->Attributes().protected_lib = true;
  lib->SetPassword("pw");
  lib->SetLocked(true);
  services.Entries = {"bad", "pw"};
  EXPECT_EQ(lib->CheckAccess(), 35088);
  EXPECT_EQ(lib->CheckAccess(), 0);
  EXPECT_EQ(services.EntryDialogs, 2);
  EXPECT_EQ(lib->CheckAccess(), 0);
  EXPECT_EQ(services.EntryDialogs, 2);  // unlocked until loaded again
}

TEST_F(LibraryTest, LookupsAndMarks) {
  auto* types = Add(lib, "DataTypes", kDataTypesType);
  auto* dt = Add(types, "T1", kDataTypeType);
  auto* fb1 = Add<TTestPou>(lib, "FB1", kFunctionBlockType);
  auto* fn = Add<TTestPou>(lib, "F1", kFunctionType);
  auto* folder = Add(lib, "Folder", kVirtualLibFolderType);
  auto* fb2 = Add<TTestPou>(folder, "FB2", kFunctionBlockType);

  TItemList pous;
  EXPECT_EQ(lib->GetPOUs(&pous), 0);
  EXPECT_EQ(pous, (TItemList{fb1, fb2, fn}));
  TItemList all{lib};  // appended to what the list holds
  EXPECT_EQ(lib->GetLibraryItems(&all), 0);
  EXPECT_EQ(all, (TItemList{lib, dt, fb1, fb2, fn}));
  EXPECT_EQ(lib->GetPOUs(nullptr), -1);
  TStringList names;
  EXPECT_EQ(TCustomPOULib::GetItemNames(&pous, &names), 0);
  EXPECT_EQ(names.Count(), 3);
  EXPECT_EQ(TCustomPOULib::GetItemNames(&pous, nullptr), -1);

  lib->Attributes().system_lib = true;
  lib->ApplyAccessMarks();
  EXPECT_EQ(fb1->Mark, 1);
  EXPECT_EQ(fb2->Mark, 1);  // inside the virtual folder
  EXPECT_EQ(fn->Mark, 1);
}

TEST_F(LibraryTest, ImportIntoThePrograms) {
  auto* programs = new TTestFolder("Programs", kProgramsType, 3);
  LoadedItems().Add(programs->Id);
  services.Programs = programs;
  auto* pou = Add<TTestPou>(lib, "Ctrl", kFunctionBlockType);
  pou->Description = "new";
  auto* old = Add<TTestPou>(programs, "Ctrl", kFunctionBlockType);
  old->Description = "old";
  services.ViewerItems = {old->Id};

  services.Answers = {-1};  // No: nothing changes, no page is closed, and it is no success
  EXPECT_EQ(ImportLibraryPOU(pou), 15010);
  EXPECT_EQ(services.Asked, std::vector<int>{35072});
  EXPECT_EQ(programs->GetChildCount(), 1);
  EXPECT_EQ(Count(WM_CLOSE_PANEL), 0);

  services.Answers = {0};
  EXPECT_EQ(ImportLibraryPOU(pou), 0);
  ASSERT_EQ(programs->GetChildCount(), 1);
  auto* now = dynamic_cast<TTestPou*>(programs->GetChild(0));
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(now->Description, "new");
  EXPECT_EQ(Count(WM_CLOSE_PANEL), 1);
  EXPECT_EQ(Notices().back().Msg, WM_ITEM_CHANGED);  // the programs item's notice ends the import
  EXPECT_EQ(static_cast<ItemId>(notices.back().L), programs->Id);

  // The page of the POU its save question kept open (Cancel, a Yes whose
  // save did not happen): the import stops before it deletes the POU
  // beneath what was typed there.
  now->Description = "typed";
  services.Pages.insert({2105, now->Id});
  services.Answers = {0};
  EXPECT_EQ(ImportLibraryPOU(pou), 15010);
  ASSERT_EQ(programs->GetChildCount(), 1);
  EXPECT_EQ(programs->GetChild(0), now);
  EXPECT_EQ(now->Description, "typed");
  services.Pages.clear();

  // Not in a project library; a system library.
  TTestPou loose("Loose", kFunctionType, 3);
  EXPECT_EQ(ImportLibraryPOU(&loose), 35073);
  lib->Attributes().system_lib = true;
  EXPECT_EQ(ImportLibraryPOU(pou), 35087);
  services.Programs = nullptr;
  lib->Attributes().system_lib = false;
  EXPECT_EQ(ImportLibraryPOU(pou), 35073);
}

TEST_F(LibraryTest, ExportIntoALibrary) {
  auto* programs = new TTestFolder("Programs", kProgramsType, 3);
  LoadedItems().Add(programs->Id);
  auto* pou = Add<TTestPou>(programs, "Ctrl", kFunctionBlockType);
  auto* folder = Add(lib, "Folder", kVirtualLibFolderType);
  auto* namesake = Add<TTestPou>(folder, "CTRL", kFunctionBlockType);
  const ItemId namesakeId = namesake->Id;

  EXPECT_EQ(ExportPOUToLibrary(pou), 35084);  // nothing chosen
  EXPECT_EQ(services.ChooserItem, pou);        // the chooser knows what it places
  services.ChosenLibrary = lib->Id;
  services.ChosenTarget = lib->Id;
  services.Answers = {-1};
  EXPECT_EQ(ExportPOUToLibrary(pou), 15010);
  EXPECT_NE(FindItemById(namesakeId), nullptr);

  services.Asked.clear();
  EXPECT_EQ(ExportPOUToLibrary(pou), 0);
  EXPECT_EQ(services.Asked, std::vector<int>{35072});
  EXPECT_EQ(FindItemById(namesakeId), nullptr);  // replaced
  EXPECT_EQ(folder->GetChildCount(), 0);
  TCustomXItem* copy = lib->FindChildByName("Ctrl");
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(dynamic_cast<TTestPou*>(copy)->Mark, 0);

  lib->Attributes().system_lib = true;
  EXPECT_EQ(ExportPOUToLibrary(pou), 35087);
}

// A replacing export whose paste fails keeps the old POU in the library, also
// when the target refuses to take it back because a child there has its name.
TEST_F(LibraryTest, FailedReplacingExportKeepsTheOldPou) {
  auto* programs = new TTestFolder("Programs", kProgramsType, 3);
  LoadedItems().Add(programs->Id);
  auto* pou = Add<TTestPou>(programs, "Ctrl", kFunctionBlockType);
  auto* folder = Add(lib, "Folder", kVirtualLibFolderType);
  auto* namesake = Add<TTestPou>(folder, "CTRL", kFunctionBlockType);
  auto* types = Add(lib, "Types", kDataTypesType);  // takes no POU
  Add(types, "CTRL", kDataTypeType);
  const ItemId namesakeId = namesake->Id;
  services.ChosenLibrary = lib->Id;
  services.ChosenTarget = types->Id;
  services.Answers = {0};
  EXPECT_EQ(ExportPOUToLibrary(pou), 35074);
  ASSERT_EQ(FindItemById(namesakeId), namesake);
  TCustomXItem* holder = namesake->Parent;
  ASSERT_NE(holder, nullptr);
  EXPECT_NE(std::find(holder->Children->begin(), holder->Children->end(), namesake), holder->Children->end());
}
