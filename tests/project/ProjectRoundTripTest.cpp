#include "ProjectTestSupport.h"

#include "code_items/IECResource.h"
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "core/ProjectConverter.h"
#include "core/ProjectFileManager.h"
#include "items/ItemToXml.h"
#include "items/LibXmlSupport.h"
#include "project/PlaceholderItem.h"
#include "project/Project.h"
#include "support/TestIsolation.h"
#include "support/ProjectManagerState.h"
#include "sys/FileUtils.h"
#include "sys/Encoding.h"
#include "vars/VarsMan.h"
#include "vars/Variables.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

using namespace ptest;

namespace {

// A placeholder item with content of every kind it may carry.
const char* kMonitorXml =
    "<TCommServers name=\"Panel\" type=\"970\" id=\"0\" period=\"250\" title=\"Caldeira &#xE7;\">"
    "<PrivateData><LAYOUT><![CDATA[grid 4x4]]></LAYOUT></PrivateData>"
    "<CHANNELS><CH n=\"1\"/><CH n=\"2\"/></CHANNELS>"
    "<TCommServer name=\"G1\" type=\"971\" id=\"0\" color=\"7\"/>"
    "</TCommServers>";

class ProjectRoundTripTest : public ModelTest, public ::testing::WithParamInterface<bool> {
 protected:
  TProjectFileManager* mgr = GetProjectFileManager();
  std::string root;
  TAppInfo saved_;

  void SetUp() override {
    ModelTest::SetUp();
    root = orvtest::TestOrvantaRoot();
    std::filesystem::create_directories(root + "/proj");
    TAppInfo* info = GetAppInfo();
    saved_ = *info;
    orvtest::SetTestInstallation(info, root + "/fixed/", GetParam());
    info->DocRootTextId = 63015;
    orvtest::ClearProjectFileManager(mgr, 100110);
  }

  void TearDown() override {
    mgr->ProjectOpen = false;
    mgr->WorkFolder.clear();
    mgr->ProjectFileName.clear();
    mgr->FileName.clear();
    FreeLoadedItems();
    ReleaseProjectConverter();
    *GetAppInfo() = saved_;
    std::filesystem::remove_all(root);
    ModelTest::TearDown();
  }

  TCustomXItem* ProjectRoot() { return FindItemById(LoadedItems().FindMainRootId()); }

  // A detached copy of the tree as the project file holds it.
  std::unique_ptr<TCustomXItem> CopyOf(TCustomXItem* item) {
    const int mask = -1 & ~kProfileOptionBits;
    _xmlNode* holder = doc_.NewElement("Copy");
    EXPECT_EQ(item->SaveToXml(holder, mask, false), 0);
    int result = -1;
    std::unique_ptr<TCustomXItem> copy(CreateItemFromXml(holder->children, mask, result, 32));
    EXPECT_EQ(result, 0);
    return copy;
  }

  // Every loaded file's text, as the project file and as the per-user state
  // take it, written directly and through the tree it was once serialised
  // from: the same bytes, so that no stored file changes by the way it is written.
  void ExpectTextsOfTheTree() {
    TLoadedItems& loaded = LoadedItems();
    ASSERT_GT(loaded.Count(), 0);
    const std::string treeFile = root + "/tree.xml", textFile = root + "/text.xml", streamFile = root + "/stream.xml";
    // Each save stamps the project with its own time: the two writes of one
    // item can fall on two sides of a second, which says nothing of the
    // writers. The stamp is set aside; every other byte is compared.
    auto bytes = [](const std::string& name) {
      std::ifstream in(name, std::ios::binary);
      std::string text(std::istreambuf_iterator<char>(in), {});
      const std::string stamp = " modification_date_time=\"";
      if (const std::size_t at = text.find(stamp); at != std::string::npos)
        if (const std::size_t end = text.find('"', at + stamp.size()); end != std::string::npos)
          text.replace(at + stamp.size(), end - at - stamp.size(), "<the save's time>");
      return text;
    };
    for (int i = 0; i < loaded.Count(); ++i) {
      TCustomXItem* item = FindItemById(loaded.GetId(i));
      ASSERT_NE(item, nullptr);
      const TItemList one{item};
      for (const int mask : {-1, -1 & ~kProfileOptionBits, kProfileOptionBits}) {
        TItemToXML tree("ORVANTA", "Orvanta", "19000", "PRJ", 1300);
        ASSERT_EQ(tree.BuildDocument(&one, mask, false), 0);
        ASSERT_EQ(tree.SaveToFile(treeFile, false), 0);
        TItemToXML direct("ORVANTA", "Orvanta", "19000", "PRJ", 1300);
        std::string text;
        int depth = 0;
        ASSERT_EQ(direct.WriteText(&one, mask, false, text, depth), 0);
        ASSERT_EQ(direct.SaveTextToFile(textFile, text, depth, false), 0);
        const std::string expected = bytes(treeFile), written = bytes(textFile);
        ASSERT_GT(expected.size(), 100u);
        EXPECT_EQ(written, expected) << item->Name << " mask " << mask;
        EXPECT_EQ(depth, items_xml::DocumentDepth(tree.Document)) << item->Name;
        // And as a save writes it, a piece at a time as the items write.
        ASSERT_EQ(direct.WriteToFile(streamFile, &one, mask, false, false), 0);
        EXPECT_EQ(bytes(streamFile), expected) << item->Name << " mask " << mask << ", written in pieces";
      }
    }
  }

  TXmlDoc doc_;
};

TEST_P(ProjectRoundTripTest, NewProjectWithPlaceholdersSavesAndLoadsEqual) {
  // The communication types have classes now; the placeholder stands in for them here.
  struct Restore {
    TItemCreator servers = ReplaceItemCreator(970, nullptr);
    TItemCreator server = ReplaceItemCreator(971, nullptr);
    ~Restore() {
      ReplaceItemCreator(970, servers);
      ReplaceItemCreator(971, server);
    }
  } restore;
  const std::string path = root + "/proj/" + (GetParam() ? "Plant.dpk" : "Plant.lsp");
  ASSERT_EQ(mgr->NewProject(path), 0);
  ASSERT_EQ(mgr->CloseProject(), 0);
  ASSERT_EQ(mgr->LoadProject(path, -1), 0);
  mgr->SetProjectOpen(true);
  TCustomXItem* project = ProjectRoot();
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(Shape(project),
            "10000(10100(10600(10500 10200(10210(10700)) 10800 10310 10400 11500(11510(10320)) "
            "11800(11810(11820)) 10900)))");

  // Content the model has no class for yet travels with the project.
  TCustomXItem* resource = project->GetChild(0)->GetChild(0);
  xmlDocPtr doc = xmlReadMemory(kMonitorXml, static_cast<int>(std::strlen(kMonitorXml)), nullptr, "UTF-8", 0);
  int result = -1;
  TCustomXItem* monitor = CreateItemFromXml(xmlDocGetRootElement(doc), 0x10, result, 0);
  xmlFreeDoc(doc);
  ASSERT_EQ(result, 0);
  resource->InsertChild(monitor);
  auto* typedResource = dynamic_cast<TIECResource*>(resource);
  typedResource->Data.ProgramName = "BOILER";
  typedResource->AddWatchVar(3, "Main", "a", "cfg");
  dynamic_cast<TProject*>(project)->Info.author = "Ana";
  std::unique_ptr<TCustomXItem> before = CopyOf(project);
  ExpectTextsOfTheTree();

  ASSERT_EQ(mgr->SaveProject(path, -1), 0);
  ASSERT_EQ(mgr->CloseProject(), 0);
  EXPECT_EQ(ProjectRoot(), nullptr);
  ASSERT_EQ(mgr->LoadProject(path, -1), 0);
  mgr->SetProjectOpen(true);
  TCustomXItem* loaded = ProjectRoot();
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(before->CompareTree(loaded), 0);

  auto* loadedMonitor = dynamic_cast<TPlaceholderItem*>(loaded->GetChild(0)->GetChild(0)->FindChildOfType(970));
  ASSERT_NE(loadedMonitor, nullptr);
  const auto& attrs = loadedMonitor->DataContent().Attributes;
  ASSERT_EQ(attrs.size(), 2u);
  EXPECT_EQ(attrs[1].second, "Caldeira \xC3\xA7");
  EXPECT_EQ(loadedMonitor->DataContent().Elements.size(), 2u);  // PrivateData and CHANNELS
  ASSERT_EQ(loadedMonitor->GetChildCount(), 1);
  auto* loadedResource = dynamic_cast<TIECResource*>(loaded->GetChild(0)->GetChild(0));
  EXPECT_EQ(loadedResource->Data.ProgramName, "BOILER");
  // The watch state travels in the project profile.
  EXPECT_EQ(loadedResource->GetWatchVars().size(), 1u);
  EXPECT_EQ(dynamic_cast<TProject*>(loaded)->Info.author, "Ana");
  // A changed placeholder makes the comparison fail: it does compare content.
  std::unique_ptr<TCustomXItem> after = CopyOf(loaded);
  doc = xmlReadMemory(kMonitorXml, static_cast<int>(std::strlen(kMonitorXml)), nullptr, "UTF-8", 0);
  xmlSetProp(xmlDocGetRootElement(doc), BAD_CAST "period", BAD_CAST "500");
  ASSERT_EQ(loadedMonitor->LoadFromXml(xmlDocGetRootElement(doc), 0x10), 0);
  xmlFreeDoc(doc);
  EXPECT_NE(after->CompareTree(loaded), 0);
  ASSERT_EQ(mgr->CloseProject(), 0);
}

// A day's work in Russian, Greek and Chinese: the project's texts, the
// global and local variables' names, descriptions and start values at their
// fields' limits, saved (packed and plain), closed and opened again: every
// field as it was written, byte for byte.
TEST_P(ProjectRoundTripTest, ADaysWorkInLettersOutsideWindows1252ComesBackFieldByField) {
  const std::string path = root + "/proj/" + (GetParam() ? "Plant.dpk" : "Plant.lsp");
  ASSERT_EQ(mgr->NewProject(path), 0);
  ASSERT_EQ(mgr->CloseProject(), 0);
  ASSERT_EQ(mgr->LoadProject(path, -1), 0);
  mgr->SetProjectOpen(true);
  auto held = [](const std::string& utf8) {
    AnsiString out;
    AppendUtf8KeepingCharacters(out, utf8.data(), utf8.size());
    return out;
  };
  const std::string ru = "\xD0\xA2\xD0\xB5\xD0\xBC\xD0\xBF", el = "\xCE\xA9\xCE\xB8\xCE\xBB",
                    zh = "\xE6\xB0\xB4\xE7\xAE\xB1", emoji = "\xF0\x9F\x98\x80";
  // A text of `n` characters cycling through the letters of `word`.
  auto chars = [&](const std::string& word, std::size_t n) {
    const AnsiString one = held(word);
    AnsiString out;
    for (std::size_t at = 0, count = 0; count < n; ++count) {
      const std::size_t step = UnheldMarkAt(one.data(), one.size(), at) ? kUnheldMarkSize : 1;
      out += one.substr(at, step);
      at = (at + step) % one.size();
    }
    return out;
  };
  auto* project = dynamic_cast<TProject*>(ProjectRoot());
  ASSERT_NE(project, nullptr);
  project->Info.description = chars(ru + " " + zh, 400);
  project->Info.author = chars(el, 60);
  project->Info.organization = chars(zh + emoji, 80);
  auto* globals = dynamic_cast<TVariables*>(project->FindDescendantOfType(kGlobalVariablesType));
  auto* locals = dynamic_cast<TVariables*>(project->FindDescendantOfType(10320));
  ASSERT_TRUE(globals && globals->Vars && locals && locals->Vars);
  struct Var {
    TVariables* list;
    AnsiString name, desc, init;
    int type;
  };
  const std::vector<Var> vars = {
      {globals, chars(ru, 31), chars(ru + " " + el, 127), "\"" + chars(el, 253) + "\"", 21},
      {globals, "Level_1", chars(zh, 127), "\"" + chars(zh + ru, 253) + "\"", 21},
      {locals, "Count", chars(el + emoji, 127), "10", 3},
  };
  for (const Var& v : vars) v.list->Vars->AddVar(v.name, v.desc, "", 0, 0x10, v.type, "", "", v.init);
  ASSERT_EQ(mgr->SaveProject(path, -1), 0);
  ASSERT_EQ(mgr->CloseProject(), 0);
  ASSERT_EQ(mgr->LoadProject(path, -1), 0);
  mgr->SetProjectOpen(true);
  project = dynamic_cast<TProject*>(ProjectRoot());
  ASSERT_NE(project, nullptr);
  EXPECT_EQ(project->Info.description, chars(ru + " " + zh, 400));
  EXPECT_EQ(project->Info.author, chars(el, 60));
  EXPECT_EQ(project->Info.organization, chars(zh + emoji, 80));
  globals = dynamic_cast<TVariables*>(project->FindDescendantOfType(kGlobalVariablesType));
  locals = dynamic_cast<TVariables*>(project->FindDescendantOfType(10320));
  ASSERT_TRUE(globals && globals->Vars && locals && locals->Vars);
  for (const Var& v : vars) {
    TVariables* list = v.list == vars[2].list ? locals : globals;
    const TVarRecord* rec = list->Vars->FindVar(v.name.c_str(), false);
    ASSERT_NE(rec, nullptr) << AnsiToUtf8(v.name);
    EXPECT_EQ(rec->GetName(), v.name);
    EXPECT_EQ(rec->GetDesc(), v.desc);
    EXPECT_EQ(rec->GetInitialValue(), v.init);
  }
  ASSERT_EQ(mgr->CloseProject(), 0);
}

TEST_P(ProjectRoundTripTest, SiblingPOUsNamedAlikeLoadBothWarnOnceAndSaveBoth) {
  const std::string path = root + "/proj/" + (GetParam() ? "Plant.dpk" : "Plant.lsp");
  auto fileBytes = [&] {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto pouNames = [&] {
    std::vector<AnsiString> names;
    TCustomXItem* pous = ProjectRoot()->FindDescendantOfType(11500);
    for (int i = 0; pous && i < pous->GetChildCount(); ++i) names.push_back(pous->GetChild(i)->Name);
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<AnsiString> reports;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { reports.push_back(text); });

  // A project file holding two programs of one name, as an edit by hand or an
  // older version could leave it.
  ASSERT_EQ(mgr->NewProject(path), 0);
  ASSERT_EQ(mgr->CloseProject(), 0);
  ASSERT_EQ(mgr->LoadProject(path, -1), 0);
  TCustomXItem* pous = ProjectRoot()->FindDescendantOfType(11500);
  ASSERT_NE(pous, nullptr);
  ASSERT_EQ(pous->GetChildCount(), 1);
  const AnsiString name = pous->GetChild(0)->Name;
  TCustomXItem* twin = CreateXItem(11510, name, 0);
  ASSERT_NE(twin, nullptr);
  pous->InsertChild(twin);
  ASSERT_EQ(mgr->SaveProject(path, -1), 0);
  ASSERT_EQ(mgr->CloseProject(), 0);
  const std::string stored = fileBytes();

  reports.clear();
  ASSERT_EQ(mgr->LoadProject(path, -1), 0);
  mgr->SetProjectOpen(true);
  EXPECT_EQ(pouNames(), (std::vector<AnsiString>{name, name + "_2"}));
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find(name + " "), AnsiString::npos) << reports[0];
  EXPECT_NE(reports[0].find(name + "_2"), AnsiString::npos) << reports[0];
  // The user's file stays as it was until they save; the project asks to be saved.
  EXPECT_EQ(fileBytes(), stored);
  EXPECT_TRUE(ProjectRoot()->IsModified());

  ASSERT_EQ(mgr->SaveProject(path, -1), 0);
  ASSERT_EQ(mgr->CloseProject(), 0);
  reports.clear();
  ASSERT_EQ(mgr->LoadProject(path, -1), 0);
  mgr->SetProjectOpen(true);
  EXPECT_EQ(pouNames(), (std::vector<AnsiString>{name, name + "_2"}));
  EXPECT_TRUE(reports.empty());
  SetInfoReportHook(nullptr);
  ASSERT_EQ(mgr->CloseProject(), 0);
}

TEST_P(ProjectRoundTripTest, TheShippedExampleIsWrittenAsItsTree) {
  const std::string path = root + "/proj/Plant.dpk";
  std::filesystem::copy_file(ORV_EXAMPLE_PROJECT, path);
  GetAppInfo()->PackedProjects = true;
  ASSERT_EQ(mgr->LoadProject(path, -1), 0);
  mgr->SetProjectOpen(true);
  ExpectTextsOfTheTree();
  ASSERT_EQ(mgr->CloseProject(), 0);
}

TEST_P(ProjectRoundTripTest, SavingAsThePackedClassIsRefused) {
  const std::string path = root + "/proj/Plant.lsp";
  std::unique_ptr<TCustomXItem> project(CreateXItem(10000, "P", 0));
  EXPECT_EQ(mgr->SaveItemFile(path, 7, project.get(), GetParam(), -1), 15510);
  EXPECT_FALSE(FileExists(path));
}

INSTANTIATE_TEST_SUITE_P(PackedAndPlain, ProjectRoundTripTest, ::testing::Bool());

}  // namespace
