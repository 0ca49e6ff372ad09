// What the build commands ask of the window and of the build's state: the
// main form and its info viewer, whether the libraries cache is filled, and
// the compile-messages page of the current resource.
#pragma once

#include <functional>

class ICommand;
class TfmMain;

// The info viewer's page of a resource's compile messages.
constexpr int kCompileMessagesPage = 1101;

// The main form, or null when the program runs without one.
TfmMain* GetMainForm();
// Whether the form's info viewer is there and visible; false without a form.
bool IsInfoViewerVisible(TfmMain* form);
// Whether the libraries cache's lookup maps are filled.
bool AreProjectLibrariesLoaded();
// Brings the current resource's compile messages to the front, when the info
// viewer holds that page; nothing otherwise.
void ShowCompileMessagesPage();

// The build and the validation the two commands run (RunCompileCommand and
// RunValidateCommand); a test puts scripted runs in their place, an empty
// function puts the real one back.
using TBuildRunFn = std::function<int()>;
void SetBuildRunHooks(TBuildRunFn build, TBuildRunFn validate);

// The main queue's hold (TCommandQueue::Holds): while a build or validation
// command runs, no other command starts beside it but the progress it shows
// and the save it waits for, and while a transfer into a device's flash
// runs, no command a script or the command line asks for; the others wait
// for its end. A close among them (MaCloseProject, MaCloseApp) cancels
// a build, which then answers 39400 alone, and follows it; a transfer runs
// to its end first.
bool HoldsBesideBuild(const ICommand& pending);
