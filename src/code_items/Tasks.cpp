#include "code_items/Tasks.h"

#include "code_items/HardwareDevice.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "model/DeviceLibraryLookup.h"
#include "model/ModelHooks.h"
#include "sys/StringList.h"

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

}  // namespace

// ---- tasks folder ----

TCustomTaskConfig::TCustomTaskConfig(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SetUpChildNaming(*this, kTaskConfigType, "_%02d");
  TCustomTaskConfig::ResetDefaults(-1);
}

TCustomTaskConfig::~TCustomTaskConfig() = default;

void TCustomTaskConfig::ResetDefaults(int mask) { TPropertyXItem::ResetDefaults(mask); }

TTaskConfig::TTaskConfig(const AnsiString& name, int typeId, int idClass) : TCustomTaskConfig(name, typeId, idClass) {}
TTaskConfig::~TTaskConfig() = default;

void TTaskConfig::PropagatePath(const AnsiString& path) { TAppPropertyXItem::PropagatePath(path); }

namespace {
constexpr int kIntervalInvalid = 35142;
constexpr int kIntervalTooLong = 35143;
// Milliseconds per interval unit; microseconds (0) and units above minutes
// are refused before the table is read.
constexpr std::int64_t kUnitMilliseconds[] = {0, 1, 1000, 60000};
constexpr std::int32_t kLongestMinutes = 7;
constexpr std::int64_t kMillisecondsPerTick = 10;
}  // namespace

// A count of 0 would make the generated code divide by zero, a millisecond
// value beyond 32 bits would wrap, and an interval between two ticks would
// run at another period than the one the task says (15 ms every 10).
int CyclicTaskTicks(const TTaskData& task, std::int64_t& ticks) {
  if (task.interval_unit < 1 || task.interval_unit > 3) return kIntervalInvalid;
  if (task.interval_unit == 3 && task.task_interval > kLongestMinutes) return kIntervalTooLong;
  if (task.task_interval <= 0) return kIntervalInvalid;
  const std::int64_t milliseconds = task.task_interval * kUnitMilliseconds[task.interval_unit];
  if (milliseconds > INT32_MAX || milliseconds % kMillisecondsPerTick != 0) return kIntervalInvalid;
  ticks = milliseconds / kMillisecondsPerTick;
  return ticks < 1 ? kIntervalInvalid : 0;
}

namespace {

constexpr int kIntervalBetweenTicks = 43590;

// The milliseconds of a cyclic interval the device's ticks do not divide
// (15 ms, 5 ms), else 0: the build's refusal of them names the task and why.
std::int64_t MillisecondsBetweenTicks(const TTaskData& task) {
  if (task.task_type != 1 || task.interval_unit != 1 || task.task_interval <= 0 || task.task_interval > INT32_MAX)
    return 0;
  return task.task_interval % kMillisecondsPerTick != 0 ? task.task_interval : 0;
}

}  // namespace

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
  if (const std::int64_t milliseconds = MillisecondsBetweenTicks(Data))
    AppItemServices().AddCompileMessage(
        Id, kIntervalBetweenTicks, "0", "0",
        MessageTextWith(kIntervalBetweenTicks, {Name, std::to_string(milliseconds)}), 0);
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
