/*
 * Checks the two writers that produce the scheduler source of a build: one for the resource's init
 * function, one for the function called on each pass. The fixture empties the programs and task
 * lists of a fresh project, and each test fills them with its own programs, tasks and instances.
 * Both writers append to the shared TCompBlockList, from which WriteEntry joins the text to be
 * compared. Text stays in that list until it is cleared, so a test that runs a writer again clears
 * it first.
 */
#include "TargetTestSupport.h"

#include "code_items/Tasks.h"
#include "compiler/target/BuildSources.h"
#include "core/AppSupport.h"

#include <gtest/gtest.h>

using namespace targettest;

namespace {

class EntryFileTest : public TargetModelTest {
 protected:
  TCustomXItem* resource = nullptr;
  TCustomXItem* programs = nullptr;
  TCustomXItem* tasks = nullptr;

  void SetUp() override {
    TargetModelTest::SetUp();
    TCustomXItem* project = NewRoot(10000, "P");
    resource = project->FindDescendantOfType(10600);
    // The name must be set before the next call, which selects the resource by name; the programs
    // and task lists are then fetched for that selection.
    resource->SetName("Res1");
    GetAppSupport()->SetCurrentResource("Res1");
    programs = GetAppSupport()->GetCurrentPrograms();
    tasks = GetAppSupport()->GetCurrentTaskConfig();
    // A fatal failure here keeps the test body from running with null pointers. The loops below
    // end only because deleting a child also takes it out of its parent's list, so index 0 is a
    // new item each round.
    ASSERT_TRUE(programs && tasks);
    while (programs->GetChildCount()) delete programs->GetChild(0);
    while (tasks->GetChildCount()) delete tasks->GetChild(0);
  }

  // A POU of the build with its block in the list, as the block generation
  // would have left it.
  TPOUElement* BuildPou(int typeId, const AnsiString& name) {
    TPOUElement* pou = NewPou(typeId, name, programs);
    TCompBlockList::Instance()->AddBlock(pou->GetCodeImplem()->Id, 7);
    return pou;
  }
  // The type is 0 for a task run on every pass, 1 for a cyclic one and 2 for a one-cycle one. The
  // defaults give 100 units of a millisecond, which is 10 ticks.
  TCustomTask* Task(const AnsiString& name, int type, int interval = 100, int unit = 1) {
    auto* task = dynamic_cast<TCustomTask*>(CreateXItem(kTaskType, name, 0));
    tasks->InsertChild(task);
    task->Data.task_type = type;
    task->Data.task_interval = interval;
    task->Data.interval_unit = unit;
    return task;
  }
  // The instance refers to its program by id, not by pointer, so it can outlive the program or
  // name an item of another kind.
  static TCustomTaskInstance* Instance(TCustomTask* task, const AnsiString& name, ItemId program) {
    auto* instance = dynamic_cast<TCustomTaskInstance*>(CreateXItem(kTaskInstanceType, name, 0));
    task->InsertChild(instance);
    instance->task_prog = program;
    return instance;
  }
  // Both writers in the generation's order; the text as the file would hold
  // it (each entry ends a line).
  int WriteEntry(AnsiString& text) {
    // The main entry is written only when the init part returned 0, so the result is that of the
    // first writer to fail. The list itself is not cleared here, only the caller's string.
    TCompBlockList* list = TCompBlockList::Instance();
    int result = WriteResourceInit(resource, tasks, *list);
    if (result == 0) result = WriteMainEntry(tasks, *list);
    text.clear();
    for (const AnsiString& entry : list->Text()) text += entry + "\n";
    return result;
  }
};

TEST_F(EntryFileTest, SchedulesFreewheelingAndCyclicInstancesByTheDeclaredNames) {
  TPOUElement* main = BuildPou(kProgramType, "Main");
  BuildPou(kProgramType, "Idle");  // run by no task, still initialised
  // 100 ms is 10 ticks, hence "time % 10" below. The flag holds the task to one run per due tick:
  // at tick 20 it runs and sets the flag, further passes in tick 20 skip it, and tick 21 clears
  // the flag for tick 30.
  Instance(Task("Fast", 1, 100, 1), "I1", main->Id);
  Instance(Task("Free", 0), "I2", main->Id);
  AnsiString text;
  ASSERT_EQ(WriteEntry(text), 0);
  EXPECT_EQ(text,
            "\n/* Resources initialization */\n\n"
            "\nvoid RES1__init(__IEC_RES1_t* __data, retainFlag_t retain)\n{\n"
            "  (void)__data;\n  (void)retain;\n"
            "\n"
            "}\n"
            "\nIEC_TIMESPEC __sec_time_ofs;\n"
            "const char* volatile __running_task;\n"
            "\n/* Main entry data initializer */\nint32_t resource__init(void)\n{\n"
            "  link__exported_vars(&__RES1);\n"
            "  retainFlag_t retain = (IS_COLD_RESTART()) ? rtf_NonRetain : rtf_None;\n"
            "  RES1__init(&__RES1, retain);\n"
            "  __Main_init(&__MAIN, retain);\n\n"
            "  __Idle_init(&__IDLE, retain);\n\n"
            "  __sec_time_ofs = __section_time % IEC_TM_1DAY;\n\n"
            "  return 0;\n}\n"
            "uint8_t  __f_1 = 0;\n"
            "\n/* Main entry function */\nint32_t resource__(IEC_TIMESPEC __sec_time)\n{\n"
            "  // adjust time, to day border. This is important to garantee\n"
            "  // that emulated cyclic tasks run um first cycle.\n"
            "  IEC_TIMESPEC time = (__sec_time - __sec_time_ofs) / 10000;\n\n"
            "  if (!(time % 10)) {\n"
            "    if (!__f_1) {\n"
            "      __running_task = \"Fast (Main)\";\n"
            "      MAIN(&__MAIN);\n"
            "      __f_1 = 1;\n    }\n"
            "  }\n  else __f_1 = 0;\n\n"
            "  __running_task = \"Free (Main)\";\n"
            "  MAIN(&__MAIN);\n"
            "  __running_task = 0;\n"
            "  return 0;\n}\n\n");
}

// Units 0 to 3 are microseconds, milliseconds, seconds and minutes: 10000 of unit 0 is one tick,
// and 7 of unit 3 is 420 s or 42000 ticks. An interval above that limit gives 35143; an unknown
// unit, a part tick or a value not above zero gives 35142. The largest values also check the
// arithmetic, since 2147483 s no longer fits 32 bits once counted in microseconds.
TEST_F(EntryFileTest, CyclicIntervalsBecomeTicksOfTenMilliseconds) {
  struct Case {
    int interval;
    int unit;
    int result;
    // Compared only when the result is 0; refused intervals carry a 0 here.
    long long ticks;
  };
  // The period is the interval's, whatever unit it is given in: a whole
  // number of ticks up to 7 minutes, the longest a task runs at.
  const Case cases[] = {
      {10, 1, 0, 1},       {20, 1, 0, 2},      {100, 1, 0, 10},    {1, 2, 0, 100},
      {7, 3, 0, 42000},    {420, 2, 0, 42000}, {420000, 1, 0, 42000}, {10000, 0, 0, 1}, {420000000, 0, 0, 42000},
      {8, 3, 35143, 0},    {421, 2, 35143, 0}, {420010, 1, 35143, 0}, {1, 4, 35143, 0}, {1, 5, 35143, 0},
      {2147483, 2, 35143, 0}, {2147483647, 5, 35143, 0},
      {100, 0, 35142, 0},  {1, -1, 35142, 0},  {1, 6, 35142, 0},
      // No whole tick or no positive interval.
      {5, 1, 35142, 0},    {9, 1, 35142, 0},   {15, 1, 35142, 0},  {25, 1, 35142, 0},  {1005, 1, 35142, 0},   {0, 1, 35142, 0},   {-10, 1, 35142, 0},
      {-1, 3, 35142, 0},   {15005, 0, 35142, 0},
  };
  TPOUElement* main = BuildPou(kProgramType, "Main");
  TCustomTask* task = Task("T", 1);
  Instance(task, "I", main->Id);
  for (const Case& c : cases) {
    // Without this the searches below could match text left by an earlier interval.
    TCompBlockList::Instance()->ClearText();
    task->Data.task_interval = c.interval;
    task->Data.interval_unit = c.unit;
    AnsiString text;
    ASSERT_EQ(WriteEntry(text), c.result) << c.interval << " unit " << c.unit;
    if (c.result == 0 && c.ticks > 1) {
      EXPECT_NE(text.find("  if (!(time % " + std::to_string(c.ticks) + ")) {\n"), AnsiString::npos) << c.interval;
    } else if (c.result == 0) {
      // One tick: due in every cycle, with no flag that could hold it back.
      EXPECT_EQ(text.find("(time % "), AnsiString::npos);
      // The two-space indent and the reset right after it show that the call stands outside any
      // if. With a period of 1 the remainder is 0 at every tick, so a flag would never be cleared
      // and the task would run just once.
      EXPECT_NE(text.find("  MAIN(&__MAIN);\n  __running_task = 0;\n  return 0;"), AnsiString::npos) << text;
    }
  }
}

TEST_F(EntryFileTest, OneCycleTasksRunOnceAtStartUpAndMakeTheResourceTimed) {
  TPOUElement* main = BuildPou(kProgramType, "Main");
  TPOUElement* setup = BuildPou(kProgramType, "Setup");
  TCustomTask* once = Task("Once", 2, 0, 0);  // the unit of a one-cycle task is not looked at
  Instance(once, "A", setup->Id);
  Instance(once, "B", main->Id);
  Task("Empty", 1, 5, 1);  // no instance: neither timed by it nor checked
  AnsiString text;
  ASSERT_EQ(WriteEntry(text), 0);
  // The opening bracket matters: "resource__(" does not match "resource__init(", so the cut falls
  // between the init function and the scheduler.
  const std::size_t entry = text.find("int32_t resource__(");
  ASSERT_NE(entry, AnsiString::npos);
  const AnsiString init = text.substr(0, entry), loop = text.substr(entry);
  EXPECT_NE(init.find("IEC_TIMESPEC __sec_time_ofs;"), AnsiString::npos);
  EXPECT_NE(init.find("  // Run one cycle tasks\n  __running_task = \"Once (Setup)\";\n  SETUP(&__SETUP);\n"
                      "  __running_task = \"Once (Main)\";\n  MAIN(&__MAIN);\n  __running_task = 0;\n  return 0;\n}"),
            AnsiString::npos);
  // First and last match being the same place means the heading stands once for both instances,
  // not once for each.
  EXPECT_EQ(text.find("// Run one cycle tasks"), text.rfind("// Run one cycle tasks"));
  EXPECT_NE(loop.find("IEC_TIMESPEC time ="), AnsiString::npos);
  EXPECT_EQ(loop.find("MAIN("), AnsiString::npos);
  // One-cycle tasks are called from the init function, so they need no flag against a second run.
  EXPECT_EQ(text.find("__f_"), AnsiString::npos);
}

TEST_F(EntryFileTest, TasksWithoutInstancesGiveAnUntimedSchedulerWithoutCalls) {
  BuildPou(kProgramType, "Main");
  // 3 ms is no whole tick and would give 35142 if the task had an instance; a result of 0 shows
  // that the interval is not looked at.
  Task("Cyc", 1, 3, 1);
  Task("Free", 0);
  AnsiString text;
  ASSERT_EQ(WriteEntry(text), 0);
  for (const char* absent : {"__sec_time_ofs", "IEC_TIMESPEC time", "__f_", "MAIN(", "Run one cycle"})
    EXPECT_EQ(text.find(absent), AnsiString::npos) << absent;
  EXPECT_NE(text.find("  __Main_init(&__MAIN, retain);"), AnsiString::npos);
}

TEST_F(EntryFileTest, MissingTasksAndBadInstancesStopTheirWriter) {
  TCompBlockList* list = TCompBlockList::Instance();
  TPOUElement* main = BuildPou(kProgramType, "Main");
  TPOUElement* block = BuildPou(kFunctionBlockType, "Fb");

  // No task: the resource's init function is written, then nothing more.
  EXPECT_EQ(WriteResourceInit(resource, tasks, *list), 35139);
  ASSERT_FALSE(list->Text().empty());
  EXPECT_EQ(list->Text().back(), "}");
  // Neither an empty task list nor a null one adds text: the last entry is still the closing brace
  // of the init function.
  EXPECT_EQ(WriteMainEntry(tasks, *list), 35139);
  EXPECT_EQ(WriteMainEntry(nullptr, *list), 35139);
  EXPECT_EQ(list->Text().back(), "}");

  // A one-cycle instance of a deleted program fails at start-up's writer,
  // before any entry-function text.
  TCustomTaskInstance* gone = Instance(Task("Once", 2), "G", main->Id);
  TPOUElement* doomed = NewPou(kProgramType, "Doomed", programs);
  // The id is taken while the program still exists; after the delete it leads to no item, which
  // gives 35140.
  gone->task_prog = doomed->Id;
  delete doomed;
  list->ClearText();
  EXPECT_EQ(WriteResourceInit(resource, tasks, *list), 35140);
  for (const AnsiString& entry : list->Text()) EXPECT_EQ(entry.find("resource__("), AnsiString::npos);
  // This id does lead to an item, but to a function block instead of a program, so the code is
  // 35141 rather than 35140.
  gone->task_prog = block->Id;
  EXPECT_EQ(WriteResourceInit(resource, tasks, *list), 35141);

  // Other tasks' instances are checked by the entry function's writer.
  delete gone->Parent;
  // The same wrong reference in a task of type 0 passes the init writer and is found only by the
  // main entry's writer.
  Instance(Task("Free", 0), "F", block->Id);
  list->ClearText();
  EXPECT_EQ(WriteResourceInit(resource, tasks, *list), 0);
  EXPECT_EQ(WriteMainEntry(tasks, *list), 35141);
}

}  // namespace
