// The project file manager fixture: a temporary folder tree, test item types
// and file classes, a recording main window. Shared by the tests of the
// manager and of the files kept around an open project.
#pragma once

#include "core/ProjectFileManager.h"

#include "core/AppInfo.h"
#include "core/MessageTexts.h"
#include "core/ProjectConverter.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "items/ZLibInterface.h"
#include "support/TestIsolation.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

enum : int {
  kTypeProject = 19100,
  kTypeFolder = 19101,
  kTypeProfile = 19110,
  kClassDmf = 6,
  kClassLsp = 8,
  kClassJpf = 9,
  kClassDpk = 7,
};

// A project item with a value and text stored in the project files and a panel
// name that is per-user state: written and read only under the profile bits.
class TProjItem : public TCustomXItem {
 public:
  TProjItem(const AnsiString& name, int typeId, int idClass) : TCustomXItem(name, typeId, idClass) {}
  std::int32_t Value = 0;
  AnsiString Text;
  AnsiString Panel;
  int FailSave = 0;

  void ResetDefaults(int) override {}
  int SaveAttributes(_xmlNode* e, int mask) override {
    if (FailSave) return FailSave;
    XmlWriteIntAttr(e, "value", Value);
    XmlWriteStringAttr(e, "text", Text);
    if ((mask & kProfileOptionBits) == kProfileOptionBits) XmlWriteStringAttr(e, "panel", Panel);
    return 0;
  }
  int LoadAttributes(_xmlNode* e, int mask) override {
    XmlReadIntAttr(e, "value", Value);
    XmlReadStringAttr(e, "text", Text);
    if ((mask & kProfileOptionBits) == kProfileOptionBits) XmlReadStringAttr(e, "panel", Panel);
    return 0;
  }
};

// One line per item of the tree: name, type, id, value, text, panel.
void Dump(TCustomXItem* item, std::vector<std::string>& out, bool ids = true, const std::string& indent = "") {
  auto* p = static_cast<TProjItem*>(item);
  out.push_back(indent + p->Name + "|" + std::to_string(p->TypeId) + "|" + (ids ? std::to_string(p->Id) : "") + "|" +
                std::to_string(p->Value) + "|" + p->Text + "|" + p->Panel);
  for (int i = 0; i < item->GetChildCount(); ++i) Dump(item->GetChild(i), out, ids, indent + "  ");
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

struct Phase {
  WPARAM Phase;
  LPARAM L;
  bool OpenDuring;
};

// A fresh table for each test; the tear-down releases it, as other tests
// register classes of their own.
void RegisterFileClasses() {
  ReleaseFileClassTypes();
  TFileClassTypes& c = FileClassTypes();
  c.Register(kClassDmf, 19130, 1000, 1000, ".dmf", "Data monitor", 0x308, "");
  c.Register(kClassDpk, 0, 1000, 1000, ".dpk", "Packed project", 0x120, "");
  c.Register(kClassLsp, kTypeProject, 1300, 1300, ".lsp", "Project main file", 0x30B, "");
  c.Register(kClassJpf, kTypeProfile, 1000, 1000, ".jpf", "Project profile", 0x308, "");
}

class ProjectFileManagerTest : public ::testing::Test {
 protected:
  TProjectFileManager* mgr = GetProjectFileManager();
  TScriptedUiServices ui;
  std::vector<Phase> phases;
  TWindowTarget window{[this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
    if (m == ProjectStateMessage) phases.push_back({w, l, mgr->ProjectOpen});
    return 0;
  }};
  std::string root, proj, savedTmp;
  bool hadTmp = false;
  int savedLanguage = 0;

  void SetUp() override {
    root = orvtest::TestOrvantaRoot();
    proj = root + "/proj/";
    std::filesystem::create_directories(proj);
    std::filesystem::create_directories(root + "/tmp");
    if (const char* t = std::getenv("TMPDIR")) {
      hadTmp = true;
      savedTmp = t;
    }
    setenv("TMPDIR", (root + "/tmp").c_str(), 1);
    savedLanguage = GetMessageLanguage();
    SetMessageLanguage(1);
    ui.SetHasDisplay(true);
    SetUiServices(&ui);

    ReleaseItemTypes();
    TItemTypes& t = ItemTypes();
    t.Register(kTypeProject, 28055, "TTestProject", itfProject | itfMainRoot, 0);
    t.Register(kTypeFolder, 28020, "TTestProjFolder", itfProject, 0);
    t.Register(kTypeProfile, 31643, "TTestPrjProfile", 0, 0);
    t.AllowChildType(kTypeProject, kTypeFolder, 1);
    t.AllowChildType(kTypeFolder, kTypeFolder, 0);
    t.AllowChildType(kTypeProfile, kTypeProject, 0);
    SetCreateXItemHook([](int typeId, const AnsiString& name, int idClass) -> TCustomXItem* {
      if (name.empty() || !ItemTypes().Find(typeId)) return nullptr;
      return new TProjItem(name, typeId, idClass == 0 ? 3 : idClass);
    });
    RegisterFileClasses();

    TAppInfo* info = GetAppInfo();
    info->InstallMode = 0;
    info->EnvVersion = 19000;
    info->AppNameTextId = 63041;
    info->DocRootTextId = 63015;
    info->PackedProjects = true;
    info->UseWorkFolder = true;
    info->FixedWorkFolder = root + "/fixed/";

    mgr->ProjectOpen = false;
    mgr->Closing = false;
    mgr->FolderHold.reset();
    mgr->FileName.clear();
    mgr->ProjectFileName.clear();
    mgr->WorkFolder.clear();
    mgr->LastResult = 0;
    mgr->PackChecksum = 0;
    mgr->Modified = false;
    mgr->OnOldFile = nullptr;
    mgr->ProfileType = kTypeProfile;
    mgr->MainWindow = window.Handle();
  }

  void TearDown() override {
    mgr->MainWindow = nullptr;
    mgr->OnOldFile = nullptr;
    mgr->ProjectOpen = false;
    mgr->WorkFolder.clear();
    mgr->FolderHold.reset();
    FreeLoadedItems();
    ReleaseProjectConverter();
    SetCreateXItemHook(nullptr);
    ReleaseItemTypes();
    ReleaseFileClassTypes();
    SetUiServices(nullptr);
    SetMessageLanguage(savedLanguage);
    if (hadTmp)
      setenv("TMPDIR", savedTmp.c_str(), 1);
    else
      unsetenv("TMPDIR");
    std::filesystem::remove_all(root);
  }

  std::vector<WPARAM> PhaseList() {
    ProcessMessages();
    std::vector<WPARAM> out;
    for (const Phase& p : phases) out.push_back(p.Phase);
    return out;
  }

  static TProjItem* ProjectRoot() {
    return static_cast<TProjItem*>(FindItemById(LoadedItems().FindRootIdOfType(kTypeProject)));
  }

  // Creates a project file as the main window does: new, then the written state closed.
  void CreateProject(const std::string& path) {
    ASSERT_EQ(0, mgr->NewProject(path));
    ASSERT_EQ(0, mgr->CloseProject());
  }

  // An unsaved edit: a changed root after the project's own, as the
  // program's project items follow its environment's.
  static void EditProject() {
    TCustomXItem* edited = CreateXItem(kTypeFolder, "Edited", 0);
    LoadedItems().Add(edited->Id);
    edited->SetModified(true);
  }

  // Loads and declares open, then fills the tree with a few items.
  TProjItem* OpenAndFill(const std::string& path) {
    EXPECT_EQ(0, mgr->LoadProject(path, -1));
    mgr->SetProjectOpen(true);
    TProjItem* p = ProjectRoot();
    if (!p) return nullptr;
    p->Value = 7;
    p->Text = "main <&> \"text\"";
    p->Panel = "Monitor";
    auto* a = static_cast<TProjItem*>(p->AddNewChild(kTypeFolder, 0));
    auto* b = static_cast<TProjItem*>(p->AddNewChild(kTypeFolder, 0));
    auto* c = static_cast<TProjItem*>(a->AddNewChild(kTypeFolder, 0));
    a->Value = 1;
    b->Value = 2;
    c->Value = 3;
    c->Text = "deep";
    c->Panel = "Editor";
    return p;
  }

  std::string WriteLsp(const std::string& path, int version, const AnsiString& tag = "FC.lsp", int value = 0) {
    TProjItem item("Plant", kTypeProject, 3);
    item.Value = value;
    const TItemList one{&item};
    EXPECT_EQ(0, mgr->WriteItemFile(path, tag, version, 63041, 19000, &one, true, -35));
    return path;
  }
};

}  // namespace
