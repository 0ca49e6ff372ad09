// The application support object's view of the open project: navigation to
// the current resource and its folders, the project folder, the info-panel
// reports and the folder file listing.
#include "core/AppSupport.h"

#include "core/AppInfo.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/HeadlessEcho.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/SharedDialogs.h"
#include "core/WriteFailures.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/LoadedItems.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/UiServices.h"

#include <algorithm>
#include <filesystem>

namespace {

TSelectFirmwareFn g_selectFirmware;


// `message`: a text of the string table, which is one line on stderr like a
// box's, whatever breaks it holds for the panel.
void Deliver(int pageKey, const AnsiString& text, bool stamped, bool activate, bool message = false) {
  // A script's prints are its own output: they reach stdout (PostLuaOutput),
  // not stderr.
  if (message && RunsHeadless())
    WriteStderrLine(text);
  else if (pageKey != kLuaOutputPage)
    EchoHeadless(text);
  if (const TInfoReportFn& report = MainWindowHook().Report) {
    report(pageKey, text, stamped, activate);
    return;
  }
  // Until the main window shows an info panel the line is kept in the event log.
  if (TDebugEventLogger* logger = GetDebugLog()->Logger) logger->Log(text, lcEvents);
}

TCustomXItem* InCurrentResource(TAppSupport* s, int typeId) {
  TCustomXItem* resource = s->GetCurrentResource();
  return resource ? resource->FindDescendantOfType(typeId) : nullptr;
}

ICurrentResourceHolder* Holder(TCustomXItem* configuration) {
  return dynamic_cast<ICurrentResourceHolder*>(configuration);
}

}  // namespace

TMainWindowHook& MainWindowHook() {
  static TMainWindowHook hook;
  return hook;
}

void SetInfoReportHook(TInfoReportFn hook) { MainWindowHook().Report = std::move(hook); }
void SetSelectFirmwareHook(TSelectFirmwareFn hook) { g_selectFirmware = std::move(hook); }

TCustomXItem* TAppSupport::GetProjectRoot() { return FindItemById(LoadedItems().FindMainRootId()); }

TCustomXItem* TAppSupport::GetConfiguration() {
  TCustomXItem* root = GetProjectRoot();
  return root ? root->FindDescendantOfType(ConfigurationItemType) : nullptr;
}

TCustomXItem* TAppSupport::FindResource(const AnsiString& name) {
  TCustomXItem* configuration = GetConfiguration();
  if (!configuration) return nullptr;
  for (int i = 0; i < configuration->GetChildCount(); ++i) {
    TCustomXItem* child = configuration->GetChild(i);
    if (child && child->TypeId == ResourceItemType && child->Name == name) return child;
  }
  return nullptr;
}

TCustomXItem* TAppSupport::GetCurrentResource() {
  ICurrentResourceHolder* holder = Holder(GetConfiguration());
  return holder ? FindResource(holder->GetCurrentResourceName()) : nullptr;
}

TCustomXItem* TAppSupport::SetCurrentResource(const AnsiString& name) {
  ICurrentResourceHolder* holder = Holder(GetConfiguration());
  if (!holder) return nullptr;
  TCustomXItem* resource = FindResource(name);
  holder->SetCurrentResourceName(resource ? name : AnsiString());
  return resource;
}

TCustomXItem* TAppSupport::GetCurrentPrograms() { return InCurrentResource(this, ProgramsItemType); }
TCustomXItem* TAppSupport::GetCurrentProgram() { return InCurrentResource(this, ProgramItemType); }
TCustomXItem* TAppSupport::GetCurrentTaskConfig() { return InCurrentResource(this, TaskConfigItemType); }
TCustomXItem* TAppSupport::GetCurrentDataView() { return InCurrentResource(this, DataViewItemType); }
TCustomXItem* TAppSupport::GetCurrentGlobalVariables() { return InCurrentResource(this, GlobalVariablesItemType); }

TCustomXItem* TAppSupport::GetCurrentDataTypes() {
  TCustomXItem* resource = GetCurrentResource();
  return resource ? resource->FindChildOfType(DataTypesItemType) : nullptr;
}

AnsiString TAppSupport::GetProjectFolder() {
  TProjectFileManager* files = GetProjectFileManager();
  AnsiString folder = ExtractFilePath(files->ProjectFileName);
  if (GetAppInfo()->UseWorkFolder) folder = files->WorkFolder;
  return folder;
}

void TAppSupport::ReportText(AnsiString text, bool activate) { Deliver(kInfoPanelPage, text, true, activate); }

namespace {
constexpr MessageId kDumpCreateFail = 15472;
constexpr MessageId kDumpWriteFail = 15474;
constexpr MessageId kDumpWritten = 38595;
constexpr int kMaxMessageSeries = 1000;
}  // namespace

void TAppSupport::ReportMessage(int messageId, int show) {
  // A cancel is the user's own choice: nothing to tell them.
  if (messageId == kFailureReported || messageId == kDialogCancelled) return;
  const bool activate = show == 1 || (show == -1 && messageId != 0);
  // A message is a sentence of its own: a blank some texts begin with
  // (" File ... was not found") is no part of the line the user reads.
  Deliver(kInfoPanelPage, TrimLeft(GetMessageText(messageId, -1)), true, activate, true);
}

void TAppSupport::PostText(const AnsiString& text, int pageKey) { Deliver(pageKey, text, false, false); }

int TAppSupport::ReportLoadedItems(AnsiString fileName) {
  DeleteFile(fileName);
  TStringList lines;
  TLoadedItems& loaded = LoadedItems();
  for (int index = 0;; ++index) {
    const ItemId id = loaded.GetId(index);
    if (id == 0) break;
    TCustomXItem* item = FindItemById(id);
    if (!item) continue;
    lines.Add("");
    lines.Add("------- [ " + item->Name + " ] --------");
    item->DumpTree("", &lines);
  }
  // The report follows the file: success is claimed only for a file on disk.
  MessageId result = 0;
  const TWriteFailureWatch watch;
  try {
    lines.SaveToUtf8File(fileName);
  } catch (const EFCreateError&) {
    result = kDumpCreateFail;
  } catch (const EWriteError&) {
    result = kDumpWriteFail;
  }
  result = NamedWriteFailure(result);
  // Where it went is the point of the report: the file is looked for next.
  if (result == 0) {
    SetMessageParam(0, fileName);
    ReportMessage(kDumpWritten, 0);
  } else {
    ReportMessage(result, -1);
  }
  return result;
}

void TAppSupport::AddMessageTextList(int firstId, TStrings* list) {
  if (!list) return;
  // Every series ends with "*"; the bound keeps one that lost its end from
  // filling the list without end.
  for (int id = firstId; id < firstId + kMaxMessageSeries; ++id) {
    const AnsiString text = GetMessageText(id);
    if (text == "*") return;
    list->Add(text);
  }
}

int TAppSupport::StringsContain(const AnsiString& text, TStrings* list) {
  if (!list) return -1;
  for (int i = 0; i < list->Count(); ++i)
    if (list->Strings(i) == text) return i;
  return -1;
}

void TAppSupport::ListFolderFiles(AnsiString folder, AnsiString extension, TStrings* list,
                                  std::vector<std::string>* unheld) {
  namespace fs = std::filesystem;
  if (!list) return;
  std::replace(folder.begin(), folder.end(), '\\', '/');
  const fs::path dir(AnsiToUtf8(folder));
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return;
  const std::string wanted = AnsiToUtf8(extension);
  for (const fs::directory_entry& entry : fs::directory_iterator(dir)) {
    std::error_code statusError;
    // A fresh status that follows links; an entry gone meanwhile is skipped.
    if (!fs::is_regular_file(entry.path(), statusError)) continue;
    // From the last dot on, so that ".slb" is its own extension (the standard
    // library would take it for a stem).
    const std::string name = entry.path().filename().string();
    const std::size_t dot = name.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot);
    if (ext != wanted) continue;
    bool lossy = false;
    const AnsiString held = FromOsPath(name, &lossy);
    if (!lossy) list->Add(held);
    else if (unheld) unheld->push_back(entry.path().string());
  }
}

int TAppSupport::SelectFirmwareFile(const AnsiString& family, const AnsiString& caption, const AnsiString& folder,
                                    AnsiString& fileName) {
  if (g_selectFirmware) return g_selectFirmware(family, caption, folder, fileName);
  const AnsiString ext = FileClassTypes().GetExtension(4);
  TFileDialogOptions options(TFileDialog::FirmwareFile);
  options.Title = caption;
  options.Filter = "Arquivo de firmware (*" + ext + ")|*" + ext;
  options.DefaultExt = ext.empty() ? ext : ext.substr(1);
  options.InitialDir = folder;
  options.FileMustExist = true;
  fileName.clear();
  return UiServices().OpenFileDialog(options, fileName) ? 0 : kDialogCancelled;
}
