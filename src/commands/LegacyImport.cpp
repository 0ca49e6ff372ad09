// Importing a project of the earlier programming tool: its export is
// unpacked into a temporary folder, our importer converts it there, its
// messages become compile messages, and the converted project is packed
// beside the file the user named, opened and completed.
#include "commands/LegacyImport.h"

#include "code_items/HardwareDevice.h"
#include "code_items/IOMapping.h"
#include "code_items/Tasks.h"
#include "commands/CommandClasses.h"
#include "core/AppCommandTable.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/CommandQueue.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/SharedDialogs.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/LoadedItems.h"
#include "items/ZLibInterface.h"
#include "model/AppItemServices.h"
#include "model/ErrorMsgsMan.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "ui/main/ModelHandlers.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <unistd.h>

namespace {

constexpr const char* kWorkName = "LEGACY_WP";
constexpr int kImportTimeoutSeconds = 10;
constexpr int kImporterFailed = 35018;
constexpr int kNoResult = 35017;
constexpr int kCancelled = 35085;
constexpr int kCloseProjectFirst = 35063;
constexpr int kProjectClass = 8;
constexpr int kPackedClass = 7;
constexpr WPARAM kOpenAsked = 3;

AnsiString g_importer;

AnsiString ClassExtension(int classId, const char* fallback) {
  const AnsiString ext = FileClassTypes().GetExtension(classId);
  return ext.empty() ? AnsiString(fallback) : ext;
}

// The export is a group file, plain or compressed.
int ExtractExport(const AnsiString& exported, const AnsiString& folder) {
  const int fd = OpenReadFile(exported);
  if (fd < 0) return 15471;
  char head[32] = {};
  while (::read(fd, head, sizeof head) < 0 && errno == EINTR) {
  }
  ::close(fd);
  TZLibInterface zip;
  TStringList files;
  std::int32_t sum = 0;
  if (std::strncmp(head, kGroupSignature, std::strlen(kGroupSignature)) == 0)
    return zip.UnpackFiles(exported, folder, &files, sum, 0);
  return zip.UncompressGroup(exported, folder, &files, sum, 0);
}

// The first program instance of the task configuration runs the resource's program.
void LinkTaskToProgram() {
  TAppSupport* app = GetAppSupport();
  TCustomXItem* program = app->GetCurrentProgram();
  TCustomXItem* tasks = program ? app->GetCurrentTaskConfig() : nullptr;
  auto* instance = tasks ? dynamic_cast<TCustomTaskInstance*>(tasks->FindDescendantOfType(kTaskInstanceType)) : nullptr;
  if (instance) instance->task_prog = program->Id;
}

// The I/O variables of the device's modules; 0 without mapping or device.
int GenerateModuleVariables() {
  TIOMapping* mapping = TIOMapping::GetCurrent();
  THardwareDevice* device = THardwareDevice::GetCurrent();
  if (!mapping || !device) return 0;
  TStringList modules;
  const int used = device->GetModuleCount();
  for (int i = 0; i < used; ++i) modules.Add(device->Data.Modules[static_cast<std::size_t>(i)].ModuleName);
  const int result = mapping->GenerateModuleVars(device->Data.DeviceFamily, device->Data.DeviceModel, modules);
  if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(FindAppCommandId("MaSaveProject"), "");
  return result;
}

}  // namespace

void SetLegacyImporterPath(const AnsiString& path) { g_importer = path; }

AnsiString LegacyImporterPath() { return g_importer.empty() ? GetExeFolder() + "legacy_import" : g_importer; }

AnsiString LegacyTemplatePath() { return ExtractFilePath(LegacyImporterPath()) + "legacy_template.lsp"; }

std::vector<AnsiString> LegacyImportBatch(const AnsiString& folder, const AnsiString& generatedProject,
                                          const AnsiString& resultFile, bool fullMode) {
  AnsiString call = QuotedBatchArgument(LegacyImporterPath()) + " -d " + QuotedBatchArgument(folder) + " -n " + kWorkName +
                    " -t " + QuotedBatchArgument(LegacyTemplatePath()) + " -o " + QuotedBatchArgument(generatedProject);
  if (fullMode) call += " -g";
  const AnsiString marker = ExtractFilePath(resultFile) + "dmy_" + ExtractFileName(resultFile);
  // The marker goes whatever the exit code, so a failed run is known at once
  // rather than after the whole wait.
  return {call, "echo %ERRORLEVEL% > " + QuotedBatchArgument(resultFile), "del " + QuotedBatchArgument(marker)};
}

std::vector<TImporterMessage> ReadImporterMessages(const AnsiString& text) {
  std::vector<TImporterMessage> messages;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == AnsiString::npos) end = text.size();
    AnsiString line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const char k = line[0];
    const int kind = k == 'W' ? 1 : (k == 'I' || k == 'N') ? 2 : 0;
    messages.push_back({kind, line.size() > 2 ? line.substr(2) : AnsiString()});
  }
  return messages;
}

int TAppSupport::ImportLegacyProject(AnsiString exportedFile, AnsiString projectFile) {
  TScratchFolder temp;
  if (temp.Path().empty()) return -1;
  const AnsiString work = temp.Path() + "/";
  int result = ExtractExport(exportedFile, work);
  if (result != 0) return result;

  const AnsiString generated = work + ExtractFileName(ChangeFileExt(projectFile, ClassExtension(kProjectClass, ".lsp")));
  const AnsiString batchFile = work + kWorkName + ".bat";
  const AnsiString resultFile = work + kWorkName + ".res";
  result = SaveBatchFile(batchFile, LegacyImportBatch(work, generated, resultFile, Mode == 1));
  if (result == 0) result = RunBatchFile(batchFile, resultFile, kImportTimeoutSeconds);
  if (result != 0) return result;

  std::string errors;
  if (!ReadFileBytes(work + kWorkName + ".err", errors, kToolOutputLimit)) {
    SetMessageParam(0, ExtractFileName(LegacyImporterPath()));
    return kNoResult;
  }
  const std::vector<TImporterMessage> messages = ReadImporterMessages(errors);
  TErrorMsgsMan::FreeInstance();
  TErrorMsgsMan* list = TErrorMsgsMan::Instance();
  for (const TImporterMessage& m : messages) list->AddMessage(0, 0, "", "", m.Text, m.Kind);
  if (list->GetErrorCount() != 0) {
    // No project is open to show them on its page: they go to the info panel.
    for (const TImporterMessage& m : messages)
      if (m.Kind == 0) ReportText(m.Text, false);
    TErrorMsgsMan::FreeInstance();
    SetMessageParam(0, ExtractFileName(LegacyImporterPath()));
    return kImporterFailed;
  }

  const AnsiString folder = ExtractFilePath(projectFile);
  result = PackProject(generated, folder);
  if (result != 0) return result;
  // What was written is opened, whatever extension the user typed.
  const AnsiString packed = folder + ExtractFileName(ChangeFileExt(projectFile, ClassExtension(kPackedClass, ".dpk")));
  TModelHandlers::PumpMessages();
  result = static_cast<int>(
      TModelHandlers::SendProjectPath(AppItemServices().MainWindow(), WM_OPEN_PROJECT_FILE, kOpenAsked, packed));
  TModelHandlers::PumpMessages();
  if (result != 0) return result;
  GetProjectFileManager()->SetModified(true);
  TModelHandlers::PumpMessages();
  TErrorMsgsMan::Instance()->FlushToPanel();
  LinkTaskToProgram();
  return GenerateModuleVariables();
}

int TCmdMaImportProject::Execute() {
  if (LoadedItems().FindMainRootId() != 0) {
    GetAppSupport()->ReportMessage(kCloseProjectFirst, -1);
    return kCancelled;
  }
  int result = kCancelled;
  AnsiString source;
  if (OpenFileDialog(TFileDialog::LegacyImportSource, GetMessageText(38011), GetMessageText(38012),
                     GetMessageText(38014), "", source) &&
      !source.empty()) {
    const AnsiString extension = ClassExtension(kPackedClass, ".dpk");
    AnsiString filter = GetMessageText(38013);
    if (const auto at = filter.find("%s"); at != AnsiString::npos) filter.replace(at, 2, "*" + extension);
    AnsiString target = ExtractFileName(ChangeFileExt(source, ""));
    const int saved =
        SaveFileDialog(TFileDialog::LegacyImportTarget, extension, filter, GetMessageText(38015), "", target, false);
    if (saved == 0 && !target.empty()) {
      bool go = true;
      if (FileExists(target)) go = ShowMessageById(38016) == 0 && DeleteFile(target);
      if (go) result = GetAppSupport()->ImportLegacyProject(source, target);
    }
  }
  GetAppSupport()->ReportMessage(result, -1);
  return result;
}
