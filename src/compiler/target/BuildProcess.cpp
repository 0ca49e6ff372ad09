#include "compiler/target/BuildProcess.h"
#include "compiler/target/BuildSteps.h"

#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "code_items/STCode.h"
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/st/STPreCompiler.h"
#include "compiler/target/BuildInfo.h"
#include "compiler/target/BuildSources.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/CompDataTypes.h"
#include "compiler/target/CompileReport.h"
#include "compiler/target/ExportedVarsMan.h"
#include "compiler/target/IoBindings.h"
#include "compiler/target/ObjectCache.h"
#include "compiler/target/SymbolCacheMan.h"
#include "compiler/target/ToolOutput.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/LineFeeds.h"
#include "core/CommandQueue.h"
#include "core/ContentDigest.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/WriteFailures.h"
#include "devices/AppCodeFile.h"
#include "devices/AppDeviceCode.h"
#include "devices/BuildNames.h"
#include "devices/CustomDeviceCode.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryFiles.h"
#include "devices/DeviceLibraryItems.h"
#include "project/ExternalLibraries.h"
#include "devices/DeviceRunInfo.h"
#include "formats/AppImageHeader.h"
#include "items/GroupFiles.h"
#include "items/ItemHooks.h"
#include "model/ErrorMsgsMan.h"
#include "project/AppProfile.h"
#include "project/CCode.h"
#include "project/LibsCache.h"
#include "vars/VarRecord.h"
#include "project/POUElement.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/HeldSteps.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "sys/Thread.h"
#include "sys/UiServices.h"
#include "transport/core/AnsiMarshallWriter.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>

#include <memory>
#include <system_error>
#include <thread>

namespace {

constexpr int kNoIdClass = 32;
constexpr int kMsgDeviceIncompatible = 35157;
constexpr int kMsgFirmwareTypeMissing = 35158;
constexpr int kMsgFirmwareDefinitionMissing = 35138;
constexpr int kMsgFirmwareFileMissing = 35033;
constexpr int kMsgInvalidProject = 35020;
constexpr int kMsgWorkFolderFailed = 35146;
constexpr int kMsgSourceNotSaved = 35156;
constexpr int kMsgWriteFileFail = 15216;

bool g_buildRunning = false;
std::function<void(const AnsiString&)> g_progressObserver;
// A build goes on checking the bodies after one fails until this many errors
// are listed: more would not be read before the first are mended.
constexpr int kListedBuildErrors = 200;

void AddCompileMessage(std::uint32_t itemId, int messageId, const AnsiString& firstText = AnsiString()) {
  TErrorMsgsMan::Instance()->AddMessage(itemId, messageId, firstText, AnsiString(), AnsiString(), 0);
}

std::uint32_t IdOf(const TCustomXItem* item) { return item ? static_cast<std::uint32_t>(item->Id) : 0; }

// The run's flag for the whole of Run, also when an exception leaves it.
// The build command holds it from its start, around Run's own: the inner
// one's end must leave it set for the rest of the command.
class BuildRunningScope {
 public:
  BuildRunningScope() : m_was(g_buildRunning) { g_buildRunning = true; }
  ~BuildRunningScope() { g_buildRunning = m_was; }
  BuildRunningScope(const BuildRunningScope&) = delete;
  BuildRunningScope& operator=(const BuildRunningScope&) = delete;

 private:
  bool m_was;
};

// Each name as a compile message on its item; whether there was any.
bool RegisterUnsafeNames(const std::vector<TUnsafeName>& names) {
  for (const TUnsafeName& name : names)
    TErrorMsgsMan::Instance()->AddMessage(name.ItemId, name.MessageId, AnsiString(), AnsiString(),
                                          DescribeUnsafeName(name), 0);
  return !names.empty();
}

// A unit's share of blocks: small, as an edited body recompiles its unit
// alone and each block costs its unit compile time, yet no smaller, as each
// unit costs a compiler run of its own beside the shared declarations it loads
// precompiled. Beyond m_max_units units the share grows, up to its bound.
constexpr int kMinBlocksPerUnit = 4;
// Past those bounds the units grow in number, not in size: a rebuild after one
// edit compiles a bounded amount of C however large the project, and a
// compiler's time and memory stay those of a unit of that size (a unit of
// 300 init functions took a compiler 1.26 GB). Large enough that the shared
// declarations each unit loads stay a small part of its compile.
constexpr int kMaxBlocksPerUnit = 64;
constexpr int kMaxTypesPerUnit = 256;
constexpr int kMaxInitsPerUnit = 128;
// A project of at most this many blocks and one unit's share of types
// compiles sooner as one unit than as several beside the precompiling of
// their shared declarations.
constexpr int kMaxBlocksInOneUnit = 6;
// The data types' functions go out in units of their own, a fixed count a
// unit: carried as a share of every block unit they were a third of an edited
// body's recompile, and a fixed count keeps one type's edit from moving the
// others into other units.
constexpr int kTypesPerUnit = 64;
// The blocks' init functions follow the variables, not the bodies: beside
// the bodies they were a quarter of an edited body's recompile. They go out
// in units of their own, a fixed count a unit for the same reason as the
// types', at most a quarter of m_max_units.
constexpr int kInitsPerUnit = 24;
// The globals' start values, in units of their own after the types'. A unit
// ends before a global whose name hashes to a mark, about one in
// kGlobalsPerUnit, so that a global added, removed or renamed changes the
// unit it stands in (and, at most, joins or parts it with a neighbour), never
// the units after it, as a fixed count a unit did. The starts cost more than
// their count the more of them a function holds (0.09 s for 256, 0.77 s for
// 1,024): a unit holds at least kFewestGlobalsPerUnit and at most
// kMostGlobalsPerUnit of them.
constexpr std::size_t kGlobalsPerUnit = 256;
constexpr std::size_t kFewestGlobalsPerUnit = 32;
constexpr std::size_t kMostGlobalsPerUnit = 512;

// Where each unit of the globals' starts begins, in `order`.
std::vector<std::size_t> GlobalsUnitStarts(const std::vector<const TVarRecord*>& order) {
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < order.size(); ++i) {
    const std::size_t held = starts.empty() ? 0 : i - starts.back();
    std::uint32_t hash = 2166136261u;
    for (const char c : MemberCName(order[i]->GetName())) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    if (starts.empty() || held >= kMostGlobalsPerUnit || (held >= kFewestGlobalsPerUnit && hash % kGlobalsPerUnit == 0))
      starts.push_back(i);
  }
  return starts;
}

// Entries [from, to) of the generated text, `firstLine` its generated line,
// `lines` how many lines they make.
struct UnitPiece {
  std::size_t from, to;
  int firstLine, lines;
};

// Saves the unit's preamble and pieces as `fileName` in `folder` as
// SaveGeneratedText saves the whole text, and notes where its lines came from.
// `held`: the folder as the generation holds it, for all of its units, the
// unit placed there as `placing` says; `digest` takes the bytes written.
int SaveUnit(const TCompBlockList& list, const std::vector<UnitPiece>& pieces, const AnsiString& preamble,
             const AnsiString& folder, const AnsiString& fileName, TUnitLines& unit,
             const THeldFolder* held = nullptr, TFilePlacing placing = TFilePlacing::Replace,
             TContentDigester* digest = nullptr) {
  // The entries are written from the list: a unit's copy of them was a
  // second copy of the whole C, its lines counted again.
  std::vector<const AnsiString*> entries;
  TUnitLines lines{fileName, {}};
  int line = 1;
  if (!preamble.empty()) {
    lines.pieces.push_back({line, 0});
    entries.push_back(&preamble);
    line += 1 + static_cast<int>(CountLineFeeds(preamble.data(), preamble.size()));
  }
  for (const UnitPiece& piece : pieces) {
    lines.pieces.push_back({line, piece.firstLine});
    for (std::size_t i = piece.from; i < piece.to; ++i) entries.push_back(&list.Text()[i]);
    line += piece.lines;
  }
  const int r = SaveGeneratedEntries(entries, folder, fileName, held, placing, digest);
  if (r != 0) return r;
  // A file made at its name in the build's own folder stands once written;
  // a replacement is looked for again.
  const bool madeInPlace = held && held->IsOpen() && placing == TFilePlacing::NewInOwnFolder &&
                           fileName.find('/') == AnsiString::npos;
  if (!madeInPlace && !FileExists(folder + fileName)) return kMsgSourceNotSaved;
  unit = std::move(lines);
  return 0;
}

// The last build's folder, out of the way at once and removed on a thread of
// its own until the build ends: a large project's folder takes tens of
// milliseconds to remove, a rebuild's time before its first compile. Only a
// folder itself goes aside, beside it under ".old" (one an interrupted build
// left there goes first); anything else in its place is left to the removal
// as it always was, which keeps a file and removes a link alone.
class TOldBuildFolder {
 public:
  explicit TOldBuildFolder(const AnsiString& folder) {
    namespace fs = std::filesystem;
    std::string path = ToOsPath(folder);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(path, ec);
    if (!fs::exists(status)) return;
    const std::string aside = path + ".old";
    // Made of the program's own folder name: its texts hold it.
    const AnsiString asideName = OsPathOrNothing(aside);
    if (asideName.empty()) return;
    if (fs::is_directory(fs::symlink_status(aside, ec))) RemoveTree(asideName);
    if (fs::is_directory(status) && !fs::exists(fs::symlink_status(aside, ec))) {
      if (RenameFile(OsPathOrNothing(path), asideName)) {
        try {
          remover_ = StartThread([asideName] { RemoveTree(asideName); });
        } catch (const std::system_error&) {
          RemoveTree(asideName);  // no thread to be had: removed here
        }
        return;
      }
    }
    TGroupFiles::DeleteFolderTree(folder);
  }
  ~TOldBuildFolder() {
    if (remover_.joinable()) remover_.join();
  }
  TOldBuildFolder(const TOldBuildFolder&) = delete;
  TOldBuildFolder& operator=(const TOldBuildFolder&) = delete;

 private:
  std::thread remover_;
};

const AnsiString& ResourceNameOf(const TCustomXItem* resource) {
  static const AnsiString none;
  const auto* r = dynamic_cast<const TIECResource*>(resource);
  return r ? r->Data.ProgramName : none;
}

}  // namespace

// ---------------------------------------------------------------- progress

void PostBuildProgress(const AnsiString& parameterText) {
  if (g_progressObserver) g_progressObserver(parameterText);
  TCommandQueueCell* cell = GetCommandQueue();
  if (cell && cell->Queue) cell->Queue->PostCommand(kMsgErrorPanelCommand, parameterText);
  else ProcessMessages();
  PaintWhileBusy();
}

void PostBuildStep(int step, int textId) {
  TAnsiMarshallWriter w;
  w.PutString("step");
  w.PutInt(step);
  w.PutString(GetMessageText(textId, -1));
  PostBuildProgress(w.Text);
}

void PostBuildPercent(int percent) {
  TAnsiMarshallWriter w;
  w.PutString("set");
  w.PutInt(percent);
  PostBuildProgress(w.Text);
}

void PostBuildShares(const std::vector<std::int32_t>& shares) {
  TAnsiMarshallWriter w;
  w.PutString("shares");
  w.PutInt(static_cast<std::int32_t>(shares.size()));
  for (const std::int32_t share : shares) w.PutInt(share);
  PostBuildProgress(w.Text);
}

TBuildTimes EstimateBuildTimes(std::int64_t pous, std::int64_t units, int jobs) {
  // Measured on two cores at 10,000 POUs and 406 units: the checks and the
  // C's generation take about 0.8 ms a POU, a unit's compile at -Os about
  // half a second of one core, the link about a second, the device's
  // information and the code file a moment each.
  TBuildTimes t;
  t.info = 100;
  t.validation = 50 + 3 * pous / 10;
  t.generation = 100 + pous / 2;
  t.compiles = units * 480 / std::max(jobs, 1);
  t.link = 500 + 2 * units;
  t.deviceCode = 100 + pous / 20;
  return t;
}

std::int64_t EstimatedBuildUnits(std::int64_t pous) {
  // The plan's count (GenerateC), from above: a few blocks a unit up to the
  // units asked for, then bounded runs of blocks, their inits and types.
  return pous <= 6 ? 1 : std::max<std::int64_t>(std::min<std::int64_t>(pous / 4 + 2, 130), pous / 24 + 2);
}

std::vector<std::int32_t> BuildStepShares(const TBuildTimes& t) {
  // In milliseconds, each step's share of the whole.
  const auto ms = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, 1 << 30)); };
  return {ms(t.info), ms(t.validation), ms(t.generation + t.compiles + t.link), ms(t.deviceCode)};
}

void SetBuildProgressObserver(std::function<void(const AnsiString&)> observer) {
  g_progressObserver = std::move(observer);
}

void AddBuildFailureMessage(int messageId, const AnsiString& subject) {
  // A step that told the user itself is not told again as a compile message:
  // 35135 says the failure's messages are already in the list (the compile
  // step's search for the header folders timing out, its errors), and its
  // own text would only follow them where the compiles ran after the
  // generation, not where they ran beside it.
  if (messageId == kFailureReported || messageId == kMsgCompileFailRegistered) return;
  // A file the build could not write is named with the system's reason.
  messageId = NamedWriteFailure(messageId);
  AnsiString text;
  if (LoadMessageRawText(messageId).find("@0@") != AnsiString::npos)
    text = GetMessageText(messageId);
  else if (!subject.empty())
    text = GetMessageText(messageId) + ": " + subject;
  TErrorMsgsMan::Instance()->AddMessage(0, messageId, AnsiString(), AnsiString(), text, 0);
}

namespace {
constexpr int kMsgSeededCopyChanged = 43640;
constexpr int kMsgSeededLibraryNotLoaded = 43882;

// The repository is named by its files: a library is loaded under its
// file's name.
bool RepositoryHolds(const TSeededFile& library) {
  TExternalLibraries* repository = TExternalLibraries::GetInstance();
  return repository && repository->FindChildByName(ChangeFileExt(ExtractFileName(library.Copy), ""));
}
}  // namespace

int RefuseSeededCopiesLeftBehind(const AnsiString& firmwareFolder, std::uint32_t itemId) {
  int refused = 0;
  for (const TSeededCopyLeftBehind& left : SeededCopiesLeftBehind(SeededFiles())) {
    // A missing image of another family is no concern of this build, and
    // the build names the one it needs itself when it is missing.
    if (left.File.Kind == kSeededFirmwareImage &&
        (left.Missing || ExtractFilePath(left.File.Copy) != IncludeTrailingPathDelimiter(firmwareFolder)))
      continue;
    // The device library's file missing ends the start: a build never meets it.
    if (left.Missing && left.File.Kind == kSeededDeviceLibrary) continue;
    // A library is compiled from the repository as it was loaded: its file
    // gone since is no concern of this build. One the repository lacks is
    // said, and fails only a build that calls it (naming what it calls):
    // a project may use none of it.
    const bool library = left.Missing && left.File.Kind == kSeededLibrary;
    if (library && RepositoryHolds(left.File)) continue;
    TErrorMsgsMan::Instance()->AddMessage(itemId, left.Message, AnsiString(), AnsiString(),
                                          MessageTextWith(left.Message, {left.File.Copy, left.File.Installed,
                                                                         left.Reason}),
                                          library ? 1 : 0);
    if (!library) ++refused;
  }
  return refused;
}

void SayChangedSeededFiles() {
  // The user's copy is what the build read, and an update of the program
  // never reaches it: each build says so, so that the installation's is
  // one step away and not a silent difference between two machines.
  for (const TSeededFile& file : ChangedSeededFiles(SeededFiles())) {
    // A library the repository could not load is not what the build reads:
    // it reads nothing of it, which is what is said.
    const int id = file.Kind == kSeededLibrary && !RepositoryHolds(file) ? kMsgSeededLibraryNotLoaded
                                                                         : kMsgSeededCopyChanged;
    TErrorMsgsMan::Instance()->AddMessage(0, id, AnsiString(), AnsiString(),
                                          MessageTextWith(id, {file.Copy, file.Installed}), 1);
  }
}

// ---------------------------------------------------------------- build run

TCplProcess::TCplProcess(TDeviceRunInfo* runInfo) : m_run_info(runInfo) {}
TCplProcess::~TCplProcess() = default;

TCplProcessN7::TCplProcessN7(TDeviceRunInfo* runInfo) : TCplProcess(runInfo) {}
TCplProcessN7::~TCplProcessN7() = default;

int TCplProcess::BuildTarget(int) { return -1; }

int TCplProcess::CheckFileExists(const AnsiString& name) {
  struct stat st {};
  return ::stat(ToOsPath(name).c_str(), &st) == 0 && S_ISREG(st.st_mode) ? 0 : -1;
}

bool TCplProcess::IsBuildRunning() { return g_buildRunning; }

namespace {
std::atomic<bool> g_buildCommandUnderWay{false};
std::atomic<bool> g_buildCutSaid{false};
}  // namespace

void TCplProcess::MarkBuildCommand(bool underWay) {
  if (underWay) g_buildCutSaid = false;
  g_buildCommandUnderWay = underWay;
}

bool TCplProcess::ClaimBuildCutLine() {
  if (!g_buildCommandUnderWay.load() && !IsBuildRunning()) return false;
  return !g_buildCutSaid.exchange(true);
}

int TCplProcess::Run(int param) {
  BuildRunningScope running;
  // The build walks the project's items from its check to its last unit, and
  // lets the window paint at every few: an item's add, delete or rename
  // waits for its end.
  const TTreeWalk walk;
  PlanProgress();
  // The build's own failures to write, for its messages to name.
  const TWriteFailureWatch writes;
  const int r = RunSteps(param);
  SayChangedSeededFiles();
  // A download after it sends only what this build wrote, and nothing after
  // a build that failed, whatever stands at the code file's name.
  NoteBuildOutcome(m_run_info ? BuildAppCodeFileName(m_run_info->Data.firmwareVersion, AnsiString())
                              : GetBuiltAppCodeFileName(AnsiString()),
                   ResourceNameOf(GetAppSupport()->GetCurrentResource()), r == 0);
  // What a cut build did or failed to do is nobody's concern: the cut is its
  // one answer, whatever step it stopped.
  return r != 0 && BuildCancelled() ? kMsgBuildCancelled : r;
}

void TCplProcess::TakeDeviceTarget() {
  THardwareDevice* device = THardwareDevice::GetCurrent();
  const AnsiString family = device ? device->Data.DeviceFamily : AnsiString();
  m_family = FindDevicesFamily(family);
  m_model = device ? FindDeviceModel(family, device->Data.DeviceModel) : nullptr;
  m_firmware_spec = m_family ? FindFirmwareSpec(GetCoreFirmwareName(GetCoreIdByName(m_family->Data.def_core)))
                             : nullptr;
}

AnsiString TCplProcess::FirmwareFileIn(AnsiString folder) const {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  if (!m_run_info) return folder;
  return folder + MakeFirmwareFileName(m_run_info->Data.deviceId, m_run_info->Data.firmwareId,
                                       m_run_info->Data.firmwareVersion, m_run_info->Data.vendorId);
}

void TCplProcess::TakeTargetQuietly() {
  TakeDeviceTarget();
  // The names ResolveDeviceModel gives a build, from the same family.
  m_family_name = m_family ? m_family->Data.family_name : AnsiString();
  m_core_firmware = m_family ? GetCoreFirmwareName(GetCoreIdByName(m_family->Data.def_core)) : AnsiString();
  THardwareDevice* device = THardwareDevice::GetCurrent();
  int error = 0;
  m_firmware_file = FirmwareFileIn(GetAppPaths()->GetAppDataSubfolder(
      "firmwares/" + (device ? device->Data.DeviceFamily : AnsiString()) + "/", error, false));
}

int TCplProcess::RunSteps(int param) {
  TAppSupport* support = GetAppSupport();
  TCompilerInfo* info = GetCompilerInfo();
  info->Clear();
  info->state = 1;

  // A name the rule refuses would reach a file name or a tool's command line:
  // the build goes no further, before anything is written.
  if (RegisterUnsafeNames(FindUnsafeProjectNames(support->GetProjectRoot()))) return kMsgCompileFailRegistered;

  AnsiString modelName;
  int r = support->ResolveDeviceModel(m_family_name, modelName, m_core_firmware);
  if (r != 0) r = kMsgCompileFailRegistered;

  if (r == 0 && (!m_run_info || m_run_info->Data.familyName != m_family_name)) {
    AddCompileMessage(IdOf(THardwareDevice::GetCurrent()), kMsgDeviceIncompatible);
    r = kMsgCompileFailRegistered;
  }
  if (r == 0) {
    const std::int32_t core = m_run_info->Data.firmwareId & 0x1F;
    if (!FamilyHasCore(m_family_name, GetCoreName(core))) {
      int ignored = 0;
      AddCompileMessage(IdOf(GetDeviceRunInfo(ignored)), kMsgFirmwareTypeMissing);
      r = kMsgFirmwareTypeMissing;
    }
  }
  if (r != 0) return r;

  TakeDeviceTarget();
  if (!m_firmware_spec) {
    int ignored = 0;
    AddCompileMessage(IdOf(GetDeviceRunInfo(ignored)), kMsgFirmwareDefinitionMissing);
    return kMsgFirmwareDefinitionMissing;
  }
  // The family names the firmware folder, the description the tools' files and options.
  if (RegisterUnsafeNames(FindUnsafeFirmwareTexts(m_family, m_firmware_spec))) return kMsgCompileFailRegistered;

  AnsiString folder;
  THardwareDevice* device = THardwareDevice::GetCurrent();
  GetAppPaths()->GetAppDataSubfolder("firmwares/" + (device ? device->Data.DeviceFamily : AnsiString()) + "/", r,
                                     folder, true);
  if (r != 0) return r;
  m_firmware_file = FirmwareFileIn(folder);
  const AnsiString fileName = ExtractFileName(m_firmware_file);
  if (CheckFileExists(m_firmware_file) != 0) {
    // Something that is no file at the image's name is said as what it is.
    int osError = 0;
    const TInputFailure failure = InspectOsInputFile(ToOsPath(m_firmware_file), osError);
    if (failure != TInputFailure::Missing && failure != TInputFailure::None) {
      const MessageId named = FileNotOpened(m_firmware_file, InputFailureReason(failure, osError));
      TErrorMsgsMan::Instance()->AddMessage(IdOf(support->GetCurrentResource()), named, "", "",
                                            PeekMessageText(named), 0);
      return named;
    }
    // The record carries its text, and the name stays for the build's
    // answer that reports the same failure after it.
    SetMessageParam(0, fileName);
    TErrorMsgsMan::Instance()->AddMessage(IdOf(support->GetCurrentResource()), kMsgFirmwareFileMissing, "", "",
                                          PeekMessageText(kMsgFirmwareFileMissing), 0);
    return kMsgFirmwareFileMissing;
  }

  // A copy the user never changed that is still an earlier version would
  // build yesterday's library and report success: the build stops, saying
  // which copy and why the update did not reach it.
  if (RefuseSeededCopiesLeftBehind(folder, IdOf(support->GetCurrentResource())) != 0)
    return kMsgCompileFailRegistered;

  // Every file of the build is placed below the project's folder: without
  // one its folder would be a bare relative name, and the build would
  // empty and fill a folder of whatever the program's current folder is.
  if (support->GetProjectFolder().empty()) {
    AddCompileMessage(IdOf(support->GetCurrentResource()), kMsgWorkFolderFailed);
    return kMsgWorkFolderFailed;
  }

  PostBuildStep(2, 38183);

  r = SaveProjectBeforeCheck();
  // The save before the build showed its own failure, naming the file.
  if (r == kWriteFailureNamed) return kFailureReported;
  if (r != 0) return r;
  if (BuildCancelled()) return kToolRunCancelled;
  // A project whose build reads what the last build read, and whose code
  // file stands as that build left it, is built already: its report and its
  // words are this build's, and nothing is checked, written or run.
  const bool stands = m_reuse_unchanged && LastBuildStands();
  if (!stands) {
    ForgetLastBuild();
    r = CheckAndBuild(param);
    if (r != 0) return r;
    KeepLastBuild();
  }
  info = GetCompilerInfo();
  info->state = 2;
  // The file the build saved: named for the run information it targeted,
  // which a build without a connected device holds alone.
  WriteCompileReport(*info, BuildAppCodeFileName(m_run_info->Data.firmwareVersion, AnsiString()), !stands);
  FreeCompilerInfo();
  return 0;
}

int TCplProcess::CheckAndBuild(int param) {
  // Built here for the build command, from inside its run: the cache's build
  // lets the window's messages through for many seconds on a large project,
  // and a close among them must cancel the build rather than wait for all of
  // it.
  if (m_reuse_unchanged && !TLibsCache::IsBuilt()) {
    TLibsCache::Build();
    if (BuildCancelled()) return kToolRunCancelled;
  }
  int r = ValidateProject();
  if (r == kWriteFailureNamed) return kFailureReported;
  if (r != 0) return r;
  // The save it may have waited for let a close through.
  PassStep("building");
  if (BuildCancelled()) return kToolRunCancelled;

  SymbolCacheMan::Instance()->Load(AnsiString());
  PaintWhileBusy();

  THardwareDevice* device = THardwareDevice::GetCurrent();
  r = TSTPreCompiler::Instance()->LoadDefines(device);
  PaintWhileBusy();
  if (r != 0) {
    AddCompileMessage(IdOf(THardware::GetCurrent()), r);
    return kMsgCompileFailRegistered;
  }

  try {
    r = BuildTarget(param);
  } catch (...) {
    TSTPreCompiler::FreeInstance();
    throw;
  }
  TSTPreCompiler::FreeInstance();
  if (r != 0 && r != kMsgCompileFailRegistered && r != kToolRunCancelled) {
    const int named = NamedWriteFailure(r);
    AddBuildFailureMessage(named);
    // A failed write is told once, in the compile message naming it.
    if (named == kWriteFailureNamed) r = kMsgCompileFailRegistered;
  }
  return r;
}

// ---------------------------------------------------------------- target build

AnsiString TCplProcessN7::BuildFolder() { return GetAppSupport()->GetProjectFolder() + "gtmp/"; }

void TCplProcessN7::CheckCBodies() {
  // A build the ST or its names refused compiles nothing of its own; the C
  // bodies are compiled alone all the same, against the application's
  // header, so that their faults come in this build and not in the next.
  // A name refused for the header's C leaves them nothing to compile
  // against: gcc would only say the refusal again, in the header's words.
  if (m_cbody_pieces.empty() || m_cbody_preamble.empty() || !m_firmware_spec || BuildCancelled() ||
      TCompBlockList::Instance()->HeaderNamesRefused() || CheckToolInputs(m_firmware_spec->Data) != 0)
    return;
  std::vector<UnitPiece> pieces;
  for (const TextPiece& p : m_cbody_pieces) pieces.push_back({p.from, p.to, p.firstLine, p.lines});
  const AnsiString folder = BuildFolder();
  TUnitLines unit;
  const AnsiString file = ResourceNameOf(GetAppSupport()->GetCurrentResource()) + "_cbodies.c";
  if (SaveUnit(*TCompBlockList::Instance(), pieces, m_cbody_preamble, folder, file, unit) != 0) return;
  // No object of a refused build serves a link: none is kept, and the
  // run-time library, which nothing links, is not compiled.
  CompileCUnits(folder, {unit}, m_firmware_spec->Data, 1, nullptr, [this](int p) { OnBatchProgress(p); },
                m_unit_includes, nullptr, TLibraryCompile::Left);
}
std::shared_ptr<const TObjectCache> TCplProcessN7::ObjectCache() {
  if (!m_object_cache) {
    std::shared_ptr<const TObjectCache> cache;
    if (const int refused = PrepareObjectCache(cache)) {
      TErrorMsgsMan::Instance()->AddMessage(0, refused, AnsiString(), AnsiString(), GetMessageText(refused), 1);
      cache.reset();
    }
    m_object_cache = cache;
  }
  return *m_object_cache;
}

int TCplProcessN7::BuildTarget(int param) {
  // What the project is as the generation begins to read it.
  m_start_identity = CalcBuildDigest();
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  const AnsiString resourceName = ResourceNameOf(resource);
  const AnsiString folder = BuildFolder();
  // Without a resource, a name or the item nothing below can be written; the
  // old working folder stays as it is.
  std::unique_ptr<TCustomXItem> holder;
  if (resource && !resourceName.empty()) holder.reset(CreateXItem(kAppDeviceCodeType, resourceName, kNoIdClass));
  auto* item = dynamic_cast<TAppDeviceCode*>(holder.get());
  if (!item) {
    AddCompileMessage(0, kMsgInvalidProject);
    return kMsgCompileFailRegistered;
  }
  const TOldBuildFolder oldFolder(folder);

  PostBuildStep(3, 38184);
  std::uint32_t imageSize = 0;
  std::vector<std::uint8_t> image;
  AppImageHeader header{};
  int r = GenerateAndCompile(param, item, imageSize, image, header);
  if (r == 0) {
    PostBuildStep(4, 38185);
    r = GenerateDeviceCode(item, resourceName, imageSize, image, header, folder);
  }
  std::vector<std::uint8_t>().swap(image);
  holder.reset();
  if (GetAppInfo()->InstallMode == 0) TGroupFiles::DeleteFolderTree(folder);
  return r;
}

int TCplProcessN7::GenerateDeviceCode(TAppDeviceCode* item, const AnsiString& resourceName, std::uint32_t imageSize,
                                      const std::vector<std::uint8_t>& imageBuffer, const AppImageHeader& header,
                                      const AnsiString& buildFolder) {
  TAppImageTarget target;
  target.deviceId = m_run_info->Data.deviceId;
  target.firmwareId = m_run_info->Data.firmwareId;
  target.firmwareVersion = m_run_info->Data.firmwareVersion;
  target.vendor = m_run_info->Data.vendorId;
  target.dualProgArea = m_firmware_spec ? static_cast<std::int32_t>(m_firmware_spec->Data.dual_prog_area) : 0;
  target.projectCrc = m_project_crc;
  target.buildDigest = m_build_digest;
  target.buildInputs = ImageInputs();
  if (target.buildInputs) target.buildParts = BuildPartLines();
  if (target.buildInputs && m_outside_inputs) target.outsideInputs = *m_outside_inputs;
  NoteBuildWritesCodeFile(BuildAppCodeFileName(target.firmwareVersion, AnsiString()));
  const int r = item->Generate(resourceName, buildFolder, target, header.Bytes(), imageBuffer.data(), imageSize,
                               m_map_symbols.Functions, m_map_symbols.Objects);
  if (r != kMsgWriteFileFail) return r;
  // The code file's place may be taken by a folder or be write-protected:
  // the user needs to know which file.
  AddBuildFailureMessage(r, BuildAppCodeFileName(target.firmwareVersion, AnsiString()));
  return kMsgCompileFailRegistered;
}

int TCplProcessN7::GenerateAndCompile(int param, TAppDeviceCode* item, std::uint32_t& imageSize,
                                      std::vector<std::uint8_t>& imageBuffer, AppImageHeader& header) {
  // The release runs on every way out, exceptions included.
  struct ReleaseWriters {
    TCplProcessN7* process;
    ~ReleaseWriters() {
      process->m_compiles.reset();
      TCompDataTypes::FreeAll();
      if (TCompBlockList* list = TCompBlockList::Current()) list->ClearBlocks();
      TCompBlockList::Release();
      TExportedVarsMan::FreeInstance();
    }
  } release{this};
  // The ST bodies' compile runs of one build share the project's symbol table.
  TSTCompileSession session;

  int r = GenerateC(param);
  if (TErrorMsgsMan::Instance()->GetErrorCount() != 0) {
    CheckCBodies();
    r = kMsgCompileFailRegistered;
  }
  if (r == 0) {
    PassStep("c-written");
    r = CompileAndLink(param, header, imageSize, imageBuffer);
  }
  if (r == 0) r = item->CollectConstSymbols();
  if (r == 0) r = item->CollectIoRefSymbols();
  return r;
}

void TCplProcessN7::PlanProgress() {
  // The steps' shares before the first is under way, from the POUs the
  // build will collect; the plan of the units gives them again.
  std::vector<TCustomXItem*> pous;
  CollectPOUs(GetAppSupport()->GetCurrentPrograms(), pous);
  const auto count = static_cast<std::int64_t>(pous.size());
  PlanBar(count, EstimatedBuildUnits(count));
}

void TCplProcessN7::PlanBar(std::int64_t pous, std::int64_t units) {
  const TBuildTimes t = EstimateBuildTimes(pous, units, BuildJobs());
  const std::int64_t step = std::max<std::int64_t>(t.generation + t.compiles + t.link, 1);
  m_generated_percent = static_cast<int>(std::clamp<std::int64_t>(100 * t.generation / step, 1, 98));
  m_compiled_percent =
      std::max(m_generated_percent, static_cast<int>(std::clamp<std::int64_t>(100 * (t.generation + t.compiles) / step, 1, 99)));
  PostBuildShares(BuildStepShares(t));
}

void TCplProcessN7::OnToolsProgress(int from, int to, int percent) {
  // The compile and the link fill what the generation leaves of the bar,
  // each its estimated share, one after the other: the share of units
  // compiled when the generation ends must not take the bar back to where
  // it was seconds before.
  const int shown = from + (to - from) * std::clamp(percent, 0, 100) / 100;
  if (shown > m_tools_percent) {
    m_tools_percent = shown;
    PostBuildPercent(shown);
  }
  ProcessMessages();
}

void TCplProcessN7::PostGenerationPercent(int percent) {
  // The plan of the units may give the generation a smaller share than the
  // first estimate did: the bar stays where it was shown until it catches up.
  m_tools_percent = std::max(m_tools_percent, m_generated_percent * std::clamp(percent, 0, 100) / 100);
  PostBuildPercent(m_tools_percent);
}

void TCplProcessN7::OnBatchProgress(int percent) { OnToolsProgress(m_generated_percent, m_compiled_percent, percent); }

void TCplProcessN7::OnLinkProgress(int percent) { OnToolsProgress(m_compiled_percent, 100, percent); }

// ---------------------------------------------------------------- C generation

int TCplProcessN7::WriteGlobalDefinesHeader(const AnsiString& buildFolder) {
  return ::WriteGlobalDefinesHeader(buildFolder, m_family, *TCompBlockList::Instance());
}

int TCplProcessN7::WriteApplicationHeader(const AnsiString& buildFolder, const AnsiString& resourceName) {
  return ::WriteApplicationHeader(buildFolder, resourceName, *TCompBlockList::Instance(), *TErrorMsgsMan::Instance());
}

int TCplProcessN7::WriteResourceInit(const TResourceParts* parts) {
  TAppSupport* support = GetAppSupport();
  return ::WriteResourceInit(support->GetCurrentResource(), support->GetCurrentTaskConfig(),
                             *TCompBlockList::Instance(), parts);
}

int TCplProcessN7::WriteMainEntry() {
  return ::WriteMainEntry(GetAppSupport()->GetCurrentTaskConfig(), *TCompBlockList::Instance());
}

int TCplProcessN7::GenerateC(int param) {
  m_cbody_pieces.clear();
  m_cbody_preamble.clear();
  const AnsiString folder = BuildFolder();
  TGroupFiles::DeleteFolderTree(folder);
  // Made through the working folder's hold, never by a path that a link
  // swapped in on the way would lead elsewhere.
  ForceDirectories(folder);
  if (!DirectoryExists(folder)) {
    AddCompileMessage(0, kMsgWorkFolderFailed);
    return kMsgWorkFolderFailed;
  }
  // Held once for the units: the writer walked the whole path again for
  // each of hundreds of files, a third of a unit's save. A folder that
  // cannot be held leaves each save to walk it and say why.
  const THeldFolder held(folder);
  // What the build writes into a folder it has just made empty is made at
  // its name, with no file beside it to rename and no old one to clear;
  // whatever the removal left there is replaced as ever.
  const TFilePlacing placing = HeldFolderIsEmpty(held) ? TFilePlacing::NewInOwnFolder : TFilePlacing::Replace;
  m_tools_percent = 0;
  PostGenerationPercent(14);

  TCompBlockList* list = TCompBlockList::Instance();
  int r = list->GenerateBlocks(7);
  if (r != 0) return r;
  PaintWhileBusy();
  // Each of the steps up to the units takes a good part of a second at ten
  // thousand POUs: a close that cancelled the build does not wait for them.
  if (BuildCancelled()) return kToolRunCancelled;
  // The refusals of names and bindings are listed, and the bodies are still
  // checked: a build says all it finds.
  CheckIoBindings(*list);

  PostGenerationPercent(29);
  if (BuildCancelled()) return kToolRunCancelled;
  r = WriteGlobalDefinesHeader(folder);
  PostGenerationPercent(36);
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  const AnsiString name = ResourceNameOf(resource);
  if (r == 0 && BuildCancelled()) r = kToolRunCancelled;
  if (r == 0) r = WriteApplicationHeader(folder, name);
  PostGenerationPercent(43);
  if (r != 0) return r;

  list->ClearText();
  const AnsiString includes = "#include \"vkm_n7retcodes.h\"\n#include \"" + name + ".h\"\n";
  // The units of a split build take of the header only the declarations
  // their own text names (UnitDeclarations.h), written into them: what they
  // share is the run-time library's header alone, and a unit's text is all of
  // its input that changes, as its object's key reads it. Without the
  // header's pieces (a header not written by the build's own writer) every
  // unit takes it whole.
  const TUnitDeclarations& declarations = list->Declarations();
  const AnsiString shared =
      declarations.Empty() ? includes : AnsiString("#include \"vkm_n7retcodes.h\"\n#include \"orvanta_lib.h\"\n");
  m_unit_includes = shared;
  const AnsiString res = IecCName(resource ? resource->Name : AnsiString());
  const AnsiString globals = "__IEC_" + res + "_t  __" + res + ";";
  m_cbody_preamble = includes + "\nextern " + globals + "\n";

  // The C goes out in units that the compiler takes one per job: runs of
  // blocks in the project's order, the blocks' init functions with the
  // programs' data objects, the data types' functions, the globals' start
  // values, and last the resource's own unit: its data object, its init
  // function and the entry code. A unit's share is a fixed count of blocks
  // (of init functions, of types, of globals), not of text, so that an edit
  // leaves the other units' text, and their objects, as they were; nothing
  // that grows with the project stands in one unit, so that a rebuild after
  // one edit compiles a bounded amount of C. The types take at most half of
  // the m_max_units, the init functions a quarter, until the shares reach
  // their bounds; past them there are more units. A small project is one
  // unit, which includes the whole header.
  const int count = list->Count();
  const int typeCount = DataTypeCount();
  const bool small = count <= kMaxBlocksInOneUnit && typeCount <= kTypesPerUnit;
  const int units = small ? 1 : std::max(1, m_max_units);
  const bool split = units > 1;
  const bool typesApart = units > 1 && typeCount > 0;
  const int typeBudget = (units + 1) / 2;
  const int typesPerUnit = std::clamp((typeCount + typeBudget - 1) / typeBudget, kTypesPerUnit, kMaxTypesPerUnit);
  const int typeUnits = typesApart ? (typeCount + typesPerUnit - 1) / typesPerUnit : 0;
  const int initBudget = units / 4;
  const bool initsApart = initBudget > 0 && count > 0;
  const int initsPerUnit =
      initsApart ? std::clamp((count + initBudget - 1) / initBudget, kInitsPerUnit, kMaxInitsPerUnit) : kInitsPerUnit;
  const int initUnits = initsApart ? (count + initsPerUnit - 1) / initsPerUnit : 0;
  const int blockBudget = std::max(1, units - typeUnits - initUnits);
  // One unit asked for is one unit, whatever its size.
  const int blocksBound = units == 1 ? std::max(count, 1) : kMaxBlocksPerUnit;
  const int perUnit = std::clamp((count + blockBudget - 1) / blockBudget, std::min(kMinBlocksPerUnit, blocksBound),
                                 blocksBound);
  const std::size_t blockUnits = static_cast<std::size_t>(count == 0 ? 1 : (count + perUnit - 1) / perUnit);
  const std::vector<const TVarRecord*> globalsOrder =
      split ? TCompBlock::GlobalVarsInitOrder() : std::vector<const TVarRecord*>();
  const std::vector<std::size_t> globalsStarts = GlobalsUnitStarts(globalsOrder);
  const int globalsUnits = static_cast<int>(globalsStarts.size());
  // Each unit of them and its function are named by its first global.
  std::vector<AnsiString> globalsFirstMembers;
  for (const std::size_t start : globalsStarts) globalsFirstMembers.push_back(MemberCName(globalsOrder[start]->GetName()));
  const std::size_t typesFirst = blockUnits + static_cast<std::size_t>(initUnits);
  const std::size_t globalsFirst = typesFirst + static_cast<std::size_t>(typeUnits);
  const std::size_t resourceUnit = globalsFirst + static_cast<std::size_t>(globalsUnits);
  std::vector<std::vector<UnitPiece>> pieces(split ? resourceUnit + 1 : 1);
  // Each kind of unit has names of its own, so that a block more or less
  // renames none of the others.
  std::vector<AnsiString> unitFiles;
  for (std::size_t unit = 0; unit < pieces.size(); ++unit)
    unitFiles.push_back(unit == 0              ? name + ".c"
                        : unit < blockUnits   ? name + "_" + std::to_string(unit) + ".c"
                        : unit < typesFirst   ? name + "_i" + std::to_string(unit - blockUnits + 1) + ".c"
                        : unit < globalsFirst ? name + "_t" + std::to_string(unit - typesFirst + 1) + ".c"
                        : unit < resourceUnit ? name + "_g_" + globalsFirstMembers[unit - globalsFirst] + ".c"
                                              : name + "_r.c");
  // The programs' data objects stand with their init functions, and each
  // unit that holds some starts them in a function of its own, which the
  // resource's init calls in the units' order: the blocks' order.
  const auto isProgram = [&](int i) {
    TCompBlock* block = list->GetBlock(i);
    return block && block->GetPouItem() && block->GetPouItem()->TypeId == kProgramType;
  };
  TResourceParts parts;
  parts.globalsInits = globalsFirstMembers;
  std::vector<AnsiString> programsInit(pieces.size());
  if (split)
    for (int i = 0; i < count; ++i)
      if (isProgram(i)) {
        const std::size_t unit =
            initsApart ? blockUnits + static_cast<std::size_t>(i / initsPerUnit) : static_cast<std::size_t>(i / perUnit);
        if (!programsInit[unit].empty()) continue;
        const AnsiString stem = ChangeFileExt(unitFiles[unit], "");
        programsInit[unit] = "__programs_init" + stem.substr(std::min(name.size(), stem.size()));
        parts.programsInits.push_back(programsInit[unit]);
      }
  // The programs of blocks [first, end) and the function that starts them.
  const auto writePrograms = [&](std::size_t unit, int first, int end) {
    if (programsInit[unit].empty()) return;
    for (int i = first; i < end; ++i)
      if (isProgram(i)) list->WriteText(ProgramInstance(list->GetBlock(i)));
    list->WriteText("void " + programsInit[unit] + "(retainFlag_t retain)\n{");
    for (int i = first; i < end; ++i)
      if (isProgram(i)) list->WriteText(ProgramInitCall(list->GetBlock(i)));
    list->WriteText("}\n");
  };
  m_units.assign(pieces.size(), TUnitLines{});
  // The units known, the bar's shares are estimated again from them.
  PlanBar(count, static_cast<std::int64_t>(pieces.size()));
  // Each unit is saved, and its compile begun, as soon as its text is whole,
  // while the others are still being generated. A compile that cannot begin
  // here is left to CompileStep, which reports why in its turn. On one core
  // (taskset, a container's cpuset, a small machine) a compile begun beside
  // the generation only takes turns with it: the build ends no sooner, and
  // each switch costs the generation its caches (about a tenth of its CPU at
  // 10,000 POUs). There the units compile once all their C is written.
  m_compiles.reset();
  if (m_firmware_spec && DefaultBuildJobs() > 1 && CheckToolInputs(m_firmware_spec->Data) == 0) {
    m_compiles = std::make_unique<TUnitCompiles>(folder, unitFiles, m_firmware_spec->Data, BuildJobs(),
                                                 ObjectCache(), [this](int p) { OnBatchProgress(p); }, shared,
                                                 placing);
    if (m_compiles->Begin() != 0) m_compiles.reset();
  }
  // A unit that cannot be saved fails the build once the generation has
  // reported what it finds, as when the units were saved after it.
  int saveFailure = 0;
  const auto saveUnit = [&](std::size_t unit) {
    if (saveFailure != 0) return;
    // A build already refused (its names, its I/O bindings) compiles nothing.
    if (TErrorMsgsMan::Instance()->GetErrorCount() != 0) {
      m_compiles.reset();
      return;
    }
    AnsiString preamble;
    if (split && declarations.Empty()) {
      preamble = includes + "\nextern " + globals + "\n";
    } else if (split) {
      std::vector<const AnsiString*> texts;
      for (const UnitPiece& piece : pieces[unit])
        for (std::size_t i = piece.from; i < piece.to; ++i) texts.push_back(&list->Text()[i]);
      // Joined at its size: the declarations are a third of a unit's text.
      const AnsiString declared = declarations.For(texts);
      preamble.reserve(shared.size() + declared.size() + 2);
      preamble.append(shared).append(1, '\n').append(declared).append(1, '\n');
    }
    // The unit's key is digested as its text goes out, not read back.
    TContentDigester key;
    const bool keyed = m_compiles && m_compiles->BeginKey(unit, key);
    saveFailure = SaveUnit(*list, pieces[unit], preamble, folder, unitFiles[unit], m_units[unit], &held, placing,
                           keyed ? &key : nullptr);
    if (saveFailure == 0 && m_compiles && m_compiles->Add(unit, keyed ? &key : nullptr) != 0) m_compiles.reset();
    // A saved unit's text is read no more, but for the C bodies' pieces the
    // bodies' own compile takes again: the rest goes at once, and the next
    // units' text is made in its memory. Held to the end, the whole
    // project's C stood at once, each page of it touched for the first time.
    if (saveFailure != 0) return;
    for (const UnitPiece& piece : pieces[unit]) {
      std::size_t from = piece.from;
      for (const TextPiece& body : m_cbody_pieces) {
        if (body.to <= from || body.from >= piece.to) continue;
        list->ReleaseText(from, body.from);
        from = std::max(from, body.to);
      }
      list->ReleaseText(from, piece.to);
    }
  };
  // Made in the order a single unit makes them, so that the first failure
  // reported is the same; written into their units after the bodies.
  std::vector<AnsiString> inits;
  std::size_t pieceStart = 0;
  int pieceLine = 1;
  const auto closePiece = [&](std::size_t unit) {
    if (list->Text().size() > pieceStart)
      pieces[unit].push_back({pieceStart, list->Text().size(), pieceLine, list->LineCounter() - pieceLine});
    pieceStart = list->Text().size();
    pieceLine = list->LineCounter();
  };
  if (!split) {
    list->WriteText(includes);
    list->WriteText("\n// Global variables declaration\n" + globals + "\n");
  }

  PostGenerationPercent(50);
  for (std::size_t unit = 0; unit < blockUnits; ++unit) {
    if (BuildCancelled()) return kToolRunCancelled;
    const int first = static_cast<int>(unit) * perUnit, end = std::min(count, first + perUnit);
    if (unit > 0) PostGenerationPercent(71 + static_cast<int>(15 * unit / blockUnits));
    if (unit == 0 && !typesApart) WriteDataTypeFunctions(*list);
    if (!initsApart) list->WriteText("//Constructors\n");
    // The window paints between blocks, not only between units: a unit of
    // large blocks takes the thread for a good part of a second, which a
    // close that cancelled the build would wait out too.
    for (int i = first; i < end; ++i) {
      PaintWhileBusy();
      if (BuildCancelled()) return kToolRunCancelled;
      TCompBlock* block = list->GetBlock(i);
      int code = 0;
      const AnsiString init = block->WriteInitFunction(code);
      if (code != 0) {
        if (code != kMsgCompileFailRegistered) AddCompileMessage(IdOf(block->GetPouItem()), code);
        return kMsgCompileFailRegistered;
      }
      if (initsApart) inits.push_back(init);
      else list->WriteText(init);
    }
    if (!split) {
      PostGenerationPercent(57);
      for (int i = 0; i < count; ++i)
        if (isProgram(i)) list->WriteText(ProgramInstance(list->GetBlock(i)));
      PostGenerationPercent(71);
    } else if (!initsApart) {
      writePrograms(unit, first, end);
    }
    list->WriteText("\n//Functions and methods code\n\n");
    // The POUs lie all over the heap, long out of the cache: each body's
    // compile waited on memory in turn for its POU's children and its text,
    // one read after another. Those of the blocks ahead are asked for
    // meanwhile, a step further down the chain the nearer they are.
    constexpr int kAhead = 5;
    // A body that fails leaves the others to be checked: one build says what
    // every body holds, until the errors are too many to read.
    for (int i = first; i < end && TErrorMsgsMan::Instance()->GetErrorCount() < kListedBuildErrors; ++i) {
      for (int step = 0; step < kAhead; ++step)
        if (const int ahead = i + kAhead - step; ahead < end) list->GetBlock(ahead)->PrefetchGeneration(step);
      PaintWhileBusy();
      if (BuildCancelled()) return kToolRunCancelled;
      TCompBlock* block = list->GetBlock(i);
      auto* pou = dynamic_cast<TPOUElement*>(block->GetPouItem());
      if (pou && pou->DummyPou != 0) continue;
      const std::size_t textFrom = list->Text().size();
      const int lineFrom = list->LineCounter();
      const int generated = block->Generate(param, 0);
      if (r == 0) r = generated;
      if (block->FCodeItem && block->FCodeItem->IsOfType(kCCodeType))
        m_cbody_pieces.push_back({textFrom, list->Text().size(), lineFrom, list->LineCounter() - lineFrom});
    }
    if (r != 0) continue;
    if (split) {
      closePiece(unit);
      saveUnit(unit);
    }
  }
  if (r != 0) return r;
  PostGenerationPercent(86);

  if (BuildCancelled()) return kToolRunCancelled;
  if (split) {
    int error = 0;
    const std::vector<TVarInitStatement> statements = TCompBlock::GlobalVarsInitStatements(error);
    if (error != 0) return error;
    // The statements of each variable go with it, an empty group's guard
    // with the variable before it; a count that differs from the plan's would
    // lose starts or give them twice.
    const std::size_t ofVars = static_cast<std::size_t>(
        std::count_if(statements.begin(), statements.end(), [](const TVarInitStatement& s) { return s.ofVar; }));
    if (ofVars != globalsOrder.size()) return kMsgBuildInternalFailure;
    std::size_t next = 0, vars = 0;
    // Each unit of them saved lets the window answer, as each run of blocks does.
    for (int g = 0; g < globalsUnits; ++g) {
      if (g > 0) PostGenerationPercent(86 + 7 * g / globalsUnits);
      const std::size_t varsEnd = g + 1 == globalsUnits ? globalsOrder.size() : globalsStarts[g + 1];
      const std::size_t from = next;
      while (next < statements.size() && (vars < varsEnd || !statements[next].ofVar || g + 1 == globalsUnits))
        if (statements[next++].ofVar) ++vars;
      WriteGlobalsInitPart(resource, globalsFirstMembers[g], TCompBlock::JoinInitStatements(statements, from, next),
                           *list);
      closePiece(globalsFirst + static_cast<std::size_t>(g));
      saveUnit(globalsFirst + static_cast<std::size_t>(g));
    }
    // Nothing to start but an empty guard goes without a unit; anything
    // more the count missed would be lost.
    if (globalsUnits == 0 && std::any_of(statements.begin(), statements.end(),
                                         [](const TVarInitStatement& s) { return !s.text.empty(); }))
      return kMsgBuildInternalFailure;
    list->WriteText("\n// Global variables declaration\n" + globals + "\n");
  }
  r = WriteGlobalPlaces(*list);
  if (r == 0) r = WriteResourceInit(split ? &parts : nullptr);
  if (r == 0) r = WriteMainEntry();
  PostGenerationPercent(93);
  if (r != 0) return r;
  closePiece(split ? resourceUnit : 0);
  saveUnit(split ? resourceUnit : 0);
  // The init and type units grow in number with the project: each one saved
  // lets the window answer, as each run of blocks does.
  const int laterUnits = initUnits + typeUnits;
  for (int u = 0; u < initUnits; ++u) {
    if (u > 0) PostGenerationPercent(93 + 7 * u / laterUnits);
    const std::size_t unit = blockUnits + static_cast<std::size_t>(u);
    list->WriteText("//Constructors\n");
    const std::size_t first = static_cast<std::size_t>(u) * static_cast<std::size_t>(initsPerUnit);
    const std::size_t end = std::min(inits.size(), first + static_cast<std::size_t>(initsPerUnit));
    for (std::size_t i = first; i < end; ++i) list->WriteText(inits[i]);
    writePrograms(unit, static_cast<int>(first), static_cast<int>(end));
    closePiece(unit);
    saveUnit(unit);
  }
  for (int t = 0; t < typeUnits; ++t) {
    PostGenerationPercent(93 + 7 * (initUnits + t) / laterUnits);
    WriteDataTypeFunctions(*list, t * typesPerUnit, (t + 1) * typesPerUnit);
    closePiece(typesFirst + static_cast<std::size_t>(t));
    saveUnit(typesFirst + static_cast<std::size_t>(t));
  }
  r = saveFailure;
  PostGenerationPercent(100);
  return r;
}

// ---------------------------------------------------------------- commands

namespace {

// The panel's progress run of the build's four steps, at its first.
void StartBuildProgress() {
  TAnsiMarshallWriter w;
  w.PutString("start");
  w.PutString(GetMessageText(38181, -1));
  w.PutInt(4);
  w.PutInt(2);
  PostBuildProgress(w.Text);
  PostBuildStep(1, 38182);
}

}  // namespace

int RunCompileCommand() {
  if (TCplProcess::IsBuildRunning()) return -1;
  StartBuildProgress();
  TErrorMsgsMan* messages = TErrorMsgsMan::Instance();
  int r = 0;
  try {
    // Running from here, not from Run: the run information's look-up and,
    // inside the run, the libraries cache's build let the window's messages
    // through, and a close among them must cancel the build rather than
    // wait for all of it.
    BuildRunningScope running;
    TDeviceRunInfo* runInfo = GetDeviceRunInfo(r);
    std::unique_ptr<TDeviceRunInfo> owned;
    if (!runInfo) {
      owned.reset(GetAppSupport()->GetTargetFirmware(r));
      runInfo = owned.get();
    }
    if (!runInfo) {
      // The firmware selection registers its own reasons; a bare answer is
      // put on record so that the page says why nothing was built.
      if (r != kMsgCompileFailRegistered && messages->GetErrorCount() == 0)
        AddCompileMessage(IdOf(GetAppSupport()->GetCurrentResource()), r != 0 ? r : -1);
      r = kMsgCompileFailRegistered;
    } else {
      // A cache that failed is not built again, and its failure said once
      // more, at the validation's first type look-up. The cache is built
      // once the build knows it has to check and make (CheckAndBuild): a
      // build up to date needs none, and at ten thousand POUs its making is
      // most of an F9 with nothing changed.
      const TLibsCache::TFailureHeld held;
      TCplProcessN7 process(runInfo);
      process.m_reuse_unchanged = true;
      r = process.Run(0);
    }
  } catch (...) {
    r = kMsgBuildInternalFailure;
    ShowMessageById(kMsgBuildInternalFailure);
  }
  return r;
}

int RunValidateCommand() {
  if (TCplProcess::IsBuildRunning()) return -1;
  StartBuildProgress();
  int r = 0;
  try {
    BuildRunningScope running;
    // As for a build: the cache's build lets the window's posted messages
    // run, which must happen before the walk, not at its first type look-up
    // between two items. A failure is held through the walk, which would
    // otherwise build and say it again at its first look-up.
    const TLibsCache::TFailureHeld held;
    if (!TLibsCache::IsBuilt()) TLibsCache::Build();
    r = ValidateProject();
  } catch (...) {
    r = kMsgBuildInternalFailure;
    ShowMessageById(kMsgBuildInternalFailure);
  }
  return r;
}
