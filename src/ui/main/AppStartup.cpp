// The application layer's start-up: the default projects folder, the start
// project named on the command line, and the last preparation of the running
// environment before the first project opens (lenient loading, the earlier
// element names, the types never saved, the full mode, the library repository,
// the start-up script, the Scripts menu and the release notice).
#include "ui/main/AppHandlers.h"

#include "core/AppActionRegistry.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageBoxes.h"
#include "core/UserPath.h"
#include "core/WriteFailures.h"
#include "editors/source/SourceSelector.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/ItemTypes.h"
#include "lua/LuaHost.h"
#include "project/AppProfile.h"
#include "project/ExternalLibraries.h"
#include "project/LibsCache.h"
#include "project/Project.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/main/CommandLineSwitches.h"
#include "ui/main/EnvironmentContext.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/ScriptsMenu.h"
#include "vcl/Menus.h"
#include "vcl/StdCtrls.h"

namespace {

constexpr int kPackedProjectFileClass = 7;
// A command-line argument that names no project to open, and why.
constexpr MessageId kNotAProjectArgument = 39386;
constexpr MessageId kNotNamedAsProject = 39387;
constexpr MessageId kEmptyArgument = 39626;
constexpr int kConfigurationType = 10100;
constexpr int kSymbolCacheType = 5056;
constexpr int kDeviceRunInfoType = 60000;

// The controls of the resource selector, found by name on the main form as
// the support object expects; no form, no controls.
TComboBox* ResourceList() {
  return dynamic_cast<TComboBox*>(GetMainFormServices()->FindMainFormComponent("cbResourceList"));
}

void InstallResourceSelectorHook(bool install) {
  TMainWindowHook& hook = MainWindowHook();
  if (!install) {
    hook.ResourceListIndex = {};
    hook.SetResourceList = {};
    hook.SetResourceLabel = {};
    hook.SelectSource = {};
    return;
  }
  hook.ResourceListIndex = [](int& index) {
    TComboBox* list = ResourceList();
    if (!list) return false;
    index = list->ItemIndex();
    return true;
  };
  hook.SetResourceList = [](const std::vector<AnsiString>& names, int index) {
    TComboBox* list = ResourceList();
    if (!list) return;
    list->Items()->Clear();
    for (const AnsiString& name : names) list->Items()->Add(name);
    list->SetItemIndex(index);
  };
  hook.SetResourceLabel = [](const AnsiString& caption) {
    auto* label = dynamic_cast<TLabel*>(GetMainFormServices()->FindMainFormComponent("lbResource"));
    if (label) label->SetCaption(caption);
    return label != nullptr;
  };
  hook.SelectSource = SelectPouSource;
}

}  // namespace

std::function<int()>& TAppHandlers::DeviceLibraryCheck() {
  static std::function<int()> check;
  return check;
}

void TAppHandlers::PublishProjectsFolder() {
  int err = 0;
  // A folder that cannot be made leaves whatever path the paths service gave.
  GetAppInfo()->ProjectsFolder = GetAppPaths()->GetUserDataSubfolder("orv_projects", err, true);
}

TAppHandlers::~TAppHandlers() {
  SetBusyPaintHook(nullptr);
  LongWorkKeysHooks() = {};
  SayUnkeptKeysBy(nullptr);
  InstallResourceSelectorHook(false);
  if (FExcludedTypes) {
    if (ExcludedItemTypes() == FExcludedTypes) SetExcludedItemTypes(nullptr);
    delete FExcludedTypes;
    FExcludedTypes = nullptr;
  }
}

void TAppHandlers::DoFormCreated(TObject* Sender) {
  TCommHandlers::DoFormCreated(Sender);
  // The device-access resource manager has no subsystem yet; the resource
  // selector is wired to the support object here, once the form is complete.
  InstallResourceSelectorHook(true);
}

void TAppHandlers::ReleaseLayerResources() {
  // First: running scripts still call into everything released after it.
  FreeLuaHost();
  InstallResourceSelectorHook(false);
  TCommHandlers::ReleaseLayerResources();
}

MessageId TAppHandlers::ProcessCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart) {
  TAppProfileModel* profile = EnvironmentPreferences();
  const AnsiString packed = UpperCase(FileClassTypes().GetExtension(kPackedProjectFileClass));
  for (std::size_t i = 1; i < args.size(); ++i) {
    FCommandLineArg = args[i];
    // The value of a switch is the switch's own, whatever it looks like.
    if (IsSwitchValue(args, i)) continue;
    // What follows an option that is none of the program's is not known to
    // be a project: the model's walk names the option instead.
    if (!FCommandLineArg.empty() && FCommandLineArg[0] == '-' && !IsKnownSwitch(FCommandLineArg)) break;
    if (!FCommandLineArg.empty() && FCommandLineArg[0] == '-') continue;
    if (!profile || packed.empty()) continue;
    // Any other argument names the project to open: one that is not is
    // refused by name, never passed over without a word. A missing project
    // is told by the start itself (40300).
    // Judged first, absolute from the folder the user started in, as every
    // road's path is: a name refused (a blank at its end, a backslash that
    // is part of a name on the disk) is said so, whatever else it is. The
    // project's folder is where its build, marker and backup go, whatever
    // runs meanwhile.
    const TUserPath project = FCommandLineArg.empty() ? TUserPath() : TUserPath::OfText(FCommandLineArg);
    if (!FCommandLineArg.empty() && !project.Named()) {
      closeAfterStart = false;
      return project.Report();
    }
    int osError = 0;
    const TInputFailure failure = FCommandLineArg.empty() ? TInputFailure::Missing
                                                          : InspectOsInputFile(project.OsPath(), osError);
    const bool named = UpperCase(ExtractFileExt(FCommandLineArg)) == packed;
    if ((failure != TInputFailure::None && failure != TInputFailure::Missing) || !named) {
      SetMessageParam(0, FCommandLineArg.empty() ? AnsiString("\"\"") : FCommandLineArg);
      SetMessageParam(1, FCommandLineArg.empty() ? GetMessageText(kEmptyArgument)
                         : failure != TInputFailure::None && failure != TInputFailure::Missing
                             ? InputFailureReason(failure, osError)
                             : GetMessageText(kNotNamedAsProject));
      closeAfterStart = false;
      return kNotAProjectArgument;
    }
    profile->startup_project = project.Path();
    FStartProjectNamed = true;
  }
  return TCommHandlers::ProcessCommandLine(args, closeAfterStart);
}

int TAppHandlers::ResolveLegacyClassName(const AnsiString& className) {
  if (className == "TConfiguration") return kProjectType;
  if (className == "TPLCResource") return kConfigurationType;
  return 0;
}

void TAppHandlers::ResourceListClick(TObject* Sender) {
  auto* list = dynamic_cast<TCustomComboBox*>(Sender);
  if (!list || list->ItemIndex() < 0) return;
  TAppSupport* support = GetAppSupport();
  support->SetCurrentResource(list->Items()->Strings(list->ItemIndex()));
  if (TCustomXItem* configuration = support->GetConfiguration()) configuration->SetModified(true);
}

const char* TAppHandlers::ReleaseNoticeText() {
  return "INW:Esta vers\xe3o do programa foi preparada para um projeto piloto de cliente; "
         "outras aplica\xe7\xf5" "es devem usar a vers\xe3o geral.";
}

int TAppHandlers::ContinueStartup() {
  PumpMessages();
  SetChildErrorTolerance(true);
  ItemTypes().OnUnknownClassName = &TAppHandlers::ResolveLegacyClassName;
  if (TComboBox* list = ResourceList()) list->OnChange = [this](TObject* sender) { ResourceListClick(sender); };
  if (!FExcludedTypes) {
    // What the program derives from the project is never written into it:
    // the symbol caches, the device's run information, the libraries cache.
    FExcludedTypes = new std::vector<int>{kSymbolCacheType, kDeviceRunInfoType, kLibsCacheType};
    SetExcludedItemTypes(FExcludedTypes);
  }
  int result = TCommHandlers::ContinueStartup();
  if (result != 0) return result;
  GetAppSupport()->SetMode(1);
  if (DeviceLibraryCheck()) result = DeviceLibraryCheck()();
  if (result == 0) {
    // A repository that does not load or refresh is shown and the start goes
    // on: the libraries are missing, the environment is not.
    if (const int r = TExternalLibraries::Reload()) ShowMessageById(r);
    if (TExternalLibraries* repository = TExternalLibraries::GetInstance())
      if (const int r = TLibraries::RefreshLibraries(repository)) ShowMessageById(r);
    result = TExternalLibraries::WriteHelpMap();
  }
  if (result == 0) {
    TAppProfileModel* profile = EnvironmentPreferences();
    if (profile && !profile->StartupScript.empty()) {
      TAnsiMarshallWriter writer;
      writer.PutString(profile->StartupScript);
      // A hidden start whose script cannot be read, or stops with an error,
      // has nothing left to do.
      TCommandRequest request;
      request.OnDone = [this](int r) {
        if (r != 0)
          EndFailedHiddenRun();
        else
          EndFinishedHiddenRun(false);
      };
      if (TCommandQueue* queue = GetCommandQueue()->Queue)
        queue->EnqueueCommand(app_commands::MaExecuteScript, writer.Text, std::move(request));
    }
  }
  if (result != 0) {
    ShowMessageById(result);
    FExitStatus = 1;
    RequestClose();
  }
  BuildScriptsMenu();
  ShowMessageText(ReleaseNoticeText());
  return result;
}

// ---------------------------------------------------------------------------
// Scripts menu

void TAppHandlers::BuildScriptsMenu() {
  TMainFormServices* services = GetMainFormServices();
  TMenuItem* submenu =
      services->FindMenuItem(dynamic_cast<TMainMenu*>(services->FindMainFormComponent("MainMenu1")), "Scripts");
  if (!submenu) return;
  int added = 0;
  AnsiString folder;
  const AnsiString file = ScriptMenuFile(folder);
  if (!file.empty()) {
    int index = 0;
    const TCustomAppAction* action = GetAppActionRegistry()->FindAction(app_commands::MaExecuteScript, index);
    std::vector<std::string> lines;
    ReadScriptMenuLines(file, lines);
    for (const TScriptMenuEntry& entry : ScriptMenuEntries(lines)) {
      auto* item = new TMenuItem(submenu);
      item->SetCaption(entry.Caption);
      item->Tag = entry.Line;
      if (action) {
        item->SetImageIndex(action->ImageIndex);
        item->HelpContext = action->HelpContext;
      }
      item->OnClick = [this](TObject* sender) { ScriptMenuItemClick(sender); };
      submenu->Add(item);
      ++added;
    }
  }
  if (added == 0) submenu->SetVisible(false);
}

void TAppHandlers::ScriptMenuItemClick(TObject* Sender) {
  auto* item = dynamic_cast<TMenuItem*>(Sender);
  if (!item) return;
  AnsiString folder;
  const AnsiString file = ScriptMenuFile(folder);
  if (file.empty()) return;
  // Read again: the file may have changed since the menu was built, and a
  // line that is gone runs nothing.
  std::vector<std::string> lines;
  if (!ReadScriptMenuLines(file, lines)) return;
  if (item->Tag < 0 || item->Tag >= static_cast<int>(lines.size())) return;
  TUserPath script;
  if (!ScriptOfLine(lines[item->Tag], IncludeTrailingPathDelimiter(folder), script)) return;
  // A script the program cannot name as written is said, naming it: run
  // under the name its texts can hold, the entry would run another file.
  if (!script.Named()) {
    ShowMessageBox(script.Said(), mkERW, 0);
    return;
  }
  TAnsiMarshallWriter writer;
  writer.PutString(script.Path());
  if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(app_commands::MaExecuteScript, writer.Text);
}
