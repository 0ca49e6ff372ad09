#include "compiler/target/TargetBuildHooks.h"

#include "code_items/STCode.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/ExportedVarsMan.h"
#include "devices/BuildHooks.h"

void InstallTargetBuildHooks() {
  SetVarCodeWriters(&TCompBlock::GetVarDeclaration, &TCompBlock::WriteVarInit);
  SetCollectAppPousAndTypesHook(&CollectBuildItems);
  SetIOVarInfosHook([](TIOVarInfos& infos) { return TExportedVarsMan::Instance()->GetIOVarInfos(infos); });
}
