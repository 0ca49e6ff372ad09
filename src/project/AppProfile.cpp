/*
 * Keeps the user's preferences in one settings record and moves them between the stored XML, the
 * property page and the running program. Loading and saving go down the class chain, each class
 * handling the mask bits it knows; the integer keys of the log and the grid columns come from
 * tables shared by both directions. On the page, rows edit the fields through pointers,
 * PropertyText can refuse an entry or pass it to the live help object, and UpdatePropertyStates
 * then brings dependent fields into line. User name and password are edited through separate
 * display copies, which CustomizeView fills. The functions at the end give other parts access to
 * the loaded profile through hooks.
 */
#include "project/AppProfile.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <thread>
#include <sched.h>

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/BrowserHelp.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "project/PasswordHash.h"
#include "sys/Random.h"
#include "sys/ShellFolders.h"
#include "sys/StringList.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"

namespace {

constexpr int kFieldLoadFailed = 15454;
// Three independent mask bits: 2 selects the preference sections when loading and saving, 0x10 the
// preference defaults when resetting, and 1 the column settings and folder texts of
// TCustomAppProfile in all three. The constructors pass -1, which has every bit set.
constexpr int kPreferenceBits = 2;
constexpr int kDefaultsBit = 0x10;
constexpr int kOwnSettingsBit = 1;
constexpr const char* kProjectsFolderText = "orv_projects\\";
// Doubles as a marker: UpdatePropertyStates compares the password row with this text to see
// whether anything was typed, so both places must use the same constant.
constexpr const char* kPasswordShown = "##########";

// Rows of the preferences page.
enum : int {
  // These numbers come back as captionId in the property callbacks further down, where a row needs
  // a case only if editing it has an effect beyond its own field.
  kRowHelpGroup = 28155, kRowHelpSource = 28156, kRowLocalHelp = 28157, kRowOnlineUrl = 28158,
  kRowLocalServer = 28140, kRowAutoOpen = 28141, kRowRequestAuth = 28154, kRowUserName = 28152,
  kRowPassword = 28153, kRowDllVersion = 28144, kRowRemoteServer = 28150, kRowListenPort = 28160,
  kRowIdleTimeout = 28161, kRowCloseTimeout = 28164, kRowAuthGroup = 28151, kRowLuaGroup = 28130,
  kRowLuaPath = 28131, kRowLuaInit = 28132, kRowLuaMax = 28133, kRowLogGroup = 28101, kRowLogEnable = 28102,
  kRowLogFile = 28121, kRowLogSize = 28122, kRowLogCount = 28123,
  kRowListenEnabled = 38537, kRowListenBind = 38538, kRowListenMaxTransfer = 38539,
  kRowBuildGroup = 39160, kRowBuildJobs = 39161, kRowObjectCache = 39162,
};
// Rows of the profile item.
enum : int {
  kRowDirsGroup = 31487, kRowDocFolder = 31488, kRowDocType = 31489, kRowEditor = 31490, kRowRepository = 31491,
  kRowSelectRepository = 31492,
};

using S = TAppProfileSettings;

}  // namespace

std::int32_t DefaultBuildJobs() {
  // The cores this process may run on, which under taskset or a container's
  // cpuset are fewer than the machine has: more jobs than that only queue.
  int cores = 0;
  cpu_set_t allowed;
  // A failed call leaves cores at 0 and the thread library is asked instead. That may also answer
  // 0 when it does not know, and the clamp then gives 1. The upper end matches the build jobs row:
  // 384 cores become 256.
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = CPU_COUNT(&allowed);
  if (cores <= 0) cores = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(cores, 1, 256);
}

namespace {
// Ties an XML attribute name to a settings field, so that reading and writing walk the same table
// and cannot drift apart.
struct IntKey {
  const char* Name;
  std::int32_t S::*Field;
};
// The attribute name is made from the field name itself, so renaming such a field also renames its
// key in stored profiles.
#define ORV_KEY(f) {#f, &S::f}
const IntKey kLoggerKeys[] = {
    ORV_KEY(log_enable), ORV_KEY(file_log_enable), ORV_KEY(max_log_files), ORV_KEY(max_log_file_size),
    ORV_KEY(log_Info), ORV_KEY(log_Status), ORV_KEY(log_Events), ORV_KEY(log_Report), ORV_KEY(log_Warning),
    ORV_KEY(log_Trace), ORV_KEY(log_Errors), ORV_KEY(log_DataTrace), ORV_KEY(log_UserL0), ORV_KEY(log_UserL1),
    ORV_KEY(log_UserL2), ORV_KEY(log_UserL3), ORV_KEY(log_UserL4), ORV_KEY(log_UserL5), ORV_KEY(log_UserL6),
    ORV_KEY(log_UserL7),
};
#undef ORV_KEY
// The log page's switch rows, in page order after Enable Log.
const std::pair<int, std::int32_t S::*> kCategoryRows[] = {
    {28103, &S::log_Info},    {28104, &S::log_Status},  {28105, &S::log_Events},  {28106, &S::log_Report},
    {28107, &S::log_Warning}, {28108, &S::log_Trace},   {28109, &S::log_Errors},  {28110, &S::log_UserL0},
    {28111, &S::log_UserL1},  {28112, &S::log_UserL2},  {28113, &S::log_UserL3},  {28114, &S::log_UserL4},
    {28115, &S::log_UserL5},  {28116, &S::log_UserL6},  {28117, &S::log_UserL7},
};

using C = TCustomAppProfile;
// The column fields lie in three different structs, which one member pointer type cannot cover. A
// small function returning the field's address hides the difference.
struct ColumnKey {
  const char* Name;
  std::int32_t* (*Field)(C&);
};
#define ORV_COL(rec, f) {#f, [](C& p) { return &p.rec.f; }}
const ColumnKey kColumnKeys[] = {
    ORV_COL(st, st_col_nro),   ORV_COL(st, st_col_name),   ORV_COL(st, st_col_type),    ORV_COL(st, st_col_addr),
    ORV_COL(st, st_col_dim),   ORV_COL(st, st_col_i_val),  ORV_COL(st, st_col_flags),   ORV_COL(gv, gv_col_nro),
    ORV_COL(gv, gv_col_name),  ORV_COL(gv, gv_col_type),   ORV_COL(gv, gv_col_addr),    ORV_COL(gv, gv_col_dim),
    ORV_COL(gv, gv_col_i_val), ORV_COL(gv, gv_col_flags),  ORV_COL(gv, gv_type_order),  ORV_COL(gv, gv_sorted_col),
    ORV_COL(lv, lv_col_nro),   ORV_COL(lv, lv_col_name),   ORV_COL(lv, lv_col_class),   ORV_COL(lv, lv_col_type),
    ORV_COL(lv, lv_col_addr),  ORV_COL(lv, lv_col_dim),    ORV_COL(lv, lv_col_i_val),   ORV_COL(lv, lv_col_flags),
    ORV_COL(lv, lv_type_order), ORV_COL(lv, lv_sorted_col),
};
#undef ORV_COL
// 7 structure, 9 global and 10 local variable columns make 26. With the four texts below these are
// the settings under mask bit 1; a field added to one of the structs needs a row here to be stored
// at all.
static_assert(sizeof kColumnKeys / sizeof kColumnKeys[0] == 26);

// Path matters for loading only, where it chooses the path reader. Saving writes both kinds as
// plain strings.
struct TextKey {
  const char* Name;
  AnsiString C::TAppProfileTexts::*Field;
  bool Path;  // names a file or folder
};
const TextKey kTextKeys[] = {
    {"external_editor", &C::TAppProfileTexts::external_editor, true},
    {"external_library_folder", &C::TAppProfileTexts::external_library_folder, true},
    {"libs_doc_default_folder", &C::TAppProfileTexts::libs_doc_default_folder, true},
    {"libs_doc_default_type", &C::TAppProfileTexts::libs_doc_default_type, false},
};

// All three hooks may be empty, and calling an empty std::function throws, so each use tests the
// hook first.
std::function<AnsiString()> g_transportVersion;
std::function<int()> g_repositoryUnload;
std::function<int()> g_repositoryReload;

// Reads the integer keys of a section; false at the first text that is no
// number (the keys before it are read).
bool ReadKeys(_xmlNode* section, S& s, const IntKey* keys, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (!ReadProfileInt(section, keys[i].Name, s.*(keys[i].Field))) return false;
  return true;
}

// A stored listen-server password that is no digest was written by an older
// program in its reversible scrambled form (or, failing that, in clear).
AnsiString ServerPasswordFromFile(const AnsiString& stored) {
  // A digest must pass through unchanged, since digesting it again would no longer match the
  // password. Empty also stays empty, because that means no password is set.
  if (stored.empty() || IsPasswordDigest(stored)) return stored;
  AnsiString clear;
  ScrambleText(stored, clear, true);
  return MakePasswordDigest(clear.empty() ? stored : clear);
}

}  // namespace

// ---- preferences ----

TAppProfileModel::TAppProfileModel(const AnsiString& name, int typeId, int idClass)
    : TItfProfile(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(typeId);
  SetNameListWithPath(false);
  // Cleared before the reset because ResetDefaults does not touch every field: online_help_url,
  // for one, gets its starting value here.
  settings = TAppProfileSettings{};
  TAppProfileModel::ResetDefaults(-1);
}

TAppProfileModel::~TAppProfileModel() = default;

void TAppProfileModel::ResetDefaults(int mask) {
  TItfProfile::ResetDefaults(mask);
  // The base has already had its turn with the same mask; without bit 0x10 the preferences keep
  // their current values.
  if (!(mask & kDefaultsBit)) return;
  S& s = settings;
  s.log_enable = s.file_log_enable = 1;
  s.max_log_files = 10;
  s.max_log_file_size = 10000000;
  s.log_Info = s.log_Status = s.log_Events = s.log_Errors = 1;
  s.log_Report = s.log_Warning = s.log_Trace = s.log_DataTrace = 0;
  s.log_UserL0 = s.log_UserL1 = s.log_UserL2 = s.log_UserL3 = 0;
  s.log_UserL4 = s.log_UserL5 = s.log_UserL6 = s.log_UserL7 = 0;
  s.cur_language = 2048;
  s.program_seed = RandomBelow(16777216);
  s.project_folder = GetAppInfo()->ResolveDataFolder(kProjectsFolderText);
  s.start_project_name.clear();
  s.help_mode = 0;
  s.local_help_folder = InstalledHelpFolder();
  s.lua_pack_path.clear();
  s.lua_init_threads = 5;
  s.lua_max_threads = 30;
  s.server_auto_connect = 0;
  s.server_registry_entry.clear();
  // While a constructor runs, this virtual call reaches no further than the class being
  // constructed. An override in a class derived from that one counts only in a later reset.
  s.listen_port = GetDefaultListenPort();
  s.inactive_connection_tmo = s.shutdown_tmo = 0;
  // Clients must authenticate unless the user switches it off.
  s.request_auth = 1;
  s.userName.clear();
  s.password.clear();
  s.search_address = "255.255.255.255";
  s.listen_enabled = 0;
  s.listen_bind = "127.0.0.1";
  s.listen_max_transfer = 16 * 1024 * 1024;
  s.monitor_state = 0;
  s.build_jobs = DefaultBuildJobs();
  s.object_cache_mib = kDefaultObjectCacheMib;
  startup_project.clear();
  // Stays 0 until a profile is loaded; LoadAttributes then copies the stored port.
  active_listen_port = 0;
}

std::uint32_t TAppProfileModel::CategoryMask() const {
  const S& s = settings;
  // The position in this list is the bit number, so entries must not be reordered. With the
  // defaults Info, Status, Events and Errors are on, which sets bits 0, 1, 2 and 6 and gives 71.
  // The main log switch has no part in the mask.
  const std::int32_t bits[] = {s.log_Info,   s.log_Status, s.log_Events,   s.log_Report, s.log_Warning,
                               s.log_Trace,  s.log_Errors, s.log_DataTrace, s.log_UserL0, s.log_UserL1,
                               s.log_UserL2, s.log_UserL3, s.log_UserL4,    s.log_UserL5, s.log_UserL6,
                               s.log_UserL7};
  std::uint32_t mask = 0;
  for (std::size_t i = 0; i < sizeof bits / sizeof bits[0]; ++i)
    if (bits[i]) mask |= 1u << i;
  return mask;
}

int TAppProfileModel::LoadAttributes(_xmlNode* element, int mask) {
  if (!(mask & kPreferenceBits)) return 0;
  _xmlNode* data = FindXmlChild(element, "PrivateData");
  // Returning here leaves all settings as they were. Failures further down leave a mixture of
  // loaded and earlier values.
  if (!data) return kFieldLoadFailed;
  S& s = settings;

  _xmlNode* logger = FindXmlChild(data, "LOGGER");
  if (!logger || !ReadKeys(logger, s, kLoggerKeys, sizeof kLoggerKeys / sizeof kLoggerKeys[0]))
    return kFieldLoadFailed;

  _xmlNode* project = FindXmlChild(data, "PROJECT");
  if (!project || !ReadProfileInt(project, "cur_language", s.cur_language) ||
      !ReadProfileInt(project, "program_seed", s.program_seed))
    return kFieldLoadFailed;
  // A fresh local, so a missing attribute is resolved as an empty text and not as the folder held
  // before.
  AnsiString folder;
  XmlReadPathAttr(project, "project_folder", folder);
  s.project_folder = GetAppInfo()->ResolveDataFolder(folder);
  // Nothing usable came from the file, so the folder below the user's data is taken. An error from
  // there goes to the caller as it is, not as the general load failure.
  if (s.project_folder.empty()) {
    int err = 0;
    s.project_folder = GetAppPaths()->GetUserDataSubfolder(kProjectsFolderText, err, true);
    if (err != 0) return err;
  }
  XmlReadPathAttr(project, "start_project_name", s.start_project_name);
  // A separate copy for the running program. Saving writes start_project_name, so a change to
  // startup_project alone does not reach the file.
  startup_project = s.start_project_name;
  if (!ReadProfileInt(project, "help_mode", s.help_mode)) return kFieldLoadFailed;
  // Written since builds run in parallel: an older file keeps the default.
  XmlReadIntAttr(project, "build_jobs", s.build_jobs);
  XmlReadIntAttr(project, "object_cache_mib", s.object_cache_mib);
  // Emptied first so that a file without the attribute falls through to the installed help folder
  // instead of keeping the previous one.
  s.local_help_folder.clear();
  XmlReadPathAttr(project, "local_help_folder", s.local_help_folder);
  if (s.local_help_folder.empty()) s.local_help_folder = InstalledHelpFolder();
  s.online_help_url.clear();
  XmlReadStringAttr(project, "online_help_url", s.online_help_url);

  _xmlNode* lua = FindXmlChild(data, "LUA");
  if (!lua) return kFieldLoadFailed;
  XmlReadPathAttr(lua, "lua_pack_path", s.lua_pack_path);
  if (!ReadProfileInt(lua, "lua_init_threads", s.lua_init_threads) ||
      !ReadProfileInt(lua, "lua_max_threads", s.lua_max_threads))
    return kFieldLoadFailed;

  _xmlNode* remote = FindXmlChild(data, "REMOTE_SERVER");
  if (!remote || !ReadProfileInt(remote, "server_auto_connect", s.server_auto_connect)) return kFieldLoadFailed;
  XmlReadStringAttr(remote, "server_registry_entry", s.server_registry_entry);

  _xmlNode* monitor = FindXmlChild(data, "MONITOR");
  if (!monitor || !ReadProfileInt(monitor, "monitor_state", s.monitor_state, 0, 1)) return kFieldLoadFailed;
  // The running program takes over the stored state here. From then on the application info holds
  // the current value, and SaveAttributes fetches it back from there.
  GetAppInfo()->SetMonitorState(s.monitor_state == 1);

  _xmlNode* server = FindXmlChild(data, "SERVER_PARMS");
  if (!server || !ReadProfileInt(server, "inactive_connection_tmo", s.inactive_connection_tmo) ||
      !ReadProfileInt(server, "shutdown_tmo", s.shutdown_tmo) ||
      !ReadProfileInt(server, "listen_port", s.listen_port))
    return kFieldLoadFailed;
  // Remembers the port as loaded. Editing the port row changes settings.listen_port only, so the
  // two can differ until the next load.
  active_listen_port = s.listen_port;
  if (!ReadProfileInt(server, "request_auth", s.request_auth)) return kFieldLoadFailed;
  XmlReadStringAttr(server, "userName", s.userName);
  AnsiString stored;
  // The password is replaced only if the attribute could be read. Older forms are turned into a
  // digest at this point, so the settings do not hold the clear text.
  if (XmlReadStringAttr(server, "password", stored) == 0) s.password = ServerPasswordFromFile(stored);
  // Profiles written before the setting existed keep the broadcast.
  if (XmlReadStringAttr(server, "search_address", stored) != 0 || stored.empty()) stored = "255.255.255.255";
  s.search_address = stored;
  // Written by later releases only: a file without them keeps the defaults.
  XmlReadIntAttr(server, "listen_enabled", s.listen_enabled);
  XmlReadStringAttr(server, "listen_bind", s.listen_bind);
  XmlReadIntAttr(server, "listen_max_transfer", s.listen_max_transfer);

  // The result is dropped on purpose of the flow here: a profile without a vendor list still
  // loads, with vendor_list empty.
  LoadVendorList(data);
  // The base reads from the PrivateData element, not from the profile's own one, just as
  // SaveAttributes has it write there.
  return TItfProfile::LoadAttributes(data, mask);
}

int TAppProfileModel::LoadVendorList(_xmlNode* privateData) {
  vendor_list.clear();
  _xmlNode* list = FindXmlChild(privateData, "VENDOR_LIST");
  if (!list) return kFieldLoadFailed;
  // Keys are numbered from 001 without gaps: n = 7 looks for "007_brand_id", and the first missing
  // or empty one ends the list.
  for (int n = 1;; ++n) {
    char key[32];
    std::snprintf(key, sizeof key, "%03d_brand_id", n);
    std::int32_t value = 0;
    AnsiString text;
    if (XmlReadStringAttr(list, key, text) != 0 || text.empty()) break;
    // One the reader cannot take is said, and the vendors after it are read.
    if (!ReadProfileInt(list, key, value)) continue;
    // A 0 ends the list but is stored too: entries 5, 9, 0 give a vector of three, and a fourth
    // key is not looked at.
    vendor_list.push_back(value);
    if (value == 0) break;
  }
  return vendor_list.empty() ? kFieldLoadFailed : 0;
}

int TAppProfileModel::SaveAttributes(_xmlNode* element, int mask) {
  if (!(mask & kPreferenceBits)) return 0;
  S& s = settings;
  // LoadAttributes rejects a profile that lacks PrivateData or one of the six sections created
  // below, so each of them is written whatever its values are.
  _xmlNode* data = NewXmlChild(element, "PrivateData");
  _xmlNode* logger = NewXmlChild(data, "LOGGER");
  for (const IntKey& k : kLoggerKeys) XmlWriteIntAttr(logger, k.Name, s.*(k.Field));
  _xmlNode* project = NewXmlChild(data, "PROJECT");
  XmlWriteStringAttr(project, "project_folder", s.project_folder);
  XmlWriteIntAttr(project, "cur_language", s.cur_language);
  XmlWriteIntAttr(project, "program_seed", s.program_seed);
  XmlWriteStringAttr(project, "start_project_name", s.start_project_name);
  XmlWriteIntAttr(project, "help_mode", s.help_mode);
  XmlWriteIntAttr(project, "build_jobs", s.build_jobs);
  XmlWriteIntAttr(project, "object_cache_mib", s.object_cache_mib);
  XmlWriteStringAttr(project, "local_help_folder", s.local_help_folder);
  XmlWriteStringAttr(project, "online_help_url", s.online_help_url);
  _xmlNode* lua = NewXmlChild(data, "LUA");
  XmlWriteStringAttr(lua, "lua_pack_path", s.lua_pack_path);
  XmlWriteIntAttr(lua, "lua_init_threads", s.lua_init_threads);
  XmlWriteIntAttr(lua, "lua_max_threads", s.lua_max_threads);
  _xmlNode* remote = NewXmlChild(data, "REMOTE_SERVER");
  XmlWriteIntAttr(remote, "server_auto_connect", s.server_auto_connect);
  XmlWriteStringAttr(remote, "server_registry_entry", s.server_registry_entry);
  _xmlNode* monitor = NewXmlChild(data, "MONITOR");
  // The live state wins over the one loaded earlier, since monitoring may have been switched
  // meanwhile without going through these settings.
  s.monitor_state = GetAppInfo()->MonitorState ? 1 : 0;
  XmlWriteIntAttr(monitor, "monitor_state", s.monitor_state);
  _xmlNode* server = NewXmlChild(data, "SERVER_PARMS");
  XmlWriteIntAttr(server, "inactive_connection_tmo", s.inactive_connection_tmo);
  XmlWriteIntAttr(server, "shutdown_tmo", s.shutdown_tmo);
  XmlWriteIntAttr(server, "listen_port", s.listen_port);
  XmlWriteIntAttr(server, "request_auth", s.request_auth);
  XmlWriteStringAttr(server, "userName", s.userName);
  XmlWriteStringAttr(server, "password", PasswordForStorage(s.password));
  XmlWriteStringAttr(server, "search_address", s.search_address);
  XmlWriteIntAttr(server, "listen_enabled", s.listen_enabled);
  XmlWriteStringAttr(server, "listen_bind", s.listen_bind);
  XmlWriteIntAttr(server, "listen_max_transfer", s.listen_max_transfer);
  TItfProfile::SaveAttributes(data, mask);
  return 0;
}

void TAppProfileModel::SetServerPassword(const AnsiString& password) { settings.password = MakePasswordDigest(password); }

// ---- the preferences page ----

void TAppProfileModel::BuildPropertyRows(IPropertyEditor* editor) {
  // The rows receive the addresses of these fields, so an edit lands directly in the settings.
  // Which groups appear depends on the application's feature flags; the build and log groups are
  // always there.
  S& s = settings;
  TAppInfo* info = GetAppInfo();
  TStringList* yesNo = NoYesList.get();
  if (info->BrowserHelp) {
    AddPropertyGroup(kRowHelpGroup, pfGroupHead);
    // The texts in the language current when the row is added.
    helpSources_ = std::make_unique<TStringList>();
    helpSources_->Add(GetMessageText(28124));
    helpSources_->Add(GetMessageText(28125));
    AddListProperty(kRowHelpSource, helpSources_.get(), &s.help_mode, pfGroupMember);
    AddTextObjectProperty(kRowLocalHelp, &s.local_help_folder, pfGroupMember | pfPath);
    AddTextObjectProperty(kRowOnlineUrl, &s.online_help_url, pfGroupMember);
  }
  if (info->ServerLink) {
    AddPropertyGroup(kRowLocalServer, pfGroupHead);
    AddListProperty(kRowAutoOpen, yesNo, &s.server_auto_connect, pfGroupMember);
    AddListProperty(kRowRequestAuth, yesNo, &s.request_auth, pfGroupMember);
    // The user name and password rows are bound to display copies. The stored forms are scrambled
    // or digested and are updated from these copies in UpdatePropertyStates.
    AddTextObjectProperty(kRowUserName, &shown_user_name, pfGroupMember);
    AddTextObjectProperty(kRowPassword, &shown_password, pfGroupMember | pfMasked);
    dll_version = g_transportVersion ? g_transportVersion() : AnsiString();
    AddTextObjectProperty(kRowDllVersion, &dll_version, pfReadOnly);
  }
  if (info->RemoteServerAccess) {
    AddPropertyGroup(kRowRemoteServer, pfGroupHead);
    AddIntProperty(kRowListenPort, 1, 65535, &s.listen_port, pfGroupMember);
    AddIntProperty(kRowIdleTimeout, 0, 10000, &s.inactive_connection_tmo, pfGroupMember);
    AddIntProperty(kRowCloseTimeout, 0, 10000, &s.shutdown_tmo, pfGroupMember);
    AddListProperty(kRowListenEnabled, yesNo, &s.listen_enabled, pfGroupMember);
    AddTextObjectProperty(kRowListenBind, &s.listen_bind, pfGroupMember);
    AddIntProperty(kRowListenMaxTransfer, 1024, 1 << 30, &s.listen_max_transfer, pfGroupMember);
    AddPropertyGroup(kRowAuthGroup, pfGroupHead);
    AddListProperty(kRowRequestAuth, yesNo, &s.request_auth, pfGroupMember);
    AddTextObjectProperty(kRowUserName, &shown_user_name, pfGroupMember);
    AddTextObjectProperty(kRowPassword, &shown_password, pfGroupMember | pfMasked);
  }
  if (info->LuaEnabled) {
    AddPropertyGroup(kRowLuaGroup, pfGroupHead);
    AddTextObjectProperty(kRowLuaPath, &s.lua_pack_path, pfGroupMember | pfPath);
    // The two ranges meet at 10, so the initial number of threads cannot be set above the maximum.
    AddIntProperty(kRowLuaInit, 1, 10, &s.lua_init_threads, pfGroupMember);
    AddIntProperty(kRowLuaMax, 10, 50, &s.lua_max_threads, pfGroupMember);
  }
  AddPropertyGroup(kRowBuildGroup, pfGroupHead);
  AddIntProperty(kRowBuildJobs, 1, 256, &s.build_jobs, pfGroupMember);
  AddIntProperty(kRowObjectCache, 16, 1024 * 1024, &s.object_cache_mib, pfGroupMember);
  AddPropertyGroup(kRowLogGroup, 0);
  AddListProperty(kRowLogEnable, yesNo, &s.log_enable, pfGroupHead);
  // log_DataTrace has no row in the table, so this page does not change it, although it is stored
  // and has its bit in CategoryMask.
  for (const auto& row : kCategoryRows) AddListProperty(row.first, yesNo, &(s.*(row.second)), pfGroupMember);
  AddListProperty(kRowLogFile, yesNo, &s.file_log_enable, 0);
  // The size and count rows are added even when file logging is off, only hidden, so that
  // UpdatePropertyStates can show them later without building the page again.
  const DWORD fileRows = s.file_log_enable ? 0 : pfHidden;
  AddIntProperty(kRowLogSize, 100000, 100000000, &s.max_log_file_size, fileRows);
  AddIntProperty(kRowLogCount, 1, 50, &s.max_log_files, fileRows);
  TItfProfile::BuildPropertyRows(editor);
}

void TAppProfileModel::CustomizeView(IPropertyEditor*) {
  // The last argument gives the direction: true turns the stored form into readable text, false in
  // UpdatePropertyStates turns it back.
  ScrambleText(settings.userName, shown_user_name, true);
  // The stored form is one-way: the row only shows whether a password is set.
  shown_password = settings.password.empty() ? AnsiString() : AnsiString(kPasswordShown);
  dll_version = g_transportVersion ? g_transportVersion() : AnsiString();
}

void TAppProfileModel::PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) {
  TItfProfile::PropertyText(captionId, text, accepted, response);
  // An entry the base has refused must not reach the live help object or the log switches below.
  if (!accepted) return;
  switch (captionId) {
    case kRowLogEnable:
      // UpdatePropertyStates derives log_enable from file_log_enable. If the file switch stayed at
      // 1 here, turning the log off would be undone straight away.
      if (std::atoi(text.c_str()) == 0) settings.file_log_enable = 0;
      break;
    case kRowLogSize:
    case kRowLogCount:
      // While file logging is off these two rows take no new value; a text that reads as 0 still
      // passes.
      if (settings.file_log_enable == 0 && std::atoi(text.c_str()) != 0) accepted = false;
      break;
    case kRowHelpSource:
      // The help cases hand the new value to the running help object, so it takes effect without
      // reloading the profile.
      GetBrowserHelp()->HelpMode = std::atoi(text.c_str());
      break;
    case kRowOnlineUrl:
      GetBrowserHelp()->OnlineBaseUrl = text;
      break;
    case kRowLocalHelp:
      GetBrowserHelp()->SetLocalFolder(text);
      break;
    default:
      break;
  }
}

void TAppProfileModel::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TItfProfile::UpdatePropertyStates(captionId, response, editor);
  S& s = settings;
  if (captionId == kRowLogFile) {
    if (s.file_log_enable == 0) s.log_enable = 0;
    // The alignment of the two switches must also work without a page, so only the visibility
    // calls depend on the editor.
    if (editor) {
      editor->SetFieldVisible(kRowLogSize, s.file_log_enable != 0);
      editor->SetFieldVisible(kRowLogCount, s.file_log_enable != 0);
    }
  }
  if (captionId == kRowLogEnable || captionId == kRowLogFile) {
    // The file switch leads: with file_log_enable at 1 the log reads 1, otherwise 0, whichever of
    // the two rows was edited.
    s.log_enable = s.file_log_enable != 0 ? 1 : 0;
    // Posted after the alignment, so the main window is told what the switch now reads.
    PostToMainWindow(WM_LOG_SWITCH, static_cast<WPARAM>(s.log_enable), 0);
  }
  // Evaluated after the alignment above, so the group opens or closes according to the final value
  // and not the one typed.
  if (captionId == kRowLogEnable) response |= s.log_enable ? prfExpand : prfCollapse;
  // An edited credential goes back into the stored keys; the password row
  // still shows its placeholder when it was not typed over.
  if (captionId == kRowUserName) ScrambleText(shown_user_name, s.userName, false);
  // An emptied row also differs from the placeholder, so clearing it passes an empty password on,
  // which removes the one set.
  if (captionId == kRowPassword && shown_password != kPasswordShown) SetServerPassword(shown_password);
}

int TAppProfileModel::AnnounceFieldChange(int captionId, const char* value) {
  // What was typed into the password row is never reported; the digest is.
  if (captionId == kRowPassword) return TItfProfile::AnnounceFieldChange(captionId, settings.password.c_str());
  return TItfProfile::AnnounceFieldChange(captionId, value);
}

void TAppProfileModel::PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) {
  TItfProfile::PropertyActivated(captionId, response, editor);
  if (captionId != kRowLocalHelp) return;
  TFileDialogOptions options(TFileDialog::HelpFolder);
  options.Title = GetMessageText(28126);
  options.InitialDir = settings.local_help_folder;
  AnsiString folder;
  // A cancelled dialog or an empty choice leaves the folder and the modified state alone.
  if (!UiServices().SelectFolderDialog(options, folder) || folder.empty()) return;
  // The dialog's folder gets its closing backslash here, and the help object below is given the
  // same finished text.
  settings.local_help_folder = folder + "\\";
  GetBrowserHelp()->SetLocalFolder(settings.local_help_folder);
  // This change does not come from typing into the row, so the profile is marked as modified
  // explicitly.
  SetModified(true);
}

// ---- the profile item ----

TCustomAppProfile::TCustomAppProfile(const AnsiString& name, int typeId, int idClass)
    : TAppProfileModel(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kAppProfileType);
  AllowDuplicateNames = false;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  // The base constructor could reach only its own reset. This call covers the columns and texts of
  // this class and runs the preference defaults a second time, which also draws a new
  // program_seed.
  TCustomAppProfile::ResetDefaults(-1);
}

TCustomAppProfile::~TCustomAppProfile() = default;

void TCustomAppProfile::ResetDefaults(int mask) {
  TAppProfileModel::ResetDefaults(mask);
  if (!(mask & kOwnSettingsBit)) return;
  // All column settings go back to 0. Of the stored texts only the document type gets a default;
  // the editor and the two folders keep what they hold.
  st = {};
  gv = {};
  lv = {};
  selection_text = GetMessageText(31032);
  texts.libs_doc_default_type = GetMessageText(31486);
}

int TCustomAppProfile::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TAppProfileModel::LoadAttributes(element, mask);
  // If the preferences fail, the columns and texts are not read and keep their values.
  if (r != 0) return r;
  if (mask & kOwnSettingsBit) {
    // The results are ignored here: unlike a bad number in the log section, an unreadable column
    // value does not fail the load.
    for (const ColumnKey& k : kColumnKeys) ReadProfileInt(element, k.Name, *k.Field(*this));
    for (const TextKey& k : kTextKeys)
      (k.Path ? XmlReadPathAttr : XmlReadStringAttr)(element, k.Name, texts.*(k.Field));
  }
  return 0;
}

int TCustomAppProfile::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TAppProfileModel::SaveAttributes(element, mask);
  if (r != 0) return r;
  // These settings go on the profile's own element, outside PrivateData, which is where
  // LoadAttributes looks for them.
  if (mask & kOwnSettingsBit) {
    for (const ColumnKey& k : kColumnKeys) XmlWriteIntAttr(element, k.Name, *k.Field(*this));
    for (const TextKey& k : kTextKeys) XmlWriteStringAttr(element, k.Name, texts.*(k.Field));
  }
  return 0;
}

bool TCustomAppProfile::IsOfType(int typeId) { return typeId == kAppProfileType || TCustomXItem::IsOfType(typeId); }

void TCustomAppProfile::BuildPropertyRows(IPropertyEditor* editor) {
  // Added before the base's rows so that the folders come first on the page.
  AddPropertyGroup(kRowDirsGroup);
  AddTextObjectProperty(kRowDocFolder, &texts.libs_doc_default_folder, pfPath);
  AddTextObjectProperty(kRowDocType, &texts.libs_doc_default_type);
  AddTextObjectProperty(kRowEditor, &texts.external_editor, pfPath);
  AddTextObjectProperty(kRowRepository, &texts.external_library_folder, pfPath);
  AddActionProperty(kRowSelectRepository, &selection_text);
  TAppProfileModel::BuildPropertyRows(editor);
}

TAppProfile::TAppProfile(const AnsiString& name, int typeId, int idClass) : TCustomAppProfile(name, typeId, idClass) {}

TAppProfile::~TAppProfile() = default;

// Calls TCustomXItem directly, so an override in one of the classes between would not run for this
// profile.
void TAppProfile::PropagatePath(const AnsiString& path) { TCustomXItem::PropagatePath(path); }

void TAppProfile::PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) {
  // An empty entry has no last character to look at and stays empty.
  if (captionId == kRowRepository && !text.empty() && text.back() != '\\') text += '\\';
  TCustomAppProfile::PropertyText(captionId, text, accepted, response);
}

void TAppProfile::PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) {
  if (captionId == kRowSelectRepository) {
    TFileDialogOptions options(TFileDialog::RepositoryFolder);
    options.Title = GetMessageText(39027);
    options.InitialDir = UserHomeFolder();
    AnsiString folder;
    if (UiServices().SelectFolderDialog(options, folder) && !folder.empty()) {
      folder += '\\';
      // Choosing the current folder again does nothing, which spares unloading and reloading the
      // libraries. Both sides must end in a backslash for the comparison to hold.
      if (folder != texts.external_library_folder) {
        response = prfRebuild;
        // The order matters: unloading happens while the old folder is still set, and the reload
        // hook runs once the new one can be read from the profile.
        if (g_repositoryUnload) g_repositoryUnload();
        texts.external_library_folder = folder;
        const int result = g_repositoryReload ? g_repositoryReload() : 0;
        // Going through the unsigned 32-bit type keeps a negative id from being sign-extended in a
        // 64-bit LPARAM: -1 arrives as 4294967295.
        PostToMainWindow(WM_PROJECT_TREE_REFRESH, 0, static_cast<LPARAM>(static_cast<std::uint32_t>(Id)));
        // A result other than 0 is taken as a message id. The new folder stays set even then, and
        // the tree refresh has already been posted.
        if (result != 0) AppItemServices().ShowMessageById(result);
      }
    }
  }
  // Runs for every row, since the base handles the help folder row.
  TCustomAppProfile::PropertyActivated(captionId, response, editor);
}

// ---- the profile's services ----

TAppProfile* LoadedAppProfile() {
  // The cast also gives null when the item found is of another class, so callers have a single
  // case to test.
  return dynamic_cast<TAppProfile*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)));
}

void SetTransportVersionHook(std::function<AnsiString()> hook) { g_transportVersion = std::move(hook); }

// Passing an empty function takes a hook out again: nothing is then unloaded, and the reload
// counts as 0.
void SetLibraryRepositoryHooks(std::function<int()> unload, std::function<int()> reload) {
  g_repositoryUnload = std::move(unload);
  g_repositoryReload = std::move(reload);
}

void InstallAppProfileHooks() {
  // Each reader looks the profile up when it is called instead of capturing it, so it keeps
  // working after the profile is closed or replaced. Without a profile it returns false and leaves
  // the output arguments untouched.
  SetDocumentationSettingsHook([](AnsiString& folder, AnsiString& fileType) {
    TAppProfile* profile = LoadedAppProfile();
    if (!profile) return false;
    folder = profile->texts.libs_doc_default_folder;
    fileType = profile->texts.libs_doc_default_type;
    return true;
  });
  SetAuthSettingReader([](bool& requestAuth) {
    TAppProfile* profile = LoadedAppProfile();
    if (!profile) return false;
    requestAuth = profile->settings.request_auth != 0;
    return true;
  });
  SetProjectFolderReader([](AnsiString& folder) {
    TAppProfile* profile = LoadedAppProfile();
    if (!profile) return false;
    folder = profile->settings.project_folder;
    return true;
  });
}
