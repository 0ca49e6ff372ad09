// Which main-window commands are usable now. The five project commands follow
// the project and the long-operation flag (ProjectCommandStates); the commands
// here follow the project, the connected device, its loader mode, the data
// monitor, the navigation history and the tree's selection, or go off all
// together while the command lock is set. While device operations run (the
// busy count) the commands they must not overlap are off as well.
#pragma once

// Command ids: the base id plus the command's row of the application command table.
namespace cmd_ids {
constexpr int MaExportPOU = 0x10000000;
constexpr int MaMdbAsciiTerminal = 0x10000002;
constexpr int MaExportDataType = 0x10000003;
constexpr int MaMDBMonNew = 0x10000004;
constexpr int MaConnect = 0x10000005;
constexpr int MaCloseProject = 0x10000006;
constexpr int MaCompileAll = 0x1000000B;
constexpr int MaSetLoaderMode = 0x1000000C;
constexpr int MaRestoreApp = 0x1000000E;
constexpr int MaNext = 0x1000000F;
constexpr int MaGlobalVarEditor = 0x10000013;
constexpr int MaRecoverApp = 0x10000014;
constexpr int MaForwardNav = 0x10000015;
constexpr int MaLoaderCmds = 0x10000016;
constexpr int MaFront = 0x10000018;
constexpr int MaLoadAndSaveApp = 0x1000001B;
constexpr int MaBackwardNav = 0x1000001C;
constexpr int MaSaveProject = 0x1000001E;
constexpr int MaLoadCodeFile = 0x10000020;
constexpr int MaCopy = 0x10000025;
constexpr int MaDebuggerMode = 0x10000026;
constexpr int MaMDBMonImport = 0x10000027;
constexpr int MaUpdateBootloader = 0x10000029;
constexpr int MaForceColdWarmup = 0x1000002A;
constexpr int MaSaveAsProject = 0x1000002B;
constexpr int MaCompileLoadApp = 0x1000002C;
constexpr int MaBack = 0x1000002D;
constexpr int MaDataTypeManager = 0x1000002E;
constexpr int MaActiveCtrl = 0x1000002F;
constexpr int MaImportRepLib = 0x10000030;
constexpr int MaRefreshStatus = 0x10000031;
constexpr int MaSrcEditor = 0x10000033;
constexpr int MaPaste = 0x10000034;
constexpr int MaDeleteApp = 0x10000036;
constexpr int MaPrjValidate = 0x10000037;
constexpr int MaDataVisualizer = 0x10000038;
constexpr int MaSetAppMode = 0x1000003B;
constexpr int MaAddItem = 0x10000042;
constexpr int MaExportRepLib = 0x10000043;
constexpr int MaFileSystem = 0x10000044;
constexpr int MaImportProject = 0x10000046;
constexpr int MaDelItem = 0x10000047;
constexpr int MaImportPOU = 0x1000004A;
constexpr int MaReconnect = 0x1000004B;
constexpr int MaStepMode = 0x1000004C;
constexpr int MaImportDataType = 0x1000004E;
constexpr int MaLoadApp = 0x1000004F;
constexpr int MaSearchDevicePanel = 0x10000050;
constexpr int MaUpdateDebugInfo = 0x10000051;
constexpr int MaCut = 0x10000052;
constexpr int MaExecuteItemScript = 0x10000053;
constexpr int MaCommTest = 0x10000054;
constexpr int MaBLCCommDef = 0x10000055;
constexpr int MaBLCDelApp = 0x10000057;
constexpr int MaResetDevice = 0x10000058;
constexpr int MaMDBMonExport = 0x10000059;
constexpr int MaRefreshModule = 0x1000005A;
constexpr int MaPrev = 0x1000005D;
constexpr int MaDevCommSetupPanel = 0x1000005F;
constexpr int MaStepCycle = 0x10000060;
constexpr int MaPauseCtrl = 0x10000061;
constexpr int MaExportExtLib = 0x10000062;
constexpr int MaProductSelector = 0x10000063;
constexpr int MaComputerConfig = 0x10000067;
constexpr int MaBLCForceColdWarmup = 0x1000006A;
constexpr int MaUpdateFirmware = 0x1000006D;
constexpr int MaModuleDiagnostic = 0x10000070;
constexpr int MaSelectAndOpenProject = 0x10000071;
constexpr int MaResetStatistics = 0x10000072;
constexpr int MaCompileApp = 0x10000074;
constexpr int MaNewProject = 0x10000075;
constexpr int MaRefreshModules = 0x10000077;
constexpr int MaLinkToDevice = 0x10000078;
}  // namespace cmd_ids

// What the availability table is computed from.
struct TAvailabilityInputs {
  bool ProjectOpen = false;      // P
  bool DeviceKnown = false;      // D: run information present
  bool LoaderMode = false;       // L: D and the device runs its loader
  bool DataMonitor = false;      // M: only looked at with a project
  bool CanGoBack = false;        // B
  bool CanGoForward = false;     // F
  bool DataTypeSelected = false;  // T
  bool Idle = true;              // no device operation runs
};

// Sets the 44 commands of the table from `in`, or disables every one of them
// when `locked`. Those a device operation must not overlap stay off unless
// `in.Idle`.
void ApplyCommandAvailability(bool locked, const TAvailabilityInputs& in);
// The ids of the 44, in the table's order (left column first).
const int* AvailabilityCommandIds(int& count);
