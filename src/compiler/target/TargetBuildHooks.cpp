#include "compiler/target/TargetBuildHooks.h"

#include "compiler/target/BuildSteps.h"

#include "code_items/STCode.h"
#include "compiler/target/BuildProcess.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/ExportedVarsMan.h"
#include "compiler/target/SymbolCacheMan.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "devices/BuildHooks.h"
#include "devices/BuildNames.h"
#include "project/ExternalLibraries.h"

void InstallTargetBuildHooks() {
  SetVarCodeWriters(&TCompBlock::GetVarDeclaration, &TCompBlock::WriteVarInit);
  SetCollectAppPousAndTypesHook(&CollectBuildItems);
  SetSymbolCacheRemover(&SymbolCacheMan::RemoveSymbolCaches);
  SetIOVarInfosHook([](TIOVarInfos& infos) { return TExportedVarsMan::Instance()->GetIOVarInfos(infos); });
  SetProjectWrittenHook(&TCplProcessN7::ProjectFileWritten);
  SetBuildInputsStandHook(&BuildInputsStandNow);
  SetBuildPartsNowHook(&BuildPartsNowForOpenProject);
  SetChangedOutsideInputHook([](const AnsiString& outside) {
    return ChangedCompileInput(TCplProcessN7::BuildFolder(), std::string(outside));
  });
  SetProjectLoadedCheck([] { ReportUnsafeNames(FindUnsafeProjectNames(GetAppSupport()->GetProjectRoot())); });
}
