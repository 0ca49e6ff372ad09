#include "ui/main/EnvironmentContext.h"

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageBoxes.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"
#include "project/ItfProfile.h"
#include "sys/FileUtils.h"

#include <memory>
#include <string>

namespace {

constexpr int kContextFileClass = 10;
constexpr MessageId kContextRefused = 15222;
constexpr MessageId kContextNotFound = 15471;

TCustomXItem* LoadedContext() { return FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)); }

void LogContextProblem(const AnsiString& text) {
  if (TDebugEventLogger* log = GetDebugLog()->Logger) log->Log(text, lcWarning);
}

}  // namespace

AnsiString EnvironmentContextFileName() {
  const TFileClassTypes& classes = FileClassTypes();
  const int cls = classes.FindByRootType(kAppProfileType);
  const AnsiString name = SpacesToUnderscores(GetAppInfo()->ProductName) + (cls == -1 ? AnsiString() : classes.GetExtension(cls));
  int err = 0;
  const AnsiString folder = GetAppPaths()->GetAppDataFolder(err, false);
  return err == 0 ? folder + name : AnsiString();
}

MessageId LoadEnvironmentContextFile(AnsiString fileName) {
  if (LoadedContext()) return -1;
  TProjectFileManager* mgr = GetProjectFileManager();
  MessageId r = 0;
  TCustomXItem* read = mgr->LoadItemFile(fileName, false, -1, r);
  if (read) {
    if (read->TypeId == kAppProfileType) {
      LoadedItems().Add(read->Id);
      return 0;
    }
    // Added, a foreign root would leave every reader of the preferences without them.
    delete read;
    return kContextRefused;
  }
  if (r != kContextNotFound) return kContextRefused;

  auto* profile = CreateXItem(kAppProfileType, ItemTypes().GetDisplayName(kAppProfileType), 0);
  if (!profile) return kContextRefused;
  if (auto* itf = dynamic_cast<TItfProfile*>(profile)) itf->InitPropertyParms();
  LoadedItems().CreateDefaultChildren(profile->Id, false, profile->IdClass);
  LoadedItems().Add(profile->Id);
  if (fileName.empty()) return kContextNotFound;
  return mgr->SaveLoadedFile(fileName, kContextFileClass, false, -1);
}

MessageId SaveEnvironmentContextFile() {
  const AnsiString fileName = EnvironmentContextFileName();
  if (fileName.empty() || !LoadedContext()) return kContextNotFound;
  return GetProjectFileManager()->SaveLoadedFile(fileName, kContextFileClass, false, -1);
}

MessageId RecreateEnvironmentContextFile(const AnsiString& fileName) {
  const AnsiString kept = fileName + ".bak";
  if (FileExists(kept)) DeleteFile(kept);
  if (FileExists(fileName) && !RenameFile(fileName, kept)) {
    LogContextProblem("Refused environment context not set aside: " + fileName);
    return kContextRefused;
  }
  return LoadEnvironmentContextFile(fileName);
}

int StartEnvironmentContext() {
  const AnsiString fileName = EnvironmentContextFileName();
  MessageId r = LoadEnvironmentContextFile(fileName);
  if (r == kContextRefused) {
    const MessageBoxAnswer answer = ShowMessageString(
        "YN2: Foi detectada uma falha no acesso ao arquivo de contexto do ambiente que impede a aplica\xE7\xE3o de "
        "continuar. Recria o arquivo de contexto ?");
    if (answer == 0) r = RecreateEnvironmentContextFile(EnvironmentContextFileName());
    if (r == kContextRefused || !LoadedContext()) {
      ShowMessageById(kContextRefused, 0);
      return -1;
    }
  }
  if (r != 0 && r != -1) {
    // The defaults are in memory: the session runs with them, unsaved.
    LogContextProblem("Environment context not written (" + std::to_string(r) + "): " + fileName);
  }
  return 0;
}

TAppProfileModel* EnvironmentPreferences() { return dynamic_cast<TAppProfileModel*>(LoadedContext()); }
