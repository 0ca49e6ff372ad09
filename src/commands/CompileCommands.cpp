// The build and validation commands: their bodies live with the build, which
// the tests run without a window.
#include "commands/CommandClasses.h"
#include "commands/DeviceCommands.h"
#include "compiler/target/BuildProcess.h"
#include "core/AppSupport.h"
#include "model/AppItemServices.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

namespace {

constexpr int kNoProjectLoaded = 35064;
constexpr WPARAM kOperationStarts = 1;
constexpr WPARAM kOperationEnds = 2;

void PostAndProcess(UINT msg, WPARAM wParam) {
  if (HWND form = AppItemServices().MainWindow()) PostMessage(form, msg, wParam, 0);
  ProcessMessages();
}

// The project and build commands stay off while the build runs, and come back
// on every way out: a failed or thrown build must not leave the menus dead.
class TOperationBracket {
 public:
  TOperationBracket() { PostAndProcess(WM_OPERATION_STATE, kOperationStarts); }
  ~TOperationBracket() { PostAndProcess(WM_OPERATION_STATE, kOperationEnds); }
  TOperationBracket(const TOperationBracket&) = delete;
  TOperationBracket& operator=(const TOperationBracket&) = delete;
};

}  // namespace

// Without a project there is nothing to build: that is said plainly rather
// than as a missing device or firmware further down.
int TCmdMaCompileApp::Execute() {
  if (!GetAppSupport()->GetConfiguration()) {
    GetAppSupport()->ReportMessage(kNoProjectLoaded, 0);
    return kNoProjectLoaded;
  }
  TOperationBracket operation;
  int r;
  {
    devcmd::TBusyBracket busy;
    r = RunCompileCommand();
  }
  // Only a clean build is announced: a failed or aborted one has its page.
  if (r == 0)
    if (HWND form = AppItemServices().MainWindow()) PostMessage(form, WM_BUILD_SUCCEEDED, 0, 0);
  return r;
}

int TCmdMaPrjValidate::Execute() { return RunValidateCommand(); }
