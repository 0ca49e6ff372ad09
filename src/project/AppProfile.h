// The environment profile (type 100100), the one root of the environment
// context file ".apf": the user's preferences (event log, projects folder,
// help, Lua pool, the program's own server, monitoring state) in its
// PrivateData sections, the window layout of its base, and on its own element
// the grid editors' column settings and the environment folders. Other parts
// find the loaded root of type 100100 and read the fields directly.
//
// Other names in use: external_library_folder is also LibraryFolder,
// startup_project StartProjectFile, active_listen_port ActiveListenPort.
#pragma once

#include "project/ItfProfile.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

constexpr int kAppProfileType = 100100;

// The object cache's bound unless the preferences say otherwise.
constexpr std::int32_t kDefaultObjectCacheMib = 1024;

struct TAppProfileSettings {
  // LOGGER
  std::int32_t log_enable, file_log_enable, max_log_files, max_log_file_size;
  std::int32_t log_Info, log_Status, log_Events, log_Report, log_Warning, log_Trace, log_Errors, log_DataTrace;
  std::int32_t log_UserL0, log_UserL1, log_UserL2, log_UserL3, log_UserL4, log_UserL5, log_UserL6, log_UserL7;
  // PROJECT
  std::int32_t cur_language, help_mode;
  AnsiString local_help_folder;
  AnsiString online_help_url;
  std::int32_t program_seed;
  AnsiString project_folder;
  AnsiString start_project_name;
  // LUA
  AnsiString lua_pack_path;
  std::int32_t lua_init_threads, lua_max_threads;
  // REMOTE_SERVER
  std::int32_t server_auto_connect;
  AnsiString server_registry_entry;
  // SERVER_PARMS
  std::int32_t listen_port, inactive_connection_tmo, shutdown_tmo, request_auth;
  AnsiString userName;  // scrambled form
  AnsiString password;  // the password helper's digest; empty: none
  // Where the network device search sends its request (a broadcast by default).
  AnsiString search_address = "255.255.255.255";
  // Serving other programs is off until the user switches it on; the address
  // is loopback unless the user types another.
  std::int32_t listen_enabled, listen_max_transfer;
  AnsiString listen_bind;
  // MONITOR
  std::int32_t monitor_state;
  // BUILD: how many compiler runs a build starts at once, and the most the
  // user's object cache holds, in MiB, before its least recently used
  // objects go.
  std::int32_t build_jobs;
  std::int32_t object_cache_mib = kDefaultObjectCacheMib;
};

// The parallel compile runs a build starts unless the preferences say
// otherwise: one per core of the machine.
std::int32_t DefaultBuildJobs();

class TAppProfileModel : public TItfProfile {
 public:
  TAppProfileModel(const AnsiString& name, int typeId, int idClass);
  ~TAppProfileModel() override;

  // Bit 2 selects the preference sections; 0 or 15454 (a section missing, an
  // integer that is no number), or the paths service's error for the
  // projects folder. Values read before a failure stay.
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override { return &settings; }
  // Bit 0x10 sets the preference defaults (the help folder and URL keep theirs).
  void ResetDefaults(int mask) override;
  void PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void CustomizeView(IPropertyEditor* editor) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;
  int AnnounceFieldChange(int captionId, const char* value) override;
  virtual int GetDefaultListenPort() { return 2500; }

  // 0 or 15454 (no VENDOR_LIST, or no entry in it).
  int LoadVendorList(_xmlNode* privateData);
  // The event log's category mask from the switches.
  std::uint32_t CategoryMask() const;
  // Sets the listen server's password (empty: none), stored as a digest.
  void SetServerPassword(const AnsiString& password);

  std::vector<std::int32_t> vendor_list;
  AnsiString shown_user_name;
  AnsiString shown_password;  // ten '#' while a password is set; what is typed over it
  TStringList* yes_no_list() const { return NoYesList.get(); }
  TAppProfileSettings settings{};
  AnsiString startup_project;
  // The script the command line names for this run (-S); never saved.
  AnsiString StartupScript;
  std::int32_t active_listen_port = 0;
  AnsiString dll_version;  // the transport library's version, refreshed with the page

 private:
  std::unique_ptr<TStringList> helpSources_;
};

class TCustomAppProfile : public TAppProfileModel {
 public:
  struct TStructureEditorColumns {
    std::int32_t st_col_nro, st_col_name, st_col_type, st_col_addr, st_col_dim, st_col_i_val, st_col_flags;
  };
  struct TGlobalVarEditorColumns {
    std::int32_t gv_col_nro, gv_col_name, gv_col_type, gv_col_addr, gv_col_dim, gv_col_i_val, gv_col_flags,
        gv_type_order, gv_sorted_col;
  };
  struct TLocalVarEditorColumns {
    std::int32_t lv_col_nro, lv_col_name, lv_col_class, lv_col_type, lv_col_addr, lv_col_dim, lv_col_i_val,
        lv_col_flags, lv_type_order, lv_sorted_col;
  };
  struct TAppProfileTexts {
    AnsiString external_editor;
    AnsiString external_library_folder;
    AnsiString libs_doc_default_folder;
    AnsiString libs_doc_default_type;
  };

  TCustomAppProfile(const AnsiString& name, int typeId, int idClass);
  ~TCustomAppProfile() override;

  // The 30 settings under mask bit 0, after the preferences.
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override { return &texts; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;

  TStructureEditorColumns st{};
  TGlobalVarEditorColumns gv{};
  TLocalVarEditorColumns lv{};
  AnsiString selection_text;  // the Select repository row's value; not stored
  TAppProfileTexts texts;
};

class TAppProfile : public TCustomAppProfile {
 public:
  TAppProfile(const AnsiString& name, int typeId, int idClass);
  ~TAppProfile() override;
  // The repository row gets its trailing backslash.
  void PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) override;
  // Select repository: a new folder unloads, stores and reloads the libraries.
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void PropagatePath(const AnsiString& path) override;
};

// The loaded environment profile, or null.
TAppProfile* LoadedAppProfile();

// Stand-ins until the transport pool and the library repository exist: the
// transport library's version text (empty by default) and the repository's
// unload and reload (0 by default).
void SetTransportVersionHook(std::function<AnsiString()> hook);
void SetLibraryRepositoryHooks(std::function<int()> unload, std::function<int()> reload);

// Registers the profile's readers with the application core: the
// documentation settings and the listen server's authentication switch.
void InstallAppProfileHooks();
