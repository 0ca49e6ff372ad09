#include "code_items/Tasks.h"

#include "code_items/HardwareDevice.h"
#include "compiler/iec/IecNames.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "items/ItemsPlatform.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "model/DeviceLibraryLookup.h"
#include "model/ModelHooks.h"
#include "sys/StringList.h"

#include <algorithm>
#include <climits>
#include <string>

namespace {

constexpr int kOwnAttributes = 0x10;
constexpr int kProgramType = 11510;
constexpr int kNoneText = 26155;

constexpr int kTooManyAppTasks = 35181;
constexpr int kNoAssociatedTask = 35182;
constexpr int kPriorityUnsupported = 35183;
constexpr int kInstanceWithoutProgram = 35140;

struct IntKey {
  const char* Name;
  std::int32_t TTaskData::*Field;
};
constexpr IntKey kTaskKeys[] = {
    {"task_mode", &TTaskData::task_mode},         {"emu_task", &TTaskData::emu_task},
    {"task_type", &TTaskData::task_type},         {"task_interval", &TTaskData::task_interval},
    {"interval_unit", &TTaskData::interval_unit}, {"task_priority", &TTaskData::task_priority},
};

std::unique_ptr<TStringList> MessageList(int first, int last) {
  auto list = std::make_unique<TStringList>();
  for (int id = first; id <= last; ++id) list->Add(GetMessageText(id));
  return list;
}

// Children of a tasks folder are tasks in a project built by the rules, but a
// loaded file may put anything there; only real tasks are read as tasks.
TCustomTask* AsTask(TCustomXItem* item) {
  return item && item->IsOfType(kTaskType) ? dynamic_cast<TCustomTask*>(item) : nullptr;
}

void SetUpChildNaming(TCustomXItem& item, int ownType, const char* format) {
  item.SortedChildren = ItemTypes().HasSortedChildren(ownType);
  item.AllowDuplicateNames = false;
  item.ChildNameFormat = format;
  item.SetNameListWithPath(false);
  item.SetNameListDepth(0);
}

// The firmware limits of the current device's family; both 0 when anything
// on the way is missing.
void CurrentFirmwareLimits(std::int32_t& appTasks, std::int32_t& priorities) {
  appTasks = 0;
  priorities = 0;
  THardwareDevice* device = THardwareDevice::GetCurrent();
  if (!device) return;
  std::int32_t tasks = 0, levels = 0;
  if (!DeviceLibraryLookup().FirmwareTaskLimits(device->Data.DeviceFamily, tasks, levels)) return;
  appTasks = tasks;
  priorities = levels;
}

AnsiString Bracketed(int n) { return " [" + std::to_string(n) + "]"; }

constexpr int kInstanceNameLoadedTwice = 43565;

}  // namespace

// ---- tasks folder ----

TCustomTaskConfig::TCustomTaskConfig(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SetUpChildNaming(*this, kTaskConfigType, "_%02d");
  TCustomTaskConfig::ResetDefaults(-1);
}

TCustomTaskConfig::~TCustomTaskConfig() = default;

void TCustomTaskConfig::ResetDefaults(int mask) { TPropertyXItem::ResetDefaults(mask); }

int TCustomTaskConfig::LoadFromXml(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::LoadFromXml(element, mask);
  if (const TCustomXItem *first = nullptr, *second = nullptr; r == 0 && InstanceNamedTwice(this, first, second))
    items_platform::ReportLoadWarning(kInstanceNameLoadedTwice,
                                      {second->Name, InstanceShown(first) + ", " + InstanceShown(second)});
  return r;
}

bool InstanceNamedTwice(const TCustomXItem* config, const TCustomXItem*& first, const TCustomXItem*& second) {
  std::vector<const TCustomXItem*> seen;
  for (int t = 0; config && t < config->GetChildCount(); ++t) {
    const TCustomXItem* task = config->GetChild(t);
    for (int i = 0; task && task->TypeId == kTaskType && i < task->GetChildCount(); ++i) {
      const TCustomXItem* instance = task->GetChild(i);
      if (!instance || instance->TypeId != kTaskInstanceType) continue;
      const auto same = [&](const TCustomXItem* other) { return SameIecName(other->Name, instance->Name); };
      if (const auto at = std::find_if(seen.begin(), seen.end(), same); at != seen.end()) {
        first = *at;
        second = instance;
        return true;
      }
      seen.push_back(instance);
    }
  }
  return false;
}

AnsiString InstanceShown(const TCustomXItem* instance) {
  return instance->Name + " (" + (instance->Parent ? instance->Parent->Name : AnsiString()) + ")";
}

TTaskConfig::TTaskConfig(const AnsiString& name, int typeId, int idClass) : TCustomTaskConfig(name, typeId, idClass) {}
TTaskConfig::~TTaskConfig() = default;

void TTaskConfig::PropagatePath(const AnsiString& path) { TAppPropertyXItem::PropagatePath(path); }

namespace {
constexpr int kIntervalInvalid = 35142;
constexpr int kIntervalTooLong = 35143;
constexpr int kIntervalNotRun = 43590;
// Microseconds per interval unit (0 us, 1 ms, 2 s, 3 min, 4 h, 5 days) and
// the unit as the refusals write it, as a duration literal writes it.
constexpr std::int64_t kUnitMicroseconds[] = {1, 1000, 1000000, 60000000, 3600000000, 86400000000};
constexpr const char* kUnitText[] = {"us", "ms", "s", "min", "h", "d"};
constexpr std::int64_t kMicrosecondsPerTick = 10000;
// The longest period a task is run at: 7 minutes.
constexpr std::int64_t kLongestTicks = 42000;
}  // namespace

// The device counts the time in ticks of 10 ms and runs a cyclic task on a
// tick: a period is a whole number of them, whatever unit it is given in,
// from one to the longest. A period between two ticks would run at another
// (15 ms every 10), none at all would divide by zero in the entry code.
int CyclicTaskTicks(const TTaskData& task, std::int64_t& ticks) {
  if (task.interval_unit < 0 || task.interval_unit > 5 || task.task_interval <= 0) return kIntervalInvalid;
  // At most 2^31 days: no 64-bit overflow before the division.
  const __int128 period = static_cast<__int128>(task.task_interval) * kUnitMicroseconds[task.interval_unit];
  if (period % kMicrosecondsPerTick != 0) return kIntervalInvalid;
  if (period / kMicrosecondsPerTick > kLongestTicks) return kIntervalTooLong;
  ticks = static_cast<std::int64_t>(period / kMicrosecondsPerTick);
  return 0;
}

bool TTaskConfig::HasNonFreewheelingTasks() {
  for (int i = 0; i < GetChildCount(); ++i) {
    TCustomTask* task = AsTask(GetChild(i));
    if (task && task->GetChildCount() > 0 && task->Data.task_type != 0) return true;
  }
  return false;
}

int TTaskConfig::CountAppTaskInstances() {
  int count = 0;
  for (int i = 0; i < GetChildCount(); ++i) {
    TCustomTask* task = AsTask(GetChild(i));
    if (task && task->Data.task_mode == 0) count += task->GetChildCount();
  }
  return count;
}

// ---- task ----

TCustomTask::TCustomTask(const AnsiString& name, int typeId, int idClass) : TAppPropertyXItem(name, typeId, idClass) {
  SetUpChildNaming(*this, kTaskType, "%d");
  Data = TTaskData{};
  ModeList = MessageList(31081, 31082);
  ExecutionTypeList = MessageList(31083, 31085);
  UnitList = MessageList(31086, 31091);
  AssociatedTaskList = std::make_unique<TStringList>();
  TCustomTask::ResetDefaults(-1);
}

TCustomTask::~TCustomTask() = default;

void TCustomTask::ResetDefaults(int mask) {
  TPropertyXItem::ResetDefaults(mask);
  if (!(mask & kOwnAttributes)) return;
  // The association is the user's choice, not a default: it survives a reset.
  Data.task_mode = 0;
  Data.task_type = 0;
  Data.task_interval = 100;
  Data.interval_unit = 1;
  Data.task_priority = 0;
}

int TCustomTask::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::LoadAttributes(element, mask);
  if (r != 0 || !(mask & kOwnAttributes)) return r;
  // A missing or unreadable attribute keeps the value it had.
  for (const IntKey& k : kTaskKeys) {
    std::int32_t value = Data.*(k.Field);
    if (XmlReadIntAttr(element, k.Name, value) == 0) Data.*(k.Field) = value;
  }
  return r;
}

int TCustomTask::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::SaveAttributes(element, mask);
  if (r != 0 || !(mask & kOwnAttributes)) return r;
  for (const IntKey& k : kTaskKeys) XmlWriteIntAttr(element, k.Name, Data.*(k.Field));
  return r;
}

void TCustomTask::BuildPropertyRows(IPropertyEditor* editor) {
  AddPropertyGroup(tcGroup);
  AddListProperty(tcMode, ModeList.get(), &Data.task_mode);
  AddIntProperty(tcPriority, 0, 100, &Data.task_priority, Data.task_mode == 0 ? 0 : pfHidden);
  if (!FindItemById(Data.emu_task)) Data.emu_task = 0;
  AddItemSelectProperty(tcAssociatedTask, AssociatedTaskList.get(), &Data.emu_task, Data.task_mode == 1 ? 0 : pfHidden);
  AddListProperty(tcExecutionType, ExecutionTypeList.get(), &Data.task_type);
  const DWORD cyclicOnly = Data.task_type == 1 ? 0 : pfHidden;
  AddListProperty(tcTimeUnit, UnitList.get(), &Data.interval_unit, cyclicOnly);
  AddIntProperty(tcInterval, 1, 100000, &Data.task_interval, cyclicOnly);
  TPropertyXItem::BuildPropertyRows(editor);
}

void TCustomTask::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TPropertyXItem::UpdatePropertyStates(captionId, response, editor);
  if (!editor) return;
  if (captionId == tcMode) {
    editor->SetFieldVisible(tcPriority, Data.task_mode == 0);
    editor->SetFieldVisible(tcAssociatedTask, Data.task_mode == 1);
  } else if (captionId == tcExecutionType) {
    editor->SetFieldVisible(tcTimeUnit, Data.task_type == 1);
    editor->SetFieldVisible(tcInterval, Data.task_type == 1);
  }
}

TTask::TTask(const AnsiString& name, int typeId, int idClass) : TCustomTask(name, typeId, idClass) {}
TTask::~TTask() = default;

void TTask::CustomizeView(IPropertyEditor* editor) {
  TCustomTask::CustomizeView(editor);
  AssociatedTaskList->Clear();
  AssociatedTaskList->AddObject(GetMessageText(kNoneText), NameListObject(0));
  TCustomXItem* folder = GetAppSupport()->GetCurrentTaskConfig();
  if (!folder) return;
  for (int i = 0; i < folder->GetChildCount(); ++i) {
    TCustomTask* task = AsTask(folder->GetChild(i));
    if (task && task->Data.task_mode == 0) AssociatedTaskList->AddObject(task->Name, NameListObject(task->Id));
  }
}

void TTask::PropagatePath(const AnsiString& path) {
  TAppPropertyXItem::PropagatePath(path);
  if (Data.task_mode == 0) {
    std::int32_t appTasks = 0, priorities = 0;
    CurrentFirmwareLimits(appTasks, priorities);
    auto* folder = dynamic_cast<TTaskConfig*>(FindParentOfType(kTaskConfigType));
    const int count = folder ? folder->CountAppTaskInstances() : -1;
    if (count > appTasks) {
      IAppItemServices& services = AppItemServices();
      services.SetMessageParam(0, Bracketed(count), false);
      services.SetMessageParam(1, Bracketed(appTasks), false);
      AddPendingMessage(kTooManyAppTasks, "0", "0");
    } else if (Data.task_priority >= priorities) {
      AddPendingMessage(kPriorityUnsupported, "0", "0");
    }
  } else {
    TCustomTask* associated = AsTask(FindItemById(Data.emu_task));
    if (!associated || associated->TypeId != kTaskType || associated->Data.task_mode != 0)
      AddPendingMessage(kNoAssociatedTask, "0", "0");
  }
  PostPendingMessages(path);
  // An interval the device cannot run a cyclic task at is said of the task
  // with the interval as given and why, where the build would refuse it
  // with the firmware's bare word.
  if (std::int64_t ticks = 0; Data.task_type == 1 && CyclicTaskTicks(Data, ticks) != 0) {
    // A unit outside the list comes from a file written elsewhere: its number.
    const int unit = Data.interval_unit;
    const std::string interval = std::to_string(Data.task_interval) + " " +
                                 (unit >= 0 && unit <= 5 ? kUnitText[unit] : "(unit " + std::to_string(unit) + ")");
    AppItemServices().AddCompileMessage(Id, kIntervalNotRun, "0", "0",
                                        MessageTextWith(kIntervalNotRun, {Name, interval}), 0);
  }
}

// ---- program instance ----

namespace {

// Nothing names a task or its instance but its own row: the rename only
// needs to be one an undo takes back.
template <class Rename>
bool RenameAsOneStep(TCustomXItem* item, const AnsiString& name, const Rename& rename) {
  const bool follows = item->Parent && item->ChangeTracking && name != item->Name;
  const AnsiString oldName = item->Name;
  if (!rename()) return false;
  if (follows && oldName != item->Name) model_hooks::FollowRename(item, oldName);
  return true;
}

}  // namespace

AnsiString TCustomTask::NewChildName(int typeId) {
  if (typeId != kTaskInstanceType || !Parent || ChildNameFormat.empty()) return TAppPropertyXItem::NewChildName(typeId);
  return FreeChildName(typeId, {});
}

AnsiString TCustomTask::FreeChildName(int typeId, const std::vector<AnsiString>& reserved) {
  if (typeId != kTaskInstanceType) return TAppPropertyXItem::FreeChildName(typeId, reserved);
  std::vector<AnsiString> taken = reserved;
  for (int t = 0; Parent && t < Parent->GetChildCount(); ++t)
    if (const TCustomXItem* task = Parent->GetChild(t); task != this && task->TypeId == kTaskType)
      for (int i = 0; i < task->GetChildCount(); ++i) taken.push_back(task->GetChild(i)->Name);
  const AnsiString format = ChildNameFormat.empty() ? AnsiString("_%d") : ChildNameFormat;
  return FirstFreeChildName(ItemTypes().GetDisplayName(typeId), format, 1, taken, true);
}

TCustomXItem* TCustomTask::AddNewChild(int typeId, int idClass) {
  if (typeId != kTaskInstanceType) return TAppPropertyXItem::AddNewChild(typeId, idClass);
  return CreateChild(NewChildName(typeId), typeId, idClass);
}

bool TCustomTask::Rename(const AnsiString& name) {
  return RenameAsOneStep(this, name, [&] { return TAppPropertyXItem::Rename(name); });
}

bool TCustomTaskInstance::Rename(const AnsiString& name) {
  return RenameAsOneStep(this, name, [&] { return TAppPropertyXItem::Rename(name); });
}

TCustomTaskInstance::TCustomTaskInstance(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SetUpChildNaming(*this, kTaskInstanceType, "");
  task_prog = 0;
  TCustomTaskInstance::ResetDefaults(-1);
}

TCustomTaskInstance::~TCustomTaskInstance() = default;

void TCustomTaskInstance::ResetDefaults(int mask) { TPropertyXItem::ResetDefaults(mask); }

int TCustomTaskInstance::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::LoadAttributes(element, mask);
  if (r != 0 || !(mask & kOwnAttributes)) return r;
  std::int32_t value = task_prog;
  if (XmlReadIntAttr(element, "task_prog", value) == 0) task_prog = value;
  return r;
}

int TCustomTaskInstance::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::SaveAttributes(element, mask);
  if (r != 0 || !(mask & kOwnAttributes)) return r;
  XmlWriteIntAttr(element, "task_prog", task_prog);
  return r;
}

void TCustomTaskInstance::BuildPropertyRows(IPropertyEditor* editor) {
  AddPropertyGroup(tcInstanceGroup);
  TPropertyXItem::BuildPropertyRows(editor);
}

TTaskInstance::TTaskInstance(const AnsiString& name, int typeId, int idClass)
    : TCustomTaskInstance(name, typeId, idClass) {
  ProgramList = std::make_unique<TStringList>();
}

TTaskInstance::~TTaskInstance() = default;

void TTaskInstance::BuildPropertyRows(IPropertyEditor* editor) {
  ProgramList->Clear();
  TCustomTaskInstance::BuildPropertyRows(editor);
  // Only the programs of the resource shown in the main window are offered.
  if (TCustomXItem* programs = AppItemServices().GetCurrentPrograms()) {
    for (int i = 0; i < programs->GetChildCount(); ++i) {
      TCustomXItem* child = programs->GetChild(i);
      if (child->TypeId == kProgramType) ProgramList->AddObject(child->Name, NameListObject(child->Id));
    }
  }
  AddItemSelectProperty(tcInstanceProgram, ProgramList.get(), &task_prog);
}

void TTaskInstance::PropagatePath(const AnsiString& path) {
  TAppPropertyXItem::PropagatePath(path);
  TCustomXItem* program = FindItemById(task_prog);
  if (!program || program->TypeId != kProgramType) AddPendingMessage(kInstanceWithoutProgram, "0", "0");
  PostPendingMessages(path);
}

void TTaskInstance::OpenInWorkPanel(const TItemEvent* event) {
  TAppPropertyXItem::OpenInWorkPanel(event);
  AppItemServices().SelectPropertyRow(tcInstanceProgram);
}
