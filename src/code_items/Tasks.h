// The tasks of a resource: the tasks folder, each task (its own task on the
// device or one emulated on such a task, how and how often it runs, its
// priority) and the program instances a task runs. Tasks check themselves
// against the current device's firmware when the project is validated.
#pragma once

#include "model/AppCustomXItem.h"

#include <cstdint>
#include <memory>

class TStringList;

constexpr int kTaskConfigType = 11800;
constexpr int kTaskType = 11810;
constexpr int kTaskInstanceType = 11820;

enum : int {
  tcGroup = 31092,
  tcMode = 31093,
  tcPriority = 31094,
  tcAssociatedTask = 31095,
  tcExecutionType = 31096,
  tcTimeUnit = 31097,
  tcInterval = 31098,
  tcInstanceGroup = 31110,
  tcInstanceProgram = 38033,
};

// Stored in this order; every property row is bound to one of them.
struct TTaskData {
  std::int32_t task_mode = 0;      // 0 a task of its own, 1 emulated on emu_task
  std::int32_t emu_task = 0;       // item id of the associated task, 0 none
  std::int32_t task_type = 0;      // 0 freewheeling, 1 cyclic, 2 one cycle
  std::int32_t task_interval = 0;  // in interval_unit
  std::int32_t interval_unit = 0;  // 0 us, 1 ms, 2 s, 3 min, 4 h, 5 days
  std::int32_t task_priority = 0;
};

// The tick count (10 ms each) between two runs of a cyclic task: 0 with it,
// or why its interval cannot be scheduled. The entry code the build writes
// counts so, and so does the identity of a build: 1000 ms and 1 s are one
// period.
int CyclicTaskTicks(const TTaskData& task, std::int64_t& ticks);

// An instance's name is its own in the resource, whatever task runs it: the
// first program instance of the tasks folder `config`, in tree order, whose
// name (in any letter case) an earlier one bears, and that earlier one; false
// when every name is its own.
bool InstanceNamedTwice(const TCustomXItem* config, const TCustomXItem*& first, const TCustomXItem*& second);
// An instance as the refusals name it: its name and its task's.
AnsiString InstanceShown(const TCustomXItem* instance);

class TCustomTaskConfig : public TAppPropertyXItem {
 public:
  TCustomTaskConfig(const AnsiString& name, int typeId, int idClass);
  ~TCustomTaskConfig() override;

  // Says so of a name two instances of the file bear: the build refuses them.
  int LoadFromXml(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return nullptr; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == kTaskConfigType || TCustomXItem::IsOfType(typeId); }
};

class TTaskConfig : public TCustomTaskConfig {
 public:
  TTaskConfig(const AnsiString& name, int typeId, int idClass);
  ~TTaskConfig() override;

  void PropagatePath(const AnsiString& path) override;
  // Whether a task that runs at least one program instance is not freewheeling.
  virtual bool HasNonFreewheelingTasks();
  // The program instances of the application tasks (mode 0).
  virtual int CountAppTaskInstances();
};

class TCustomTask : public TAppPropertyXItem {
 public:
  TCustomTask(const AnsiString& name, int typeId, int idClass);
  ~TCustomTask() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Data; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == kTaskType || TCustomXItem::IsOfType(typeId); }
  // A rename is one step an undo takes back, as every rename in the tree.
  bool Rename(const AnsiString& name) override;
  // A new program instance takes a name no instance of any task bears, in
  // any letter case (IEC names are one in every case): the build refuses two
  // of one name in the resource.
  AnsiString NewChildName(int typeId) override;
  AnsiString FreeChildName(int typeId, const std::vector<AnsiString>& reserved) override;
  TCustomXItem* AddNewChild(int typeId, int idClass) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;

  TTaskData Data;
  std::unique_ptr<TStringList> ModeList;
  std::unique_ptr<TStringList> ExecutionTypeList;
  std::unique_ptr<TStringList> UnitList;
  std::unique_ptr<TStringList> AssociatedTaskList;  // task names, each with its item id
};

class TTask : public TCustomTask {
 public:
  TTask(const AnsiString& name, int typeId, int idClass);
  ~TTask() override;

  // Checks the task against the current device's firmware, or an emulated
  // task against its associated task.
  void PropagatePath(const AnsiString& path) override;
  void CustomizeView(IPropertyEditor* editor) override;
};

class TCustomTaskInstance : public TAppPropertyXItem {
 public:
  TCustomTaskInstance(const AnsiString& name, int typeId, int idClass);
  ~TCustomTaskInstance() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &task_prog; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override { return typeId == kTaskInstanceType || TCustomXItem::IsOfType(typeId); }
  bool Rename(const AnsiString& name) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;

  std::unique_ptr<TStringList> ProgramList;  // only feeds the program row
  ItemId task_prog = 0;                      // the PROGRAM the instance runs, 0 none
};

class TTaskInstance : public TCustomTaskInstance {
 public:
  TTaskInstance(const AnsiString& name, int typeId, int idClass);
  ~TTaskInstance() override;

  // Reports an instance that names no program.
  void PropagatePath(const AnsiString& path) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;
  void OpenInWorkPanel(const TItemEvent* event) override;
};
