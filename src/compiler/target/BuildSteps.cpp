#include "compiler/target/BuildSteps.h"

#include "compiler/target/ToolOutput.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/MessageTexts.h"
#include "core/ProjectOpenFiles.h"
#include "devices/BuildNames.h"
#include "devices/DeviceLibraryItems.h"
#include "items/GroupFiles.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <cstdio>

namespace {

constexpr int kToolTimeout = 35016;
constexpr int kCompilerTimeout = 35162;
constexpr int kPlaceholderMissing = 35151;
constexpr int kFileNotFound = 35003;
constexpr int kWriteFileFail = 15216;

const char kLibraryWord[] = "orvanta_lib";
const char kResultFile[] = "result.txt";

int AppDataFolderError() {
  int err = 0;
  GetAppPaths()->GetAppDataFolder(err, false);
  return err;
}

AnsiString ToolPath(const char* name) { return ExpandFileName(GetExeFolder() + "ARM_GCC/BIN/" + name); }

AnsiString FormatAddress(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

AnsiString ReplaceAll(AnsiString text, const AnsiString& from, const AnsiString& to) {
  for (std::size_t at = text.find(from); at != AnsiString::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

int NotFound(const AnsiString& path) {
  SetMessageParam(0, path);
  return kFileNotFound;
}

}  // namespace

int CheckToolInputs(const FirmwareSpecRecord& spec) {
  int err = 0;
  const AnsiString libraryFolder = GetAppPaths()->GetAppDataFolder(err, false) + "cdef/";
  if (err != 0) return err;
  if (!DirectoryExists(libraryFolder)) return NotFound(libraryFolder);
  const AnsiString librarySource = libraryFolder + kLibraryWord + ".c";
  if (!FileExists(librarySource)) return NotFound(librarySource);
  if (const int refused = CheckLinkerScriptName(spec.ld_fname)) return refused;
  const AnsiString linkerTemplate = GetExeFolder() + spec.ld_fname;
  if (!FileExists(linkerTemplate)) return NotFound(linkerTemplate);
  return 0;
}

int RunToolBatch(const AnsiString& buildFolder, const AnsiString& tool, const std::vector<AnsiString>& arguments,
                 const AnsiString& batchName, const AnsiString& errorName, bool errorsOnlyOnFailure,
                 const AnsiString& mainCFile, const TToolProgress& progress, int timeoutSeconds) {
  const AnsiString batchFile = buildFolder + batchName;
  const AnsiString resultFile = ExtractFilePath(batchFile) + kResultFile;
  const AnsiString marker = ExtractFilePath(resultFile) + "dmy_" + ExtractFileName(resultFile);
  const AnsiString errorFile = buildFolder + errorName;
  // The tool line's redirection creates the error file as the tool starts,
  // so after the run the file tells whether the tool ever ran; one left by
  // an earlier run would pass for this tool's words.
  DeleteFile(errorFile);
  AnsiString toolLine = QuotedBatchArgument(tool);
  for (const AnsiString& argument : arguments) toolLine += " " + QuotedBatchArgument(argument);
  toolLine += " 2> " + QuotedBatchArgument(errorName);
  const std::vector<AnsiString> batch = {toolLine, AnsiString("echo %ERRORLEVEL% > ") + kResultFile,
                                         "del " + QuotedBatchArgument(marker)};
  if (const int refused = SaveBatchFile(batchFile, batch)) return refused;
  int result = GetAppSupport()->RunBatchFile(batchFile, resultFile, timeoutSeconds, progress);
  if (result == kToolTimeout) result = kCompilerTimeout;
  result = ExplainToolStart(result, resultFile, tool);
  // A tool that never started wrote nothing to wait for: the run's own
  // message, which names what failed, is the answer. A tool that ran and left
  // nothing readable is the error file's failure.
  const bool ran = result == 0 || FileExists(errorFile);
  if (ran && (!errorsOnlyOnFailure || result != 0)) {
    if (const int parsed = ParseToolOutput(errorFile, mainCFile)) result = parsed;
  }
  return result;
}

int CompileCFile(const AnsiString& cFile, const FirmwareSpecRecord& spec, const TToolProgress& progress) {
  if (const int refused = CheckToolOptions(spec.CFLAGS, TToolKind::Compiler)) return refused;
  const AnsiString compiler = ToolPath("arm-none-eabi-gcc.exe");
  const AnsiString programFolder = GetExeFolder();
  int err = 0;
  const AnsiString libraryFolder = GetAppPaths()->GetAppDataFolder(err, false) + "cdef/";
  if (err != 0) return err;
  const AnsiString buildFolder = ExtractFilePath(cFile);
  SetCurrentDir(buildFolder);
  {
    TStringList files;
    const int listed = TGroupFiles::ListFolderFilesByExt("", libraryFolder, &files);
    if (listed != 0) return listed;
    // A copy that fails leaves what the build folder holds; the compiler says
    // whether that is usable.
    for (int i = 0; i < files.Count(); ++i)
      CopyFile(libraryFolder + files.Strings(i), buildFolder + ExtractFileName(files.Strings(i)), false);
  }
  std::vector<AnsiString> arguments = {"-c", ExtractFileName(cFile), AnsiString(kLibraryWord) + ".c"};
  for (const AnsiString& option : SplitToolOptions(spec.CFLAGS)) arguments.push_back(option);
  // IEC stores wrap on overflow: the generated C relies on that for its
  // signed arithmetic, whatever options the firmware's description gives.
  arguments.push_back("-fwrapv");
  const int result = RunToolBatch(buildFolder, compiler, arguments, "comp.bat", "comp.err", false, cFile, progress);
  SetCurrentDir(programFolder);
  return result;
}

int CompleteLinkerScript(const AnsiString& cFile, std::uint32_t romStart, std::uint32_t romSize,
                         std::uint32_t ramStart, std::uint32_t ramSize, const FirmwareSpecRecord& spec) {
  if (const int err = AppDataFolderError()) return err;
  if (const int refused = CheckLinkerScriptName(spec.ld_fname)) return refused;
  TStringList script;
  const AnsiString templateFile = GetExeFolder() + spec.ld_fname;
  try {
    script.LoadFromFile(templateFile);
  } catch (const std::exception&) {
    return NotFound(templateFile);
  }
  AnsiString text = script.Text();
  static const char* const kPlaceholders[] = {"/*@ROM_IADDR@*/", "/*@ROM_SIZE@*/", "/*@RAM_IADDR@*/",
                                              "/*@RAM_SIZE@*/"};
  for (const char* placeholder : kPlaceholders)
    if (text.find(placeholder) == AnsiString::npos) return kPlaceholderMissing;
  const std::uint32_t values[] = {romStart, romSize, ramStart, ramSize};
  for (int i = 0; i < 4; ++i) text = ReplaceAll(text, kPlaceholders[i], FormatAddress(values[i]));
  script.SetText(text);
  const AnsiString scriptFile = ExtractFilePath(cFile) + spec.ld_fname;
  if (const MessageId outside = CheckFileInsideFolder(scriptFile, ExtractFilePath(cFile))) return outside;
  try {
    script.SaveToFile(scriptFile);
  } catch (const std::exception&) {
    SetMessageParam(0, scriptFile);
    return kWriteFileFail;
  }
  return 0;
}

int LinkImage(const AnsiString& cFile, const FirmwareSpecRecord& spec, const TToolProgress& progress) {
  if (const int refused = CheckToolOptions(spec.LDFLAGS, TToolKind::Linker)) return refused;
  if (const int refused = CheckLinkerScriptName(spec.ld_fname)) return refused;
  const AnsiString programFolder = GetExeFolder();
  if (const int err = AppDataFolderError()) return err;
  const AnsiString buildFolder = ExtractFilePath(cFile);
  SetCurrentDir(buildFolder);
  const AnsiString stem = ExtractFileName(cFile);
  std::vector<AnsiString> arguments = {"-o",
                                       ChangeFileExt(stem, ".elf"),
                                       ChangeFileExt(stem, ".o"),
                                       ChangeFileExt(AnsiString(kLibraryWord) + ".c", ".o"),
                                       "-Map",
                                       ChangeFileExt(stem, ".map")};
  for (const AnsiString& option : SplitToolOptions(spec.LDFLAGS)) arguments.push_back(option);
  arguments.push_back("-T" + spec.ld_fname);
  const int result = RunToolBatch(buildFolder, ToolPath("arm-none-eabi-ld.exe"), arguments, "link.bat",
                                  "linker.err", true, cFile, progress);
  SetCurrentDir(programFolder);
  return result;
}
