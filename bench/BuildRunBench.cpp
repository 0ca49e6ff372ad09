// One whole build of a five-POU project for the ORVSIM device, as the compile
// command runs it (TCplProcessN7::Run: checks, C generation, compile, link,
// read-back, code file), beside what the outside tools it starts take on
// their own: the tool line of every batch file the build wrote, run again
// straight from this process on the same files in the same iteration (the
// compiler, the linker, and the symbol-map tool as often as the build runs
// it). The counter tools_share is the tools' time over the build's: what is
// left is our own work, the batch interpreter's start and any waiting for
// the tools.
//
// The same build's application then runs its 10 ms cycle twice in one run:
// its generated C compiled for the host with the run-time library, and its
// image on the emulated ORVSIM core as orv-commserver runs it. The counters
// native_per_s and emulated_per_s are cycles per second, ratio the emulated
// rate over the native one.
//
// BM_BuildSplitBesideOneUnit grows the project by the generated 400 POUs
// (about 20,000 ST lines) and builds it cold as one compile unit with one
// compiler run, as builds were made before they ran in parallel, beside the
// cold build of its units with a compiler run per core, then rebuilds it after
// one POU's body was edited. It prints "build-split ratio R cores N" (the one
// unit's time over the split build's, N the compiler runs at once; goal at
// least 4 on 8 cores) and "build-rebuild ratio R" (the cold split build over
// the rebuild; goal at least 10).
//
// BM_SubscriptChecksCost builds the application twice, with the subscript
// checks the generator writes and with them switched off, and runs both
// cycles in turn, on the host and on the emulated core: checks_native and
// checks_emulated are the rate with the checks over the rate without them
// (goal at least 0.9).
#include "../tests/FileTestSupport.h"
#include "BenchSmoke.h"
#include "commserver/DeviceCpu.h"
#include "commserver/OrvsimMemoryMap.h"
#include "BenchBuild.h"
#include "StProjectGenerator.h"
#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "code_items/STCode.h"
#include "code_items/Tasks.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/target/BuildInfo.h"
#include "compiler/target/BuildProcess.h"
#include "composition/ItemTypeRegistration.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryFiles.h"
#include "devices/DeviceRunInfo.h"
#include "formats/SymbolFiles.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "model/ErrorMsgsMan.h"
#include "project/AppProfile.h"
#include "project/CustomPOULib.h"
#include "project/LibsCache.h"
#include "project/POUElement.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include "BatchScript.h"

#include <dlfcn.h>

#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kIn = 0x01, kOut = 0x02, kExternal = 0x08, kLocal = 0x10, kGlobal = 0x40;

struct BuildProject {
  fs::path dir;
  std::unique_ptr<TDeviceRunInfo> runInfo;
  std::string failure;
};

TVarsMan& VarsOf(TCustomXItem* pou) {
  TCustomXItem* list = pou->FindChildOfType(kLocalVariablesType);
  if (!list) list = pou->CreateChild("Vars", kLocalVariablesType, 0);
  return *dynamic_cast<TCustomVariables*>(list)->Vars;
}

TCustomXItem* Pou(TCustomXItem* programs, int type, const char* name, const char* body) {
  TCustomXItem* pou = programs->CreateChild(name, type, 0);
  auto* code = dynamic_cast<TSTCode*>(pou->FindChildOfType(kSTCodeType));
  if (!code) code = dynamic_cast<TSTCode*>(pou->CreateChild("Code", kSTCodeType, 0));
  code->SetCodeText(body);
  return pou;
}

std::unique_ptr<BuildProject> g_project;

fs::path ObjectCache(const BuildProject& p) { return p.dir / "cache" / "orvanta" / "objects"; }

// Built once; every iteration builds the same project again.
BuildProject& Project() {
  if (g_project) return *g_project;
  g_project = std::make_unique<BuildProject>();
  BuildProject& b = *g_project;
  {
    SetMessageLanguage(1);
    LoadedItems();
    RegisterItemTypes();
    const fs::path devices = fs::path(ORV_DEVICE_FILES_DIR);
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
      if (GetProjectFileManager()->AddItemFile(FromOsPath((devices / file).string()), false, -1) != 0)
        b.failure = "device library";
    InstallDeviceLibraryLookup();

    b.dir = fs::temp_directory_path() / ("orv_bench_build_" + std::to_string(::getpid()));
    fs::remove_all(b.dir);
    fs::create_directories(b.dir / "data" / "cdef");
    fs::create_directories(b.dir / "proj");
    for (const char* f : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"})
      fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / f, b.dir / "data" / "cdef" / f);
    GetAppPaths()->SetAppDataFolder((b.dir / "data").string() + "/");
    const fs::path staged = fs::path(ORV_FIRMWARE_IMAGE_FILE).parent_path().parent_path();
    SeedFirmwareImages(FromOsPath(staged.string()), (b.dir / "data" / "firmwares").string());
    GetProjectFileManager()->ProjectFileName = (b.dir / "proj" / "p.orv").string();
    // The user's object cache of the run's own, which the cold builds empty.
    ::setenv("XDG_CACHE_HOME", (b.dir / "cache").c_str(), 1);
    GetAppInfo()->InstallMode = 1;  // gtmp stays: the tools are run again on its files
    SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
    SetSymbolMapToolPath(FromOsPath(ORV_SYMMAP_EXE));

    NewOrvsimBenchProject()->SetModule(0, "ORV-DI8");
    TCustomXItem* external = CreateXItem(kExternalLibrariesType, "External", 0);
    LoadedItems().Add(external->Id);
    LoadedItems().CreateDefaultChildren(external->Id, false, 0);
    if (!AddBenchLibrary(external, ORV_STDLIB_FILE)) b.failure = "standard library";

    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    while (programs->GetChildCount()) programs->DeleteChild(programs->GetChild(0));
    TCustomXItem* counter = Pou(programs, kFunctionBlockType, "Counter",
                                "IF Reset THEN\r\n  Count := 0;\r\nELSIF Count < Limit THEN\r\n"
                                "  Count := Count + 1;\r\nEND_IF;\r\nDone := Count >= Limit;\r\n");
    VarsOf(counter).AddVar("Reset", "", "", 0, kIn, 1, "", "", "");
    VarsOf(counter).AddVar("Limit", "", "", 0, kIn, 4, "", "", "100");
    VarsOf(counter).AddVar("Count", "", "", 0, kOut, 4, "", "", "");
    VarsOf(counter).AddVar("Done", "", "", 0, kOut, 1, "", "", "");
    TCustomXItem* filter = Pou(programs, kFunctionBlockType, "Filter",
                               "Sum := Sum - Buf[Idx] + X;\r\nBuf[Idx] := X;\r\nIdx := Idx + 1;\r\n"
                               "IF Idx > 7 THEN\r\n  Idx := 0;\r\nEND_IF;\r\nY := Sum / 8;\r\n");
    VarsOf(filter).AddVar("X", "", "", 0, kIn, 4, "", "", "");
    VarsOf(filter).AddVar("Y", "", "", 0, kOut, 4, "", "", "");
    VarsOf(filter).AddVar("Buf", "", "", 0, kLocal, 4, "", "[0..7]", "");
    VarsOf(filter).AddVar("Idx", "", "", 0, kLocal, 4, "", "", "");
    VarsOf(filter).AddVar("Sum", "", "", 0, kLocal, 4, "", "", "");
    TCustomXItem* alarm = Pou(programs, kFunctionBlockType, "Alarm",
                              "CASE State OF\r\n  0: IF Level > High THEN State := 1; END_IF;\r\n"
                              "  1: IF Ack THEN State := 2; END_IF;\r\n"
                              "  2: IF Level < High - 10 THEN State := 0; END_IF;\r\nEND_CASE;\r\n"
                              "Active := State <> 0;\r\n");
    VarsOf(alarm).AddVar("Level", "", "", 0, kIn, 4, "", "", "");
    VarsOf(alarm).AddVar("High", "", "", 0, kIn, 4, "", "", "900");
    VarsOf(alarm).AddVar("Ack", "", "", 0, kIn, 1, "", "", "");
    VarsOf(alarm).AddVar("Active", "", "", 0, kOut, 1, "", "", "");
    VarsOf(alarm).AddVar("State", "", "", 0, kLocal, 3, "", "", "");
    TCustomXItem* main = Pou(programs, kProgramType, "Main",
                             "n := n + 1;\r\nIF n > 1000 THEN\r\n  n := 0;\r\nEND_IF;\r\n"
                             "c(Reset := n = 0, Limit := 500);\r\nf(X := n);\r\n"
                             "a(Level := f.Y, Ack := c.Done);\r\ngTotal := c.Count + f.Y;\r\n");
    VarsOf(main).AddVar("n", "", "", 0, kLocal, 4, "", "", "");
    VarsOf(main).AddVar("c", "", "", 0, kLocal, 50, "Counter", "", "");
    VarsOf(main).AddVar("f", "", "", 0, kLocal, 50, "Filter", "", "");
    VarsOf(main).AddVar("a", "", "", 0, kLocal, 50, "Alarm", "", "");
    VarsOf(main).AddVar("gTotal", "", "", 0, kExternal, 4, "", "", "");
    dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())
        ->Vars->AddVar("gTotal", "", "", 0, kGlobal, 4, "", "", "");

    // The work a mid-sized project does every cycle: 32 analog channels
    // scaled, filtered and checked against limits, 16 on-delay timers of the
    // standard library, a small sequence and a checksum over the channels.
    TCustomXItem* plant = Pou(programs, kProgramType, "Plant",
                              "FOR i := 0 TO 31 DO\r\n"
                              "  raw[i] := (raw[i] + 97 * (i + 1) + counter) MOD 27648;\r\n"
                              "  v := raw[i] * 10000 / 27648 - 25 * (i MOD 4);\r\n"
                              "  IF v < 0 THEN\r\n    v := 0;\r\n  ELSIF v > 10000 THEN\r\n    v := 10000;\r\n  END_IF;\r\n"
                              "  scaled[i] := v;\r\n"
                              "  filtered[i] := filtered[i] + (v - filtered[i]) / 8;\r\n"
                              "  IF filtered[i] > 9000 THEN\r\n    alarm[i] := TRUE;\r\n"
                              "  ELSIF filtered[i] < 8500 THEN\r\n    alarm[i] := FALSE;\r\n  END_IF;\r\n"
                              "END_FOR;\r\n"
                              "FOR i := 0 TO 15 DO\r\n"
                              "  delays[i](IN := (scaled[i] > 2000) XOR (step = 1), PT := T#200ms);\r\n"
                              "END_FOR;\r\n"
                              "stepTicks := stepTicks + 1;\r\n"
                              "CASE step OF\r\n"
                              "  0: IF alarm[0] OR stepTicks > 20 THEN step := 1; stepTicks := 0; END_IF;\r\n"
                              "  1: IF delays[3].Q THEN step := 2; stepTicks := 0; END_IF;\r\n"
                              "  2: IF stepTicks > 5 THEN step := 0; stepTicks := 0; counter := counter + 1; END_IF;\r\n"
                              "ELSE\r\n  step := 0;\r\nEND_CASE;\r\n"
                              "checksum := 0;\r\n"
                              "FOR i := 0 TO 31 DO\r\n"
                              "  checksum := (checksum * 31 + filtered[i]) MOD 1000003;\r\n"
                              "  IF alarm[i] THEN\r\n    checksum := checksum + 1;\r\n  END_IF;\r\n"
                              "END_FOR;\r\n");
    for (const char* name : {"raw", "scaled", "filtered"}) VarsOf(plant).AddVar(name, "", "", 0, kLocal, 4, "", "[0..31]", "");
    VarsOf(plant).AddVar("alarm", "", "", 0, kLocal, 1, "", "[0..31]", "");
    VarsOf(plant).AddVar("delays", "", "", 0, kLocal, 50, "TON", "[0..15]", "");
    for (const char* name : {"i", "v", "step", "stepTicks", "counter", "checksum"})
      VarsOf(plant).AddVar(name, "", "", 0, kLocal, 4, "", "", "");

    TCustomXItem* tasks = GetAppSupport()->GetCurrentTaskConfig();
    while (tasks->GetChildCount()) tasks->DeleteChild(tasks->GetChild(0));
    auto* cyclic = dynamic_cast<TCustomTask*>(tasks->CreateChild("Cyclic", kTaskType, 0));
    cyclic->Data.task_type = 1;
    cyclic->Data.task_interval = 10;  // every cycle runs the program
    cyclic->Data.interval_unit = 1;
    dynamic_cast<TCustomTaskInstance*>(cyclic->CreateChild("I1", kTaskInstanceType, 0))->task_prog = main->Id;
    dynamic_cast<TCustomTaskInstance*>(cyclic->CreateChild("I2", kTaskInstanceType, 0))->task_prog = plant->Id;

    b.runInfo = OrvsimRunInfo();
  }
  return b;
}

// The messages of a failed build, for the error the benchmark stops with.
std::string BuildMessages() {
  std::string out;
  for (int i = 0; i < TErrorMsgsMan::Instance()->Messages->Count(); ++i)
    out += TErrorMsgsMan::Instance()->Messages->Strings(i) + "\n";
  return out;
}

// Runs the tool line of a batch the build wrote, in the batch's folder, with
// its redirections, and waits for it: the tool's own time.
bool RunToolLine(const fs::path& batch, double& seconds) {
  std::ifstream in(batch, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::vector<std::string> lines = orvcmd::SplitBatchLines(bytes);
  if (lines.empty()) return false;
  const orvcmd::BatchCommand command = orvcmd::ParseBatchLine(orvcmd::ExpandBatchLine(lines[0], 0));
  if (command.kind != orvcmd::BatchCommand::Tool) return false;
  const std::string program = ToOsPath(command.program);
  std::vector<std::string> args{program};
  for (const std::string& a : command.arguments) args.push_back(AnsiToUtf8(a));
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string folder = batch.parent_path().string();
  posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  std::vector<std::string> paths;
  paths.reserve(command.redirects.size());
  for (const orvcmd::Redirect& r : command.redirects) {
    paths.push_back(ToOsPath(r.path));
    posix_spawn_file_actions_addopen(&actions, r.fd, paths.back().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  const Clock::time_point start = Clock::now();
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  seconds += std::chrono::duration<double>(Clock::now() - start).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_BuildBesideItsTools(benchmark::State& state) {
  BuildProject& p = Project();
  if (!p.failure.empty()) {
    state.SkipWithError(p.failure.c_str());
    return;
  }
  const fs::path gtmp = p.dir / "proj" / "gtmp";
  // Every tool run of one build: the read-back extracts the map once, and the
  // code file takes its symbol lists from that extraction. The compiler runs
  // once per unit; objects kept from the previous build are not what is timed.
  const std::pair<const char*, int> runs[] = {{"comp_app1.bat", 1}, {"comp_orvanta_lib.bat", 1}, {"link.bat", 1},
                                              {"app1.bat", 1}};
  double buildSeconds = 0, toolSeconds = 0;
  for (auto _ : state) {
    TErrorMsgsMan::FreeInstance();
    fs::remove_all(ObjectCache(p));
    TCplProcessN7 process(p.runInfo.get());
    const Clock::time_point start = Clock::now();
    const int r = process.Run(0);
    const double built = std::chrono::duration<double>(Clock::now() - start).count();
    if (r != 0) {
      state.SkipWithError(("build failed " + std::to_string(r) + "\n" + BuildMessages()).c_str());
      return;
    }
    double tools = 0;
    for (const auto& [batch, times] : runs)
      for (int i = 0; i < times; ++i)
        if (!RunToolLine(gtmp / batch, tools)) {
          state.SkipWithError((std::string("tool line of ") + batch + " failed").c_str());
          return;
        }
    state.SetIterationTime(built);
    buildSeconds += built;
    toolSeconds += tools;
  }
  state.counters["build_ms"] = benchmark::Counter(buildSeconds * 1000 / state.iterations());
  state.counters["tools_ms"] = benchmark::Counter(toolSeconds * 1000 / state.iterations());
  state.counters["tools_share"] = benchmark::Counter(buildSeconds > 0 ? toolSeconds / buildSeconds : 0);
}
BENCHMARK(BM_BuildBesideItsTools)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(10));

// A build that keeps the download image it made.
class ImageKeepingBuild : public TCplProcessN7 {
 public:
  using TCplProcessN7::TCplProcessN7;
  std::vector<std::uint8_t> image;
  AppImageHeader header{};

 protected:
  int GenerateDeviceCode(TAppDeviceCode* item, const AnsiString& resourceName, std::uint32_t imageSize,
                         const std::vector<std::uint8_t>& imageBuffer, const AppImageHeader& h,
                         const AnsiString& buildFolder) override {
    image.assign(imageBuffer.begin(), imageBuffer.begin() + imageSize);
    header = h;
    return TCplProcessN7::GenerateDeviceCode(item, resourceName, imageSize, imageBuffer, h, buildFolder);
  }
};

// What the host build of the generated C needs of the firmware.
const char kHostFirmware[] = R"(
#include "orvanta_lib.h"
volatile uint8_t __cold_restart_flag = 1;
volatile IEC_TIMESPEC __section_time;
uint8_t __p_raw_io_data[256];
uint8_t _sbss[1], _ebss[1];
)";

using StartFn = std::int32_t (*)();
using CycleFn = std::int32_t (*)(std::int64_t);

// One build of the application: its image, and its C built for the host (as
// `object`) and started; empty `why` on success.
struct CloseHost {
  void operator()(void* host) const { dlclose(host); }
};

struct BuiltApplication {
  std::vector<std::uint8_t> image;
  AppImageHeader header{};
  std::unique_ptr<void, CloseHost> host;
  CycleFn cycle = nullptr;
  std::string why;
};

BuiltApplication BuildApplication(BuildProject& p, bool checks, const fs::path& object) {
  BuiltApplication app;
  StCodeGenerator::SetSubscriptChecks(checks);
  TErrorMsgsMan::FreeInstance();
  ImageKeepingBuild build(p.runInfo.get());
  const int r = build.Run(0);
  StCodeGenerator::SetSubscriptChecks(true);
  if (r != 0 || build.image.empty()) {
    app.why = "build failed " + std::to_string(r) + "\n" + BuildMessages();
    return app;
  }
  app.image = build.image;
  app.header = build.header;
  const fs::path gtmp = p.dir / "proj" / "gtmp";
  std::ofstream(gtmp / "host_firmware.c") << kHostFirmware;
  const std::string target = ORV_TARGET_RESOURCES_DIR;
  std::string units;
  for (const auto& e : fs::directory_iterator(gtmp))
    if (e.path().extension() == ".c" && e.path().filename().string().rfind("app1", 0) == 0)
      units += orvtest::ShellWord(e.path().string()) + " ";
  const std::string compile = "gcc -std=c99 -O2 -fPIC -shared -w -I" + orvtest::ShellWord(gtmp.string()) + " -I" +
                              orvtest::ShellWord(target) + " " + units + orvtest::ShellWord(target + "/orvanta_lib.c") +
                              " " + orvtest::ShellWord((gtmp / "host_firmware.c").string()) + " -o " +
                              orvtest::ShellWord(object.string());
  if (std::system(compile.c_str()) != 0) {
    app.why = "the host build failed: " + compile;
    return app;
  }
  app.host.reset(dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL));
  const auto start = app.host ? reinterpret_cast<StartFn>(dlsym(app.host.get(), "resource__init")) : nullptr;
  app.cycle = app.host ? reinterpret_cast<CycleFn>(dlsym(app.host.get(), "resource__")) : nullptr;
  if (!start || !app.cycle) {
    app.why = "the host build has no scheduler";
    return app;
  }
  start();
  return app;
}

// The project both cycle benchmarks build, when it built and the emulator is
// there; else the benchmark is skipped with the reason.
BuildProject* ProjectForTheCore(benchmark::State& state) {
  BuildProject& p = Project();
  if (!p.failure.empty()) {
    state.SkipWithError(p.failure.c_str());
    return nullptr;
  }
  if (!commserver::DeviceCpu::Available()) {
    state.SkipWithError("no emulator in this build");
    return nullptr;
  }
  return &p;
}

// An application's image loaded and started on an emulated core; false (the
// benchmark skipped) when it failed to build or does not start.
bool StartOnTheCore(commserver::DeviceCpu& cpu, const BuiltApplication& app, benchmark::State& state) {
  if (!app.why.empty()) {
    state.SkipWithError(app.why.c_str());
    return false;
  }
  std::string why;
  if (!cpu.Load(app.header.appAreaStart.get(), app.image.data(), app.image.size(), why) ||
      cpu.Start(true, 0).outcome != commserver::DeviceCpu::kDone) {
    state.SkipWithError(("the image does not start on the emulated core: " + why).c_str());
    return false;
  }
  return true;
}

void BM_GeneratedCycleNativeAndEmulated(benchmark::State& state) {
  BuildProject* p = ProjectForTheCore(state);
  if (!p) return;
  const BuiltApplication app = BuildApplication(*p, true, p->dir / "app1_host.so");
  const CycleFn nativeCycle = app.cycle;
  std::vector<std::uint8_t> ram(0x10000, 0);
  commserver::DeviceCpu cpu(ram.data(), commserver::orvsim::kRamOrigin, ram.size(), commserver::orvsim::kFlashOrigin,
                            commserver::orvsim::kFlashLength, commserver::orvsim::kFirmwareOrigin);
  if (!StartOnTheCore(cpu, app, state)) return;

  constexpr std::int64_t kTickUs = 10000;
  constexpr int kCyclesPerSlice = 1000;
  std::int64_t nativeTime = 0, emulatedTime = 0, cycles = 0;
  double nativeSeconds = 0, emulatedSeconds = 0;
  for (auto _ : state) {
    const Clock::time_point t0 = Clock::now();
    for (int i = 0; i < kCyclesPerSlice; ++i) benchmark::DoNotOptimize(nativeCycle(nativeTime += kTickUs));
    const Clock::time_point t1 = Clock::now();
    for (int i = 0; i < kCyclesPerSlice; ++i)
      if (cpu.Cycle(emulatedTime += kTickUs).outcome != commserver::DeviceCpu::kDone) {
        state.SkipWithError("the emulated cycle stopped");
        return;
      }
    const Clock::time_point t2 = Clock::now();
    nativeSeconds += std::chrono::duration<double>(t1 - t0).count();
    emulatedSeconds += std::chrono::duration<double>(t2 - t1).count();
    cycles += kCyclesPerSlice;
  }
  state.counters["native_per_s"] = static_cast<double>(cycles) / nativeSeconds;
  state.counters["emulated_per_s"] = static_cast<double>(cycles) / emulatedSeconds;
  state.counters["ratio"] = nativeSeconds / emulatedSeconds;
}
BENCHMARK(BM_GeneratedCycleNativeAndEmulated)->Unit(benchmark::kMillisecond)->MinTime(bench_smoke::MinTime(2.0));

void BM_SubscriptChecksCost(benchmark::State& state) {
  BuildProject* p = ProjectForTheCore(state);
  if (!p) return;
  const BuiltApplication checked = BuildApplication(*p, true, p->dir / "app1_checked.so");
  const BuiltApplication plain = BuildApplication(*p, false, p->dir / "app1_plain.so");
  std::vector<std::uint8_t> ramChecked(0x10000, 0), ramPlain(0x10000, 0);
  commserver::DeviceCpu cpuChecked(ramChecked.data(), commserver::orvsim::kRamOrigin, ramChecked.size(),
                                  commserver::orvsim::kFlashOrigin, commserver::orvsim::kFlashLength,
                                  commserver::orvsim::kFirmwareOrigin);
  commserver::DeviceCpu cpuPlain(ramPlain.data(), commserver::orvsim::kRamOrigin, ramPlain.size(),
                                commserver::orvsim::kFlashOrigin, commserver::orvsim::kFlashLength,
                                commserver::orvsim::kFirmwareOrigin);
  if (!StartOnTheCore(cpuChecked, checked, state) || !StartOnTheCore(cpuPlain, plain, state)) return;
  if (checked.image == plain.image) {
    state.SkipWithError("the switch changed nothing in the image");
    return;
  }

  constexpr std::int64_t kTickUs = 10000;
  constexpr int kCyclesPerSlice = 1000;
  std::int64_t time[4] = {0, 0, 0, 0};
  double seconds[4] = {0, 0, 0, 0};  // native checked, native plain, emulated checked, emulated plain
  for (auto _ : state) {
    for (int run = 0; run < 4; ++run) {
      const Clock::time_point t0 = Clock::now();
      for (int i = 0; i < kCyclesPerSlice; ++i) {
        time[run] += kTickUs;
        if (run < 2) {
          benchmark::DoNotOptimize((run == 0 ? checked : plain).cycle(time[run]));
        } else if ((run == 2 ? cpuChecked : cpuPlain).Cycle(time[run]).outcome != commserver::DeviceCpu::kDone) {
          state.SkipWithError("the emulated cycle stopped");
          return;
        }
      }
      seconds[run] += std::chrono::duration<double>(Clock::now() - t0).count();
    }
  }
  state.counters["checks_native"] = seconds[1] / seconds[0];
  state.counters["checks_emulated"] = seconds[3] / seconds[2];
  state.counters["native_checked_per_s"] = static_cast<double>(state.iterations() * kCyclesPerSlice) / seconds[0];
  state.counters["emulated_checked_per_s"] = static_cast<double>(state.iterations() * kCyclesPerSlice) / seconds[2];
}
BENCHMARK(BM_SubscriptChecksCost)->Unit(benchmark::kMillisecond)->MinTime(3.0);

// One build of the current project, its time in seconds; negative after a
// failure, whose messages go into `why`. `maxUnits` 0 splits as a build does.
double TimedBuild(BuildProject& p, int maxUnits, int jobs, std::string& why) {
  TErrorMsgsMan::FreeInstance();
  TCplProcessN7 process(p.runInfo.get());
  if (maxUnits > 0) process.m_max_units = maxUnits;
  process.m_jobs = jobs;
  const Clock::time_point start = Clock::now();
  const int r = process.Run(0);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  if (r == 0) return seconds;
  why = "build failed " + std::to_string(r) + "\n" + BuildMessages();
  return -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// The generated POUs join the project in a folder of their own, as the road
// test of a large project builds them: arrays of structures through array
// types, function blocks in the programs' place, and the Ramp block their
// bodies call. They go again with the object.
class LargeProject {
 public:
  explicit LargeProject(BuildProject& p) {
    using namespace bench_st::detail;
    programs_ = GetAppSupport()->GetCurrentPrograms();
    types_ = GetAppSupport()->GetCurrentDataTypes();
    programsBefore_ = programs_->GetChildCount();
    typesBefore_ = types_->GetChildCount();
    AddRampBlock(programs_, "OUT := OUT + (IN - OUT) * RATE;\r\nQ := OUT >= IN;\r\n");
    bench_st::ProjectForms forms;
    forms.inlineStructArrays = false;
    forms.programs = false;
    bench_st::AddGeneratedPous(types_, programs_, bench_smoke::Size(400, 16), 40, forms, 20261217, generated);
    TLibsCache::DiscardCurrent();
    projectFile_ = GetProjectFileManager()->ProjectFileName;
    OpenIn(p.dir / "large");
  }
  ~LargeProject() {
    while (programs_->GetChildCount() > programsBefore_) programs_->DeleteChild(programs_->GetChild(programsBefore_));
    while (types_->GetChildCount() > typesBefore_) types_->DeleteChild(types_->GetChild(typesBefore_));
    TLibsCache::DiscardCurrent();
    GetProjectFileManager()->ProjectFileName = projectFile_;
  }
  LargeProject(const LargeProject&) = delete;
  LargeProject& operator=(const LargeProject&) = delete;

  // The project as it is when opened from `folder`.
  static void OpenIn(const fs::path& folder) {
    fs::create_directories(folder);
    GetProjectFileManager()->ProjectFileName = (folder / "p.orv").string();
  }

  bench_st::GeneratedProject generated;

 private:
  TCustomXItem* programs_;
  TCustomXItem* types_;
  int programsBefore_, typesBefore_;
  AnsiString projectFile_;
};

void BM_BuildSplitBesideOneUnit(benchmark::State& state) {
  BuildProject& p = Project();
  if (!p.failure.empty()) {
    state.SkipWithError(p.failure.c_str());
    return;
  }
  LargeProject large(p);
  bench_st::GeneratedProject& generated = large.generated;

  const int cores = DefaultBuildJobs();
  const fs::path cache = ObjectCache(p);
  const AnsiString edited = generated.bodies[generated.bodies.size() / 2]->GetCodeText();
  std::vector<double> whole, split, rebuild;
  std::string why;
  int edits = 0;
  for (auto _ : state) {
    fs::remove_all(cache);
    const double one = TimedBuild(p, 1, 1, why);
    fs::remove_all(cache);
    const double cold = one < 0 ? -1 : TimedBuild(p, 0, cores, why);
    generated.bodies[generated.bodies.size() / 2]->SetCodeText(edited + "cnt := cnt + " + std::to_string(++edits) +
                                                               ";\r\n");
    const double again = cold < 0 ? -1 : TimedBuild(p, 0, cores, why);
    if (again < 0) {
      state.SkipWithError(why.c_str());
      return;
    }
    whole.push_back(one);
    split.push_back(cold);
    rebuild.push_back(again);
    state.SetIterationTime(cold);
  }
  const double splitRatio = Median(whole) / Median(split), rebuildRatio = Median(split) / Median(rebuild);
  state.counters["one_unit_s"] = Median(whole);
  state.counters["split_s"] = Median(split);
  state.counters["rebuild_s"] = Median(rebuild);
  state.counters["cores"] = cores;
  bench_report::Figure("build-split ratio %.2f cores %d\nbuild-rebuild ratio %.2f\n", splitRatio, cores, rebuildRatio);
}
BENCHMARK(BM_BuildSplitBesideOneUnit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));

// A packed project closed and opened again is unpacked into a new working
// folder, and a program started again holds none of the last run's caches:
// the first build after either takes the user's object cache as a rebuild
// does, against a cold build of the same project.
void BM_BuildAfterReopen(benchmark::State& state) {
  BuildProject& p = Project();
  if (!p.failure.empty()) {
    state.SkipWithError(p.failure.c_str());
    return;
  }
  LargeProject large(p);
  const int cores = DefaultBuildJobs();
  std::vector<double> cold, reopened;
  std::string why;
  int opened = 0;
  for (auto _ : state) {
    fs::remove_all(ObjectCache(p));
    LargeProject::OpenIn(p.dir / ("work" + std::to_string(++opened)));
    const double first = TimedBuild(p, 0, cores, why);
    // Closed: its working folder goes. Opened again in another one, by a
    // program that starts without the last one's caches.
    fs::remove_all(p.dir / ("work" + std::to_string(opened)));
    LargeProject::OpenIn(p.dir / ("work" + std::to_string(++opened)));
    TLibsCache::DiscardCurrent();
    FreeCompilerInfo();
    const double again = first < 0 ? -1 : TimedBuild(p, 0, cores, why);
    fs::remove_all(p.dir / ("work" + std::to_string(opened)));
    if (again < 0) {
      state.SkipWithError(why.c_str());
      return;
    }
    cold.push_back(first);
    reopened.push_back(again);
    state.SetIterationTime(again);
  }
  const double ratio = Median(cold) / Median(reopened);
  state.counters["cold_s"] = Median(cold);
  state.counters["reopened_s"] = Median(reopened);
  bench_report::Figure("build-reopen ratio %.2f\n", ratio);
}
BENCHMARK(BM_BuildAfterReopen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(bench_smoke::Iterations(3));

}  // namespace

int main(int argc, char** argv) {
  return bench_report::Main(argc, argv, [](bench_report::TFailureReporter&) {
    // The items go before the static tables their destructors reach.
    if (g_project) {
      g_project->runInfo.reset();
      std::error_code ec;
      fs::remove_all(g_project->dir, ec);
    }
    FreeLoadedItems();
  });
}
