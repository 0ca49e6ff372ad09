#include "devices/AppCodeFile.h"

#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "core/WriteFailures.h"
#include "devices/AppMatchCheck.h"
#include "devices/CustomDeviceCode.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "items/FileClassTypes.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace {

constexpr int kAppCodeFileClass = 5;

// Item names may hold what a path must not: a separator (or a ".." between
// two of them) would put the file outside the project folder.
AnsiString FileNamePart(const AnsiString& name) {
  AnsiString out = name;
  for (char& c : out)
    if (c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20) c = '_';
  return out;
}

AnsiString NumberAtLeast4(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", static_cast<int>(v));
  return text;
}

}  // namespace

AnsiString BuildAppCodeFileName(std::uint32_t firmwareVersion, const AnsiString& suffix) {
  auto* resource = dynamic_cast<TCustomIECResource*>(GetAppSupport()->GetCurrentResource());
  if (!resource) return {};
  const TProjectFileManager* files = GetProjectFileManager();
  AnsiString name = !suffix.empty() && !files->WorkFolder.empty() ? files->WorkFolder : files->OutputFolder();
  name += FileNamePart(resource->Data.ProgramName) + NumberAtLeast4(resource->Data.ProgramVersion);
  if (THardwareDevice* device = THardwareDevice::GetCurrent())
    name += FileNamePart(device->Name) + "_F" + NumberAtLeast4(firmwareVersion);
  return name + FileClassTypes().GetExtension(kAppCodeFileClass) + suffix;
}

AnsiString GetBuiltAppCodeFileName(const AnsiString& suffix) {
  int error = 0;
  TDeviceRunInfo* runInfo = GetDeviceRunInfo(error);
  if (!runInfo) runInfo = DeviceExchange().GetTargetFirmware(error);
  if (!runInfo || error) return {};
  return BuildAppCodeFileName(runInfo->Data.firmwareVersion, suffix);
}

AnsiString GetAppCodeFileName(const AnsiString& suffix) {
  int error = 0;
  if (!GetDeviceRunInfo(error)) DeviceExchange().ReadDeviceInfo();
  return GetBuiltAppCodeFileName(suffix);
}

// The copy goes to a temporary name beside the snapshot and takes its place
// in one rename, so a reader never meets half a snapshot.
bool BackupAppCodeFile(const AnsiString& suffix) {
  const AnsiString name = GetAppCodeFileName("");
  if (name.empty() || !FileExists(name)) return false;
  // Named as BuildAppCodeFileName names it, without asking the device again.
  const AnsiString& work = GetProjectFileManager()->WorkFolder;
  const AnsiString snapshot = (suffix.empty() || work.empty() ? ExtractFilePath(name) : work) + ExtractFileName(name) + suffix;
  // A snapshot that is not made now is an older build's: left, it would be
  // taken for this one's. A read-only one would survive DeleteFile; it must
  // go all the same.
  const auto notMade = [&] {
    if (snapshot != name) RemoveTree(snapshot);
    return false;
  };
  if (const MessageId refused = JudgeCodeFileToSend(name)) {
    GetAppSupport()->ReportMessage(refused, 1);
    return notMade();
  }
  if (AcceptImageToRead(name) != 0) return notMade();
  if (snapshot == name) return true;
  const TWriteFailureWatch writes;
  if (CopyFile(name, snapshot, false)) return true;
  // Said as every failed write is: the reads that wanted the snapshot stop
  // for it, and nothing else would tell why.
  const MessageId failed = NamedWriteFailure(-1, writes);
  GetAppSupport()->ReportMessage(failed != -1 ? failed : FileNotOpened(snapshot, OsErrorText(EIO)), 1);
  return notMade();
}

namespace {
// The last build of a project in this run.
struct TLastBuild {
  bool known = false;
  bool built = false;
  AnsiString project, codeFile, resource;
};
TLastBuild& LastBuild() {
  static TLastBuild last;
  return last;
}
constexpr MessageId kLastBuildFailed = 39566;
constexpr MessageId kCodeFileSwapped = 39680;
}  // namespace

namespace {
// The snapshot KeepSentImage wrote, until the catalogue takes it.
AnsiString& SentSnapshot() {
  static AnsiString snapshot;
  return snapshot;
}
}  // namespace

void NoteBuildWritesCodeFile(const AnsiString& codeFile) {
  if (!codeFile.empty()) WatchWrittenFile(codeFile);
}

void NoteBuildOutcome(const AnsiString& codeFile, const AnsiString& resource, bool built) {
  TLastBuild& last = LastBuild();
  last.known = true;
  last.project = GetProjectFileManager()->ProjectFileName;
  last.codeFile = codeFile;
  last.resource = resource;
  // A build that wrote no code file has no image to send.
  last.built = built && !codeFile.empty() && WasWrittenFile(codeFile);
  // What the user let the device be read by was the image this replaces.
  if (last.built) AcceptImageForReading({});
  SentSnapshot().clear();
}

namespace {
constexpr MessageId kNotRegularFile = 41200;
constexpr MessageId kSecondName = 41201;
constexpr MessageId kAnotherUsersFile = 41202;
constexpr MessageId kOthersMayWrite = 41203;
constexpr MessageId kCodeFileReplaced = 41204;

// Whether users other than this one (and root) may rename what the folder
// holds: only then may the file at a name have been put there by another.
bool OthersMayRenameIn(const AnsiString& folder) {
  struct stat st {};
  if (::stat(ToOsPath(folder.empty() ? AnsiString(".") : folder).c_str(), &st) != 0) return true;
  return st.st_uid != ::geteuid() || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// Why a file at the code file's name is not taken, in words that fit it:
// the check that refused it tells only that it is not the user's own. Looked
// at again for the words alone; what is sent was decided already.
AnsiString RefusalReason(const AnsiString& fileName, int error) {
  if (error == ELOOP) return GetMessageText(39560);
  if (error == kReplacedSinceWrittenError)
    return GetMessageText(OthersMayRenameIn(ExtractFilePath(fileName)) ? kCodeFileSwapped : kCodeFileReplaced);
  if (error != kNotOwnFileError) return OsErrorText(error);
  struct stat st {};
  if (::lstat(ToOsPath(fileName).c_str(), &st) != 0) return OsErrorText(error);
  if (!S_ISREG(st.st_mode)) return GetMessageText(kNotRegularFile);
  if (st.st_nlink != 1) return GetMessageText(kSecondName);
  if (st.st_uid != ::geteuid() && st.st_uid != 0) return GetMessageText(kAnotherUsersFile);
  return GetMessageText(kOthersMayWrite);
}
}  // namespace

MessageId JudgeCodeFileToSend(const AnsiString& fileName) {
  // No current resource names no file: the caller says what is missing.
  if (fileName.empty()) return 0;
  const TLastBuild& last = LastBuild();
  if (last.known && last.project == GetProjectFileManager()->ProjectFileName) {
    // What stands at the name now is an earlier build's, or anybody's.
    if (!last.built) {
      SetMessageParam(0, last.resource);
      SetMessageParam(1, fileName);
      return kLastBuildFailed;
    }
    if (fileName == last.codeFile) {
      // The reads take only that file; this says so before anything is asked of the device.
      const int stands = WrittenFileStands(fileName);
      // A code file is the build's, not the user's to save: what was put
      // in its place is mended by building again.
      return stands == 0 || stands == ENOENT ? 0 : FileNotOpened(fileName, RefusalReason(fileName, stands));
    }
  }
  const int error = KeepOwnFileAsWritten(fileName);
  if (error == 0 || error == ENOENT) return 0;
  return FileNotOpened(fileName, RefusalReason(fileName, error));
}

MessageId MissingCodeFile(const AnsiString& fileName) {
  SetMessageParam(0, fileName.empty() ? AnsiString("-") : ExpandFileName(fileName));
  return 39629;
}

namespace {

// Named as BackupAppCodeFile names it.
AnsiString SnapshotName(const AnsiString& codeFile, const AnsiString& suffix) {
  const AnsiString& work = GetProjectFileManager()->WorkFolder;
  return (work.empty() ? ExtractFilePath(codeFile) : work) + ExtractFileName(codeFile) + suffix;
}
}  // namespace

bool KeepSentImage(const TCustomXItem* image) {
  SentSnapshot().clear();
  const AnsiString name = GetBuiltAppCodeFileName("");
  if (name.empty() || !image) return false;
  const AnsiString snapshot = SnapshotName(name, "K");
  // The item is written as it was read; saving changes nothing of it.
  auto* item = dynamic_cast<TCustomDeviceCode*>(const_cast<TCustomXItem*>(image));
  if (!item) return false;
  if (item->SaveToFile(snapshot, FileClassTypes().HasFlag3(kAppCodeFileClass)) != 0) {
    RemoveTree(snapshot);
    return false;
  }
  SentSnapshot() = snapshot;
  return true;
}

AnsiString TakeSentImage() {
  AnsiString snapshot;
  snapshot.swap(SentSnapshot());
  // Another project opened since names another snapshot: what was sent is
  // no catalogue of it.
  if (snapshot.empty()) return snapshot;
  const AnsiString name = GetBuiltAppCodeFileName("");
  return !name.empty() && snapshot == SnapshotName(name, "K") ? snapshot : AnsiString();
}

bool HasSentImage() { return !SentSnapshot().empty(); }
