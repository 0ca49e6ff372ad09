#include "project/AppProfile.h"

#include "ProjectTestSupport.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/BrowserHelp.h"
#include "core/CommandQueue.h"
#include "core/TextHelpers.h"
#include "project/LuaScriptItems.h"
#include "project/PasswordHash.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <sched.h>
#include <unistd.h>

using namespace ptest;

namespace {

// The profile's element as text without the item ids (a copy loaded beside
// the original gets ids of its own), for comparing whole saves.
std::string ApfText(_xmlNode* element) {
  xmlBufferPtr buffer = xmlBufferCreate();
  xmlNodeDump(buffer, element->doc, element, 0, 0);
  std::string text(reinterpret_cast<const char*>(xmlBufferContent(buffer)));
  xmlBufferFree(buffer);
  for (std::size_t at = text.find(" id=\""); at != std::string::npos; at = text.find(" id=\"", at))
    text.erase(at, text.find('"', at + 5) + 1 - at);
  return text;
}

class AppProfileTest : public ModelTest {
 protected:
  TXmlDoc doc;
  TAppInfo savedInfo;
  std::filesystem::path userData;

  void SetUp() override {
    ModelTest::SetUp();
    savedInfo = *GetAppInfo();
    // The projects folder resolves below the user's data folder.
    userData = std::filesystem::temp_directory_path() / ("orv-apf-" + std::to_string(getpid()));
    std::filesystem::create_directories(userData);
    GetAppPaths()->SetUserDataFolder(userData.string() + "/");
    GetAppInfo()->GuiMode = false;
    GetAppInfo()->BrowserHelp = GetAppInfo()->ServerLink = GetAppInfo()->LuaEnabled = false;
    GetAppInfo()->RemoteServerAccess = false;
  }
  void TearDown() override {
    SetLibraryRepositoryHooks(nullptr, nullptr);
    ReleaseAppPaths();
    std::filesystem::remove_all(userData);
    *GetAppInfo() = savedInfo;
    ModelTest::TearDown();
  }

  TAppProfile* NewProfile() { return dynamic_cast<TAppProfile*>(NewRoot(kAppProfileType, "Environment")); }

  // The profile saved as the environment context file holds it.
  _xmlNode* Save(TCustomXItem* profile) {
    _xmlNode* holder = doc.NewElement("File");
    EXPECT_EQ(profile->SaveToXml(holder, -1, false), 0);
    return holder->children;
  }
  std::unique_ptr<TAppProfile> Load(_xmlNode* element, int& result) {
    TCustomXItem* item = CreateItemFromXml(element, -1, result, 0);
    return std::unique_ptr<TAppProfile>(dynamic_cast<TAppProfile*>(item));
  }
  static _xmlNode* Section(_xmlNode* element, const char* name) {
    return TCustomXItem::FindXmlChild(TCustomXItem::FindXmlChild(element, "PrivateData"), name);
  }
};

TEST_F(AppProfileTest, NewProfileHoldsTheDefaults) {
  TAppProfile* p = NewProfile();
  ASSERT_NE(p, nullptr);
  const TAppProfileSettings& s = p->settings;
  EXPECT_EQ(s.log_enable, 1);
  EXPECT_EQ(s.file_log_enable, 1);
  EXPECT_EQ(s.max_log_files, 10);
  EXPECT_EQ(s.max_log_file_size, 10000000);
  EXPECT_EQ(p->CategoryMask(), 1u | 2u | 4u | 64u);  // Info, Status, Events, Errors
  EXPECT_EQ(s.cur_language, 2048);
  EXPECT_GE(s.program_seed, 0);
  EXPECT_LT(s.program_seed, 16777216);
  EXPECT_EQ(s.listen_port, 2500);
  EXPECT_EQ(s.listen_enabled, 0);  // serving other programs is the user's choice
  EXPECT_EQ(std::string(s.listen_bind), "127.0.0.1");
  EXPECT_EQ(s.lua_init_threads, 5);
  EXPECT_EQ(s.lua_max_threads, 30);
  EXPECT_EQ(s.request_auth, 1);  // clients authenticate unless the user says otherwise
  EXPECT_TRUE(p->vendor_list.empty());
  ASSERT_EQ(p->yes_no_list()->Count(), 2);
  EXPECT_EQ(p->yes_no_list()->Strings(0), "No");
  EXPECT_EQ(p->yes_no_list()->Strings(1), "Yes");
  EXPECT_EQ(p->st.st_col_nro + p->st.st_col_addr + p->st.st_col_flags, 0);
  EXPECT_EQ(p->gv.gv_sorted_col + p->lv.lv_col_flags + p->lv.lv_sorted_col, 0);
  EXPECT_EQ(p->texts.libs_doc_default_type, ".rst");
  EXPECT_EQ(p->selection_text, "click to select");
  EXPECT_EQ(Shape(p), "100100(12000(12100))");
  EXPECT_TRUE(p->IsOfType(kAppProfileType));
  EXPECT_FALSE(p->IsOfType(100110));
}

TEST_F(AppProfileTest, LoadKeepsWhatWasReadBeforeAFault) {
  TAppProfile* p = NewProfile();
  p->settings.max_log_files = 33;
  p->settings.help_mode = 1;
  p->settings.lua_init_threads = 9;
  _xmlNode* saved = Save(p);
  _xmlNode* data = TCustomXItem::FindXmlChild(saved, "PrivateData");
  xmlNodePtr lua = Section(saved, "LUA");
  xmlUnlinkNode(lua);
  xmlFreeNode(lua);
  int result = 0;
  auto loaded = Load(saved, result);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(result, 15454);
  EXPECT_EQ(loaded->settings.max_log_files, 33);
  EXPECT_EQ(loaded->settings.help_mode, 1);
  EXPECT_EQ(loaded->settings.lua_init_threads, 5);

  // A number that is no number ends the load with the same message, no exception.
  _xmlNode* again = Save(p);
  xmlSetProp(Section(again, "SERVER_PARMS"), BAD_CAST "listen_port", BAD_CAST "abc");
  auto bad = Load(again, result);
  EXPECT_EQ(result, 15454);
  ASSERT_NE(bad, nullptr);
  EXPECT_EQ(bad->settings.listen_port, 2500);
  (void)data;
}

TEST_F(AppProfileTest, LoadedValuesAndTheirFallBacks) {
  TAppProfile* p = NewProfile();
  _xmlNode* saved = Save(p);
  _xmlNode* logger = Section(saved, "LOGGER");
  for (const char* key : {"log_Info", "log_Status", "log_Events", "log_Errors"})
    xmlSetProp(logger, BAD_CAST key, BAD_CAST "0");
  xmlSetProp(logger, BAD_CAST "log_UserL3", BAD_CAST "1");
  xmlUnsetProp(Section(saved, "PROJECT"), BAD_CAST "local_help_folder");
  xmlSetProp(Section(saved, "SERVER_PARMS"), BAD_CAST "request_auth", BAD_CAST "0");
  _xmlNode* vendors = xmlNewChild(TCustomXItem::FindXmlChild(saved, "PrivateData"), nullptr, BAD_CAST "VENDOR_LIST",
                                  nullptr);
  xmlSetProp(vendors, BAD_CAST "001_brand_id", BAD_CAST "5");
  xmlSetProp(vendors, BAD_CAST "002_brand_id", BAD_CAST "0");
  xmlSetProp(vendors, BAD_CAST "003_brand_id", BAD_CAST "7");
  int result = -1;
  auto loaded = Load(saved, result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(loaded->CategoryMask(), 2048u);
  EXPECT_EQ(loaded->settings.local_help_folder, GetExeFolder() + "docs/");
  EXPECT_EQ(loaded->vendor_list, (std::vector<std::int32_t>{5, 0}));
  // A stored 0 is the user's choice and stays.
  EXPECT_EQ(loaded->settings.request_auth, 0);
  // The vendor list is read, never written.
  EXPECT_EQ(Section(Save(loaded.get()), "VENDOR_LIST"), nullptr);

  // A new port is saved but used only from the next load.
  loaded->settings.listen_port = 2600;
  _xmlNode* next = Save(loaded.get());
  EXPECT_EQ(loaded->active_listen_port, 2500);
  auto reloaded = Load(next, result);
  EXPECT_EQ(reloaded->active_listen_port, 2600);
}

// A path the context file or a project names (written by hand, or by
// another program) whose letters the program's texts cannot hold is not
// taken, and the load says so naming it as written: read with '?' in their
// places, the repository, the help folder, the start project or a script
// item's file would be other files. One they hold is taken as written.
TEST_F(AppProfileTest, APathTheTextsCannotHoldIsNotTakenAndTheLoadSaysSo) {
  std::vector<std::string> reports;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { reports.push_back(AnsiToShownUtf8(text)); });
  const std::string omega = "/srv/\xce\xa9mega/";
  TAppProfile* p = NewProfile();
  _xmlNode* saved = Save(p);
  struct Row {
    _xmlNode* element;
    const char* key;
  } rows[] = {{saved, "external_library_folder"},          {saved, "external_editor"},
              {saved, "libs_doc_default_folder"},          {Section(saved, "PROJECT"), "local_help_folder"},
              {Section(saved, "PROJECT"), "start_project_name"}, {Section(saved, "PROJECT"), "project_folder"},
              {Section(saved, "LUA"), "lua_pack_path"}};
  for (const Row& row : rows) xmlSetProp(row.element, BAD_CAST row.key, BAD_CAST omega.c_str());
  int result = -1;
  auto loaded = Load(saved, result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(loaded->texts.external_library_folder, "");
  EXPECT_EQ(loaded->texts.external_editor, "");
  EXPECT_EQ(loaded->texts.libs_doc_default_folder, "");
  EXPECT_EQ(loaded->settings.local_help_folder, GetExeFolder() + "docs/");
  EXPECT_EQ(loaded->settings.start_project_name, "");
  EXPECT_EQ(loaded->settings.project_folder, p->settings.project_folder);
  EXPECT_EQ(loaded->settings.lua_pack_path, "");
  ASSERT_EQ(reports.size(), std::size(rows));
  for (const std::string& report : reports) EXPECT_NE(report.find(omega), std::string::npos) << report;
  for (const Row& row : rows) {
    std::size_t naming = 0;
    for (const std::string& report : reports) naming += report.find(std::string("(") + row.key + ")") != std::string::npos;
    EXPECT_EQ(naming, 1u) << row.key;
  }

  // A script item's file, and a name the texts hold, taken as written.
  TLuaScript script("script", 12200, 2);
  script.FileName = "/s/x.lua";
  _xmlNode* holder = doc.NewElement("File");
  ASSERT_EQ(script.SaveToXml(holder, -1, false), 0);
  for (const std::string& name : {omega + "x.lua", std::string("/s/\xc3\xa7\xc3\xa3o.lua")}) {
    SCOPED_TRACE(name);
    reports.clear();
    xmlSetProp(holder->children, BAD_CAST "file_name", BAD_CAST name.c_str());
    std::unique_ptr<TCustomXItem> read(CreateItemFromXml(holder->children, -1, result, 0));
    auto* loadedScript = dynamic_cast<TLuaScript*>(read.get());
    ASSERT_NE(loadedScript, nullptr);
    const bool held = name.find("\xce") == std::string::npos;
    EXPECT_EQ(loadedScript->FileName, held ? Utf8ToAnsi(name) : AnsiString());
    EXPECT_EQ(reports.size(), held ? 0u : 1u);
  }
  SetInfoReportHook(nullptr);
}

TEST_F(AppProfileTest, ParallelCompileJobsDefaultToTheCoresAndAreKept) {
  cpu_set_t allowed;
  ASSERT_EQ(0, sched_getaffinity(0, sizeof allowed, &allowed));
  TAppProfile* p = NewProfile();
  EXPECT_EQ(p->settings.build_jobs, CPU_COUNT(&allowed));
  {
    // Pinned to one core, as taskset or a container's cpuset leaves a build.
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(0, sched_setaffinity(0, sizeof one, &one));
    const std::int32_t pinned = DefaultBuildJobs();
    ASSERT_EQ(0, sched_setaffinity(0, sizeof allowed, &allowed));
    EXPECT_EQ(pinned, 1);
  }
  p->settings.build_jobs = 3;
  p->settings.object_cache_mib = 2048;
  int result = -1;
  auto loaded = Load(Save(p), result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(loaded->settings.build_jobs, 3);
  EXPECT_EQ(loaded->settings.object_cache_mib, 2048);
  // A file written before the setting existed loads with the default.
  _xmlNode* older = Save(p);
  xmlUnsetProp(Section(older, "PROJECT"), BAD_CAST "build_jobs");
  xmlUnsetProp(Section(older, "PROJECT"), BAD_CAST "object_cache_mib");
  auto old = Load(older, result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(old->settings.build_jobs, DefaultBuildJobs());
  EXPECT_EQ(old->settings.object_cache_mib, kDefaultObjectCacheMib);
}

TEST_F(AppProfileTest, WholeContextFileSavesAndLoadsBackEqual) {
  TAppProfile* p = NewProfile();
  p->settings.lua_pack_path = "/opt/lua/?.lua";
  p->settings.online_help_url = "https://docs.example/orv";
  p->settings.local_help_folder = "/opt/orv/docs\\";
  p->settings.start_project_name = "C:\\plant\\Boiler.lsp";
  p->Panels.main_width = 1234;
  p->SetPropertyWidth(10000, 321);
  p->gv.gv_col_name = 200;
  p->texts.external_library_folder = "C:\\libs\\";
  p->texts.external_editor = "gedit \xE7";
  TCustomXItem* scripts = p->GetChild(0)->GetChild(0);
  ASSERT_NE(scripts->AddNewChild(12200, 0), nullptr);
  const std::string first = ApfText(Save(p));
  int result = -1;
  auto loaded = Load(Save(p), result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(ApfText(Save(loaded.get())), first);

  // Saved again after a load that found no layout table for the item types.
  _xmlNode* noParms = Save(p);
  xmlNodePtr parms = Section(noParms, "PROPERTY_PARMS");
  xmlUnlinkNode(parms);
  xmlFreeNode(parms);
  auto partial = Load(noParms, result);
  ASSERT_EQ(result, 0);
  auto back = Load(Save(partial.get()), result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(back->GetPropertyWidth(10000), ItemTypes().GetPropertyWidth(10000));
  EXPECT_EQ(back->gv.gv_col_name, 200);
  EXPECT_EQ(back->settings.lua_pack_path, "/opt/lua/?.lua");
}

TEST_F(AppProfileTest, ListenServerPasswordIsKeptHashed) {
  TAppProfile* p = NewProfile();
  _xmlNode* saved = Save(p);
  AnsiString scrambled;
  ScrambleText("s3cret", scrambled, false);
  xmlUnsetProp(Section(saved, "SERVER_PARMS"), BAD_CAST "password");
  XmlWriteStringAttr(Section(saved, "SERVER_PARMS"), "password", scrambled);
  int result = -1;
  auto loaded = Load(saved, result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(loaded->settings.password.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(PasswordMatches(loaded->settings.password, "s3cret"));
  const AnsiString written = TXmlDoc::Attr(Section(Save(loaded.get()), "SERVER_PARMS"), "password");
  EXPECT_TRUE(PasswordMatches(written, "s3cret"));
  EXPECT_EQ(written.find(scrambled), AnsiString::npos);
}

TEST_F(AppProfileTest, CoreServicesReadTheLoadedProfile) {
  EXPECT_TRUE(IsAuthRequired());  // nothing loaded
  TAppProfile* p = NewProfile();
  p->settings.request_auth = 0;
  EXPECT_FALSE(IsAuthRequired());

  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "orv-apf-doc";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  p->texts.libs_doc_default_folder = folder.string();
  p->texts.libs_doc_default_type = ".md";
  EXPECT_EQ(GetAppSupport()->ExportDocumentationFile("", "Pump", "text", false), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "pump.md"));
  std::filesystem::remove_all(folder);
}

// ---- the property page ----

class AppProfilePageTest : public AppProfileTest {
 protected:
  TVisibilityEditor editor;
  TAppProfile* p = nullptr;
  void SetUp() override {
    AppProfileTest::SetUp();
    p = NewProfile();
  }
  void Build() {
    p->BeginPropertyTable();
    p->CustomizeView(&editor);
    p->BuildPropertyRows(&editor);
  }
  int Posted(UINT msg, WPARAM* w = nullptr) {
    int n = 0;
    for (const Notice& x : Notices())
      if (x.Msg == msg) {
        ++n;
        if (w) *w = x.W;
      }
    return n;
  }
};

TEST_F(AppProfilePageTest, RowsFollowTheApplicationOptions) {
  Build();
  EXPECT_EQ(p->PropertyCount(), 6 + 3 + 20);  // the profile's folders, the build's jobs and cache, then the log group
  EXPECT_EQ(p->FindProperty(28120), nullptr);
  bool accepted = false;
  EditRow(*p, 39161, "3", &editor, &accepted);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(p->settings.build_jobs, 3);
  EditRow(*p, 39162, "4096", &editor, &accepted);
  EXPECT_TRUE(accepted);
  EXPECT_EQ(p->settings.object_cache_mib, 4096);
  GetAppInfo()->GuiMode = GetAppInfo()->BrowserHelp = GetAppInfo()->ServerLink = true;
  GetAppInfo()->LuaEnabled = GetAppInfo()->RemoteServerAccess = true;
  Build();
  EXPECT_EQ(p->PropertyCount(), 6 + 3 + 42 + 1 + 3);  // with the listen server's switch, address and largest transfer
  ASSERT_NE(p->FindProperty(38537), nullptr);
  ASSERT_NE(p->FindProperty(28144), nullptr);
  EXPECT_TRUE(p->FindProperty(28144)->Flags & pfReadOnly);
}

TEST_F(AppProfilePageTest, LogSwitchesFollowEachOther) {
  Build();
  DWORD response = EditRow(*p, 28102, "0", &editor);  // Enable Log: No
  EXPECT_EQ(p->settings.file_log_enable, 0);
  EXPECT_EQ(p->settings.log_enable, 0);
  EXPECT_TRUE(response & prfCollapse);
  WPARAM w = 99;
  EXPECT_EQ(Posted(WM_LOG_SWITCH, &w), 1);
  EXPECT_EQ(w, 0u);

  bool accepted = true;
  EditRow(*p, 28123, "20", &editor, &accepted);  // file logging is off: refused
  EXPECT_FALSE(accepted);
  EXPECT_EQ(p->settings.max_log_files, 10);
  EditRow(*p, 28123, "0", &editor, &accepted);
  EXPECT_TRUE(accepted);

  EditRow(*p, 28121, "1", &editor);  // Log file enable: Yes
  EXPECT_EQ(p->settings.log_enable, 1);
  EXPECT_TRUE(editor.Visible[28122]);
  EXPECT_TRUE(editor.Visible[28123]);
  EXPECT_EQ(Posted(WM_LOG_SWITCH, &w), 2);
  EXPECT_EQ(w, 1u);
}

TEST_F(AppProfilePageTest, CredentialsAndHelpFolder) {
  GetAppInfo()->ServerLink = GetAppInfo()->BrowserHelp = true;
  p->SetServerPassword("pw");
  AnsiString scrambledUser;
  ScrambleText("ana", scrambledUser, false);
  p->settings.userName = scrambledUser;
  Build();
  EXPECT_EQ(p->shown_password, "##########");
  EXPECT_EQ(p->shown_user_name, "ana");
  EXPECT_TRUE(p->FindProperty(28153)->Flags & pfMasked);

  EditRow(*p, 28153, "new pw", &editor);
  EXPECT_TRUE(PasswordMatches(p->settings.password, "new pw"));
  EditRow(*p, 28152, "bia", &editor);
  AnsiString user;
  ScrambleText(p->settings.userName, user, true);
  EXPECT_EQ(user, "bia");

  ui.QueueFileName("/opt/orv/help");
  DWORD response = 0;
  p->PropertyActivated(28157, response, &editor);
  EXPECT_EQ(p->settings.local_help_folder, "/opt/orv/help\\");
  EXPECT_NE(GetBrowserHelp()->LocalBaseUrl.find("/opt/orv/help"), AnsiString::npos);
  EXPECT_TRUE(p->Modified);
  p->Modified = false;
  ui.QueueCancel();
  p->PropertyActivated(28157, response, &editor);
  EXPECT_EQ(p->settings.local_help_folder, "/opt/orv/help\\");
  EXPECT_FALSE(p->Modified);
}

TEST_F(AppProfilePageTest, RepositoryFolder) {
  int unloads = 0, reloads = 0, reloadResult = 0;
  SetLibraryRepositoryHooks([&] { return ++unloads, 0; }, [&] { return ++reloads, reloadResult; });
  Build();
  EditRow(*p, 31491, "C:\\libs", &editor);
  EXPECT_EQ(p->texts.external_library_folder, "C:\\libs\\");
  EditRow(*p, 31491, "D:\\lib2\\", &editor);
  EXPECT_EQ(p->texts.external_library_folder, "D:\\lib2\\");

  ui.QueueFileName("D:\\lib2");  // the stored folder once more
  DWORD response = 0;
  p->PropertyActivated(31492, response, &editor);
  EXPECT_EQ(response, 0u);
  EXPECT_EQ(unloads + reloads, 0);

  reloadResult = 35030;
  ui.QueueFileName("/missing/libs");
  p->PropertyActivated(31492, response, &editor);
  EXPECT_EQ(response, prfRebuild);
  EXPECT_EQ(p->texts.external_library_folder, "/missing/libs\\");
  EXPECT_EQ(unloads, 1);
  EXPECT_EQ(reloads, 1);
  EXPECT_EQ(Posted(WM_PROJECT_TREE_REFRESH), 1);
  EXPECT_EQ(services.Asked, (std::vector<int>{35030}));
}

TEST_F(AppProfilePageTest, ResetOfTheProfileSettings) {
  p->gv.gv_col_name = 200;
  p->selection_text = "x";
  p->texts = {"ed", "C:\\libs\\", "C:\\docs\\", ".txt"};
  p->ResetDefaults(0);
  EXPECT_EQ(p->gv.gv_col_name, 200);
  p->ResetDefaults(1);
  EXPECT_EQ(p->gv.gv_col_name, 0);
  EXPECT_EQ(p->selection_text, "click to select");
  EXPECT_EQ(p->texts.libs_doc_default_type, ".rst");
  EXPECT_EQ(p->texts.external_editor, "ed");
  EXPECT_EQ(p->texts.external_library_folder, "C:\\libs\\");
  EXPECT_EQ(p->texts.libs_doc_default_folder, "C:\\docs\\");
}

}  // namespace
