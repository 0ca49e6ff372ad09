// The build and validation commands: their bodies live with the build, which
// the tests run without a window.
#include "commands/CommandClasses.h"
#include "compiler/target/BuildProcess.h"
#include "core/AppSupport.h"

namespace {

constexpr int kNoProjectLoaded = 35064;

}  // namespace

// Without a project there is nothing to build: that is said plainly rather
// than as a missing device or firmware further down.
int TCmdMaCompileApp::Execute() {
  if (!GetAppSupport()->GetConfiguration()) {
    GetAppSupport()->ReportMessage(kNoProjectLoaded, 0);
    return kNoProjectLoaded;
  }
  return RunCompileCommand();
}

int TCmdMaPrjValidate::Execute() { return RunValidateCommand(); }
