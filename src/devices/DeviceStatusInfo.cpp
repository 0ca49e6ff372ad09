#include "devices/DeviceStatusInfo.h"

#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "model/AppItemServices.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include <cstdio>

namespace {

constexpr int kMsgSyncClockLabel = 31178;
constexpr int kMsgNoFails = 38378;
constexpr int kMsgStaleValues = 39769;

std::unique_ptr<TStringList> TextsOf(int first, int last) {
  auto list = std::make_unique<TStringList>();
  for (int id = first; id <= last; ++id) list->Add(GetMessageText(id));
  return list;
}

// The device counts the days of the week from Sunday; the record's three bits
// also reach 7, which names no day.
AnsiString WeekdayName(int weekday) {
  static const char* const kNames[8] = {"Domingo||Sunday",  "Segunda||Monday",  "Ter\347a||Tuesday",
                                        "Quarta||Wendday",  "Quinta||Thrusday", "Sexta||Friday",
                                        "S\341bado||Saturday", "Inv\341lido||Invalid"};
  return TextForLanguage(kNames[weekday & 7]);
}

AnsiString ErrorText(std::uint16_t id) {
  const int message = id & 0x3FFF;
  return GetMessageText(message ? message : kMsgNoFails);
}

std::int32_t Bit(std::uint32_t word, int bit) { return static_cast<std::int32_t>(word >> bit & 1); }

// The grid shows a two-state member through its first byte: the decoding
// writes only 0 and 1 there.
bool* AsFlag(std::int32_t* member) { return reinterpret_cast<bool*>(member); }

}  // namespace

TCustomDeviceStatusInfo::TCustomDeviceStatusInfo(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kDeviceStatusInfoType);
  AllowDuplicateNames = false;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  ConditionTexts = TextsOf(31138, 31141);
  RestartModeTexts = TextsOf(31142, 31145);
  BatteryTexts = TextsOf(31146, 31150);
  TimeZoneTexts = TextsOf(31151, 31177);
  TCustomDeviceStatusInfo::ResetDefaults(-1);
}

TCustomDeviceStatusInfo::~TCustomDeviceStatusInfo() = default;

void TCustomDeviceStatusInfo::ResetDefaults(int mask) {
  TAppPropertyXItem::ResetDefaults(mask);
  if (mask & 0x01) Faults.SyncClockCaption = GetMessageText(kMsgSyncClockLabel);
}

bool TCustomDeviceStatusInfo::IsOfType(int typeId) {
  return typeId == kDeviceStatusInfoType || TCustomXItem::IsOfType(typeId);
}

int TimeZoneIndexOfMinutes(int minutes) {
  if (minutes < -660 || minutes > 840) return 0;
  return minutes / 60 + 12;
}

int TCustomDeviceStatusInfo::ApplyStatusReply(const DeviceIdentRecord&, const StatusReply& r) {
  const std::uint32_t state = r.stateWord();
  const std::uint32_t f1 = r.faultWord1();
  const std::uint32_t f2 = r.faultWord2();

  Faults.InitializationFault = Bit(f1 | f2, 0);
  Faults.IoIdentificationFault = Bit(f1 | f2, 1);
  Faults.OperationFault = Bit(f1 | f2, 2);
  Faults.ModuleMismatchFault = Bit(f1 | f2, 3);
  Faults.UnauthorizedFirmwareFault = Bit(f1, 4);
  Faults.ProgramExecutionFault = Bit(f2, 4);
  Faults.InvalidForceFault = Bit(f1, 6);
  Faults.InvalidNvrDataFault = Bit(f1, 7);
  Faults.FactoryDataFault = Bit(f1, 8);
  Faults.FileSystemFault = Bit(f2, 18);

  char text[96];
  std::snprintf(text, sizeof text, "%d/%02d/%02d, %02d:%02d:%02d [", r.year(), r.month(), r.day(), r.hour(),
                r.minute(), r.second());
  Status.ClockText = text + WeekdayName(r.weekday() & 7) + "]";
  Status.TimeZoneMinutes = r.timeZoneMinutes();
  Status.TimeZoneIndex = TimeZoneIndexOfMinutes(Status.TimeZoneMinutes);
  const std::uint32_t secs = r.secondsRunning();
  std::snprintf(text, sizeof text, "%1u:%02u:%02u s", secs / 3600, secs / 60 % 60, secs % 60);
  Status.UptimeText = text;
  Status.HardwareFails = r.hardwareFails();
  Status.PowerResets = r.powerResets();
  Status.WatchdogResets = r.watchdogResets();
  Status.InvalidInstructionResets = r.invalidInstructionResets();
  Status.FatalErrorText = ErrorText(r.fatalErrorId());
  Status.LastErrorText = ErrorText(r.lastErrorId());
  Status.MinScanUs = r.minScanUs();
  Status.MaxScanUs = r.maxScanUs();
  Status.LastScanUs = r.lastScanUs();
  Status.AverageScanUs = r.averageScanUs();
  Status.Condition = static_cast<std::int32_t>(state & 3);
  Status.RestartMode = static_cast<std::int32_t>(state >> 8 & 3);
  Status.IoForceActive = Bit(state, 3);
  Status.FileSystemDetected = Bit(state, 4);
  Status.BatteryState = static_cast<std::int32_t>(state >> 20 & 15);
  for (int i = 0; i < 8; ++i) Status.FirstFaultBits[i] = Bit(f1, i);
  for (int i = 0; i < 5; ++i) Status.SecondFaultBits[i] = Bit(f2, i);
  Status.FirstFaultBit8 = Bit(f1, 8);
  Status.SecondFaultBit8 = Bit(f2, 8);
  Status.WarmupCompleted = Bit(state, 2);
  for (int i = 0; i < 3; ++i) Status.SecondFaultBits16to18[i] = Bit(f2, 16 + i);
  for (int i = 0; i < 7; ++i) Status.SecondFaultBits24to30[i] = Bit(f2, 24 + i);

  if (HWND window = AppItemServices().MainWindow()) PostMessage(window, WM_ITEM_CHANGED, 0, static_cast<LPARAM>(Id));
  return 0;
}

void TCustomDeviceStatusInfo::BuildPropertyRows(IPropertyEditor* editor) {
  const DWORD program = Status.Condition == 0 ? (pfHidden | pfReadOnly) : pfReadOnly;
  const DWORD member = pfGroupMember | pfReadOnly;
  AddPropertyGroup(dscCurrentStatus);
  AddTextObjectProperty(dscReadAt, &StaleNote, StaleNote.empty() ? (pfHidden | pfReadOnly) : pfReadOnly);
  AddListProperty(dscCondition, ConditionTexts.get(), &Status.Condition, pfReadOnly);
  AddTextObjectProperty(dscProgramName, &Status.ProgramName, program);
  AddIntProperty(dscProgramVersion, 0, 65535, &Status.ProgramVersion, program);
  // The program block holds both as 32-bit numbers.
  AddIntProperty(dscProgramId, 0, 0x7FFFFFFF, &Status.ProgramId, program);
  AddIntProperty(dscProgramCrc, 0, 0x7FFFFFFF, &Status.ProgramCrc, program);
  AddIntProperty(dscProgramBank, 0, 65535, &Status.ProgramBank, program);
  AddListProperty(dscRestartMode, RestartModeTexts.get(), &Status.RestartMode, pfReadOnly);
  AddPropertyGroup(dscGeneralStatus, pfGroupHead);
  AddBoolPropertyById(31188, 31227, 31228, AsFlag(&Status.WarmupCompleted), member);
  AddBoolPropertyById(31189, 31136, 31137, AsFlag(&Status.IoForceActive), member);
  AddBoolPropertyById(31190, 31229, 31230, AsFlag(&Status.FileSystemDetected), member);
  AddListProperty(dscBattery, BatteryTexts.get(), &Status.BatteryState, pfReadOnly);
  AddTextObjectProperty(31192, &Status.ClockText, pfReadOnly);
  AddListProperty(dscTimeZone, TimeZoneTexts.get(), &Status.TimeZoneIndex, 0);
  AddActionProperty(dscSyncClock, &Faults.SyncClockCaption, 0);
  AddTextObjectProperty(31195, &Status.UptimeText, pfReadOnly);
  AddPropertyGroup(31196);
  // The scan times count in microseconds; the rows bind them as 32-bit integers.
  AddIntProperty(31197, 0, 1000000, reinterpret_cast<std::int32_t*>(&Status.AverageScanUs), pfReadOnly);
  AddIntProperty(31198, 0, 1000000, reinterpret_cast<std::int32_t*>(&Status.MinScanUs), pfGroupHead | pfReadOnly);
  AddIntProperty(31199, 0, 1000000, reinterpret_cast<std::int32_t*>(&Status.MaxScanUs), member);
  AddIntProperty(31200, 0, 1000000, reinterpret_cast<std::int32_t*>(&Status.LastScanUs), member);
  AddPropertyGroup(31201);
  AddIntProperty(31202, 0, 1000000, &Status.HardwareFails, pfReadOnly);
  AddIntProperty(31203, 0, 1000000, &Status.PowerResets, pfReadOnly);
  AddIntProperty(31204, 0, 1000000, &Status.WatchdogResets, pfReadOnly);
  AddIntProperty(31205, 0, 1000000, &Status.InvalidInstructionResets, pfReadOnly);
  AddTextObjectProperty(31206, &Status.FatalErrorText, pfReadOnly);
  AddTextObjectProperty(31207, &Status.LastErrorText, pfReadOnly);
  AddPropertyGroup(dscFails, pfGroupHead);
  std::int32_t* const faults[] = {&Faults.InitializationFault,       &Faults.IoIdentificationFault,
                                  &Faults.OperationFault,            &Faults.ModuleMismatchFault,
                                  &Faults.ProgramExecutionFault,     &Faults.UnauthorizedFirmwareFault,
                                  &Faults.InvalidForceFault,         &Faults.InvalidNvrDataFault,
                                  &Faults.FactoryDataFault,          &Faults.FileSystemFault};
  for (int i = 0; i < 10; ++i) AddBoolPropertyById(31209 + i, 31061, 31062, AsFlag(faults[i]), member);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

void TCustomDeviceStatusInfo::CustomizeView(IPropertyEditor* editor) {
  if (editor) editor->SetReadOnlyTextColor(0x696969);
  TAppPropertyXItem::CustomizeView(editor);
  ShowProgramRows(editor);
  if (editor && FRowsShowProgram >= 0) editor->SetFieldVisible(dscReadAt, Stale());
}

void TCustomDeviceStatusInfo::SetStale(bool stale) {
  if (stale == Stale()) return;
  StaleNote = stale ? GetMessageText(kMsgStaleValues) : AnsiString();
  if (HWND window = AppItemServices().MainWindow()) PostMessage(window, WM_ITEM_CHANGED, 0, static_cast<LPARAM>(Id));
}

void TCustomDeviceStatusInfo::OnPropertyRowsLoaded(IPropertyEditor* editor) {
  TAppPropertyXItem::OnPropertyRowsLoaded(editor);
  FRowsShowProgram = Status.Condition != 0 ? 1 : 0;
  if (!editor || GetAppSupport()->Mode == 1) return;
  editor->SetFieldVisible(dscProgramBank, false);
  editor->SetFieldVisible(31205, false);
}

// The page stays open while the device starts or loses its program: its
// rows follow the last read, not the one the page was built from.
void TCustomDeviceStatusInfo::ShowProgramRows(IPropertyEditor* editor) {
  const int program = Status.Condition != 0 ? 1 : 0;
  if (!editor || FRowsShowProgram < 0 || FRowsShowProgram == program) return;
  FRowsShowProgram = program;
  for (int row : {dscProgramName, dscProgramVersion, dscProgramId, dscProgramCrc})
    editor->SetFieldVisible(row, program != 0);
  editor->SetFieldVisible(dscProgramBank, program != 0 && GetAppSupport()->Mode == 1);
}

void TCustomDeviceStatusInfo::PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) {
  TAppPropertyXItem::PropertyActivated(captionId, response, editor);
  if (captionId == dscSyncClock) SyncDeviceClock();
}

void TCustomDeviceStatusInfo::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TAppPropertyXItem::UpdatePropertyStates(captionId, response, editor);
  if (captionId == dscTimeZone) SendTimeZone(Status.TimeZoneIndex);
}

namespace {

constexpr int kTimeZoneSettleMs = 1500;
int CommandId(const char* name) { return FindAppCommandId(name); }
TDelayedActionHook g_delayed;

}  // namespace

void SetDelayedActionHook(TDelayedActionHook hook) { g_delayed = std::move(hook); }

void RunDelayedAction(int delayMs, std::function<void()> action) {
  if (g_delayed)
    g_delayed(delayMs, std::move(action));
  else
    action();
}

int SyncDeviceClock() {
  TCommandQueue* queue = GetCommandQueue()->Queue;
  if (!queue) return -1;
  TCommandRequest request;
  request.Awaited = true;
  const int id = queue->EnqueueCommand(CommandId("MaDeviceSetClock"), "", std::move(request));
  if (id == 0) return -1;
  int result = -1;
  // The command asks the user first: a limit here would give up on a clock
  // that is then set after all and never shown.
  if (queue->WaitResult(id, 0x7FFFFFFF, result) != 0) return -1;
  if (result == 0) queue->PostCommand(CommandId("MaRefreshStatus"), "");
  return result;
}

int SendTimeZone(int entry) {
  if (entry == 0) return 0;
  if (entry < 1 || entry > 26) return -1;
  TCommandQueue* queue = GetCommandQueue()->Queue;
  if (!queue) return -1;
  queue->PostCommand(CommandId("MaSetTimeZone"), "i" + std::to_string((entry - 12) * 60) + ";");
  RunDelayedAction(kTimeZoneSettleMs, [] {
    if (TCommandQueue* q = GetCommandQueue()->Queue) q->PostCommand(CommandId("MaRefreshStatus"), "");
  });
  return 0;
}

TDeviceStatusInfo::TDeviceStatusInfo(const AnsiString& name, int typeId, int idClass)
    : TCustomDeviceStatusInfo(name, typeId, idClass) {}
