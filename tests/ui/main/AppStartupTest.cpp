#include "MainWindowSupport.h"

#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "items/ItemHooks.h"
#include "items/ItemToXml.h"
#include "project/ExternalLibraries.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "sys/StringList.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/ScriptsMenu.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

using mainwindowtest::PumpAll;

TAppProfileModel* StartupPreferences() {
  return dynamic_cast<TAppProfileModel*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)));
}

class AppStartupTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void WriteText(const std::string& path, const std::string& text) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // The texts the boxes showed, in order.
  std::vector<AnsiString> BoxTexts() {
    std::vector<AnsiString> texts;
    for (const TUiCall& c : ui.Calls())
      if (c.Kind == TUiCallKind::MessageBox) texts.push_back(c.Text);
    return texts;
  }
  // Commands queued on the main queue from now on: (code, script path).
  std::vector<std::pair<int, AnsiString>> RecordCommands() {
    std::vector<std::pair<int, AnsiString>> none;
    GetCommandQueue()->Queue->Factory = [this](int code, const AnsiString& params) -> ICommand* {
      TAnsiMarshallReader reader(params);
      AnsiString path;
      reader.GetString(path);
      queued.emplace_back(code, path);
      return nullptr;
    };
    return none;
  }
  std::vector<std::pair<int, AnsiString>> queued;
};

TEST_F(AppStartupTest, StartPreparesTheEnvironmentAndShutdownUndoesTheExclusion) {
  Create();
  ASSERT_FALSE(form->FStartupFailed);
  // The projects folder is made with the window.
  EXPECT_EQ(GetAppInfo()->ProjectsFolder, root + "data/orv_projects/");
  EXPECT_TRUE(DirectoryExists(root + "data/orv_projects"));
  EXPECT_EQ(GetAppSupport()->Mode, 1);
  ASSERT_NE(ExcludedItemTypes(), nullptr);
  // What the program derives from the project: the symbol caches, the
  // device's run information and the libraries' cache.
  EXPECT_EQ(*ExcludedItemTypes(), (std::vector<int>{5056, 60000, 10405}));
  EXPECT_NE(TExternalLibraries::GetInstance(), nullptr);
  // The release notice closes every start, in Portuguese only.
  const std::vector<AnsiString> texts = BoxTexts();
  ASSERT_FALSE(texts.empty());
  EXPECT_NE(texts.back().find("vers\xe3o do programa"), AnsiString::npos);
  EXPECT_EQ(texts.back().find("||"), AnsiString::npos);
  // A symbol cache in a saved project leaves no element while the window runs.
  TCustomXItem* project = CreateXItem(10000, "Plant", 0);
  TCustomXItem* cache = CreateXItem(5056, "Cache", 0);
  ASSERT_NE(project, nullptr);
  ASSERT_NE(cache, nullptr);
  project->InsertChild(cache);
  const std::string cacheClass = ItemTypes().GetClassName(5056);
  auto saved = [&] {
    TItemList items{project};
    TItemToXML writer("ORVANTA", "Orvanta", "19000", "prj", 1);
    int size = 0;
    char* block = writer.SaveToMemory(&items, size, false, -1, false);
    const std::string text = block ? std::string(block, size) : std::string();
    delete[] block;
    return text;
  };
  EXPECT_EQ(saved().find("<" + cacheClass), std::string::npos);
  form->Close();
  EXPECT_NE(saved().find("<" + cacheClass), std::string::npos);
  delete project;
  // The writer skips nothing any more, the repository is gone.
  EXPECT_EQ(ExcludedItemTypes(), nullptr);
  EXPECT_EQ(TExternalLibraries::GetInstance(), nullptr);
}

TEST_F(AppStartupTest, EarlierElementNamesLoadWithTheirExactSpelling) {
  Create();
  TCustomXItem* project = CreateXItem(10000, "Plant", 0);
  ASSERT_NE(project, nullptr);
  TItemList items{project};
  TItemToXML writer("ORVANTA", "Orvanta", "19000", "prj", 1);
  int size = 0;
  char* block = writer.SaveToMemory(&items, size, false, -1, false);
  ASSERT_NE(block, nullptr);
  const std::string saved(block, size);
  delete[] block;
  delete project;
  const std::string className = ItemTypes().GetClassName(10000);
  for (auto [name, loads] : {std::pair{"TConfiguration", true}, {"tconfiguration", false}}) {
    SCOPED_TRACE(name);
    std::string text = saved;
    for (std::size_t at = text.find("<" + className); at != std::string::npos; at = text.find("<" + className, at))
      text.replace(at + 1, className.size(), name);
    for (std::size_t at = text.find("</" + className); at != std::string::npos; at = text.find("</" + className, at))
      text.replace(at + 2, className.size(), name);
    TItemToXML reader;
    TItemList loaded;
    const int r = reader.LoadFromMemory(text.data(), static_cast<int>(text.size()), &loaded, false, -1, 2);
    const bool isProject = r == 0 && loaded.size() == 1 && loaded.front()->TypeId == 10000;
    EXPECT_EQ(isProject, loads) << r;
    for (TCustomXItem* item : loaded) delete item;
  }
}

TEST_F(AppStartupTest, PackedProjectArgumentsBecomeTheStartProject) {
  Create();
  TAppProfileModel* profile = StartupPreferences();
  ASSERT_NE(profile, nullptr);
  struct Case {
    std::vector<AnsiString> args;
    AnsiString start;
    MessageId result;
  } cases[] = {
      {{"orvanta", "/p/Plant.DPK"}, "/p/Plant.DPK", 0},
      {{"orvanta", "/p/A.dpk", "/p/B.dpk"}, "/p/B.dpk", 0},
      // Any other word is refused by name, never passed over.
      {{"orvanta", "/p/Plant.lsp"}, "saved", 39386},
      {{"orvanta", "/p/Notes.txt"}, "saved", 39386},
      {{"orvanta"}, "saved", 0},
  };
  for (const Case& c : cases) {
    profile->startup_project = "saved";
    form->FCommandLineArg.clear();
    bool closeAfterStart = false;
    EXPECT_EQ(form->ProcessCommandLine(c.args, closeAfterStart), c.result) << c.args.back();
    EXPECT_EQ(profile->startup_project, c.start) << c.args.back();
    EXPECT_EQ(form->FCommandLineArg, c.args.size() > 1 ? c.args.back() : AnsiString());
    // The refusal names the word, as the start shows it; shown, it leaves
    // no name behind for the next text.
    if (c.result != 0) {
      const AnsiString said = GetMessageText(c.result);
      EXPECT_NE(said.find(c.args.back()), AnsiString::npos) << said;
    }
  }
}

TEST_F(AppStartupTest, AStartProjectOnTheCommandLineIsOpenedAtStart) {
  // A saved start project that a missing one on the command line must not erase.
  Create();
  StartupPreferences()->settings.start_project_name = root + "proj/Saved.dpk";
  form->Close();
  delete form;
  form = nullptr;
  FreeLoadedItems();
  ui.Clear();
  // A name that is not there: the start looks for it and says so.
  TModelHandlers::StartupArguments() = {"orvanta", root + "proj/Plant.DPK"};
  Create();
  EXPECT_EQ(BoxesWith(40300), 1u);
  EXPECT_EQ(StartupPreferences()->settings.start_project_name, root + "proj/Saved.dpk");
  delete form;
  form = nullptr;
  FreeLoadedItems();
  ui.Clear();
  // A project file of the other class is no start project: the start refuses
  // it by name and the saved one stays as it was.
  TModelHandlers::StartupArguments() = {"orvanta", root + "proj/Plant.lsp"};
  Create();
  const AnsiString refused = MessageTextWith(39386, {root + "proj/Plant.lsp", GetMessageText(39387)});
  std::size_t told = 0;
  for (const AnsiString& text : BoxTexts()) told += text.find(refused) != AnsiString::npos;
  EXPECT_EQ(told, 1u);
  EXPECT_EQ(StartupPreferences()->settings.start_project_name, root + "proj/Saved.dpk");
}

TEST_F(AppStartupTest, AHelpMapThatCannotBeWrittenEndsTheStartAfterTheNotice) {
  // The start project exists; it must not be opened.
  const std::string plant = root + "proj/Plant.dpk";
  WriteText(plant, "not opened");
  WriteText(root + "data/libHelpMap.txt", "");
  chmod((root + "data/libHelpMap.txt").c_str(), 0444);
  TModelHandlers::StartupArguments() = {"orvanta", plant};
  Create();
  EXPECT_TRUE(form->FStartupFailed);
  EXPECT_EQ(form->FExitStatus, 1);
  EXPECT_FALSE(GetProjectFileManager()->ProjectOpen);
  const std::vector<AnsiString> texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  // Named, with the reason.
  EXPECT_NE(texts[0].find(root + "data/libHelpMap.txt: "), AnsiString::npos) << texts[0];
  EXPECT_NE(texts[1].find("vers\xe3o do programa"), AnsiString::npos);
}

TEST_F(AppStartupTest, ARepositoryThatDoesNotLoadIsShownAndTheStartGoesOn) {
  Create();
  LoadedAppProfile()->texts.external_library_folder = root + "gone/";
  form->Close();
  delete form;
  form = nullptr;
  FreeLoadedItems();
  ui.Clear();
  Create();
  EXPECT_FALSE(form->FStartupFailed);
  EXPECT_EQ(TExternalLibraries::GetInstance(), nullptr);
  const std::vector<AnsiString> texts = BoxTexts();
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[0].find(GetMessageText(35030)), AnsiString::npos);
  EXPECT_EQ(StartNotices(), 1u);
}

TEST_F(AppStartupTest, ScriptsMenuEntriesRunTheLineTheyCameFrom) {
  const std::string scripts = root + "data/scripts/";
  WriteText(scripts + "menu.txt",
            "Build,make.lua\n"
            "\n"
            "Check, C:\\tools\\check.lua\n"
            "Deploy,site,north.lua\n"
            ",empty.lua\n"
            "X,one.lua\n"
            "   Lead,lead.lua\n"
            "Run  ,  /opt/run.lua  \r\n"
            "S,x\n"
            "no comma here\n");
  Create();
  RecordCommands();
  TMenuItem* submenu = GetMainFormServices()->FindMenuItem(form->MainMenu1, "Scripts");
  ASSERT_NE(submenu, nullptr);
  EXPECT_TRUE(submenu->Visible());
  struct Entry {
    AnsiString caption;
    int tag;
    AnsiString runs;  // "" runs nothing
  } expected[] = {
      {"Build", 0, scripts + "make.lua"},
      {"Check", 2, ExpandFileName("C:\\tools\\check.lua")},
      {"Deploy", 3, scripts + "site,north.lua"},
      {"", 4, ""},
      {"X", 5, ""},
      {"Lead", 6, scripts + "lead.lua"},
      {"Run  ", 7, "/opt/run.lua"},
      {"S", 8, ""},
  };
  ASSERT_EQ(submenu->Count(), static_cast<int>(std::size(expected)));
  for (int i = 0; i < submenu->Count(); ++i) {
    const Entry& e = expected[i];
    TMenuItem* item = submenu->Items(i);
    EXPECT_EQ(item->Caption(), e.caption);
    EXPECT_EQ(item->Tag, e.tag);
    queued.clear();
    item->Click();
    PumpAll();
    if (e.runs.empty()) {
      EXPECT_TRUE(queued.empty()) << e.tag;
    } else {
      ASSERT_EQ(queued.size(), 1u) << e.tag;
      EXPECT_EQ(queued[0].first, app_commands::MaExecuteScript);
      EXPECT_EQ(queued[0].second, e.runs);
    }
  }
  // A shortened file: the entries stay, a line that is gone runs nothing.
  WriteText(scripts + "menu.txt", "Build,make.lua\n");
  queued.clear();
  submenu->Items(1)->Click();
  PumpAll();
  EXPECT_TRUE(queued.empty());
}

TEST_F(AppStartupTest, ScriptsMenuWithoutUsableLinesIsHidden) {
  for (const char* content : {"", "no comma\n\n   \n"}) {
    if (*content) WriteText(root + "data/scripts/menu.txt", content);
    Create();
    TMenuItem* submenu = GetMainFormServices()->FindMenuItem(form->MainMenu1, "Scripts");
    ASSERT_NE(submenu, nullptr);
    EXPECT_FALSE(submenu->Visible()) << content;
    EXPECT_EQ(submenu->Count(), 0);
    delete form;
    form = nullptr;
    FreeLoadedItems();
  }
}

// The list file's names reach the disk as written, whatever its encoding,
// or are refused naming them: "Ωscripts/x.lua" read as "?scripts/x.lua"
// ran another file, which anyone may leave there.
TEST_F(AppStartupTest, ScriptsMenuRunsTheNameItsLineWritesOrRefusesIt) {
  const std::string scripts = root + "data/scripts/";
  auto utf16le = [](const std::u16string& text) {
    std::string out("\xFF\xFE");
    for (char16_t u : text) {
      out += static_cast<char>(u & 0xFF);
      out += static_cast<char>(u >> 8);
    }
    return out;
  };
  WriteText(scripts + "?scripts/x.lua", "print('the other file')\n");
  struct Row {
    const char* what;
    std::string content;
    AnsiString caption;
    AnsiString runs;        // "" refused
    std::string refusedAs;  // the name the refusal shows
  } rows[] = {
      {"UTF-8, marked", "\xEF\xBB\xBF" "C\xC3\xA7,a.lua\n", "C\xE7", scripts + "a.lua", ""},
      {"UTF-16, marked", utf16le(u"C\u00e7,a.lua\n"), "C\xE7", scripts + "a.lua", ""},
      {"UTF-8 without a mark", "An\xC3\xA1lise,an\xC3\xA1lise.lua\n", "An\xE1lise", scripts + "an\xE1lise.lua", ""},
      {"1252 without a mark", "An\xE1lise,an\xE1lise.lua\n", "An\xE1lise", scripts + "an\xE1lise.lua", ""},
      {"Greek, marked", "\xEF\xBB\xBF" "Omega,\xCE\xA9scripts/x.lua\n", "Omega", "", "\xCE\xA9scripts/x.lua"},
      {"Greek without a mark", "Omega,\xCE\xA9scripts/x.lua\n", "Omega", "", "\xCE\xA9scripts/x.lua"},
      {"Greek in UTF-16", utf16le(u"Omega,\u03a9scripts/x.lua\n"), "Omega", "", "\xCE\xA9scripts/x.lua"},
      {"CJK caption and script", "\xE8\x84\x9A\xE6\x9C\xAC,/opt/\xE8\x84\x9A.lua\n", "", "", "/opt/\xE8\x84\x9A.lua"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    WriteText(scripts + "menu.txt", row.content);
    Create();
    RecordCommands();
    TMenuItem* submenu = GetMainFormServices()->FindMenuItem(form->MainMenu1, "Scripts");
    ASSERT_NE(submenu, nullptr);
    ASSERT_EQ(submenu->Count(), 1);
    // A caption shows the letters as the file writes them.
    if (!row.caption.empty()) EXPECT_EQ(submenu->Items(0)->Caption(), row.caption);
    else EXPECT_EQ(AnsiToShownUtf8(submenu->Items(0)->Caption()), "\xE8\x84\x9A\xE6\x9C\xAC");
    queued.clear();
    ui.Clear();
    submenu->Items(0)->Click();
    PumpAll();
    if (!row.runs.empty()) {
      ASSERT_EQ(queued.size(), 1u);
      EXPECT_EQ(queued[0].second, row.runs);
      EXPECT_TRUE(BoxTexts().empty());
    } else {
      EXPECT_TRUE(queued.empty()) << (queued.empty() ? AnsiString() : queued[0].second);
      const std::vector<AnsiString> texts = BoxTexts();
      ASSERT_EQ(texts.size(), 1u);
      EXPECT_NE(AnsiToShownUtf8(texts[0]).find(row.refusedAs), std::string::npos) << AnsiToShownUtf8(texts[0]);
    }
    delete form;
    form = nullptr;
    FreeLoadedItems();
  }
}

TEST_F(AppStartupTest, TheStartupScriptIsQueuedOnlyAfterASoundStart) {
  TModelHandlers::StartupArguments() = {"orvanta", "-S", "/s/boot.lua"};
  // The queue is the form's own: the first start shows what is queued.
  bool recorded = false;
  TAppHandlers::DeviceLibraryCheck() = [&] {
    RecordCommands();
    recorded = true;
    return 0;
  };
  Create();
  PumpAll();
  ASSERT_TRUE(recorded);
  ASSERT_EQ(queued.size(), 1u);
  EXPECT_EQ(queued[0].second, "/s/boot.lua");
  delete form;
  form = nullptr;
  FreeLoadedItems();
  queued.clear();
  // A failing library check: the script stays unqueued and the window closes.
  TAppHandlers::DeviceLibraryCheck() = [&] {
    RecordCommands();
    return 35119;
  };
  ui.Clear();
  Create();
  PumpAll();
  TAppHandlers::DeviceLibraryCheck() = nullptr;
  EXPECT_TRUE(queued.empty());
  EXPECT_EQ(BoxesWith(35119), 1u);
  EXPECT_TRUE(form->FStartupFailed);
}

TEST_F(AppStartupTest, ChoosingAResourceMakesItCurrentAndMarksTheConfiguration) {
  Create();
  auto* list = dynamic_cast<TComboBox*>(GetMainFormServices()->FindMainFormComponent("cbResourceList"));
  ASSERT_NE(list, nullptr);
  ASSERT_TRUE(list->OnChange);
  // Without a project nothing is there to mark; nothing breaks either.
  list->Items()->Add("R1");
  list->SetItemIndex(0);
  list->OnChange(list);
  list->SetItemIndex(-1);
  list->OnChange(list);
  // The label and the list through the support object.
  GetAppSupport()->ShowCurrentResource();
  EXPECT_EQ(list->Items()->Count(), 0);
  EXPECT_EQ(form->lbResource->Caption(), "Current resource:");

  // A project with two resources: the list follows the configuration, a choice
  // makes the resource current and the configuration modified.
  GetAppInfo()->PackedProjects = true;
  GetAppInfo()->UseWorkFolder = true;
  TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Line2.dpk");
  PumpAll();
  TCustomXItem* configuration = GetAppSupport()->GetConfiguration();
  ASSERT_NE(configuration, nullptr);
  ASSERT_NE(configuration->CreateChild("Second", ResourceItemType, 0), nullptr);
  GetAppSupport()->FillResourceCombo("Second");
  ASSERT_EQ(list->Items()->Count(), 2);
  EXPECT_EQ(list->ItemIndex(), 1);
  const AnsiString first = list->Items()->Strings(0);
  configuration->SetModified(false);
  list->SetItemIndex(0);
  list->OnChange(list);
  ASSERT_NE(GetAppSupport()->GetCurrentResource(), nullptr);
  EXPECT_EQ(GetAppSupport()->GetCurrentResource()->Name, first);
  EXPECT_TRUE(configuration->IsModified());
}

}  // namespace
