// The entry code at the end of the application's C source: the run-time
// library calls resource__init once at start-up and resource__ every cycle,
// and these two functions are the application's whole task scheduler.
#include "compiler/target/BuildSources.h"

#include "code_items/Tasks.h"
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/IoBindings.h"
#include "items/CustomXItem.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"

#include <cctype>
#include <cstdint>
#include <vector>

namespace {

constexpr int kNoTask = 35139;
constexpr int kInstanceWithoutProgram = 35140;
constexpr int kInstanceNotAProgram = 35141;

constexpr int kFreewheeling = 0;
constexpr int kCyclic = 1;
constexpr int kOneCycle = 2;

const char* const kEntryName = "resource__";
// The scheduler names the task whose program it calls here, so that a device
// that stops a program running too long can say which task it was.
const char* const kRunningTask = "__running_task";

std::vector<TCustomTask*> TasksOf(TCustomXItem* taskConfig) {
  std::vector<TCustomTask*> tasks;
  if (!taskConfig) return tasks;
  for (int i = 0; i < taskConfig->GetChildCount(); ++i)
    if (auto* task = dynamic_cast<TCustomTask*>(taskConfig->GetChild(i))) tasks.push_back(task);
  return tasks;
}

std::vector<TCustomTaskInstance*> InstancesOf(TCustomTask* task) {
  std::vector<TCustomTaskInstance*> instances;
  for (int i = 0; i < task->GetChildCount(); ++i)
    if (auto* instance = dynamic_cast<TCustomTaskInstance*>(task->GetChild(i))) instances.push_back(instance);
  return instances;
}

bool IsTimed(TCustomXItem* taskConfig) {
  auto* config = dynamic_cast<TTaskConfig*>(taskConfig);
  return config && config->HasNonFreewheelingTasks();
}

// The program an instance runs: 0 with it, or why there is none.
int ResolveProgram(const TCustomTaskInstance* instance, TCustomXItem*& program) {
  program = FindItemById(instance->task_prog);
  if (!program) return kInstanceWithoutProgram;
  if (program->TypeId != kProgramType) return kInstanceNotAProgram;
  return 0;
}

// The execution function as the application header declares it (the
// prototype's upper-case name), on the program's data object, between the
// copies of the I/O points its variables are placed on.
AnsiString ProgramCall(TCustomXItem* program, const char* indent) {
  const AnsiString ns = StCodeGenerator::GetLibraryNamespace(program);
  const AnsiString data = ProgramDataCName(program->Name, ns);
  const std::vector<TIoBinding> io = ProgramIoBindings(program);
  AnsiString text = IoCopyIn(io, data, indent) + indent + PouCName(program->Name, ns) + "(&" + data + ");\n" +
                    IoCopyOut(io, data, indent);
  text.pop_back();
  return text;
}

// Names the running task before a program call: a C string literal of the
// task's and the program's names, of which anything but a name's characters
// would be a surprise and is left out.
AnsiString RunningTask(const TCustomTask* task, const TCustomXItem* program, const char* indent) {
  AnsiString text;
  for (char c : task->Name + " (" + program->Name + ")")
    if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ' ' || c == '(' || c == ')') text += c;
  return indent + AnsiString(kRunningTask) + " = \"" + text + "\";";
}

}  // namespace

AnsiString ProgramInstance(TCompBlock* block) {
  TCustomXItem* pou = block->GetPouItem();
  return "__IEC_" + block->GetPouName() + "_t " +
         ProgramDataCName(pou->Name, StCodeGenerator::GetLibraryNamespace(pou)) + ";\n";
}

AnsiString ProgramInitCall(TCompBlock* block) {
  TCustomXItem* pou = block->GetPouItem();
  return "  __" + block->GetPouName() + "_init(&" +
         ProgramDataCName(pou->Name, StCodeGenerator::GetLibraryNamespace(pou)) + ", retain);\n";
}

AnsiString GlobalsInitName(TCustomXItem* resource, const AnsiString& firstMember) {
  return AsciiUpper(resource ? resource->Name : AnsiString()) + "__init_" + firstMember;
}

void WriteGlobalsInitPart(TCustomXItem* resource, const AnsiString& firstMember, const AnsiString& statements,
                          TCompBlockList& list) {
  list.WriteText("\n/* Resources initialization, from " + firstMember + " */\n");
  list.WriteText("\nvoid " + GlobalsInitName(resource, firstMember) + "(retainFlag_t retain)\n{");
  list.WriteText("  (void)retain;");
  list.WriteText(statements);
  list.WriteText("}");
}

int WriteResourceInit(TCustomXItem* resource, TCustomXItem* taskConfig, TCompBlockList& list,
                      const TResourceParts* parts) {
  const AnsiString res = AsciiUpper(resource ? resource->Name : AnsiString());
  const AnsiString data = GlobalsCName(res);
  list.WriteText("\n/* Resources initialization */\n");
  if (parts) {
    for (const AnsiString& first : parts->globalsInits)
      list.WriteText("void " + GlobalsInitName(resource, first) + "(retainFlag_t retain);");
    for (const AnsiString& programs : parts->programsInits) list.WriteText("void " + programs + "(retainFlag_t retain);");
  }
  list.WriteText("\nvoid " + res + "__init(__IEC_" + res + "_t* __data, retainFlag_t retain)\n{");
  // A resource without globals uses neither; the code must pass -Wextra as it is.
  list.WriteText("  (void)__data;\n  (void)retain;");
  if (parts) {
    for (const AnsiString& first : parts->globalsInits)
      list.WriteText("  " + GlobalsInitName(resource, first) + "(retain);");
  } else {
    int error = 0;
    const AnsiString statements = TCompBlock::WriteGlobalVarsInit(error);
    if (error != 0) return error;
    list.WriteText(statements);
  }
  list.WriteText("}");

  const std::vector<TCustomTask*> tasks = TasksOf(taskConfig);
  if (tasks.empty()) return kNoTask;
  const bool timed = IsTimed(taskConfig);
  if (timed) list.WriteText("\nIEC_TIMESPEC __sec_time_ofs;");
  list.WriteText("const char* volatile " + AnsiString(kRunningTask) + ";");
  list.WriteText("\n/* Main entry data initializer */\nint32_t " + AnsiString(kEntryName) + "init(void)\n{");
  list.WriteText("  link__exported_vars(&" + data + ");");
  list.WriteText("  retainFlag_t retain = (IS_COLD_RESTART()) ? rtf_NonRetain : rtf_None;");
  list.WriteText("  " + res + "__init(&" + data + ", retain);");
  // Every program of the build starts initialised, also one no task runs.
  if (parts) {
    for (const AnsiString& programs : parts->programsInits) list.WriteText("  " + programs + "(retain);");
  } else {
    for (int i = 0; i < list.Count(); ++i) {
      TCompBlock* block = list.GetBlock(i);
      if (!block || !block->GetPouItem() || block->GetPouItem()->TypeId != kProgramType) continue;
      list.WriteText(ProgramInitCall(block));
    }
  }
  if (timed) list.WriteText("  __sec_time_ofs = __section_time % IEC_TM_1DAY;\n");
  bool announced = false;
  for (TCustomTask* task : tasks) {
    if (task->Data.task_type != kOneCycle) continue;
    for (TCustomTaskInstance* instance : InstancesOf(task)) {
      TCustomXItem* program = nullptr;
      if (const int r = ResolveProgram(instance, program)) return r;
      if (!announced) list.WriteText("  // Run one cycle tasks");
      announced = true;
      list.WriteText(RunningTask(task, program, "  "));
      list.WriteText(ProgramCall(program, "  "));
    }
  }
  if (announced) list.WriteText("  " + AnsiString(kRunningTask) + " = 0;");
  list.WriteText("  return 0;\n}");
  return 0;
}

int WriteMainEntry(TCustomXItem* taskConfig, TCompBlockList& list) {
  const std::vector<TCustomTask*> tasks = TasksOf(taskConfig);
  if (tasks.empty()) return kNoTask;
  // A cyclic instance's first-cycle flag is numbered: names made of a
  // program's and an instance's would meet (A with B_C, A_B with C, one
  // instance name in two tasks).
  const auto cycleFlag = [](int n) { return "__f_" + std::to_string(n); };
  int cyclic = 0;
  for (TCustomTask* task : tasks) {
    for (TCustomTaskInstance* instance : InstancesOf(task)) {
      TCustomXItem* program = nullptr;
      if (const int r = ResolveProgram(instance, program)) return r;
      if (task->Data.task_type == kCyclic)
        list.WriteText("uint8_t  " + cycleFlag(++cyclic) + " = 0;");
    }
  }
  cyclic = 0;
  list.WriteText("\n/* Main entry function */\nint32_t " + AnsiString(kEntryName) + "(IEC_TIMESPEC __sec_time)\n{");
  if (!IsTimed(taskConfig)) list.WriteText("  (void)__sec_time;");
  if (IsTimed(taskConfig))
    list.WriteText(
        "  // adjust time, to day border. This is important to garantee\n"
        "  // that emulated cyclic tasks run um first cycle.\n"
        "  IEC_TIMESPEC time = (__sec_time - __sec_time_ofs) / 10000;\n");
  bool everyTick = false;
  for (TCustomTask* task : tasks) {
    const int type = task->Data.task_type;
    if (type != kFreewheeling && type != kCyclic) continue;
    for (TCustomTaskInstance* instance : InstancesOf(task)) {
      TCustomXItem* program = nullptr;
      if (const int r = ResolveProgram(instance, program)) return r;
      if (type == kFreewheeling) {
        list.WriteText(RunningTask(task, program, "  "));
        list.WriteText(ProgramCall(program, "  "));
        continue;
      }
      const AnsiString flag = cycleFlag(++cyclic);
      std::int64_t ticks = 0;
      if (const int r = CyclicTaskTicks(task->Data, ticks)) return r;
      // A period of one tick is due in every cycle: the scan runs one cycle
      // per tick, and the first-cycle flag would never be cleared (time % 1
      // is always 0), so the task would run once and never again.
      if (ticks == 1) {
        // Only tasks of longer periods read the tick count.
        if (!everyTick) list.WriteText("  (void)time;");
        everyTick = true;
        list.WriteText(RunningTask(task, program, "  "));
        list.WriteText(ProgramCall(program, "  "));
        continue;
      }
      list.WriteText("  if (!(time % " + IntToStr(ticks) + ")) {");
      list.WriteText("    if (!" + flag + ") {");
      list.WriteText(RunningTask(task, program, "      "));
      list.WriteText(ProgramCall(program, "      "));
      list.WriteText("      " + flag + " = 1;\n    }");
      list.WriteText("  }\n  else " + flag + " = 0;\n");
    }
  }
  list.WriteText("  " + AnsiString(kRunningTask) + " = 0;");
  list.WriteText("  return 0;\n}\n");
  return 0;
}
