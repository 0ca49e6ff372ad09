// The application support object: the process-wide carrier of services many
// subsystems share. Here: the application mode and the export of documentation
// files.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

class TCustomXItem;
class TStrings;
class TDeviceRunInfo;

// The item that keeps the name of the current resource (the IEC configuration);
// the support object reaches it through this, as it sits below the model.
class ICurrentResourceHolder {
 public:
  virtual ~ICurrentResourceHolder() = default;
  virtual AnsiString GetCurrentResourceName() const = 0;
  virtual void SetCurrentResourceName(const AnsiString& name) = 0;
};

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

  // The communication address of the project's device, 1..1023; otherwise -1,
  // after message 35022 when `report`.
  int GetDeviceCommAddress(bool report = true);

  // Writes `docText` as a UTF-8 file with byte-order mark into the documentation
  // folder + `subPath`, named after `itemName` (batch) or chosen in a save dialog
  // (`askUser`). 0 when written, cancelled or declined; 35049 no documentation
  // folder set, 35050 the folder does not exist, 35107 a name that would leave
  // the documentation folder or that the dialog refuses. A file already there
  // whose name differs only in case is the one asked about and replaced. A
  // file that cannot be created raises EFCreateError.
  int ExportDocumentationFile(AnsiString subPath, AnsiString itemName, AnsiString docText, bool askUser);

  // ---- the open project and its current resource ----
  // Every answer is a borrowed item of the loaded tree, or null; nothing is
  // cached, so a renamed, deleted or newly loaded item shows at the next call.
  TCustomXItem* GetProjectRoot();
  TCustomXItem* GetConfiguration();
  // The configuration's resource of exactly this name (case-sensitive).
  TCustomXItem* FindResource(const AnsiString& name);
  TCustomXItem* GetCurrentResource();
  // Makes the resource of that name current and answers it; a name no resource
  // bears stores the empty text and answers null. Marks nothing modified.
  TCustomXItem* SetCurrentResource(const AnsiString& name);
  TCustomXItem* GetCurrentPrograms();
  TCustomXItem* GetCurrentProgram();
  TCustomXItem* GetCurrentTaskConfig();
  TCustomXItem* GetCurrentDataView();
  // The current resource's own data types (not a library's).
  TCustomXItem* GetCurrentDataTypes();
  TCustomXItem* GetCurrentGlobalVariables();
  // The folder of the open project, with its trailing separator; the working
  // folder when the application works in one; empty without a project.
  AnsiString GetProjectFolder();

  // ---- reports ----
  // A time-stamped line on the info panel, brought to the front when asked.
  void ReportText(AnsiString text, bool activate);
  // The message's current-language text; show 1 brings the panel to the
  // front, -1 only for a failure (a non-zero id). Nothing for a failure
  // already reported (kFailureReported).
  void ReportMessage(int messageId, int show);
  // A text for an info-viewer page, added later as it stands.
  void PostText(const AnsiString& text, int pageKey);
  // A dump of every loaded tree into the file, then the outcome on the panel:
  // 38595 naming the file, or 39200 naming it and the reason when it cannot
  // be written; the result is 0 or that failure.
  int ReportLoadedItems(AnsiString fileName);
  // Appends the current-language texts of the ids from `firstId` on, up to the
  // first whose text is "*" (at most 1,000 ids).
  void AddMessageTextList(int firstId, TStrings* list);
  // The index of the first entry equal to `text` (exact, case-sensitive), or -1.
  int StringsContain(const AnsiString& text, TStrings* list);

  // Appends the bare names of the folder's regular files whose extension is
  // exactly `extension` (dot included), in listing order. A missing folder or
  // one that is no folder adds nothing; other file-system failures raise
  // std::filesystem::filesystem_error. A name the program's texts cannot
  // hold (a letter outside Windows-1252, a backslash) is none of the list:
  // with '?' in its place it would name another file. Each such file goes
  // into `unheld`, as the system names it, for its refusal (kUnheldListedFile).
  void ListFolderFiles(AnsiString folder, AnsiString extension, TStrings* list,
                       std::vector<std::string>* unheld = nullptr);

  // Runs the batch file through orvcmd, in the batch's own folder, and waits
  // for it: the batch writes the tool's exit code into `resultFile` and then
  // deletes the marker "dmy_" + the result file's name beside it. 0 when the result reads 0; 35018 another
  // value, 35016 time-out (`timeoutSeconds` in which the batch's process
  // group used no processor time: it is then ended), 35017 no
  // marker, no start or no result, or an interpreter that ended before the
  // batch's last line (parameter 0 names the file or program and the reason;
  // for the interpreter, how it ended and the first line it said), answered
  // as soon as it has ended. `progress` gets the share of the time-out used,
  // in percent, once every poll: 250 ms, or less when the batch's process
  // ends sooner. The window paints meanwhile (PaintWhileBusy). Defined in
  // AppSupportBatch.cpp.
  int RunBatchFile(AnsiString batchFile, AnsiString resultFile, int timeoutSeconds,
                   std::function<void(int)> progress = {});

  // Which family, model and default core firmware the project's device stands
  // for: 0 with the three texts set; else 35023, 35026, 35025, 35027 or 35271,
  // each registered as a compile message, the texts untouched. Defined with
  // the device library (devices/TargetFirmware.cpp).
  int ResolveDeviceModel(AnsiString& familyName, AnsiString& modelName, AnsiString& firmwareName);
  // The run information (a new item the caller owns) for a build without a
  // connected device, read from the name of the device's firmware file, or of
  // one the user picks. Null with `error` 35135 (the reason registered) or
  // 35026, 35021, 35138, 35137 (registered for the current resource).
  TDeviceRunInfo* GetTargetFirmware(int& error);

  // ---- the resource selector of the main form ----
  // Refills the main form's resource list with the configuration's resources
  // in child order and selects the last one named `currentName` (exact);
  // without a match the position selected before, when the list still reaches
  // it. Nothing without the list; an empty list without a configuration.
  void FillResourceCombo(AnsiString currentName);
  // The selector's empty state: the label reads message 38027, the list is empty.
  void ShowCurrentResource();
  // Asks the name and language of a new POU of type `pouType`: 0 cancelled,
  // 1 LD, 2 ST, 3 C; `name` takes the dialog's name when confirmed. Without a
  // source selector the answer is ST and the name stays.
  int SelectSource(int pouType, AnsiString& name);

  // Reads the connected device's identification, status and I/O into the
  // run information and tells the main window: 0, 35022 for an invalid
  // address (after its box), else the connection's or the device's failure.
  // Defined with the device library (devices/DeviceInfoRead.cpp).
  int ReadDeviceInfo();

  // The firmware file chooser, starting in `folder`: 0 with the chosen file,
  // or 35085 when cancelled (`fileName` then empty). Without a chooser of the
  // main window the platform's open dialog asks for a firmware image file.
  int SelectFirmwareFile(const AnsiString& family, const AnsiString& caption, const AnsiString& folder,
                         AnsiString& fileName);
  // Keeps a copy of a chosen firmware file in `folder` (ending in a
  // delimiter) unless it lies there already, whatever the letter case; a file
  // of that name there is replaced only after question 38377. 0 when copied,
  // declined or not needed; the system error (bit 31) when the copy failed.
  // Defined in FirmwareFileCopy.cpp.
  int CopyFirmwareFile(const AnsiString& fileName, const AnsiString& folder);

  // Writes the unsaved text of every open editor into its item: what an
  // in-place editor still holds (vcl CommitPendingEdits), then every open C
  // and ST editor page of the work viewer. Each page's failure is reported
  // as it happens; 0, or the first failure's message id (-1 for a page of
  // the wrong kind). No pages without a work viewer. Defined in
  // commands/OpenEditorsSave.cpp.
  int SaveOpenPOUEditors();

  // ---- project files ----
  // Gives every file of the project file classes (the active classes that are
  // package members: ".dmf", ".lsp", ".jpf") that shares `fileName`'s folder
  // and base name the base name `newBaseName`, class by class in registration
  // order. A class without such a file is skipped. 0, or -1 at the first
  // rename that fails (a target that exists included); the files renamed
  // before it keep their new names. `renamed` gets "old -> new" (file names
  // without their folder) for each file renamed. Defined in
  // ClassFileRename.cpp.
  int RenameClassFile(AnsiString fileName, AnsiString newBaseName, std::vector<AnsiString>* renamed = nullptr);

  // Packs the project of `fileName` (only its folder and base name count) into
  // "<base>.dpk" in `destFolder` (a separator is added when missing): the
  // files of the project classes, rewritten scrambled and without per-user
  // state, in registration order. Each member is first copied to
  // "<member>UPK". The project's files are deleted only once the packed file
  // is complete and its member list read back; on any failure they stay as
  // they were and no partial packed file is left. 0; -1 no member exists;
  // 38686 a "UPK" copy could not be made; 38685 the packed file could not be
  // verified; 39287 naming a member that is a link, a second name of a file
  // or not the user's own regular file; 39286 naming a folder on the way
  // another user may replace; else the first load, write or group-file
  // error. Defined in ProjectPacking.cpp.
  int PackProject(AnsiString fileName, AnsiString destFolder);
  // Extracts a packed project into its own folder and rewrites the project
  // members named after the packed file in plain XML. `confirmReplace` is
  // asked, with the names already there, before any file of the folder is
  // replaced; false leaves the folder untouched and answers 15010. 0, or the
  // first group-file, load or write error.
  int UnpackProject(AnsiString packedFile,
                    std::function<bool(const std::vector<AnsiString>& existing)> confirmReplace = {});

  // Converts a project exported by the earlier tool through the importer
  // staged beside the program, packs the result as "<base>.dpk" in the
  // folder of `projectFile`, opens it and completes it (task link, module
  // variables, a queued save). 0; 35018 when the importer reported errors or
  // failed; 35016/35017 from the run; the extraction's, packing's or
  // opening's message id. Defined in commands/LegacyImport.cpp.
  int ImportLegacyProject(AnsiString exportedFile, AnsiString projectFile);
};

// Info-panel page keys.
constexpr int kInfoPanelPage = 1106;
constexpr int kLuaOutputPage = 1104;

// Where report lines go: the main window installs the info viewer here. Stamped
// lines come from ReportText, unstamped ones from PostText. Without a hook the
// lines go to the event log.
using TInfoReportFn = std::function<void(int pageKey, const AnsiString& text, bool stamped, bool activate)>;
void SetInfoReportHook(TInfoReportFn hook);

// The main-window hook: the one way the application core reaches the main
// form. The main window fills its members when it is created; a member left
// empty is something the form does not have. SetInfoReportHook sets the
// report member alone.
struct TMainWindowHook {
  TInfoReportFn Report;
  // The resource selector's list "cbResourceList": false when the form has
  // none; else its selected position (-1 none).
  std::function<bool(int& itemIndex)> ResourceListIndex;
  // Replaces the list's entries and selects `itemIndex` (-1 none).
  std::function<void(const std::vector<AnsiString>& names, int itemIndex)> SetResourceList;
  // The selector's label "lbResource": false when the form has none.
  std::function<bool(const AnsiString& caption)> SetResourceLabel;
  // The source selector: 0 cancelled, else the language code, `name` as the dialog left it.
  std::function<int(int pouType, AnsiString& name)> SelectSource;
};
TMainWindowHook& MainWindowHook();

// The firmware chooser of the main window; without it selection is cancelled.
using TSelectFirmwareFn = std::function<int(const AnsiString& family, const AnsiString& caption,
                                            const AnsiString& folder, AnsiString& fileName)>;
void SetSelectFirmwareHook(TSelectFirmwareFn hook);

// The device address as the server link knows it; without the hook there is
// no servers item and the address is -1.
using TDeviceCommAddressFn = std::function<int()>;
void SetDeviceCommAddressHook(TDeviceCommAddressFn hook);

// Created on first use with mode -1; never null.
TAppSupport* GetAppSupport();
// Tests: called by UnpackProject once the packed file has been read, before
// its entries are written; null for none.
void SetUnpackReadHook(void (*hook)());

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
// The item types the navigation follows.
constexpr int ConfigurationItemType = 10100;
constexpr int ResourceItemType = 10600;
// The code bodies the source selector's answer stands for (1 LD, 2 ST, 3 C).
constexpr int LdCodeItemType = 11650;
constexpr int StCodeItemType = 11660;
constexpr int CCodeItemType = 11670;
constexpr int ProgramsItemType = 11500;
constexpr int ProgramItemType = 11510;
constexpr int TaskConfigItemType = 11800;
constexpr int DataViewItemType = 10800;
constexpr int DataTypesItemType = 10400;
constexpr int GlobalVariablesItemType = 10310;
