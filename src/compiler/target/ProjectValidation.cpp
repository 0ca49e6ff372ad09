#include "compiler/target/BuildProcess.h"

#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/CommandQueue.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/PropagationStop.h"
#include "model/ErrorMsgsMan.h"
#include "project/ExternalLibraries.h"
#include "project/LibsCache.h"
#include "sys/HeldSteps.h"
#include "sys/Messages.h"
#include "vars/Variables.h"

namespace {

constexpr int kMsgValidationFailed = 35159;
constexpr int kSaveWaitMs = 2000;

}  // namespace

int SaveProjectBeforeCheck() {
  int r = 0;
  // A read-only project is built from its items as they are open: its file
  // cannot take them, and they are all the build reads.
  if (GetProjectFileManager()->ReadOnlyError == 0 && GetProjectFileManager()->IsProjectModified()) {
    // The build reads the project file's folder and the saved items; a save
    // that fails or does not answer leaves nothing sound to validate.
    TCommandQueueCell* cell = GetCommandQueue();
    TCommandQueue* queue = cell ? cell->Queue : nullptr;
    TCommandRequest request;
    request.Awaited = true;
    const int id = queue ? queue->EnqueueCommand(kMsgSaveProjectCommand, AnsiString(), std::move(request)) : 0;
    const int waited = id ? queue->WaitResult(id, kSaveWaitMs, r) : -1;
    if (waited != 0) r = waited;
  }
  return r;
}

int ValidateProject() {
  int r = SaveProjectBeforeCheck();
  if (r != 0) return r;
  // Saved, the check of every item begins: a close from here on ends it.
  PassStep("validating");
  PaintWhileBusy();
  TErrorMsgsMan::ShowPanel();
  PaintWhileBusy();
  // A libraries cache that cannot be built is not tried again by every
  // declaration whose type the walk looks up.
  const TLibsCache::TFailureHeld held;
  TVariables::TValidationTexts texts;  // the lists share one look-up of the class texts
  PaintWhileBusy();
  // The check alone (the validate command) walks the tree as a build does.
  const TTreeWalk walk;
  // A close during the walk ends it; the build hears the close after it.
  struct StopOnCancel {
    StopOnCancel() { g_propagationStopped = &BuildCancelled; }
    ~StopOnCancel() { g_propagationStopped = nullptr; }
  } stop;
  if (TExternalLibraries* libraries = TExternalLibraries::GetInstance()) libraries->PropagatePath(AnsiString());
  if (TCustomXItem* root = GetAppSupport()->GetProjectRoot()) root->PropagatePath(AnsiString());
  if (BuildCancelled()) return r;
  if (TErrorMsgsMan::Instance()->GetErrorCount() != 0) r = kMsgValidationFailed;
  return r;
}
