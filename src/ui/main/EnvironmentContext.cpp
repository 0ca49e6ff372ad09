/*
 * Loads, creates, saves and replaces the file that holds the environment preferences, with the
 * loaded-items list as the shared state: every step finds the preferences there by their root
 * type. The start-up step works out the file name, tries the load, and on a refusal asks before
 * the old file is renamed and the load runs again. That second load finds no file under the name
 * and so takes the branch that builds defaults. Message numbers serve as results, 0 being success.
 */
#include "ui/main/EnvironmentContext.h"

#include "comm/config/CommServers.h"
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
#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <ctime>
#include <memory>
#include <string>

namespace {

constexpr int kContextFileClass = 10;
constexpr MessageId kContextRefused = 15222;
constexpr MessageId kContextNotFound = 15471;
constexpr MessageId kContextDamagedQuestion = 39216;
constexpr MessageId kContextSetAside = 39217;
constexpr MessageId kContextNotLoaded = 39218;

TCustomXItem* LoadedContext() { return FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)); }

void LogContextProblem(const AnsiString& text) {
  if (TDebugEventLogger* log = GetDebugLog()->Logger) log->Log(text, lcWarning);
}

}  // namespace

AnsiString EnvironmentContextFileName() {
  const TFileClassTypes& classes = FileClassTypes();
  const int cls = classes.FindByRootType(kAppProfileType);
  // A root type without a file class (-1) yields a name with no extension.
  const AnsiString name = SpacesToUnderscores(GetAppInfo()->ProductName) + (cls == -1 ? AnsiString() : classes.GetExtension(cls));
  int err = 0;
  const AnsiString folder = GetAppPaths()->GetAppDataFolder(err, false);
  return err == 0 ? folder + name : AnsiString();
}

MessageId LoadEnvironmentContextFile(AnsiString fileName) {
  // -1 is no failure here: StartEnvironmentContext lets it pass like 0, and a second root is never
  // added.
  if (LoadedContext()) return -1;
  TProjectFileManager* mgr = GetProjectFileManager();
  // One far larger than a context ever is (a sparse or runaway file) is
  // damaged as it stands: refused by its size, before a byte is read.
  int osError = 0;
  if (!fileName.empty() &&
      InspectOsInputFile(ToOsPath(fileName), osError, kContextFileLimit) == TInputFailure::TooLarge)
    return kContextRefused;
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
  // Only "not found" may lead to defaults. Any other read error is turned into a refusal, since
  // going on would write the defaults over a file that exists but could not be read.
  if (r != kContextNotFound) return kContextRefused;

  auto* profile = CreateXItem(kAppProfileType, ItemTypes().GetDisplayName(kAppProfileType), 0);
  if (!profile) return kContextRefused;
  if (auto* itf = dynamic_cast<TItfProfile*>(profile)) itf->InitPropertyParms();
  LoadedItems().CreateDefaultChildren(profile->Id, false, profile->IdClass);
  // Added before the file is written, so the session has its preferences even when the save below
  // fails or there is no name to save under.
  LoadedItems().Add(profile->Id);
  if (fileName.empty()) return kContextNotFound;
  return mgr->SaveLoadedFile(fileName, kContextFileClass, false, -1);
}

MessageId SaveEnvironmentContextFile() {
  const AnsiString fileName = EnvironmentContextFileName();
  if (fileName.empty() || !LoadedContext()) return kContextNotFound;
  return GetProjectFileManager()->SaveLoadedFile(fileName, kContextFileClass, false, -1);
}

void LayOutEnvironmentServers() {
  constexpr int kEnvServersType = 974;
  if (TCustomXItem* profile = LoadedContext())
    if (!profile->FindDescendantOfType(kEnvServersType) && CreateEnvCommServers(profile) == 0)
      SaveEnvironmentContextFile();
}

AnsiString DamagedContextName(const AnsiString& fileName, std::time_t when) {
  struct tm tm {};
  localtime_r(&when, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &tm);
  const AnsiString base = fileName + ".damaged-" + stamp;
  AnsiString name = base;
  // The stamp counts whole seconds, so a second file set aside within the same one gets "-2" after
  // it, the next "-3".
  for (int n = 2; FileExists(name) && n < 1000; ++n) name = base + "-" + std::to_string(n);
  return name;
}

MessageId RecreateEnvironmentContextFile(const AnsiString& fileName, AnsiString* keptAs) {
  if (FileExists(fileName)) {
    // Set aside, never deleted: what the user set up may still be read from it.
    const AnsiString kept = DamagedContextName(fileName, std::time(nullptr));
    // The load must not run after a failed rename: the refused file would still be under its name.
    if (!RenameFile(fileName, kept)) {
      LogContextProblem("Refused environment context not set aside: " + fileName);
      return kContextRefused;
    }
    LogContextProblem("Refused environment context set aside as " + kept);
    if (keptAs) *keptAs = kept;
  }
  return LoadEnvironmentContextFile(fileName);
}

int StartEnvironmentContext() {
  const AnsiString fileName = EnvironmentContextFileName();
  MessageId r = LoadEnvironmentContextFile(fileName);
  if (r == kContextRefused) {
    // Yes is the default, so a hidden start goes on too: the damaged file
    // is kept beside the new one, and no project depends on it.
    SetMessageParam(0, fileName);
    AnsiString kept;
    if (ShowMessageById(kContextDamagedQuestion) == 0) r = RecreateEnvironmentContextFile(fileName, &kept);
    // Still refused after a "No", a failed rename or a second failed load. A mere write error does
    // not end the start, because the defaults are loaded by then.
    if (r == kContextRefused || !LoadedContext()) {
      SetMessageParam(0, fileName);
      ShowMessageById(kContextNotLoaded, 0);
      return -1;
    }
    // Empty when there was no file left to rename, and then there is nothing to report.
    if (!kept.empty()) {
      SetMessageParam(0, fileName);
      SetMessageParam(1, kept);
      ShowMessageById(kContextSetAside, 0);
    }
  }
  if (r != 0 && r != -1) {
    // The defaults are in memory: the session runs with them, unsaved.
    LogContextProblem("Environment context not written (" + std::to_string(r) + "): " + fileName);
  }
  return 0;
}

TAppProfileModel* EnvironmentPreferences() { return dynamic_cast<TAppProfileModel*>(LoadedContext()); }
