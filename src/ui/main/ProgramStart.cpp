#include "ui/main/ProgramStart.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/AppInfo.h"
#include "core/HeadlessEcho.h"
#include "panels/work/PanelTables.h"
#include "sys/HeldSteps.h"
#include "sys/SysUtils.h"
#include "sys/Thread.h"
#include "ui/main/CommandLineSwitches.h"
#include "ui/main/MainWindow.h"
#include "ui/main/TerminationSignals.h"

namespace {

// What the program's threads get, beyond the script pool's own wait, to end
// once the window has gone.
constexpr int kThreadEndMs = 5000;

int RunApplication(int argc, char** argv, bool hidden, const std::function<void(TfmMain*)>& started,
                   const std::function<void()>& platformUp) {
  TApplication app(argc, argv);
  try {
    Application->Initialize();
    if (platformUp) platformUp();
    // The folders the environment names are judged before the first of
    // them is made: one the program cannot name would be made as another.
    GetAppInfo()->InitLanguage();
    std::string told;
    AnsiString said;
    MessageId bad = CheckFolderVariables(said, &told);
    if (bad == 0) {
      // Throws with message 15361 when the application's folders cannot be prepared.
      StartUpAppInfo(argc, argv);
      InstallWorkPanelLookup();
      // Read before anything acts on them: an argument that cannot be held
      // would open, run or write some other file than the one the user named.
      bad = ReadCommandLineArguments(argc, argv, TModelHandlers::StartupArguments(), &told);
    }
    if (bad) {
      // The box could only show the argument as Windows-1252 holds it; stderr
      // shows it as the user typed it.
      if (!told.empty()) {
        if (static_cast<unsigned char>(told.back()) > static_cast<unsigned char>('.')) told += '.';
        std::fprintf(stderr, "%s\n", told.c_str());
        std::fflush(stderr);
        if (hidden) return 1;
      }
      throw std::runtime_error(said.empty() ? GetMessageText(bad) : said);
    }
    Application->ShowMainForm = !hidden;
    Application->MainFormOnTaskBar = true;
    // The main form builds the GUI services, loads the preferences and, in
    // its first message loop, carries out the switches and opens the start
    // project; a start it cannot carry out closes it again with status 1.
    Application->CreateForm(fmMain);
    if (started) started(fmMain);
    Application->Run();
    const int status = EndDisplayWatch(fmMain ? fmMain->FExitStatus : 0);
    MarkExitUnderWay();
    PassStep("loop-returned");
    return status;
  } catch (const std::exception& e) {
    // A failed start-up ends the program with a box saying why.
    Application->ShowException(e);
    return 1;
  }
}

}  // namespace

bool CommandLineAccepted(int argc, char** argv) {
  GetAppInfo()->InitLanguage();
  std::vector<AnsiString> args;
  // An argument the program's texts cannot hold is named as typed by the
  // start's own reading, after the folders' judgement.
  std::string told;
  if (ReadCommandLineArguments(argc, argv, args, &told) != 0) return true;
  AnsiString failure;
  const MessageId bad = JudgeCommandLine(args, failure);
  if (bad == 0) return true;
  WriteStderrLine(CommandLineRefusal(bad, failure));
  return false;
}

int RunMainWindow(int argc, char** argv, bool hidden, const std::function<void(TfmMain*)>& started,
                  const std::function<void()>& platformUp) {
  // A script's prints and the catalogue a build server reads went to stdout:
  // one it could not reach fails the run, said on stderr.
  const int status = EndStdout("orvanta", RunApplication(argc, argv, hidden, started, platformUp));
  MarkExitUnderWay();
  EndUnderWay(status);
  PassStep("qt-freed");
  // The static objects (the message table, the registries) go once main
  // returns: no thread of the program's may run then. One that cannot be
  // stopped (a script inside a call that never returns) ends with the
  // process, before any of them is destroyed.
  if (!StopOwnThreads(kThreadEndMs)) {
    std::fprintf(stderr, "orvanta: %d of its threads did not end; the program ends without its final clean-up\n",
                 RunningThreadCount());
    FlushStandardStreams();
    _exit(status);
  }
  // A script the end went on without may still be running Lua on its state,
  // and write to its own files: nothing it may touch is destroyed or closed
  // beneath it. What the end had to keep is kept by now.
  if (AbandonedThreadCount() > 0) {
    FlushStandardStreams();
    _exit(status);
  }
  PassStep("threads-stopped");
  // The first of the exit's handlers to run; the static objects go after it.
  std::atexit([] { PassStep("exit-handlers"); });
  return status;
}
