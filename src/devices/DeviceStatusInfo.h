// The device status item (type 60010, "Status geral" under the run
// information): the general status the device last reported, decoded from its
// status reply, and the program identity the program-information refresh
// fills in. Nothing of it is stored: it lives while the program runs.
#pragma once

#include "devices/DeviceRecords.h"
#include "model/AppCustomXItem.h"

#include <cstdint>
#include <functional>
#include <memory>

class TStringList;

constexpr int kDeviceStatusInfoType = 60010;

// Every flag holds 0 or 1.
struct DeviceFaultSummary {
  std::int32_t InitializationFault = 0;
  std::int32_t IoIdentificationFault = 0;
  std::int32_t OperationFault = 0;
  std::int32_t ModuleMismatchFault = 0;
  std::int32_t UnauthorizedFirmwareFault = 0;
  std::int32_t ProgramExecutionFault = 0;
  std::int32_t InvalidForceFault = 0;
  std::int32_t InvalidNvrDataFault = 0;
  std::int32_t FactoryDataFault = 0;
  std::int32_t FileSystemFault = 0;
  AnsiString SyncClockCaption;
};

struct DeviceStatusRecord {
  AnsiString ClockText;
  std::int32_t TimeZoneMinutes = 0;
  std::int32_t TimeZoneIndex = 0;
  AnsiString UptimeText;
  std::int32_t HardwareFails = 0;
  std::int32_t PowerResets = 0;
  std::int32_t WatchdogResets = 0;
  std::int32_t InvalidInstructionResets = 0;
  AnsiString FatalErrorText;
  AnsiString LastErrorText;
  AnsiString ProgramName;
  std::int32_t ProgramId = 0;
  std::int32_t ProgramCrc = 0;
  std::int32_t ProgramVersion = 0;
  std::int32_t ProgramBank = 0;
  std::uint32_t MinScanUs = 0;
  std::uint32_t MaxScanUs = 0;
  std::uint32_t LastScanUs = 0;
  std::uint32_t AverageScanUs = 0;
  std::int32_t Condition = 0;  // 0 no program, 1 stopped, 2 running, 3 step mode
  std::int32_t RestartMode = 0;
  std::int32_t IoForceActive = 0;
  std::int32_t FileSystemDetected = 0;
  std::int32_t BatteryState = 0;
  std::int32_t FirstFaultBits[8] = {};
  std::int32_t SecondFaultBits[5] = {};
  std::int32_t FirstFaultBit8 = 0;
  std::int32_t SecondFaultBit8 = 0;
  std::int32_t WarmupCompleted = 0;
  std::int32_t SecondFaultBits16to18[3] = {};
  std::int32_t SecondFaultBits24to30[7] = {};
};

// Caption ids of the rows, in page order.
enum : int {
  dscCurrentStatus = 31179,
  dscCondition = 31180,
  dscProgramName = 31181,
  dscProgramVersion = 31029,
  dscProgramId = 31183,
  dscProgramCrc = 31184,
  dscProgramBank = 31185,
  dscRestartMode = 31186,
  dscGeneralStatus = 31187,
  dscBattery = 31191,
  dscTimeZone = 31193,
  dscSyncClock = 31194,
  dscFails = 31208,
  dscUnauthorizedFirmware = 31214,
  dscReadAt = 39768,
};

class TCustomDeviceStatusInfo : public TAppPropertyXItem {
 public:
  TCustomDeviceStatusInfo(const AnsiString& name, int typeId, int idClass);
  ~TCustomDeviceStatusInfo() override;

  void* GetDataBlock(int) override { return &Status; }
  // Bit 0 also takes the clock action's label again, in the current language.
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;

  // Rewrites both records from the reply (not the program identity) and
  // tells the main window; 0.
  int ApplyStatusReply(const DeviceIdentRecord& ident, const StatusReply& reply);

  // Read-only rows in dark grey.
  void CustomizeView(IPropertyEditor* editor) override;
  // The program bank and the invalid-instruction resets are shown in full mode only.
  void OnPropertyRowsLoaded(IPropertyEditor* editor) override;
  // The program's rows while the device reports one, on a page whose rows
  // were loaded.
  void ShowProgramRows(IPropertyEditor* editor);
  // While the device is not connected the page says that its values are of
  // the last read (a row of its own, shown only then); the main window
  // sets it as the connection comes and goes. Tells the main window.
  void SetStale(bool stale);
  bool Stale() const { return !StaleNote.empty(); }
  // The clock action: MaDeviceSetClock, then MaRefreshStatus once it succeeded.
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override;
  // A new time-zone entry is sent to the device (SendTimeZone).
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;

  // Taken in the language current at construction.
  std::unique_ptr<TStringList> ConditionTexts;
  std::unique_ptr<TStringList> RestartModeTexts;
  std::unique_ptr<TStringList> BatteryTexts;
  std::unique_ptr<TStringList> TimeZoneTexts;
  DeviceFaultSummary Faults;
  DeviceStatusRecord Status;
  // The stale row's text; empty while the device is connected.
  AnsiString StaleNote;

 private:
  // Whether the shown rows include the program's; -1 before any were loaded.
  int FRowsShowProgram = -1;
};

class TDeviceStatusInfo : public TCustomDeviceStatusInfo {
 public:
  TDeviceStatusInfo(const AnsiString& name, int typeId, int idClass);
};

// Queues MaDeviceSetClock and waits for its result, without a time limit
// (the user answers its confirmation first) while the queue keeps running;
// posts MaRefreshStatus when the result is 0. The command's result, -1 when
// nothing could be queued.
int SyncDeviceClock();
// Entry 0 of the time-zone list is "invalid" and sends nothing; entries 1..26
// send (entry - 12) hours in minutes with MaSetTimeZone, and MaRefreshStatus
// follows after the device has had time to apply it. 0, or -1 for an entry
// outside the list.
int SendTimeZone(int entry);
// How a delayed action runs: the GUI installs a single-shot timer of its
// window's, which that window's end drops; without one the action runs at
// once. An empty function restores that.
using TDelayedActionHook = std::function<void(int delayMs, std::function<void()> action)>;
void SetDelayedActionHook(TDelayedActionHook hook);
// Runs `action` after `delayMs` as the hook has it: the one road of every
// follow-up a command or a page leaves for later.
void RunDelayedAction(int delayMs, std::function<void()> action);

// The entry of the time-zone list for an offset in minutes: 1..26 for whole
// hours from -11:00 to +14:00, 0 outside -660..840.
int TimeZoneIndexOfMinutes(int minutes);
