// The build and validation commands: their bodies live with the build, which
// the tests run without a window.
#include "commands/CommandClasses.h"
#include "compiler/target/BuildProcess.h"

int TCmdMaCompileApp::Execute() { return RunCompileCommand(); }

int TCmdMaPrjValidate::Execute() { return RunValidateCommand(); }
