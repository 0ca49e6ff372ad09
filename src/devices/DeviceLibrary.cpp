#include "devices/DeviceLibrary.h"

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceLibraryItems.h"
#include "items/CustomXItem.h"
#include "items/FileClassTypes.h"
#include "items/LoadedItems.h"
#include "model/DeviceLibraryHooks.h"
#include "model/DeviceLibraryLookup.h"
#include "sys/StringList.h"

#include <cstring>
#include <memory>
#include <vector>

#ifndef ORV_RELEASE_FAMILY
#define ORV_RELEASE_FAMILY "ORVSIM"
#endif

namespace {

constexpr int kMsgNoLibrary = 35109;
constexpr int kMsgNoFamily = 35110;
constexpr int kMsgLibraryLoadFailed = 35117;
constexpr int kMsgLibraryNotFound = 35119;

// The library's roots are loaded items of their own: looking at the roots
// first spares a walk through every loaded tree on each query; only a
// specification held inside another tree needs that walk.
TCustomXItem* FirstOfType(int rootType, bool rootsOnly, int containerType) {
  ItemId id = LoadedItems().FindRootIdOfType(rootType);
  if (id == 0 && !rootsOnly) id = LoadedItems().FindIdOfType(rootType);
  if (id == 0) return nullptr;
  TCustomXItem* root = FindItemById(id);
  return root ? root->FindDescendantOfType(containerType) : nullptr;
}

template <class T>
T* ChildAt(const TCustomXItem* parent, int index) {
  return dynamic_cast<T*>(parent->GetChild(index));
}

}  // namespace

// ---------------------------------------------------------------- containers

TDevicesFamilies* GetDevicesFamilies() { return dynamic_cast<TDevicesFamilies*>(FirstOfType(50000, false, 50100)); }
TDevicesModules* FindDevicesModules() { return dynamic_cast<TDevicesModules*>(FirstOfType(51000, true, 51100)); }
TChannelTypes* FindChannelTypes() { return dynamic_cast<TChannelTypes*>(FirstOfType(51000, true, 52000)); }
TDevicesModules* GetDevicesModules() { return dynamic_cast<TDevicesModules*>(FirstOfType(51000, false, 51100)); }
TChannelTypes* GetChannelTypes() { return dynamic_cast<TChannelTypes*>(FirstOfType(51000, false, 52000)); }
TChannelClasses* GetChannelClasses() { return dynamic_cast<TChannelClasses*>(FirstOfType(51000, false, 51400)); }
TDeviceFirmwaresSpec* GetFirmwaresSpec() {
  return dynamic_cast<TDeviceFirmwaresSpec*>(FirstOfType(50000, false, 50900));
}

TChannelType* FindChannelType(const AnsiString& name) {
  const TChannelTypes* types = FindChannelTypes();
  for (int i = 0; types && i < types->GetChildCount(); ++i)
    if (auto* type = ChildAt<TChannelType>(types, i); type && type->Name == name) return type;
  return nullptr;
}

TChannelClass* FindChannelClass(const AnsiString& name) {
  const TChannelClasses* classes = GetChannelClasses();
  return classes ? classes->FindChannelClass(name) : nullptr;
}

TDeviceFirmwareSpec* FindFirmwareSpec(const AnsiString& firmwareName) {
  const TDeviceFirmwaresSpec* specs = GetFirmwaresSpec();
  for (int i = 0; specs && i < specs->GetChildCount(); ++i)
    if (auto* spec = ChildAt<TDeviceFirmwareSpec>(specs, i); spec && spec->Data.firmware_name == firmwareName)
      return spec;
  return nullptr;
}

// ---------------------------------------------------------------- families

const char* ReleaseFamilyName() { return ORV_RELEASE_FAMILY; }

TDevicesFamily* FindDevicesFamily(const AnsiString& familyName) {
  const TDevicesFamilies* families = GetDevicesFamilies();
  for (int i = 0; families && i < families->GetChildCount(); ++i)
    if (auto* f = ChildAt<TDevicesFamily>(families, i); f && f->Data.family_name == familyName) return f;
  return nullptr;
}

TDeviceModel* FindDeviceModel(const AnsiString& familyName, const AnsiString& modelName) {
  const TDevicesFamily* family = FindDevicesFamily(familyName);
  for (int i = 0; family && i < family->GetChildCount(); ++i)
    if (auto* m = ChildAt<TDeviceModel>(family, i); m && m->Data.model_name == modelName) return m;
  return nullptr;
}

TDevicesFamily* GetFamilyModelNames(const AnsiString& familyName, TStrings* list) {
  TDevicesFamily* family = FindDevicesFamily(familyName);
  for (int i = 0; family && list && i < family->GetChildCount(); ++i)
    if (auto* m = ChildAt<TDeviceModel>(family, i)) list->Add(m->Data.model_name);
  return family;
}

namespace {

bool IsProductionFamily(const TDevicesFamily& f) {
  if (f.Data.family_name != ReleaseFamilyName()) return false;
  const int mode = GetAppSupport()->Mode;
  if (mode == 0 || mode == 1) return true;
  return f.Data.prod_state == "PROD" && f.Data.dev_type == "PLC";
}

}  // namespace

namespace {
AnsiString& ExcludedFamily() {
  static AnsiString name;
  return name;
}
}  // namespace

void SetExcludedProductionFamily(const AnsiString& familyName) { ExcludedFamily() = familyName; }
const AnsiString& ExcludedProductionFamily() { return ExcludedFamily(); }

void ListProductionFamilies(TStrings* list) {
  const TDevicesFamilies* families = GetDevicesFamilies();
  const int mode = GetAppSupport()->Mode;
  for (int i = 0; families && list && i < families->GetChildCount(); ++i) {
    auto* f = ChildAt<TDevicesFamily>(families, i);
    if (!f || (!ExcludedFamily().empty() && f->Data.family_name == ExcludedFamily())) continue;
    if (mode == 0 || mode == 1 || (f->Data.prod_state == "PROD" && f->Data.dev_type == "PLC"))
      list->Add(f->Data.family_name);
  }
}

void GetProductionFamilyNames(TStrings* list) {
  const TDevicesFamilies* families = GetDevicesFamilies();
  for (int i = 0; families && list && i < families->GetChildCount(); ++i)
    if (auto* f = ChildAt<TDevicesFamily>(families, i); f && IsProductionFamily(*f)) list->Add(f->Data.family_name);
}

bool FamilyHasCore(const AnsiString& familyName, const AnsiString& coreName) {
  const TDevicesFamily* family = FindDevicesFamily(familyName);
  return family && family->HasCore(coreName);
}

int LibraryFamilyNameById(std::uint16_t deviceId, AnsiString& familyName) {
  const TDevicesFamilies* families = GetDevicesFamilies();
  if (!families) return kMsgNoLibrary;
  for (int i = 0; i < families->GetChildCount(); ++i)
    if (auto* f = ChildAt<TDevicesFamily>(families, i); f && f->Data.family_id == (deviceId >> 8)) {
      familyName = f->Data.family_name;
      return 0;
    }
  return kMsgNoFamily;
}

int LibraryDeviceNames(std::uint16_t deviceId, AnsiString& familyName, AnsiString& modelName) {
  modelName.clear();
  familyName.clear();
  const TDevicesFamilies* families = GetDevicesFamilies();
  if (!families) return kMsgNoLibrary;
  for (int i = 0; i < families->GetChildCount(); ++i) {
    auto* f = ChildAt<TDevicesFamily>(families, i);
    if (!f || f->Data.family_id != (deviceId >> 8)) continue;
    familyName = f->Data.family_name;
    for (int m = 0; m < f->GetChildCount(); ++m)
      if (auto* model = ChildAt<TDeviceModel>(f, m); model && model->Data.model_id == (deviceId & 0xFFu)) {
        modelName = model->Data.model_name;
        break;
      }
    return 0;
  }
  return kMsgNoFamily;
}

// ---------------------------------------------------------------- cores

namespace {

const TCoreModel* CoreById(std::int32_t coreId) {
  const TDevicesFamilies* families = GetDevicesFamilies();
  if (!families) return nullptr;
  for (const TCoreModel& c : families->Data.cores)
    if (c.core_id == coreId) return &c;
  return nullptr;
}

}  // namespace

std::int32_t GetCoreIdByName(const AnsiString& coreName) {
  if (const TDevicesFamilies* families = GetDevicesFamilies())
    for (const TCoreModel& c : families->Data.cores)
      if (c.core_name == coreName) return c.core_id;
  return 0;
}

AnsiString GetCoreFirmwareName(std::int32_t coreId) {
  const TCoreModel* c = CoreById(coreId);
  return c ? c->firmware_name : AnsiString();
}

AnsiString GetCoreName(std::int32_t coreId) {
  const TCoreModel* c = CoreById(coreId);
  return c ? c->core_name : AnsiString("?");
}

AnsiString GetCoreSidById(std::int32_t coreId) {
  const TCoreModel* c = CoreById(coreId);
  return c ? c->core_sid : AnsiString("?");
}

AnsiString GetCoreSuffixById(std::int32_t coreId) {
  const TCoreModel* c = CoreById(coreId);
  return c ? c->core_sufix : AnsiString("?");
}

AnsiString FindCoreNameBySidAndSuffix(const AnsiString& sid, const AnsiString& suffix) {
  if (const TDevicesFamilies* families = GetDevicesFamilies())
    for (const TCoreModel& c : families->Data.cores)
      if (c.core_sid == sid && c.core_sufix == suffix) return c.core_name;
  return "?";
}

// ---------------------------------------------------------------- modules

TDeviceModule* FindModuleSpec(const AnsiString& moduleName) {
  const TDevicesModules* modules = FindDevicesModules();
  return modules ? modules->FindModule(StripRemPrefix(moduleName)) : nullptr;
}

TDeviceModule* FindFamilyModule(const AnsiString& familyName, const AnsiString& moduleName) {
  TDeviceModule* module = FindModuleSpec(moduleName);
  return module && module->IsLinkedTo(familyName) ? module : nullptr;
}

TDeviceModule* FindModuleSpecById(const AnsiString& familyName, std::int32_t moduleId) {
  const TDevicesModules* modules = FindDevicesModules();
  for (int i = 0; modules && i < modules->GetChildCount(); ++i)
    if (auto* m = ChildAt<TDeviceModule>(modules, i); m && m->Data.mid == moduleId && m->IsLinkedTo(familyName))
      return m;
  return nullptr;
}

int GetSlotModuleOffer(const TDeviceModel* model, int slot, int appMode, TStrings* shownNames,
                       TStrings* moduleNames) {
  if (!model) return -1;
  const TAvailableModules* available = nullptr;
  for (int i = 0; i < model->GetChildCount() && !available; ++i) available = ChildAt<TAvailableModules>(model, i);
  if (!available) return -1;
  const std::uint64_t slots = static_cast<std::uint64_t>(model->Data.device_slots) + model->Data.virtual_slots;
  if (slot < 0 || static_cast<std::uint64_t>(slot) >= slots) return 0;
  const bool local = static_cast<std::uint32_t>(slot) < model->Data.device_slots;
  // Both lists search as the caller's lists do: ignoring case.
  TStringList shown, modules;
  const TDevicesModules* specs = GetDevicesModules();
  for (const TAvailModuleEntry& e : available->Entries) {
    const TDeviceModule* spec = specs ? specs->FindModule(StripRemPrefix(e.mod_name)) : nullptr;
    if (!spec || !(spec->Data.prod_state == "PROD" || appMode == 1 || appMode == 0)) continue;
    if (e.mod_type != (local ? "local" : "remote")) continue;
    shown.Add(e.show_name);
    modules.Add(e.mod_name);
  }
  // A remote slot has no rules, even when a slot reference carries its number.
  for (int i = 0; local && i < model->GetChildCount(); ++i) {
    const auto* ref = ChildAt<TSlotReference>(model, i);
    if (!ref || ref->slot_number != slot) continue;
    std::vector<AnsiString> includes;
    bool hasIncludes = false;
    for (int r = 0; r < ref->GetChildCount(); ++r) {
      auto* rule = ChildAt<TSlotModuleRule>(ref, r);
      if (!rule) continue;
      if (rule->IsOfType(50501)) {
        hasIncludes = true;
        includes.push_back(rule->ModulesName);
      } else if (const int at = shown.IndexOf(rule->ModulesName); at >= 0) {
        shown.Delete(at);
        modules.Delete(at);
      }
    }
    for (int at = 0; hasIncludes && at < shown.Count();) {
      bool kept = false;
      for (const AnsiString& inc : includes) kept = kept || inc == shown.Strings(at);
      if (kept) {
        ++at;
      } else {
        shown.Delete(at);
        modules.Delete(at);
      }
    }
    break;
  }
  for (int i = 0; i < shown.Count(); ++i) {
    if (shownNames) shownNames->Add(shown.Strings(i));
    if (moduleNames) moduleNames->Add(modules.Strings(i));
  }
  return 0;
}

void GetSlotModuleNames(const TDeviceModel* model, int slot, TStrings* list) {
  if (list) GetSlotModuleOffer(model, slot, 1, list, nullptr);
}

bool IsDocumentationLink(const AnsiString& text) {
  std::size_t scheme = 0;
  for (const char* s : {"https://", "http://", "mailto:"})
    if (text.rfind(s, 0) == 0) scheme = std::strlen(s);
  bool ok = scheme != 0 && text.size() > scheme;
  for (unsigned char c : text)
    if (c <= 32 || c == 127) ok = false;
  if (!ok)
    if (TDebugEventLogger* log = GetDebugLog()->Logger)
      log->Log("Device library: documentation link \"" + text.substr(0, 200) + "\" refused", lcWarning);
  return ok;
}

// ---------------------------------------------------------------- firmware id

std::int32_t GetFirmwareGenerationId(const AnsiString& name) {
  if (const TDeviceFirmwaresSpec* s = GetFirmwaresSpec())
    for (const TFirmGenEntry& g : s->Data.generations)
      if (g.gen_name == name) return g.gen_id;
  return 0;
}

std::int32_t GetFirmwareClassId(const AnsiString& name) {
  if (const TDeviceFirmwaresSpec* s = GetFirmwaresSpec())
    for (const TFClassEntry& c : s->Data.fclasses)
      if (c.fclass_name == name) return c.fclass_id;
  return 0;
}

AnsiString GetGenNameById(std::int32_t id) {
  if (const TDeviceFirmwaresSpec* s = GetFirmwaresSpec())
    for (const TFirmGenEntry& g : s->Data.generations)
      if (g.gen_id == id) return g.gen_name;
  return "?";
}

AnsiString GetFClassNameById(std::int32_t id) {
  if (const TDeviceFirmwaresSpec* s = GetFirmwaresSpec())
    for (const TFClassEntry& c : s->Data.fclasses)
      if (c.fclass_id == id) return c.fclass_name;
  return "?";
}

int AddFirmwareGenerationNames(TStrings* list) {
  const TDeviceFirmwaresSpec* s = GetFirmwaresSpec();
  if (!s || !list) return -1;
  for (const TFirmGenEntry& g : s->Data.generations) list->Add(g.gen_name);
  return 0;
}

int AddFirmwareClassNames(TStrings* list) {
  const TDeviceFirmwaresSpec* s = GetFirmwaresSpec();
  if (!s || !list) return -1;
  for (const TFClassEntry& c : s->Data.fclasses) list->Add(c.fclass_name);
  return 0;
}

std::uint16_t ComposeFirmwareId(const AnsiString& generation, const AnsiString& fclass, const AnsiString& sid,
                                const AnsiString& suffix) {
  const std::uint32_t core = static_cast<std::uint32_t>(GetCoreIdByName(FindCoreNameBySidAndSuffix(sid, suffix)));
  const std::uint32_t gen = static_cast<std::uint32_t>(GetFirmwareGenerationId(generation));
  const std::uint32_t cls = static_cast<std::uint32_t>(GetFirmwareClassId(fclass));
  return static_cast<std::uint16_t>((gen & 31) << 11 | (cls & 63) << 5 | (core & 31));
}

AnsiString LibraryFirmwareIdToName(std::uint16_t id, const AnsiString& separator) {
  return GetGenNameById(id >> 11) + GetFClassNameById(id >> 5 & 63) + separator + GetCoreSidById(id & 31) +
         separator + GetCoreSuffixById(id & 31);
}

namespace {

bool IsBlank(char c) { return c >= 1 && static_cast<unsigned char>(c) <= 32; }

// Blanks separate items as the separator does; a quoted item may hold either,
// a doubled quote standing for one. The text ends at its first zero byte.
std::vector<AnsiString> SplitFirmwareText(const AnsiString& whole, char separator) {
  const AnsiString text = whole.substr(0, whole.find('\0'));
  std::vector<AnsiString> items;
  std::size_t p = 0;
  const std::size_t n = text.size();
  while (p < n && IsBlank(text[p])) ++p;
  while (p < n) {
    AnsiString item;
    if (text[p] == '"') {
      ++p;
      while (p < n) {
        if (text[p] == '"') {
          if (p + 1 < n && text[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += text[p++];
      }
    } else {
      const std::size_t start = p;
      while (p < n && text[p] != separator && static_cast<unsigned char>(text[p]) > 32) ++p;
      item = text.substr(start, p - start);
    }
    items.push_back(std::move(item));
    while (p < n && IsBlank(text[p])) ++p;
    if (p < n && text[p] == separator) {
      ++p;
      while (p < n && IsBlank(text[p])) ++p;
      if (p >= n) items.emplace_back();
    }
  }
  return items;
}

}  // namespace

int TryFirmwareNameToId(const AnsiString& text, const AnsiString& separator, std::uint16_t& id) {
  id = 0;
  if (separator.empty()) return -1;
  const std::vector<AnsiString> items = SplitFirmwareText(text, separator[0]);
  if (items.size() < 3) return -1;
  const AnsiString generation = items[0].substr(0, 2);
  const AnsiString fclass = items[0].size() > 2 ? items[0].substr(2, 10) : AnsiString();
  id = ComposeFirmwareId(generation, fclass, items[1], items[2]);
  return 0;
}

std::uint16_t FirmwareNameToId(const AnsiString& text, const AnsiString& separator) {
  std::uint16_t id = 0;
  TryFirmwareNameToId(text, separator, id);
  return id;
}

// ---------------------------------------------------------------- checks

int ValidateDevicesLibrary() {
  const TDevicesFamilies* families = GetDevicesFamilies();
  for (int f = 0; families && f < families->GetChildCount(); ++f) {
    const auto* family = ChildAt<TDevicesFamily>(families, f);
    if (!family || !IsProductionFamily(*family)) continue;
    const AnsiString& familyName = family->Data.family_name;
    for (int m = 0; m < family->GetChildCount(); ++m) {
      const auto* model = ChildAt<TDeviceModel>(family, m);
      if (!model) continue;
      for (int s = 0; s < model->GetChildCount(); ++s) {
        const auto* ref = ChildAt<TSlotReference>(model, s);
        if (!ref) continue;
        for (int r = 0; r < ref->GetChildCount(); ++r) {
          auto* rule = ChildAt<TSlotModuleRule>(ref, r);
          if (!rule || !rule->IsOfType(50501) || rule->IsOfType(50502)) continue;
          if (FindFamilyModule(familyName, rule->ModulesName)) continue;
          const AnsiString text = "fam\355lia: " + familyName + " modulo: " + rule->ModulesName +
                                  "||family: " + familyName + " module: " + rule->ModulesName;
          SetMessageParam(0, TextForLanguage(text, -1), false);
          return kMsgLibraryLoadFailed;
        }
      }
    }
  }
  return 0;
}

int CheckDeviceLibrary() {
  TDevicesFamilies* families = GetDevicesFamilies();
  if (!families) return kMsgLibraryNotFound;
  if (const int r = families->CheckModels()) return r;
  return ValidateDevicesLibrary();
}

namespace {

constexpr int kFileNotFoundUnnamed = 15471;
constexpr int kFileNotFoundNamed = 15202;

int PackOneClass(int fileClass) {
  TFileClassTypes& classes = FileClassTypes();
  const AnsiString ext = classes.GetExtension(fileClass);
  int err = 0;
  const AnsiString folder = GetAppPaths()->GetAppDataSubfolder(classes.GetName(fileClass) + "/", err, false);
  if (err != 0) return err;
  const AnsiString packed = folder + GetAppInfo()->ProductName + ext;
  AnsiString plainExt = ext;
  if (plainExt.size() >= 4) plainExt[3] = 'l';
  const AnsiString plain = folder + GetAppInfo()->ProductName + plainExt;
  MessageId rc = 0;
  std::unique_ptr<TCustomXItem> root(GetProjectFileManager()->LoadItemFile(plain, false, -1, rc));
  // "File not found" would not say which of the library's files is missing.
  if (rc == kFileNotFoundUnnamed) {
    SetMessageParam(0, plain);
    return kFileNotFoundNamed;
  }
  if (rc != 0 || !root) return rc != 0 ? rc : -1;
  SetZeroIds(true);
  rc = GetProjectFileManager()->SaveItemFile(packed, fileClass, root.get(), classes.HasFlag3(fileClass), -35);
  SetZeroIds(false);
  return rc;
}

}  // namespace

int PackDeviceSpecFiles() {
  const int rc = PackOneClass(0);
  return rc != 0 ? rc : PackOneClass(1);
}

// ---------------------------------------------------------------- registration

namespace {

class TLoadedDeviceLibrary : public IDeviceLibraryLookup {
 public:
  bool ChannelClassNames(std::vector<AnsiString>& names) override {
    const TChannelClasses* classes = GetChannelClasses();
    if (!classes) return false;
    for (int i = 0; i < classes->GetChildCount(); ++i)
      if (const TCustomXItem* c = classes->GetChild(i)) names.push_back(c->Name);
    return true;
  }

  bool ModuleChannels(const AnsiString& family, const AnsiString& module,
                      std::vector<TModuleChannelInfo>& channels) override {
    const TDeviceModule* spec = ::FindFamilyModule(family, module);
    if (!spec) return false;
    for (int i = 0; i < spec->GetChildCount(); ++i) {
      const auto* channel = ChildAt<TDeviceChannel>(spec, i);
      if (!channel) continue;
      TModuleChannelInfo info;
      if (const TChannelType* type = ::FindChannelType(channel->Data.channel_type)) {
        info.HasChannelType = true;
        info.ClassChannel = type->Data.class_channel;
      }
      channels.push_back(std::move(info));
    }
    return true;
  }

  bool FindDevicesFamily(const AnsiString& family, std::int32_t& modIodSize) override {
    const TDevicesFamily* f = ::FindDevicesFamily(family);
    if (!f) return false;
    modIodSize = f->Data.mod_iod_size;
    return true;
  }

  bool FindDeviceModel(const AnsiString& family, const AnsiString& model) override {
    return ::FindDeviceModel(family, model) != nullptr;
  }

  bool FindFamilyModule(const AnsiString& family, const AnsiString& module, TFamilyModuleSpec& spec) override {
    return Describe(::FindFamilyModule(family, module), spec);
  }

  bool FindChannelType(const AnsiString& name, TChannelTypeSpec& spec) override {
    const TChannelType* type = ::FindChannelType(name);
    if (!type) return false;
    spec.ClassChannel = type->Data.class_channel;
    spec.Prefix = type->Data.prefix;
    spec.Desc = type->Data.desc;
    spec.Signals.clear();
    for (int i = 0; i < type->GetChildCount(); ++i)
      if (const auto* s = ChildAt<TChannelSignal>(type, i))
        spec.Signals.push_back({s->Data.name_sufix, s->Data.iecvar, s->Data.i_iecvar, s->Data.desc, s->Data.addr_prefix});
    return true;
  }

  bool FindChannelClass(const AnsiString& name, TChannelClassSpec& spec) override {
    const TChannelClass* cls = ::FindChannelClass(name);
    if (!cls) return false;
    spec.Dir = cls->Data.dir;
    spec.IoDim = cls->Data.io_dim;
    return true;
  }

  bool FirmwareTaskLimits(const AnsiString& family, std::int32_t& appTasks, std::int32_t& taskPriorities) override {
    const TDevicesFamily* f = ::FindDevicesFamily(family);
    if (!f) return false;
    const TDeviceFirmwareSpec* spec = ::FindFirmwareSpec(GetCoreFirmwareName(GetCoreIdByName(f->Data.def_core)));
    if (!spec) return false;
    appTasks = static_cast<std::int32_t>(spec->Data.app_tasks);
    taskPriorities = static_cast<std::int32_t>(spec->Data.task_priorities);
    return true;
  }

  int GetDeviceNames(std::uint16_t deviceId, AnsiString& familyName, AnsiString& modelName) override {
    return LibraryDeviceNames(deviceId, familyName, modelName);
  }

  int GetFamilyNameById(std::uint16_t deviceId, AnsiString& familyName) override {
    return LibraryFamilyNameById(deviceId, familyName);
  }

  void FirmwareIdToName(std::uint16_t firmwareId, const AnsiString& separator, AnsiString& text) override {
    text = LibraryFirmwareIdToName(firmwareId, separator);
  }

  bool FindFamilyModuleById(const AnsiString& familyName, int moduleId, TFamilyModuleSpec& spec) override {
    return Describe(FindModuleSpecById(familyName, moduleId), spec);
  }

 private:
  static bool Describe(const TDeviceModule* module, TFamilyModuleSpec& spec) {
    if (!module) return false;
    spec.ModuleName = module->Data.module_name;
    spec.ChannelTypes.clear();
    for (int i = 0; i < module->GetChildCount(); ++i)
      if (const auto* channel = ChildAt<TDeviceChannel>(module, i)) spec.ChannelTypes.push_back(channel->Data.channel_type);
    return true;
  }
};

TLoadedDeviceLibrary g_loadedLibrary;

}  // namespace

void InstallDeviceLibraryLookup() { SetDeviceLibraryLookup(&g_loadedLibrary); }
