#include "devices/DeviceLibraryFiles.h"

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/WriteFailures.h"
#include "devices/BuildNames.h"
#include "devices/DeviceLibrary.h"
#include "items/FileClassTypes.h"
#include "items/LoadedItems.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include "sys/Encoding.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMsgWriteFail = 15216;
constexpr int kMsgLibraryNotFound = 35119;

std::vector<int> LibraryFileClasses() {
  std::vector<int> classes;
  const TFileClassTypes& types = FileClassTypes();
  int index = 0;
  for (int id = types.NextId(index); id != -1; id = types.NextId(index))
    if (types.HasFlag2(id)) classes.push_back(id);
  return classes;
}

AnsiString WithDelimiter(AnsiString folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

void LogLine(const AnsiString& line) {
  if (TDebugEventLogger* log = GetDebugLog()->Logger) log->Log(line, lcEvents);
}

// A packed file never starts with the document's '<'; the plain copy does.
// Only a file the one reader would take is looked into: a pipe at its name
// holds no start.
bool LooksPlain(const AnsiString& fileName) {
  int osError = 0;
  if (InspectOsInputFile(ToOsPath(fileName), osError, kDeviceLibraryLimit) != TInputFailure::None) return false;
  const int fd = OpenReadFile(fileName);
  if (fd < 0) return false;
  char head[256];
  ssize_t n = 0;
  while ((n = ::read(fd, head, sizeof head)) < 0 && errno == EINTR) {
  }
  ::close(fd);
  for (ssize_t i = 0; i < n; ++i) {
    const char c = head[i];
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\xEF' && c != '\xBB' && c != '\xBF') return c == '<';
  }
  return false;
}

}  // namespace

int SeedDeviceLibraryFiles(const AnsiString& stagedFolder, const AnsiString& targetFolder) {
  const AnsiString product = GetAppInfo()->ProductName;
  for (int id : LibraryFileClasses()) {
    const AnsiString file = product + FileClassTypes().GetExtension(id);
    const AnsiString target = WithDelimiter(targetFolder) + file;
    if (FileExists(target)) continue;
    const AnsiString source = WithDelimiter(stagedFolder) + file;
    if (!FileExists(source)) {
      LogLine("Device library: " + target + " is missing and no copy is staged at " + source);
      return kMsgLibraryNotFound;
    }
    // A second program starting at once may seed the same file: whichever
    // is first, both go on with the whole file.
    const TWriteFailureWatch writes;
    const TSeedOutcome seeded = SeedFile(source, target);
    if (seeded == TSeedOutcome::Failed) return NamedWriteFailure(kMsgWriteFail);
    if (seeded == TSeedOutcome::Seeded) LogLine("Device library: " + target + " seeded from " + source);
  }
  return 0;
}

namespace {

// Copies each file of `staged` that `target` lacks; a file already there is
// the user's and stays. The number copied.
int SeedMissingFiles(const std::filesystem::path& staged, const std::filesystem::path& target, const char* what) {
  namespace fs = std::filesystem;
  std::error_code ec;
  int copied = 0;
  for (const fs::directory_entry& file : fs::directory_iterator(staged, ec)) {
    if (!file.is_regular_file(ec)) continue;
    const fs::path copy = target / file.path().filename();
    if (fs::exists(copy, ec)) continue;
    // A file whose name the program's texts cannot hold would be seeded
    // with "?" in its letters' places, as another file: it is said, not copied.
    const AnsiString targetFolder = OsPathOrNothing(target.string()), targetName = OsPathOrNothing(copy.string()),
                     source = OsPathOrNothing(file.path().string());
    if (targetFolder.empty() || targetName.empty() || source.empty()) {
      LogLine(AnsiString(what) + ": " + ShownOsText(file.path().string()) + " " +
              UnheldPathReason(file.path().string()) + ", not seeded");
      continue;
    }
    ForceDirectories(targetFolder);
    const TSeedOutcome seeded = SeedFile(source, targetName);
    if (seeded == TSeedOutcome::Failed) {
      LogLine(AnsiString(what) + ": " + targetName + " could not be written");
      continue;
    }
    if (seeded == TSeedOutcome::AlreadyThere) continue;   // another program seeded it meanwhile
    LogLine(AnsiString(what) + ": " + targetName + " seeded");
    ++copied;
  }
  return copied;
}

}  // namespace

int SeedFirmwareImages(const AnsiString& stagedFolder, const AnsiString& targetFolder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path staged = ToOsPath(stagedFolder);
  if (!fs::is_directory(staged, ec)) return 0;
  int copied = 0;
  for (const fs::directory_entry& family : fs::directory_iterator(staged, ec))
    if (family.is_directory(ec))
      copied += SeedMissingFiles(family.path(), fs::path(ToOsPath(targetFolder)) / family.path().filename(),
                                 "Firmware images");
  return copied;
}

int SeedRuntimeLibrary(const AnsiString& stagedFolder, const AnsiString& targetFolder) {
  std::error_code ec;
  if (!std::filesystem::is_directory(ToOsPath(stagedFolder), ec)) return 0;
  return SeedMissingFiles(ToOsPath(stagedFolder), ToOsPath(targetFolder), "Run-time library");
}

int SeedDeviceLibraryFiles() {
  int err = 0;
  const AnsiString staged = GetAppPaths()->GetExeSubfolder("Devices/", err, false);
  const AnsiString target = GetAppPaths()->GetAppDataSubfolder("Devices/", err, true);
  if (err != 0) return err;
  if (const int rc = SeedDeviceLibraryFiles(staged, target)) return rc;
  // The shipped firmware images let a project build without a connected device.
  int firmwareErr = 0;
  const AnsiString stagedImages = GetAppPaths()->GetExeSubfolder("firmwares/", firmwareErr, false);
  const AnsiString images = GetAppPaths()->GetAppDataSubfolder("firmwares/", firmwareErr, true);
  if (firmwareErr == 0) SeedFirmwareImages(stagedImages, images);
  // Every build compiles the run-time library in from there.
  int libraryErr = 0;
  const AnsiString stagedLibrary = GetAppPaths()->GetExeSubfolder("cdef/", libraryErr, false);
  if (libraryErr == 0) {
    const AnsiString library = GetAppPaths()->GetAppDataSubfolder("cdef/", libraryErr, true);
    if (libraryErr == 0) SeedRuntimeLibrary(stagedLibrary, library);
  }
  return 0;
}

namespace {

// The file of the library that did not load and why, for the line the start
// ends with: "Device library not found" alone names neither.
struct TUnloadedFile {
  AnsiString File, Reason;
};

int LoadLibraryFiles(const AnsiString& folder, TUnloadedFile* unloaded) {
  const AnsiString product = GetAppInfo()->ProductName;
  for (int id : LibraryFileClasses()) {
    const AnsiString fileName = WithDelimiter(folder) + product + FileClassTypes().GetExtension(id);
    // Judged by the one reader first: a pipe, a device or a file far larger
    // than a library is refused by its kind and size before a byte is read.
    int osError = 0;
    const TInputFailure failure = InspectOsInputFile(ToOsPath(fileName), osError, kDeviceLibraryLimit);
    if (failure != TInputFailure::None) {
      if (unloaded) *unloaded = {fileName, InputFailureReason(failure, osError, kDeviceLibraryLimit)};
      return kFileNotOpenedNamed;
    }
    if (FileSizeByName(fileName) == 0) {
      if (unloaded) *unloaded = {fileName, GetMessageText(kEmptyFileReason)};
      return kFileNotOpenedNamed;
    }
    const bool packed = !LooksPlain(fileName) && FileClassTypes().HasFlag3(id);
    if (const MessageId rc = GetProjectFileManager()->AddItemFile(fileName, packed, -1)) {
      if (unloaded) *unloaded = {fileName, GetMessageText(rc)};
      return rc;
    }
  }
  return 0;
}

}  // namespace

int LoadDeviceLibraryFiles(const AnsiString& folder) { return LoadLibraryFiles(folder, nullptr); }

int StartDeviceLibrary() {
  if (const int rc = SeedDeviceLibraryFiles()) return rc;
  int err = 0;
  const AnsiString folder = GetAppPaths()->GetAppDataSubfolder("Devices/", err, false);
  if (err != 0) return err;
  // A file that does not load leaves no family container: the check below
  // fails, and the start ends naming that file and why.
  TUnloadedFile unloaded;
  if (const int rc = LoadLibraryFiles(folder, &unloaded))
    LogLine("Device library: load failed with message " + std::to_string(rc) + ": " + unloaded.File);
  InstallDeviceLibraryLookup();
  // The library's files may come from anyone: what a build would refuse of
  // them is told now, while the user can still replace them.
  ReportUnsafeNames(FindUnsafeDeviceLibraryTexts());
  const int checked = CheckDeviceLibrary();
  if (checked != 0 && !unloaded.File.empty()) return FileNotOpened(unloaded.File, TrimLeft(unloaded.Reason));
  return checked;
}
