// The application support object: the process-wide carrier of services many
// subsystems share. Here: the application mode and the export of documentation
// files.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>

class TAppSupport {
 public:
  TAppSupport();

  // -1 not set, 0 normal, 1 full. Other values act as -1.
  std::int32_t Mode = -1;
  DWORD Reserved = 0;

  // Stores the mode and shows or hides what depends on it: the script commands
  // (modes 0 and 1), the Lua options and the maintenance folder (likewise), and
  // the packing, firmware and dump commands (mode 1 only).
  void SetMode(std::int32_t mode);

  // Writes `docText` as a UTF-8 file with byte-order mark into the documentation
  // folder + `subPath`, named after `itemName` (batch) or chosen in a save dialog
  // (`askUser`). 0 when written, cancelled or declined; 35049 no documentation
  // folder set, 35050 the folder does not exist, 35107 a name that would leave
  // the documentation folder or that the dialog refuses. A file already there
  // whose name differs only in case is the one asked about and replaced. A
  // file that cannot be created raises EFCreateError.
  int ExportDocumentationFile(AnsiString subPath, AnsiString itemName, AnsiString docText, bool askUser);
};

// Created on first use with mode -1; never null.
TAppSupport* GetAppSupport();

// Where the documentation settings (the folder and the file type, an extension
// with its dot) come from. Without a hook they are read from the loaded
// environment preferences item (its attributes libs_doc_default_folder and
// libs_doc_default_type); a hook answers false while no preferences are loaded.
using TDocumentationSettingsFn = std::function<bool(AnsiString& folder, AnsiString& fileType)>;
void SetDocumentationSettingsHook(TDocumentationSettingsFn hook);

// Commands whose visibility follows the application mode.
namespace app_commands {
constexpr int MaImportProject = 0x10000046;
constexpr int MaPackScript = 0x1000001D;
constexpr int MaPackScriptLib = 0x10000022;
constexpr int MaExecuteScript = 0x10000073;
constexpr int MaScriptLuaEditor = 0x1000003A;
constexpr int MaGenFirmware = 0x10000021;
constexpr int MaPackProject = 0x10000008;
constexpr int MaUnpackProject = 0x1000000A;
constexpr int MaPackLib = 0x10000041;
constexpr int MaUnpackLib = 0x10000064;
constexpr int MaPackDeviceSpec = 0x1000005C;
constexpr int MaDumpTree = 0x10000079;
}  // namespace app_commands

// The item type of the maintenance folder.
constexpr int MaintenanceFolderItemType = 12000;
// The item type of the environment preferences.
constexpr int EnvironmentProfileItemType = 100100;
