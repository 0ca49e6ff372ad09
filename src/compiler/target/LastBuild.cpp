// The last build of each code file and whether it stands for the next one,
// in this run and the next ones: an F9 with nothing changed costs a look at what
// the build reads, not the check, the C, the compiles and the link of the
// whole project.
#include "compiler/target/BuildProcess.h"

#include "code_items/HardwareDevice.h"
#include "code_items/IOMapping.h"
#include "code_items/SymbolCache.h"
#include "compiler/target/BuildInfo.h"
#include "compiler/target/BuildSteps.h"
#include "core/AppInfo.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/AppCodeFile.h"
#include "devices/AppDeviceCode.h"
#include "devices/CustomDeviceCode.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceExchange.h"
#include "devices/BuildHooks.h"
#include "devices/DeviceLibraryFiles.h"
#include "devices/DeviceLibraryItems.h"
#include "core/UserKey.h"
#include "sys/SocketOwner.h"
#include "devices/DeviceRunInfo.h"
#include "items/FileClassTypes.h"
#include "model/ErrorMsgsMan.h"
#include "core/ContentDigest.h"
#include "project/Libraries.h"
#include "sys/Encoding.h"
#include "sys/FileIdentity.h"
#include "sys/FileUtils.h"
#include "sys/ShellFolders.h"
#include "sys/StringList.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <type_traits>
#include <unordered_set>

#include <unistd.h>

namespace {

constexpr int kMsgBuildUpToDate = 42600;
constexpr int kAppCodeFileClass = 5;

struct TBuildRecord {
  // The project's identity and the settings, digested together.
  std::string inputs;
  // What its compiles read outside the build folder (CompileInputsStand).
  std::string outside;
  AnsiString codeFile;
  std::string codeDigest;
  // The build folder's files, where the build leaves them.
  std::string folder;
  TCompilerInfo info;
  std::vector<AnsiString> records;
  // What the record kept across runs needs again when the project is saved
  // after the build: the opening's part of the settings as it stood, and
  // the lasting part with the identity, digested.
  std::string opening;
  std::string lasting;
};

// The last build of each code file, oldest first: a project built for two
// devices in turn (Compile for all devices) keeps both up to date. Each
// record holds a build's words; a session keeps a few.
constexpr std::size_t kKeptRecords = 16;
std::vector<TBuildRecord>& Records() {
  static std::vector<TBuildRecord> records;
  return records;
}

const TBuildRecord* RecordOf(const AnsiString& codeFile) {
  for (const TBuildRecord& record : Records())
    if (record.codeFile == codeFile) return &record;
  return nullptr;
}

void DropRecordOf(const AnsiString& codeFile) {
  std::vector<TBuildRecord>& records = Records();
  records.erase(std::remove_if(records.begin(), records.end(),
                               [&](const TBuildRecord& record) { return record.codeFile == codeFile; }),
                records.end());
}

void KeepRecord(TBuildRecord record) {
  DropRecordOf(record.codeFile);
  std::vector<TBuildRecord>& records = Records();
  if (records.size() >= kKeptRecords) records.erase(records.begin());
  records.push_back(std::move(record));
}

void AddField(std::string& text, const std::string& field) {
  text += field;
  text += '\0';
}

std::string InputsDigest(const AnsiString& projectDigest, const std::string& settings) {
  std::string whole = "orvanta build inputs 1";
  whole += '\0';
  AddField(whole, projectDigest);
  whole += settings;
  return DigestHex(ContentDigest(whole));
}

// Empty for a file that cannot be read whole.
std::string FileDigest(const AnsiString& file) {
  std::string bytes;
  if (file.empty() || !ReadFileBytes(file, bytes)) return std::string();
  return DigestHex(ContentDigest(bytes));
}

// Every entry below the folder by name, kind, size and time: a file the
// user deleted, edited or added there since is another listing.
std::string FolderListing(const AnsiString& folder) {
  namespace fs = std::filesystem;
  std::vector<std::string> lines;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(ToOsPath(folder), fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::file_status status = it->symlink_status(ec);
    if (ec) return "unreadable";
    std::string line = it->path().string() + '\0' + std::to_string(static_cast<int>(status.type()));
    if (fs::is_regular_file(status)) {
      line += '\0' + std::to_string(it->file_size(ec));
      line += '\0' + std::to_string(it->last_write_time(ec).time_since_epoch().count());
    }
    lines.push_back(std::move(line));
  }
  if (ec) return "unreadable";
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) AddField(text, line);
  return text;
}

// The marks of what the project's check reads beside what the build's
// identity covers (another resource, the hardware, the watch pages): the
// check walks every item, and an error there fails the build as surely as
// one in a body. A covered subtree is passed over, and so is what a build
// makes of the project (the symbol caches), which marks the items above it;
// what those items hold themselves the identity reads.
void AddUncoveredMarks(const TCustomXItem* item, const std::unordered_set<const TCustomXItem*>& covered,
                       const std::unordered_set<const TCustomXItem*>& above, std::string& text,
                       std::uint64_t& latest) {
  if (!item || covered.count(item) || item->TypeId == kSymbolCacheType) return;
  if (!above.count(item)) {
    AddField(text, item->Name + '\0' + std::to_string(item->TreeStamp));
    latest = std::max(latest, item->TreeStamp);
    return;
  }
  for (int i = 0; i < item->GetChildCount(); ++i)
    AddUncoveredMarks(item->GetChild(i), covered, above, text, latest);
}

// `latest` gets the latest of the marks.
std::string UncoveredMarks(std::uint64_t& latest) {
  latest = 0;
  TAppSupport* support = GetAppSupport();
  TCustomXItem* root = support->GetProjectRoot();
  if (!root) return std::string();
  // The libraries' folder among them: the libraries' cache made and dropped
  // around every build marks it, and the identity reads each library.
  std::unordered_set<const TCustomXItem*> covered;
  for (const TCustomXItem* item :
       std::initializer_list<const TCustomXItem*>{support->GetCurrentPrograms(), support->GetCurrentDataTypes(),
                                                  support->GetCurrentGlobalVariables(), support->GetCurrentTaskConfig(),
                                                  TIOMapping::GetCurrent(), TLibraries::GetCurrent()})
    if (item) covered.insert(item);
  std::unordered_set<const TCustomXItem*> above;
  for (const TCustomXItem* item : covered)
    for (const TCustomXItem* up = item->Parent; up; up = up->Parent) above.insert(up);
  std::string text;
  AddUncoveredMarks(root, covered, above, text, latest);
  return text;
}

std::string OpeningText() {
  std::string text;
  const TCustomXItem* root = GetAppSupport()->GetProjectRoot();
  AddField(text, std::to_string(root ? static_cast<std::int64_t>(root->Id) : -1));
  AddField(text, std::to_string(reinterpret_cast<std::uintptr_t>(root)));
  std::uint64_t latest = 0;
  text += UncoveredMarks(latest);
  return text;
}

AnsiString CodeFileOf(const TDeviceRunInfo* runInfo) {
  return runInfo ? BuildAppCodeFileName(runInfo->Data.firmwareVersion, AnsiString()) : AnsiString();
}

// ---- the record kept across runs ----
//
// What the next run of the program finds of a build: the same checks as the
// record in memory, with the project's file standing for what only this
// opening holds. It is written only while the items the check reads beside
// the identity are, mark for mark, the ones last read from or written to
// that file, and that file is still that version; it is taken only under
// the same condition in the run that reads it, and for a file with the same
// digest. The words name their items by path.

constexpr const char* kKeptMagic = "orvanta last build 1";

static_assert(std::is_trivially_copyable_v<TCompilerInfo>, "the report is kept as its bytes");

struct TKeptBuild {
  std::string lasting;        // InputsDigest of the identity and the lasting settings
  std::string projectDigest;  // the project's file
  TBuildRecord record;
};

void AddSized(std::string& text, std::string_view field) {
  text += std::to_string(field.size());
  text += ':';
  text += field;
}

bool TakeSized(std::string_view& text, std::string& field) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 12) return false;
  std::size_t size = 0;
  for (std::size_t i = 0; i < colon; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    size = size * 10 + static_cast<std::size_t>(text[i] - '0');
  }
  if (size > text.size() - colon - 1) return false;
  field.assign(text.substr(colon + 1, size));
  text.remove_prefix(colon + 1 + size);
  return true;
}

TOwnFolders KeptBuildsFolder(bool make) {
  const AnsiString base = XdgFolder(TXdgFolder::Cache);
  if (make) ForceDirectories(base);
  return OpenOwnFolders(base, {"orvanta", "builds"}, make);
}

AnsiString KeptBuildName(const AnsiString& codeFile) { return DigestHex(ContentDigest(codeFile)) + ".last"; }

// The items of this opening are the ones the project's file, as it stands,
// was last read from or written to.
bool OpeningIsTheFile() {
  const TProjectFileManager* files = GetProjectFileManager();
  if (!files->ProjectOpen || files->OpenedStamp == 0 || !files->OpenedVersion.known ||
      !(TFileIdentity::Of(files->ProjectFileName) == files->OpenedVersion))
    return false;
  std::uint64_t latest = 0;
  UncoveredMarks(latest);
  return latest < files->OpenedStamp;
}

// The words, each naming its item by path; `named` false when a path would
// not find its item again.
std::string MessageFields(const std::vector<AnsiString>& records, bool& named) {
  TErrorMsgsMan kept;
  for (const AnsiString& record : records) kept.Messages->Add(record);
  const TCustomXItem* root = GetAppSupport()->GetProjectRoot();
  std::string text;
  std::int32_t item = 0, id = 0;
  int kind = 0;
  AnsiString type, line, column, words;
  named = true;
  while (kept.GetNextMessage(item, kind, type, line, column, id, words) == 0) {
    AnsiString path;
    if (item != 0) {
      // Only an item its path finds again is named by it.
      path = root ? BuildItemPath(item, root->Id) : AnsiString();
      const TCustomXItem* found = path.empty() ? nullptr : FindItemByPath(path, root->Id);
      if (!found || found->Id != item) named = false;
    }
    for (const std::string& field : {std::string(path), std::to_string(kind), std::string(line),
                                     std::string(column), std::to_string(id), std::string(words)})
      AddSized(text, field);
  }
  return text;
}

void DropKeptBuild(const AnsiString& codeFile) {
  if (codeFile.empty()) return;
  const TOwnFolders folder = KeptBuildsFolder(false);
  if (folder.refused.empty() && folder.folder.Descriptor() >= 0)
    ::unlinkat(folder.folder.Descriptor(), ToOsPath(KeptBuildName(codeFile)).c_str(), 0);
}

// `lasting`: the identity and the settings that last across openings, digested.
void WriteKeptBuild(const TBuildRecord& record, const std::string& lasting) {
  bool named = true;
  const std::string words = MessageFields(record.records, named);
  if (!named || !OpeningIsTheFile()) return DropKeptBuild(record.codeFile);
  const std::string projectDigest = FileDigest(GetProjectFileManager()->ProjectFileName);
  if (projectDigest.empty()) return DropKeptBuild(record.codeFile);
  std::string text;
  AddSized(text, kKeptMagic);
  for (const std::string* field : {&lasting, &projectDigest, &record.outside, &record.codeDigest, &record.folder})
    AddSized(text, *field);
  AddSized(text, std::string(record.codeFile));
  AddSized(text, std::string_view(reinterpret_cast<const char*>(&record.info), sizeof record.info));
  AddSized(text, std::to_string(record.records.size()));
  text += words;
  text += std::string(DigestHex(ContentDigest(text)));
  const TOwnFolders folder = KeptBuildsFolder(true);
  if (!folder.refused.empty() || folder.folder.Descriptor() < 0) return;
  TReplacingFile file(folder.folder, KeptBuildName(record.codeFile), 0600);
  if (!file.Write(text.data(), text.size()) || !file.Commit()) DropKeptBuild(record.codeFile);
}

// The kept record of the code file, when whole and its digest holds.
std::optional<TKeptBuild> ReadKeptBuild(const AnsiString& codeFile) {
  const TOwnFolders folder = KeptBuildsFolder(false);
  if (!folder.refused.empty() || folder.folder.Descriptor() < 0) return std::nullopt;
  std::string bytes;
  if (!ReadFileBytes(XdgFolder(TXdgFolder::Cache) + "/orvanta/builds/" + KeptBuildName(codeFile), bytes) ||
      bytes.size() < 64)
    return std::nullopt;
  const std::string body = bytes.substr(0, bytes.size() - 64);
  if (std::string(DigestHex(ContentDigest(body))) != bytes.substr(bytes.size() - 64)) return std::nullopt;
  std::string_view rest(body);
  std::string magic, codeName, info, count;
  TKeptBuild kept;
  TBuildRecord& record = kept.record;
  if (!TakeSized(rest, magic) || magic != kKeptMagic) return std::nullopt;
  for (std::string* field :
       {&kept.lasting, &kept.projectDigest, &record.outside, &record.codeDigest, &record.folder, &codeName, &info,
        &count})
    if (!TakeSized(rest, *field)) return std::nullopt;
  if (codeName != std::string(codeFile) || info.size() != sizeof record.info || count.empty() || count.size() > 6 ||
      !std::all_of(count.begin(), count.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  record.codeFile = codeFile;
  std::memcpy(&record.info, info.data(), sizeof record.info);
  const TCustomXItem* root = GetAppSupport()->GetProjectRoot();
  for (std::size_t n = std::stoul(count); n > 0; --n) {
    std::string path, kind, line, column, id, words;
    for (std::string* field : {&path, &kind, &line, &column, &id, &words})
      if (!TakeSized(rest, *field)) return std::nullopt;
    std::int32_t item = 0;
    if (!path.empty()) {
      const TCustomXItem* found = root ? FindItemByPath(path, root->Id) : nullptr;
      if (!found) return std::nullopt;
      item = found->Id;
    }
    TErrorMsgsMan one;
    one.AddMessage(static_cast<std::uint32_t>(item), std::atoi(id.c_str()), line, column, words,
                   std::atoi(kind.c_str()));
    if (one.Messages->Count() != 1) return std::nullopt;
    record.records.push_back(one.Messages->Strings(0));
  }
  if (!rest.empty()) return std::nullopt;
  return kept;
}

// The run information a build of the open project takes now: the device's,
// else the target firmware's, as the code file's name takes it.
TDeviceRunInfo* BuildRunInfo() {
  int error = 0;
  TDeviceRunInfo* runInfo = GetDeviceRunInfo(error);
  if (!runInfo) runInfo = DeviceExchange().GetTargetFirmware(error);
  return error == 0 ? runInfo : nullptr;
}

// The digest of what a build of the open project would read now.
AnsiString InputsNow() {
  TDeviceRunInfo* runInfo = BuildRunInfo();
  if (!runInfo) return AnsiString();
  TCplProcessN7 process(runInfo);
  process.TakeTargetQuietly();
  return InputsDigest(CalcBuildDigest(), process.IdentityInputsText());
}

// The inputs as one text, each headed by its kind; the location too or not.
std::string JoinedInputs(const std::vector<TBuildInput>& inputs, bool location) {
  std::string text;
  for (const TBuildInput& input : inputs) {
    if (!location && input.kind == kBuildInputLocation) continue;
    AddField(text, input.kind);
    text += input.text;
  }
  return text;
}

// Whether the image at `codeFile` carries the record of a build of `inputs`
// that wrote these very bytes, sealed by this user's program.
bool ImageRecordHolds(const AnsiString& codeFile, const std::string& inputs) {
  int error = 0;
  const std::unique_ptr<TCustomXItem> item =
      LoadDeviceCodeFile(codeFile, FileClassTypes().HasFlag3(kAppCodeFileClass), error);
  const auto* image = dynamic_cast<const TCustomAppDeviceCode*>(item.get());
  return image && ImageSealHolds(*image) && std::string(image->BuildInputs) == inputs;
}

}  // namespace

bool BuildInputsStandNow(const AnsiString& inputs, const AnsiString& outside) {
  if (inputs.empty() || inputs != InputsNow()) return false;
  return outside.empty() || CompileInputsStand(TCplProcessN7::BuildFolder(), outside);
}

void RecordAsCurrentBuild(TCustomAppDeviceCode& image) {
  image.BuildInputs = InputsNow();
  image.OutsideInputs.clear();
  image.BuildParts = BuildPartsNowForOpenProject();
  image.BuildSeal = AppImageSeal(image);
}

std::optional<AnsiString> TCplProcessN7::ImageInputs() const {
  // The image is the project's build when the project read the same from
  // the build's start to the image's writing: a change made while it ran
  // may be in the image in part, or not at all.
  if (!m_build_digest || !m_identity_inputs || m_start_identity != m_build_digest ||
      CalcBuildDigest() != *m_build_digest)
    return std::nullopt;
  return AnsiString(InputsDigest(*m_build_digest, *m_identity_inputs));
}

std::string TCplProcessN7::BuildSettingsText() {
  // The project as this opening holds it: the messages a build keeps name
  // its items by ids that the next opening gives anew, and the marks are
  // this run's. A record kept across runs stands for these by the project's
  // file (OpeningStands).
  std::string text = OpeningText();
  m_opening_size = text.size();
  const std::vector<TBuildInput> inputs = BuildInputs();
  m_identity_inputs = JoinedInputs(inputs, false);
  return text + JoinedInputs(inputs, true);
}

std::vector<TBuildInput> TCplProcessN7::BuildInputs(AnsiString* parts) {
  std::vector<TBuildInput> inputs;
  // Room for every part at once: each is filled through a reference to it.
  inputs.reserve(8);
  const auto part = [&inputs](const char* kind) -> std::string& {
    inputs.push_back({kind, std::string()});
    return inputs.back().text;
  };
  const auto number = [](std::string& text, std::int64_t v) { AddField(text, std::to_string(v)); };
  // Where the project and its image lie, and the program's own ways of
  // building (its installation's mode, the units the C is split into): the
  // up-to-date check reads them, the image's identity does not (a project
  // moved whole builds the same, and the program is the program).
  std::string& location = part(kBuildInputLocation);
  AddField(location, GetProjectFileManager()->ProjectFileName);
  AddField(location, CodeFileOf(m_run_info));
  number(location, GetAppInfo()->InstallMode);
  number(location, m_max_units);
  std::string& device = part("device");
  if (m_run_info) {
    const DeviceRunData& run = m_run_info->Data;
    AddField(device, run.familyName);
    for (const std::int64_t v : {std::int64_t{run.deviceId}, std::int64_t{run.firmwareId},
                                 std::int64_t{run.firmwareVersion}, std::int64_t{run.vendorId}})
      number(device, v);
  }
  std::string& library = part("device library");
  AddField(library, m_family_name);
  AddField(library, m_core_firmware);
  if (m_family) number(library, m_family->Data.stack_var_size);
  if (m_model) number(library, m_model->Data.device_slots);
  // The header carries each module's id, which the device library gives.
  if (const THardwareDevice* hardware = THardwareDevice::GetCurrent())
    for (const TModuleSlot& slot : hardware->Data.Modules) {
      const TDeviceModule* module =
          slot.ModuleName.empty() ? nullptr : FindFamilyModule(hardware->Data.DeviceFamily, slot.ModuleName);
      number(library, module ? module->Data.mid : -1);
    }
  AddField(library, "firmware");
  TInstalledInputs installed;
  if (m_firmware_spec) {
    const FirmwareSpecRecord& spec = m_firmware_spec->Data;
    for (const AnsiString* field : {&spec.firmware_name, &spec.processor, &spec.arm, &spec.ld_fname, &spec.CFLAGS,
                                    &spec.LDFLAGS})
      AddField(library, *field);
    for (const std::uint32_t v : {spec.dual_prog_area, spec.max_array_size, spec.max_array_dim, spec.app_tasks,
                                  spec.task_priorities, spec.sector, spec.flash_start_addr, spec.flash_len,
                                  spec.firmw_load_iaddr, spec.flash_reserved_area, spec.ram_start_addr, spec.ram_len})
      number(library, v);
    installed = InstalledBuildInputs(spec);
  }
  if (parts) {
    AddBuildPart(*parts, kPartProject, GetProjectFileManager()->ProjectFileName, std::string(CalcBuildDigest()));
    AddBuildPart(*parts, kPartDevice, m_run_info ? m_run_info->Data.familyName : AnsiString(), device);
    std::string options;
    if (m_firmware_spec) {
      AddField(options, m_firmware_spec->Data.CFLAGS);
      AddField(options, m_firmware_spec->Data.LDFLAGS);
    }
    AnsiString libraryFiles;
    for (const TSeededFile& file : SeededFiles())
      if (file.Kind == kSeededDeviceLibrary) libraryFiles += (libraryFiles.empty() ? "" : ", ") + file.Copy;
    // The options first: they are of the device library, and the finer name.
    AddBuildPart(*parts, kPartOptions, libraryFiles, options);
    AddBuildPart(*parts, kPartDeviceLibrary, libraryFiles, library);
    for (const auto& [file, text] : installed.toolFiles) AddBuildPart(*parts, kPartTool, file, text);
    for (const auto& [file, text] : installed.libraryFiles) AddBuildPart(*parts, kPartRuntimeLibrary, file, text);
    AddBuildPart(*parts, kPartLinkerTemplate, installed.templateFile, installed.linkerTemplate);
    AddBuildPart(*parts, kPartFirmwareImage, m_firmware_file, FileDigest(m_firmware_file));
  }
  part("tools") = std::move(installed.tools);
  part("run-time library") = std::move(installed.runtimeLibrary);
  part("linker template") = std::move(installed.linkerTemplate);
  // The image's symbols place the application: its bytes, wherever the
  // installation keeps it.
  std::string& firmware = part("firmware image");
  AddField(firmware, ExtractFileName(m_firmware_file));
  AddField(firmware, FileDigest(m_firmware_file));
  return inputs;
}

AnsiString TCplProcessN7::BuildPartLines() {
  AnsiString parts;
  BuildInputs(&parts);
  // Who built it and by which key: a seal that does not hold is then told
  // as another user's build, or one of a run that had no key of the user's.
  AddBuildPart(parts, kPartBuilder, UserText(geteuid()), std::string());
  AddBuildPart(parts, kPartSealKey, SealsWithUserKey() ? "user" : "run", std::string());
  return parts;
}

AnsiString BuildPartsNowForOpenProject() {
  TDeviceRunInfo* runInfo = BuildRunInfo();
  if (!runInfo) return AnsiString();
  TCplProcessN7 process(runInfo);
  process.TakeTargetQuietly();
  return process.BuildPartLines();
}


std::string TCplProcessN7::IdentityInputsText() { return JoinedInputs(BuildInputs(), false); }

std::vector<AnsiString> BuildInputKinds() {
  TCplProcessN7 process(nullptr);
  std::vector<AnsiString> kinds;
  for (const TBuildInput& input : process.BuildInputs())
    if (input.kind != kBuildInputLocation) kinds.push_back(input.kind);
  return kinds;
}

bool TCplProcessN7::LastBuildStands() {
  m_settings = BuildSettingsText();
  const AnsiString codeFile = CodeFileOf(m_run_info);
  if (codeFile.empty()) return false;
  const TBuildRecord* found = RecordOf(codeFile);
  std::optional<TKeptBuild> stored;
  // The project's identity walks every item it reaches: a build with no
  // record to hold it against (the first of a project, or of a code file),
  // or whose project file is no longer the one the record was made from (a
  // project edited and saved since), leaves it to the build, which takes it
  // once the symbol caches are made.
  std::optional<AnsiString> taken;
  const auto identityNow = [&taken]() -> const AnsiString& {
    if (!taken) taken = CalcBuildDigest();
    return *taken;
  };
  if (!found || InputsDigest(identityNow(), *m_settings) != found->inputs) {
    // The first build of this opening (the one in memory was another's):
    // the record an earlier opening or run kept, the latest of the file.
    stored = ReadKeptBuild(codeFile);
    if (!stored || !OpeningIsTheFile() ||
        FileDigest(GetProjectFileManager()->ProjectFileName) != stored->projectDigest ||
        InputsDigest(identityNow(), m_settings->substr(m_opening_size)) != stored->lasting)
      return false;
    stored->record.inputs = InputsDigest(identityNow(), *m_settings);
    found = &stored->record;
  }
  const TBuildRecord& last = *found;
  // A record an earlier run kept: this run wrote no code file, so the one at
  // the name is taken as the build's only when it is the user's alone, as a
  // download judges one, and then counts as written for the send that follows.
  if (stored && KeepOwnFileAsWritten(codeFile) != 0) return false;
  // The code file at its name is the one that build wrote, byte for byte.
  if (WrittenFileStands(codeFile) != 0 || FileDigest(codeFile) != last.codeDigest) return false;
  if (GetAppInfo()->InstallMode != 0 && FolderListing(BuildFolder()) != last.folder) return false;
  if (!CompileInputsStand(BuildFolder(), last.outside)) return false;
  // A code file no download takes for the project's build (one an earlier
  // program wrote without its build's record) is made again: nothing else
  // would ever make it one.
  if (!m_identity_inputs || !ImageRecordHolds(codeFile, InputsDigest(identityNow(), *m_identity_inputs))) return false;

  *GetCompilerInfo() = last.info;
  // The words of that build, warnings and notes, are this build's words.
  TErrorMsgsMan kept;
  for (const AnsiString& record : last.records) kept.Messages->Add(record);
  TErrorMsgsMan* list = TErrorMsgsMan::Instance();
  std::int32_t item = 0, id = 0;
  int kind = 0;
  AnsiString type, line, column, text;
  while (kept.GetNextMessage(item, kind, type, line, column, id, text) == 0)
    list->AddMessage(static_cast<std::uint32_t>(item), id, line, column, text, kind);
  list->AddMessage(0, kMsgBuildUpToDate, AnsiString(), AnsiString(), MessageTextWith(kMsgBuildUpToDate, {codeFile}),
                   2);
  // The next build of this opening asks the record in memory.
  if (stored) KeepRecord(std::move(stored->record));
  return true;
}

void TCplProcessN7::ForgetLastBuild() {
  const AnsiString codeFile = CodeFileOf(m_run_info);
  DropRecordOf(codeFile);
  DropKeptBuild(codeFile);
  if (!m_settings) m_settings = BuildSettingsText();
}

void TCplProcessN7::KeepLastBuild() {
  TBuildRecord record;
  // A build whose compiles' reads are not known whole (no object cache)
  // cannot be told unchanged: the next one makes everything again.
  if (!m_build_digest || !m_outside_inputs || !m_settings) return;
  record.inputs = InputsDigest(*m_build_digest, *m_settings);
  record.outside = *m_outside_inputs;
  record.codeFile = CodeFileOf(m_run_info);
  record.codeDigest = FileDigest(record.codeFile);
  if (record.codeDigest.empty()) return;
  if (GetAppInfo()->InstallMode != 0) record.folder = FolderListing(BuildFolder());
  record.info = *GetCompilerInfo();
  const TErrorMsgsMan* list = TErrorMsgsMan::Instance();
  // A build that made its code file said no error; what it said is kept.
  for (int i = 0; i < list->Messages->Count(); ++i) record.records.push_back(list->Messages->Strings(i));
  record.opening = m_settings->substr(0, m_opening_size);
  record.lasting = InputsDigest(*m_build_digest, m_settings->substr(m_opening_size));
  WriteKeptBuild(record, record.lasting);
  KeepRecord(std::move(record));
}

void TCplProcessN7::ProjectFileWritten() {
  // A build made before the save, of items the save wrote as they were
  // built, stands for the file as it is now.
  const std::string opening = OpeningText();
  for (const TBuildRecord& record : Records())
    if (!record.lasting.empty() && record.opening == opening) WriteKeptBuild(record, record.lasting);
}
