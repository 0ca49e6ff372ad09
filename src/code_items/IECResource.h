// The IEC resource: one application on the target device. Parent of the
// application's folders; keeps the program name, version and device password,
// settings that are only stored, the device selection of older files and the
// debug and watch state of the last save.
#pragma once

#include "code_items/HardwareDevice.h"
#include "model/AppCustomXItem.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

constexpr int kIECResourceType = 10600;
constexpr int kProductSelectorPanel = 2102;
constexpr int kMaxProgramNameLength = 31;
// The device password's field in the image header, and its caption.
constexpr std::size_t kMaxDevicePasswordLength = 13;
constexpr int kDevicePasswordCaption = 41127;

struct TIECResourceData {
  std::uint32_t ProgramVersion = 0;
  AnsiString ProgramName;
  // Copied into the image header for the device to check, so it stays as typed.
  AnsiString DevicePassword;
  std::int32_t DeviceSecurityFlags = 0;
  std::int32_t AccessSecurity = 0;
  std::int32_t DebugMaxVec = 0;
  AnsiString LegacyDeviceFamily;
  AnsiString LegacyDeviceModel;
  TModuleSlots LegacyModules;
};

struct TWatchVarEntry {
  AnsiString ViewName;
  AnsiString InsertedVars;
  AnsiString ViewConfig;
  std::uint16_t SelectedLine = 0;
};

enum : int {
  rscGeneralGroup = 31027,
  rscProgramName = 31028,
  rscProgramVersion = 31029,
};

class TCustomIECResource : public TAppPropertyXItem {
 public:
  TCustomIECResource(const AnsiString& name, int typeId, int idClass);
  ~TCustomIECResource() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  bool IsOfType(int typeId) override { return typeId == kIECResourceType || TCustomXItem::IsOfType(typeId); }
  void BuildPropertyRows(IPropertyEditor* editor) override;

  std::vector<std::unique_ptr<TWatchVarEntry>> WatchVars;
  std::uint8_t DebugModeState = 0;
  AnsiString OpenedViewName;
  TIECResourceData Data;
};

class TIECResource : public TCustomIECResource {
 public:
  TIECResource(const AnsiString& name, int typeId, int idClass);
  ~TIECResource() override;

  // A resource renamed takes the C bodies' names of its globals along, as
  // one step an undo takes back.
  bool Rename(const AnsiString& name) override;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void PropertyText(int captionId, AnsiString& text, bool& accepted, DWORD& response) override;
  void CustomizeView(IPropertyEditor* editor) override;
  void OpenInWorkPanel(const TItemEvent* event) override;

  const std::vector<std::unique_ptr<TWatchVarEntry>>& GetWatchVars() const { return WatchVars; }
  // 0 with the entry copied out; -1, nothing changed, past the end.
  int GetWatchVar(int index, std::uint16_t& selectedLine, AnsiString& viewName, AnsiString& insertedVars,
                  AnsiString& viewConfig) const;
  int AddWatchVar(std::uint16_t selectedLine, const AnsiString& viewName, const AnsiString& insertedVars,
                  const AnsiString& viewConfig);
  void ClearWatchVars() { WatchVars.clear(); }

  TCustomXItem* GetGlobalVariables() const;
  // The I/O mapping of the current device (whichever resource is asked).
  static TCustomXItem* FindIOMapping();
  // The configuration's resource of that name, letter case ignored; null for "".
  static TIECResource* FindByName(const AnsiString& name);
};

// 0, 35107 when the name is not letters, digits and '_', 35108 when too long.
int CheckProgramName(const AnsiString& name);
