#include "ui/main/ProgramStart.h"

#include <exception>
#include <stdexcept>

#include "core/AppInfo.h"
#include "panels/work/PanelTables.h"
#include "ui/main/MainWindow.h"

int RunMainWindow(int argc, char** argv, bool hidden, const std::function<void(TfmMain*)>& started) {
  TApplication app(argc, argv);
  try {
    Application->Initialize();
    // Throws with message 15361 when the application's folders cannot be prepared.
    StartUpAppInfo(argc, argv);
    InstallWorkPanelLookup();
    // Read before anything acts on them: an argument that cannot be held
    // would open, run or write some other file than the one the user named.
    if (const MessageId bad = ReadCommandLineArguments(argc, argv, TModelHandlers::StartupArguments()))
      throw std::runtime_error(GetMessageText(bad));
    Application->ShowMainForm = !hidden;
    Application->MainFormOnTaskBar = true;
    // The main form builds the GUI services, loads the preferences and, in
    // its first message loop, carries out the switches and opens the start
    // project; a start it cannot carry out closes it again with status 1.
    Application->CreateForm(fmMain);
    if (started) started(fmMain);
    Application->Run();
    return fmMain ? fmMain->FExitStatus : 0;
  } catch (const std::exception& e) {
    // A failed start-up ends the program with a box saying why.
    Application->ShowException(e);
    return 1;
  }
}
