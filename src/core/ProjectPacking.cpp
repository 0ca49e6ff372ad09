// Packing a project into one packed file and back. The project's own files
// are the user's work: the rewritten members are staged in a temporary
// folder, and the originals go only once the packed file has been written and
// read back, so no failure on the way can leave the folder with less than it
// had.
#include "core/AppSupport.h"

#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/GroupFiles.h"
#include "items/ItemToXml.h"
#include "items/ZLibInterface.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace {

constexpr int kPackedClass = 7;
constexpr int kProjectClass = 8;
constexpr int kFileNotFound = 15202;
constexpr int kFullMask = -35;
constexpr int kProfileMask = 34;
constexpr int kUpkCopyFailed = 38686;
constexpr int kPackNotVerified = 38685;
constexpr int kCancelled = 15010;
constexpr int kCreatePathFail = 15482;
constexpr int kMemberRefused = 39287;
// The scrambled members are base64 text, on which deflate's longer match
// searches cost several times the time for a few per cent of size.
constexpr int kPackedLevel = 4;

void (*g_unpackReadHook)() = nullptr;

struct TMember {
  int ClassId;
  AnsiString Path;  // in the project's folder
  AnsiString Name;  // without folder
};

// The files of the project classes beside `fileName`, in registration order.
// Only what stands there is looked at, never what a link there leads to.
std::vector<TMember> ProjectMembers(const AnsiString& fileName) {
  const TFileClassTypes& classes = FileClassTypes();
  std::vector<TMember> members;
  int index = 0;
  for (int id = classes.NextId(index); id != -1; id = classes.NextId(index)) {
    if (!classes.HasFlag8(id) || !classes.HasFlag9(id)) continue;
    const AnsiString path = ChangeFileExt(fileName, classes.GetExtension(id));
    struct stat st {};
    if (!classes.HasFlag3(id) || !EntryStatus(path, st) || S_ISDIR(st.st_mode)) continue;
    members.push_back({id, path, ExtractFileName(path)});
  }
  return members;
}

int SaveMaskOf(int classId) {
  return FileClassTypes().GetRootType(classId) == GetProjectFileManager()->ProfileType ? kProfileMask : kFullMask;
}

// Loads `source` in one stored form and writes its root item to `target` in
// the other. Another project open meanwhile holds ids the member's items
// were stored with: they are written with those, which the member's
// references name (its device, the programs its tasks run, the servers).
int RewriteMember(const TMember& m, const AnsiString& source, const AnsiString& target, bool toScrambled) {
  const TStoredIdsKept ids;
  TProjectFileManager* manager = GetProjectFileManager();
  MessageId result = 0;
  std::unique_ptr<TCustomXItem> item(manager->LoadItemFile(source, !toScrambled, -1, result));
  if (result != 0) return result;
  if (!item) return 15204;
  return manager->SaveItemFile(target, m.ClassId, item.get(), toScrambled, SaveMaskOf(m.ClassId));
}

AnsiString PackedExtension() {
  const AnsiString ext = FileClassTypes().GetExtension(kPackedClass);
  return ext.empty() ? AnsiString(".dpk") : ext;
}

// A fresh private folder under the temporary folder, with its separator; empty when none could be made.
AnsiString FolderOf(const TScratchFolder& temp) { return temp.Path().empty() ? AnsiString() : temp.Path() + "/"; }

// True when the packed file reads back with exactly these members and sums.
bool VerifyPacked(const AnsiString& packed, const std::vector<TMember>& members, std::int32_t crcSum) {
  TScratchFolder check;
  const AnsiString checkFolder = FolderOf(check);
  if (checkFolder.empty()) return false;
  TZLibInterface zip;
  PassOverBuildFolders(zip);
  TStringList extracted;
  std::int32_t readSum = 0;
  if (zip.UncompressGroup(packed, checkFolder, &extracted, readSum, 0) != 0) return false;
  if (extracted.Count() != static_cast<int>(members.size()) || readSum != crcSum) return false;
  for (int i = 0; i < extracted.Count(); ++i)
    if (ExtractFileName(extracted.Strings(i)) != members[static_cast<std::size_t>(i)].Name) return false;
  return true;
}

// A member's bytes, read from the held folder. What a pack reads there is
// written again beside it (its copy) and into a packed file others may
// read, so it is only ever the user's own regular file of one name: a link
// (symbolic, or a second name of a file elsewhere) planted in a shared
// folder would carry whatever file of the user's it leads to. Refused by name.
int ReadMember(const THeldFolder& folder, const TMember& m, std::string& bytes, mode_t& mode) {
  const auto refuse = [&m] {
    SetMessageParam(0, m.Path);
    return kMemberRefused;
  };
  const int fd = ::openat(folder.Descriptor(), ToOsPath(m.Name).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? refuse() : kUpkCopyFailed;
  struct stat st {};
  const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == ::geteuid();
  std::string data;
  bool read = own;
  if (own) {
    data.resize(static_cast<std::size_t>(st.st_size));
    std::size_t done = 0;
    while (done < data.size()) {
      const ssize_t n = ::pread(fd, data.data() + done, data.size() - done, static_cast<off_t>(done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    read = done == data.size();
  }
  ::close(fd);
  if (!own) return refuse();
  if (!read) return kUpkCopyFailed;
  bytes = std::move(data);
  mode = st.st_mode & 0777;
  return 0;
}

// The staged file's bytes into `target`, committed.
bool CopyInto(const AnsiString& staged, TReplacingFileAt& target) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(ToOsPath(staged).c_str(), "rb"), &std::fclose);
  if (!in) return false;
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
    if (n > 0 && !target.Write(chunk.data(), n)) return false;
    if (n < chunk.size()) break;
  }
  return !std::ferror(in.get()) && target.Commit();
}

}  // namespace

int TAppSupport::PackProject(AnsiString fileName, AnsiString destFolder) {
  // The project's folder is held before anything in it is looked at: every
  // member, copy and the packed file are reached from it.
  const TFolderHold folder(ExtractFilePath(ExpandFileName(fileName)));
  if (const int refused = FolderHoldResult(folder, kCreatePathFail)) return refused;
  std::unique_ptr<TFolderHold> destination;
  if (!destFolder.empty()) {
    destFolder = IncludeTrailingPathDelimiter(destFolder);
    destination = std::make_unique<TFolderHold>(destFolder);
    if (const int refused = FolderHoldResult(*destination, kCreatePathFail)) return refused;
  }
  const std::vector<TMember> members = ProjectMembers(fileName);
  if (members.empty()) {
    // Nothing of the project stands beside the name given: its main file is
    // named, rather than an unspecified failure.
    SetMessageParam(0, ChangeFileExt(ExpandFileName(fileName), FileClassTypes().GetExtension(kProjectClass)));
    return kFileNotFound;
  }

  TScratchFolder staging;
  const AnsiString stage = FolderOf(staging);
  if (stage.empty()) return 15472;
  if (!CreateDir(stage + "read")) return 15472;
  std::vector<std::string> read(members.size());
  std::vector<mode_t> modes(members.size());
  // Every member is checked before any copy is written.
  for (std::size_t i = 0; i < members.size(); ++i)
    if (const int refused = ReadMember(folder.Folder(), members[i], read[i], modes[i])) return refused;
  // The packed file carries every member: it may be read by no one who may
  // not read each of them, nor by anyone the packed file it replaces kept
  // out; nor may the copies beside it.
  const AnsiString packed = destFolder + ExtractFileName(ChangeFileExt(fileName, PackedExtension()));
  mode_t shared = 0777;
  for (const mode_t mode : modes) shared &= mode;
  struct stat before {};
  if (EntryStatus(packed, before) && S_ISREG(before.st_mode))
    shared &= before.st_mode & 0777;
  const TMadeFrom madeFrom(shared);
  for (std::size_t i = 0; i < members.size(); ++i) {
    const TMember& m = members[i];
    // Without its copy a member would have no earlier form left once packed.
    // The copy is as private as the member: a copy already there gives it
    // none of its own bits, so it goes first.
    struct stat st {};
    const std::string copyName = ToOsPath(m.Name + "UPK");
    if (::fstatat(folder.Folder().Descriptor(), copyName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && FileIsReadOnly(m.Path + "UPK"))) return kUpkCopyFailed;
      ::unlinkat(folder.Folder().Descriptor(), copyName.c_str(), 0);
    }
    TReplacingFileAt copy(folder.Folder(), m.Name + "UPK", modes[i]);
    if (!copy.Write(read[i].data(), read[i].size()) || !copy.Commit(true)) return kUpkCopyFailed;
    const AnsiString readCopy = stage + "read/" + m.Name;
    if (ReplaceFileContents(readCopy, read[i].data(), read[i].size(), false, 0600) != TReplaceError::None) return 15472;
    // What the read says of the copy is said of the user's file it was taken from.
    const TFileShownAs shown(readCopy, m.Path);
    const int result = RewriteMember(m, readCopy, stage + m.Name, true);
    if (result != 0) return result;
  }

  TStringList names;
  for (const TMember& m : members) names.Add(m.Name);
  std::int32_t crcSum = 0;
  TZLibInterface zip;
  PassOverBuildFolders(zip);
  const int result = zip.CompressGroup(stage, &names, "", packed, crcSum, nullptr, kPackedLevel);
  if (result != 0) return result;
  if (!VerifyPacked(packed, members, crcSum)) {
    DeleteFile(packed);
    return kPackNotVerified;
  }
  const TFolderHold& out = destination ? *destination : folder;
  const int packedFd = ::openat(out.Folder().Descriptor(), ToOsPath(ExtractFileName(packed)).c_str(),
                                O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (packedFd >= 0 && ::fstat(packedFd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & ~shared & 0777) != 0)
    ::fchmod(packedFd, st.st_mode & shared & 0777);
  if (packedFd >= 0) ::close(packedFd);
  for (const TMember& m : members) DeleteFile(m.Path);
  return 0;
}

void SetUnpackReadHook(void (*hook)()) { g_unpackReadHook = hook; }

int TAppSupport::UnpackProject(AnsiString packedFile,
                               std::function<bool(const std::vector<AnsiString>& existing)> confirmReplace) {
  const AnsiString folder = ExtractFilePath(packedFile);
  // The folder is held before the packed file in it is read, and the file is
  // read from what is held, so the entries land beside the file that was
  // read, whatever comes to stand at the folder's path meanwhile.
  const TFolderHold held(folder.empty() ? AnsiString("./") : folder);
  if (const int refused = FolderHoldResult(held, kCreatePathFail)) return refused;
  if (const int refused = RefusedProjectFile(packedFile)) return refused;
  // The members are the project in plain text: no more open than the
  // packed file they come from, whatever the umask gives new files.
  struct stat packedStat {};
  const TMadeFrom madeFrom(EntryStatus(packedFile, packedStat) ? packedStat.st_mode : 0);
  TScratchFolder staging;
  const AnsiString stage = FolderOf(staging);
  if (stage.empty()) return 15472;
  TStringList extracted;
  std::int32_t crcSum = 0;
  {
    TZLibInterface zip;
    PassOverBuildFolders(zip);
    const int result = zip.UncompressGroup(packedFile, stage, &extracted, crcSum, 0);
    if (result != 0) return result;
    ReportPassedOverBuildEntries(zip, packedFile);
  }
  if (g_unpackReadHook) g_unpackReadHook();

  // The folder may be one other users write into: every entry goes below it
  // through its descriptor, and one that would pass through a link or a file
  // planted at a folder's level is refused before anything is written.
  const TUnpackFolder destination(folder.empty() ? AnsiString("./") : folder);
  if (const int refused = destination.OpenResult()) return refused;
  std::vector<TEntryName> names;
  std::vector<AnsiString> existing;
  for (int i = 0; i < extracted.Count(); ++i) {
    TEntryName name;
    if (!ParseEntryName(extracted.Strings(i).substr(stage.size()), name) || name.levels.empty()) continue;
    if (const int refused = destination.Check(name)) return refused;
    if (destination.HasFile(name)) existing.push_back(name.Joined('/'));
    names.push_back(std::move(name));
  }
  if (!existing.empty() && confirmReplace && !confirmReplace(existing)) return kCancelled;

  // The members are rewritten where they were extracted, so a failure leaves
  // them as the packed file holds them. They bear the names they were packed
  // with, which a packed file renamed since (a copy kept under another name)
  // no longer bears: its main file is the one of the project's class.
  const AnsiString mainExtension = FileClassTypes().GetExtension(kProjectClass);
  AnsiString main = ChangeFileExt(ExtractFileName(packedFile), mainExtension), packedMain;
  bool named = false;
  for (const TEntryName& name : names)
    if (!name.folder && name.levels.size() == 1 && SameText(ExtractFileExt(name.levels[0]), mainExtension)) {
      if (SameText(name.levels[0], main))
        named = true;
      else if (packedMain.empty())
        packedMain = name.levels[0];
    }
  if (!named && !packedMain.empty()) main = packedMain;
  int result = 0;
  for (const TMember& m : ProjectMembers(stage + main)) {
    // A member read where it was extracted is named as the packed file's part.
    const TFileShownAs shown(m.Path, packedFile, m.Name);
    result = RewriteMember(m, m.Path, m.Path, false);
    if (result != 0) break;
  }
  for (const TEntryName& name : names) {
    if (name.folder) {
      if (const int refused = destination.MakeFolder(name)) return refused;
      continue;
    }
    int refused = 0;
    const std::unique_ptr<TReplacingFileAt> target = destination.CreateFile(name, refused);
    if (!target) return refused;
    if (!CopyInto(stage + name.Joined('/'), *target)) return result != 0 ? result : 15472;
  }
  return result;
}
