// The road a user takes from a terminal, hidden, in the folders a user has:
// the home (and the XDG folders below it), the temporary folder and the
// project's folder each named with a letter outside ASCII, the project and
// the script named by paths relative to the folder the program was started
// in, the object cache empty. Each run opens the project, builds it and
// closes; the image lands beside the project, the script's own relative file
// in the start folder, nothing in the installation, and the close leaves no
// marker or backup beside the project.
#include "SpawnSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::AwaitExit;
using mainwindowtest::ReadWhole;

constexpr auto kLimit = std::chrono::seconds(180);
constexpr const char* kImage = "APP1000DEV_1_F0001.dbc";

// Every name relative, as a user types them in the project's folder.
constexpr const char* kScript =
    "local function say(name, r) io.stdout:write(name, ' ', r, '\\n') io.stdout:flush() end\n"
    "local r = orv.fireCommandString('MaLoadProject', 'Plant.dpk')\n"
    "say('MaLoadProject', r)\n"
    "if r == 0 then say('MaCompileApp', orv.fireCommand('MaCompileApp')) end\n"
    "local f = assert(io.open('after.txt', 'w'))\n"
    "f:write('after')\n"
    "f:close()\n"
    "orv.fireCommand('MaCloseApp')\n";

struct Row {
  const char* What;
  std::string Home, Temp, Project;  // below the test's folder
  bool RelativeTemp = false;        // TMPDIR named from the start folder
};

TEST(CrossFolderNamesRoadTest, EveryFolderOfTheUserWithALetterOutsideAsciiBuildsFromRelativeNames) {
  const std::string base = std::string(std::getenv("TMPDIR")) + "/";
  const Row rows[] = {
      {"ASCII folders", "home", "home/tmp", "project"},
      {"HOME and the XDG folders", "jo\xC3\xA3o", "temp", "project"},
      {"TMPDIR", "home", "\xC3\xA7\xC3\xA3o", "project"},
      {"the project folder", "home", "home/tmp", "proje\xC3\xA7\xC3\xA3o"},
      // The tools run in the build's folder, where the name leads nowhere.
      {"a relative TMPDIR", "home", "project/tmp", "project", true},
  };
  const fs::path installation = fs::path(ORV_ORVANTA_EXE).parent_path();
  struct Run {
    pid_t pid;
    std::string folder, output;
  };
  std::vector<Run> runs;
  int n = 0;
  for (const Row& row : rows) {
    const std::string row0 = base + "row" + std::to_string(n) + "/";
    const std::string home = row0 + row.Home, temp = row0 + row.Temp, folder = row0 + row.Project;
    fs::create_directories(folder);
    fs::create_directories(temp);
    fs::copy_file(ORV_EXAMPLE_PROJECT, folder + "/Plant.dpk");
    std::ofstream(folder + "/build.lua") << kScript;
    const std::string output = row0 + "out.txt";
    // The environment's folders below the home, as a user's are.
    const std::string tmpdir = row.RelativeTemp ? fs::relative(temp, folder).string() : temp;
    const pid_t pid = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, {"-g", "-S", "build.lua"}, folder, home,
                                                   home + "/root", output, {"TMPDIR=" + tmpdir});
    ASSERT_GT(pid, 0) << row.What;
    runs.push_back({pid, folder, output});
    ++n;
  }
  // All at once: each waits on its own build.
  for (std::size_t i = 0; i < runs.size(); ++i) {
    const Run& run = runs[i];
    SCOPED_TRACE(rows[i].What);
    const int status = AwaitExit(run.pid, kLimit);
    const std::string said = ReadWhole(run.output);
    EXPECT_EQ(status, 0) << said;
    EXPECT_NE(said.find("MaLoadProject 0"), std::string::npos) << said;
    EXPECT_NE(said.find("MaCompileApp 0"), std::string::npos) << said;
    EXPECT_TRUE(fs::exists(run.folder + "/" + kImage)) << said;
    EXPECT_EQ(ReadWhole(run.folder + "/after.txt"), "after");
    EXPECT_FALSE(fs::exists(run.folder + "/Plant.tmp"));
    EXPECT_FALSE(fs::exists(run.folder + "/BKP_Plant.dpk"));
  }
  EXPECT_FALSE(fs::exists(installation / kImage));
  EXPECT_FALSE(fs::exists(installation / "after.txt"));
}

// A folder whose name the program's texts cannot hold (a letter outside
// Windows-1252, bytes of another encoding than UTF-8, or a backslash) is refused by name
// at the start: the variable that names it, or the start folder a relative
// path was given from. Nothing is made under another name (a "??" folder
// beside the home), and the start ends at once with 1. A folder too long for
// the program's paths is named where the work stops.
TEST(CrossFolderNamesRoadTest, AFolderTheProgramCannotNameIsRefusedByName) {
  const std::string base = std::string(std::getenv("TMPDIR")) + "/held/";
  const std::string japanese = "\xE6\x97\xA5\xE6\x9C\xAC", latin1 = "jo\xE3o";
  const struct {
    const char* What;
    std::string Home, Temp, Project;  // below the row's folder
    std::vector<std::string> Args;
    std::string Line;
  } rows[] = {
      {"HOME", japanese, "temp", "project", {"-g", "-X", "MaCloseApp"}, "that HOME names"},
      {"TMPDIR", "home", latin1, "project", {"-g", "-X", "MaCloseApp"}, "that TMPDIR names"},
      {"the start folder, -X", "home", "home/tmp", japanese, {"-g", "-X", "MaLoadProject:Plant.dpk;MaCloseApp;"},
       "Plant.dpk cannot be found from it"},
      {"the start folder, -S", "home", "home/tmp", latin1, {"-g", "-S", "build.lua"}, "build.lua cannot be found from it"},
      // A backslash is a separator to the program: "back\slash" would be
      // reached as "back/slash".
      {"TMPDIR, a backslash", "home", "back\\slash", "project", {"-g", "-X", "MaCloseApp"}, "that TMPDIR names"},
      {"the start folder, a backslash", "home", "home/tmp", "back\\slash",
       {"-g", "-X", "MaLoadProject:Plant.dpk;MaCloseApp;"}, "Plant.dpk cannot be found from it"},
      // Far too long for the names the program makes below it: refused at
      // the start, not where a name cut short fails for another reason.
      {"a TMPDIR of 3,800 characters", "home", [] {
         std::string deep = "t";
         while (deep.size() < 3800) deep += "/" + std::string(200, 'd');
         return deep;
       }(),
       "project", {"-g", "-X", "MaCloseApp"}, "that TMPDIR names is "},
      // Held, but too long for the program's paths once the installation's
      // folders are below it: the build names the folder it stops at.
      {"a long ORVANTA_ROOT", std::string(200, 'x'), "temp", "project",
       {"-g", "-X", "MaLoadProject:Plant.dpk;MaCompileApp;MaCloseApp;"}, "/cdef/ cannot be opened: name too long"},
  };
  int n = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.What);
    const std::string folder = base + "row" + std::to_string(n++) + "/";
    const std::string home = folder + row.Home, temp = folder + row.Temp, project = folder + row.Project;
    fs::create_directories(temp);
    fs::create_directories(project);
    fs::copy_file(ORV_EXAMPLE_PROJECT, project + "/Plant.dpk");
    std::ofstream(project + "/build.lua") << kScript;
    const std::string output = folder + "out.txt";
    const pid_t pid = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, row.Args, project, home, home + "/root", output,
                                                   {"TMPDIR=" + temp});
    ASSERT_GT(pid, 0);
    EXPECT_EQ(AwaitExit(pid, std::chrono::seconds(60)), 1);
    const std::string said = ReadWhole(output);
    EXPECT_NE(said.find(row.Line), std::string::npos) << said;
    EXPECT_FALSE(fs::exists(folder + "??")) << said;
    EXPECT_FALSE(fs::exists(folder + "back")) << said;
    EXPECT_FALSE(fs::exists(project + "/Plant.tmp")) << said;
  }
}

// Started through a link whose name the program's texts cannot hold, the
// program is the file the link leads to: the link's name, which the user
// never gave as an argument, is not refused.
TEST(CrossFolderNamesRoadTest, AProgramStartedThroughALinkNamedOutsideItsTextsRuns) {
  const std::string base = std::string(std::getenv("TMPDIR")) + "/linked/";
  fs::create_directories(base + "home");
  const std::string link = base + "\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xAF";
  fs::create_directory_symlink(fs::path(ORV_ORVANTA_EXE).parent_path(), link);
  const std::string output = base + "out.txt";
  const pid_t pid = mainwindowtest::SpawnPrivate(link + "/" + fs::path(ORV_ORVANTA_EXE).filename().string(),
                                                 {"-g", "-X", "MaCloseApp"}, base, base + "home",
                                                 base + "home/root", output);
  ASSERT_GT(pid, 0);
  EXPECT_EQ(AwaitExit(pid, std::chrono::seconds(60)), 0) << ReadWhole(output);
  EXPECT_EQ(ReadWhole(output).find("\xE3\x83\xAA"), std::string::npos) << ReadWhole(output);
}

}  // namespace
