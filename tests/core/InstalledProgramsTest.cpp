#include "core/InstalledPrograms.h"

#include "core/InstallKeys.h"
#include "core/MessageTexts.h"
#include "support/TestIsolation.h"
#include "sys/AsOrdinaryUser.h"
#include "sys/FileUtils.h"
#include "sys/Shell.h"
#include "sys/Waits.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

namespace {

const char* const kKey = "Software\\Pendrel\\Orvanta_Pack\\19.0\\Plant1\\Server";

// The presence folder as a user's session finds it: no ORVANTA_ROOT, the
// state folder the test's own; the environment is given back at the end.
struct WithoutRoot {
  orvtest::EnvironmentSnapshot saved;
  std::string state = orvtest::TestFolder() + "/state";
  WithoutRoot() {
    unsetenv("ORVANTA_ROOT");
    setenv("XDG_STATE_HOME", state.c_str(), 1);
  }
  ~WithoutRoot() { saved.Restore(); }
};

class InstalledProgramsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMessageParam(0, "untouched", true);
  }
  void TearDown() override {
    // The started programs end here; they are not waited for by the operation.
    // One that ended by itself has left its number to whatever came next.
    std::ifstream in(root.File("pid"));
    pid_t pid = 0;
    if (in >> pid) orvtest::SignalOwnProcess(pid, SIGTERM);
    SetMessageParam(0, "", false);
  }

  // A program that records its pid and its arguments, waits `delay` seconds
  // and then holds the presence of "OrvServer" for a while.
  AnsiString MakeProgram(const char* delay) {
    const AnsiString file = root.File("server");
    std::ofstream out(file);
    out << "#!/bin/sh\n"
        // Whole when it appears: a reader that sees the name reads the id.
        << "echo $$ > '" << root.File("pid.new") << "' && mv '" << root.File("pid.new") << "' '" << root.File("pid")
        << "'\n"
        << "for a in \"$@\"; do echo \"$a\"; done > '" << root.File("args") << "'\n"
        << "sleep " << delay << "\n"
        << "mkdir -p '" << ProgramPresenceFolder() << "'\n"
        << "exec flock -n '" << ProgramPresenceFile("OrvServer") << "' sleep 5\n";
    out.close();
    chmod(file.c_str(), 0755);
    return file;
  }
  AnsiString Shown15359() { return GetMessageText(15359, 1); }
  // Starts `script` as a holder of "OrvServer" that writes its id once `go`
  // is written, and asks it to close in between; `*pid` is the holder's.
  void AskCloseOfAHolderThatWritesItsIdOnGo(const std::string& script, const AnsiString& go, int* pid) {
    const AnsiString file = root.File("holder");
    std::ofstream(file) << script;
    chmod(file.c_str(), 0755);
    ASSERT_EQ(StartProgram(file, {}, false, pid), 0);
    for (int i = 0; i < 500 && !IsProgramPresent("OrvServer"); ++i) Sleep(20);
    ASSERT_TRUE(IsProgramPresent("OrvServer"));

    // The holder writes its id only after the request has looked once.
    const int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, ProgramPresenceFile("OrvServer").c_str(), IN_CLOSE_NOWRITE), 0);
    auto asked = std::async(std::launch::async, [] { return RequestProgramClose("OrvServer"); });
    pollfd looked{watch, POLLIN, 0};
    EXPECT_EQ(poll(&looked, 1, 10000), 1);
    close(watch);
    std::ofstream(go) << "go\n";
    EXPECT_TRUE(asked.get());
    for (int i = 0; i < 500 && !HasSpawnedProgramEnded(*pid); ++i) Sleep(20);
    EXPECT_TRUE(HasSpawnedProgramEnded(*pid));
  }
  static bool HaveFlock() { return access("/usr/bin/flock", X_OK) == 0 || access("/bin/flock", X_OK) == 0; }

  orvtest::TestRoot root;
};

}  // namespace

TEST(InstalledPrograms, ParametersSplitAsOnWindows) {
  struct Case {
    const char* text;
    std::vector<AnsiString> args;
  } cases[] = {
      {"", {}},
      {"  -a   b ", {"-a", "b"}},
      {"\"a b\" c", {"a b", "c"}},
      {"a\"b c\"d", {"ab cd"}},
      {"\"\"", {""}},
      {"a\\\\b", {"a\\\\b"}},
      {"a\\\"b", {"a\"b"}},
      {"\"a\\\\\" b", {"a\\", "b"}},
      {"-port 4500; rm -rf /", {"-port", "4500;", "rm", "-rf", "/"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitParameters(c.text), c.args) << c.text;
}

TEST_F(InstalledProgramsTest, PresenceIsHeldByOneHolderAndEndsWithIt) {
  EXPECT_FALSE(IsProgramPresent("OrvServer"));
  {
    TProgramPresence held("OrvServer");
    ASSERT_TRUE(held.Held());
    EXPECT_TRUE(IsProgramPresent("OrvServer"));
    TProgramPresence second("OrvServer");
    EXPECT_FALSE(second.Held());
    EXPECT_FALSE(IsProgramPresent("Other"));
  }
  EXPECT_FALSE(IsProgramPresent("OrvServer"));
  // A class name never leaves the presence folder.
  EXPECT_EQ(ProgramPresenceFile("../x/y"), root.Path() + "/run/.._x_y.presence");
  EXPECT_EQ(ProgramPresenceFile(".."), root.Path() + "/run/_...presence");
}

// Without ORVANTA_ROOT and XDG_RUNTIME_DIR the presence would sit in the
// temporary folder, under a name anyone can make first: a folder there that is
// another user's is passed over for one under the user's home, and a presence
// file of another user's counts for nothing, even with its lock held.
TEST_F(InstalledProgramsTest, AnotherUsersFolderOrFileIsNoPresence) {
  ORV_SKIP_WITHOUT(orvtest::TFacility::OtherUser);
  const WithoutRoot environment;
  unsetenv("XDG_RUNTIME_DIR");
  const std::string& state = environment.state;
  const std::string shared = GetTempPath() + "orvanta-" + std::to_string(getuid());
  // Another user's presence of "OrvServer", its lock held.
  const auto othersPresence = [](const std::string& file) {
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0) << file;
    EXPECT_EQ(fchown(fd, 65534, 65534), 0);
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    return fd;
  };
  ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(chown(shared.c_str(), 65534, 65534), 0);
  const int theirs = othersPresence(shared + "/OrvServer.presence");

  testing::internal::CaptureStderr();
  EXPECT_EQ(ProgramPresenceFolder(), state + "/orvanta/run");
  EXPECT_FALSE(IsProgramPresent("OrvServer"));
  {
    TProgramPresence ours("OrvServer");
    ASSERT_TRUE(ours.Held()) << ours.Error();
    EXPECT_TRUE(IsProgramPresent("OrvServer"));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("presence folder " + shared + " is not this user's own"), std::string::npos) << said;
  struct stat st {};
  ASSERT_EQ(stat((state + "/orvanta/run").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, getuid());
  close(theirs);

  // The folder ours, but open to others, and another user's file in it.
  std::filesystem::remove_all(shared);
  ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
  const int planted = othersPresence(shared + "/OrvServer.presence");
  testing::internal::CaptureStderr();
  EXPECT_EQ(ProgramPresenceFolder(), shared);
  ASSERT_EQ(stat(shared.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(IsProgramPresent("OrvServer"));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("is not this user's own"), std::string::npos);
  {
    TProgramPresence ours("OrvServer");
    ASSERT_TRUE(ours.Held()) << ours.Error();
    EXPECT_TRUE(IsProgramPresent("OrvServer"));
    ASSERT_EQ(stat(ProgramPresenceFile("OrvServer").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, getuid());
  }
  close(planted);
}

// A runtime folder shared with others (set by hand, or common to a group)
// may hold another user's "orvanta" first: passed over as the temporary
// folder's is, and said, the presence going under the user's state folder,
// so the server still starts. A relative runtime folder is none at all.
TEST_F(InstalledProgramsTest, AnotherUsersRuntimeFolderOrARelativeOneIsPassedOver) {
  ORV_SKIP_WITHOUT(orvtest::TFacility::OtherUser);
  const WithoutRoot environment;
  const std::string& state = environment.state;
  const std::string runtime = orvtest::TestFolder() + "/shared-run";
  setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  ASSERT_EQ(mkdir(runtime.c_str(), 0777), 0);
  ASSERT_EQ(chmod(runtime.c_str(), 01777), 0);
  ASSERT_EQ(mkdir((runtime + "/orvanta").c_str(), 0700), 0);
  ASSERT_EQ(chown((runtime + "/orvanta").c_str(), 65534, 65534), 0);

  testing::internal::CaptureStderr();
  EXPECT_EQ(ProgramPresenceFolder(), state + "/orvanta/run");
  {
    TProgramPresence ours("OrvServer");
    EXPECT_TRUE(ours.Held()) << ours.Error();
    EXPECT_TRUE(IsProgramPresent("OrvServer"));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("presence folder " + runtime + "/orvanta is not this user's own"), std::string::npos) << said;

  const std::string cwd = std::filesystem::current_path();
  std::filesystem::current_path(orvtest::TestFolder());
  setenv("XDG_RUNTIME_DIR", "relative-run", 1);
  const AnsiString folder = ProgramPresenceFolder();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(folder, GetTempPath() + "orvanta-" + std::to_string(getuid()));
}

// With the state folder shared as well, the other user's links named
// "orvanta" in it and in the runtime folder lead nowhere: no presence is
// made or read in the user's folder they point to, and the holder learns
// it has none.
TEST_F(InstalledProgramsTest, AnotherUsersLinksInSharedRuntimeAndStateFoldersLeadNowhere) {
  ORV_SKIP_WITHOUT(orvtest::TFacility::OtherUser);
  const WithoutRoot environment;
  const std::string shared = orvtest::TestFolder() + "/shared", mine = orvtest::TestFolder() + "/mine";
  ASSERT_EQ(mkdir(mine.c_str(), 0700), 0);
  for (const char* level : {"", "/run", "/state"}) {
    const std::string folder = shared + level;
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
    if (*level) {
      ASSERT_EQ(symlink(mine.c_str(), (folder + "/orvanta").c_str()), 0);
      ASSERT_EQ(lchown((folder + "/orvanta").c_str(), 65534, 65534), 0);
    }
  }
  setenv("XDG_RUNTIME_DIR", (shared + "/run").c_str(), 1);
  setenv("XDG_STATE_HOME", (shared + "/state").c_str(), 1);
  testing::internal::CaptureStderr();
  {
    TProgramPresence ours("OrvServer");
    EXPECT_FALSE(ours.Held());
    EXPECT_NE(ours.Error(), 0);
    EXPECT_FALSE(IsProgramPresent("OrvServer"));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("presence folder " + shared + "/state/orvanta is not this user's own"), std::string::npos)
      << said;
  EXPECT_TRUE(std::filesystem::is_empty(mine));
}

// A runtime folder below one the user may not pass through tells no owner
// or mode: the line says why it was passed over, never an owner it did not
// read. Run as nobody, whom root's closed folder keeps out.
TEST_F(InstalledProgramsTest, APresenceFolderThatCannotBeLookedAtNamesNoOwnerItDidNotRead) {
  const std::string child = as_ordinary_user::ChildFolder();
  if (child.empty()) {
    ORV_SKIP_WITHOUT(orvtest::TFacility::OtherUser);
    std::string folder = "/tmp/orv-presence-XXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    std::filesystem::create_directories(folder + "/closed/run");
    std::filesystem::create_directories(folder + "/state");
    as_ordinary_user::GiveToNobody(folder);
    ASSERT_EQ(chown((folder + "/closed").c_str(), 0, 0), 0);
    ASSERT_EQ(chmod((folder + "/closed").c_str(), 0700), 0);
    const std::string out = as_ordinary_user::RunCurrentTest(folder);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(out, "");
    return;
  }
  const orvtest::EnvironmentSnapshot saved;
  unsetenv("ORVANTA_ROOT");
  setenv("XDG_RUNTIME_DIR", (child + "/closed/run").c_str(), 1);
  setenv("XDG_STATE_HOME", (child + "/state").c_str(), 1);
  testing::internal::CaptureStderr();
  EXPECT_EQ(ProgramPresenceFolder(), child + "/state/orvanta/run");
  const std::string said = testing::internal::GetCapturedStderr();
  saved.Restore();
  EXPECT_NE(said.find("presence folder " + child + "/closed/run is not this user's own folder (Permission denied)"),
            std::string::npos)
      << said;
  EXPECT_EQ(said.find("owner 0"), std::string::npos) << said;
}

// A checker descheduled while it holds its shared lock (a loaded machine)
// delays a starting program's presence but never makes it give up.
TEST_F(InstalledProgramsTest, ASlowCheckerDoesNotKeepAProgramFromItsPresence) {
  { TProgramPresence made("OrvServer"); }
  const int checker = open(ProgramPresenceFile("OrvServer").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(checker, 0);
  ASSERT_EQ(flock(checker, LOCK_SH | LOCK_NB), 0);
  auto starting = std::async(std::launch::async, [] { return TProgramPresence("OrvServer").Held(); });
  // Longer than a checker's instant, as when it is descheduled.
  EXPECT_EQ(starting.wait_for(std::chrono::milliseconds(500)), std::future_status::timeout);
  close(checker);
  EXPECT_TRUE(starting.get());
}

TEST_F(InstalledProgramsTest, APresentProgramIsNotStartedAgain) {
  TProgramPresence held("OrvServer");
  ASSERT_TRUE(held.Held());
  EXPECT_EQ(RunInstalledProgram(kKey, "OrvServer", "", 1000), 0);  // no registration needed
}

TEST_F(InstalledProgramsTest, RegistrationAndStartFailures) {
  SetMessageLanguage(1);
  EXPECT_EQ(RunInstalledProgram(kKey, "OrvServer", "", 0), 15358);
  EXPECT_EQ(GetMessageText(15358, 1), "Application \"untouched\" specified in registry not found");

  ASSERT_EQ(WriteRegistryPathUser(kKey, "all", root.File("bin\\server.exe")), 0);
  // Named by the path tried, with the reason.
  EXPECT_EQ(RunInstalledProgram(kKey, "OrvServer", "", 0), 15359);
  EXPECT_EQ(Shown15359(), "Fail to activate registred application. \"" + root.File("bin/server.exe") +
                              ": the file does not exist\"");

  // Present but not executable.
  std::ofstream(root.File("plain")).put('x');
  ASSERT_EQ(WriteRegistryPathUser(kKey, "all", root.File("plain")), 0);
  EXPECT_EQ(RunInstalledProgram(kKey, "OrvServer", "", 0), 15359);
  EXPECT_EQ(Shown15359(),
            "Fail to activate registred application. \"" + root.File("plain") + ": no permission to run it\"");
  SetMessageLanguage(0);
}

TEST_F(InstalledProgramsTest, StartsWithItsParametersAndWaitsForThePresence) {
  if (!HaveFlock()) GTEST_SKIP() << "flock(1) is not installed";
  ASSERT_EQ(WriteRegistryPathUser(kKey, "all", MakeProgram("0.25")), 0);
  EXPECT_EQ(RunInstalledProgram(kKey, "OrvServer", "-p 4500 \"two words\" ;echo", 5000), 0);
  EXPECT_TRUE(IsProgramPresent("OrvServer"));
  std::ifstream in(root.File("args"));
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "-p\n4500\ntwo words\n;echo\n");
}

TEST_F(InstalledProgramsTest, AProgramThatEndsWithoutItsPresenceFailsBeforeTheWaitIsOver) {
  const AnsiString file = root.File("gone");
  std::ofstream(file) << "#!/bin/sh\nexit 1\n";
  chmod(file.c_str(), 0755);
  ASSERT_EQ(WriteRegistryPathUser(kKey, "all", file), 0);
  const auto t0 = GetTickCount64();
  SetMessageLanguage(1);
  EXPECT_EQ(RunInstalledProgram(kKey, "OrvServer", "", 120000), 15359);
  SetMessageLanguage(0);
  EXPECT_LT(GetTickCount64() - t0, 60000u) << "waited for a program that had ended";
  EXPECT_EQ(Shown15359(), "Fail to activate registred application. \"" + file + ": it ended before it was ready\"");
}

TEST_F(InstalledProgramsTest, NoWaitAndTimeOut) {
  if (!HaveFlock()) GTEST_SKIP() << "flock(1) is not installed";
  // Started without a wait: success though the presence has not come yet.
  ASSERT_EQ(WriteRegistryPathUser(kKey, "all", MakeProgram("3")), 0);
  EXPECT_EQ(RunInstalledProgram(kKey, "OrvServer", "", 0), 0);
  for (int i = 0; i < 500 && !FileExists(root.File("pid")); ++i) Sleep(20);
  std::ifstream in(root.File("pid"));
  pid_t first = 0;
  in >> first;
  ASSERT_GT(first, 0);
  kill(first, SIGTERM);
  DeleteFile(root.File("pid"));

  // The presence comes too late: 15359 after the wait, the program keeps running.
  const auto t0 = GetTickCount64();
  SetMessageLanguage(1);
  EXPECT_EQ(RunInstalledProgram(kKey, "OrvServer", "", 300), 15359);
  SetMessageLanguage(0);
  const auto spent = GetTickCount64() - t0;
  EXPECT_GE(spent, 300u);
  EXPECT_EQ(Shown15359(),
            "Fail to activate registred application. \"" + root.File("server") + ": it was not ready within 300 ms\"");
  for (int i = 0; i < 500 && !FileExists(root.File("pid")); ++i) Sleep(20);
  std::ifstream again(root.File("pid"));
  pid_t second = 0;
  again >> second;
  ASSERT_GT(second, 0);
  EXPECT_EQ(kill(second, 0), 0);
  kill(second, SIGTERM);
}

// A holder that has taken the presence but not yet written its id is still
// asked to close once the id is there.
TEST_F(InstalledProgramsTest, ACloseAskedBeforeTheHolderWroteItsIdReachesIt) {
  if (!HaveFlock()) GTEST_SKIP() << "flock(1) is not installed";
  const AnsiString go = root.File("go");
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  std::ostringstream script;
  script << "#!/bin/sh\n"
         << "mkdir -p '" << ProgramPresenceFolder() << "'\n"
         << "exec 9>>'" << ProgramPresenceFile("OrvServer") << "'\n"
         << "flock -n 9 || exit 1\n"
         // Whole when it appears: a reader that sees the name reads the id.
         << "echo $$ > '" << root.File("pid.new") << "' && mv '" << root.File("pid.new") << "' '" << root.File("pid")
         << "'\n"
         << "read line < '" << go << "'\n"
         << "echo $$ >&9\n"
         << "exec sleep 30\n";
  int pid = 0;
  ASSERT_NO_FATAL_FAILURE(AskCloseOfAHolderThatWritesItsIdOnGo(script.str(), go, &pid));
  EXPECT_FALSE(IsProgramPresent("OrvServer"));
}

// A presence file still holds the id of the holder before until the new
// holder writes its own: that id may by now be any other process's, which a
// close request must never reach. The request waits for the holder's id.
TEST_F(InstalledProgramsTest, ACloseAskedBeforeTheHolderWroteItsIdNeverReachesTheEarlierHoldersId) {
  if (!HaveFlock()) GTEST_SKIP() << "flock(1) is not installed";
  // The process the earlier holder's id now names: it has nothing open of the presence.
  int bystander = 0;
  ASSERT_EQ(StartProgram("/bin/sleep", {"30"}, false, &bystander), 0);
  ASSERT_EQ(ForceDirectories(ProgramPresenceFolder()) ? 0 : 1, 0);
  std::ofstream(ProgramPresenceFile("OrvServer")) << bystander << "\n";
  const AnsiString go = root.File("go");
  ASSERT_EQ(mkfifo(go.c_str(), 0600), 0);
  std::ostringstream script;
  script << "#!/bin/sh\n"
         << "exec 9>>'" << ProgramPresenceFile("OrvServer") << "'\n"
         << "flock -n 9 || exit 1\n"
         << "read line < '" << go << "'\n"
         << ": > '" << ProgramPresenceFile("OrvServer") << "'\n"
         << "echo $$ >&9\n"
         << "exec sleep 30\n";
  int pid = 0;
  ASSERT_NO_FATAL_FAILURE(AskCloseOfAHolderThatWritesItsIdOnGo(script.str(), go, &pid));
  EXPECT_FALSE(HasSpawnedProgramEnded(bystander)) << "the earlier holder's id was signalled";
  for (const int started : {pid, bystander}) {
    kill(started, SIGKILL);
    for (int i = 0; i < 500 && !HasSpawnedProgramEnded(started); ++i) Sleep(20);
  }
}
