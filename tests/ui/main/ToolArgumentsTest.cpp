// Every program of the installation that reads a file the user names, given
// what a user or a script may name by mistake: each says in one line on
// stderr which file and why, and ends with the status it documents, never
// with an abort, a hang or silence.
#include "SpawnSupport.h"
#include "support/Facilities.h"

#include "sys/Encoding.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>

#include <cstdlib>
#include <functional>

namespace {

namespace fs = std::filesystem;
using mainwindowtest::AwaitExit;
using mainwindowtest::ReadWhole;
using mainwindowtest::SpawnWithRoot;

constexpr auto kLimit = std::chrono::seconds(60);

struct Tool {
  const char* Name;
  std::string Exe;
  std::function<std::vector<std::string>(const std::string& file)> Args;
  int FileStatus;  // for a file that cannot be read
};

// What is named, and a word the line must hold for it.
struct Named {
  const char* Kind;
  std::string Path;
  const char* Reason;  // nullptr: the file is missing
};

class ToolArgumentsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/orv-tools-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root = pattern + "/";
    fs::create_directories(root + "a folder");
    ASSERT_EQ(mkfifo((root + "fifo").c_str(), 0600), 0);
    std::ofstream(root + "empty");
    std::ofstream garbage(root + "garbage", std::ios::binary);
    for (int i = 0; i < 3000; ++i) garbage.put(static_cast<char>((i * 7919 + 13) % 251));
    garbage.close();
    std::ofstream(root + "locked") << "x";
    fs::permissions(root + "locked", fs::perms::none);
    // Far past every small kind's bound, and no cost on the disk.
    std::ofstream(root + "sparse");
    fs::resize_file(root + "sparse", std::uintmax_t{900} << 20);
  }
  void TearDown() override { fs::remove_all(root); }

  // The exit status and stderr of one run.
  std::pair<int, std::string> Run(const Tool& tool, const std::vector<std::string>& args, int n) {
    const std::string err = root + tool.Name + std::to_string(n) + ".err";
    const pid_t pid = SpawnWithRoot(tool.Exe, args, root, root + "orvanta", root + tool.Name + ".out", {}, err);
    if (pid <= 0) return {-3, {}};
    const int status = AwaitExit(pid, kLimit);
    return {status, ReadWhole(err)};
  }

  std::vector<Named> BadFiles() const {
    std::vector<Named> named = {
        {"missing", root + "no such file", nullptr},
        {"folder", root + "a folder", "folder"},
        {"not regular (FIFO)", root + "fifo", "not a regular file"},
        {"endless (/dev/zero)", "/dev/zero", "not a regular file"},
        {"endless (/proc/self/mem)", "/proc/self/mem", "nput/output"},
        // Not readable even by root, whose rights pass over a file's mode.
        {"unreadable (write-only)", "/proc/self/clear_refs", ""},
    };
    if (orvtest::Have(orvtest::TFacility::ModesDeny)) named.push_back({"unreadable (mode 000)", root + "locked", "ermission"});
    return named;
  }

  std::string root;
};

TEST_F(ToolArgumentsTest, EveryToolNamesAFileItCannotReadAndWhy) {
  const std::string out = root + "out";
  const Tool tools[] = {
      {"orvcmd", ORV_ORVCMD_EXE, [](const std::string& f) { return std::vector<std::string>{f}; }, 1},
      {"orv-symmap", ORV_SYMMAP_EXE,
       [&](const std::string& f) { return std::vector<std::string>{"-m", f, "-f", out + ".fsy", "-o", out + ".osy"}; }, 1},
      {"orv-commserver", ORV_COMMSERVER_EXE,
       [](const std::string& f) { return std::vector<std::string>{"--port", "0", "--udp-port", "0", "--device-file", f}; }, 2},
      {"orv-linkcheck", ORV_LINKCHECK_EXE, [](const std::string& f) { return std::vector<std::string>{"--project", f}; }, 2},
      {"orvanta -S", ORV_ORVANTA_EXE, [](const std::string& f) { return std::vector<std::string>{"-g", "-S", f}; }, 1},
  };
  int n = 0;
  for (const Tool& tool : tools) {
    for (const Named& bad : BadFiles()) {
      SCOPED_TRACE(std::string(tool.Name) + ": " + bad.Kind);
      const auto [status, err] = Run(tool, tool.Args(bad.Path), n++);
      EXPECT_EQ(status, tool.FileStatus) << err;
      EXPECT_NE(err.find(bad.Path), std::string::npos) << err;
      // A missing script keeps the program's own words for it.
      if (bad.Reason)
        EXPECT_NE(err.find(bad.Reason), std::string::npos) << err;
      else
        EXPECT_TRUE(err.find("does not exist") != std::string::npos || err.find("not found") != std::string::npos) << err;
      EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
    }
  }
}

// What a file says, and what is not a file at all: garbage and an empty
// file are judged by what they hold and named; a file far larger than its
// kind ever is is refused by its size, with the kind's bound; an unknown
// option and a word where an option stands are told apart.
TEST_F(ToolArgumentsTest, GarbageEmptyOversizedFilesAndWrongArgumentsAreNamed) {
  const std::string out = root + "out";
  const std::string garbage = root + "garbage", empty = root + "empty", sparse = root + "sparse";
  struct Case {
    Tool tool;
    std::vector<std::string> Args;
    int Status;
    std::string Line;  // a piece of the line on stderr; "" for none expected
  };
  const Tool orvcmd{"orvcmd", ORV_ORVCMD_EXE, nullptr, 1};
  const Tool symmap{"orv-symmap", ORV_SYMMAP_EXE, nullptr, 1};
  const Tool server{"orv-commserver", ORV_COMMSERVER_EXE, nullptr, 2};
  const Tool linkcheck{"orv-linkcheck", ORV_LINKCHECK_EXE, nullptr, 2};
  const Tool orvanta{"orvanta", ORV_ORVANTA_EXE, nullptr, 1};
  const Tool importer{"legacy_import", ORV_LEGACY_IMPORT_EXE, nullptr, 2};
  const Tool mkfirmware{"orv-mkfirmware", ORV_MKFIRMWARE_EXE, nullptr, 1};
  const Tool screenshot{"orv-screenshot", ORV_SCREENSHOT_EXE, nullptr, 2};
  const Tool mkhelp{"orv-mkhelp", ORV_MKHELP_EXE, nullptr, 1};
  const Tool libnames{"orv-libnames", ORV_LIBNAMES_EXE, nullptr, 1};
  const Tool imggen{"orv-imggen", ORV_IMGGEN_EXE, nullptr, 1};
  const Tool mkstdlib{"orv-mkstdlib", ORV_MKSTDLIB_EXE, nullptr, 1};
  const auto firmware = [&](const std::string& hex) {
    return std::vector<std::string>{"--library", root, "--hex", hex, "--orvcmd", ORV_ORVCMD_EXE,
                                    "--symmap", ORV_SYMMAP_EXE, "--out", root};
  };
  const std::string folder = root + "a folder", missing = root + "no such file";
  const Case cases[] = {
      // A batch of no commands of a build stops at its first line and says which.
      {orvcmd, {garbage}, 49, garbage + ":1: "},
      {orvcmd, {empty}, 1, empty + " is empty"},
      {orvcmd, {sparse}, 1, sparse + " is larger than 4194304 bytes"},
      {server, {"--device-file", sparse}, 2, sparse + " is larger than 1048576 bytes"},
      {server, {"--auth-file", sparse}, 2, sparse + " is larger than 65536 bytes"},
      {orvanta, {"-g", "-S", sparse}, 1, "16777216"},
      {orvcmd, {"--bogus"}, 1, "unknown option \"--bogus\""},
      {orvcmd, {}, 1, "usage"},
      {orvcmd, {""}, 1, "<batch file> needs a value, and the one given is empty"},
      {orvcmd, {" "}, 1, "<batch file> needs a value, and the one given is blank"},
      {symmap, {"-m", garbage, "-f", out + ".fsy", "-o", out + ".osy"}, 1, garbage + " is no linker map"},
      {symmap, {"-m", empty, "-f", out + ".fsy", "-o", out + ".osy"}, 1, empty + " is no linker map"},
      {symmap, {"-m", sparse, "-f", out + ".fsy", "-o", out + ".osy"}, 1,
       sparse + " is larger than 67108864 bytes, more than a link map may be"},
      {symmap, {"-m", "-f", out + ".fsy", "-o"}, 1, "-m needs a value, and what follows, \"-f\", is an option"},
      {symmap, {"-m", "", "-f", out + ".fsy", "-o", out + ".osy"}, 1, "-m needs a value, and the one given is empty"},
      {symmap, {"-m", garbage, "-f", out + ".fsy", "-o"}, 1, "-o needs a value, and none was given"},
      {symmap, {"-q", "x"}, 1, "unknown option \"-q\""},
      {symmap, {"stray", "x"}, 1, "not an option: \"stray\""},
      {server, {"--device-file", garbage}, 2, garbage + ":"},
      {server, {"--state-dir", missing}, 2, missing + ": No such file"},
      {server, {"--bogus", "1"}, 2, "unknown option: \"--bogus\""},
      {server, {"stray"}, 2, "not an option: \"stray\""},
      // An option in a value's place, mistyped or not, is never registered,
      // read or written as a name.
      {server, {"--register", "-g"}, 2, "--register needs a value, and what follows, \"-g\", is an option"},
      {server, {"--state-dir", "-g"}, 2, "--state-dir needs a value, and what follows, \"-g\", is an option"},
      {linkcheck, {"--project", "-g"}, 2, "--project needs a value, and what follows, \"-g\", is an option"},
      {mkhelp, {garbage, "-g"}, 2, "<page.html> needs a value, and what follows, \"-g\", is an option"},
      {imggen, {"actions", "-g", garbage}, 2, "<folder> needs a value, and what follows, \"-g\", is an option"},
      {linkcheck, {"--project", garbage}, 2, garbage + " is no project"},
      {linkcheck, {"--project", empty}, 2, empty + " is no project"},
      // The project as the program saves it, an archive of its item files.
      {linkcheck, {"--project", ORV_EXAMPLE_PROJECT, "--port", "1"}, 1, "connect failed"},
      {linkcheck, {"--bogus", "1"}, 2, "unknown option \"--bogus\""},
      {linkcheck, {"stray"}, 2, "not an option: \"stray\""},
      {linkcheck, {"--project"}, 2, "missing value of --project"},
      // An empty variable names nothing: the check would check the defaults.
      {linkcheck, {"--project", ""}, 2, "--project needs a value, and the one given is empty"},
      {linkcheck, {"--address", " ", "--port", "1"}, 2, "--address needs a value, and the one given is blank"},
      {linkcheck, {"--host", "--port", "1"}, 2, "--host needs a value, and what follows, \"--port\", is an option"},
      // A number is digits alone, as the program's -P takes one.
      {linkcheck, {"--port", " 1"}, 2, "--port needs 1..65535"},
      {linkcheck, {"--port", "1 "}, 2, "--port needs 1..65535"},
      {linkcheck, {"--port", "+1"}, 2, "--port needs 1..65535"},
      {linkcheck, {"--address", " 7"}, 2, "--address needs 0..65535"},
      {linkcheck, {"--help", "extra"}, 2, "--help takes nothing else, and extra was given"},
      // The importer names the option that is wrong, and the file and why.
      {importer, {}, 2, "missing -d"},
      {importer, {"-x", "1"}, 2, "unknown option \"-x\""},
      {importer, {"-d", folder, "-n"}, 2, "-n needs a value, and none was given"},
      {importer, {"-d", folder, "-n", "-t", garbage, "-o", out}, 2, "-n needs a value, and what follows, \"-t\", is an option"},
      {importer, {"-d", folder, "-n", "-g", "-t", garbage, "-o", out}, 2,
       "-n needs a value, and what follows, \"-g\", is an option"},
      {importer, {"-d", folder, "-n", " ", "-t", garbage, "-o", out}, 2, "-n needs a value, and the one given is blank"},
      {importer, {"-d", "-g", "-n", "a", "-t", garbage, "-o", out}, 2,
       "-d needs a value, and what follows, \"-g\", is an option"},
      {importer, {"-d", folder, "-n", "a", "-t", garbage, "-o", " "}, 2, "-o needs a value, and the one given is blank"},
      {importer, {"-d", folder, "-n", "a", "-t", garbage, "-o", "-g"}, 2,
       "-o needs a value, and what follows, \"-g\", is an option"},
      {importer, {"-d", garbage, "-n", "a", "-t", garbage, "-o", out}, 2, "-d " + garbage + " is not a folder"},
      {importer, {"-d", folder, "-n", "a", "-t", missing, "-o", out}, 2, "-t " + missing + " does not exist"},
      {importer, {"-d", folder, "-n", "a", "-t", garbage, "-o", out}, 1, "no project text (.w2p) in the export"},
      // The firmware's HEX is named, missing or unreadable, and so is an
      // option without its value.
      {mkfirmware, firmware(missing), 1, "--hex: " + missing + " does not exist"},
      {mkfirmware, firmware(folder), 1, "--hex: " + folder + " is a folder"},
      {mkfirmware, firmware(""), 1, "--hex needs a value, and the one given is empty"},
      {mkfirmware, firmware(" "), 1, "--hex needs a value, and the one given is blank"},
      {mkfirmware, firmware("-g"), 1, "--hex needs a value, and what follows, \"-g\", is an option"},
      {mkfirmware, {"--library", folder, "--hex"}, 1, "--hex needs a value, and none was given"},
      // The documentation's and the build's tools judge their values before
      // a window's platform starts or a file is written.
      {screenshot, {"--table"}, 2, "--table needs a value, and none was given"},
      {screenshot, {"--table", ""}, 2, "--table needs a value, and the one given is empty"},
      {screenshot, {"--table", " "}, 2, "--table needs a value, and the one given is blank"},
      {screenshot, {"--table", "--variables"}, 2, "--table needs a value, and what follows, \"--variables\", is an option"},
      {screenshot, {"--editor", "x.png", "--st", ""}, 2, "--st needs a value, and the one given is empty"},
      {screenshot, {"--new-project", "y.png", "--location", "", "--name", ""}, 2,
       "--location needs a value, and the one given is empty"},
      // A name the dialog refuses ends the run at once, never a wait on a box.
      {screenshot,
       {"--new-project", out + ".png", "--location", folder, "--name", "bad name!", "--folder", "F", "--description", "D",
        "--responsible", "R"},
       1, "the new project's dialog did not take --name bad name! --folder F"},
      {screenshot, {"--subrange", "1"}, 2, "--subrange needs a value, and none was given"},
      {screenshot, {"--datatype", "x.png", "--subrange", "-x", "5"}, 2, "--subrange needs two whole numbers, not \"-x\""},
      {screenshot, {"--datatype", "x.png", "--subrange", "-5", "5x"}, 2, "--subrange needs two whole numbers, not \"5x\""},
      {screenshot, {"--new-project", "y.png", "--location", "-x", "--name", "n"}, 2,
       "--location needs a value, and what follows, \"-x\", is an option"},
      {screenshot, {"--count-colour", "red", "x.png"}, 2, "--count-colour needs #RRGGBB, not red"},
      {screenshot, {""}, 2, "<out.png> needs a value, and the one given is empty"},
      {screenshot, {"x.png", "--bogus"}, 2, "unknown option \"--bogus\""},
      // A one-dash word is a mistyped option, not a picture to write.
      {screenshot, {"-g"}, 2, "unknown option \"-g\""},
      {screenshot, {"--table", "-g"}, 2, "--table needs a value, and what follows, \"-g\", is an option"},
      {screenshot, {"--table", "x.png", "--variables", "y.png"}, 2, "--variables names a second picture"},
      {mkhelp, {garbage, " "}, 2, "<page.html> needs a value, and the one given is blank"},
      {mkhelp, {"", out}, 2, "<page.md> needs a value, and the one given is empty"},
      {libnames, {"--out", " ", "/dev/null"}, 2, "--out needs a value, and the one given is blank"},
      {libnames, {"--out", "/dev/null"}, 2, "usage"},
      {libnames, {"--out", "-g", "/dev/null"}, 2, "--out needs a value, and what follows, \"-g\", is an option"},
      {libnames, {"-g", "/dev/null"}, 2, "unknown option \"-g\""},
      {mkstdlib, {"--source", folder, "--out", " "}, 1, "--out needs a value, and the one given is blank"},
      {mkstdlib, {"--source", folder, "--out", "-g"}, 1, "--out needs a value, and what follows, \"-g\", is an option"},
      {mkstdlib, {"--source", "", "--out", out}, 1, "--source needs a value, and the one given is empty"},
      {mkstdlib, {"--source", folder, "--out"}, 1, "--out needs a value, and none was given"},
      {mkstdlib, {"--source", folder, "--out", out}, 1, folder + "/functions.st"},
      // A value is shown between quotes: its blanks and control characters stay seen.
      {symmap, {"two words", "x"}, 1, "not an option: \"two words\""},
      {linkcheck, {"line\nbreak"}, 2, "not an option: \"line\\x0abreak\""},
      {mkstdlib, {"--sauce", " x"}, 1, "unknown option \"--sauce\""},
      {libnames, {"--out", folder, "/dev/null"}, 1, "cannot write " + folder},
      // A FIFO at the list's name is replaced, as every tool's output is,
      // never waited on for a reader.
      {libnames, {"--out", root + "fifo", root + "empty"}, 0, ""},
      {imggen, {"lamps", ""}, 2, "<folder> needs a value, and the one given is empty"},
      {imggen, {"lamps", " "}, 2, "<folder> needs a value, and the one given is blank"},
      {imggen, {"lamps", missing}, 1, "cannot write " + missing + "/S16_WHITE.bmp"},
      {imggen, {"icon", " "}, 2, "<file> needs a value, and the one given is blank"},
      {imggen, {"about", ""}, 2, "<file> needs a value, and the one given is empty"},
      {imggen, {"actions", folder, " ", "x"}, 2, "<table> needs a value, and the one given is blank"},
      // The program refuses what is no project by name instead of passing over it.
      {orvanta, {"-g", garbage}, 1, garbage},
      {orvanta, {"-g", root + "a folder"}, 1, root + "a folder"},
      {orvanta, {"-g", "/dev/zero"}, 1, "/dev/zero"},
  };
  int n = 100;
  for (const Case& c : cases) {
    std::string shown = c.tool.Name;
    for (const std::string& a : c.Args) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    const auto [status, err] = Run(c.tool, c.Args, n++);
    EXPECT_EQ(status, c.Status) << err;
    if (!c.Line.empty()) {
      EXPECT_NE(err.find(c.Line), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("terminate called"), std::string::npos) << err;
    // What a file holds reaches the terminal as text: UTF-8, no control byte.
    EXPECT_TRUE(IsWellFormedUtf8(err.data(), err.size())) << err;
    EXPECT_EQ(std::count_if(err.begin(), err.end(), [](char c) { return c != '\n' && c >= 0 && c < ' '; }), 0) << err;
  }
  // A value refused is never a file's name in the folder the tools ran in.
  for (const char* stray : {" ", " .err", "-g", "-g.err", "--variables", "x.png", "y.png", "S16_WHITE.bmp"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(root + stray))) << "[" << stray << "]";
}

// The server's own state files (--state-dir): one it cannot use is said,
// with or without --log, and its device starts fresh; the server serves
// all the same, and SIGTERM ends it with 0.
TEST_F(ToolArgumentsTest, TheServerNamesAStateFileItCannotUseAndServes) {
  std::vector<Named> named = BadFiles();
  named.push_back({"garbage", root + "garbage", "is no state of this device"});
  named.push_back({"empty", root + "empty", "is empty"});
  named.push_back({"sparse", root + "sparse", "is larger than"});
  int n = 300;
  for (const Named& bad : named) {
    SCOPED_TRACE(bad.Kind);
    const std::string dir = root + "state" + std::to_string(n);
    fs::create_directories(dir);
    const std::string file = dir + "/device-255.state";
    // The thing itself at the state file's name; what lies outside the
    // test's folder only through a link, which the server does not follow.
    const bool outside = bad.Path.rfind(root, 0) != 0;
    if (bad.Reason && outside)
      fs::create_symlink(bad.Path, file);
    else if (bad.Reason && fs::is_directory(bad.Path))
      fs::create_directory(file);
    else if (bad.Reason)
      fs::create_hard_link(bad.Path, file);
    const std::string output = root + "server" + std::to_string(n) + ".out";
    const std::string err = root + "server" + std::to_string(n) + ".err";
    const pid_t pid = SpawnWithRoot(ORV_COMMSERVER_EXE, {"--port", "0", "--udp-port", "0", "--state-dir", dir}, root,
                                    root + "orvanta", output, {}, err);
    ++n;
    ASSERT_GT(pid, 0);
    // Serving: both ports told.
    const auto end = std::chrono::steady_clock::now() + kLimit;
    while (ReadWhole(output).find("udp-port") == std::string::npos && std::chrono::steady_clock::now() < end &&
           !mainwindowtest::SpawnedEnded(pid))
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(ReadWhole(output).find("udp-port"), std::string::npos) << ReadWhole(err);
    EXPECT_EQ(mainwindowtest::StopWithin(pid, kLimit), 0) << ReadWhole(err);
    const std::string said = ReadWhole(err);
    if (bad.Reason) {
      EXPECT_NE(said.find("the state file " + file + " "), std::string::npos) << said;
      EXPECT_NE(said.find(outside ? "symbolic link" : bad.Reason), std::string::npos) << said;
      EXPECT_NE(said.find("device 255 starts fresh"), std::string::npos) << said;
    } else {
      EXPECT_EQ(said, "");
    }
  }
}

// A project that cannot be opened, named on the command line or by a
// command: the line names the file and the true reason (a folder is no
// missing file, an empty file no damaged one), and begins with no blank.
TEST_F(ToolArgumentsTest, AProjectThatCannotBeOpenedIsNamedWithTheReason) {
  const std::string damaged = root + "Damaged.dpk", empty = root + "Empty.dpk", folder = root + "Folder.dpk",
                    fifo = root + "Fifo.dpk", missing = root + "Missing.dpk";
  const std::string whole = ReadWhole(ORV_EXAMPLE_PROJECT);
  std::ofstream(damaged, std::ios::binary) << whole.substr(0, whole.size() / 3);
  std::ofstream{empty};
  fs::create_directories(folder);
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string linked = root + "Linked.dpk";
  fs::create_symlink(damaged, linked);
  const Tool orvanta{"orvanta", ORV_ORVANTA_EXE, nullptr, 1};
  const auto load = [](const std::string& file) { return std::vector<std::string>{"-g", "-X", "MaLoadProject:" + file + ";"}; };
  const struct {
    std::vector<std::string> Args;
    std::string File, Reason;
  } cases[] = {
      {{"-g", damaged}, damaged, "Invalid or incomplete data"},
      {load(damaged), damaged, "Invalid or incomplete data"},
      {load(empty), empty, "it is empty"},
      {{"-g", empty}, empty, "it is empty"},
      {load(folder), folder, "it is a folder"},
      {load(fifo), fifo, "it is not a regular file"},
      {load(missing), missing, "was not found"},
      {load(linked), linked, "it is a symbolic link, and a project's folder is read without following links"},
      {{"-g", missing}, missing, "not found"},
  };
  int n = 200;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args.back());
    const auto [status, err] = Run(orvanta, c.Args, n++);
    EXPECT_EQ(status, 1) << err;
    std::size_t at = err.find(c.File);
    EXPECT_NE(at, std::string::npos) << err;
    EXPECT_NE(err.find(c.Reason), std::string::npos) << err;
    // The line that names the file begins at a word.
    const std::size_t line = err.rfind('\n', at) == std::string::npos ? 0 : err.rfind('\n', at) + 1;
    if (at != std::string::npos) {
      EXPECT_NE(err[line], ' ') << err;
    }
  }
}

// The files a program reads of its own, which nobody names on its command
// line: the registry hive, the device library, the log's list of dated
// files, the server's presence, an entry of the object cache and the
// earlier tool's project text in an export. A pipe, an endless device or a
// sparse file far past the kind's size at each is judged before it is read:
// the run ends within seconds, as it documents, and a file it cannot do
// without is named.
TEST_F(ToolArgumentsTest, EveryFileAProgramReadsOfItsOwnIsJudgedBeforeItIsRead) {
  const std::string home = root + "home", env = root + "env", project = root + "Plant.dpk";
  fs::copy_file(ORV_EXAMPLE_PROJECT, project);
  const std::vector<std::string> build = {"-g", "-X", "MaLoadProject:" + project + ";MaCompileApp;MaCloseApp;"};
  int n = 400;
  const auto runOrvanta = [&](const std::vector<std::string>& args) {
    const std::string output = root + "own" + std::to_string(n++) + ".out";
    const pid_t pid = mainwindowtest::SpawnPrivate(ORV_ORVANTA_EXE, args, root, home, env, output);
    const int status = pid > 0 ? AwaitExit(pid, kLimit) : -3;
    return std::pair<int, std::string>{status, ReadWhole(output)};
  };
  // A first build lays out the environment and fills the object cache.
  {
    const auto [status, said] = runOrvanta(build);
    ASSERT_EQ(status, 0) << said;
  }
  const auto found = [](const std::string& below, const std::string& name) {
    for (const auto& e : fs::recursive_directory_iterator(below))
      if (e.path().filename() == name) return e.path().string();
    return std::string();
  };
  std::string entry;
  for (const auto& e : fs::directory_iterator(home + "/.cache/orvanta/objects"))
    if (e.path().extension() == ".o") entry = e.path().string();
  const std::string library = found(env, "Orvanta.fip"), log = found(env, "Orvanta.log");
  ASSERT_FALSE(entry.empty());
  ASSERT_FALSE(library.empty());
  ASSERT_FALSE(log.empty());
  const std::string exported = root + "export";
  fs::create_directories(exported);
  // Where the hive and the presence go once a server is registered and runs.
  fs::create_directories(env + "/registry");
  fs::create_directories(env + "/run");
  fs::permissions(env + "/run", fs::perms::owner_all, fs::perm_options::replace);
  const struct {
    const char* What;
    std::string File;
    std::vector<std::string> Args;  // of orvanta; empty: the importer
    int Status;
    std::string Line;  // a piece of what the run says; "" for nothing asked
  } rows[] = {
      {"registry hive", env + "/registry/HKEY_LOCAL_MACHINE.reg", {"-g", "-X", "MaCloseApp"}, 0,
       "the registry file " + env + "/registry/HKEY_LOCAL_MACHINE.reg "},
      {"device library", library, {"-g", "-X", "MaCloseApp"}, 1, "The file " + library + " cannot be opened"},
      {"log history", fs::path(log).replace_extension(".lfh").string(), {"-g", "-X", "MaCloseApp"}, 0, ""},
      {"presence", env + "/run/TZEL_RTW.presence", {"-g", "-X", "MaCloseApp"}, 0, ""},
      {"object cache entry", entry, build, 0, ""},
      {"exported project text", exported + "/P.w2p", {}, 1, "the project text " + exported + "/P.w2p "},
  };
  for (const auto& row : rows) {
    const std::string kept = row.File + ".kept";
    if (fs::exists(row.File)) fs::rename(row.File, kept);
    for (const char* kind : {"FIFO", "/dev/zero", "sparse"}) {
      SCOPED_TRACE(std::string(row.What) + ": " + kind);
      fs::remove(row.File);
      if (kind == std::string("FIFO")) {
        ASSERT_EQ(mkfifo(row.File.c_str(), 0600), 0);
      } else if (kind == std::string("/dev/zero")) {
        fs::create_symlink("/dev/zero", row.File);
      } else {
        std::ofstream{row.File};
        fs::resize_file(row.File, std::uintmax_t{900} << 20);
      }
      const auto [status, said] =
          row.Args.empty() ? Run({"legacy_import", ORV_LEGACY_IMPORT_EXE, nullptr, 2},
                                 {"-d", exported, "-n", "P", "-t", project, "-o", root + "imported.dpk"}, n++)
                           : runOrvanta(row.Args);
      EXPECT_EQ(status, row.Status) << said;
      if (!row.Line.empty()) {
        EXPECT_NE(said.find(row.Line), std::string::npos) << said;
      }
    }
    fs::remove(row.File);
    if (fs::exists(kept)) fs::rename(kept, row.File);
  }
  // A note the cache keeps beside an object (the files its compile read) of
  // a gigabyte is passed over by its size, named with its kind's bound, and
  // the unit compiled again.
  std::string note;
  for (const auto& e : fs::directory_iterator(home + "/.cache/orvanta/objects"))
    if (e.path().extension() == ".dep") note = e.path().string();
  ASSERT_FALSE(note.empty());
  fs::resize_file(note, std::uintmax_t{1} << 30);
  // Without its kept record the unchanged project builds again, and so
  // reaches the cache's notes.
  fs::remove_all(home + "/.cache/orvanta/builds");
  const auto [status, said] = runOrvanta(build);
  EXPECT_EQ(status, 0) << said;
  EXPECT_NE(said.find("the object cache's entry " + note + " is larger than 4194304 bytes"), std::string::npos) << said;
}

}  // namespace
