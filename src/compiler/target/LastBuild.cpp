// The last build of each code file in the process's life and whether it
// stands for the next one: an F9 with nothing changed costs a look at what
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
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "devices/DeviceRunInfo.h"
#include "model/ErrorMsgsMan.h"
#include "project/ContentDigest.h"
#include "project/Libraries.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <unordered_set>

namespace {

constexpr int kMsgBuildUpToDate = 42600;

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
                       const std::unordered_set<const TCustomXItem*>& above, std::string& text) {
  if (!item || covered.count(item) || item->TypeId == kSymbolCacheType) return;
  if (!above.count(item)) {
    AddField(text, item->Name + '\0' + std::to_string(item->TreeStamp));
    return;
  }
  for (int i = 0; i < item->GetChildCount(); ++i) AddUncoveredMarks(item->GetChild(i), covered, above, text);
}

std::string UncoveredMarks() {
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
  AddUncoveredMarks(root, covered, above, text);
  return text;
}

AnsiString CodeFileOf(const TDeviceRunInfo* runInfo) {
  return runInfo ? BuildAppCodeFileName(runInfo->Data.firmwareVersion, AnsiString()) : AnsiString();
}

}  // namespace

std::string TCplProcessN7::BuildSettingsText() {
  std::string text;
  const auto number = [&text](std::int64_t v) { AddField(text, std::to_string(v)); };
  // The project as this opening holds it: the messages a build keeps name
  // its items by ids that the next opening gives anew.
  AddField(text, GetProjectFileManager()->ProjectFileName);
  const TCustomXItem* root = GetAppSupport()->GetProjectRoot();
  number(root ? static_cast<std::int64_t>(root->Id) : -1);
  AddField(text, std::to_string(reinterpret_cast<std::uintptr_t>(root)));
  AddField(text, CodeFileOf(m_run_info));
  text += UncoveredMarks();
  number(GetAppInfo()->InstallMode);
  number(m_max_units);
  if (m_run_info) {
    const DeviceRunData& run = m_run_info->Data;
    AddField(text, run.familyName);
    for (const std::int64_t v : {std::int64_t{run.deviceId}, std::int64_t{run.firmwareId},
                                 std::int64_t{run.firmwareVersion}, std::int64_t{run.vendorId}})
      number(v);
  }
  AddField(text, m_family_name);
  AddField(text, m_core_firmware);
  if (m_family) number(m_family->Data.stack_var_size);
  if (m_model) number(m_model->Data.device_slots);
  // The header carries each module's id, which the device library gives.
  if (const THardwareDevice* device = THardwareDevice::GetCurrent())
    for (const TModuleSlot& slot : device->Data.Modules) {
      const TDeviceModule* module =
          slot.ModuleName.empty() ? nullptr : FindFamilyModule(device->Data.DeviceFamily, slot.ModuleName);
      number(module ? module->Data.mid : -1);
    }
  AddField(text, "firmware");
  if (m_firmware_spec) {
    const FirmwareSpecRecord& spec = m_firmware_spec->Data;
    for (const AnsiString* field : {&spec.firmware_name, &spec.processor, &spec.arm, &spec.ld_fname, &spec.CFLAGS,
                                    &spec.LDFLAGS})
      AddField(text, *field);
    for (const std::uint32_t v : {spec.dual_prog_area, spec.max_array_size, spec.max_array_dim, spec.app_tasks,
                                  spec.task_priorities, spec.sector, spec.flash_start_addr, spec.flash_len,
                                  spec.firmw_load_iaddr, spec.flash_reserved_area, spec.ram_start_addr, spec.ram_len})
      number(v);
    text += InstalledBuildInputs(spec);
  }
  // The image's symbols place the application.
  AddField(text, m_firmware_file);
  AddField(text, FileDigest(m_firmware_file));
  return text;
}

bool TCplProcessN7::LastBuildStands() {
  m_settings = BuildSettingsText();
  const AnsiString codeFile = CodeFileOf(m_run_info);
  const TBuildRecord* found = codeFile.empty() ? nullptr : RecordOf(codeFile);
  if (!found) return false;
  const TBuildRecord& last = *found;
  if (InputsDigest(CalcBuildDigest(), *m_settings) != last.inputs) return false;
  // The code file at its name is the one that build wrote, byte for byte.
  if (WrittenFileStands(codeFile) != 0 || FileDigest(codeFile) != last.codeDigest) return false;
  if (GetAppInfo()->InstallMode != 0 && FolderListing(BuildFolder()) != last.folder) return false;
  if (!CompileInputsStand(BuildFolder(), last.outside)) return false;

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
  return true;
}

void TCplProcessN7::ForgetLastBuild() {
  DropRecordOf(CodeFileOf(m_run_info));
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
  DropRecordOf(record.codeFile);
  std::vector<TBuildRecord>& records = Records();
  if (records.size() >= kKeptRecords) records.erase(records.begin());
  records.push_back(std::move(record));
}
