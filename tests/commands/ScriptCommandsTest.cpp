// The script commands driven through their command classes over a private
// application-data folder, with the info panel's lines recorded.
#include "commands/CommandClasses.h"
#include "commands/ScriptCommands.h"
#include "FileTestSupport.h"
#include "LuaChunkSupport.h"
#include "support/Facilities.h"
#include "sys/AsOrdinaryUser.h"
#include "core/AppCommandTable.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "items/ZLibInterface.h"
#include "lua/LuaApi.h"
#include "lua/LuaHost.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/UiServices.h"
#include "transport/core/AnsiMarshallWriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void WriteFile(const fs::path& p, const std::string& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << data;
}

class ScriptCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageLanguage(0);
    root = fs::temp_directory_path() / ("orv_scriptcmd_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
    fs::create_directories(root / "scripts");
    ASSERT_EQ(0, GetAppPaths()->SetAppDataFolder(FromOsPath(root.string()) + "/"));
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
    SetInfoReportHook([this](int page, const AnsiString& text, bool, bool) { lines.push_back({page, text}); });
  }
  void TearDown() override {
    FreeLuaHost();
    SetScriptClock(nullptr);
    SetInfoReportHook(nullptr);
    SetUiServices(nullptr);
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  int Execute(const AnsiString& params) {
    TCmdMaExecuteScript command(app_commands::MaExecuteScript, params);
    return command.Execute();
  }
  static AnsiString Param(const fs::path& p) {
    TAnsiMarshallWriter writer;
    writer.PutString(p.string());
    return writer.Text;
  }
  std::vector<std::string> Page(int page) const {
    std::vector<std::string> out;
    for (const auto& [p, text] : lines)
      if (p == page) out.push_back(text);
    return out;
  }
  // A script that leaves `what` in the file "out.txt" of the root.
  std::string Writes(const std::string& what) const {
    return "local f = io.open('" + (root / "out.txt").string() + "', 'w') f:write(" + what + ") f:close()\n";
  }

  fs::path root;
  TScriptedUiServices ui;
  std::vector<std::pair<int, std::string>> lines;
  static inline int counter = 0;
};

TEST_F(ScriptCommandsTest, ScriptFormsAndTheirReports) {
  const std::string body = Writes("'ran'");
  AnsiString scrambled;
  ScrambleText(body, scrambled, false);
  struct Case {
    const char* file;
    std::string content;
    int result;
    const char* reportedName;
    bool runs;
  } cases[] = {
      {"plain.lua", body, 0, "plain", true},
      {"archive.tar.lua", body, 0, "archive.tar", true},
      {"noext", body, 0, "noext", true},
      {"Packed.LCF", scrambled, 0, "Packed", true},
      {"empty.lua", "", 0, "empty", false},
      {"broken.lua", "this is not lua (", 1, "broken", false},
      // A text that closes the function it once was pasted into: its top
      // level ran on the window's thread, where no ending stops it. It is
      // one chunk, and that chunk does not load.
      {"closes.lua", "end " + body + " function rest()", 1, "closes", false},
      // The same through the file's own UTF-8, which a letter outside the
      // program's texts makes the road.
      {"closes-greek.lua", "end -- \xCE\xB1\n" + body + " function rest()", 1, "closes-greek", false},
      // A first line of '#', as a file run by itself starts, is passed over
      // as Lua's own dofile passes over it, a UTF-8 mark before it too; the
      // lines after it keep their numbers.
      {"shebang.lua", "#!/usr/bin/env lua\n" + body, 0, "shebang", true},
      {"shebang-mark.lua", "\xEF\xBB\xBF#!/usr/bin/lua5.3\n" + body, 0, "shebang-mark", true},
      {"shebang-broken.lua", "#!/usr/bin/env lua\n" + body + "this is not lua (", 1, "shebang-broken", false},
  };
  for (const Case& c : cases) {
    lines.clear();
    fs::remove(root / "out.txt");
    WriteFile(root / "in" / c.file, c.content);
    EXPECT_EQ(c.result, Execute(Param(root / "in" / c.file))) << c.file;
    EXPECT_EQ(c.runs, ReadFile(root / "out.txt") == "ran") << c.file;
    auto info = Page(kInfoPanelPage);
    // A file with letters the program's texts cannot hold is said to have them first.
    if (!info.empty() && info[0].find("Script \"") != 0) info.erase(info.begin());
    ASSERT_GE(info.size(), 1u) << c.file;
    EXPECT_EQ(0u, info[0].find("Script \"" + std::string(c.reportedName) + "\", executado em 0:0")) << info[0];
    if (c.result != 0) {
      // Lua's own reason, at the file and the line.
      ASSERT_EQ(2u, info.size()) << c.file;
      const std::string line = std::string(c.file).rfind("shebang", 0) == 0 ? ":3: " : ":1: ";
      EXPECT_EQ(0u, info[1].find((root / "in" / c.file).string() + line)) << info[1];
    }
  }
}

TEST_F(ScriptCommandsTest, ParametersAndFilesThatRunNothing) {
  fs::create_directories(root / "in" / "folder.lua");
  WriteFile(root / "in" / "odd.lcf", "abc");
  struct Case {
    AnsiString params;
    int result;
    bool reported;
  } cases[] = {
      {"", 15320, true},
      {"i1;", 15320, true},
      {Param(root / "in" / "missing.lua"), 15524, true},
      // A folder is no missing script: it is named with its reason.
      {Param(root / "in" / "folder.lua"), 39381, true},
  };
  for (const Case& c : cases) {
    lines.clear();
    const int rc = Execute(c.params);
    if (c.result == 15320) EXPECT_TRUE(rc >= 15320 && rc <= 15322) << rc;  // the reader's own id
    else EXPECT_EQ(c.result, rc) << c.params;
    EXPECT_EQ(c.reported, !Page(kInfoPanelPage).empty()) << c.params;
  }
  // An undecodable scrambled file runs as an empty script.
  lines.clear();
  EXPECT_EQ(0, Execute(Param(root / "in" / "odd.lcf")));
}

// The command judges the file it runs, whoever gives it (the command line,
// the Scripts menu, a project's item, a script, each spelling the path its
// own way): only a text of the user's own runs; a precompiled chunk, whole
// or damaged, is refused by name, as is a file others may write or one in a
// folder others may write into, and nothing of any of them runs.
TEST_F(ScriptCommandsTest, OnlyTheUsersOwnTextRunsWhoeverAsks) {
  const std::string body = Writes("'ran'");
  // A precompiled chunk of the same script, and one with its operands
  // made absurd, as Lua's string.dump makes them.
  const std::string binary = orvtest::PrecompiledChunkOf(body);
  ASSERT_FALSE(binary.empty());
  std::string damaged = binary;
  for (std::size_t i = 16; i + 4 < damaged.size(); i += 4) damaged[i] = '\xFF';
  const fs::path team = root / "team";
  fs::create_directories(team);
  ASSERT_EQ(0, ::chmod(team.c_str(), 0777));
  struct Case {
    const char* what;
    fs::path file;
    std::string content;
    mode_t mode;
    int result;
  } cases[] = {
      {"the user's own text", root / "in" / "own.lua", body, 0644, 0},
      {"a precompiled chunk", root / "in" / "binary.lua", binary, 0644, 42346},
      {"a damaged precompiled chunk", root / "in" / "damaged.lua", damaged, 0644, 42346},
      {"a precompiled chunk after a \"#\" line", root / "in" / "hashed.lua", "#!/usr/bin/lua\n" + binary, 0644, 42346},
      {"a file others may write", root / "in" / "open.lua", body, 0666, 42335},
      {"in a folder others may write into", team / "shared.lua", body, 0644, 42335},
  };
  std::vector<Case> rows(std::begin(cases), std::end(cases));
  const bool otherUser = orvtest::Have(orvtest::TFacility::OtherUser);
  if (otherUser) rows.push_back({"another user's file", root / "in" / "theirs.lua", body, 0644, 42335});
  // The same file as the start folder's relative name and as given in full.
  const fs::path start = fs::current_path();
  for (const Case& c : rows) {
    WriteFile(c.file, c.content);
    ASSERT_EQ(0, ::chmod(c.file.c_str(), c.mode));
    if (c.file.filename() == "theirs.lua") {
      ASSERT_EQ(0, ::chown(c.file.c_str(), as_ordinary_user::UnusedUid(), 0));
    }
    for (const bool relative : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (relative ? ", named from the start folder" : ""));
      lines.clear();
      fs::remove(root / "out.txt");
      if (relative) fs::current_path(c.file.parent_path());
      const int rc = Execute(Param(relative ? c.file.filename() : c.file));
      fs::current_path(start);
      EXPECT_EQ(c.result, rc);
      EXPECT_EQ(c.result == 0, fs::exists(root / "out.txt"));
      if (c.result == 0) continue;
      std::string said;
      for (const std::string& line : Page(kInfoPanelPage)) said += line + "\n";
      EXPECT_NE(said.find(c.file.filename().string()), std::string::npos) << said;
      if (c.result == 42346) {
        std::string refusal = MessageTextWith(42346, {"\x01"});
        refusal.erase(0, refusal.find('\x01') + 1);
        EXPECT_NE(said.find(refusal), std::string::npos) << said;
      }
    }
  }
}

TEST_F(ScriptCommandsTest, TheLibraryIsOnThePathForOneRun) {
  WriteFile(root / "unpack_scripts" / "scripts_lib" / "helper.lua", "return { value = 'from lib' }\n");
  fs::create_directories(root / "unpack_scripts");
  {
    TCmdMaPackScriptLib pack(app_commands::MaPackScriptLib, "");
    ASSERT_EQ(0, pack.Execute());
  }
  ASSERT_TRUE(fs::exists(root / "scripts" / "scripts_lib.lib"));
  WriteFile(root / "in" / "uses.lua", Writes("require('helper').value"));
  EXPECT_EQ(0, Execute(Param(root / "in" / "uses.lua")));
  EXPECT_EQ("from lib", ReadFile(root / "out.txt"));
  EXPECT_FALSE(fs::exists(root / "scripts" / "scripts_lib"));

  // No free thread: refused, and the unpacked library is gone again.
  std::vector<TScriptThread*> held;
  while (TScriptThread* t = GetLuaHost()->Pool()->Acquire()) held.push_back(t);
  lines.clear();
  EXPECT_EQ(35104, Execute(Param(root / "in" / "uses.lua")));
  EXPECT_FALSE(fs::exists(root / "scripts" / "scripts_lib"));
  EXPECT_EQ((std::vector<std::string>{GetMessageText(35104)}), Page(kInfoPanelPage));
  for (TScriptThread* t : held) GetLuaHost()->Pool()->Release(t);

  // A library that is no container fails the run and leaves nothing behind.
  WriteFile(root / "scripts" / "scripts_lib.lib", "not a group file");
  fs::remove(root / "out.txt");
  EXPECT_NE(0, Execute(Param(root / "in" / "uses.lua")));
  EXPECT_FALSE(fs::exists(root / "out.txt"));
  EXPECT_FALSE(fs::exists(root / "scripts" / "scripts_lib"));
}

// A fresh installation has no scripts folder: the first run makes it; one
// that cannot be made is reported.
TEST_F(ScriptCommandsTest, ScriptsFolderIsMadeOnFirstUse) {
  fs::remove_all(root / "scripts");
  WriteFile(root / "in" / "a.lua", Writes("'ran'"));
  EXPECT_EQ(0, Execute(Param(root / "in" / "a.lua")));
  EXPECT_EQ("ran", ReadFile(root / "out.txt"));
  EXPECT_TRUE(fs::is_directory(root / "scripts"));
  fs::remove_all(root / "scripts");
  WriteFile(root / "scripts", "a file in the way");
  lines.clear();
  EXPECT_EQ(15344, Execute(Param(root / "in" / "a.lua")));
  EXPECT_EQ((std::vector<std::string>{GetMessageText(15344)}), Page(kInfoPanelPage));
}

// The milliseconds are the fraction's three digits: 1.064 s is 0:01.064,
// never 0:01.64, which reads as 640 ms.
TEST(ScriptDurationTest, MillisecondsAreTheFractionsThreeDigits) {
  SetMessageLanguage(0);
  struct Case {
    double ms;
    const char* text;
  } cases[] = {{5, "0:00.005"}, {150, "0:00.150"}, {1064, "0:01.064"}, {3723004, "62:03.004"}, {0, "0:00.000"}};
  for (const Case& c : cases)
    EXPECT_EQ("Script \"x\", executado em " + std::string(c.text) + "\n", FormatScriptDuration("/a/x.lua", c.ms));
}

TEST_F(ScriptCommandsTest, DurationComesFromTheInjectedClock) {
  double now = 1000;
  SetScriptClock([&] { return now += 250; });
  WriteFile(root / "in" / "t.lua", "");
  EXPECT_EQ(0, Execute(Param(root / "in" / "t.lua")));
  EXPECT_EQ("Script \"t\", executado em 0:00.250\n", Page(kInfoPanelPage).at(0));
}

TEST_F(ScriptCommandsTest, PackScript) {
  fs::create_directories(root / "unpack_scripts");
  WriteFile(root / "src" / "Pump.LUA", "print('x')\n");
  WriteFile(root / "scripts" / "Pump.lcf", "older");
  WriteFile(root / "src" / "Empty.lua", "");
  struct Case {
    std::string chosen;  // empty: cancelled
    int result;
    const char* target;
    std::string text;
  } cases[] = {
      {(root / "src" / "Pump.LUA").string(), 0, "Pump.lcf", "print('x')\r\n"},
      {(root / "src" / "Empty.lua").string(), 0, "Empty.lcf", ""},
      {(root / "src" / "gone.lua").string(), 35003, nullptr, ""},
      {"", 15010, nullptr, ""},
  };
  for (const Case& c : cases) {
    if (c.chosen.empty()) ui.QueueCancel();
    else ui.QueueFileName(c.chosen);
    TCmdMaPackScript command(app_commands::MaPackScript, "");
    EXPECT_EQ(c.result, command.Execute()) << c.chosen;
    if (c.target) {
      AnsiString decoded;
      ScrambleText(ReadFile(root / "scripts" / c.target), decoded, true);
      EXPECT_EQ(c.text, decoded) << c.target;
    }
  }
  EXPECT_EQ("print('x')\n", ReadFile(root / "src" / "Pump.LUA"));
  for (const auto& entry : fs::directory_iterator(root / "scripts")) EXPECT_NE(".tmp", entry.path().extension());
  // The chooser starts in a folder made for the purpose.
  fs::remove_all(root / "unpack_scripts");
  ui.QueueCancel();
  lines.clear();
  TCmdMaPackScript command(app_commands::MaPackScript, "");
  EXPECT_EQ(15010, command.Execute());
  EXPECT_TRUE(fs::is_directory(root / "unpack_scripts"));
  EXPECT_TRUE(lines.empty());
}

TEST_F(ScriptCommandsTest, PackScriptLib) {
  // Missing or empty, the sources' folder is there afterwards and named.
  const std::string sources = (root / "unpack_scripts" / "scripts_lib").string();
  {
    TCmdMaPackScriptLib command(app_commands::MaPackScriptLib, "");
    EXPECT_EQ(38592, command.Execute());
  }
  EXPECT_TRUE(fs::is_directory(sources));
  ASSERT_EQ(1u, Page(kInfoPanelPage).size());
  EXPECT_NE(std::string::npos, Page(kInfoPanelPage)[0].find(sources)) << Page(kInfoPanelPage)[0];
  WriteFile(root / "scripts" / "scripts_lib.lib", "earlier");
  {
    TCmdMaPackScriptLib command(app_commands::MaPackScriptLib, "");
    EXPECT_EQ(38592, command.Execute());
  }
  EXPECT_EQ("earlier", ReadFile(root / "scripts" / "scripts_lib.lib"));
  WriteFile(root / "unpack_scripts" / "scripts_lib" / "m.lua", "return 1");
  for (int i = 0; i < 2; ++i) {
    TCmdMaPackScriptLib command(app_commands::MaPackScriptLib, "");
    EXPECT_EQ(0, command.Execute());
  }
  EXPECT_NE("earlier", ReadFile(root / "scripts" / "scripts_lib.lib"));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(root / "scripts")) names.push_back(entry.path().filename().string());
  EXPECT_EQ((std::vector<std::string>{"scripts_lib.lib"}), names);
}

// The packed script and the script library on a disk that fills up or turns
// read-only under the scripts folder: each answers the failure, names the
// file and the reason, and the older file stays as it was, alone.
TEST_F(ScriptCommandsTest, APackTheDiskRefusesNamesTheFileAndKeepsTheOlderOne) {
  SetMessageLanguage(1);
  WriteFile(root / "src" / "Pump.lua", "print('x')\n");
  WriteFile(root / "unpack_scripts" / "scripts_lib" / "m.lua", "return 1");
  const struct {
    int error;
    const char* reason;
  } disks[] = {{ENOSPC, "no space left on the device"}, {EROFS, "read-only file system"}};
  for (const auto& d : disks) {
    SCOPED_TRACE(d.reason);
    const orvtest::TSmallDisk disk((root / "scripts").string(), 256);
    if (!disk.Mounted()) GTEST_SKIP() << "no small disk can be mounted here";
    WriteFile(root / "scripts" / "Pump.lcf", "older");
    WriteFile(root / "scripts" / "scripts_lib.lib", "earlier");
    if (d.error == ENOSPC)
      disk.Fill();
    else
      ASSERT_TRUE(disk.SetReadOnly(true));
    const struct {
      const char* file;
      std::function<int()> run;
    } rows[] = {
        {"Pump.lcf",
         [&] {
           ui.QueueFileName((root / "src" / "Pump.lua").string());
           TCmdMaPackScript command(app_commands::MaPackScript, "");
           return command.Execute();
         }},
        {"scripts_lib.lib",
         [] {
           TCmdMaPackScriptLib command(app_commands::MaPackScriptLib, "");
           return command.Execute();
         }},
    };
    for (const auto& r : rows) {
      SCOPED_TRACE(r.file);
      lines.clear();
      EXPECT_EQ(39200, r.run());
      ASSERT_EQ(1u, Page(kInfoPanelPage).size());
      EXPECT_EQ("Fail to write the file " + (root / "scripts" / r.file).string() + ": " + d.reason,
                Page(kInfoPanelPage)[0]);
    }
    if (d.error == ENOSPC)
      disk.Free();
    else
      ASSERT_TRUE(disk.SetReadOnly(false));
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(root / "scripts"))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"Pump.lcf", "scripts_lib.lib"}), names);
    EXPECT_EQ("older", ReadFile(root / "scripts" / "Pump.lcf"));
    EXPECT_EQ("earlier", ReadFile(root / "scripts" / "scripts_lib.lib"));
  }
  ForgetWriteFailure();
}

TEST_F(ScriptCommandsTest, EditorAndItemScriptWithoutWindows) {
  TCmdMaScriptLuaEditor editor(app_commands::MaScriptLuaEditor, "");
  EXPECT_EQ(0, editor.Execute());
  TCmdMaExecuteItemScript item(0x10000053, "");
  EXPECT_EQ(35068, item.Execute());
  EXPECT_EQ((std::vector<std::string>{GetMessageText(35068)}), Page(kInfoPanelPage));
}

}  // namespace
