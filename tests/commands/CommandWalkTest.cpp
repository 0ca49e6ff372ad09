// Every row of the application command table, made through the factory and,
// where a project of the test's own can meet what the command needs, run: no
// menu entry or tool button may answer "Command not implemented yet" except
// the few whose work the product does not offer, and those answer it.
#include "commands/CommandClasses.h"
#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "project/ProjectTestSupport.h"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

using namespace ptest;

constexpr int kNotImplementedYet = 38351;

// Each command runs in a child of its own: a command that shows a box, moves
// the project or waits for a controller cannot disturb the next one, and a
// hang ends at the alarm instead of stopping the whole run.
int RunInChild(const std::function<int()>& run) {
  int fds[2];
  if (pipe(fds) != 0) return -1000;
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    alarm(20);
    const int result = run();
    (void)!write(fds[1], &result, sizeof result);
    _exit(0);
  }
  close(fds[1]);
  int result = 0;
  const bool answered = read(fds[0], &result, sizeof result) == static_cast<ssize_t>(sizeof result);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!answered) return WIFSIGNALED(status) ? -2000 - WTERMSIG(status) : -3000;
  return result;
}

class CommandWalk : public ModelTest {
 protected:
  void SetUp() override {
    ModelTest::SetUp();
    RegisterAppCommandClasses();
  }
};

TEST_F(CommandWalk, NoRowAnswersNotImplementedExceptThePlaceholders) {
  std::set<std::string> pending;
#define ORV_COLLECT_PENDING(Name, Base, U, NB, Body) \
  if (std::string(#Body) == "Pending") pending.insert("Ma" #Name);
  ORV_APP_COMMAND_CLASSES(ORV_COLLECT_PENDING)
#undef ORV_COLLECT_PENDING
  EXPECT_TRUE(pending.empty());

  const std::set<std::string> placeholders{"MaLoadAndSaveApp", "MaRecoverApp", "MaReportConfig", "MaFileSystem",
                                           "MaLoaderCmds",     "MaCommTest",   "MaPrint",        "MaViewPrint",
                                           "MaPrinterConfig"};
  // Rows whose preconditions this fixture cannot meet cheaply: the device
  // commands wait for a controller (their own tests run one), and the firmware
  // generator is a window of its own.
  const std::map<std::string, const char*> notRun{
      {"MaConnect", "controller"},          {"MaSetLoaderMode", "controller"},
      {"MaUpdateBootloader", "controller"}, {"MaForceColdWarmup", "controller"},
      {"MaActiveCtrl", "controller"},       {"MaDeleteApp", "controller"},
      {"MaSetAppMode", "controller"},       {"MaBLCCommDef", "controller"},
      {"MaBLCDelApp", "controller"},        {"MaResetDevice", "controller"},
      {"MaDeviceSetClock", "controller"},   {"MaPauseCtrl", "controller"},
      {"MaBLCForceColdWarmup", "controller"}, {"MaUpdateFirmware", "controller"},
      {"MaResetStatistics", "controller"},  {"MaGenFirmware", "window"}};

  // What a command writes beside the process or into the documents folder
  // (the tree dump without a project) stays out of the build folder and the
  // user's own.
  char tmpl[] = "/tmp/orv-cmdwalk-XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(tmpl));
  const std::string folder = tmpl;

  int ran = 0;
  for (int r = 0; r < AppCommandCount; ++r) {
    const std::string name = AppCommandTable[r].CommandName;
    SCOPED_TRACE(name);
    const int id = AppCommandIdBase + r;
    std::unique_ptr<ICommand> made(GetAppActions()->CreateCommand(id, ""));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->CommandId(), id);
    if (pending.count(name) || notRun.count(name)) continue;

    ++ran;
    const int result = RunInChild([&] {
      if (chdir(folder.c_str()) != 0 || setenv("ORVANTA_DOCUMENTS", folder.c_str(), 1) != 0) return -1;
      NewRoot(10000, "P");
      return made->Execute();
    });
    EXPECT_GT(result, -2000) << "the command did not come back (" << result << ")";
    if (placeholders.count(name))
      EXPECT_EQ(result, kNotImplementedYet);
    else
      EXPECT_NE(result, kNotImplementedYet);
  }
  std::filesystem::remove_all(folder);
  // A misspelt name in the lists above would run its row anyway.
  EXPECT_EQ(ran, AppCommandCount - static_cast<int>(pending.size() + notRun.size()));
}

}  // namespace
