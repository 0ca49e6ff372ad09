#include "devices/DeviceLibraryFiles.h"

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/ContentDigest.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/WriteFailures.h"
#include "devices/BuildNames.h"
#include "devices/DeviceLibrary.h"
#include "project/AppProfile.h"
#include "items/FileClassTypes.h"
#include "items/ItemToXml.h"
#include "items/LibXmlSupport.h"
#include "items/LoadedItems.h"
#include "sys/FilePlaces.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include "sys/Encoding.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <set>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMsgWriteFail = 15216;
constexpr int kMsgLibraryNotFound = 35119;
constexpr int kLibraryFileClass = 2;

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

namespace {

namespace fs = std::filesystem;

constexpr const char* kSeedRecordName = "seeded-files";
constexpr const char* kEarlierDigestsName = "earlier-digests.txt";

AnsiString ParentFolder(const AnsiString& folder) {
  AnsiString path = folder;
  while (!path.empty() && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? AnsiString() : path.substr(0, slash + 1);
}

AnsiString LastLevel(const AnsiString& folder) {
  AnsiString path = folder;
  while (!path.empty() && path.back() == '/') path.pop_back();
  const std::size_t slash = path.rfind('/');
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

// The device library's files of `stagedFolder`, by the product's name and
// each library class's extension, whether or not the installation has them:
// a missing one is the start's failure.
void AddLibraryFiles(std::vector<TSeededFile>& files, const AnsiString& stagedFolder, const AnsiString& targetFolder) {
  const AnsiString product = GetAppInfo()->ProductName;
  for (int id : LibraryFileClasses()) {
    const AnsiString file = product + FileClassTypes().GetExtension(id);
    files.push_back({LastLevel(targetFolder) + "/" + file, WithDelimiter(stagedFolder) + file,
                     WithDelimiter(targetFolder) + file, kSeededDeviceLibrary});
  }
}

// Every file of `staged` (flat), or those ending in `extension`, under
// `prefix` in the data folder.
void AddFolderFiles(std::vector<TSeededFile>& files, const fs::path& staged, const fs::path& target,
                    const AnsiString& prefix, TSeededKind kind, const std::string& extension = std::string()) {
  std::error_code ec;
  std::vector<fs::path> found;
  for (const fs::directory_entry& file : fs::directory_iterator(staged, ec))
    if (file.is_regular_file(ec) && (extension.empty() || file.path().extension().string() == extension))
      found.push_back(file.path());
  std::sort(found.begin(), found.end());
  for (const fs::path& file : found) {
    const fs::path copy = target / file.filename();
    // A file whose name the program's texts cannot hold would be seeded
    // with "?" in its letters' places, as another file: it is said, not copied.
    const AnsiString copyName = OsPathOrNothing(copy.string()), source = OsPathOrNothing(file.string()),
                     name = OsPathOrNothing(file.filename().string());
    if (copyName.empty() || source.empty() || name.empty()) {
      LogLine(AnsiString(SeededKindName(kind)) + ": " + ShownOsText(file.string()) + " " +
              UnheldPathReason(file.string()) + ", not seeded");
      continue;
    }
    files.push_back({prefix + name, source, copyName, kind});
  }
}

void AddFirmwareImages(std::vector<TSeededFile>& files, const AnsiString& stagedFolder,
                       const AnsiString& targetFolder) {
  std::error_code ec;
  const fs::path staged = ToOsPath(stagedFolder);
  if (!fs::is_directory(staged, ec)) return;
  std::vector<fs::path> families;
  for (const fs::directory_entry& family : fs::directory_iterator(staged, ec))
    if (family.is_directory(ec)) families.push_back(family.path());
  std::sort(families.begin(), families.end());
  for (const fs::path& family : families) {
    const AnsiString name = OsPathOrNothing(family.filename().string());
    if (name.empty()) continue;
    AddFolderFiles(files, family, fs::path(ToOsPath(targetFolder)) / family.filename(),
                   LastLevel(targetFolder) + "/" + name + "/", kSeededFirmwareImage);
  }
}

void AddRuntimeLibrary(std::vector<TSeededFile>& files, const AnsiString& stagedFolder,
                       const AnsiString& targetFolder) {
  std::error_code ec;
  if (!fs::is_directory(ToOsPath(stagedFolder), ec)) return;
  AddFolderFiles(files, ToOsPath(stagedFolder), ToOsPath(targetFolder), LastLevel(targetFolder) + "/",
                 kSeededRuntimeLibrary);
}

// Lines of "<name> <digest>", the name being all before the last blank.
std::map<AnsiString, std::set<std::string>> ReadDigestLines(const AnsiString& file) {
  std::map<AnsiString, std::set<std::string>> digests;
  std::string text;
  if (!FileExists(file) || !ReadFileBytes(file, text, kSettingsFileLimit)) return digests;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t blank = line.rfind(' ');
    if (line.empty() || line[0] == '#' || blank == std::string::npos || blank == 0) continue;
    digests[AnsiString(line.substr(0, blank))].insert(line.substr(blank + 1));
  }
  return digests;
}

bool WellFormedDigest(const std::string& digest);

// What the start laid out, each file's digest as it laid it out, kept in
// the data folder the copies are in.
class TSeedRecord {
 public:
  explicit TSeedRecord(const AnsiString& dataFolder) : file_(WithDelimiter(dataFolder) + kSeedRecordName) {
    // A line cut short (a record half written by hand, a disk that filled)
    // holds no digest: that file goes by the earlier versions, as one laid
    // out before any record, and is not taken for the user's own.
    for (auto& [name, digests] : ReadDigestLines(file_))
      for (const std::string& digest : digests)
        if (WellFormedDigest(digest)) {
          digests_[name] = digest;
          break;
        }
  }
  const std::string* Find(const AnsiString& name) const {
    const auto it = digests_.find(name);
    return it == digests_.end() ? nullptr : &it->second;
  }
  void Set(const AnsiString& name, const std::string& digest) {
    std::string& kept = digests_[name];
    if (kept != digest) kept = digest, changed_ = true;
  }
  // Written whole in place of the last, so a start stopped while writing
  // leaves the earlier record, never half of one.
  void Save() const {
    if (!changed_) return;
    std::string text = "# What the program laid out in this folder: <file> <digest of the copy it made>\n";
    for (const auto& [name, digest] : digests_) text += std::string(name) + " " + digest + "\n";
    if (ReplaceFileContents(file_, text.data(), text.size()) != TReplaceError::None)
      LogLine("Seeded files: " + file_ + " could not be written");
  }

 private:
  AnsiString file_;
  std::map<AnsiString, std::string> digests_;
  bool changed_ = false;
};

std::string DigestOf(const std::string& bytes) { return std::string(DigestHex(ContentDigest(bytes))); }

bool WellFormedDigest(const std::string& digest) {
  return digest.size() == DigestOf(std::string()).size() &&
         std::all_of(digest.begin(), digest.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Takes the attribute `name` out of text[from, to), where it is.
void EraseAttribute(std::string& text, const std::string& name, std::size_t from, std::size_t to) {
  const std::string mark = " " + name + "=\"";
  const std::size_t at = text.find(mark, from);
  if (at == std::string::npos || at >= to) return;
  const std::size_t end = text.find('"', at + mark.size());
  if (end != std::string::npos && end < to) text.erase(at, end + 1 - at);
}

// A firmware image's document without the moment it was made, the writer
// its header names and its blocks' check sums: every build of the
// installation makes the same image at another moment, so no list of
// earlier versions can hold the one an earlier installation laid out, and
// the images of earlier versions named no writer of their own (message 0's
// text, version 0) and summed no block.
std::string WithoutMakingMarks(const std::string& bytes) {
  std::string text;
  if (!bytes.empty() && bytes[0] == '<')
    text = bytes;
  else if (!UnpackXmlBytes(bytes.data(), bytes.size(), text))
    return bytes;
  std::size_t root = text.find('<');
  while (root != std::string::npos && text.compare(root, 2, "<?") == 0) {
    const std::size_t declared = text.find("?>", root);
    root = declared == std::string::npos ? declared : text.find('<', declared);
  }
  if (root != std::string::npos) {
    EraseAttribute(text, "app_name", root, text.find('>', root));
    EraseAttribute(text, "app_version", root, text.find('>', root));
  }
  EraseAttribute(text, "generatedTime", 0, text.size());
  // Each block's check sum is made of the block's bytes, which stay; the
  // images of earlier versions left it 0.
  for (std::size_t at = text.find(" block_crc=\""); at != std::string::npos; at = text.find(" block_crc=\"", at))
    EraseAttribute(text, "block_crc", at, text.size());
  return text;
}

// What a library file holds, whatever its writer made of the form: the
// tree of its elements, each element's attributes in the order of their
// names (none empty, no item id, no writer named on the root) and its text
// as XML reads it, CDATA or not, one run between elements and its line
// breaks as LF; packed or plain, indented or not. Empty for no document.
std::string LibraryContent(const std::string& bytes) {
  std::string text;
  if (!bytes.empty() && bytes[0] == '<')
    text = bytes;
  else if (!UnpackXmlBytes(bytes.data(), bytes.size(), text))
    return std::string();
  const items_xml::DocPtr doc(items_xml::ReadBoundedDocument(text.data(), text.size()));
  const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
  if (!root) return std::string();
  std::string out;
  const auto textOf = [](std::string run) {
    std::string kept;
    kept.reserve(run.size());
    for (std::size_t i = 0; i < run.size(); ++i)
      if (!(run[i] == '\r' && i + 1 < run.size() && run[i + 1] == '\n')) kept += run[i] == '\r' ? '\n' : run[i];
    return kept;
  };
  // Without recursion: a deep document must not end the start.
  struct TOpen {
    const xmlNode* Next;
    bool Elements;  // it holds elements: a run of blanks beside them is layout
  };
  std::vector<TOpen> open;
  const auto enter = [&](const xmlNode* node) {
    out += '<';
    out += reinterpret_cast<const char*>(node->name);
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const xmlAttr* a = node->properties; a; a = a->next) {
      const std::string name = reinterpret_cast<const char*>(a->name);
      xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
      std::string v = value ? reinterpret_cast<const char*>(value) : "";
      xmlFree(value);
      if (v.empty() || name == "id" || (node == root && (name == "app_name" || name == "app_version"))) continue;
      attributes.emplace_back(name, std::move(v));
    }
    std::sort(attributes.begin(), attributes.end());
    for (const auto& [name, value] : attributes) out += ' ' + name + "=\"" + textOf(value) + '"';
    out += '>';
    open.push_back({node->children, false});
  };
  enter(root);
  std::string run;
  const auto flush = [&](bool layout) {
    const bool blank =
        std::all_of(run.begin(), run.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    if (!run.empty() && !(blank && layout)) out += '"' + textOf(run) + '"';
    run.clear();
  };
  while (!open.empty()) {
    const xmlNode* child = open.back().Next;
    if (!child) {
      flush(open.back().Elements);
      out += "</>";
      open.pop_back();
      continue;
    }
    open.back().Next = child->next;
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
      if (child->content) run += reinterpret_cast<const char*>(child->content);
    } else if (child->type == XML_ELEMENT_NODE) {
      open.back().Elements = true;
      flush(true);
      enter(child);
    }
  }
  return out;
}

// The copy is the installation's own image, made at another moment or by
// an earlier tool.
bool SameImageMadeElsewhen(const std::string& copy, const std::string& installed) {
  const std::string a = WithoutMakingMarks(copy), b = WithoutMakingMarks(installed);
  return a != copy && b != installed && a == b;
}

// A copy equal to one an earlier installation shipped, and with no record
// of its own, was laid out by that installation: the user never changed it.
bool ShippedEarlier(const std::map<AnsiString, std::set<std::string>>& earlier, const AnsiString& name,
                    const std::string& digest) {
  const auto it = earlier.find(name);
  return it != earlier.end() && it->second.count(digest) != 0;
}

// A library an installation laid out, as another writer formatted it: the
// installation's own content, or an earlier one's.
bool SameLibraryWrittenElsewise(const std::string& copy, const std::string& installed,
                                const std::map<AnsiString, std::set<std::string>>& earlier, const AnsiString& name) {
  const std::string content = LibraryContent(copy);
  if (content.empty()) return false;
  return content == LibraryContent(installed) || ShippedEarlier(earlier, name, DigestOf(content));
}

enum class TCopyState {
  Current,      // the installation's bytes
  Missing,      // nothing at the copy's name
  UsersOwn,     // changed by the user, or a link the user put there
  LeftBehind,   // an earlier version the user never changed: the update's to replace
  Unread,       // there, but not readable: the build names why
};

// What stands at `file`'s copy against the installation's bytes, judged by
// the record of what was laid out (`recorded`, null without one) or else
// by the versions earlier installations shipped.
TCopyState LookAtCopy(const TSeededFile& file, const std::string& installed, const std::string& installedDigest,
                      const std::string* recorded, const std::map<AnsiString, std::set<std::string>>& earlier) {
  struct stat st {};
  if (::lstat(ToOsPath(file.Copy).c_str(), &st) != 0)
    return errno == ENOENT || errno == ENOTDIR ? TCopyState::Missing : TCopyState::Unread;
  // A link in the copy's place is the user's doing, whatever it reaches: an
  // update would put a plain file where the user's link stood.
  if (S_ISLNK(st.st_mode)) return TCopyState::UsersOwn;
  std::string copy;
  if (!ReadFileBytes(file.Copy, copy, kDeviceLibraryLimit)) return TCopyState::Unread;
  const std::string copyDigest = DigestOf(copy);
  if (copyDigest == installedDigest) return TCopyState::Current;
  const bool image = file.Kind == kSeededFirmwareImage, library = file.Kind == kSeededLibrary;
  const bool untouched =
      recorded ? *recorded == copyDigest
               : ShippedEarlier(earlier, file.Name, copyDigest) ||
                     (image && (SameImageMadeElsewhen(copy, installed) ||
                                ShippedEarlier(earlier, file.Name, FirmwareImageContentDigest(copy)))) ||
                     (library && SameLibraryWrittenElsewise(copy, installed, earlier, file.Name));
  return untouched ? TCopyState::LeftBehind : TCopyState::UsersOwn;
}

// Why the start could not update or lay out a copy, by the copy's name, for
// the build to say: the system's reason is known only at the write.
struct TStartWriteReasons {
  std::mutex Lock;
  std::map<AnsiString, AnsiString> ByCopy;
};
TStartWriteReasons& StartWriteReasons() {
  static TStartWriteReasons reasons;
  return reasons;
}

void NoteStartWriteReason(const AnsiString& copy, int error) {
  const AnsiString reason = OsErrorText(error != 0 ? error : EIO);
  TStartWriteReasons& reasons = StartWriteReasons();
  const std::lock_guard<std::mutex> held(reasons.Lock);
  reasons.ByCopy[copy] = reason;
}

void ForgetStartWriteReason(const AnsiString& copy) {
  TStartWriteReasons& reasons = StartWriteReasons();
  const std::lock_guard<std::mutex> held(reasons.Lock);
  reasons.ByCopy.erase(copy);
}

AnsiString StartWriteReason(const AnsiString& copy) {
  TStartWriteReasons& reasons = StartWriteReasons();
  const std::lock_guard<std::mutex> held(reasons.Lock);
  const auto it = reasons.ByCopy.find(copy);
  return it == reasons.ByCopy.end() ? AnsiString() : it->second;
}

// Lays out or updates each file: a missing copy is made, a copy the user
// never changed (the record's digest, or without a record one an earlier
// installation shipped) becomes the installation's, and a copy the user
// changed stays, for every build to say. 0, or for a device-library file
// 35119 (no copy and none installed) or the write's named failure.
int SeedFiles(const std::vector<TSeededFile>& files, const AnsiString& dataFolder, const AnsiString& installFolder) {
  TSeedRecord record(dataFolder);
  const auto earlier = ReadDigestLines(WithDelimiter(installFolder) + kEarlierDigestsName);
  int result = 0;
  for (const TSeededFile& file : files) {
    const AnsiString what = SeededKindName(file.Kind);
    const bool library = file.Kind == kSeededDeviceLibrary;
    ForgetStartWriteReason(file.Copy);
    std::string installed;
    if (!FileExists(file.Installed) || !ReadFileBytes(file.Installed, installed, kDeviceLibraryLimit)) {
      if (FileExists(file.Copy)) continue;
      LogLine(what + ": " + file.Copy + " is missing and no copy is staged at " + file.Installed);
      if (library && result == 0) result = kMsgLibraryNotFound;
      continue;
    }
    const std::string installedDigest = DigestOf(installed);
    switch (LookAtCopy(file, installed, installedDigest, record.Find(file.Name), earlier)) {
      case TCopyState::Current:
        record.Set(file.Name, installedDigest);
        continue;
      case TCopyState::Unread:
        continue;   // the build names what it cannot read
      case TCopyState::UsersOwn:
        LogLine(what + ": " + file.Copy + " is the user's own, not the installation's " + file.Installed);
        continue;
      case TCopyState::Missing: {
        ForceDirectories(ExtractFilePath(file.Copy));
        // A second program starting at once may seed the same file: whichever
        // is first, both go on with the whole file.
        const TWriteFailureWatch writes;
        errno = 0;
        const TSeedOutcome seeded = SeedFile(file.Installed, file.Copy);
        if (seeded == TSeedOutcome::Failed) {
          NoteStartWriteReason(file.Copy, errno);
          LogLine(what + ": " + file.Copy + " could not be written");
          if (library && result == 0) result = NamedWriteFailure(kMsgWriteFail);
          continue;
        }
        if (seeded == TSeedOutcome::Seeded) LogLine(what + ": " + file.Copy + " seeded from " + file.Installed);
        record.Set(file.Name, installedDigest);
        continue;
      }
      case TCopyState::LeftBehind:
        break;
    }
    // Whole in one step: a build or a second start reads the earlier copy
    // or the new one, never half of each.
    errno = 0;
    const TReplaceError replaced = ReplaceFileContents(file.Copy, installed.data(), installed.size());
    if (replaced != TReplaceError::None) {
      // The copy stays the earlier version, which every build then refuses
      // to take, saying why; the record keeps it as laid out.
      NoteStartWriteReason(file.Copy, replaced == TReplaceError::ReadOnlyTarget ? EACCES : errno);
      LogLine(what + ": " + file.Copy + " could not be updated from " + file.Installed);
      continue;
    }
    LogLine(what + ": " + file.Copy + " updated from " + file.Installed);
    record.Set(file.Name, installedDigest);
  }
  record.Save();
  return result;
}

}  // namespace

const char* SeededKindName(TSeededKind kind) {
  switch (kind) {
    case kSeededDeviceLibrary: return "Device library";
    case kSeededFirmwareImage: return "Firmware images";
    case kSeededRuntimeLibrary: return "Run-time library";
    case kSeededLibrary: return "Libraries";
  }
  return "";
}

std::vector<TSeededFile> SeededFiles(const AnsiString& installFolder, const AnsiString& dataFolder) {
  std::vector<TSeededFile> files;
  const AnsiString install = WithDelimiter(installFolder), data = WithDelimiter(dataFolder);
  AddLibraryFiles(files, install + "Devices/", data + "Devices/");
  AddFirmwareImages(files, install + "firmwares/", data + "firmwares/");
  AddRuntimeLibrary(files, install + "cdef/", data + "cdef/");
  for (TSeededFile& file : files) file.RecordFolder = data, file.InstallFolder = install;
  return files;
}

namespace {
AnsiString& InstallationOverride() {
  static AnsiString folder;
  return folder;
}
AnsiString InstallationFolder() {
  return InstallationOverride().empty() ? GetExeFolder() : InstallationOverride();
}
}  // namespace

void SetSeededInstallationFolder(const AnsiString& folder) { InstallationOverride() = folder; }

AnsiString SeededLibraryRepository(bool create) {
  int err = 0;
  const TAppProfile* profile = LoadedAppProfile();
  const AnsiString chosen = profile ? profile->texts.external_library_folder : AnsiString();
  // A chosen folder that is gone is the repository's load to say: nothing
  // is laid out in its place.
  if (!chosen.empty()) return DirectoryExists(chosen) ? WithDelimiter(chosen) : AnsiString();
  const AnsiString folder = GetAppPaths()->GetUserDataSubfolder("libraries", err, create);
  return err != 0 || folder.empty() ? AnsiString() : WithDelimiter(folder);
}

namespace {
// The libraries the installation ships as laid out in the repository in use.
std::vector<TSeededFile> RepositoryLibraries(bool create) {
  const AnsiString folder = SeededLibraryRepository(create);
  if (folder.empty()) return {};
  return ShippedLibraryFiles(WithDelimiter(InstallationFolder()) + "libraries/", folder,
                             FileClassTypes().GetExtension(kLibraryFileClass));
}

std::vector<TSeededFile> DataFolderFiles(bool create) {
  int err = 0;
  const AnsiString data = GetAppPaths()->GetAppDataFolder(err, false);
  if (err != 0) return {};
  std::vector<TSeededFile> files = SeededFiles(InstallationFolder(), data);
  // The standard library is compiled into every build as the run-time
  // library is: an update must reach it the same way.
  for (TSeededFile& library : RepositoryLibraries(create)) {
    library.RecordFolder = data;
    files.push_back(std::move(library));
  }
  return files;
}
}  // namespace

std::vector<TSeededFile> SeededFiles() { return DataFolderFiles(false); }

std::string FirmwareImageContentDigest(const std::string& bytes) { return DigestOf(WithoutMakingMarks(bytes)); }

std::string LibraryContentDigest(const std::string& bytes) {
  const std::string content = LibraryContent(bytes);
  return content.empty() ? std::string() : DigestOf(content);
}

namespace {
// Each of `files` with what stands at its copy, the record and the earlier
// versions read once a folder.
template <typename Visit>
void LookAtCopies(const std::vector<TSeededFile>& files, Visit&& visit) {
  std::map<AnsiString, TSeedRecord> records;
  std::map<AnsiString, std::map<AnsiString, std::set<std::string>>> earliers;
  for (const TSeededFile& file : files) {
    std::string installed;
    if (!FileExists(file.Installed) || !ReadFileBytes(file.Installed, installed, kDeviceLibraryLimit)) continue;
    const std::string* recorded = nullptr;
    if (!file.RecordFolder.empty()) {
      auto it = records.find(file.RecordFolder);
      if (it == records.end()) it = records.emplace(file.RecordFolder, TSeedRecord(file.RecordFolder)).first;
      recorded = it->second.Find(file.Name);
    }
    auto earlier = earliers.find(file.InstallFolder);
    if (earlier == earliers.end())
      earlier = earliers
                    .emplace(file.InstallFolder, file.InstallFolder.empty()
                                                     ? std::map<AnsiString, std::set<std::string>>()
                                                     : ReadDigestLines(WithDelimiter(file.InstallFolder) +
                                                                       kEarlierDigestsName))
                    .first;
    visit(file, LookAtCopy(file, installed, DigestOf(installed), recorded, earlier->second));
  }
}

constexpr int kMsgLeftReadOnly = 43740;
constexpr int kMsgLeftFolderUnwritable = 43741;
constexpr int kMsgLeftNotUpdated = 43742;
constexpr int kMsgMissingFolderUnwritable = 43743;
constexpr int kMsgMissingNotLaidOut = 43744;
constexpr int kReasonNotSinceStart = 43745;

// The folder's failure to take a new file, or empty when it would.
AnsiString FolderWriteProblem(const AnsiString& folder) {
  AnsiString path = folder;
  while (!path.empty() && !DirectoryExists(path)) path = ParentFolder(path);
  if (path.empty()) return AnsiString();
  if (::access(ToOsPath(path).c_str(), W_OK | X_OK) == 0) return AnsiString();
  return OsErrorText(errno);
}
}  // namespace

std::vector<TSeededFile> ChangedSeededFiles(const std::vector<TSeededFile>& files) {
  std::vector<TSeededFile> changed;
  LookAtCopies(files, [&](const TSeededFile& file, TCopyState state) {
    // One that does not read is not the installation's either: the build
    // names why it cannot read it. A link of the user's is said whatever it
    // reaches: one that reaches nothing left the build only the compiler's
    // "no such file", naming neither the copy nor the link.
    if (state == TCopyState::UsersOwn || (state == TCopyState::Unread && FileExists(file.Copy)))
      changed.push_back(file);
  });
  return changed;
}

std::vector<TSeededCopyLeftBehind> SeededCopiesLeftBehind(const std::vector<TSeededFile>& files) {
  std::vector<TSeededCopyLeftBehind> left;
  LookAtCopies(files, [&](const TSeededFile& file, TCopyState state) {
    if (state != TCopyState::LeftBehind && state != TCopyState::Missing) return;
    const AnsiString folder = ExtractFilePath(file.Copy);
    const AnsiString folderProblem = FolderWriteProblem(folder);
    AnsiString reason = StartWriteReason(file.Copy);
    if (reason.empty()) reason = GetMessageText(kReasonNotSinceStart);
    if (state == TCopyState::Missing) {
      left.push_back({file, true, folderProblem.empty() ? kMsgMissingNotLaidOut : kMsgMissingFolderUnwritable,
                      folderProblem.empty() ? reason : folder + ": " + folderProblem});
      return;
    }
    struct stat st {};
    if (::lstat(ToOsPath(file.Copy).c_str(), &st) == 0 && fileplaces::IsReadOnlyMode(st.st_mode))
      left.push_back({file, false, kMsgLeftReadOnly, AnsiString()});
    else if (!folderProblem.empty())
      left.push_back({file, false, kMsgLeftFolderUnwritable, folder + ": " + folderProblem});
    else
      left.push_back({file, false, kMsgLeftNotUpdated, reason});
  });
  return left;
}

int SeedSeededFiles(const AnsiString& installFolder, const AnsiString& dataFolder) {
  return SeedFiles(SeededFiles(installFolder, dataFolder), dataFolder, installFolder);
}

int SeedDeviceLibraryFiles(const AnsiString& stagedFolder, const AnsiString& targetFolder) {
  std::vector<TSeededFile> files;
  AddLibraryFiles(files, stagedFolder, targetFolder);
  return SeedFiles(files, ParentFolder(targetFolder), ParentFolder(stagedFolder));
}

std::vector<TSeededFile> ShippedLibraryFiles(const AnsiString& stagedFolder, const AnsiString& targetFolder,
                                             const AnsiString& extension) {
  std::vector<TSeededFile> files;
  std::error_code ec;
  if (!fs::is_directory(ToOsPath(stagedFolder), ec)) return files;
  AddFolderFiles(files, ToOsPath(stagedFolder), ToOsPath(targetFolder), "libraries/", kSeededLibrary,
                 std::string(extension));
  for (TSeededFile& file : files) file.InstallFolder = ParentFolder(stagedFolder);
  return files;
}

int SeedListedFiles(const std::vector<TSeededFile>& files, const AnsiString& recordFolder,
                    const AnsiString& installFolder) {
  std::vector<bool> had;
  for (const TSeededFile& file : files) had.push_back(FileExists(file.Copy));
  SeedFiles(files, recordFolder, installFolder);
  int copied = 0;
  for (std::size_t i = 0; i < files.size(); ++i) copied += !had[i] && FileExists(files[i].Copy) ? 1 : 0;
  return copied;
}

namespace {
// Seeds `files` into the data folder above `targetFolder`; the number of
// copies that were missing and are there now.
int SeedNewCopies(const std::vector<TSeededFile>& files, const AnsiString& stagedFolder,
                  const AnsiString& targetFolder) {
  return SeedListedFiles(files, ParentFolder(targetFolder), ParentFolder(stagedFolder));
}
}  // namespace

int SeedFirmwareImages(const AnsiString& stagedFolder, const AnsiString& targetFolder) {
  std::vector<TSeededFile> files;
  AddFirmwareImages(files, stagedFolder, targetFolder);
  return SeedNewCopies(files, stagedFolder, targetFolder);
}

int SeedRuntimeLibrary(const AnsiString& stagedFolder, const AnsiString& targetFolder) {
  std::vector<TSeededFile> files;
  AddRuntimeLibrary(files, stagedFolder, targetFolder);
  return SeedNewCopies(files, stagedFolder, targetFolder);
}

int SeedDeviceLibraryFiles() {
  int err = 0;
  GetAppPaths()->GetAppDataSubfolder("Devices/", err, true);
  const AnsiString data = GetAppPaths()->GetAppDataFolder(err, false);
  if (err != 0) return err;
  // The device library first: without it the start ends. The shipped
  // firmware images let a project build without a connected device, and
  // every build compiles the run-time library in from the data folder and
  // the standard library from the default repository.
  return SeedFiles(DataFolderFiles(true), data, InstallationFolder());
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
