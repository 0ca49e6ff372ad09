// The standard library's C at run time, beside the C a user would write by
// hand for the same work, in one run on the host.
//
// A program of the standard library's functions (arithmetic, selection,
// comparison, bit strings, numeric conversions, times, strings, SQRT and SIN)
// and a program that calls 10,000 TON instances a cycle are compiled by the
// build into C, which is compiled with the run-time library and, beside it,
// hand-written C doing the same work on the same data (the mathematics calls
// the run-time library's own routines, as the target has no other). Both are
// loaded into this process. BM_FunctionTable and BM_TenThousandTimers time a
// cycle of each; the counter `ratio` is the hand-written cycle's time over the
// generated one (goal: at least 0.8).
#include "../tests/FileTestSupport.h"
#include "BenchBuild.h"
#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "code_items/STCode.h"
#include "code_items/Tasks.h"
#include "compiler/target/BuildProcess.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceRunInfo.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/ErrorMsgsMan.h"
#include "project/CustomPOULib.h"
#include "project/ExternalLibraries.h"
#include "project/POUElement.h"
#include "sys/FileUtils.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Cycle = void (*)(int cycles);


// The function table: the ST of each statement and the C a user would write.
const char kTableST[] =
    "n := n + 1;\r\n"
    "i := DINT_TO_INT(n);\r\n"
    "a := ADD(i, j);\r\n"
    "b := MUL(a, 3);\r\n"
    "c := DIV(b, j);\r\n"
    "d := ABS(c);\r\n"
    "e := LIMIT(0, d, 1000);\r\n"
    "f := MAX(e, j);\r\n"
    "g := SEL(flag, f, e);\r\n"
    "flag := GT(g, 500);\r\n"
    "w := SHL(w, 1);\r\n"
    "w := ROL(w, 3);\r\n"
    "r := INT_TO_REAL(i);\r\n"
    "k := REAL_TO_INT(r);\r\n"
    "x := SQRT(r);\r\n"
    "y := SIN(x);\r\n"
    "t := ADD_TIME(t, T#10ms);\r\n"
    "ms := TIME_TO_DINT(t);\r\n"
    "s := LEFT(text, 5);\r\n"
    "s := CONCAT(s, tail);\r\n"
    "p := FIND(s, key);\r\n"
    "slen := LEN(s);\r\n";

// Statement by statement the same results, as a user who knows the rules
// (rounding, limits, string bounds) would write them in C.
const char kTableHand[] = R"(
typedef struct {
  DINT n; INT i, j, a, b, c, d, e, f, g, k, p, slen; BOOL flag; WORD w; REAL r, x, y; TIME t; DINT ms;
  STRING s, text, tail, key;
} HandTable;
static HandTable hand = {0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, "", "ABCDEFGHIJ", "-tail", "E-t"};
static int hand_len(const char* s) {
  int n = 0;
  while (n < 255 && s[n]) ++n;
  return n;
}
static void hand_cycle(HandTable* h) {
  int m, q, n;
  float t, rest;
  h->n = h->n + 1;
  h->i = (INT)h->n;
  h->a = (INT)(h->i + h->j);
  h->b = (INT)(h->a * 3);
  h->c = h->j == 0 ? 0 : (INT)(h->b / h->j);
  h->d = h->c < 0 ? (INT)-h->c : h->c;
  h->e = h->d < 0 ? 0 : h->d > 1000 ? 1000 : h->d;
  h->f = h->e > h->j ? h->e : h->j;
  h->g = h->flag ? h->e : h->f;
  h->flag = h->g > 500;
  h->w = (WORD)(h->w << 1);
  h->w = (WORD)((h->w << 3) | (h->w >> 13));
  h->r = (REAL)h->i;
  /* nearest, a tie away from zero, within INT */
  if (h->r != h->r) {
    h->k = 0;
  } else if (h->r <= -32768.0f) {
    h->k = -32768;
  } else if (h->r >= 32767.0f) {
    h->k = 32767;
  } else {
    t = (float)(int)h->r;
    rest = h->r - t;
    if (rest >= 0.5f) t += 1.0f;
    else if (rest <= -0.5f) t -= 1.0f;
    h->k = (INT)t;
  }
  h->x = (REAL)__orv_sqrt(h->r);
  h->y = (REAL)__orv_sin(h->x);
  h->t = h->t + 10000;
  h->ms = (DINT)(h->t / 1000);
  n = hand_len(h->text);
  for (m = 0; m < 5 && m < n; ++m) h->s[m] = h->text[m];
  h->s[m] = 0;
  m = hand_len(h->s);
  for (q = 0; h->tail[q] && m < 255; ++q) h->s[m++] = h->tail[q];
  h->s[m] = 0;
  h->p = 0;
  n = hand_len(h->key);
  for (m = 0; n && h->s[m] && !h->p; ++m) {
    for (q = 0; q < n && h->s[m + q] == h->key[q]; ++q) {}
    if (q == n) h->p = (INT)(m + 1);
  }
  h->slen = (INT)hand_len(h->s);
}
void run_hand(int cycles) { while (cycles-- > 0) hand_cycle(&hand); }
)";

// The family allows arrays of up to 1,024 elements: ten arrays of 1,000.
const char kTimersST[] =
    "n := n + 1;\r\n"
    "run := (n MOD 20) < 15;\r\n"
    "FOR i := 0 TO 999 DO\r\n"
    "  t0[i](IN := run, PT := T#50ms);\r\n"
    "  t1[i](IN := run, PT := T#50ms);\r\n"
    "  t2[i](IN := run, PT := T#50ms);\r\n"
    "  t3[i](IN := run, PT := T#50ms);\r\n"
    "  t4[i](IN := run, PT := T#50ms);\r\n"
    "  t5[i](IN := run, PT := T#50ms);\r\n"
    "  t6[i](IN := run, PT := T#50ms);\r\n"
    "  t7[i](IN := run, PT := T#50ms);\r\n"
    "  t8[i](IN := run, PT := T#50ms);\r\n"
    "  t9[i](IN := run, PT := T#50ms);\r\n"
    "END_FOR;\r\n"
    "q := t9[999].Q;\r\n";

// The program's own shape (its variables in one structure, the loop, each
// instance's inputs stored before its call), with the timer written by hand.
const char kTimersHand[] = R"(
typedef struct { BOOL in; TIME pt; BOOL q; TIME et; BOOL running; TIME start; } HandTimer;
typedef struct { DINT n, i; BOOL run, q; HandTimer t[10][1000]; } HandProgram;
static HandProgram program;
void hand_ton(HandTimer* t) {
  const TIME now = __section_time;
  if (!t->in) {
    t->running = 0;
    t->q = 0;
    t->et = 0;
    return;
  }
  if (!t->running) {
    t->running = 1;
    t->start = now;
  }
  if (t->pt <= 0) {
    t->et = 0;
    t->q = 1;
  } else if (now - t->start >= t->pt) {
    t->et = t->pt;
    t->q = 1;
  } else {
    t->et = now - t->start;
    t->q = 0;
  }
}
static void hand_main(HandProgram* d) {
  int a;
  d->n = d->n + 1;
  d->run = (d->n % 20) < 15;
  for (d->i = 0; d->i <= 999; d->i += 1)
    for (a = 0; a < 10; ++a) {
      d->t[a][d->i].in = d->run;
      d->t[a][d->i].pt = 50000;
      hand_ton(&d->t[a][d->i]);
    }
  d->q = d->t[9][999].q;
}
void run_hand(int cycles) {
  while (cycles-- > 0) {
    __section_time += 10000;
    hand_main(&program);
  }
}
)";

// What the shared object needs of the firmware, and the generated side's cycle.
const char kGlue[] = R"(
volatile uint8_t __cold_restart_flag = 1;
volatile IEC_TIMESPEC __section_time;
uint8_t __p_raw_io_data[256];
uint8_t _sbss[1], _ebss[1];
int32_t resource__init(void);
extern __IEC_Main_t __MAIN;
void run_generated(int cycles) {
  static int started;
  if (!started) { resource__init(); started = 1; }
  while (cycles-- > 0) { __section_time += 10000; MAIN(&__MAIN); }
}
)";

struct Var {
  const char* name;
  int type;  // elementary code, or 0 for the user type below
  const char* userType;
  const char* dimension;
  const char* initial;
};

// A private installation with an ORVSIM project and the standard library.
class Workshop {
 public:
  Workshop() : installation_("stdlib-bench", ORV_DEVICE_FILES_DIR), root_(installation_.Root()) {
    GetAppInfo()->InstallMode = 1;  // keeps the generated files

    NewOrvsimBenchProject();
    runInfo_ = OrvsimRunInfo();

    TCustomXItem* repository = CreateXItem(kExternalLibrariesType, "External", 0);
    LoadedItems().Add(repository->Id);
    AddBenchLibrary(repository, ORV_STDLIB_FILE);
  }
  ~Workshop() {
    runInfo_.reset();
    FreeLoadedItems();
  }

  // The program Main of `body` and `vars`, built to C and compiled with the
  // run-time library and `hand` into a shared object; null with the reason
  // printed.
  void* Build(const std::string& tag, const std::vector<Var>& vars, const std::string& body, const std::string& hand) {
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    while (programs->GetChildCount()) programs->DeleteChild(programs->GetChild(0));
    TCustomXItem* main = CreateXItem(kProgramType, "Main", 0);
    programs->InsertChild(main);
    TCustomXItem* list = main->FindChildOfType(kLocalVariablesType);
    if (!list) list = main->CreateChild("Main_", kLocalVariablesType, 0);
    TVarsMan* declared = dynamic_cast<TCustomVariables*>(list)->Vars;
    for (const Var& v : vars)
      declared->AddVar(v.name, "", "", v.initial[0] ? 0x80 : 0, 0x10, v.type ? v.type : 50, v.userType, v.dimension,
                       v.initial);
    auto* code = dynamic_cast<TSTCode*>(main->FindChildOfType(kSTCodeType));
    if (!code) code = dynamic_cast<TSTCode*>(main->CreateChild("Main", kSTCodeType, 0));
    code->SetCodeText(body);
    TCustomXItem* tasks = GetAppSupport()->GetCurrentTaskConfig();
    for (int t = 0; tasks && t < tasks->GetChildCount(); ++t)
      for (int i = 0; i < tasks->GetChild(t)->GetChildCount(); ++i)
        if (auto* instance = dynamic_cast<TCustomTaskInstance*>(tasks->GetChild(t)->GetChild(i)))
          instance->task_prog = main->Id;

    TErrorMsgsMan::FreeInstance();
    CGenerationOnly process(runInfo_.get());
    const int rc = process.Run(0);
    const std::string gtmp = root_ + "/proj/gtmp/";
    if (!process.generated || !fs::exists(gtmp + "app1.c")) {
      std::fprintf(stderr, "StdLibBench: the build of %s gave no C (%d)\n", tag.c_str(), rc);
      TErrorMsgsMan* list = TErrorMsgsMan::Instance();
      list->ResetReadPosition();
      std::int32_t item = 0, id = 0;
      int kind = 0;
      AnsiString type, line, column, text;
      while (list->GetNextMessage(item, kind, type, line, column, id, text) == 0)
        std::fprintf(stderr, "  %d at %s:%s %s\n", id, line.c_str(), column.c_str(), text.c_str());
      return nullptr;
    }
    if (const char* keep = std::getenv("ORV_STDLIB_BENCH_KEEP")) fs::copy_file(gtmp + "app1.c", std::string(keep) + "/" + tag + ".c", fs::copy_options::overwrite_existing);
    std::ofstream(gtmp + "bench_glue.c") << "#include \"app1.h\"\n" << kGlue;
    std::ofstream(gtmp + "bench_hand.c") << "#include \"orvanta_lib.h\"\nextern volatile IEC_TIMESPEC __section_time;\n"
                                         << hand;
    const std::string target = ORV_TARGET_RESOURCES_DIR;
    const std::string object = root_ + "/" + tag + ".so";
    const std::string command = "gcc -std=c99 -O2 -fPIC -shared -w -I" + orvtest::ShellWord(gtmp) + " -I" +
                                orvtest::ShellWord(target) + " " + orvtest::ShellWord(gtmp + "app1.c") + " " +
                                orvtest::ShellWord(target + "/orvanta_lib.c") + " " +
                                orvtest::ShellWord(gtmp + "bench_glue.c") + " " +
                                orvtest::ShellWord(gtmp + "bench_hand.c") + " -o " + orvtest::ShellWord(object);
    if (std::system(command.c_str()) != 0) {
      std::fprintf(stderr, "StdLibBench: %s failed\n", command.c_str());
      return nullptr;
    }
    void* handle = dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) std::fprintf(stderr, "StdLibBench: %s\n", dlerror());
    return handle;
  }

 private:
  BenchInstallation installation_;
  std::string root_;
  std::unique_ptr<TDeviceRunInfo> runInfo_;
};

struct Loaded {
  Cycle generated = nullptr;
  Cycle hand = nullptr;
};

Loaded Load(void* handle) {
  Loaded l;
  if (!handle) return l;
  l.generated = reinterpret_cast<Cycle>(dlsym(handle, "run_generated"));
  l.hand = reinterpret_cast<Cycle>(dlsym(handle, "run_hand"));
  return l;
}

const Loaded& Table() {
  static const Loaded loaded = [] {
    Workshop w;
    const std::vector<Var> vars = {
        {"n", 4, "", "", ""},        {"i", 3, "", "", ""},      {"j", 3, "", "", "7"},     {"a", 3, "", "", ""},
        {"b", 3, "", "", ""},        {"c", 3, "", "", ""},      {"d", 3, "", "", ""},      {"e", 3, "", "", ""},
        {"f", 3, "", "", ""},        {"g", 3, "", "", ""},      {"k", 3, "", "", ""},      {"p", 3, "", "", ""},
        {"slen", 3, "", "", ""},      {"flag", 1, "", "", ""},   {"w", 18, "", "", "1"},    {"r", 10, "", "", ""},
        {"x", 10, "", "", ""},       {"y", 10, "", "", ""},     {"t", 12, "", "", ""},     {"ms", 4, "", "", ""},
        {"s", 16, "", "", ""},       {"text", 16, "", "", "'ABCDEFGHIJ'"}, {"tail", 16, "", "", "'-tail'"},
        {"key", 16, "", "", "'E-t'"}};
    return Load(w.Build("table", vars, kTableST, kTableHand));
  }();
  return loaded;
}

const Loaded& Timers() {
  static const Loaded loaded = [] {
    Workshop w;
    const std::vector<Var> vars = {{"n", 4, "", "", ""},
                                   {"i", 4, "", "", ""},
                                   {"run", 1, "", "", ""},
                                   {"q", 1, "", "", ""},
                                   {"t0", 0, "TON", "[0..999]", ""},
                                   {"t1", 0, "TON", "[0..999]", ""},
                                   {"t2", 0, "TON", "[0..999]", ""},
                                   {"t3", 0, "TON", "[0..999]", ""},
                                   {"t4", 0, "TON", "[0..999]", ""},
                                   {"t5", 0, "TON", "[0..999]", ""},
                                   {"t6", 0, "TON", "[0..999]", ""},
                                   {"t7", 0, "TON", "[0..999]", ""},
                                   {"t8", 0, "TON", "[0..999]", ""},
                                   {"t9", 0, "TON", "[0..999]", ""}};
    return Load(w.Build("timers", vars, kTimersST, kTimersHand));
  }();
  return loaded;
}

using Clock = std::chrono::steady_clock;

// Times both sides in alternating slices of one loop, so that the machine's
// load falls on both alike; the generated side is what the iterations count.
void Compare(benchmark::State& state, const Loaded& code, int cyclesPerSlice) {
  if (!code.generated || !code.hand) {
    state.SkipWithError("the generated program did not build");
    return;
  }
  double generatedSeconds = 0, handSeconds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    code.generated(cyclesPerSlice);
    auto t1 = Clock::now();
    code.hand(cyclesPerSlice);
    auto t2 = Clock::now();
    generatedSeconds += std::chrono::duration<double>(t1 - t0).count();
    handSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double cycles = static_cast<double>(state.iterations()) * cyclesPerSlice;
  state.counters["generated_ns_per_cycle"] = generatedSeconds / cycles * 1e9;
  state.counters["hand_ns_per_cycle"] = handSeconds / cycles * 1e9;
  state.counters["ratio"] = generatedSeconds > 0 ? handSeconds / generatedSeconds : 0;
}

void BM_FunctionTable(benchmark::State& state) { Compare(state, Table(), 1000); }
BENCHMARK(BM_FunctionTable)->Unit(benchmark::kMillisecond);

void BM_TenThousandTimers(benchmark::State& state) { Compare(state, Timers(), 10); }
BENCHMARK(BM_TenThousandTimers)->Unit(benchmark::kMillisecond);

}  // namespace

ORV_BENCHMARK_MAIN()
