// The data monitor (5288) and its monitoring panels (5296): the register
// monitor's pages, each with its list of monitored variables, column widths,
// refresh settings and write password. A data monitor lives under an IEC
// resource of the project, or as a root item when a ".dmf" file was imported.
//
// Other names in use: the panel's reaction to an edited row
// (UpdatePropertyStates) is also OnPropertyChanged; write_unlocked is
// WriteUnlocked.
#pragma once

#include "model/AppCustomXItem.h"

#include <cstdint>
#include <memory>
#include <vector>

constexpr int kDataMonitorType = 5288;
constexpr int kMonitorPanelType = 5296;

class TCustomDataMonitor : public TAppPropertyXItem {
 public:
  TCustomDataMonitor(const AnsiString& name, int typeId, int idClass);
  ~TCustomDataMonitor() override;
  void* GetDataBlock(int block) override { return &settings_; }
  bool IsOfType(int typeId) override;

 private:
  struct Empty {
  } settings_;
};

class TDataMonitor : public TCustomDataMonitor {
 public:
  TDataMonitor(const AnsiString& name, int typeId, int idClass);
  ~TDataMonitor() override;

  // The data monitor under the current resource, or null.
  static TDataMonitor* GetCurrent();
  // The data monitor loaded as a root item (an imported one), or null.
  static TDataMonitor* GetInstance();
  // Adds one panel to the current data monitor; always 0.
  static int AddPanel();
  // Deletes the current data monitor's panel of exactly that name: 0, 35216
  // (no monitor or no such panel) or 15447 (the panel refuses).
  static int DeletePanel(const AnsiString& name);

  // The monitoring panel file (".dmf"): the monitor with its panels and their
  // variables, without project view state. 0 or the file manager's message.
  int ExportFile(const AnsiString& fileName);
  // Reads a monitoring panel file as the loaded root monitor, in place of the
  // one imported before, without the panels marked hide_on_export; 0 or the
  // reader's message (nothing changes then).
  static int ImportFile(const AnsiString& fileName);
};

// One monitored variable.
struct TMonitorVarRec {
  AnsiString remarks, addr, desc, format, type, value;
  std::int32_t access = 0;  // 0 read, 1 write, 2 read/write, 3 read once, 4 read once/write
  AnsiString flags;
};

struct TMonitorPanelRec {
  std::int32_t cdim_flags, cdim_access, cdim_value, cdim_type, cdim_format, cdim_desc, cdim_addr, cdim_remarks;
  std::vector<TMonitorVarRec> variables;
  std::int32_t auto_refresh, refresh_time, user_mode, update_on_select, hide_on_export;
  AnsiString write_passw;  // the password helper's digest; empty: writing is not protected
  std::int32_t comm_id;
};

class TCustomDataMonitorGroup : public TAppPropertyXItem {
 public:
  TCustomDataMonitorGroup(const AnsiString& name, int typeId, int idClass);
  ~TCustomDataMonitorGroup() override;

  // The fifteen settings under the own-attribute bit 0x10.
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override { return &settings; }
  // Bit 0x10: every setting but the variables and the password to its default.
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;
  // Reports carry the stored record's offsets and, for the password, its digest.
  int AnnounceFieldChange(int captionId, const char* value) override;

  // The byte offset a field-change report gives the row's field; -1 for none.
  static int StoredOffset(int captionId);

 protected:
  // A peer's write names the stored record's offsets, as the reports do.
  std::ptrdiff_t FieldNoticeOffset(const PropertyRow& row) override { return StoredOffset(row.CaptionId); }

 public:

  std::unique_ptr<TStringList> presentation_names;
  std::int32_t write_unlocked = 0;
  TMonitorPanelRec settings{};

 private:
  std::unique_ptr<TStringList> noYes_;
};

class TDataMonitorGroup : public TCustomDataMonitorGroup {
 public:
  TDataMonitorGroup(const AnsiString& name, int typeId, int idClass);
  ~TDataMonitorGroup() override;

  // With bit 0x10 also the variables (MDB_VAR_ITEM_n in PrivateData).
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  // With bit 0x10 also an empty list and the device's address in comm_id.
  void ResetDefaults(int mask) override;
  void PropagatePath(const AnsiString& path) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;

  int VarCount() const { return static_cast<int>(settings.variables.size()); }
  AnsiString GetVarAddr(int index) const;
  AnsiString GetVarFormat(int index) const;
  AnsiString GetVarType(int index) const;
  std::int32_t GetVarAccess(int index) const;
  void SetVarFormat(int index, const AnsiString& format);
  void SetVarAccess(int index, std::int32_t access);
  // The eight fields in the order desc, remarks, type, format, value, addr, flags, access.
  int SetVarItem(int index, const AnsiString& desc, const AnsiString& remarks, const AnsiString& type,
                 const AnsiString& format, const AnsiString& value, const AnsiString& addr, const AnsiString& flags,
                 std::int32_t access);
  int GetVarItem(int index, AnsiString& desc, AnsiString& remarks, AnsiString& type, AnsiString& format,
                 AnsiString& value, AnsiString& addr, AnsiString& flags, std::int32_t& access) const;
  // -1: the last one.
  void DeleteVarItem(int index);
  // At index (0..count), or appended for -1.
  void InsertVarItem(int index, const AnsiString& desc, const AnsiString& remarks, const AnsiString& type,
                     const AnsiString& format, const AnsiString& value, const AnsiString& addr,
                     const AnsiString& flags, std::int32_t access);
  int GetColumnWidths(std::int32_t& desc, std::int32_t& remarks, std::int32_t& type, std::int32_t& format,
                      std::int32_t& value, std::int32_t& addr, std::int32_t& flags, std::int32_t& access) const;
  // A 0 leaves its width; true when a width changed.
  bool SetColumnWidths(std::int32_t desc, std::int32_t remarks, std::int32_t type, std::int32_t format,
                       std::int32_t value, std::int32_t addr, std::int32_t flags, std::int32_t access);
  // True when writing is not protected or the entered password matches.
  bool CheckWritePassword();
  // Sets the write password (empty: none), stored as a digest.
  void SetWritePassword(const AnsiString& password);
};
