#include "compiler/target/BuildSteps.h"

#include "compiler/target/BuildProcess.h"
#include "compiler/target/ObjectCache.h"
#include "compiler/target/ToolOutput.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/MessageTexts.h"
#include "core/ProjectOpenFiles.h"
#include "core/WriteFailures.h"
#include "devices/BuildNames.h"
#include "devices/DeviceLibraryItems.h"
#include "items/GroupFiles.h"
#include "model/ErrorMsgsMan.h"
#include "core/ContentDigest.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/StringList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <exception>
#include <cstdio>
#include <cstring>
#include <locale.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

namespace {

constexpr int kToolTimeout = 35016;
constexpr int kCompilerTimeout = 35162;
constexpr int kSearchStepFailed = 39794;
constexpr int kToolRunFailed = 35017;
constexpr int kToolReturnedFailure = 35018;
constexpr int kPlaceholderMissing = 35151;
constexpr int kFileNotFound = 35003;
constexpr int kWriteFileFail = 15216;
constexpr int kPathTooLong = 15479;

int g_toolTimeoutSeconds = kToolTimeoutSeconds;

// A tool's run past its time-out ends the build with the compiler's failure
// (35162), which names nothing: the time-out is told first, with the batch's
// runner, the batch and the time it was given (message parameter 0).
int ToolTimedOut() {
  TErrorMsgsMan::Instance()->AddMessage(0, kToolTimeout, AnsiString(), AnsiString(), GetMessageText(kToolTimeout), 0);
  return kCompilerTimeout;
}

// The same for the search that begins the compiles, which may run while the
// C is still generated: a failure registered then stops the generation, and
// nothing after it would tell the compiler's, so both are told here.
int SearchTimedOut() {
  ToolTimedOut();
  AddBuildFailureMessage(kCompilerTimeout);
  return kMsgCompileFailRegistered;
}

const char kLibraryWord[] = "orvanta_lib";
// How long compiles dropped unread wait for the library's run under way.
constexpr int kDroppedLibraryWaitMs = 5000;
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

namespace {

AnsiString Hex(const TDigest& digest) { return DigestHex(digest); }

// What every unit's object depends on besides its own text and the files its
// compile read: the tool (its path, size and time, so that another compiler
// is not taken for this one) and its line.
std::string SharedCompileInputs(const AnsiString& compiler, const std::vector<AnsiString>& options) {
  std::string inputs = compiler;
  struct stat st {};
  if (::stat(ToOsPath(compiler).c_str(), &st) == 0)
    inputs += "|" + std::to_string(st.st_size) + "|" + std::to_string(st.st_mtim.tv_sec) + "." +
              std::to_string(st.st_mtim.tv_nsec);
  for (const AnsiString& option : options) inputs += AnsiString("\0", 1) + option;
  return inputs;
}

// The digest of every header of the build folder by name and content: what
// the units compiled beside the generation read, which must still stand when
// the compile is finished. Taken as each is read: joined, the application
// header's megabytes were copied twice more.
TDigest FolderHeadersDigest(const AnsiString& buildFolder) {
  TStringList headers;
  TGroupFiles::ListFolderFilesByExt(".h", buildFolder, &headers);
  std::vector<AnsiString> names;
  for (int i = 0; i < headers.Count(); ++i) names.push_back(ExtractFileName(headers.Strings(i)));
  std::sort(names.begin(), names.end());
  TContentDigester digest;
  for (const AnsiString& name : names) {
    std::string text;
    ReadFileBytes(buildFolder + name, text);
    const std::string size = std::to_string(text.size());
    for (const std::string_view piece : {std::string_view("\0", 1), std::string_view(name), std::string_view("\n"),
                                         std::string_view(size), std::string_view("\n"), std::string_view(text)})
      digest.Add(piece);
  }
  return digest.Finish();
}

// A whole file or none, as far as this process can tell; nothing waits for
// the disk, which the build folder and the cache's check do not need.
bool WriteWhole(const AnsiString& file, const std::string& text) {
  // Through the replacing writer, so a link at the name is replaced and its
  // target neither written nor lending its mode.
  return ReplaceFileContents(file, text.data(), text.size()) == TReplaceError::None;
}

// A unit's frame sizes (-fstack-usage) kept beside its entry as `key`
// ".su": the build checks them whether the object was compiled or taken. A
// frame record that is missing takes no object.
void StoreFrames(const TObjectCache& cache, const AnsiString& key, const AnsiString& framesFile) {
  std::string frames;
  if (ReadFileBytes(framesFile, frames, kCompileNoteLimit)) cache.StoreSide(key, ".su", frames);
}

bool TakeFrames(const TObjectCache& cache, const AnsiString& key, const AnsiString& framesFile) {
  std::string frames;
  if (!cache.TakeSide(key, ".su", frames)) return false;
  DeleteFile(framesFile);
  return WriteWhole(framesFile, frames);
}

// What a compile read besides its unit's text, which its key holds: the
// build folder's headers and the run-time library's, the headers a C body
// includes from anywhere, the files an ".incbin" puts into the object, the
// toolchain's own headers; and what it looked for and did not find, which a
// later compile would find once it is there: a header a test
// ("__has_include") found missing, a folder searched before the one a
// header was found in. Each is kept beside the entry as "<digest> <path>"
// ("- <path>" for a file that is not there), and an entry is taken only
// while every one of them still reads so. A name is kept as the compiler
// used it, relative to the build folder or absolute: another build folder
// taking the entry reads its own file of that name.
class TCompileInputs {
 public:
  explicit TCompileInputs(const AnsiString& buildFolder) : buildFolder_(buildFolder), osFolder_(ToOsPath(buildFolder)) {
    if (!osFolder_.empty() && osFolder_.back() != '/') osFolder_ += '/';
  }

  // The folders the compiler looks for headers in: without them no list can
  // say what a compile did not find, and no entry is kept.
  void SetSearchPath(const TIncludeSearchPath& path) {
    search_ = path;
    searchKnown_ = true;
  }
  bool SearchPathKnown() const { return searchKnown_; }

  // The list of the compile of `source` whose dependency files the tool wrote
  // as `dependencyFiles` (the compiler's, then the assembler's); false when
  // it cannot be told whole: a list or a file that cannot be read, a name
  // that cannot be named here, a lookup whose name a macro makes, a file
  // changed since the compile was started at `started`, whose text now may
  // not be the text the compiler read. Such an entry is not kept.
  bool Describe(const AnsiString& source, const std::vector<AnsiString>& dependencyFiles, const timespec& started,
                std::string& list) {
    list.clear();
    if (!searchKnown_) return false;
    const std::string own = ToOsPath(source);
    std::set<std::string> listed;
    const auto add = [&](const std::string& name, const std::string& digest) {
      bool lossy = false;
      const AnsiString kept = FromOsPath(name, &lossy);
      if (lossy || kept.find('\n') != AnsiString::npos) return false;
      if (listed.insert(name).second) list += digest + " " + kept + "\n";
      return true;
    };
    // The files the preprocessor read with what they held, whose lookups are
    // followed below.
    std::vector<std::pair<std::string, std::string>> preprocessed = {{own, DigestOf(own)}};
    for (std::size_t i = 0; i < dependencyFiles.size(); ++i) {
      std::string text;
      if (!ReadFileBytes(buildFolder_ + dependencyFiles[i], text, kCompileNoteLimit)) {
        // The first list is the compiler's own; the assembler's is there
        // only where an assembler ran.
        if (i == 0) return false;
        continue;
      }
      for (const std::string& name : ReadDependencyList(text)) {
        if (name == own) continue;
        // A precompiled header is made from the headers its own entry lists,
        // and is not the same bytes twice.
        if (InFolder(name) && std::filesystem::path(name).extension() == ".gch") continue;
        const std::string digest = DigestOf(name, !InFolder(name));
        // A file the compile read that is gone or unreadable since would not
        // give this object again.
        if (digest == kMissing || digest == kUnreadable) return false;
        if (!InFolder(name) && ChangedSince(OsPathOf(name), started)) return false;
        if (!add(name, digest)) return false;
        if (i == 0) preprocessed.emplace_back(name, digest);
      }
    }
    for (const auto& [file, digest] : preprocessed) {
      const TFileLookups& lookups = LookupsOf(file, digest);
      if (!lookups.whole) return false;
      const std::size_t slash = file.rfind('/');
      const std::string folder = slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
      for (const TIncludeLookup& lookup : lookups.names) {
        for (const std::string& candidate : Candidates(lookup, folder)) {
          const std::string digest = DigestOf(candidate, !InFolder(candidate));
          if (digest == kUnreadable) return false;
          const bool found = digest != kMissing;
          if (found && !InFolder(candidate) && ChangedSince(OsPathOf(candidate), started)) return false;
          if (!add(candidate, digest)) return false;
          // The first folder that has it is where the search ends; a "_next"
          // lookup starts after the looking file's folder, which is not
          // told here: every folder is kept.
          if (found && !lookup.next) break;
        }
      }
    }
    return true;
  }
  // The line a list keeps for a file of the build folder; empty when it
  // cannot be read.
  std::string LineOf(const AnsiString& name) {
    const std::string digest = DigestOf(ToOsPath(name));
    if (digest == kMissing || digest == kUnreadable) return std::string();
    return digest + " " + name + "\n";
  }
  // Whether every file of a kept list still reads as it did.
  bool Unchanged(const std::string& list) {
    AnsiString changed;
    return FirstChanged(list, changed);
  }
  // False at the first line that does not stand, `changed` its file ("" for
  // a line that is no line of a list).
  bool FirstChanged(const std::string& list, AnsiString& changed) {
    changed.clear();
    std::size_t at = 0;
    while (at < list.size()) {
      const std::size_t end = list.find('\n', at);
      if (end == std::string::npos) return false;
      const std::size_t space = list.find(' ', at);
      if (space == std::string::npos || space > end) return false;
      const std::string name = ToOsPath(list.substr(space + 1, end - space - 1));
      if (name.empty() || list.compare(at, space - at, DigestOf(name)) != 0) {
        changed = list.substr(space + 1, end - space - 1);
        return false;
      }
      at = end + 1;
    }
    return true;
  }

 private:
  static constexpr const char* kMissing = "-";
  // Never kept: a list holding one is no list this check passes.
  static constexpr const char* kUnreadable = "?";

  struct TFileLookups {
    std::string digest;  // of the text they were read from
    bool whole = false;
    std::vector<TIncludeLookup> names;
  };

  // A name the compiler used, relative to the build folder (its current
  // folder) or absolute, as the system reaches it: unnormalised, so that
  // ".." after a link goes where the compiler went.
  std::string OsPathOf(const std::string& name) const { return !name.empty() && name[0] == '/' ? name : osFolder_ + name; }
  // A file of the build folder itself, which the build wrote before any
  // compile began and does not change while they run.
  static bool InFolder(const std::string& name) { return name.find('/') == std::string::npos; }

  // Where the compiler looks for `lookup` made by a file of `folder` ("" for
  // the build folder), in its order.
  std::vector<std::string> Candidates(const TIncludeLookup& lookup, const std::string& folder) const {
    if (!lookup.name.empty() && lookup.name[0] == '/') return {lookup.name};
    std::vector<std::string> out;
    if (!lookup.angled || lookup.next) out.push_back(folder + lookup.name);
    const auto join = [&](const std::vector<std::string>& folders) {
      for (const std::string& f : folders) out.push_back(f + (!f.empty() && f.back() == '/' ? "" : "/") + lookup.name);
    };
    // A folder left out for being missing is searched once it is there; its
    // place among the others is not told, so it is searched first.
    join(search_.missing);
    if (!lookup.angled || lookup.next) join(search_.quoted);
    join(search_.angled);
    return out;
  }

  // "-" for a file that is not there (or is a folder, which the compiler
  // passes over), "?" for one that cannot be read. Each file is checked once
  // a build, however many units read it, against what it read at the first
  // check; `fresh` reads it again, as a list kept for a compile must say what
  // the file holds now, after the compile, not what it held when some other
  // unit's entry was checked before a save.
  std::string DigestOf(const std::string& name, bool fresh = false) {
    const std::string path = OsPathOf(name);
    const std::lock_guard<std::mutex> lock(mutex_);
    if (const auto known = digests_.find(path); known != digests_.end() && !fresh) return known->second;
    std::string bytes, digest = kUnreadable;
    int error = 0;
    const TInputFailure read = ReadToolInputFile(path, bytes, error);
    if (read == TInputFailure::None) digest = Hex(ContentDigest(bytes));
    else if (read == TInputFailure::Missing || read == TInputFailure::Folder) digest = kMissing;
    digests_[path] = digest;
    return digest;
  }
  // What the file of `name` looks for, read from the text whose digest the
  // list gives it; not whole when it holds another text now.
  const TFileLookups& LookupsOf(const std::string& name, const std::string& digest) {
    const std::string path = OsPathOf(name);
    const std::lock_guard<std::mutex> lock(mutex_);
    TFileLookups& found = lookups_[path];
    if (found.digest == digest && !digest.empty()) return found;
    found = {};
    std::string bytes;
    int error = 0;
    if (ReadToolInputFile(path, bytes, error) == TInputFailure::None && Hex(ContentDigest(bytes)) == digest) {
      bool computed = false;
      found.names = ReadIncludeLookups(bytes, computed);
      found.whole = !computed;
      found.digest = digest;
    }
    return found;
  }

  // A file's times come from the system's coarse clock, as `started` does,
  // and some file systems keep whole seconds: a file saved in the second the
  // compile started in counts as saved during it. A time still to come was
  // set by no save (a file unpacked from a machine whose clock runs ahead):
  // such a file would keep its unit from ever being kept.
  static bool ChangedSince(const std::string& path, const timespec& started) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const auto ns = [](const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; };
    const std::int64_t from = std::int64_t{started.tv_sec} * 1000000000;
    const auto during = [&](const timespec& t) { return ns(t) >= from && ns(t) <= ns(now); };
    return during(st.st_mtim) || during(st.st_ctim);
  }

  AnsiString buildFolder_;
  std::string osFolder_;
  TIncludeSearchPath search_;
  bool searchKnown_ = false;
  std::mutex mutex_;  // the precompiled header's take runs beside the units'
  std::map<std::string, std::string> digests_;
  std::map<std::string, TFileLookups> lookups_;
};

AnsiString ToolLine(const AnsiString& tool, const std::vector<AnsiString>& arguments, const AnsiString& errorName) {
  AnsiString line = QuotedBatchArgument(tool);
  for (const AnsiString& argument : arguments) line += " " + QuotedBatchArgument(argument);
  return line + " 2> " + QuotedBatchArgument(errorName);
}

// `name` gone from the build folder, through its hold when it is a plain
// name there (`held` may be null).
void ClearInFolder(const THeldFolder* held, const AnsiString& buildFolder, const AnsiString& name) {
  if (held && held->IsOpen() && name.find('/') == AnsiString::npos) DeleteFileIn(*held, name);
  else DeleteFile(buildFolder + name);
}

// The tool line, the exit code into `resultName` and the marker's deletion;
// with `held`, written through the build folder's hold, placed as `placing`
// says. NewInOwnFolder: the build made the folder empty moments before, and
// no run of this tool has been there.
int SaveToolBatch(const AnsiString& buildFolder, const AnsiString& tool, const std::vector<AnsiString>& arguments,
                  const AnsiString& batchName, const AnsiString& errorName, const AnsiString& resultName,
                  const THeldFolder* held = nullptr, TFilePlacing placing = TFilePlacing::Replace) {
  const AnsiString marker = buildFolder + "dmy_" + resultName;
  // The tool line's redirection creates the error file as the tool starts,
  // so after the run the file tells whether the tool ever ran; one left by
  // an earlier run would pass for this tool's words.
  if (placing != TFilePlacing::NewInOwnFolder) ClearInFolder(held, buildFolder, errorName);
  const std::vector<AnsiString> batch = {ToolLine(tool, arguments, errorName),
                                         "echo %ERRORLEVEL% > " + resultName,
                                         "del " + QuotedBatchArgument(marker)};
  if (held && held->IsOpen() && batchName.find('/') == AnsiString::npos)
    return SaveBatchFileIn(*held, buildFolder, batchName, batch, placing);
  return SaveBatchFile(buildFolder + batchName, batch);
}

}  // namespace

void SetToolTimeoutSeconds(int seconds) { g_toolTimeoutSeconds = seconds > 0 ? seconds : kToolTimeoutSeconds; }
int ToolTimeoutSeconds() { return g_toolTimeoutSeconds; }

namespace {
// A file of the run-time library's folder in the user's data folder, read as
// the compiler reads it: a link the user put there is followed, as the start
// leaves it in place and names it as the copy the build uses.
bool ReadRuntimeLibraryFile(const AnsiString& file, std::string& bytes) {
  int error = 0;
  return ReadToolInputFile(ToOsPath(file), bytes, error) == TInputFailure::None;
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

namespace {
// A tool that ended because the system refused one of its writes (a full
// disk under the build folder) said so only in its own words, in its error
// file: the write is noted as the build's own, against the file the tool
// was writing (its -o), so that the build names the file and the reason.
// True when one was noted.
bool NoteToolWriteFailure(const AnsiString& errorFile, const AnsiString& buildFolder, const AnsiString& output) {
  const AnsiString file = !output.empty() && output[0] == '/' ? output : buildFolder + output;
  std::string errors;
  (void)ReadFileBytes(errorFile, errors);
  // The tool's own words go to its error file on the same disk: a full one
  // takes them too, and the tool ends with none. Its failure with nothing
  // said, the disk full below the build folder, is the disk's.
  struct statvfs disk {};
  constexpr unsigned long long kNearlyFull = 64 * 1024;
  if (errors.find_first_not_of(" \t\r\n") == std::string::npos &&
      ::statvfs(ToOsPath(buildFolder).c_str(), &disk) == 0 &&
      (static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize < kNearlyFull ||
       (disk.f_files != 0 && disk.f_favail == 0))) {
    NoteWriteFailure(file, ENOSPC);
    return true;
  }
  static const locale_t plain = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  for (const int error : {ENOSPC, EDQUOT, EFBIG, EROFS}) {
    // The tools run in the user's locale, or say the C library's words.
    for (const char* said : {plain ? ::strerror_l(error, plain) : nullptr, std::strerror(error)})
      if (said && errors.find(said) != std::string::npos) {
        NoteWriteFailure(file, error);
        return true;
      }
  }
  return false;
}
}  // namespace

int RunToolBatch(const AnsiString& buildFolder, const AnsiString& tool, const std::vector<AnsiString>& arguments,
                 const AnsiString& batchName, const AnsiString& errorName, bool errorsOnlyOnFailure,
                 const AnsiString& mainCFile, const TToolProgress& progress, int timeoutSeconds) {
  const AnsiString batchFile = buildFolder + batchName;
  const AnsiString resultFile = ExtractFilePath(batchFile) + kResultFile;
  const AnsiString errorFile = buildFolder + errorName;
  if (const int refused = SaveToolBatch(buildFolder, tool, arguments, batchName, errorName, kResultFile))
    return refused;
  int result = GetAppSupport()->RunBatchFile(batchFile, resultFile, timeoutSeconds, progress);
  // What an ended tool left in its error file is no message of the project's.
  if (result == kToolRunCancelled) return result;
  if (result == kToolTimeout) result = ToolTimedOut();
  result = ExplainToolStart(result, resultFile, tool);
  if (result == kToolReturnedFailure) {
    const auto output = std::find(arguments.begin(), arguments.end(), AnsiString("-o"));
    if (output != arguments.end() && output + 1 != arguments.end() &&
        NoteToolWriteFailure(errorFile, buildFolder, *(output + 1)))
      return kWriteFileFail;
  }
  // A tool that never started wrote nothing to wait for: the run's own
  // message, which names what failed, is the answer. A tool that ran and left
  // nothing readable is the error file's failure.
  const bool ran = result == 0 || FileExists(errorFile);
  if (ran && (!errorsOnlyOnFailure || result != 0)) {
    if (const int parsed = ParseToolOutput(errorFile, mainCFile)) result = parsed;
  }
  return result;
}

std::vector<AnsiString> UnitObjects(const std::vector<TUnitLines>& units) {
  std::vector<AnsiString> objects;
  for (const TUnitLines& unit : units) objects.push_back(ChangeFileExt(ExtractFileName(unit.fileName), ".o"));
  objects.push_back(AnsiString(kLibraryWord) + ".o");
  return objects;
}

struct TUnitCompiles::State {
  struct Job {
    AnsiString key, errorName;
    std::string words;  // a kept entry's, as its check read them
    timespec scheduled{};  // on the coarse clock, before its compile starts
    std::size_t run = 0;
    bool compiled = false;
    bool withHeader = false;  // loads the precompiled header
    // What its compile read, as its entry keeps it; not known without a
    // cache, or where the compile's list could not be told whole.
    std::string inputs;
    bool inputsKnown = false;
    // The unit's key as its text was written, with or without the header's words.
    AnsiString readyKey;
    bool keyReady = false, keyWithHeader = false;
  };

  State(const AnsiString& folder, const std::vector<AnsiString>& unitFiles, const FirmwareSpecRecord& s, int jobs,
        std::shared_ptr<const TObjectCache> objectCache, const TToolProgress& p, const AnsiString& includes,
        TFilePlacing filePlacing, TLibraryCompile library)
      : buildFolder(folder), cache(std::move(objectCache)), spec(s), progress(p), sharedIncludes(includes),
        unitCount(unitFiles.size()), sources(unitFiles), inputs(folder), pool(jobs, ToolTimeoutSeconds(), folder, filePlacing),
        held(folder), placing(filePlacing), withLibrary(library == TLibraryCompile::Compiled) {
    if (withLibrary) sources.push_back(AnsiString(kLibraryWord) + ".c");
    for (const AnsiString& source : sources) objects.push_back(ChangeFileExt(source, ".o"));
    work.resize(sources.size());
    for (std::size_t i = 0; i < sources.size(); ++i) work[i].errorName = "comp_" + ChangeFileExt(sources[i], "") + ".err";
    // Two compiles of one stem (a unit named as the library) share their
    // error file and lists: the second clears what the first left, as ever.
    std::set<AnsiString> stems;
    for (const AnsiString& source : sources)
      if (!stems.insert(ChangeFileExt(source, "")).second) placing = TFilePlacing::Replace;
    // While the declarations precompile on one job, the first units compile
    // on the other jobs without them; they always do, so that their keys do
    // not depend on what the cache held. Units that all fit beside it need none.
    beside = jobs <= 2 ? 0 : std::min<std::size_t>(unitCount, static_cast<std::size_t>(jobs) - 2);
  }

  // The key's words before the file's text; the text follows them.
  void StartKey(TContentDigester& key, const AnsiString& source, const AnsiString& extra) const {
    const std::string_view zero("\0", 1);
    for (const std::string_view piece : {std::string_view(shared), zero, std::string_view(extra), zero,
                                         std::string_view(source), std::string_view("\n")})
      key.Add(piece);
  }
  AnsiString KeyOf(const AnsiString& source, const AnsiString& extra) const {
    std::string text;
    ReadFileBytes(buildFolder + source, text);
    TContentDigester key;
    StartKey(key, source, extra);
    key.Add(text);
    return Hex(key.Finish());
  }
  // The extra words the unit's key will most likely be taken with: with the
  // precompiled header unless it is compiled beside it or the header failed.
  bool KeyWithHeader(std::size_t i) const {
    if (i < beside || pchHeader.empty()) return false;
    return resolved ? precompiled : true;
  }
  AnsiString KeyExtra(bool withHeader) const { return withHeader ? "-include " + pchHeader : AnsiString(); }
  bool TakeKept(Job& job, const char* extension, const AnsiString& output) const {
    return cache->Take(job.key, extension, buildFolder + output, job.words);
  }
  // The files the compile of `source` read, as its tools listed them.
  static std::vector<AnsiString> DependencyFiles(const AnsiString& source) {
    const AnsiString stem = ChangeFileExt(source, "");
    return {stem + ".d", stem + ".ad"};
  }
  // Whether the files the kept entry's compile read read the same now;
  // `list` gets them.
  bool InputsUnchanged(const AnsiString& key, std::string* list = nullptr) {
    std::string read;
    if (!cache->TakeSide(key, ".dep", read) || !inputs.Unchanged(read)) return false;
    if (list) *list = std::move(read);
    return true;
  }
  // What a unit that loads the precompiled header read through it: the
  // header's list, which the unit's own compiler does not list again, and
  // the header's text. Empty while not known.
  void KeepHeaderInputs(const std::string& list) {
    const std::string self = inputs.LineOf(pchHeader);
    headerInputs = self.empty() ? std::string() : list + self;
  }
  // Keeps beside the entry what its compile read; false when that is not
  // known, and the entry is then not kept.
  bool StoreInputs(Job& job, const AnsiString& source, std::string* described = nullptr) {
    std::string list;
    if (!inputs.Describe(source, DependencyFiles(source), job.scheduled, list)) return false;
    if (job.withHeader) {
      if (headerInputs.empty()) return false;
      list += headerInputs;
    }
    cache->StoreSide(job.key, ".dep", list);
    job.inputs = list;
    job.inputsKnown = true;
    if (described) *described = std::move(list);
    return true;
  }
  // A kept entry taken for `job`: what its compile read comes with it.
  bool TakeUnchanged(Job& job, const char* extension, const AnsiString& output) {
    std::string list;
    if (!InputsUnchanged(job.key, &list) || !TakeKept(job, extension, output)) return false;
    job.inputs = std::move(list);
    job.inputsKnown = true;
    return true;
  }
  int Schedule(Job& job, const AnsiString& source, std::vector<AnsiString> arguments) {
    const AnsiString stem = ChangeFileExt(source, "");
    const AnsiString resultName = "comp_" + stem + ".txt";
    // Every file the compiler and the assembler read is listed. The assembler
    // takes its text through a pipe: a temporary file would be listed too.
    // A folder made for these compiles holds none of them yet.
    const std::vector<AnsiString> listed = DependencyFiles(source);
    if (placing != TFilePlacing::NewInOwnFolder)
      for (const AnsiString& file : listed) ClearInFolder(&held, buildFolder, file);
    arguments.insert(arguments.end(), {"-pipe", "-MD", "-MF", listed[0], "-Wa,--MD," + listed[1]});
    if (const int refused = SaveToolBatch(buildFolder, compiler, arguments, "comp_" + stem + ".bat", job.errorName,
                                          resultName, &held, placing))
      return refused;
    job.compiled = true;
    job.inputsKnown = false;
    ::clock_gettime(CLOCK_REALTIME_COARSE, &job.scheduled);
    job.run = pool.Add(buildFolder + "comp_" + stem + ".bat", buildFolder + resultName);
    return 0;
  }
  int ScheduleUnit(std::size_t i, bool withHeader) {
    Job& job = work[i];
    // The unit's key tells an object made with the precompiled header from
    // one made without it, whose messages name the includes differently.
    job.withHeader = withHeader;
    if (cached) {
      // The key taken as the unit was written holds when it was taken with
      // the header's words the unit now compiles with; else the text is read.
      if (job.keyReady && job.keyWithHeader == withHeader) job.key = std::move(job.readyKey);
      else job.key = KeyOf(sources[i], KeyExtra(withHeader));
      job.keyReady = false;
      std::string list;
      if (InputsUnchanged(job.key, &list) &&
          TakeFrames(*cache, job.key, buildFolder + ChangeFileExt(objects[i], ".su")) && TakeKept(job, ".o", objects[i])) {
        job.inputs = std::move(list);
        job.inputsKnown = true;
        return 0;
      }
    }
    std::vector<AnsiString> arguments = {"-c", sources[i], "-o", objects[i]};
    if (withHeader) arguments.insert(arguments.end(), {"-include", pchHeader});
    arguments.insert(arguments.end(), options.begin(), options.end());
    return Schedule(job, sources[i], arguments);
  }
  // The folders the compiler looks for headers in, which the lists of what
  // the compiles read need: kept beside the library's entry, which every
  // build takes or makes, as they change only with the tool and its line;
  // else asked of the compiler once (a run of its preprocessor on nothing).
  // Without them nothing compiled is kept.
  // 0, or the build's end when the run timed out: the compiles would wait
  // as long again on a runner or a compiler that hangs.
  int LearnSearchPath() {
    const AnsiString key = KeyOf(sources.back(), AnsiString());
    std::string text;
    TIncludeSearchPath path;
    if (cache->TakeSide(key, ".inc", text) && ReadIncludeSearchPath(text, path)) {
      inputs.SetSearchPath(path);
      return 0;
    }
    const AnsiString errorName = "search.err";
    std::vector<AnsiString> arguments = {"-E", "-v", "-x", "c", "/dev/null", "-o", "/dev/null"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    if (SaveToolBatch(buildFolder, compiler, arguments, "search.bat", errorName, "search.txt") != 0) return 0;
    const int run = GetAppSupport()->RunBatchFile(buildFolder + "search.bat", buildFolder + "search.txt",
                                                  ToolTimeoutSeconds());
    if (run == kToolTimeout) return SearchTimedOut();
    // The build goes on, only without its cache; why is told once the
    // compiles are in (Finish), unless they failed the same way.
    if (run != 0 && run != kToolRunCancelled) {
      searchFailure = ExplainToolStart(run, buildFolder + "search.txt", compiler);
      searchFailureText = GetMessageText(searchFailure);
    }
    if (run != 0 || !ReadFileBytes(buildFolder + errorName, text) || !ReadIncludeSearchPath(text, path)) return 0;
    inputs.SetSearchPath(path);
    cache->StoreSide(key, ".inc", text);
    return 0;
  }
  int SchedulePrecompile() {
    std::vector<AnsiString> arguments = {"-x", "c-header", pchHeader, "-o", pchHeader + ".gch"};
    arguments.insert(arguments.end(), options.begin(), options.end());
    return Schedule(pch, pchHeader, arguments);
  }
  // Once the kept header's check is in: the units waiting for it go on with
  // it, or with the header precompiled again when the entry was not whole.
  int SettleTake(bool wait) {
    if (!pchTake.valid()) return 0;
    if (!wait && pchTake.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return 0;
    precompiled = pchTake.get();
    if (!precompiled) return SchedulePrecompile();
    Resolve();
    return result;
  }
  // Once it is known whether the header precompiled: the units that waited for it.
  void Resolve() {
    resolved = true;
    if (pch.compiled) {
      // A header that does not precompile is left to the units, which then
      // say what is wrong with it as they would without it.
      precompiled = pool.Run(pch.run).result == 0 && FileExists(buildFolder + pchHeader + ".gch");
      std::string described;
      if (precompiled && cached && StoreInputs(pch, pchHeader, &described)) {
        cache->Store(pch.key, ".gch", buildFolder + pchHeader + ".gch", buildFolder + pch.errorName);
        KeepHeaderInputs(described);
      }
      if (!precompiled) DeleteFile(buildFolder + pchHeader + ".gch");
    }
    if (!precompiled) pch.key.clear();
    for (const std::size_t i : waiting)
      if (result == 0) result = ScheduleUnit(i, precompiled);
    waiting.clear();
  }
  void Ended(std::size_t run) {
    // The first run past its time-out ends the compiles (FinishRuns): the runs
    // beside it and after it would each wait as long on what hangs.
    if (!timedOut && pool.Run(run).result == kToolTimeout) timedOut = run;
    if (pch.compiled && run == pch.run && !resolved) Resolve();
  }
  // Starts what the pool has room for, waiting for nothing.
  void StartQueued() {
    pool.Poll(0, [this](std::size_t run) { Ended(run); });
  }
  // The compiles ended of all there are to run: the pool's runs, and the
  // units not yet in it (still to be added, or waiting for the precompiled
  // header), each counted as a compile until its object is taken. Of the
  // pool's runs alone, the share fell back when the waiting units joined it,
  // and the bar stood still for most of a large build.
  int Percent() const {
    const std::size_t pending = waiting.size() + (unitCount > added ? unitCount - added : 0);
    const std::size_t total = pool.Count() + pending;
    return total == 0 ? 100 : static_cast<int>(pool.Ended() * 100 / total);
  }

  AnsiString buildFolder, compiler, pchHeader;
  std::shared_ptr<const TObjectCache> cache;
  const FirmwareSpecRecord& spec;
  TToolProgress progress;
  AnsiString sharedIncludes;
  std::size_t unitCount, beside = 0;
  std::size_t added = 0;  // units handed to Add
  std::vector<AnsiString> options, sources, objects;
  std::string shared;  // the shared inputs' digest
  std::string headers;  // the build folder's headers' digest, as the compiles began
  std::string headerInputs;  // what a unit loading the precompiled header read through it
  bool cached = false, precompiled = false, resolved = false;
  TCompileInputs inputs;
  std::vector<Job> work;  // the units', then the library's
  Job pch;
  std::vector<std::size_t> waiting;  // units that load the header, while it precompiles
  TBatchPool pool;
  // The build folder, held for the batches written into it, one a unit.
  const THeldFolder held;
  // How the batches go into it: a folder the build made for them holds
  // none of their names yet.
  TFilePlacing placing;
  bool withLibrary;  // the library's compile follows the units'
  bool read = false;  // FinishRuns has read the runs
  int result = 0;
  std::future<bool> pchTake;  // the kept header's check, while it runs
  std::optional<std::size_t> timedOut;  // the first run that timed out
  int searchFailure = 0;  // LearnSearchPath's run, when it failed
  AnsiString searchFailureText;
};

TUnitCompiles::TUnitCompiles(const AnsiString& buildFolder, const std::vector<AnsiString>& unitFiles,
                             const FirmwareSpecRecord& spec, int jobs, std::shared_ptr<const TObjectCache> cache,
                             const TToolProgress& progress, const AnsiString& sharedIncludes, TFilePlacing placing,
                             TLibraryCompile library)
    : state_(std::make_unique<State>(buildFolder, unitFiles, spec, jobs, std::move(cache), progress, sharedIncludes,
                                     placing, library)) {}

TUnitCompiles::~TUnitCompiles() {
  // Compiles dropped unread (the build was refused while its C was still
  // made): the run-time library's object does not depend on the project, and
  // is kept for the next build once its run, started first, has ended clean.
  // Its run, once under way, is a fraction of a second from its end; one
  // still queued is not waited for. The units' runs are ended with the pool.
  State& s = *state_;
  // Nor while an exception leaves the build: what the wait would keep was
  // made by a build that is being unwound.
  if (!s.withLibrary || !s.cached || s.read || BuildCancelled() || std::uncaught_exceptions() > 0) return;
  const std::size_t library = s.sources.size() - 1;
  State::Job& job = s.work[library];
  if (!job.compiled || job.key.empty()) return;
  if (!s.pool.HasStarted(job.run)) return;
  // The units queued behind it belong to a build given up on: the wait
  // starts none of them.
  s.pool.StartNoMore();
  // A run that goes on past a moment is stuck or on a machine too loaded to
  // wait for: the refused build answers, and the next build compiles it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDroppedLibraryWaitMs);
  // No message is handled meanwhile: what the build is torn down for may be
  // one of them (a close, a new build), and a destructor is no place to
  // start it. The window is only painted.
  while (!s.pool.HasEnded(job.run) && s.pool.Ended() < s.pool.Count() && !BuildCancelled() &&
         std::chrono::steady_clock::now() < until) {
    s.pool.Poll(20);
    PaintWhileBusy();
  }
  if (!s.pool.HasEnded(job.run) || s.pool.Run(job.run).result != 0) return;
  const AnsiString errorFile = s.buildFolder + job.errorName;
  std::string words;
  // Words of its compile would be said with the build that reads them.
  if (!ReadFileBytes(errorFile, words) || words.find_first_not_of(" \t\r\n") != std::string::npos) return;
  // What it read is listed with the folder's headers as they are now: ones
  // changed since the compiles began would name an object they never made.
  if (!SharedInputsUnchanged()) return;
  if (s.StoreInputs(job, s.sources[library])) s.cache->Store(job.key, ".o", s.buildFolder + s.objects[library], errorFile);
}

const std::vector<AnsiString>& GeneratedCOptions() {
  static const std::vector<AnsiString> options = {
      "-fwrapv", "-Werror=incompatible-pointer-types", "-Werror=int-conversion", "-Werror=int-to-pointer-cast",
      "-Werror=pointer-to-int-cast", "-Werror=implicit-function-declaration",
      // Real arithmetic as written: no fold that holds in one rounding mode
      // alone (gcc takes 0.0 - x for -x, and gives -0.0 where IEC's 0.0 - 0.0
      // is 0.0).
      "-frounding-math",
      // Each function's frame beside its object, for the check against the device's stack.
      "-fstack-usage"};
  return options;
}

int TUnitCompiles::Begin() {
  State& s = *state_;
  if (const int refused = CheckToolOptions(s.spec.CFLAGS, TToolKind::Compiler)) return refused;
  s.compiler = ToolPath("arm-none-eabi-gcc.exe");
  int err = 0;
  const AnsiString libraryFolder = GetAppPaths()->GetAppDataFolder(err, false) + "cdef/";
  if (err != 0) return err;
  {
    TStringList files;
    const int listed = TGroupFiles::ListFolderFilesByExt("", libraryFolder, &files);
    // A long ORVANTA_ROOT takes the run-time library's folder past what the
    // program's paths hold: the folder is named, not a bare "File path to big".
    if (listed == kPathTooLong) return FileNotOpened(libraryFolder, OsErrorText(ENAMETOOLONG));
    if (listed != 0) return listed;
    // A file that cannot be read leaves what the build folder holds, and the
    // compiler says whether that is usable. One that cannot be written (a
    // full disk) fails here, naming the file and the system's reason: the
    // compiler would only say that the header is missing.
    for (int i = 0; i < files.Count(); ++i) {
      std::string text;
      if (!ReadRuntimeLibraryFile(libraryFolder + files.Strings(i), text)) continue;
      const AnsiString copy = s.buildFolder + ExtractFileName(files.Strings(i));
      if (!WriteWhole(copy, text)) {
        SetMessageParam(0, copy);
        return kWriteFileFail;
      }
    }
  }
  s.options = SplitToolOptions(s.spec.CFLAGS);
  // Whatever options the firmware's description gives.
  for (const AnsiString& option : GeneratedCOptions()) s.options.push_back(option);

  // Every unit starts with the same includes, most of its parsing when the
  // units are small: they are parsed once into a precompiled header that each
  // unit's run loads first. The units' own includes then find their guards
  // set and add nothing, so the objects are those of a run without it.
  if (s.unitCount > std::max<std::size_t>(s.beside, 1) && !s.sharedIncludes.empty()) {
    s.pchHeader = ChangeFileExt(s.sources.front(), "") + "_pch.h";
    if (!WriteWhole(s.buildFolder + s.pchHeader, s.sharedIncludes)) s.pchHeader.clear();
  }
  if (s.pchHeader.empty()) s.beside = 0;

  s.cached = s.cache != nullptr;
  // Hashed once: every unit's key starts from the digest; SharedInputsUnchanged
  // compares the headers' with theirs then.
  {
    const TDigest digest = ContentDigest(SharedCompileInputs(s.compiler, s.options));
    s.shared.assign(digest.begin(), digest.end());
    const TDigest headers = FolderHeadersDigest(s.buildFolder);
    s.headers.assign(headers.begin(), headers.end());
  }
  if (s.cached)
    if (const int ended = s.LearnSearchPath()) return ended;
  // The precompiled header and the library first; the units that load the
  // header are queued as the header's run ends, so that no job waits for the
  // slowest unit compiled beside it.
  if (!s.pchHeader.empty()) {
    s.pch.errorName = "comp_" + ChangeFileExt(s.pchHeader, "") + ".err";
    if (s.cached) s.pch.key = s.KeyOf(s.pchHeader, "-x c-header");
    if (s.cached && s.cache->HasEntry(s.pch.key)) {
      // A kept header is read whole for its check, megabytes: meanwhile the
      // first units are keyed, taken or compiled beside it. Without a thread
      // to be had, the check runs when its answer is first needed; its words
      // are read only once it has answered.
      s.pchTake = std::async(std::launch::async | std::launch::deferred, [&s] {
        std::string list;
        if (!s.InputsUnchanged(s.pch.key, &list) || !s.TakeKept(s.pch, ".gch", s.pchHeader + ".gch")) return false;
        s.KeepHeaderInputs(list);
        return true;
      });
    } else if (const int saved = s.SchedulePrecompile()) {
      return saved;
    }
  }
  if (s.withLibrary) {
    const std::size_t library = s.sources.size() - 1;
    State::Job& job = s.work[library];
    if (s.cached) job.key = s.KeyOf(s.sources[library], AnsiString());
    if (!s.cached || !s.TakeUnchanged(job, ".o", s.objects[library])) {
      std::vector<AnsiString> arguments = {"-c", s.sources[library], "-o", s.objects[library]};
      arguments.insert(arguments.end(), s.options.begin(), s.options.end());
      if (const int saved = s.Schedule(job, s.sources[library], arguments)) return saved;
    }
  }
  if (!s.pch.compiled && !s.pchTake.valid()) s.resolved = true;
  s.StartQueued();
  return 0;
}

bool TUnitCompiles::BeginKey(std::size_t index, TContentDigester& key) {
  State& s = *state_;
  if (!s.cached || index >= s.unitCount || s.result != 0) return false;
  State::Job& job = s.work[index];
  job.keyWithHeader = s.KeyWithHeader(index);
  s.StartKey(key, s.sources[index], s.KeyExtra(job.keyWithHeader));
  return true;
}

int TUnitCompiles::Add(std::size_t index, TContentDigester* key) {
  State& s = *state_;
  if (key && s.cached && index < s.unitCount) {
    State::Job& job = s.work[index];
    job.readyKey = Hex(key->Finish());
    job.keyReady = true;
  }
  if (index < s.unitCount) ++s.added;
  if (s.result == 0 && BuildCancelled()) {
    s.pool.Cancel();
    s.result = kToolRunCancelled;
  }
  // A unit that loads the header waits for the kept one's check, so that its
  // compile begins here whatever the check's pace.
  if (s.result == 0) s.result = s.SettleTake(index >= s.beside);
  if (s.result == 0) {
    if (index < s.beside) s.result = s.ScheduleUnit(index, false);
    else if (!s.resolved) s.waiting.push_back(index);
    else s.result = s.ScheduleUnit(index, s.precompiled);
  }
  if (s.result == 0) s.StartQueued();
  return s.result;
}

int TUnitCompiles::Finish(const std::vector<TUnitLines>& units) {
  const int result = FinishRuns(units);
  const State& s = *state_;
  // Compiles that failed in their runs say it already, most often as the
  // search failed (a runner or a compiler that cannot start or crashes),
  // and a build that failed keeps nothing anyway.
  if (s.searchFailure != 0 && result != kToolRunCancelled && result != kToolRunFailed &&
      result != kToolReturnedFailure)
    TErrorMsgsMan::Instance()->AddMessage(0, kSearchStepFailed, AnsiString(), AnsiString(),
                                          MessageTextWith(kSearchStepFailed, {s.searchFailureText}), 1);
  return result;
}

int TUnitCompiles::FinishRuns(const std::vector<TUnitLines>& units) {
  State& s = *state_;
  s.read = true;
  // The words are read in the files' order, whichever run ended first, so
  // that the messages, and the answer, are the project's: each as soon as it
  // and all before it are in, while the later runs go on.
  if (s.result == 0) s.result = s.SettleTake(true);
  int result = 0, refused = 0;
  bool headerRead = false;
  std::size_t next = 0;
  // The kept units' words are read while the others compile, each kept
  // apart until the messages before it are in.
  struct KeptWords {
    bool read = false;
    std::vector<TToolRecord> records;
  };
  std::vector<KeptWords> kept(s.work.size());
  bool keptRead = false;
  const auto readKept = [&]() {
    if (keptRead || !s.resolved) return;
    keptRead = true;
    for (std::size_t i = next; i < s.work.size(); ++i)
      if (!s.work[i].compiled) {
        kept[i].records = ToolRecordsOfText(s.work[i].words, units);
        kept[i].read = true;
      }
  };
  const auto readReady = [&]() {
    if (!headerRead) {
      if (!s.resolved) return;
      if (s.precompiled) {
        if (s.pch.compiled) refused = ParseToolOutput(s.buildFolder + s.pch.errorName, units);
        else ParseToolOutputText(s.pch.words, units);
        if (refused != 0) return;
      }
      headerRead = true;
    }
    for (; next < s.work.size(); ++next) {
      State::Job& job = s.work[next];
      if (!job.compiled) {
        KeptWords& words = kept[next];
        if (!words.read) words.records = ToolRecordsOfText(job.words, units);
        AddToolRecords(words.records);
        std::vector<TToolRecord>().swap(words.records);
        continue;
      }
      if (!s.pool.HasEnded(job.run)) return;
      const TBatchRun& run = s.pool.Run(job.run);
      int outcome = run.result;
      if (outcome != 0) SetMessageParam(0, run.parameter);
      if (outcome == kToolTimeout) outcome = kCompilerTimeout;
      outcome = ExplainToolStart(outcome, run.resultFile, s.compiler);
      const AnsiString errorFile = s.buildFolder + job.errorName;
      if (outcome == kToolReturnedFailure && next < s.objects.size() &&
          NoteToolWriteFailure(errorFile, s.buildFolder, s.objects[next]))
        outcome = kWriteFileFail;
      else if (outcome == 0 || FileExists(errorFile))
        if (const int parsed = ParseToolOutput(errorFile, units)) outcome = parsed;
      if (outcome == 0 && s.cached && s.StoreInputs(job, s.sources[next])) {
        // The frames first: an entry whose sum is written is taken whole.
        if (next < s.unitCount) StoreFrames(*s.cache, job.key, s.buildFolder + ChangeFileExt(s.objects[next], ".su"));
        s.cache->Store(job.key, ".o", s.buildFolder + s.objects[next], errorFile);
      }
      if (result == 0) result = outcome;
    }
  };
  // What still runs is ended with the time-out, and nothing of it is read.
  const auto endTimedOut = [&s] {
    SetMessageParam(0, s.pool.Run(*s.timedOut).parameter);
    s.pool.Cancel();
    return ToolTimedOut();
  };
  while (s.result == 0 && refused == 0 && s.pool.Ended() < s.pool.Count()) {
    if (s.timedOut) return endTimedOut();
    readKept();
    s.pool.WaitStep([&s](std::size_t run) { s.Ended(run); });
    // The runs ended with the program's end are not read: their objects and
    // words are cut short, and nothing of them goes into the cache.
    if (BuildCancelled()) {
      s.pool.Cancel();
      return kToolRunCancelled;
    }
    if (s.timedOut) return endTimedOut();
    if (s.result == 0) readReady();
    if (s.progress) s.progress(s.Percent());
  }
  if (s.timedOut) return endTimedOut();
  if (s.result != 0) return s.result;
  if (BuildCancelled()) {
    s.pool.Cancel();
    return kToolRunCancelled;
  }
  if (refused == 0) readReady();
  if (refused != 0) return refused;
  return result;
}

bool TUnitCompiles::InputsOutsideFolder(std::string& lines) const {
  const State& s = *state_;
  lines.clear();
  // A unit that loads the precompiled header lists what the header read.
  std::set<std::string> kept;
  for (const State::Job& job : s.work) {
    if (!job.inputsKnown) return false;
    for (std::size_t at = 0; at < job.inputs.size();) {
      std::size_t end = job.inputs.find('\n', at);
      if (end == std::string::npos) end = job.inputs.size();
      std::string line = job.inputs.substr(at, end - at);
      at = end + 1;
      const std::size_t space = line.find(' ');
      // The build folder's own files are the build's: what made them is
      // the project and the run-time library, each judged as itself.
      if (space == std::string::npos || line.find('/', space) == std::string::npos) continue;
      // A name the compiler reached from the build folder ("../x.h") is
      // read without it: the folder goes after most builds, and a name
      // through a missing folder would read as missing whatever is there.
      if (line[space + 1] != '/') {
        const std::filesystem::path reached =
            (std::filesystem::path(ToOsPath(s.buildFolder)) / ToOsPath(line.substr(space + 1))).lexically_normal();
        bool lossy = false;
        const AnsiString name = FromOsPath(reached.string(), &lossy);
        if (lossy) return false;
        line = line.substr(0, space + 1) + name;
      }
      if (kept.insert(line).second) lines += line + "\n";
    }
  }
  return true;
}

bool CompileInputsStand(const AnsiString& buildFolder, const std::string& lines) {
  TCompileInputs inputs(buildFolder);
  return inputs.Unchanged(lines);
}

AnsiString ChangedCompileInput(const AnsiString& buildFolder, const std::string& lines) {
  TCompileInputs inputs(buildFolder);
  AnsiString changed;
  inputs.FirstChanged(lines, changed);
  return changed;
}

TInstalledInputs InstalledBuildInputs(const FirmwareSpecRecord& spec) {
  TInstalledInputs inputs;
  const auto add = [](std::string& text, const std::string& field) {
    text += field;
    text += '\0';
  };
  // The tools by path, size and time, as a unit's key takes the compiler:
  // the program itself, where the installation's name for it leads.
  for (const char* tool : {"arm-none-eabi-gcc.exe", "arm-none-eabi-ld.exe"}) {
    AnsiString program = ToolPath(tool);
    std::error_code ec;
    const std::filesystem::path target = std::filesystem::canonical(ToOsPath(program), ec);
    bool lossy = false;
    if (!ec) program = FromOsPath(target.string(), &lossy);
    const std::string field = SharedCompileInputs(lossy ? ToolPath(tool) : program, {});
    add(inputs.tools, field);
    inputs.toolFiles.emplace_back(ToolPath(tool), field);
  }
  // The run-time library's files and the template by name and content: the
  // data folder they lie in is the installation's place, not what the
  // compiler makes of them.
  const auto addFile = [&](std::string& text, const AnsiString& file) {
    std::string bytes;
    const std::string digest = ReadRuntimeLibraryFile(file, bytes) ? Hex(ContentDigest(bytes)) : std::string("-");
    add(text, ExtractFileName(file));
    add(text, digest);
    return digest;
  };
  int err = 0;
  const AnsiString libraryFolder = GetAppPaths()->GetAppDataFolder(err, false) + "cdef/";
  add(inputs.runtimeLibrary, err == 0 ? "cdef" : "no cdef");
  if (err == 0) {
    TStringList files;
    TGroupFiles::ListFolderFilesByExt("", libraryFolder, &files);
    std::vector<AnsiString> names;
    for (int i = 0; i < files.Count(); ++i) names.push_back(ExtractFileName(files.Strings(i)));
    std::sort(names.begin(), names.end());
    for (const AnsiString& name : names)
      inputs.libraryFiles.emplace_back(libraryFolder + name, addFile(inputs.runtimeLibrary, libraryFolder + name));
  }
  inputs.templateFile = GetExeFolder() + spec.ld_fname;
  addFile(inputs.linkerTemplate, inputs.templateFile);
  return inputs;
}

bool TUnitCompiles::SharedInputsUnchanged() const {
  const State& s = *state_;
  const TDigest digest = FolderHeadersDigest(s.buildFolder);
  return std::string(digest.begin(), digest.end()) == s.headers;
}

int CompileCUnits(const AnsiString& buildFolder, const std::vector<TUnitLines>& units, const FirmwareSpecRecord& spec,
                  int jobs, std::shared_ptr<const TObjectCache> cache, const TToolProgress& progress,
                  const AnsiString& sharedIncludes, std::optional<std::string>* outside, TLibraryCompile library) {
  std::vector<AnsiString> files;
  for (const TUnitLines& unit : units) files.push_back(ExtractFileName(unit.fileName));
  TUnitCompiles compiles(buildFolder, files, spec, jobs, std::move(cache), progress, sharedIncludes,
                         TFilePlacing::Replace, library);
  int result = compiles.Begin();
  for (std::size_t i = 0; i < units.size() && result == 0; ++i) result = compiles.Add(i);
  if (result == 0) result = compiles.Finish(units);
  if (outside) {
    outside->reset();
    if (std::string lines; result == 0 && compiles.InputsOutsideFolder(lines)) *outside = std::move(lines);
  }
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

int LinkImage(const AnsiString& cFile, const std::vector<AnsiString>& objects, const FirmwareSpecRecord& spec,
              const TToolProgress& progress) {
  if (const int refused = CheckToolOptions(spec.LDFLAGS, TToolKind::Linker)) return refused;
  if (const int refused = CheckLinkerScriptName(spec.ld_fname)) return refused;
  if (const int err = AppDataFolderError()) return err;
  // The batch runs in the build folder (the tool gets it as its own), so the
  // names below are the build folder's; the program's own folder stays
  // where the user started it, which their relative paths name.
  const AnsiString buildFolder = ExtractFilePath(cFile);
  const AnsiString stem = ExtractFileName(cFile);
  std::vector<AnsiString> arguments = {"-o", ChangeFileExt(stem, ".elf")};
  arguments.insert(arguments.end(), objects.begin(), objects.end());
  arguments.push_back("-Map");
  arguments.push_back(ChangeFileExt(stem, ".map"));
  // The map is where the image's symbols are read from, by their C names:
  // a name the linker would demangle (a library's _Z10Drv_Scale) would be
  // another name there, and its symbol undefined.
  arguments.push_back("--no-demangle");
  for (const AnsiString& option : SplitToolOptions(spec.LDFLAGS)) arguments.push_back(option);
  arguments.push_back("-T" + spec.ld_fname);
  const int result = RunToolBatch(buildFolder, ToolPath("arm-none-eabi-ld.exe"), arguments, "link.bat",
                                  "linker.err", true, cFile, progress, ToolTimeoutSeconds());
  // An application that does not fit is told by how much.
  std::string errors, map;
  if (result != 0 && result != kToolRunCancelled && ReadFileBytes(buildFolder + "linker.err", errors) &&
      ReadFileBytes(buildFolder + ChangeFileExt(stem, ".map"), map)) {
    std::vector<TToolRecord> records;
    for (std::string& line : RegionOverflowLines(errors, map)) records.push_back({0, 0, 0, std::move(line), 0});
    AddToolRecords(records);
  }
  return result;
}
