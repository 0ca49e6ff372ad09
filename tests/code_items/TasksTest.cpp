/*
 * Tests task folders, tasks and the program instances under them: how they are named, saved and
 * loaded, validated and shown as property rows. The fixture makes a project with a current
 * resource, empties its tasks folder and installs a fake device library that supplies the firmware
 * limits. A test then adds tasks, sets their Data fields directly and calls PropagatePath, which
 * leaves its compile messages in the shared fake services. Those messages pile up there, so a run
 * has to clear them before its count means anything.
 */
#include "code_items/CodeItemsTestSupport.h"

#include "code_items/Tasks.h"
#include "model/DeviceLibraryLookup.h"
#include "sys/StringList.h"

#include <set>

using namespace citest;

namespace {

// A device library whose every family runs the same firmware.
class TFirmwareLimitsLookup : public IDeviceLibraryLookup {
 public:
  // Four application task instances are allowed. Three priorities means the values 0 to 2, so 3 is
  // the first one refused.
  std::int32_t AppTasks = 4, Priorities = 3;
  // An empty family answers false and leaves both outputs as the caller set them, which is how a
  // test plays a device with no known limits.
  bool FirmwareTaskLimits(const AnsiString& family, std::int32_t& tasks, std::int32_t& priorities) override {
    if (family.empty()) return false;
    tasks = AppTasks;
    priorities = Priorities;
    return true;
  }
};

// Holds the lookup as a member, so the pointer handed to SetDeviceLibraryLookup is valid from
// SetUp until TearDown withdraws it.
class TasksTest : public CodeItemsTest {
 protected:
  void SetUp() override {
    CodeItemsTest::SetUp();
    resource = NewProjectWithCurrentResource();
    folder = dynamic_cast<TTaskConfig*>(resource->FindDescendantOfType(kTaskConfigType));
    ASSERT_NE(folder, nullptr);
    folder->DeleteAllChildren();  // the new project's own task
    // Registered last, so the project above is built without these limits.
    SetDeviceLibraryLookup(&lookup);
  }
  void TearDown() override {
    // Withdrawn before the fixture and its lookup are destroyed; otherwise the global pointer
    // would outlive the object and reach into the next test.
    SetDeviceLibraryLookup(nullptr);
    CodeItemsTest::TearDown();
  }

  // Mode 0 makes an application task and mode 1 an emulated one. Task and instances are made
  // through AddNewChild, so their names come from the parent's numbering and not from the test.
  TTask* AddTask(int mode, int instances) {
    auto* task = dynamic_cast<TTask*>(folder->AddNewChild(kTaskType, 0));
    task->Data.task_mode = mode;
    for (int i = 0; i < instances; ++i) task->AddNewChild(kTaskInstanceType, 0);
    return task;
  }

  // The compile messages that validating the tasks folder reports, by item.
  std::vector<CompileMessage> Validate() {
    // Both lists are emptied first so that the counts and the Params positions belong to this run
    // alone. The messages are returned as a copy, while Params has to be read from services before
    // the next run.
    services.Compile.clear();
    services.Params.clear();
    folder->PropagatePath("");
    return services.Compile;
  }

  // The comparison adds 1 for a match and 0 otherwise.
  static int CountOf(const std::vector<CompileMessage>& messages, int id) {
    int n = 0;
    for (const CompileMessage& m : messages) n += m.Id == id;
    return n;
  }

  TIECResource* resource = nullptr;
  TTaskConfig* folder = nullptr;
  TFirmwareLimitsLookup lookup;
};

TEST_F(TasksTest, AttributesSaveInOrderAndMissingOnesKeepDefaults) {
  std::unique_ptr<TCustomXItem> task(CreateItemByType(kTaskType, "T", 0));
  EXPECT_TRUE(Has(Saved(task.get(), 0x10), "task_mode=\"0\" emu_task=\"0\" task_type=\"0\" task_interval=\"100\" "
                                           "interval_unit=\"1\" task_priority=\"0\""));
  EXPECT_FALSE(task->IsModified());
  auto* t = dynamic_cast<TTask*>(task.get());
  // Interval is absent and keeps 100, and the unreadable priority "x" ends as 0 without failing
  // the load.
  ASSERT_EQ(LoadInto(t, "<TTask name=\"T\" type=\"11810\" id=\"0\" task_type=\"2\" task_priority=\"x\"/>", 0x10), 0);
  EXPECT_EQ(t->Data.task_type, 2);
  EXPECT_EQ(t->Data.task_interval, 100);
  EXPECT_EQ(t->Data.task_priority, 0);
  t->Data.emu_task = 77;
  t->Data.task_mode = 1;
  // The reset puts the mode back to 0 but leaves the reference to another task alone; task_prog
  // below is kept in the same way.
  t->ResetDefaults(-1);
  EXPECT_EQ(t->Data.emu_task, 77);
  EXPECT_EQ(t->Data.task_mode, 0);

  std::unique_ptr<TCustomXItem> instance(CreateItemByType(kTaskInstanceType, "I", 0));
  EXPECT_TRUE(Has(Saved(instance.get(), 0x10), "task_prog=\"0\""));
  auto* i = dynamic_cast<TTaskInstance*>(instance.get());
  ASSERT_EQ(LoadInto(i, "<TTaskInstance name=\"I\" type=\"11820\" id=\"0\" task_prog=\"42\"/>", 0x10), 0);
  EXPECT_EQ(i->task_prog, 42);
  i->ResetDefaults(-1);
  EXPECT_EQ(i->task_prog, 42);
}

TEST_F(TasksTest, ChildrenAreNamedByTheirParentsCounter) {
  TTask* first = AddTask(0, 2);
  TTask* second = AddTask(0, 1);
  EXPECT_EQ(first->Name, "Task_01");
  EXPECT_EQ(second->Name, "Task_02");
  EXPECT_EQ(first->GetChild(0)->Name, "Prog1");
  EXPECT_EQ(first->GetChild(1)->Name, "Prog2");
  // An instance's name is its own in the resource, whichever task runs it.
  EXPECT_EQ(second->GetChild(0)->Name, "Prog3");
  // Deleting Prog1 frees its number, and the next instance takes the lowest free one: Prog1 again,
  // not Prog4.
  first->DeleteChild(first->GetChild(0));
  EXPECT_EQ(first->AddNewChild(kTaskInstanceType, 0)->Name, "Prog1");
}

// Instances stored without a name in two tasks, and one named as the name
// the first would take: each is named apart on open, as an instance's name
// is its own across the tasks.
TEST_F(TasksTest, UnnamedInstancesOfTwoTasksAreNamedApartOnOpen) {
  const std::string xml =
      "<TTaskConfig name=\"Tasks\" type=\"11800\" id=\"0\">"
      "<TTask name=\"A\" type=\"11810\" id=\"0\"><TTaskInstance name=\"\" type=\"11820\" id=\"0\"/></TTask>"
      "<TTask name=\"B\" type=\"11810\" id=\"0\"><TTaskInstance type=\"11820\" id=\"0\"/>"
      "<TTaskInstance name=\"\" type=\"11820\" id=\"0\"/></TTask>"
      "<TTask name=\"C\" type=\"11810\" id=\"0\"><TTaskInstance name=\"Prog2\" type=\"11820\" id=\"0\"/></TTask>"
      "</TTaskConfig>";
  ASSERT_EQ(LoadInto(folder, xml, 0x10), 0);
  std::set<AnsiString> names;
  int instances = 0;
  // Names are compared in upper case, so two that differ just in letter case would collapse into
  // one and fail the size check.
  for (int t = 0; t < folder->GetChildCount(); ++t)
    for (int i = 0; i < folder->GetChild(t)->GetChildCount(); ++i, ++instances)
      names.insert(UpperCase(folder->GetChild(t)->GetChild(i)->Name));
  EXPECT_EQ(instances, 4);
  EXPECT_EQ(names.size(), 4u);
  EXPECT_EQ(names.count(""), 0u);
  EXPECT_EQ(CountOf(Validate(), 38558) + CountOf(Validate(), 35130), 0);
}

TEST_F(TasksTest, FirmwareLimitsOnApplicationTasksAndPriority) {
  THardware* hardware = THardware::GetCurrent();
  // The current device has to be chosen before THardwareDevice::GetCurrent is asked for it.
  hardware->CurrentDevice = hardware->GetChild(0)->Id;
  THardwareDevice* device = THardwareDevice::GetCurrent();
  ASSERT_NE(device, nullptr);
  device->Data.DeviceFamily = "F1";
  // Two tasks with two instances each reach the limit of 4 exactly, which is still allowed.
  TTask* a = AddTask(0, 2);
  TTask* b = AddTask(0, 2);
  AddTask(1, 3)->Data.emu_task = a->Id;  // emulated instances do not count
  std::vector<CompileMessage> messages = Validate();
  EXPECT_EQ(CountOf(messages, 35181) + CountOf(messages, 35183), 0);

  // The fifth instance, 2 + 3 against 4, breaks the limit. The first parameter is the number
  // found, the second the number allowed.
  b->AddNewChild(kTaskInstanceType, 0);
  messages = Validate();
  EXPECT_EQ(CountOf(messages, 35181), 2);
  EXPECT_EQ(CountOf(messages, 35183), 0);
  ASSERT_GE(services.Params.size(), 2u);
  EXPECT_EQ(services.Params[0], " [5]");
  EXPECT_EQ(services.Params[1], " [4]");

  // Index 2 is the instance just added, so the count is back at 4 and the priority is tested
  // alone.
  b->DeleteChild(b->GetChild(2));
  a->Data.task_priority = 2;
  EXPECT_EQ(CountOf(Validate(), 35183), 0);
  a->Data.task_priority = 3;
  messages = Validate();
  ASSERT_EQ(CountOf(messages, 35183), 1);
  // Written as an implication: messages with another id pass, and the priority message must point
  // at task a.
  for (const CompileMessage& m : messages) EXPECT_TRUE(m.Id != 35183 || m.Item == a->Id);

  // Without a device both limits are 0: any instance is one too many.
  device->Data.DeviceFamily = "";
  EXPECT_EQ(CountOf(Validate(), 35181), 2);
}

// A cyclic interval the device's 10 ms ticks do not divide would run at
// another period, none would not run, one beyond the longest the device
// runs a task at would run at none it says: each is said of its task, with
// the interval as given, in every unit, and one the ticks divide is not; a
// free-running task's interval is not read.
TEST_F(TasksTest, ACyclicIntervalBetweenTicksIsSaidOfItsTask) {
  TTask* task = AddTask(0, 0);
  // Units run from 0 to 5 as us, ms, s, min, h and d; any other is printed by its number. 10000 us
  // is one 10 ms tick and passes, 15 us does not. 420 s is exactly 7 min and passes, while 420010
  // ms fits the ticks but is too long. The largest int in days checks that conversion to a smaller
  // unit does not wrap into an accepted value. An empty text means no message is expected.
  const struct Case {
    int type, interval, unit;
    const char* said;
  } cases[] = {{1, 15, 1, "15 ms"},   {1, 5, 1, "5 ms"},       {1, 1005, 1, "1005 ms"}, {1, 10, 1, ""},
               {1, 20, 1, ""},        {1, 1, 2, ""},           {1, 1, 3, ""},           {0, 15, 1, ""},
               {1, 0, 1, "0 ms"},     {1, -10, 1, "-10 ms"},   {1, 15, 0, "15 us"},     {1, 10000, 0, ""},
               {1, 7, 3, ""},         {1, 420, 2, ""},         {1, 8, 3, "8 min"},      {1, 421, 2, "421 s"},
               {1, 420010, 1, "420010 ms"}, {1, 1, 4, "1 h"},  {1, 1, 5, "1 d"},        {1, 2147483647, 5, "2147483647 d"},
               {1, 10, 6, "10 (unit 6)"}};
  for (const Case& c : cases) {
    task->Data.task_type = c.type;
    task->Data.task_interval = c.interval;
    task->Data.interval_unit = c.unit;
    const std::vector<CompileMessage> messages = Validate();
    ASSERT_EQ(CountOf(messages, 43590), *c.said ? 1 : 0) << c.interval;
    for (const CompileMessage& m : messages) {
      if (m.Id != 43590) continue;
      EXPECT_EQ(m.Item, task->Id);
      // The quoted name before and the comma after pin the whole interval, so "5 ms" cannot be
      // matched inside "15 ms".
      EXPECT_NE(m.Text3.find("'" + task->Name + "', " + c.said + ","), AnsiString::npos) << m.Text3;
      // The step and the longest, which a period must keep to.
      EXPECT_NE(m.Text3.find("10 ms"), AnsiString::npos) << m.Text3;
      EXPECT_NE(m.Text3.find("7 min"), AnsiString::npos) << m.Text3;
    }
  }
}

TEST_F(TasksTest, EmulatedTaskNeedsAnApplicationTask) {
  TTask* app = AddTask(0, 0);
  TTask* emulated = AddTask(1, 0);
  TTask* other = AddTask(1, 0);
  struct Case { ItemId target; bool ok; } cases[] = {
      {app->Id, true}, {other->Id, false}, {emulated->Id, false}, {resource->Id, false}, {0, false}, {987654, false}};
  for (const Case& c : cases) {
    emulated->Data.emu_task = c.target;
    services.Compile.clear();
    // Validates this one task and not the folder: the other emulated task has no target either and
    // would add its own 35182.
    emulated->PropagatePath("");
    EXPECT_EQ(CountOf(services.Compile, 35182), c.ok ? 0 : 1) << c.target;
  }
}

TEST_F(TasksTest, PropertyRowsFollowModeAndExecutionType) {
  TTask* app = AddTask(0, 0);
  TTask* emulated = AddTask(1, 0);
  // An id that no item has: by the time the rows are built, the stale reference must have become
  // 0, the id of the "None" entry.
  emulated->Data.emu_task = 987654;  // deleted meanwhile
  emulated->CustomizeView(nullptr);
  emulated->BeginPropertyTable();
  emulated->BuildPropertyRows(nullptr);
  EXPECT_EQ(emulated->Data.emu_task, 0);
  EXPECT_TRUE(emulated->FindProperty(tcPriority)->Flags & pfHidden);
  EXPECT_FALSE(emulated->FindProperty(tcAssociatedTask)->Flags & pfHidden);
  EXPECT_TRUE(emulated->FindProperty(tcInterval)->Flags & pfHidden);
  // "None" and the application task; neither emulated task may be a target, so the task is not
  // offered itself.
  ASSERT_EQ(emulated->AssociatedTaskList->Count(), 2);
  EXPECT_EQ(emulated->AssociatedTaskList->Strings(0), "None");
  EXPECT_EQ(NameListId(*emulated->AssociatedTaskList, 0), 0);
  EXPECT_EQ(emulated->AssociatedTaskList->Strings(1), app->Name);
  EXPECT_EQ(NameListId(*emulated->AssociatedTaskList, 1), app->Id);

  TVisibilityEditor editor;
  app->BeginPropertyTable();
  app->BuildPropertyRows(&editor);
  // The field is set first and the change announced after, since the row states are worked out
  // from Data.
  app->Data.task_mode = 1;
  DWORD response = 0;
  app->UpdatePropertyStates(tcMode, response, &editor);
  EXPECT_FALSE(editor.Visible.at(tcPriority));
  EXPECT_TRUE(editor.Visible.at(tcAssociatedTask));
  // The mode is still 1 here; the switch to cyclic shows the interval rows even so.
  app->Data.task_type = 1;
  app->UpdatePropertyStates(tcExecutionType, response, &editor);
  EXPECT_TRUE(editor.Visible.at(tcTimeUnit));
  EXPECT_TRUE(editor.Visible.at(tcInterval));
}

TEST_F(TasksTest, InstanceNeedsAProgramAndOffersTheCurrentPrograms) {
  TCustomXItem* programs = resource->FindDescendantOfType(11500);
  ASSERT_NE(programs, nullptr);
  // Emptied so that the program list checked below can hold nothing but what this test creates.
  programs->DeleteAllChildren();
  TCustomXItem* program = programs->CreateChild("Main", 11510, 0);
  TCustomXItem* function = programs->CreateChild("Fun", 11610, 0);
  services.Programs = programs;
  TTask* task = AddTask(0, 1);
  auto* instance = dynamic_cast<TTaskInstance*>(task->GetChild(0));
  struct Case { ItemId target; bool ok; } cases[] = {{program->Id, true}, {function->Id, false}, {0, false}};
  for (const Case& c : cases) {
    instance->task_prog = c.target;
    services.Compile.clear();
    instance->PropagatePath("");
    EXPECT_EQ(CountOf(services.Compile, 35140), c.ok ? 0 : 1) << c.target;
  }
  instance->BeginPropertyTable();
  instance->BuildPropertyRows(nullptr);
  // The function is a child of the same folder but is left out, as an instance can run just a
  // program.
  ASSERT_EQ(instance->ProgramList->Count(), 1);
  EXPECT_EQ(instance->ProgramList->Strings(0), "Main");
  EXPECT_EQ(NameListId(*instance->ProgramList, 0), program->Id);
  EXPECT_EQ(instance->FindProperty(tcInstanceProgram)->Kind, pkItemSelect);
}

TEST_F(TasksTest, FolderCountsOnlyItsTasks) {
  // A cyclic task without instances does not count as non-freewheeling; the same task does once it
  // gets an instance at the end.
  TTask* cyclicEmpty = AddTask(0, 0);
  cyclicEmpty->Data.task_type = 1;
  AddTask(0, 2);
  AddTask(0, 1);
  AddTask(1, 4);
  // 0 + 2 + 1 from the application tasks; the four emulated instances are left out.
  EXPECT_EQ(folder->CountAppTaskInstances(), 3);
  EXPECT_FALSE(folder->HasNonFreewheelingTasks());
  // A loaded file may hold another item here: it is not read as a task.
  folder->InsertChild(CreateItemByType(kTaskInstanceType, "Stray", 0));
  EXPECT_EQ(folder->CountAppTaskInstances(), 3);
  cyclicEmpty->AddNewChild(kTaskInstanceType, 0);
  EXPECT_TRUE(folder->HasNonFreewheelingTasks());
}

}  // namespace

namespace {

// Records each row selection in order, so a test can check both which row was chosen and that it
// happened once.
class TRowSelectingServices : public TFakeServices {
 public:
  std::vector<int> Selected;
  void SelectPropertyRow(int captionId) override { Selected.push_back(captionId); }
};

TEST_F(TasksTest, OpeningAnInstancePutsTheUserOnItsProgramRow) {
  TRowSelectingServices rows;
  // The replacement services need the fixture's window, as opening the instance goes through them.
  rows.Window = services.Window;
  SetAppItemServices(&rows);
  TTask* task = AddTask(0, 1);
  dynamic_cast<TTaskInstance*>(task->GetChild(0))->OpenInWorkPanel(nullptr);
  EXPECT_EQ(rows.Selected, (std::vector<int>{38033}));
  // The fixture's services are put back because rows is a local and is gone before TearDown runs.
  SetAppItemServices(&services);
}

}  // namespace
