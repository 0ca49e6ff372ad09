// A whole build with the real tools: the project made through the model, C
// generated, compiled and linked by the ARM cross toolchain through orvcmd,
// the map read by orv-symmap, the ELF relocated against the shipped firmware
// image, the image assembled and saved as the application code file.
#include "BuildProcessTestSupport.h"
#include "TargetToolsTestSupport.h"
#include "commserver/CommServerTestSupport.h"
#include "commserver/DeviceCpu.h"
#include "commserver/OrvsimMemoryMap.h"
#include "comm/device/DevicePathTestSupport.h"
#include "comm/link/LinkTestSupport.h"
#include "stdlib/StdLibBlockTraces.h"
#include "stdlib/StdLibTestSupport.h"

#include "code_items/STCode.h"
#include "code_items/Hardware.h"
#include "code_items/IOMapping.h"
#include "code_items/Tasks.h"
#include "comm/device/DataInspComm.h"
#include "comm/device/GetVarsInfo.h"
#include "comm/device/VarsInspector.h"
#include "compiler/target/BuildSteps.h"
#include "compiler/target/SymbolCacheMan.h"
#include "compiler/target/elf/ElfImageReader.h"
#include "compiler/target/symbols/FirmwareSymbolTables.h"
#include "compiler/target/symbols/MapSymbolFiles.h"
#include "core/AppSupportBatch.h"
#include "devices/AppCodeFile.h"
#include "devices/AppDeviceCode.h"
#include "devices/CustomDeviceCode.h"
#include "devices/DeviceLibraryFiles.h"
#include "devices/FirmDeviceCode.h"
#include "formats/AppImageHeader.h"
#include "formats/SymbolFiles.h"
#include "items/Checksums.h"
#include "items/ItemToXml.h"
#include "project/CCode.h"
#include "project/Function.h"
#include "project/LibsCache.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <sstream>

using namespace buildtest;

namespace {

constexpr std::uint8_t kCrossIn = 0x01, kCrossOut = 0x02, kCrossExternal = 0x08, kCrossLocal = 0x10,
                       kCrossGlobal = 0x40;

std::uint32_t CrossWord(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Where the Thumb BL at `at` of `code` branches when `code` runs at `base`.
std::uint32_t CrossBranchTarget(const std::uint8_t* code, std::uint32_t at, std::uint32_t base) {
  const std::uint32_t h1 = code[at] | code[at + 1] << 8, h2 = code[at + 2] | code[at + 3] << 8;
  const std::uint32_t s = (h1 >> 10) & 1;
  const std::uint32_t i1 = ~((h2 >> 13) ^ s) & 1, i2 = ~((h2 >> 11) ^ s) & 1;
  std::uint32_t v = s << 24 | i1 << 23 | i2 << 22 | (h1 & 0x3FF) << 12 | (h2 & 0x7FF) << 1;
  if (s) v |= 0xFE000000u;
  return base + at + 4 + v;
}

class CrossBuildRun : public BuildProjectTest {
 protected:
  TCustomXItem* mainProgram = nullptr;
  TSTCode* mainBody = nullptr;

  void SetUp() override {
    BuildProjectTest::SetUp();
    if (HasFatalFailure()) return;
    if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
    GetAppInfo()->InstallMode = 1;  // a development installation keeps gtmp
    SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
    SetSymbolMapToolPath(FromOsPath(ORV_SYMMAP_EXE));
    // The run-time library where an installation's start-up puts it.
    fs::create_directories(dir / "data" / "cdef");
    for (const char* f : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"})
      fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / f, dir / "data" / "cdef" / f);
    // The shipped firmware image, seeded as start-up does.
    const fs::path staged = fs::path(ORV_FIRMWARE_IMAGE_FILE).parent_path().parent_path();
    ASSERT_EQ(SeedFirmwareImages(FromOsPath(staged.string()), (dir / "data" / "firmwares").string()), 1);

    device->Data.FirmwareFile = (FirmwareFolder() / kShippedImageName).string();
    ASSERT_EQ(device->SetModule(0, "ORV-DI8"), 0);
    MakeProject();
    if (!TExternalLibraries::GetInstance()) NewRoot(kExternalLibrariesType, "External");
  }
  void TearDown() override {
    SetBatchInterpreterPath("");
    SetSymbolMapToolPath("");
    BuildProjectTest::TearDown();
  }

  static TVarsMan& CrossVars(TCustomXItem* pou) {
    TCustomXItem* list = pou->FindChildOfType(kLocalVariablesType);
    if (!list) list = pou->CreateChild("Vars", kLocalVariablesType, 0);
    return *dynamic_cast<TCustomVariables*>(list)->Vars;
  }
  TSTCode* Body(TCustomXItem* pou, const char* text) {
    auto* body = dynamic_cast<TSTCode*>(pou->FindChildOfType(kSTCodeType));
    if (!body) body = dynamic_cast<TSTCode*>(pou->CreateChild("Code", kSTCodeType, 0));
    body->SetCodeText(text);
    return body;
  }

  void MakeProject() {
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    while (programs->GetChildCount()) programs->DeleteChild(programs->GetChild(0));
    TCustomXItem* counter = programs->CreateChild("Counter", kFunctionBlockType, 0);
    CrossVars(counter).AddVar("Reset", "", "", 0, kCrossIn, 1, "", "", "");
    CrossVars(counter).AddVar("Count", "", "", 0, kCrossOut, 4, "", "", "");
    Body(counter, "IF Reset THEN\r\n  Count := 0;\r\nELSE\r\n  Count := Count + 1;\r\nEND_IF;\r\n");

    mainProgram = programs->CreateChild("Main", kProgramType, 0);
    CrossVars(mainProgram).AddVar("n", "", "", 0, kCrossLocal, 3, "", "", "");
    CrossVars(mainProgram).AddVar("c", "", "", 0, kCrossLocal, 50, "Counter", "", "");
    CrossVars(mainProgram).AddVar("gTotal", "", "", 0, kCrossExternal, 4, "", "", "");
    mainBody = Body(mainProgram,
                    "n := n + 1;\r\nIF n > 1000 THEN\r\n  n := 0;\r\nEND_IF;\r\n"
                    "c(Reset := n = 0);\r\ngTotal := c.Count;\r\n");

    auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
    ASSERT_NE(globals, nullptr);
    globals->Vars->AddVar("gTotal", "", "", 0, kCrossGlobal, 4, "", "", "");

    TCustomXItem* tasks = GetAppSupport()->GetCurrentTaskConfig();
    ASSERT_NE(tasks, nullptr);
    while (tasks->GetChildCount()) tasks->DeleteChild(tasks->GetChild(0));
    auto* cyclic = dynamic_cast<TCustomTask*>(tasks->CreateChild("Cyclic", kTaskType, 0));
    cyclic->Data.task_type = 1;
    cyclic->Data.task_interval = 100;
    cyclic->Data.interval_unit = 1;
    dynamic_cast<TCustomTaskInstance*>(cyclic->CreateChild("I1", kTaskInstanceType, 0))->task_prog = mainProgram->Id;
    // A program runs from one instance: the free-running task has its own.
    TCustomXItem* spare = programs->CreateChild("Spare", kProgramType, 0);
    CrossVars(spare).AddVar("tick", "", "", 0, kCrossLocal, 1, "", "", "");
    Body(spare, "tick := NOT tick;\r\n");
    auto* free = dynamic_cast<TCustomTask*>(tasks->CreateChild("Free", kTaskType, 0));
    free->Data.task_type = 0;
    dynamic_cast<TCustomTaskInstance*>(free->CreateChild("I2", kTaskInstanceType, 0))->task_prog = spare->Id;
  }

  fs::path Gtmp() const { return dir / "proj" / "gtmp"; }

  std::string AllMessages() {
    std::string out;
    for (const Registered& r : Messages()) out += std::to_string(r.id) + " " + r.first + "\n";
    for (const char* f : {"comp_app1.err", "comp_orvanta_lib.err", "linker.err"})
      if (fs::exists(Gtmp() / f)) out += orvtest::ReadAll(Gtmp() / f);
    return out;
  }
};

TEST_F(CrossBuildRun, ProjectBuildsIntoARelocatedImage) {
  // The map tool, counted: each run is a process start the build waits for.
  const fs::path counted = dir / "symmap.sh";
  std::ofstream(counted) << "#!/bin/sh\necho run >> " << orvtest::ShellWord((dir / "symmap.runs").string()) << "\nexec "
                         << orvtest::ShellWord(ORV_SYMMAP_EXE) << " \"$@\"\n";
  fs::permissions(counted, fs::perms::owner_all);
  SetSymbolMapToolPath(counted.string());
  ImageBuild process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  EXPECT_EQ(orvtest::ReadAll(dir / "symmap.runs"), "run\n") << "the link map is read once per build";
  const fs::path elf = Gtmp() / "app1.elf";
  ASSERT_TRUE(fs::exists(elf));
  ASSERT_TRUE(fs::exists(Gtmp() / "app1.c"));

  // The ELF: relocatable ARM, .text at the code address, no initialised data.
  const std::string bytes = orvtest::ReadAll(elf);
  ASSERT_GT(bytes.size(), 52u);
  EXPECT_EQ(bytes.substr(0, 4), "\x7f" "ELF");
  EXPECT_EQ(bytes[4], 1);  // ELFCLASS32
  EXPECT_EQ(bytes[5], 1);  // little-endian
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[16]), 1);   // ET_REL
  EXPECT_EQ(static_cast<std::uint8_t>(bytes[18]), 40);  // EM_ARM
  ElfImageReader reader;
  reader.Open(elf.string());
  ASSERT_EQ(reader.LastError(), 0);
  ElfObjectSections sections;
  ASSERT_EQ(reader.ReadSectionTable(sections), 0);
  const std::uint32_t codeAddress = process.header.appAreaStart + 256;
  EXPECT_EQ(sections[ElfObjectSections::Text].address, codeAddress);
  EXPECT_GT(sections[ElfObjectSections::RelText].size, 0u);
  EXPECT_GT(sections[ElfObjectSections::Bss].size, 0u);
  EXPECT_GT(sections[ElfObjectSections::Symtab].size, 0u);
  EXPECT_GT(sections[ElfObjectSections::Strtab].size, 0u);
  EXPECT_EQ(sections[ElfObjectSections::Data].size, 0u);

  // Every relocation is one our reader applies, as many as readelf counts.
  std::string log;
  ASSERT_EQ(orvtest::RunLogged("arm-none-eabi-readelf -rW " + orvtest::ShellWord(elf.string()), log), 0) << log;
  std::size_t abs32 = 0, calls = 0, others = 0;
  std::istringstream lines(log);
  std::string line;
  bool inText = false;
  struct Entry {
    std::uint32_t offset;
    bool call;
    std::string symbol;
  };
  std::vector<Entry> entries;
  while (std::getline(lines, line)) {
    if (line.rfind("Relocation section", 0) == 0) inText = line.find("'.rel.text'") != std::string::npos;
    if (!inText || line.empty() || !std::isxdigit(static_cast<unsigned char>(line[0]))) continue;
    std::istringstream fields(line);
    std::string offset, info, type, value, name;
    fields >> offset >> info >> type >> value >> name;
    if (type == "R_ARM_ABS32") ++abs32;
    else if (type == "R_ARM_THM_CALL") ++calls;
    else ++others;
    entries.push_back({static_cast<std::uint32_t>(std::stoul(offset, nullptr, 16)), type == "R_ARM_THM_CALL", name});
  }
  EXPECT_EQ(others, 0u) << log;
  EXPECT_GT(calls, 0u);
  EXPECT_EQ(abs32 + calls, sections[ElfObjectSections::RelText].size / 8);

  // The image: one header, the relocated code.
  ASSERT_GT(process.image.size(), 256u);
  AppImageHeader h;
  std::memcpy(&h, process.image.data(), 256);
  EXPECT_EQ(std::memcmp(&h, &process.header, 256), 0);
  const std::uint8_t* code = process.image.data() + 256;
  const std::uint32_t codeSize = static_cast<std::uint32_t>(process.image.size() - 256);
  EXPECT_EQ(ByteSumChecksum(h.Bytes() + 2, 254), h.headerChecksum.get());
  std::uint32_t sum = h.headerChecksum.get();
  for (int i = 2; i < 256; ++i) sum += h.Bytes()[i];
  EXPECT_EQ(sum & 0xFFFF, 0xFFFFu);
  EXPECT_EQ(h.headerSize.get(), 256);
  EXPECT_EQ(h.imageCount, 1);
  EXPECT_EQ(h.headerVersion, 2);
  EXPECT_EQ(h.appName.View(), "app1");
  EXPECT_EQ(h.programCrc.get(), ModbusCrc16(code, codeSize));
  EXPECT_EQ(h.deviceId.get(), kOrvsimDeviceId);
  EXPECT_EQ(h.moduleCount.get(), 1);

  // The addresses in the header are the link's, as the symbol files give them.
  TStringList functions, objects;
  functions.LoadFromFile((Gtmp() / "app1.fsy").string());
  objects.LoadFromFile((Gtmp() / "app1.osy").string());
  EXPECT_EQ(h.startupAddr.get(), static_cast<std::uint32_t>(FindSymbolAddress(&functions, "orv_app_startup")));
  EXPECT_EQ(h.resourceAddr.get(), static_cast<std::uint32_t>(FindSymbolAddress(&functions, "resource__")));
  EXPECT_EQ(h.globRamAddr.get(), static_cast<std::uint32_t>(FindSymbolAddress(&objects, "__glob_ram")));
  EXPECT_EQ(h.runningTaskAddr.get(), static_cast<std::uint32_t>(FindSymbolAddress(&objects, "__running_task")));
  EXPECT_NE(h.runningTaskAddr.get(), 0u);
  EXPECT_EQ(h.startupAddr.get(), codeAddress);  // the start-up code leads the image

  // Every call lands where the map or the firmware list puts its target.
  TStringList fwFunctions, fwObjects;
  {
    int error = 0;
    std::unique_ptr<TCustomXItem> item = LoadDeviceCodeFile((FirmwareFolder() / kShippedImageName).string(), true, error);
    ASSERT_EQ(error, 0);
    const DeviceCodeHeader& fh = dynamic_cast<TCustomDeviceCode*>(item.get())->Header;
    fwFunctions.SetText(fh.blocks[0].FUN_SYM_BLOCK);
    fwObjects.SetText(fh.blocks[0].OBJ_SYM_BLOCK);
  }
  int checkedCalls = 0;
  for (const Entry& e : entries) {
    if (!e.call || e.symbol.empty()) continue;
    std::int32_t target = FindSymbolAddress(&functions, e.symbol);
    if (target == -1) target = FindSymbolAddress(&fwFunctions, e.symbol);
    if (target == -1) continue;  // a section symbol
    EXPECT_EQ(CrossBranchTarget(code, e.offset, codeAddress), static_cast<std::uint32_t>(target) & ~1u) << e.symbol;
    ++checkedCalls;
  }
  EXPECT_GT(checkedCalls, 0);
  // Every word a named ABS32 entry patched is S + A, the Thumb bit set for a function.
  const std::vector<std::uint8_t>& linked = reader.Sections()[ElfObjectSections::Text].bytes;
  const std::vector<std::uint8_t> patched(code, code + codeSize);
  ASSERT_EQ(linked.size(), patched.size());
  int checkedWords = 0;
  for (const Entry& e : entries) {
    if (e.call || e.symbol.empty() || e.offset + 4 > linked.size()) continue;
    const std::uint32_t addend = CrossWord(linked, e.offset);
    std::int32_t s = FindSymbolAddress(&functions, e.symbol);
    bool function = s != -1;
    if (!function) {
      s = FindSymbolAddress(&fwFunctions, e.symbol);
      function = s != -1;
    }
    if (!function) s = FindSymbolAddress(&objects, e.symbol);
    if (s == -1) s = FindSymbolAddress(&fwObjects, e.symbol);
    if (s == -1) continue;  // a section symbol
    const std::uint32_t want = static_cast<std::uint32_t>(s) + addend;
    EXPECT_EQ(CrossWord(patched, e.offset), function ? (want | 1u) : want) << e.symbol;
    ++checkedWords;
  }
  EXPECT_GT(checkedWords, 0);

  // The build information the report printed from.
  EXPECT_EQ(process.info.appCode.addr, codeAddress);
  EXPECT_EQ(process.info.appCode.used, codeSize);
  EXPECT_EQ(process.info.appData.addr, h.appRamStart.get());
  EXPECT_EQ(process.info.flashStartAddr, 0x08000000u);
  EXPECT_FALSE(forwarding.Reports.empty());
  EXPECT_EQ(GetCompilerInfo()->state, 0);  // freed after the report
  // The application code file beside the project, with the map's lists.
  fs::path codeFile;
  for (const auto& e : fs::directory_iterator(dir / "proj"))
    if (e.path().extension() == ".dbc") codeFile = e.path();
  ASSERT_FALSE(codeFile.empty());
  int error = 0;
  std::unique_ptr<TCustomXItem> saved = LoadDeviceCodeFile(codeFile.string(), true, error);
  ASSERT_EQ(error, 0);
  const DeviceCodeHeader& dh = dynamic_cast<TCustomDeviceCode*>(saved.get())->Header;
  EXPECT_EQ(dh.blocks[0].FUN_SYM_BLOCK, functions.Text());
  EXPECT_EQ(dh.blocks[0].OBJ_SYM_BLOCK, objects.Text());
  EXPECT_GT(functions.Count(), 2);
  // The sum the device's match check compares with the open project.
  EXPECT_EQ(dh.prj_crc, static_cast<std::uint32_t>(CalcProjectCrc()));
  EXPECT_EQ(static_cast<std::int32_t>(dh.prj_crc), process.info.projectCrc);
}

// The memory report of a real build, row by row: its regions are the memory
// map's, and no size is negative and no share above 100 %.
TEST_F(CrossBuildRun, TheMemoryReportShowsTheRegionsOfTheMap) {
  forwarding.FullMode = true;
  ImageBuild process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  AnsiString table;
  for (const AnsiString& text : forwarding.Reports)
    if (text.find("PERC:") != AnsiString::npos) table = text;
  // The rows after their label, in the order ADDR, AVAIL, USED, PERC; the
  // columns application code, application data, bootloader, firmware.
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(table);
  for (std::string line; std::getline(lines, line);) {
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::istringstream cells(line.substr(colon + 1));
    rows.emplace_back(std::istream_iterator<std::string>(cells), std::istream_iterator<std::string>());
  }
  ASSERT_EQ(rows.size(), 4u) << table;
  for (const auto& row : rows) ASSERT_EQ(row.size(), 4u) << table;
  using namespace commserver::orvsim;
  EXPECT_EQ(std::stoul(rows[0][0], nullptr, 16), kAppOrigin + 256) << table;
  EXPECT_EQ(std::stoul(rows[0][2], nullptr, 16), kFlashOrigin) << table;
  EXPECT_EQ(std::stoul(rows[0][3], nullptr, 16), kFirmwareOrigin) << table;
  EXPECT_EQ(std::stol(rows[1][0]), static_cast<long>(kAppEnd - kAppOrigin - 256)) << table;
  EXPECT_EQ(std::stol(rows[2][3]), static_cast<long>(kFirmwareLength)) << table;
  for (int column = 0; column < 4; ++column) {
    SCOPED_TRACE(column);
    const long avail = std::stol(rows[1][column]), used = std::stol(rows[2][column]);
    EXPECT_GE(avail, 0) << table;
    EXPECT_GE(used, 0) << table;
    EXPECT_LE(used, avail) << table;
    const double percent = std::stod(rows[3][column]);
    EXPECT_GE(percent, 0.0) << table;
    EXPECT_LE(percent, 100.0) << table;
  }
}

// The build's own compile step, seen where the generation hands over to it:
// whether the units' compiles had begun beside the generation.
class HandOverSeen : public ImageBuild {
 public:
  using ImageBuild::ImageBuild;
  bool begunBeside = false;

 protected:
  int CompileAndLink(int param, AppImageHeader& h, std::uint32_t& size, std::vector<std::uint8_t>& buffer) override {
    begunBeside = m_compiles != nullptr;
    return ImageBuild::CompileAndLink(param, h, size, buffer);
  }
};

// Holds this thread, and the tools it starts, to the first core it may run
// on, as taskset or a container's cpuset holds a whole build; its cores are
// given back at its end.
class PinnedToOneCore {
 public:
  PinnedToOneCore() {
    if (sched_getaffinity(0, sizeof allowed_, &allowed_) != 0) return;
    int first = 0;
    while (!CPU_ISSET(first, &allowed_)) ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    pinned_ = sched_setaffinity(0, sizeof one, &one) == 0;
  }
  ~PinnedToOneCore() {
    if (pinned_) sched_setaffinity(0, sizeof allowed_, &allowed_);
  }
  PinnedToOneCore(const PinnedToOneCore&) = delete;
  PinnedToOneCore& operator=(const PinnedToOneCore&) = delete;
  bool pinned() const { return pinned_; }

 private:
  cpu_set_t allowed_{};
  bool pinned_ = false;
};

// On one core a unit's compile begun beside the generation would only take
// turns with it: there the units compile once their C is all written, into
// the image a build on more cores gives.
TEST_F(CrossBuildRun, OnOneCoreTheUnitsCompileOnceTheirCIsWritten) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
  if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "this process may run on one core only";
  HandOverSeen everyCore(runInfo.get());
  ASSERT_EQ(everyCore.Run(0), 0) << AllMessages();
  EXPECT_TRUE(everyCore.begunBeside);
  HandOverSeen oneCore(runInfo.get());
  int result = -1;
  {
    const PinnedToOneCore pin;
    ASSERT_TRUE(pin.pinned());
    result = oneCore.Run(0);
  }
  ASSERT_EQ(result, 0) << AllMessages();
  EXPECT_FALSE(oneCore.begunBeside);
  EXPECT_EQ(oneCore.image, everyCore.image);
}

TEST_F(CrossBuildRun, TwoProgramAreasCarryTwoEqualImages) {
  FindFirmwareSpec("ORVSIM")->Data.dual_prog_area = 1;
  ImageBuild process(runInfo.get());
  const int result = process.Run(0);
  FindFirmwareSpec("ORVSIM")->Data.dual_prog_area = 0;
  ASSERT_EQ(result, 0) << AllMessages();
  ASSERT_GT(process.image.size(), 512u);
  const std::size_t code = (process.image.size() - 512) / 2;
  ASSERT_EQ(process.image.size(), 512 + 2 * code);
  AppImageHeader first, second;
  std::memcpy(&first, process.image.data(), 256);
  std::memcpy(&second, process.image.data() + 256 + code, 256);
  EXPECT_EQ(first.programCrc.get(), ModbusCrc16(process.image.data() + 256, static_cast<std::uint32_t>(code)));
  EXPECT_EQ(second.programCrc.get(),
            ModbusCrc16(process.image.data() + 512 + code, static_cast<std::uint32_t>(code)));
  EXPECT_EQ(second.startupAddr.get(), first.startupAddr.get() + first.appAreaSize.get());
  EXPECT_EQ(ByteSumChecksum(second.Bytes() + 2, 254), second.headerChecksum.get());
}

// The built image, downloaded into the communication server's device model
// as the program's download sends it (sectors, then the start command), is
// reported as running, and its variables are where the symbol files put them.
TEST_F(CrossBuildRun, BuiltImageDownloadsAndRunsOnTheCommunicationServer) {
  using namespace commserver_test;
  ImageBuild process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  ServerThread server;
  ASSERT_TRUE(server.Opened());
  RawClient client(server.Port());
  ASSERT_TRUE(client.SkipGreeting());
  std::int32_t tid = -10;
  auto call = [&](Pack p) {
    Pack answer;
    EXPECT_TRUE(client.Send(p));
    EXPECT_TRUE(client.ReceiveAnswer(p.Id(), answer));
    return answer;
  };
  const std::int32_t driver = call(MakeCall("CreateDriver:0", --tid, [](TMarshallWriter& w) {
                                for (int i = 0; i < 4; ++i) w.PutInt(1);
                                w.PutString("eth");
                                w.PutString("");
                                for (int i = 0; i < 19; ++i) w.PutInt(0);
                              })).Ints(1)[0];
  call(MakeCall("registerDriver:0", --tid, [&](TMarshallWriter& w) { w.PutInt(driver); }));
  call(MakeCall("registerDevice:3", --tid, [&](TMarshallWriter& w) { w.PutInt(driver); w.PutInt(255); }));
  auto command = [&](const std::vector<std::uint8_t>& c) {
    const Pack answer = call(MakeDeviceRequest(--tid, driver, 255, 28, c));
    EXPECT_EQ(answer.Return(), 0);
    return answer.Data();
  };

  ASSERT_TRUE(WriteFlash(process.image, process.header.appAreaStart.get(), command));
  std::vector<std::uint8_t> box = command(MailboxCommand(102));
  for (int polls = 0; GetLe16(box.data() + 4) == 16 && polls < 10; ++polls) box = command(MailboxCommand(102, {}, 0, true));
  ASSERT_EQ(GetLe16(box.data() + 4), 0);
  const std::vector<std::uint8_t> status = command(VirtualRead(0x0100, 72));
  EXPECT_EQ(status[2 + 20] & 3, 2);
  EXPECT_EQ(GetLe16(status.data() + 2 + 68), 1);
  EXPECT_EQ(GetLe16(status.data() + 2 + 60), process.header.programCrc.get() & 0xFFFF);
  const std::vector<std::uint8_t> info = command(VirtualRead(0x8900, 72));
  EXPECT_STREQ(reinterpret_cast<const char*>(info.data() + 2 + 4), "app1");
  EXPECT_EQ(GetLe32(info.data() + 2 + 60), process.header.programCrc.get());

  TStringList objects;
  objects.LoadFromFile((Gtmp() / "app1.osy").string());
  const std::uint32_t globals = static_cast<std::uint32_t>(FindSymbolAddress(&objects, "__glob_ram"));
  ASSERT_GE(globals, process.header.appRamStart.get());
  ASSERT_LT(globals, process.header.appRamStart.get() + process.header.appRamSize.get());
  // Nothing of the application runs: after the start its variables hold 0, and what is written reads back.
  const std::vector<std::uint8_t> initial = command(MemoryRead(globals, 4));
  EXPECT_EQ(std::vector<std::uint8_t>(initial.begin() + 2, initial.end() - 2), std::vector<std::uint8_t>(4, 0));
  std::vector<std::uint8_t> write;
  PutLe(write, globals, 4);
  write.insert(write.end(), {4, 0x78, 0x56, 0x34, 0x12});
  EXPECT_EQ(command(DeviceCommand(144, write)).size(), 4u);
  const std::vector<std::uint8_t> back = command(MemoryRead(globals, 4));
  EXPECT_EQ(GetLe32(back.data() + 2), 0x12345678u);
}

TEST_F(CrossBuildRun, UndefinedFunctionAndSyntaxErrorAreCompileMessages) {
  // A function block written in C, called by the program.
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  TCustomXItem* ext = programs->CreateChild("Ext", kFunctionBlockType, 0);
  CrossVars(ext).AddVar("x", "", "", 0, kCrossLocal, 3, "", "", "");
  auto* c = dynamic_cast<TCCode*>(ext->CreateChild("Code", 11670, 0));
  ASSERT_NE(c, nullptr);
  CrossVars(mainProgram).AddVar("e", "", "", 0, kCrossLocal, 50, "Ext", "", "");
  mainBody->SetCodeText(mainBody->GetCodeText() + "e();\r\n");

  // A call to a function neither the application nor the firmware defines.
  c->SetCodeText("/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n  extern void orv_missing_helper(void);\r\n"
                 "  orv_missing_helper();\r\n}\r\n");
  {
    ImageBuild process(runInfo.get());
    EXPECT_EQ(process.Run(0), 35135);
    // Told once, by its name, and by no other symbol's message.
    int naming = 0, undefined = 0;
    for (const Registered& r : Messages()) {
      undefined += r.id == 35038;
      if (r.id == 35038 && r.first == "[orv_missing_helper]" &&
          r.text == MessageTextWith(35038, {"orv_missing_helper"}))
        ++naming;
    }
    EXPECT_EQ(naming, 1) << AllMessages();
    EXPECT_EQ(undefined, 1) << AllMessages();
    EXPECT_TRUE(process.image.empty());
  }

  // Compiler errors point at the POU whose C they are in.
  TErrorMsgsMan::FreeInstance();
  c->SetCodeText("/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n  this is not C;\r\n}\r\n");
  ImageBuild broken(runInfo.get());
  EXPECT_EQ(broken.Run(0), 35135);
  bool onPou = false;
  for (const Registered& r : Messages())
    onPou |= r.item == static_cast<std::uint32_t>(c->Id) || r.item == static_cast<std::uint32_t>(ext->Id);
  EXPECT_TRUE(onPou) << AllMessages();
  EXPECT_FALSE(fs::exists(Gtmp() / "app1.elf"));
}

// What the C compiler says about the code of an ST statement is shown at that
// statement in its body. A warning about the generated C refuses the build,
// naming it; one about a C body's own text stays a warning.
TEST_F(CrossBuildRun, CompilerMessagesPointAtTheStStatement) {
  // A block in C that asks the compiler for -Wfloat-equal from there on,
  // which the program's comparison of a REAL on line 9, column 3 draws.
  TCustomXItem* loud = GetAppSupport()->GetCurrentPrograms()->CreateChild("Loud", kFunctionBlockType, 0);
  CrossVars(loud).AddVar("q", "", "", 0, kCrossOut, 4, "", "", "");
  auto* c = dynamic_cast<TCCode*>(loud->CreateChild("Code", kCCodeType, 0));
  ASSERT_NE(c, nullptr);
  c->SetCodeText("#warning \"the C body's own\"\r\n#pragma GCC diagnostic warning \"-Wfloat-equal\"\r\n__data->Q = 1;\r\n");
  CrossVars(mainProgram).AddVar("l", "", "", 0, kCrossLocal, 50, "Loud", "", "");
  CrossVars(mainProgram).AddVar("r", "", "", 0, 0x20, 10, "", "", "2.5");
  mainBody->SetCodeText(mainBody->GetCodeText() +
                        "l();\r\nIF n > 5 THEN\r\n  IF r = 1.5 THEN gTotal := 1; END_IF;\r\nEND_IF;\r\n");
  ImageBuild process(runInfo.get());
  ASSERT_EQ(process.Run(0), 35135) << AllMessages();
  EXPECT_TRUE(process.image.empty());
  struct Record {
    std::int32_t item;
    int kind;
    AnsiString line, column, text;
  };
  std::vector<Record> conversions, own;
  TErrorMsgsMan* list = TErrorMsgsMan::Instance();
  list->ResetReadPosition();
  Record r;
  std::int32_t id = 0;
  AnsiString type;
  while (list->GetNextMessage(r.item, r.kind, type, r.line, r.column, id, r.text) == 0) {
    if (r.text.find("[-Wfloat-equal]") != AnsiString::npos) conversions.push_back(r);
    if (r.text.find("the C body's own") != AnsiString::npos) own.push_back(r);
  }
  ASSERT_EQ(conversions.size(), 1u) << AllMessages();
  for (const Record& w : conversions) {
    EXPECT_EQ(w.item, mainBody->Id);
    EXPECT_EQ(w.kind, 0);
    EXPECT_EQ(w.text.rfind("The C generated for the program gives a compiler warning, which the build does not accept: "
                           "comparing floating-point with '==' or '!=' is unsafe",
                           0),
              0u)
        << w.text;
  }
  EXPECT_EQ(conversions[0].line + ":" + conversions[0].column, "9:3");
  ASSERT_EQ(own.size(), 1u) << AllMessages();
  EXPECT_EQ(own[0].kind, 1);
  EXPECT_EQ(own[0].item, loud->Id);
}

// An application too large for the device is refused by the build, with the
// linker's own reason and the overrun among the compile messages rather than
// the bare failure of its batch: 2,000 function blocks, each with an instance
// in the program, whose data outgrow the RAM the firmware leaves.
TEST_F(CrossBuildRun, AnApplicationThatDoesNotFitIsRefusedWithTheLinkersReason) {
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  for (int k = 0; k < 2000; ++k) {
    const std::string name = "Blk" + std::to_string(k);
    TCustomXItem* block = programs->CreateChild(name, kFunctionBlockType, 0);
    CrossVars(block).AddVar("IN", "", "", 0, kCrossIn, 4, "", "", "");
    CrossVars(block).AddVar("OUT", "", "", 0, kCrossOut, 4, "", "", "");
    CrossVars(block).AddVar("hist", "", "", 0, kCrossLocal, 4, "", "[0..15]", "");
    Body(block, "hist[0] := IN;\r\nOUT := hist[0] + 1;\r\n");
    CrossVars(mainProgram).AddVar(("b" + std::to_string(k)).c_str(), "", "", 0, kCrossLocal, 50, name, "", "");
  }
  ImageBuild process(runInfo.get());
  EXPECT_EQ(process.Run(0), 35135);
  std::vector<std::string> linker;
  ForEachCompileMessage([&](std::uint32_t, int, const AnsiString&, const AnsiString& text) {
    if (text.find("region `RAM'") != AnsiString::npos) linker.push_back(text);
  });
  // Once each, and by how much: the relocatable link does not say it, its map does.
  ASSERT_EQ(linker.size(), 2u) << CompileMessageTexts();
  EXPECT_EQ(linker[0], "app1.elf section `.bss' will not fit in region `RAM'");
  EXPECT_TRUE(std::regex_match(linker[1], std::regex("region `RAM' overflowed by [1-9][0-9]* bytes"))) << linker[1];
  EXPECT_TRUE(process.image.empty());
}

// Each stack frame message as "<id> <kind> <text>", the sizes of the frames cut out.
std::vector<std::string> StackFrameMessages() {
  std::vector<std::string> out;
  TErrorMsgsMan* list = TErrorMsgsMan::Instance();
  list->ResetReadPosition();
  std::int32_t item = 0, id = 0;
  int kind = 0;
  AnsiString type, line, column, text;
  while (list->GetNextMessage(item, kind, type, line, column, id, text) == 0) {
    if (id != 38482 && id != 38483) continue;
    const std::size_t takes = text.find(" takes ") + 7;
    text.replace(takes, text.find(' ', takes) - takes, "#");
    out.push_back(std::to_string(id) + " " + std::to_string(kind) + " " + text);
  }
  return out;
}

// A FUNCTION takes an array input by value, as a copy on its own stack: one
// of 1,200 DINTs needs more stack than the device has, and is refused naming
// the POU and both sizes; one of 600 is warned of. The frames are the target
// compiler's own measure, and a build that takes its objects from the cache
// checks them again.
TEST_F(CrossBuildRun, AFunctionWhoseFrameOutgrowsTheDevicesStackIsRefused) {
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  auto function = [&](const char* name, const char* dimension) {
    auto* f = dynamic_cast<TCustomFunction*>(programs->CreateChild(name, kFunctionType, 0));
    f->RetVal = 4;
    CrossVars(f).AddVar("a", "", "", 0, kCrossIn, 4, "", dimension, "");
    Body(f, (std::string(name) + " := a[1] + a[2];\r\n").c_str());
    return f;
  };
  TCustomXItem* big = function("SumBig", "[1..1200]");
  function("SumHalf", "[1..600]");
  CrossVars(mainProgram).AddVar("s", "", "", 0, kCrossLocal, 4, "", "", "");
  CrossVars(mainProgram).AddVar("ab", "", "", 0, kCrossLocal, 4, "", "[1..1200]", "");
  CrossVars(mainProgram).AddVar("ah", "", "", 0, kCrossLocal, 4, "", "[1..600]", "");
  mainBody->SetCodeText(mainBody->GetCodeText() + "s := SumBig(ab) + SumHalf(ah);\r\n");
  const auto frames = StackFrameMessages;
  const std::vector<std::string> expected = {
      "38482 0 The stack frame of 'SumBig' takes # bytes, and the device's stack has 4096 bytes.",
      "38483 1 The stack frame of 'SumHalf' takes # of the device's 4096 stack bytes."};
  for (const char* pass : {"compiled", "taken from the cache"}) {
    SCOPED_TRACE(pass);
    TErrorMsgsMan::FreeInstance();
    ImageBuild process(runInfo.get());
    EXPECT_EQ(process.Run(0), 35135);
    EXPECT_EQ(frames(), expected) << CompileMessageTexts();
    EXPECT_TRUE(process.image.empty());
  }
  // Without the large one the build goes on, with its warning.
  programs->DeleteChild(big);
  mainBody->SetCodeText(mainBody->GetCodeText().substr(0, mainBody->GetCodeText().find("s := SumBig")) +
                        "s := SumHalf(ah);\r\n");
  TErrorMsgsMan::FreeInstance();
  ImageBuild process(runInfo.get());
  EXPECT_EQ(process.Run(0), 0) << CompileMessageTexts();
  EXPECT_EQ(frames(), std::vector<std::string>{expected[1]});
}

// Frames that each fit are summed along the deepest path of calls from the
// program: three FUNCTIONs of some 1,800 bytes, each calling the next, pass
// one by one and outgrow the device's 4,096 bytes together; the refusal
// names the chain. Two of them called side by side are warned of as a pair.
// A block's call of the chain counts wherever its instance is: a global one
// the program reaches as External, alone or as an array's element, or one
// that the global instance of another block calls. Only a call does: the
// program that reads the global instance calls nothing.
TEST_F(CrossBuildRun, FramesAlongTheDeepestCallChainAreSummed) {
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  auto function = [&](const char* name, const char* body) {
    auto* f = dynamic_cast<TCustomFunction*>(programs->CreateChild(name, kFunctionType, 0));
    f->RetVal = 4;
    CrossVars(f).AddVar("a", "", "", 0, kCrossIn, 4, "", "[1..450]", "");
    Body(f, body);
  };
  function("ChainC", "ChainC := a[1] + a[450];\r\n");
  function("ChainB", "ChainB := ChainC(a) + 1;\r\n");
  function("ChainA", "ChainA := ChainB(a) + 1;\r\n");
  TCustomXItem* big = programs->CreateChild("BigBlock", kFunctionBlockType, 0);
  CrossVars(big).AddVar("q", "", "", 0, kCrossOut, 4, "", "", "");
  CrossVars(big).AddVar("ab", "", "", 0, kCrossLocal, 4, "", "[1..450]", "");
  Body(big, "q := ChainA(ab);\r\n");
  auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
  globals->Vars->AddVar("gBig", "", "", 0, kCrossGlobal, 50, "BigBlock", "", "");
  globals->Vars->AddVar("gBigs", "", "", 0, kCrossGlobal, 50, "BigBlock", "[1..2]", "");
  // A block of its own global instance that calls the other global one.
  TCustomXItem* outer = programs->CreateChild("Outer", kFunctionBlockType, 0);
  CrossVars(outer).AddVar("gBig", "", "", 0, kCrossExternal, 50, "BigBlock", "", "");
  Body(outer, "gBig();\r\n");
  globals->Vars->AddVar("gOuter", "", "", 0, kCrossGlobal, 50, "Outer", "", "");
  CrossVars(mainProgram).AddVar("gBig", "", "", 0, kCrossExternal, 50, "BigBlock", "", "");
  CrossVars(mainProgram).AddVar("gBigs", "", "", 0, kCrossExternal, 50, "BigBlock", "[1..2]", "");
  CrossVars(mainProgram).AddVar("gOuter", "", "", 0, kCrossExternal, 50, "Outer", "", "");
  CrossVars(mainProgram).AddVar("s", "", "", 0, kCrossLocal, 4, "", "", "");
  CrossVars(mainProgram).AddVar("ar", "", "", 0, kCrossLocal, 4, "", "[1..450]", "");
  const auto frames = StackFrameMessages;
  const std::string start = mainBody->GetCodeText();
  struct Row {
    const char* calls;
    int result;
    std::vector<std::string> messages;
  };
  const Row rows[] = {
      {"s := ChainA(ar);\r\n", 35135,
       {"38482 0 The stack frame of 'Main -> ChainA -> ChainB -> ChainC' takes # bytes, and the device's stack has "
        "4096 bytes."}},
      {"s := ChainB(ar) + ChainC(ar);\r\n", 0,
       {"38483 1 The stack frame of 'Main -> ChainB -> ChainC' takes # of the device's 4096 stack bytes."}},
      {"s := ChainC(ar);\r\n", 0, {}},
      {"gBig();\r\ns := gBig.q;\r\n", 35135,
       {"38482 0 The stack frame of 'Main -> BigBlock -> ChainA -> ChainB -> ChainC' takes # bytes, and the "
        "device's stack has 4096 bytes."}},
      {"gBigs[s MOD 2 + 1] ();\r\n", 35135,
       {"38482 0 The stack frame of 'Main -> BigBlock -> ChainA -> ChainB -> ChainC' takes # bytes, and the "
        "device's stack has 4096 bytes."}},
      {"gOuter();\r\n", 35135,
       {"38482 0 The stack frame of 'Main -> Outer -> BigBlock -> ChainA -> ChainB -> ChainC' takes # bytes, and "
        "the device's stack has 4096 bytes."}},
      {"s := gBig.q + gBigs[1].q;\r\n", 0, {}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.calls);
    mainBody->SetCodeText(start + row.calls);
    TErrorMsgsMan::FreeInstance();
    ImageBuild process(runInfo.get());
    EXPECT_EQ(process.Run(0), row.result) << CompileMessageTexts();
    EXPECT_EQ(frames(), row.messages) << CompileMessageTexts();
  }
}

// A damaged installation or project folder is named in the compile messages,
// with the path, as soon as it shows; nothing waits for files no tool wrote.
TEST_F(CrossBuildRun, DamagedInstallationIsNamedInTheMessages) {
  TDeviceFirmwareSpec* spec = FindFirmwareSpec("ORVSIM");
  ASSERT_NE(spec, nullptr);
  const fs::path cdef = dir / "data" / "cdef";
  const fs::path codeFile = BuildAppCodeFileName(runInfo->Data.firmwareVersion, "");
  // An interpreter that ends before its batch does, as one that cannot run
  // in the installation's folder, fails or crashes.
  const auto runner = [&](const char* name, const char* body) {
    const fs::path path = dir / name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  };
  const std::string endsAtOnce = runner("ends-at-once", "exit 0"),
                    fails = runner("fails", "echo 'cannot go on' >&2; exit 9009"),
                    crashes = runner("crashes", "kill -SEGV $$");
  const auto useRunner = [](const std::string& path) { return [path] { SetBatchInterpreterPath(path); }; };
  const auto orvcmd = [] { SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE)); };
  struct Case {
    const char* what;
    std::function<void()> damage, repair;
    int id;
    std::string named;
    bool compilerRan;
    // The build says so at once, however long a batch may take.
    bool atOnce = false;
  } cases[] = {
      {"no run-time library", [&] { fs::rename(cdef, dir / "data" / "cdef.away"); },
       [&] { fs::rename(dir / "data" / "cdef.away", cdef); }, 35003, cdef.string() + "/", false},
      {"no linker-script template", [&] { spec->Data.ld_fname = "absent.ld"; },
       [&] { spec->Data.ld_fname = "orvsim.ld"; }, 35003, GetExeFolder() + "absent.ld", false},
      {"no batch interpreter", [&] { SetBatchInterpreterPath((dir / "no-orvcmd").string()); },
       [&] { SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE)); }, 35017, (dir / "no-orvcmd").string() + ": No such file",
       false},
      {"an interpreter that ends at once", useRunner(endsAtOnce), orvcmd, 35017,
       endsAtOnce + " ended with status 0 before the end of ", false, true},
      {"an interpreter that fails", useRunner(fails), orvcmd, 35017,
       fails + " ended with status 49 before the end of ", false, true},
      {"an interpreter that crashes", useRunner(crashes), orvcmd, 35017,
       crashes + " ended by signal 11 (Segmentation fault) before the end of ", false, true},
      {"no symbol-map tool", [&] { SetSymbolMapToolPath((dir / "no-symmap").string()); },
       [&] { SetSymbolMapToolPath(FromOsPath(ORV_SYMMAP_EXE)); }, 35017, (dir / "no-symmap").string() + ": No such file", true},
      {"folder in the code file's place", [&] { fs::create_directories(codeFile); },
       [&] { fs::remove_all(codeFile); }, 39200, "Fail to write the file " + codeFile.string() + ": ", true},
  };
  for (const Case& c : cases) {
    TErrorMsgsMan::FreeInstance();
    // Each case compiles anew: an object kept from the case before would
    // leave the compiler's run, which the case looks for, out.
    fs::remove_all(fs::path(std::getenv("XDG_CACHE_HOME")) / "orvanta" / "objects");
    c.damage();
    ImageBuild process(runInfo.get());
    const auto start = std::chrono::steady_clock::now();
    const int result = process.Run(0);
    const auto took = std::chrono::steady_clock::now() - start;
    c.repair();
    EXPECT_EQ(result, 35135) << c.what;
    if (c.atOnce) {
      EXPECT_LT(took, std::chrono::seconds(2)) << c.what;
    }
    std::vector<std::pair<int, AnsiString>> records;
    TErrorMsgsMan* list = TErrorMsgsMan::Instance();
    list->ResetReadPosition();
    std::int32_t item = 0, id = 0;
    int kind = 0;
    AnsiString type, line, column, text;
    while (list->GetNextMessage(item, kind, type, line, column, id, text) == 0) records.emplace_back(id, text);
    ASSERT_EQ(records.size(), 1u) << c.what << "\n" << AllMessages();
    EXPECT_EQ(records[0].first, c.id) << c.what;
    EXPECT_NE(records[0].second.find(c.named), std::string::npos) << c.what << ": " << records[0].second;
    EXPECT_EQ(fs::exists(Gtmp() / "comp_app1.err"), c.compilerRan) << c.what;
  }
  // Repaired, the same project builds.
  TErrorMsgsMan::FreeInstance();
  ImageBuild process(runInfo.get());
  EXPECT_EQ(process.Run(0), 0) << AllMessages();
}

// A runner that hangs, as one that sleeps or one that stopped itself, from
// the first batch or from the compiles on: one time-out ends the build,
// told with the runner and the batch before the compiler's failure, and no
// runner is left behind.
TEST_F(CrossBuildRun, ARunnerThatHangsIsOneTimeOutToldOnce) {
  const fs::path pids = dir / "runner.pids";
  const auto runner = [&](const char* name, const char* hang) {
    const fs::path path = dir / name;
    std::ofstream(path) << "#!/bin/sh\necho $$ >> " << orvtest::ShellWord(pids.string()) << "\n" << hang << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return path.string();
  };
  const std::string compiles = "case \"$1\" in *comp_*) exec sleep 300;; esac\nexec " +
                               orvtest::ShellWord(ORV_ORVCMD_EXE) + " \"$1\"";
  const std::string runners[] = {runner("sleeps", "exec sleep 300"), runner("stops", "kill -STOP $$"),
                                 runner("sleeps-on-compiles", compiles.c_str())};
  struct TimeOut {
    TimeOut() { SetToolTimeoutSeconds(2); }
    ~TimeOut() { SetToolTimeoutSeconds(0); }
  } timeOut;
  // Where the compiles begin beside the generation and, on one core, where
  // they begin after it: the same report. Each runner on both before the
  // next, whose search may succeed and be kept.
  for (const std::string& hung : runners) {
    for (const bool oneCore : {false, true}) {
      SCOPED_TRACE(hung + (oneCore ? " on one core" : " on every core"));
      TErrorMsgsMan::FreeInstance();
      fs::remove(pids);
      SetBatchInterpreterPath(hung);
      ImageBuild process(runInfo.get());
      const auto start = std::chrono::steady_clock::now();
      int result = -1;
      {
        std::optional<PinnedToOneCore> pin;
        if (oneCore) pin.emplace();
        result = process.Run(0);
      }
      const auto took = std::chrono::steady_clock::now() - start;
      SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
      EXPECT_EQ(result, 35135);
      // A second time-out would take as long again.
      EXPECT_LT(took, std::chrono::milliseconds(3500));
      std::vector<std::pair<int, AnsiString>> records;
      ForEachCompileMessage(
          [&](std::uint32_t, int id, const AnsiString&, const AnsiString& text) { records.emplace_back(id, text); });
      ASSERT_EQ(records.size(), 2u) << AllMessages();
      EXPECT_EQ(records[0].first, 35016);
      EXPECT_EQ(records[0].second.rfind("Timeout to run external process " + hung + " " + Gtmp().string() + "/", 0), 0u)
          << records[0].second;
      EXPECT_NE(records[0].second.find(".bat (2 s)"), std::string::npos) << records[0].second;
      EXPECT_EQ(records[1].first, 35162);
      std::istringstream started(orvtest::ReadAll(pids));
      int count = 0;
      for (pid_t pid = 0; started >> pid; ++count) EXPECT_NE(::kill(pid, 0), 0) << pid;
      EXPECT_GT(count, 0);
    }
  }
}

// A compile that works for longer than the time-out (a large unit on a
// loaded machine) is waited for: the time-out bounds a runner that does
// nothing, not one that computes.
TEST_F(CrossBuildRun, ACompileThatWorksPastTheTimeOutIsWaitedFor) {
  const fs::path path = dir / "busy-on-compiles";
  // Busy for twice the time-out before each compile, then the compile itself.
  std::ofstream(path) << "#!/bin/sh\ncase \"$1\" in *comp_*) end=$(($(date +%s) + 4)); "
                         "while [ \"$(date +%s)\" -lt \"$end\" ]; do i=0; while [ $i -lt 2000 ]; do i=$((i + 1)); "
                         "done; done;; esac\nexec "
                      << orvtest::ShellWord(ORV_ORVCMD_EXE) << " \"$1\"\n";
  fs::permissions(path, fs::perms::owner_all);
  struct TimeOut {
    TimeOut() { SetToolTimeoutSeconds(2); }
    ~TimeOut() { SetToolTimeoutSeconds(0); }
  } timeOut;
  fs::remove_all(fs::path(std::getenv("XDG_CACHE_HOME")) / "orvanta" / "objects");
  TErrorMsgsMan::FreeInstance();
  SetBatchInterpreterPath(path.string());
  ImageBuild process(runInfo.get());
  const int result = process.Run(0);
  SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
  EXPECT_EQ(result, 0) << AllMessages();
}

// A runner that fails only on the step that asks the compiler for its
// header folders: the build is made all the same, and says why nothing it
// compiled is kept.
TEST_F(CrossBuildRun, AFailedSearchForTheHeaderFoldersIsAWarning) {
  const fs::path path = dir / "no-search";
  std::ofstream(path) << "#!/bin/sh\ncase \"$1\" in *search.bat) exit 0;; esac\nexec "
                      << orvtest::ShellWord(ORV_ORVCMD_EXE) << " \"$1\"\n";
  fs::permissions(path, fs::perms::owner_all);
  fs::remove_all(fs::path(std::getenv("XDG_CACHE_HOME")) / "orvanta" / "objects");
  TErrorMsgsMan::FreeInstance();
  SetBatchInterpreterPath(path.string());
  ImageBuild process(runInfo.get());
  const int result = process.Run(0);
  SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
  EXPECT_EQ(result, 0) << AllMessages();
  TErrorMsgsMan* list = TErrorMsgsMan::Instance();
  list->ResetReadPosition();
  std::int32_t item = 0, id = 0;
  int kind = 0, warnings = 0;
  AnsiString type, line, column, text;
  while (list->GetNextMessage(item, kind, type, line, column, id, text) == 0) {
    if (id != 39794) continue;
    ++warnings;
    EXPECT_NE(kind, 0);
    EXPECT_NE(text.find(path.string() + " ended with status 0 before the end of " + Gtmp().string() + "/search.bat"),
              std::string::npos)
        << text;
  }
  EXPECT_EQ(warnings, 1) << AllMessages();
}

TEST_F(CrossBuildRun, CompileCommandBuildsFromTheShippedImageWithoutADevice) {
  // The image's name tells the target, read as a build without a device reads it.
  int error = -1;
  std::unique_ptr<TDeviceRunInfo> info(GetAppSupport()->GetTargetFirmware(error));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(info->Data.familyName, "ORVSIM");
  EXPECT_NE(FindDevicesFamily(info->Data.familyName), nullptr);
  EXPECT_EQ(info->Data.vendorId, 1u);
  EXPECT_EQ(info->Data.firmwareId, kOrvsimFirmwareId);
  EXPECT_EQ(info->Data.firmwareVersion, 1u);
  EXPECT_EQ(info->Data.deviceId, kOrvsimDeviceId);

  // The window is let paint from the build's progress while the build runs.
  int paints = 0;
  SetBusyPaintHook([&] { paints += TCplProcess::IsBuildRunning() ? 1 : 0; });
  EXPECT_EQ(RunCompileCommand(), 0);
  SetBusyPaintHook(nullptr);
  EXPECT_GE(paints, 1);
  EXPECT_FALSE(TCplProcess::IsBuildRunning());
  bool saved = false;
  for (const auto& e : fs::directory_iterator(dir / "proj")) saved |= e.path().extension() == ".dbc";
  EXPECT_TRUE(saved);
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress[0], "Astart;A" + GetMessageText(38181, -1) + ";i4;i2;");
  EXPECT_EQ(progress[1], "Astep;i1;A" + GetMessageText(38182, -1) + ";");
  // The steps' shares of the bar, estimated before the first step is under
  // way; then the generation's part of step 3, in order.
  const auto shares = std::find_if(progress.begin(), progress.end(),
                                   [](const AnsiString& p) { return p.rfind("Ashares;i4;", 0) == 0; });
  const auto second = std::find_if(progress.begin(), progress.end(),
                                   [](const AnsiString& p) { return p.rfind("Astep;i2;", 0) == 0; });
  EXPECT_LT(shares, second) << "no shares before the second step";
  std::vector<int> generation;
  for (const AnsiString& p : progress)
    if (p.rfind("Aset;i", 0) == 0 && generation.size() < 10) generation.push_back(std::stoi(p.substr(6)));
  ASSERT_EQ(generation.size(), 10u);
  EXPECT_TRUE(std::is_sorted(generation.begin(), generation.end()));
  EXPECT_GT(generation.back(), generation.front());
  EXPECT_LT(generation.back(), 100);
}

TEST_F(CrossBuildRun, SeedingCopiesTheShippedImageOnlyWhenMissing) {
  const fs::path staged = fs::path(ORV_FIRMWARE_IMAGE_FILE).parent_path().parent_path();
  const fs::path seeded = FirmwareFolder() / kShippedImageName;
  ASSERT_TRUE(fs::exists(seeded));
  EXPECT_EQ(orvtest::ReadAll(seeded), orvtest::ReadAll(ORV_FIRMWARE_IMAGE_FILE));
  std::ofstream(seeded, std::ios::binary) << "edited";
  EXPECT_EQ(SeedFirmwareImages(FromOsPath(staged.string()), (dir / "data" / "firmwares").string()), 0);
  EXPECT_EQ(orvtest::ReadAll(seeded), "edited");
  EXPECT_FALSE(fs::exists(FirmwareFolder() / (std::string(kShippedImageName) + ".tmp")));
  // Nothing staged, nothing to do.
  EXPECT_EQ(SeedFirmwareImages((dir / "none").string(), (dir / "data" / "firmwares").string()), 0);
}

// The emulated ORVSIM device runs what the build made: a counter in a 10 ms
// task, a RETAIN copy of it, and an output that follows an input.
class CrossRun : public CrossBuildRun {
 protected:
  void SetUp() override {
    CrossBuildRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
    auto* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables());
    globals->Vars->AddVar("gCnt", "", "", 0, kCrossGlobal, 4, "", "", "");
    globals->Vars->AddVar("gKeep", "", "", 0x4, kCrossGlobal, 4, "", "", "");
    globals->Vars->AddVar("gIn", "", "", 0, kCrossGlobal, 1, "", "", "");
    globals->Vars->AddVar("gOut", "", "", 0, kCrossGlobal, 1, "", "", "");
    for (const char* name : {"gCnt", "gKeep", "gIn", "gOut"})
      CrossVars(mainProgram).AddVar(name, "", "", 0, kCrossExternal, std::string(name) == "gIn" || std::string(name) == "gOut" ? 1 : 4, "", "", "");
    // A digital input and output of the I/O image, at offsets 0 and 1.
    THardware* hardware = THardware::GetCurrent();
    ASSERT_TRUE(hardware && hardware->GetChildCount() > 0);
    hardware->CurrentDevice = hardware->GetChild(0)->Id;
    TIOMapping* mapping = TIOMapping::GetCurrent();
    ASSERT_TRUE(mapping && mapping->Vars);
    TVarsMan::Clear(&mapping->Vars->Records);
    for (std::uint8_t offset : {0, 1}) {
      TVarRecord* v = mapping->Vars->AddVar(offset ? "DO_0" : "DI_0", "", "", 0, 0x80, 1, "", "", "");
      v->SetOffset(offset);
      v->SetIOType(1);
    }
    Body(mainProgram, "gCnt := gCnt + 1;\r\ngKeep := gKeep + 1;\r\ngOut := gIn;\r\nDO_0 := DI_0;\r\n");
    RunEvery(10, mainProgram);
  }

  // Where the build put gCnt on the device: the resource's first global, one
  // word past its start.
  std::uint32_t CountAddress() const {
    TStringList objects;
    objects.LoadFromFile((Gtmp() / "app1.osy").string());
    return static_cast<std::uint32_t>(FindSymbolAddress(&objects, "__RES1")) + 4;
  }
};

// A client of the in-process server: the device commands of one driver and
// the control socket.
class RunClient : public commserver_test::DeviceClient {
 public:
  RunClient(int port, const std::string& control) : DeviceClient(port), control_(control) {}
  bool Ok() const { return DeviceClient::Ok() && control_.Connected(); }
  std::string Control(const std::string& line) { return control_.Send(line); }

 private:
  commserver_test::ControlSocket control_;
};

// A server whose device 255 runs what it is given; its first module is the
// DI8 whose first input is DI_0 at offset 0 of the project's I/O image.
commserver::ServerOptions RunOptions(const fs::path& dir) {
  commserver::ServerOptions options;
  options.control = (dir / "control").string();
  options.devices[0].run = true;
  options.devices[0].modules[0] = "ORV-DI8";
  return options;
}

// The built image downloaded to device 255 through the flash commands and
// started cold.
void DownloadAndStart(RunClient& c, const ImageBuild& process) {
  c.Register(255);
  ASSERT_TRUE(commserver_test::WriteFlash(process.image, process.header.appAreaStart.get(),
                                          [&](const std::vector<std::uint8_t>& cmd) { return c.Command(255, cmd); }));
  ASSERT_EQ(c.Short(255, 102), 0);
}

// The built image run on device 255 of a server of its own until `done`
// holds of the word at `cnt`, for `seconds` at the most; `then` goes on with
// the device still running.
void RunUntil(const ImageBuild& process, const fs::path& dir, std::uint32_t cnt,
              const std::function<bool(std::uint32_t)>& done, const std::function<void(RunClient&)>& then,
              int seconds = 10) {
  const commserver::ServerOptions options = RunOptions(dir);
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  RunClient c(server.Port(), options.control);
  ASSERT_TRUE(c.Ok());
  ASSERT_NO_FATAL_FAILURE(DownloadAndStart(c, process));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done(c.Word(255, cnt)) && std::chrono::steady_clock::now() < until) {
  }
  then(c);
}

// The same until gCnt, at `cnt`, reads `want`.
void ExpectCountReaches(const ImageBuild& process, const fs::path& dir, std::uint32_t cnt, std::uint32_t want,
                        const std::function<void(RunClient&)>& then = {}) {
  RunUntil(process, dir, cnt, [want](std::uint32_t v) { return v == want; }, [&](RunClient& c) {
    EXPECT_EQ(c.Word(255, cnt), want);
    if (then) then(c);
  });
}

// A data type of the given derivation among the project's own.
TDataType* ProjectType(const char* name, int derivation) {
  auto* t = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild(name, 10410, 0));
  t->Def.dt_derivation = derivation;
  return t;
}

// The built image with the first instructions of its cycle entry replaced:
// CRC and header checksum made right again, as a download would carry it.
std::vector<std::uint8_t> WithCycleCode(const ImageBuild& process, const std::vector<std::uint16_t>& code) {
  std::vector<std::uint8_t> image = process.image;
  const std::uint32_t at = (process.header.resourceAddr.get() & ~1u) - process.header.appAreaStart.get();
  for (std::size_t i = 0; i < code.size(); ++i) {
    image[at + 2 * i] = static_cast<std::uint8_t>(code[i]);
    image[at + 2 * i + 1] = static_cast<std::uint8_t>(code[i] >> 8);
  }
  AppImageHeader h;
  std::memcpy(h.Bytes(), image.data(), sizeof h);
  h.programCrc = ModbusCrc16(image.data() + sizeof h, static_cast<std::uint32_t>(image.size() - sizeof h));
  h.UpdateChecksum();
  std::memcpy(image.data(), h.Bytes(), sizeof h);
  return image;
}

TEST_F(CrossRun, ProgramCountsFollowsItsInputStopsStepsAndRestarts) {
  ImageBuild process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  TStringList objects;
  objects.LoadFromFile((Gtmp() / "app1.osy").string());
  const std::uint32_t res = static_cast<std::uint32_t>(FindSymbolAddress(&objects, "__RES1"));
  const std::uint32_t cnt = res + 4, keep = res + 8, in = res + 12, out = res + 13;
  // The I/O variables where the inspection layer finds them; the input is
  // at offset 0 of the I/O image.
  std::uint32_t di = 0, dout = 0;
  std::uint16_t size = 0;
  for (const auto& e : fs::directory_iterator(dir / "proj"))
    if (e.path().extension() == ".dbc") {
      ASSERT_EQ(SymbolCacheMan::Instance()->LoadSymbolTables(e.path().string()), 0);
    }
  ASSERT_EQ(SymbolCacheMan::Instance()->FindIOVar("DI_0", di, size), 0);
  ASSERT_EQ(SymbolCacheMan::Instance()->FindIOVar("DO_0", dout, size), 0);

  const commserver::ServerOptions options = RunOptions(dir);
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  RunClient c(server.Port(), options.control);
  ASSERT_TRUE(c.Ok());
  ASSERT_NO_FATAL_FAILURE(DownloadAndStart(c, process));

  // Counting at the task's period: one per 10 ms of the time base.
  using Clock = std::chrono::steady_clock;
  auto waitFor = [&](auto done) {
    for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;)
      if (done()) return true;
    return false;
  };
  ASSERT_TRUE(waitFor([&] { return c.Word(255, cnt) >= 10; }));
  const auto t0 = Clock::now();
  const std::uint32_t n0 = c.Word(255, cnt);
  ASSERT_TRUE(waitFor([&] { return Clock::now() - t0 >= std::chrono::seconds(1); }));
  const std::uint32_t n1 = c.Word(255, cnt);
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  EXPECT_NEAR((n1 - n0) / seconds, 100.0, 10.0);
  std::vector<std::uint8_t> status = c.Status(255);
  EXPECT_EQ(status[20] & 3, 2);
  EXPECT_GE(GetLe32(status.data() + 16), n1) << "the status record counts the program's cycles";

  // Stopped, nothing moves; in step mode each step is one cycle, and the
  // output follows the input in the cycle after it was set.
  ASSERT_EQ(c.Short(255, 101), 0);
  std::uint32_t stopped = c.Word(255, cnt);
  const auto t1 = Clock::now();
  waitFor([&] { return c.Word(255, cnt) != stopped || Clock::now() - t1 > std::chrono::milliseconds(100); });
  EXPECT_EQ(c.Word(255, cnt), stopped);
  EXPECT_EQ(c.Status(255)[20] & 3, 1);
  ASSERT_EQ(c.Short(255, 104, {0x55}), 0);
  EXPECT_EQ(c.Control("ram 255 " + std::to_string(in) + " 01"), "ok");
  EXPECT_EQ(c.Control("di 255 0 0 1"), "ok");
  EXPECT_EQ(c.Word(255, out) & 0xFF, 0u);
  EXPECT_EQ(c.Word(255, dout) & 0xFF, 0u);
  for (std::uint32_t step = 1; step <= 3; ++step) {
    ASSERT_EQ(c.Short(255, 105), 0);
    EXPECT_EQ(c.Word(255, cnt), stopped + step);
    EXPECT_EQ(c.Word(255, out) & 0xFF, 1u);
    EXPECT_EQ(c.Word(255, dout) & 0xFF, 1u);
  }
  // Running again, the output follows the input as it drops.
  ASSERT_EQ(c.Short(255, 104, {0xAA}), 0);
  EXPECT_EQ(c.Status(255)[20] & 3, 2);
  EXPECT_EQ(c.Control("di 255 0 0 0"), "ok");
  EXPECT_TRUE(waitFor([&] { return (c.Word(255, dout) & 0xFF) == 0; }));
  ASSERT_EQ(c.Short(255, 101), 0);
  stopped = c.Word(255, cnt);

  // A warm restart keeps the RETAIN variable and starts the others again; a
  // cold one (the reset command) starts them all from their initial values.
  const std::uint32_t kept = c.Word(255, keep);
  EXPECT_EQ(kept, stopped) << "both count from the same cold start";
  EXPECT_EQ(c.Control("restart 255 warm"), "ok");
  ASSERT_EQ(c.Short(255, 101), 0);
  EXPECT_EQ(c.Word(255, keep) - c.Word(255, cnt), kept);
  EXPECT_EQ(c.Command(255, commserver_test::DeviceCommand(164, {})).size(), 4u);
  ASSERT_EQ(c.Short(255, 101), 0);
  EXPECT_EQ(c.Word(255, keep), c.Word(255, cnt));
  EXPECT_LT(c.Word(255, keep), kept);
}

// C code reaches an I/O point through its accessor and a constant through
// its define: a C body that names them as the build once spelled them (the
// point's macro, the define with one underscore) is told how, at its line;
// so is one that reads a parameter by the declared name C keeps for itself,
// a block's own variable other than through its data in capitals, or a
// global other than through the resource's object.
TEST_F(CrossRun, ACBodyReachesAnIoPointThroughItsAccessor) {
  TCustomXItem* reader = GetAppSupport()->GetCurrentPrograms()->CreateChild("Reader", kFunctionBlockType, 0);
  CrossVars(reader).AddVar("q", "", "", 0, kCrossOut, 1, "", "", "");
  CrossVars(reader).AddVar("Limit", "", "", 0x81, kCrossLocal, 3, "", "", "3");
  CrossVars(reader).AddVar("count", "", "", 0, kCrossLocal, 1, "", "", "");
  auto* c = dynamic_cast<TCCode*>(reader->CreateChild("Code", kCCodeType, 0));
  ASSERT_NE(c, nullptr);
  auto* tally = dynamic_cast<TCustomFunction*>(GetAppSupport()->GetCurrentPrograms()->CreateChild("Tally", kFunctionType, 0));
  tally->RetVal = 3;
  CrossVars(tally).AddVar("num", "", "", 0, kCrossIn, 3, "", "", "");
  CrossVars(tally).AddVar("int8_t", "", "", 0, kCrossIn, 3, "", "", "");
  auto* tallyC = dynamic_cast<TCCode*>(tally->CreateChild("Code", kCCodeType, 0));
  CrossVars(mainProgram).AddVar("rd", "", "", 0, kCrossLocal, 50, "Reader", "", "");
  Body(mainProgram, "rd();\r\ngOut := rd.q;\r\nn := Tally(num := 1, int8_t := 2);\r\n");
  c->SetCodeText("__data->Q = DI_0 && __READER_LIMIT > 2;\r\n__data->count = gOut;\r\n");
  tallyC->SetCodeText("INT a = num;\r\nreturn a + int8_t;\r\n");
  {
    ImageBuild process(runInfo.get());
    EXPECT_EQ(process.Run(0), 35135);
    const std::string said = CompileMessageTexts();
    EXPECT_NE(said.find("'DI_0' undeclared (first use in this function) I/O point 'DI_0' is read and written in C as "
                        "*__io_DI_0()."),
              std::string::npos)
        << said;
    EXPECT_NE(said.find("'__READER_LIMIT' undeclared (first use in this function) Constant 'Reader.Limit' is spelled in "
                        "C as __READER__LIMIT."),
              std::string::npos)
        << said;
    for (const char* hint : {"'num' undeclared (first use in this function) Parameter 'Tally.num' is read in C as NUM",
                             "has no member named 'count'", "Variable 'Reader.count' is read in C as __data->COUNT.",
                             "'gOut' undeclared (first use in this function) Variable 'gOut' is read in C as __RES1.GOUT."})
      EXPECT_NE(said.find(hint), std::string::npos) << hint << "\n" << said;
  }
  // A build the ST refuses lists the C bodies' faults too, at their lines.
  TErrorMsgsMan::FreeInstance();
  Body(mainProgram, "rd();\r\ngOut := rd.q;\r\nn := Tally(num := 1, int8_t := 2);\r\nn := nowhere;\r\n");
  {
    ImageBuild process(runInfo.get());
    EXPECT_EQ(process.Run(0), 35135);
    const std::string said = CompileMessageTexts();
    for (const char* text : {"No variable named 'nowhere'", "Variable 'Reader.count' is read in C as __data->COUNT.",
                             "Parameter 'Tally.num' is read in C as NUM"})
      EXPECT_NE(said.find(text), std::string::npos) << text << "\n" << said;
  }
  Body(mainProgram, "rd();\r\ngOut := rd.q;\r\nn := Tally(num := 1, int8_t := 2);\r\n");
  TErrorMsgsMan::FreeInstance();
  c->SetCodeText("__data->Q = *__io_DI_0() && __READER__LIMIT > 2;\r\n__data->COUNT = __RES1.GOUT;\r\n");
  tallyC->SetCodeText("INT a = NUM;\r\nreturn a + INT8_T;\r\n");
  ImageBuild process(runInfo.get());
  EXPECT_EQ(process.Run(0), 0) << AllMessages();
}

// The data types' functions are defined by the application's C alone (the
// header only declares them): the image links, and the start values they
// give are what the program computes with on the device.
TEST_F(CrossRun, DataTypeStartValuesReachTheRunningProgram) {
  TDataType* point = ProjectType("Point", 4);
  point->Def.Members = {{"x", "DINT", "", "3", "", ""}, {"tag", "STRING", "", "'pt'", "", ""}};
  TDataType* row = ProjectType("Row", 3);
  row->Def.dt_array_type = "DINT";
  row->Def.dt_array_dim = "[1..5]";
  TDataType* points = ProjectType("Points", 3);
  points->Def.dt_array_type = "Point";
  points->Def.dt_array_dim = "[0..2]";
  TDataType* level = ProjectType("Level", 1);
  level->Def.dt_sub_iec = 4;
  level->Def.dt_sub_max_val = 100;
  level->Def.dt_sub_i_val = "40";
  CrossVars(mainProgram).AddVar("r", "", "", 0x80, kCrossLocal, kUserTypeCode, "Row", "", "7");
  CrossVars(mainProgram).AddVar("pts", "", "", 0, kCrossLocal, kUserTypeCode, "Points", "", "");
  CrossVars(mainProgram).AddVar("lv", "", "", 0, kCrossLocal, kUserTypeCode, "Level", "", "");
  Body(mainProgram, "gCnt := r[1] + pts[2].x * 100 + lv * 10000;\r\n");
  TLibsCache::DiscardCurrent();  // the types came after the cache was built

  ImageBuild process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  ExpectCountReaches(process, dir, CountAddress(), 400307u);
}

// Operations of integers of two widths, signed beside unsigned, a DINT
// beside a REAL (in LREAL: a float would drop the DINT's low bit) and a time
// of day past midnight compute on the device what they compute on the host:
// a loop over an empty list runs no pass.
TEST_F(CrossRun, MixedIntegerTypesComputeOnTheDeviceAsIecGives) {
  const std::pair<const char*, std::pair<int, const char*>> locals[] = {
      {"i3", {3, "3"}},  {"d", {4, "16777217"}}, {"si", {2, "100"}},     {"ud", {8, "5"}},    {"dm", {4, "-1"}},
      {"cnt", {4, "0"}}, {"k", {4, "0"}},        {"passes", {4, "0"}}, {"tEnd", {14, ""}}, {"h", {10, "0.5"}}};
  for (const auto& [name, typed] : locals)
    CrossVars(mainProgram).AddVar(name, "", "", *typed.second ? 0x80 : 0, kCrossLocal, typed.first, "", "",
                                  typed.second);
  Body(mainProgram,
       "passes := 0;\r\nFOR k := 0 TO cnt - 1 DO passes := passes + 1; END_FOR;\r\n"
       "tEnd := TOD#22:00:00 + T#8h;\r\n"
       "IF ud > dm AND i3 * d * 2 > 100000000 AND TOD#07:00:00 >= tEnd AND (d + h) * 2 > 33554434.0 THEN\r\n"
       "  gCnt := i3 * d * 2 + si * i3 * 50 + passes;\r\nEND_IF;\r\n");
  ImageBuild process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  ExpectCountReaches(process, dir, CountAddress(), 100678302u, [](RunClient& c) {
    EXPECT_EQ(c.Status(255)[20] & 3, 2) << "still running";
  });
}

// An operator and its function are one operation on the device as on the
// host: a whole power in its base's type, wrapping there (a negative
// exponent's 0), a real's power of its base's type and the exact whole
// power rounded once, MOD of bit strings, a bit string's sum. Each check that
// holds sets its bit of the count.
TEST_F(CrossRun, PowersAndOperatorFunctionsComputeOnTheDeviceAsOnTheHost) {
  const std::pair<const char*, std::pair<int, const char*>> locals[] = {
      {"i", {3, "3"}},     {"j", {3, "2"}},   {"si", {2, "-7"}},  {"d", {4, "100000"}}, {"u", {7, "3"}},
      {"k", {7, "4"}},     {"d3", {4, "3"}},  {"r", {10, "1.1"}}, {"lr", {11, "0.1"}},  {"r5", {10, "5.5"}},
      {"r2", {10, "2.0"}}, {"bt", {17, "16#81"}}, {"bt2", {17, "16#90"}}, {"l", {5, "3"}}, {"held", {4, "0"}},
      {"bitOf", {4, "0"}}, {"n1", {3, "0"}}, {"n2", {3, "0"}}, {"n3", {3, "0"}}, {"n4", {3, "0"}},
      {"big", {5, "9007199254740993"}}, {"ubig", {9, "9223372036854775809"}}, {"neg", {11, "-1.0"}}};
  for (const auto& [name, typed] : locals)
    CrossVars(mainProgram).AddVar(name, "", "", 0x80, kCrossLocal, typed.first, "", "", typed.second);
  // The standard functions, declared as the library declares them; their C
  // is the run-time library's.
  constexpr int kNum = 0x118, kReal = 0x108, kMagnitude = 0x138, kInt = 0x110;
  const std::tuple<const char*, int, std::vector<std::pair<const char*, int>>, bool> functions[] = {
      {"EXPT", kReal, {{"IN1", kReal}, {"IN2", kNum}}, false},
      {"MOD", kInt, {{"IN1", kInt}, {"IN2", kInt}}, false},
      {"ADD", kMagnitude, {{"IN1", kMagnitude}, {"IN2", kMagnitude}}, true},
      {"ABS", kNum, {{"IN", kNum}}, false}};
  for (const auto& [name, result, inputs, extensible] : functions) {
    auto* function = dynamic_cast<TCustomFunction*>(GetAppSupport()->GetCurrentPrograms()->CreateChild(name, kFunctionType, 0));
    ASSERT_TRUE(function);
    function->RetVal = result;
    function->DummyPou = 1;
    function->Extensible = extensible ? 1 : 0;
    for (const auto& [input, type] : inputs) CrossVars(function).AddVar(input, "", "", 0, 0x1, type, "", "", "");
  }
  const char* const checks[] = {
      "(i ** j) / 2 * 2 = 8",
      "si ** 3 = -87",
      "d ** j = 1410065408",
      "i ** -1 = 0",
      "EXPT(i, j) = 9",
      "r ** d3 = EXPT(r, d3) AND ABS(r ** d3 - 1.331) < 0.00001",
      "(u ** k) MOD 5 = 1",
      "lr ** 127 = 1.000000000000007E-127",
      "MOD(bt2, bt) = bt2 MOD bt AND bt2 MOD bt = 16#0F",
      "ADD(bt, bt2) = bt + bt2 AND bt + bt2 = 16#11",
      "l ** 40 = LINT#-6289078614652622815",
      "n1 = 6 AND n2 = 6 AND n3 = 10 AND n4 = 10",
      // An odd exponent past 2^53 is odd still, though no LREAL is.
      "neg ** big = -1.0 AND EXPT(neg, big) = -1.0 AND neg ** ubig = -1.0 AND EXPT(neg, ubig) = -1.0",
  };
  // Literals with a real among them into a whole place: the real rounded.
  std::string body = "n1 := EXPT(2.5, j);\r\nn2 := 2.5 ** j;\r\nn3 := ADD(7.5, 2);\r\nn4 := 7.5 + 2;\r\n";
  body += "held := 0;\r\nbitOf := 1;\r\n";
  for (const char* check : checks)
    body += std::string("IF ") + check + " THEN held := held + bitOf; END_IF;\r\nbitOf := bitOf * 2;\r\n";
  body += "CASE i ** 2 OF 9: held := held + bitOf; END_CASE;\r\ngCnt := held;\r\n";
  Body(mainProgram, body.c_str());
  ImageBuild process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  ExpectCountReaches(process, dir, CountAddress(), (1u << (std::size(checks) + 1)) - 1);
}

// A subscript that leaves its array stops the application on the device: the
// fault state in the status record, the elements before it written, and the
// server's log naming the POU and the ST line.
TEST_F(CrossRun, SubscriptOutsideItsArrayStopsTheApplication) {
  CrossVars(mainProgram).AddVar("arr", "", "", 0, kCrossLocal, 4, "", "[1..3]", "");
  Body(mainProgram, "gCnt := gCnt + 1;\r\narr[gCnt] := gCnt;\r\n");
  ImageBuild process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  const std::uint32_t cnt = CountAddress();

  commserver::ServerOptions options = RunOptions(dir);
  std::ostringstream log;
  options.log = &log;
  std::vector<std::uint8_t> status;
  {
    commserver_test::ServerThread server(options);
    ASSERT_TRUE(server.Opened());
    RunClient c(server.Port(), options.control);
    ASSERT_TRUE(c.Ok());
    ASSERT_NO_FATAL_FAILURE(DownloadAndStart(c, process));
    using Clock = std::chrono::steady_clock;
    for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;)
      if (((status = c.Status(255))[20] & 3) == 1) break;
    EXPECT_EQ(GetLe32(status.data() + 20) & 0x303, 0x201u) << "stopped by a fault";
    EXPECT_EQ(c.Word(255, cnt), 4u) << "the fourth cycle stopped at its store";
  }
  EXPECT_NE(log.str().find("index outside its array in MAIN, ST line 2"), std::string::npos) << log.str();
}

// The same run read back as a user sees it: the catalogue made from the
// build's symbol files, a watch of the inspector per variable and the read
// cycle over the program's own connection path to the server.
class CrossWatch : public CrossRun {
 protected:
  devpathtest::ProgramPath path;
  struct Seen {
    std::map<std::int32_t, std::uint32_t> value;
    std::map<std::int32_t, int> reads;
    void OnValue(std::int32_t, const AnsiString&, std::int32_t result, std::int32_t block, const std::uint8_t* data) {
      if (result != 0) return;
      value[block] = GetLe32(data);
      ++reads[block];
    }
    TInspectValueEvent Event() { return TInspectValueEvent::Bind<&Seen::OnValue>(this); }
  };

  // Every watched value, each read newer than the last one seen.
  using ReadAll = std::function<std::vector<std::uint32_t>()>;

  // The project built, downloaded to device 255 and started; `steps` then
  // watches it through a client of its own of the inspector. A build that is
  // `quiet` fails on any message it gives, a warning too; the device's slot
  // `slot` holds `module` where one is given.
  void RunWatched(const std::function<void(RunClient&, TVarsInspector&, Seen&, std::int32_t)>& steps,
                  bool quiet = false, int slot = 0, const char* module = nullptr) {
    ImageBuild process(runInfo.get());
    ASSERT_EQ(process.Run(0), 0) << AllMessages() << CompileMessageTexts();
    if (quiet) {
      EXPECT_EQ(CompileMessageTexts(), "") << "no warning, no message";
    }
    fs::path codeFile;
    for (const auto& e : fs::directory_iterator(dir / "proj"))
      if (e.path().extension() == ".dbc") codeFile = e.path();
    ASSERT_EQ(UpdateDebugInfo(nullptr, codeFile.string()), 0);
    commserver::ServerOptions options = RunOptions(dir);
    if (module) options.devices[0].modules[slot] = module;
    commserver_test::ServerThread server(options);
    ASSERT_TRUE(server.Opened());
    ASSERT_NE(path.Servers(NewRoot(kAppProfileType, "Env"), server.Port()), nullptr);
    RunClient c(server.Port(), options.control);
    ASSERT_TRUE(c.Ok());
    ASSERT_NO_FATAL_FAILURE(DownloadAndStart(c, process));
    TVarsInspector inspector(255);
    inspector.SetCyclePause(0);
    Seen seen;
    std::int32_t client = 0;
    ASSERT_EQ(inspector.RegisterClient(client, seen.Event()), 0);
    steps(c, inspector, seen, client);
    // A step that could not be made leaves the client as it stands.
    if (HasFatalFailure()) return;
    EXPECT_EQ(inspector.UnregisterClient(client), 0);
  }

  // The same stopped in step mode with each of `names` watched, for `steps`
  // to drive through the device's client.
  void RunStopped(int slot, const char* module, bool quiet, const std::vector<std::string>& names,
                  const std::function<void(RunClient&, const ReadAll&)>& steps) {
    RunWatched([&](RunClient& c, TVarsInspector& inspector, Seen& seen, std::int32_t client) {
      std::vector<std::int32_t> blocks;
      for (const std::string& name : names) {
        std::unique_ptr<TInspectVarSpecList> record = inspector.AddWatch(name, client);
        ASSERT_TRUE(record && record->Count() == 1) << name;
        blocks.push_back(record->Get(0)->blockId);
        ASSERT_EQ(inspector.SetBlockActive(client, blocks.back(), true), 0) << name;
      }
      const ReadAll readAll = [&] {
        std::vector<std::uint32_t> now;
        for (const std::int32_t block : blocks) {
          const int from = seen.reads[block];
          EXPECT_TRUE(link_test::Pump([&] { return seen.reads[block] > from; }, 10000));
          now.push_back(seen.value[block]);
        }
        return now;
      };
      ASSERT_EQ(c.Short(255, 101), 0);
      ASSERT_EQ(c.Short(255, 104, {0x55}), 0);
      steps(c, readAll);
    }, quiet, slot, module);
  }

  void SetUp() override {
    CrossRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    setenv("ORVANTA_APPDATA", (dir / "config").c_str(), 1);
    path.Start();
  }
  void TearDown() override {
    path.Stop();
    FreeGetVarsInfo();
    SymbolCacheMan::ReleaseInstance();
    TLibsCache::EmptyMaps();
    unsetenv("ORVANTA_APPDATA");
    CrossRun::TearDown();
  }
};

TEST_F(CrossWatch, TheWatchShowsTheProgramCountingFollowingItsInputAndStopping) {
  // What the watch's status reads tell of the program, as the window hears it.
  std::vector<std::int32_t> told;
  SetDeviceRunStateHook([&](std::int32_t condition, std::uint32_t) { told.push_back(condition); });
  struct THookCleared {
    ~THookCleared() { SetDeviceRunStateHook({}); }
  } hookCleared;
  RunWatched([&](RunClient& c, TVarsInspector& inspector, Seen& seen, std::int32_t client) {
    auto watch = [&](const char* name) {
      std::unique_ptr<TInspectVarSpecList> record = inspector.AddWatch(name, client);
      EXPECT_TRUE(record && record->Count() == 1) << name;
      if (!record || record->Count() != 1) return 0;
      const std::int32_t block = record->Get(0)->blockId;
      EXPECT_EQ(inspector.SetBlockActive(client, block, true), 0) << name;
      return block;
    };
    const std::int32_t cnt = watch("gCnt"), out = watch("DO_0");
    ASSERT_NE(cnt, 0);
    ASSERT_NE(out, 0);
    // Waits for a read of `block` newer than the last one seen.
    auto nextRead = [&](std::int32_t block) {
      const int from = seen.reads[block];
      return link_test::Pump([&] { return seen.reads[block] > from; }, 10000);
    };

    // Counting at the task's period as the watch shows it: 100 a second, over
    // two so that a late answer on a loaded machine weighs half as much.
    using Clock = std::chrono::steady_clock;
    ASSERT_TRUE(link_test::Pump([&] { return seen.value[cnt] >= 10; }, 10000));
    ASSERT_TRUE(nextRead(cnt));
    const auto t0 = Clock::now();
    const std::uint32_t n0 = seen.value[cnt];
    ASSERT_TRUE(link_test::Pump([&] { return Clock::now() - t0 >= std::chrono::seconds(2); }, 5000));
    ASSERT_TRUE(nextRead(cnt));
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_NEAR((seen.value[cnt] - n0) / seconds, 100.0, 10.0);
    ASSERT_TRUE(link_test::Pump([&] { return !told.empty(); }, 10000));
    EXPECT_EQ(told, std::vector<std::int32_t>{2}) << "the running program is told as running, once";

    // The output follows the input set on the device's control line within
    // two cycles; stepped, the watch shows each cycle's count.
    ASSERT_EQ(c.Short(255, 101), 0);
    ASSERT_EQ(c.Short(255, 104, {0x55}), 0);
    ASSERT_TRUE(nextRead(cnt));
    const std::uint32_t stopped = seen.value[cnt];
    EXPECT_EQ(c.Control("di 255 0 0 1"), "ok");
    ASSERT_TRUE(nextRead(out));
    EXPECT_EQ(seen.value[out] & 0xFF, 0u) << "no cycle ran since the input rose";
    for (std::uint32_t step = 1; step <= 2; ++step) {
      ASSERT_EQ(c.Short(255, 105), 0);
      ASSERT_TRUE(nextRead(cnt));
      ASSERT_TRUE(nextRead(out));
      EXPECT_EQ(seen.value[cnt], stopped + step);
    }
    EXPECT_EQ(seen.value[out] & 0xFF, 1u);

    // Running again the output drops with the input; stopped, the watch's
    // value stays put over many reads.
    ASSERT_EQ(c.Short(255, 104, {0xAA}), 0);
    EXPECT_EQ(c.Control("di 255 0 0 0"), "ok");
    EXPECT_TRUE(link_test::Pump([&] { return nextRead(out) && (seen.value[out] & 0xFF) == 0; }, 10000));
    EXPECT_TRUE(link_test::Pump([&] { return nextRead(cnt) && seen.value[cnt] > stopped + 2; }, 10000));
    ASSERT_EQ(c.Short(255, 101), 0);
    ASSERT_TRUE(nextRead(cnt));
    const std::uint32_t frozen = seen.value[cnt];
    for (int read = 0; read < 20; ++read) {
      ASSERT_TRUE(nextRead(cnt));
      EXPECT_EQ(seen.value[cnt], frozen);
    }
    // The frozen values read on, and only the status says the program stands still.
    EXPECT_TRUE(link_test::Pump([&] { return !told.empty() && told.back() == 1; }, 10000));
  });
}

// After a cold restart the program reads the inputs its modules show: the
// module page's read of the module's image and the watch of the program's
// input variable agree, before the restart and after it.
TEST_F(CrossWatch, AfterAColdRestartTheProgramReadsTheInputTheModuleShows) {
  RunWatched([&](RunClient& c, TVarsInspector& inspector, Seen& seen, std::int32_t client) {
    std::unique_ptr<TInspectVarSpecList> record = inspector.AddWatch("DI_0", client);
    ASSERT_TRUE(record && record->Count() == 1);
    const std::int32_t in = record->Get(0)->blockId;
    ASSERT_EQ(inspector.SetBlockActive(client, in, true), 0);
    auto nextRead = [&] {
      const int from = seen.reads[in];
      return link_test::Pump([&] { return seen.reads[in] > from; }, 10000);
    };
    // The module page reads the module's own image: slot 0's inputs at the
    // start of the device's I/O area.
    constexpr std::uint32_t kSlot0Io = 0x40000000u;
    const auto moduleShows = [&] { return (c.Word(255, kSlot0Io) & 1u) != 0; };

    EXPECT_EQ(c.Control("di 255 0 0 1"), "ok");
    EXPECT_TRUE(moduleShows());
    EXPECT_TRUE(link_test::Pump([&] { return nextRead() && (seen.value[in] & 0xFF) == 1; }, 10000));

    // The reset command restarts the program cold.
    EXPECT_EQ(c.Command(255, commserver_test::DeviceCommand(164, {})).size(), 4u);
    EXPECT_TRUE(moduleShows());
    ASSERT_TRUE(nextRead());
    ASSERT_TRUE(nextRead());
    EXPECT_EQ(seen.value[in] & 0xFF, 1u) << "the program's input after the cold restart";
  });
}

// Values of a subrange, of a direct type over one or over an enumeration, of
// an element of an array type of a subrange and of a structure's members,
// written from the watch as a user writes them: each lands where the
// program holds it, within the subrange's bounds (a value outside them is
// refused as the build refuses its store), an enumeration's item by name;
// the variables after them are read where they are.
TEST_F(CrossWatch, WritesOfSubrangesAndTheTypesOverThemLandWithinTheBounds) {
  TDataType* sr3 = ProjectType("SR3", 1);
  sr3->Def.dt_sub_iec = 3;
  sr3->Def.dt_sub_max_val = 10;
  sr3->Def.dt_sub_i_val = "4";
  ProjectType("D3", 0)->Def.dt_direct_iec = "SR3";
  ProjectType("D4", 0)->Def.dt_direct_iec = "D3";
  TDataType* colour = ProjectType("Col", 2);
  colour->Def.EnumItems = {{"Red", "", ""}, {"Green", "", ""}};
  colour->Def.dt_enun_i_val = "Green";
  ProjectType("DCol", 0)->Def.dt_direct_iec = "Col";
  TDataType* list = ProjectType("ASR", 3);
  list->Def.dt_array_type = "SR3";
  list->Def.dt_array_dim = "[1..3]";
  ProjectType("Rec", 4)->Def.Members = {{"m", "SR3", "", "3", "", ""}, {"c", "DCol", "", "", "", ""}};
  for (const auto& [name, user, dim] : {std::tuple{"t", "SR3", ""}, {"d4", "D4", ""}, {"dc", "DCol", ""},
                                        {"a", "ASR", ""}, {"b", "SR3", "[1..2]"}, {"r", "Rec", ""}})
    CrossVars(mainProgram).AddVar(name, "", "", 0, kCrossLocal, kUserTypeCode, user, dim, "");
  CrossVars(mainProgram).AddVar("k", "", "", 0, kCrossLocal, 3, "", "", "");
  Body(mainProgram, "gCnt := gCnt + 1;\r\nk := r.m * 10;\r\n");
  TLibsCache::DiscardCurrent();
  const struct Row {
    const char* name;
    std::uint32_t start;
    const char* written;
    int result;
    std::uint32_t after;
  } rows[] = {{"Main.t", 4, "20", 35307, 4},  {"Main.t", 4, "7", 0, 7},       {"Main.d4", 4, "6", 0, 6},
              {"Main.d4", 6, "-1", 35307, 6}, {"Main.dc", 1, "Red", 0, 0},    {"Main.a[2]", 4, "30", 35307, 4},
              {"Main.a[2]", 4, "8", 0, 8},    {"Main.b[1]", 4, "40", 35307, 4}, {"Main.r.m", 3, "50", 35307, 3},
              {"Main.k", 30, "", 0, 30},      {"Main.r.m", 3, "2", 0, 2},     {"Main.r.c", 1, "Red", 0, 0},
              {"Main.k", 20, "", 0, 20}};
  RunWatched([&](RunClient&, TVarsInspector& inspector, Seen& seen, std::int32_t client) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.name) + " := " + row.written);
      std::unique_ptr<TInspectVarSpecList> record = inspector.AddWatch(row.name, client);
      ASSERT_TRUE(record && record->Count() == 1 && record->Get(0)->HasEntry());
      const std::int32_t block = record->Get(0)->blockId;
      ASSERT_EQ(inspector.SetBlockActive(client, block, true), 0);
      // The value read after the write, or the program's next cycles (k).
      const auto reads = [&](std::uint32_t want) {
        link_test::Pump([&] {
          const int from = seen.reads[block];
          return link_test::Pump([&] { return seen.reads[block] > from; }, 10000) &&
                 (seen.value[block] & 0xFFFFu) == want;
        }, 10000);
        return seen.value[block] & 0xFFFFu;
      };
      EXPECT_EQ(reads(row.start), row.start);
      if (*row.written) {
        EXPECT_EQ(inspector.WriteVarFromText(client, block, row.written, *record->Get(0)->Entry()), row.result);
      }
      EXPECT_EQ(reads(row.after), row.after);
      ASSERT_EQ(inspector.SetBlockActive(client, block, false), 0);
    }
  });
}

// Variables of array types of structures, of arrays and of arrays of
// structures, as a variable, a structure's member, an array's element, an
// instance's local and a library's type, watched as a user adds them: each
// lists its elements' members with the values the program set, and a value
// written to one reaches the program, which copies it to a plain variable.
TEST_F(CrossWatch, ArrayTypesOfStructuresListTheirMembersAndTakeWrites) {
  ProjectType("Recipe", 4)->Def.Members = {{"id", "BYTE", "", "", "", ""}, {"temp", "DINT", "", "5", "", ""}};
  const auto arrayType = [](TCustomXItem* folder, const char* name, const char* element, const char* dim) {
    auto* t = dynamic_cast<TDataType*>(folder->CreateChild(name, 10410, 0));
    t->Def.dt_derivation = 3;
    t->Def.dt_array_type = element;
    t->Def.dt_array_dim = dim;
    return t;
  };
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  arrayType(types, "Recipes", "Recipe", "[1..4]");
  arrayType(types, "Row", "DINT", "[1..3]")->Def.dt_array_i_val = "[1, 2, 3]";
  arrayType(types, "Mat", "Row", "[1..2]");
  arrayType(types, "Grid", "Recipes", "[1..2]");
  ProjectType("Plant", 4)->Def.Members = {
      {"a", "BYTE", "", "", "", ""}, {"rs", "Recipes", "", "", "", ""}, {"z", "BYTE", "", "", "", ""}};
  TCustomXItem* libTypes = nullptr;
  TCustomXItem* lib = NewProjectLibrary("DrvLib", "Drv", libTypes);
  ASSERT_NE(lib, nullptr);
  auto* box = dynamic_cast<TDataType*>(libTypes->CreateChild("Box", 10410, 0));
  box->Def.dt_derivation = 4;
  box->Def.Members = {{"b", "BYTE", "", "", "", ""}, {"w", "LINT", "", "", "", ""}, {"v", "DINT", "", "", "", ""}};
  arrayType(libTypes, "Boxes", "Box", "[0..1]");
  // The library's block names its own array type bare.
  TPOUElement* holder = NewPou(kFunctionBlockType, "Holder", lib);
  CrossVars(holder).AddVar("bs", "", "", 0, kCrossLocal, kUserTypeCode, "Boxes", "", "");
  CrossVars(holder).AddVar("q", "", "", 0, kCrossOut, 4, "", "", "");
  Body(holder, "IF bs[1].v = 0 THEN\r\n  bs[1].v := 71;\r\nEND_IF;\r\nq := bs[1].v;\r\n");

  TCustomXItem* oven = GetAppSupport()->GetCurrentPrograms()->CreateChild("Oven", kFunctionBlockType, 0);
  CrossVars(oven).AddVar("r", "", "", 0, kCrossLocal, kUserTypeCode, "Recipes", "", "");
  CrossVars(oven).AddVar("q", "", "", 0, kCrossOut, 4, "", "", "");
  Body(oven, "IF r[3].temp = 5 THEN\r\n  r[3].temp := 33;\r\nEND_IF;\r\nq := r[3].temp;\r\n");
  for (const auto& [name, user, dim] :
       {std::tuple{"r", "Recipes", ""}, {"m", "Mat", ""}, {"g", "Grid", ""}, {"two", "Recipes", "[0..1]"},
        {"p", "Plant", ""}, {"o", "Oven", ""}, {"h", "Drv.Holder", ""}, {"lb", "Drv.Boxes", ""}})
    CrossVars(mainProgram).AddVar(name, "", "", 0, kCrossLocal, kUserTypeCode, user, dim, "");
  CrossVars(mainProgram).AddVar("init", "", "", 0, kCrossLocal, 1, "", "", "");
  for (const char* k : {"k1", "k2", "k3", "k4", "k5", "k6", "k7", "k8"})
    CrossVars(mainProgram).AddVar(k, "", "", 0, kCrossLocal, 4, "", "", "");
  Body(mainProgram,
       "gCnt := gCnt + 1;\r\n"
       "IF NOT init THEN\r\n  init := TRUE;\r\n"
       "  r[2].temp := 22; r[4].id := 44; m[2][3] := 23; g[2][3].temp := 233; two[1][2].temp := 112;\r\n"
       "  p.rs[2].temp := 122; p.z := 9; lb[1].v := 81;\r\nEND_IF;\r\n"
       "o();\r\nh();\r\n"
       "k1 := r[2].temp; k2 := m[2][3]; k3 := g[2][3].temp; k4 := two[1][2].temp;\r\n"
       "k5 := p.rs[2].temp; k6 := o.q; k7 := h.q; k8 := lb[1].v;\r\n");
  TLibsCache::DiscardCurrent();
  // The watch lists elements from 0, row after row of an array of arrays.
  const struct Row {
    const char* watched;  // as the user adds it
    const char* listed;   // the member row under it
    std::uint32_t start;
    const char* written;
    const char* copy;     // where the program copies it
  } rows[] = {{"Main.r", "MAIN.r.temp[1]", 22, "1001", "Main.k1"},
              {"Main.r", "MAIN.r.id[3]", 44, "", ""},
              {"Main.r", "MAIN.r.temp[3]", 5, "", ""},
              {"Main.m", "MAIN.m[1][2]", 23, "1002", "Main.k2"},
              {"Main.m", "MAIN.m[0][1]", 2, "", ""},
              {"Main.g", "MAIN.g.temp[7]", 5, "", ""},
              {"Main.g", "MAIN.g.temp[6]", 233, "1003", "Main.k3"},
              {"Main.two", "MAIN.two.temp[5]", 112, "1004", "Main.k4"},
              {"Main.p", "MAIN.p.rs.temp[1]", 122, "1005", "Main.k5"},
              {"Main.p", "MAIN.p.z", 9, "", ""},
              {"Main.o", "MAIN.o.r.temp[2]", 33, "1006", "Main.k6"},
              {"Main.h", "MAIN.h.bs.v[1]", 71, "1007", "Main.k7"},
              {"Main.lb", "MAIN.lb.v[1]", 81, "1008", "Main.k8"}};
  RunWatched([&](RunClient&, TVarsInspector& inspector, Seen& seen, std::int32_t client) {
    // The value of `block` once a read newer than the last one seen gives `want`.
    const auto reads = [&](std::int32_t block, std::uint32_t mask, std::uint32_t want) {
      link_test::Pump([&] {
        const int from = seen.reads[block];
        return link_test::Pump([&] { return seen.reads[block] > from; }, 10000) && (seen.value[block] & mask) == want;
      }, 10000);
      return seen.value[block] & mask;
    };
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.watched) + " lists " + row.listed);
      std::unique_ptr<TInspectVarSpecList> record = inspector.AddWatch(row.watched, client);
      ASSERT_TRUE(record && record->Count() > 1);
      const InspectVarSpec* item = nullptr;
      for (int i = 0; i < record->Count() && !item; ++i)
        if (record->Get(i)->HasEntry() && record->Get(i)->Entry()->path == row.listed) item = record->Get(i);
      EXPECT_NE(item, nullptr);
      if (!item) continue;
      ASSERT_NE(item->blockId, 0);
      const std::uint32_t mask = item->Entry()->size >= 4 ? 0xFFFFFFFFu : (1u << (8 * item->Entry()->size)) - 1;
      ASSERT_EQ(inspector.SetBlockActive(client, item->blockId, true), 0);
      EXPECT_EQ(reads(item->blockId, mask, row.start), row.start);
      if (*row.written) {
        EXPECT_EQ(inspector.WriteVarFromText(client, item->blockId, row.written, *item->Entry()), 0);
        const std::uint32_t written = static_cast<std::uint32_t>(std::stoul(row.written));
        EXPECT_EQ(reads(item->blockId, mask, written), written);
        std::unique_ptr<TInspectVarSpecList> copy = inspector.AddWatch(row.copy, client);
        ASSERT_TRUE(copy && copy->Count() == 1 && copy->Get(0)->blockId != 0);
        ASSERT_EQ(inspector.SetBlockActive(client, copy->Get(0)->blockId, true), 0);
        EXPECT_EQ(reads(copy->Get(0)->blockId, 0xFFFFFFFFu, written), written) << row.copy;
        ASSERT_EQ(inspector.SetBlockActive(client, copy->Get(0)->blockId, false), 0);
      }
      ASSERT_EQ(inspector.SetBlockActive(client, item->blockId, false), 0);
    }
  });
}

TEST_F(CrossRun, RunawayImagesStopWithTheirStateWhileAnotherDeviceRuns) {
  ImageBuild process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  const std::uint32_t cnt = CountAddress();

  commserver::ServerOptions options;
  options.control = (dir / "control").string();
  options.devices.resize(2);
  options.devices[0].run = options.devices[1].run = true;
  options.devices[1].address = 254;
  options.devices[1].budget = 2000000;
  commserver_test::ServerThread server(options);
  ASSERT_TRUE(server.Opened());
  RunClient c(server.Port(), options.control);
  ASSERT_TRUE(c.Ok());
  c.Register(255);
  c.Register(254);
  auto download = [&](int device, const std::vector<std::uint8_t>& image) {
    return commserver_test::WriteFlash(image, process.header.appAreaStart.get(),
                                       [&](const std::vector<std::uint8_t>& cmd) { return c.Command(device, cmd); });
  };
  ASSERT_TRUE(download(255, process.image));
  ASSERT_EQ(c.Short(255, 102), 0);

  struct Case {
    const char* name;
    std::vector<std::uint16_t> code;
    std::uint32_t stateBit;
    int counter;  // status offset of the count it raises
  };
  const Case cases[] = {
      {"endless loop", {0xE7FE}, 0x100, 36},                        // b .
      {"write outside the map", {0x2030, 0x0600, 0x6000}, 0x200, 38},  // *(0x30000000) = r0
      {"stack overflow", {0xB4FF, 0xE7FD}, 0x200, 38},              // push {r0-r7}; b back
  };
  using Clock = std::chrono::steady_clock;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_TRUE(download(254, WithCycleCode(process, k.code)));
    ASSERT_EQ(c.Short(254, 102), 0);
    std::vector<std::uint8_t> status;
    for (const auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until;) {
      status = c.Status(254);
      if (GetLe32(status.data() + 20) & 0x300) break;
    }
    EXPECT_EQ(GetLe32(status.data() + 20) & 0x303, k.stateBit | 1) << "stopped, and why";
    EXPECT_GE(GetLe16(status.data() + k.counter), 1);
    // The other device never stopped counting.
    const std::uint32_t before = c.Word(255, cnt);
    bool moved = false;
    for (const auto until = Clock::now() + std::chrono::seconds(10); !moved && Clock::now() < until;)
      moved = c.Word(255, cnt) > before;
    EXPECT_TRUE(moved);
  }
}


// The I/O points as the mapping generator makes them for an input module in
// slot 0 and an output module in slot 1.
void GenerateIoPoints() {
  TStringList modules;
  modules.Add("ORV-DI8");
  modules.Add("ORV-DO8");
  ASSERT_EQ(TIOMapping::GetCurrent()->GenerateModuleVars("ORVSIM", "ORVSIM-1", modules), 0);
}
TVarRecord* Point(const char* address) {
  for (TVarRecord* v : TIOMapping::GetCurrent()->Vars->Records)
    if (v && v->GetAddress() == address) return v;
  return nullptr;
}

// Those points on a device that has both modules, read back through the
// watch as a user reads them.
class CrossIo : public CrossWatch {
 protected:
  void SetUp() override {
    CrossWatch::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(GenerateIoPoints());
    ASSERT_NE(Point("%IX10000"), nullptr);
    ASSERT_NE(Point("%QX10100"), nullptr);
  }

  // The project built, downloaded to device 255 and started; then stopped in
  // step mode, the first input set on the control socket and two cycles
  // stepped. Gives each watched name's value after every step, in order.
  void RunTwoStepsWithTheInputSet(const std::vector<std::string>& names,
                                  std::vector<std::vector<std::uint32_t>>& values) {
    RunStopped(1, "ORV-DO8", false, names, [&](RunClient& c, const ReadAll& readAll) {
      values.push_back(readAll());
      EXPECT_EQ(c.Control("di 255 0 0 1"), "ok");
      for (int step = 1; step <= 2; ++step) {
        ASSERT_EQ(c.Short(255, 105), 0);
        values.push_back(readAll());
      }
    });
  }
};

// IEC names are the same in any letter case: the I/O points renamed in lower
// and mixed case, a local and a global, each written in the body in another
// case than its declaration's, build, run and are watched by any spelling.
TEST_F(CrossIo, NamesInAnyLetterCaseBuildRunAndAreWatched) {
  Point("%IX10000")->SetName("inp");
  Point("%QX10100")->SetName("Outp");
  CrossVars(mainProgram).AddVar("Steps", "", "", 0, kCrossLocal, 4, "", "", "");
  Body(mainProgram, "steps := STEPS + 1;\r\ngcnt := GCnt + 1;\r\nOUTP := Inp;\r\n");
  std::vector<std::vector<std::uint32_t>> v;
  ASSERT_NO_FATAL_FAILURE(RunTwoStepsWithTheInputSet({"Main.steps", "GCNT", "INP", "outp"}, v));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_GT(v[0][0], 0u) << "the program's local counts";
  EXPECT_EQ(v[0][0], v[0][1]) << "local and global count the same cycles";
  EXPECT_EQ(v[0][3] & 0xFF, 0u);
  for (int step = 1; step <= 2; ++step) {
    EXPECT_EQ(v[step][0], v[0][0] + step);
    EXPECT_EQ(v[step][1], v[0][1] + step);
    EXPECT_EQ(v[step][2] & 0xFF, 1u);
    EXPECT_EQ(v[step][3] & 0xFF, 1u) << "the output follows the input";
  }
}


// An I/O point is an argument as it is a value: handed to a function of
// the project's own, it is read where the input module puts it, and the
// function's answer reaches the output point on the device.
TEST_F(CrossIo, AnIoPointIsAFunctionsArgument) {
  const std::string input = Point("%IX10000")->GetName(), output = Point("%QX10100")->GetName();
  auto* pass = dynamic_cast<TCustomFunction*>(GetAppSupport()->GetCurrentPrograms()->CreateChild("Pass", kFunctionType, 0));
  ASSERT_NE(pass, nullptr);
  pass->RetVal = 1;
  CrossVars(pass).AddVar("b", "", "", 0, kCrossIn, 1, "", "", "");
  Body(pass, "Pass := b;\r\n");
  Body(mainProgram, (output + " := Pass(b := " + input + ");\r\n").c_str());
  std::vector<std::vector<std::uint32_t>> v;
  ASSERT_NO_FATAL_FAILURE(RunTwoStepsWithTheInputSet({output}, v));
  ASSERT_EQ(v.size(), 3u);
  EXPECT_EQ(v[0][0] & 0xFF, 0u);
  EXPECT_EQ(v[2][0] & 0xFF, 1u) << "the output follows the input through the function";
}

// A program's variables on I/O points by their direct address are those
// points for the program: an input set on the control socket is in the local
// within two cycles, and an output local reaches its point even from a cycle
// the program leaves early.
TEST_F(CrossIo, AProgramsAddressedVariablesAreItsIoPoints) {
  const std::string output = Point("%QX10100")->GetName();
  CrossVars(mainProgram).AddVar("in1", "", "%IX10000", 0, kCrossLocal, 1, "", "", "");
  CrossVars(mainProgram).AddVar("Out1", "", "%qx10100", 0, kCrossOut, 1, "", "", "");
  Body(mainProgram, "out1 := in1;\r\nIF in1 THEN\r\n  RETURN;\r\nEND_IF;\r\ngCnt := gCnt + 1;\r\n");
  std::vector<std::vector<std::uint32_t>> v;
  ASSERT_NO_FATAL_FAILURE(RunTwoStepsWithTheInputSet({"Main.in1", "Main.Out1", output}, v));
  ASSERT_EQ(v.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(v[0][i] & 0xFF, 0u) << i;
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(v[2][i] & 0xFF, 1u) << i;
}

// A plant's names as its wiring diagram gives them, on ORVSIM-1 with ORV-MIX
// in slot 0: program variables named like the points they are bound to, a
// block's output named like an unused input, points, members, parameters,
// POUs and enumeration items named like one another and like C's keywords.
// None of them reaches the C as a name another could take.
class CrossPlantNames : public CrossWatch {
 protected:
  void SetUp() override {
    CrossWatch::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_EQ(device->SetModule(0, "ORV-MIX"), 0);
    TStringList modules;
    modules.Add("ORV-MIX");
    ASSERT_EQ(TIOMapping::GetCurrent()->GenerateModuleVars("ORVSIM", "ORVSIM-1", modules), 0);
    const std::pair<const char*, const char*> renamed[] = {
        {"%IX10000", "StartPB"}, {"%IX10001", "StopPB"},   {"%IX10002", "ResetPB"}, {"%IX10003", "DI_Stop"},
        {"%IX10004", "xAlarm"},  {"%IX10005", "auto"},     {"%IX10006", "register"}, {"%QX10008", "Pump"},
        {"%QX10009", "default"}, {"%QX10010", "signed"},   {"%IW10000", "Level"},   {"%ID10002", "Count"},
        {"%ID10005", "Laps"}};
    for (const auto& [address, name] : renamed) {
      TVarRecord* point = Point(address);
      ASSERT_NE(point, nullptr) << address;
      point->SetName(name);
    }
  }

  // The build downloaded to device 255 with ORV-MIX in slot 0 and started,
  // then stopped in step mode; each step's control lines are sent and one
  // cycle stepped. Gives each watched name's value after every step.
  void RunSteps(const std::vector<std::string>& names, const std::vector<std::vector<std::string>>& steps,
                std::vector<std::vector<std::uint32_t>>& values) {
    RunStopped(0, "ORV-MIX", true, names, [&](RunClient& c, const ReadAll& readAll) {
      for (const std::vector<std::string>& lines : steps) {
        for (const std::string& line : lines) EXPECT_EQ(c.Control(line), "ok") << line;
        ASSERT_EQ(c.Short(255, 105), 0);
        values.push_back(readAll());
      }
    });
  }
};

TEST_F(CrossPlantNames, NamesFromTheWiringDiagramBuildCleanAndRunAsTheStSays) {
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  auto* mode = dynamic_cast<TDataType*>(types->CreateChild("Mode", 10410, 0));
  mode->Def.dt_derivation = 2;
  mode->Def.dt_enum_iec = 3;
  mode->Def.EnumItems = {{"Idle", "", ""}, {"Pump", "", ""}, {"default", "", ""}, {"Alarm", "", ""}};
  auto* rec = dynamic_cast<TDataType*>(types->CreateChild("Rec", 10410, 0));
  rec->Def.dt_derivation = 4;
  rec->Def.Members = {{"auto", "BOOL", "", "", "", ""},
                      {"signed", "INT", "", "", "", ""},
                      {"xAlarm", "BOOL", "", "", "", ""},
                      {"Count", "DINT", "", "", "", ""}};
  TLibsCache::DiscardCurrent();  // the types came after the cache was built

  // A block whose output is named like an unused input, and whose input
  // named auto is its own, not the point.
  TCustomXItem* alarm = programs->CreateChild("Alarm", kFunctionBlockType, 0);
  CrossVars(alarm).AddVar("xIn", "", "", 0, kCrossIn, 1, "", "", "");
  CrossVars(alarm).AddVar("auto", "", "", 0, kCrossIn, 1, "", "", "");
  CrossVars(alarm).AddVar("xAlarm", "", "", 0, kCrossOut, 1, "", "", "");
  CrossVars(alarm).AddVar("Count", "", "", 0, kCrossOut, 4, "", "", "");
  CrossVars(alarm).AddVar("default", "", "", 0, kCrossOut, 3, "", "", "");
  Body(alarm, "xAlarm := xIn AND NOT auto;\r\nIF xIn THEN\r\n  Count := Count + 1;\r\nEND_IF;\r\ndefault := default + 1;\r\n");
  // A function whose parameters are C keywords and whose local is named
  // like an output point.
  TCustomXItem* scale = programs->CreateChild("Scale", kFunctionType, 0);
  dynamic_cast<TCustomFunction*>(scale)->RetVal = 3;
  CrossVars(scale).AddVar("signed", "", "", 0, kCrossIn, 3, "", "", "");
  CrossVars(scale).AddVar("default", "", "", 0, kCrossIn, 3, "", "", "");
  CrossVars(scale).AddVar("Pump", "", "", 0, kCrossLocal, 3, "", "", "");
  Body(scale, "Pump := signed * 2;\r\nScale := Pump + default;\r\n");

  TVarsMan& main = CrossVars(mainProgram);
  // Locals named like the points they are bound to, a WORD among them.
  for (const char* address : {"%IX10000", "%IX10001", "%IX10002", "%IX10003"})
    main.AddVar(Point(address)->GetName(), "", address, 0, kCrossLocal, 1, "", "", "");
  main.AddVar("Level", "", "%IW10000", 0, kCrossLocal, 18, "", "", "");
  // A local named like a point it is not bound to: the program's own.
  main.AddVar("register", "", "", 0, kCrossLocal, 1, "", "", "");
  main.AddVar("running", "", "", 0, kCrossLocal, 1, "", "", "");
  main.AddVar("a", "", "", 0, kCrossLocal, 50, "Alarm", "", "");
  main.AddVar("r", "", "", 0, kCrossLocal, 50, "Rec", "", "");
  main.AddVar("m", "", "", 0, kCrossLocal, 50, "Mode", "", "");
  main.AddVar("k", "", "", 0, kCrossLocal, 18, "", "", "");
  main.AddVar("counts", "", "", 0, kCrossLocal, 19, "", "", "");
  main.AddVar("lapCount", "", "", 0, kCrossLocal, 19, "", "", "");
  main.AddVar("memcpy", "", "", 0, kCrossLocal, 4, "", "", "");
  Body(mainProgram,
       "IF StartPB AND NOT StopPB THEN\r\n  running := TRUE;\r\nEND_IF;\r\n"
       "IF ResetPB OR DI_Stop THEN\r\n  running := FALSE;\r\nEND_IF;\r\n"
       "Pump := running;\r\n"
       "a(xIn := running, auto := auto);\r\n"
       "default := a.xAlarm;\r\n"
       "register := TRUE;\r\n"
       "signed := register;\r\n"
       "r.auto := auto;\r\nr.signed := Scale(signed := 3, default := 4);\r\nr.xAlarm := a.xAlarm;\r\nr.Count := a.Count;\r\n"
       "m := Mode#Pump;\r\n"
       "IF m = Mode#Pump THEN\r\n  k := Level;\r\nEND_IF;\r\n"
       "counts := Count;\r\nlapCount := Laps;\r\n"
       "memcpy := memcpy + 1;\r\n");

  const std::vector<std::string> names = {"Main.running", "Pump",     "default",    "signed",  "Main.a.Count",
                                          "Main.r.signed", "Main.k",  "Main.counts", "Main.register", "Main.r.auto",
                                          "Main.lapCount"};
  std::vector<std::vector<std::uint32_t>> v;
  ASSERT_NO_FATAL_FAILURE(RunSteps(names,
                                   {{"ai 255 0 0 1234", "cnt 255 0 0 77", "cnt 255 0 1 70000"},
                                    {"di 255 0 0 1"},
                                    {"di 255 0 4 1"},
                                    {"di 255 0 5 1", "di 255 0 6 0"},
                                    {"di 255 0 3 1"},
                                    {"di 255 0 3 0", "di 255 0 1 1"}},
                                   v));
  ASSERT_EQ(v.size(), 6u);
  const auto bit = [](std::uint32_t x) { return x & 0xFF; };
  const auto word = [](std::uint32_t x) { return static_cast<std::int16_t>(x & 0xFFFF); };
  // The analog input and the counter as the module gives them; the
  // function's keyword parameters; the program's own register, never the point.
  EXPECT_EQ(word(v[0][6]), 1234);
  EXPECT_EQ(v[0][7], 77u);
  EXPECT_EQ(v[0][10], 70000u) << "a counter that starts at no multiple of four";
  EXPECT_EQ(word(v[0][5]), 10);
  EXPECT_EQ(bit(v[0][8]), 1u);
  EXPECT_EQ(bit(v[0][3]), 1u) << "signed follows the program's register";
  // Start: the pump runs; the block's output named like DI04 follows the run.
  EXPECT_EQ(bit(v[0][0]), 0u);
  EXPECT_EQ(bit(v[1][0]), 1u);
  EXPECT_EQ(bit(v[1][1]), 1u);
  EXPECT_EQ(bit(v[1][2]), 1u);
  // DI04, named like the block's output, is read by nobody: nothing changes.
  EXPECT_EQ(bit(v[2][1]), 1u);
  EXPECT_EQ(bit(v[2][2]), 1u);
  EXPECT_EQ(v[2][4], v[1][4] + 1) << "the block counts the cycles it runs";
  // The point auto goes to the block's input auto and to the member auto.
  EXPECT_EQ(bit(v[3][2]), 0u);
  EXPECT_EQ(bit(v[3][9]), 1u);
  EXPECT_EQ(bit(v[3][1]), 1u) << "still running";
  // DI_Stop stops the pump; the stop button alone keeps it stopped.
  EXPECT_EQ(bit(v[4][0]), 0u);
  EXPECT_EQ(bit(v[4][1]), 0u);
  EXPECT_EQ(bit(v[5][1]), 0u);
  EXPECT_EQ(v[5][4], v[3][4]) << "counted while running only";
}

// Names a body reads without a qualifier (POUs, data types, globals, I/O
// points) are one name in any letter case: two of them are refused naming
// both before any C is compiled. Names the C keeps apart build without a
// message: points and POUs named like C's keywords and the C library's
// functions.
TEST_F(CrossBuildRun, NamesABodyReadsAloneAreOneInAnyLetterCase) {
  ASSERT_NO_FATAL_FAILURE(GenerateIoPoints());
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  auto function = [&](const char* name, const char* input, const char* body) {
    auto* f = dynamic_cast<TCustomFunction*>(programs->CreateChild(name, kFunctionType, 0));
    f->RetVal = 4;
    CrossVars(f).AddVar(input, "", "", 0, kCrossIn, 4, "", "", "");
    Body(f, body);
  };
  auto enumeration = [](const char* name) {
    auto* t = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild(name, 10410, 0));
    t->Def.dt_derivation = 2;
    t->Def.dt_enum_iec = 3;
    t->Def.EnumItems = {{"Idle", "", ""}, {"Run", "", ""}};
    TLibsCache::DiscardCurrent();
  };
  CrossVars(mainProgram).AddVar("b", "", "", 0, kCrossLocal, 1, "", "", "");
  struct Row {
    const char* point;  // the name %IX10000 takes
    std::function<void()> partner;
    const char* body;
    const char* refusal;  // empty: builds
  };
  const Row rows[] = {
      {"Counter", [] {}, "c(Reset := Counter);\r\nb := Counter;\r\n",
       "38558 Names 'Counter (FBLOCK)' and 'Counter (I/O Mapping)' are one name to the ST; rename one of them.\n"},
      {"TWICE", [&] { function("Twice", "x", "Twice := x * 2;\r\n"); }, "gTotal := Twice(3);\r\nb := TWICE;\r\n",
       "38558 Names 'Twice (FUNCTION)' and 'TWICE (I/O Mapping)' are one name to the ST; rename one of them.\n"},
      {"main", [] {}, "b := main;\r\n",
       "38558 Names 'Main (PROGRAM)' and 'main (I/O Mapping)' are one name to the ST; rename one of them.\n"},
      {"mode", [&] { enumeration("Mode"); }, "b := mode;\r\n",
       "38558 Names 'Mode (DATA_TYPE)' and 'mode (I/O Mapping)' are one name to the ST; rename one of them.\n"},
      {"Start",
       [&] {
         TCustomXItem* block = programs->CreateChild("GTOTAL", kFunctionBlockType, 0);
         CrossVars(block).AddVar("q", "", "", 0, kCrossOut, 1, "", "", "");
         Body(block, "q := TRUE;\r\n");
       },
       "b := Start;\r\n",
       "38558 Names 'gTotal (Global variables)' and 'GTOTAL (FBLOCK)' are one name to the ST; rename one of them.\n"},
      {"printf", [&] { function("switch", "default", "switch := default * 2;\r\n"); },
       "b := printf;\r\ngTotal := switch(3);\r\n", ""},
      {"unsigned", [&] { function("memcpy", "sizeof", "memcpy := sizeof + 1;\r\n"); },
       "b := unsigned;\r\ngTotal := memcpy(3);\r\n", ""},
      // A point the body would read as the literal; one whose name starts
      // with an underscore and a digit is a name.
      {"TRUE", [] {}, "b := TRUE;\r\n",
       "38565 Name 'TRUE (I/O Mapping)' is read by the ST as a keyword or a literal; choose another.\n"},
      {"_1", [] {}, "b := _1;\r\n", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.point);
    TErrorMsgsMan::FreeInstance();
    Point("%IX10000")->SetName(row.point);
    row.partner();
    Body(mainProgram, row.body);
    ImageBuild process(runInfo.get());
    EXPECT_EQ(process.Run(0), row.refusal[0] ? 35135 : 0) << AllMessages();
    EXPECT_EQ(CompileMessageTexts(), row.refusal);
    for (int i = programs->GetChildCount() - 1; i >= 0; --i)
      if (programs->GetChild(i) != mainProgram && programs->GetChild(i)->Name != "Counter" &&
          programs->GetChild(i)->Name != "Spare")
        programs->DeleteChild(programs->GetChild(i));
    TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
    while (types->GetChildCount()) types->DeleteChild(types->GetChild(0));
    TLibsCache::DiscardCurrent();
  }
  // A data type and a POU of one name.
  TErrorMsgsMan::FreeInstance();
  Point("%IX10000")->SetName("Start");
  enumeration("counter");
  Body(mainProgram, "c(Reset := Start);\r\n");
  ImageBuild process(runInfo.get());
  EXPECT_EQ(process.Run(0), 35135);
  EXPECT_NE(CompileMessageTexts().find(
                "38558 Names 'Counter (FBLOCK)' and 'counter (DATA_TYPE)' are one name to the ST; rename one of them."),
            std::string::npos)
      << CompileMessageTexts();
}

// A direct address the build cannot bind is refused, naming the variable;
// nothing is compiled.
TEST_F(CrossBuildRun, AddressedVariablesThatCannotBeBoundAreRefused) {
  ASSERT_NO_FATAL_FAILURE(GenerateIoPoints());
  TCustomXItem* counter = GetAppSupport()->GetCurrentPrograms()->FindChildByName("Counter");
  ASSERT_NE(counter, nullptr);
  struct Case {
    TCustomXItem* pou;
    std::uint8_t scope;
    int type;
    const char* address;
    int id;
  } cases[] = {
      {counter, kCrossLocal, 1, "%IX10000", 38447},      // a function block's local
      {mainProgram, 0x20, 1, "%IX10000", 38447},         // a temporary
      {mainProgram, kCrossLocal, 1, "%IX5", 38446},      // no I/O point there
      {mainProgram, kCrossLocal, 1, "%MX0", 38446},      // no I/O point there
      {mainProgram, kCrossLocal, 3, "%IX10000", 35009},  // an INT on a BOOL point
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    TErrorMsgsMan::FreeInstance();
    TVarRecord* v = CrossVars(c.pou).AddVar("Placed", "", c.address, 0, c.scope, c.type, "", "", "");
    ImageBuild process(runInfo.get());
    EXPECT_EQ(process.Run(0), 35135);
    CrossVars(c.pou).DeleteVar(v);
    // On the declaration's list, which brings the declaration up.
    const auto list = static_cast<std::uint32_t>(c.pou->FindChildOfType(kLocalVariablesType)->Id);
    EXPECT_EQ(Messages(), (std::vector<Registered>{{list, c.id, "Placed"}})) << AllMessages();
    EXPECT_FALSE(fs::exists(Gtmp() / "comp.err"));
  }
}


// An External row stands for the global itself in the POU's C: a row of
// another type or dimension than the global is refused naming both, before
// any C is compiled, instead of gcc's words on a pointer or a value read
// in another type. Letter case and blanks are no difference.
TEST_F(CrossBuildRun, AnExternalRowUnlikeItsGlobalIsRefusedNamingBoth) {
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  for (const char* name : {"BigBlock", "SmallBlock"}) {
    TCustomXItem* block = programs->CreateChild(name, kFunctionBlockType, 0);
    CrossVars(block).AddVar("q", "", "", 0, kCrossOut, 4, "", "", "");
    Body(block, "q := q + 1;\r\n");
  }
  TVarsMan* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  CrossVars(mainProgram).AddVar("s", "", "", 0, kCrossLocal, 4, "", "", "");
  const std::string start = mainBody->GetCodeText();
  struct Row {
    std::int32_t globalCode;
    const char *globalType, *globalDimension;
    std::int32_t externalCode;
    const char *externalType, *externalDimension, *body, *message;  // "" builds
    // CONSTANT on either row; a CONSTANT global is 5.
    bool constantGlobal = false, constantExternal = false;
  };
  const Row rows[] = {
      {50, "BigBlock", "", 50, "SmallBlock", "", "gX();\r\ns := gX.q;\r\n",
       "External 'gX' of 'Main' is declared as SmallBlock, and the global variable is BigBlock: declare it as the "
       "global is."},
      {50, "BigBlock", "[1..2]", 50, "BigBlock", "", "gX();\r\n",
       "External 'gX' of 'Main' is declared as BigBlock, and the global variable is ARRAY [1..2] OF BigBlock: "
       "declare it as the global is."},
      {4, "", "", 3, "", "", "s := gX;\r\n",
       "External 'gX' of 'Main' is declared as INT, and the global variable is DINT: declare it as the global is."},
      {4, "", "[1..3]", 4, "", "[0..2]", "s := gX[1];\r\n",
       "External 'gX' of 'Main' is declared as ARRAY [0..2] OF DINT, and the global variable is ARRAY [1..3] OF "
       "DINT: declare it as the global is."},
      {16, "", ":80", 16, "", ":40", "gX := 'a';\r\n",
       "External 'gX' of 'Main' is declared as STRING[40], and the global variable is STRING[80]: declare it as the "
       "global is."},
      {50, "BigBlock", "[1..2]", 50, "bigblock", "[1 .. 2]", "gX[2]();\r\ns := gX[2].q;\r\n", ""},
      // A CONSTANT global is a value, no place: read through a plain External
      // the C named a variable nobody declared, and the reverse alike.
      {4, "", "", 4, "", "", "s := gX + 1;\r\n",
       "External 'gX' of 'Main' is declared as DINT, and the global variable is CONSTANT DINT: declare it as the "
       "global is.",
       true, false},
      {4, "", "", 4, "", "", "s := gX + 1;\r\n",
       "External 'gX' of 'Main' is declared as CONSTANT DINT, and the global variable is DINT: declare it as the "
       "global is.",
       false, true},
      {4, "", "", 4, "", "", "s := gX + 1;\r\n", "", true, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    for (TVarsMan* list : {globals, &CrossVars(mainProgram)})
      if (TVarRecord* old = list->FindVar("gX", true)) list->DeleteVar(old);
    globals->AddVar("gX", "", "", row.constantGlobal ? 0x81 : 0, kCrossGlobal, row.globalCode, row.globalType,
                    row.globalDimension, row.constantGlobal ? "5" : "");
    CrossVars(mainProgram)
        .AddVar("gX", "", "", row.constantExternal ? 0x1 : 0, kCrossExternal, row.externalCode, row.externalType,
                row.externalDimension, "");
    mainBody->SetCodeText(start + row.body);
    TErrorMsgsMan::FreeInstance();
    ImageBuild process(runInfo.get());
    const int result = process.Run(0);
    if (!*row.message) {
      EXPECT_EQ(result, 0) << CompileMessageTexts();
      continue;
    }
    EXPECT_NE(result, 0);
    EXPECT_EQ(CompileMessageTexts(), "38496 " + std::string(row.message) + "\n");
    EXPECT_TRUE(process.image.empty());
  }
}

// ---- the standard library's formulas on the device

// A program that judges ST conditions on the device: each condition that
// holds counts, and the first that does not is named by its number. The
// count is written once the program is through, so that the test reads one
// finished answer.
struct DeviceChecks {
  std::vector<std::string> conditions;  // numbered from 1
  // The check of the next condition, to run where the body places it.
  std::string Add(const std::string& condition) {
    conditions.push_back(condition);
    return "IF " + condition + " THEN nHeld := nHeld + 1; ELSIF nFirst = 0 THEN nFirst := " +
           std::to_string(conditions.size()) + "; END_IF;\r\n";
  }
  // The statements that hand the answer over.
  static std::string Answer() { return "gKeep := nFirst;\r\ngCnt := 1000000 + nHeld;\r\n"; }
};

class CrossStandardLibrary : public CrossRun {
 protected:
  TCustomXItem* library = nullptr;
  void SetUp() override {
    CrossRun::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    library = stdlibtest::RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard");
    ASSERT_NE(library, nullptr);
    TLibsCache::DiscardCurrent();
    for (const char* name : {"nHeld", "nFirst"})
      CrossVars(mainProgram).AddVar(name, "", "", 0, kCrossLocal, 4, "", "", "");
  }
  // Every POU of the library of the item type.
  std::vector<TCustomXItem*> LibraryPous(int typeId) const {
    std::vector<TCustomXItem*> found;
    std::function<void(TCustomXItem*)> walk = [&](TCustomXItem* item) {
      for (int i = 0; i < item->GetChildCount(); ++i) {
        TCustomXItem* child = item->GetChild(i);
        if (child->TypeId == typeId) found.push_back(child);
        else walk(child);
      }
    };
    walk(library);
    return found;
  }
  static TVarsMan* PouVars(TCustomXItem* pou) {
    auto* list = dynamic_cast<TCustomVariables*>(pou->FindChildOfType(kLocalVariablesType));
    return list ? list->Vars : nullptr;
  }
  // The program built and run until it answers: every condition holds, or
  // the first that does not is named.
  void ExpectEveryCheckHolds(const DeviceChecks& checks) {
    ImageBuild process(runInfo.get());
    ASSERT_EQ(process.Run(0), 0) << CompileMessageTexts() << AllMessages();
    const std::uint32_t cnt = CountAddress(), keep = cnt + 4;
    RunUntil(process, dir, cnt, [](std::uint32_t v) { return v >= 1000000u; }, [&](RunClient& c) {
      const std::uint32_t answer = c.Word(255, cnt), first = c.Word(255, keep);
      ASSERT_GE(answer, 1000000u) << "the program gave no answer";
      EXPECT_EQ(answer - 1000000u, checks.conditions.size())
          << "first that does not hold: "
          << (first >= 1 && first <= checks.conditions.size() ? checks.conditions[first - 1] : "?");
    }, 20);
  }
};

// Three values a < b < c of an elementary type, as literals of it, drawn from
// the type's row of the type table (a BOOL has two: b is c).
struct TypeValues {
  std::string a, b, c;
  bool strict = true;
};
bool ValuesOfType(const TIECElementaryType& row, TypeValues& out) {
  const std::string name = row.Name;
  const auto integer = [&](__int128 v) {
    const bool negative = v < 0;
    const auto m = static_cast<unsigned __int128>(negative ? -v : v);
    std::string digits;
    for (unsigned __int128 k = m; digits.empty() || k != 0; k /= 10) digits.insert(digits.begin(), char('0' + int(k % 10)));
    return name + "#" + (negative ? "-" : "") + digits;
  };
  switch (row.ClassMask) {
    case 0x10: {  // integers: the type's ends, and 1
      const int bits = row.ByteSize * 8;
      const bool isSigned = row.SignedTwin == row.Code;
      const __int128 high = isSigned ? (__int128{1} << (bits - 1)) - 1 : (__int128{1} << bits) - 1;
      out = {integer(isSigned ? -high - 1 : 0), integer(1), integer(high)};
      return true;
    }
    case 0x04:  // bit strings, and BOOL
      if (row.Code == 1) {
        out = {"FALSE", "TRUE", "TRUE", false};
        return true;
      }
      out = {name + "#0", name + "#1", name + "#16#" + std::string(row.ByteSize * 2, 'F')};
      return true;
    case 0x08:
      out = row.ByteSize == 4 ? TypeValues{"REAL#-3.0E38", "REAL#0.5", "REAL#3.0E38"}
                              : TypeValues{"LREAL#-1.5E300", "LREAL#0.25", "LREAL#1.5E300"};
      return true;
    case 0x20:  // past 32-bit milliseconds either way
      out = {"T#-25d", "T#1ms", "T#25d1h"};
      return true;
    case 0x01:
      if (name == "DATE") out = {"DATE#2000-01-01", "DATE#2024-02-29", "DATE#2099-12-31"};
      else if (name == "TOD") out = {"TOD#00:00:00", "TOD#12:30:00", "TOD#23:59:59.999"};
      else if (name == "DT") out = {"DT#2000-01-01-00:00:00", "DT#2024-02-29-12:00:00", "DT#2099-12-31-23:59:59"};
      else return false;
      return true;
    case 0x02: {
      const char q = row.Code == 21 ? '"' : '\'';
      out = {std::string(2, q), std::string{q, 'A', q}, std::string{q, 'z', q}};
      return true;
    }
    default:
      return false;
  }
}

// The selection and comparison functions, which take every elementary type,
// each at the edges IEC's definition has: LIMIT is MIN(MAX(IN, MN), MX), so
// an MN above MX gives MX; MUX and SEL pick by their selector. a, b and c
// are variables, A, B and C the same values written as literals.
struct FormulaRow {
  const char* function;
  const char* condition;
  bool strict;  // needs a < b < c
};
const FormulaRow kFormulaRows[] = {
    {"LIMIT", "LIMIT(a, b, c) = b", true},       {"LIMIT", "LIMIT(b, a, c) = b", true},
    {"LIMIT", "LIMIT(a, c, b) = b", true},       {"LIMIT", "LIMIT(c, b, a) = a", false},
    {"LIMIT", "LIMIT(c, a, b) = b", false},      {"LIMIT", "LIMIT(C, B, A) = a", false},
    {"MAX", "MAX(a, c, b) = c", false},          {"MAX", "MAX(A, C) = c", false},
    {"MIN", "MIN(c, a, b) = a", false},          {"MIN", "MIN(b, a) = a", false},
    {"SEL", "SEL(FALSE, a, c) = a", false},      {"SEL", "SEL(TRUE, a, c) = c", false},
    {"MUX", "MUX(0, a, b, c) = a", false},       {"MUX", "MUX(2, a, b, c) = c", false},
    {"MUX", "MUX(1, A, B, C) = b", false},       {"GT", "GT(c, b, a)", true},
    {"GT", "NOT GT(c, a, b)", true},             {"GE", "GE(c, c, a)", false},
    {"EQ", "EQ(b, b, b)", false},                {"EQ", "NOT EQ(a, a, c)", false},
    {"LE", "LE(a, b, b)", false},                {"LT", "LT(a, b, c)", true},
    {"LT", "NOT LT(a, c, b)", false},            {"NE", "NE(a, c)", false},
    {"NE", "NOT NE(b, b)", false},               {"MOVE", "MOVE(c) = c", false},
};

// Every function of the library that takes each elementary type has rows,
// and each row holds for every elementary type of the type table.
TEST_F(CrossStandardLibrary, SelectionAndComparisonFunctionsComputeIecsFormulasForEveryType) {
  constexpr std::int32_t kEveryClass = 0x3F;
  for (TCustomXItem* function : LibraryPous(kFunctionType)) {
    TVarsMan* vars = PouVars(function);
    ASSERT_NE(vars, nullptr) << function->Name;
    bool generic = false, everyType = true;
    for (int i = 0; i < vars->Count(); ++i) {
      const std::int32_t code = vars->GetVar(i)->GetTypeCode();
      if (!(code & TIECDataDef::GenericTypeFlag)) continue;
      generic = true;
      everyType = everyType && (code & kEveryClass) == kEveryClass;
    }
    if (!generic || !everyType) continue;
    EXPECT_TRUE(std::any_of(std::begin(kFormulaRows), std::end(kFormulaRows),
                            [&](const FormulaRow& r) { return function->Name == r.function; }))
        << function->Name << " takes every type and has no row";
  }
  DeviceChecks checks;
  std::string body = "IF gCnt = 0 THEN\r\n";
  for (const TIECElementaryType& row : TIECDataDef::ElementaryTypes) {
    TypeValues values;
    ASSERT_TRUE(ValuesOfType(row, values)) << row.Name << " has no values";
    const std::string t = row.Name;
    const std::string names[] = {"a" + t, "b" + t, "c" + t};
    const std::string* literal[] = {&values.a, &values.b, &values.c};
    for (int k = 0; k < 3; ++k) {
      std::string initial = *literal[k];
      // A text's start value is its literal; a WSTRING's in its own quotes.
      CrossVars(mainProgram).AddVar(names[k], "", "", 0x80, kCrossLocal, row.Code, "", "", initial);
    }
    for (const FormulaRow& formula : kFormulaRows) {
      if (formula.strict && !values.strict) continue;
      std::string condition;
      for (const char* p = formula.condition; *p; ++p) {
        const bool alone = !std::isalnum(static_cast<unsigned char>(p[1])) &&
                           (p == formula.condition || !std::isalnum(static_cast<unsigned char>(p[-1])));
        if (alone && *p >= 'a' && *p <= 'c') condition += names[*p - 'a'];
        else if (alone && *p >= 'A' && *p <= 'C') condition += *literal[*p - 'A'];
        else condition += *p;
      }
      body += checks.Add(condition);
    }
  }
  body += DeviceChecks::Answer() + "END_IF;\r\n";
  Body(mainProgram, body.c_str());
  ExpectEveryCheckHolds(checks);
}

// Every function block of the library runs its timing diagram or counter
// definition on the device as on the host: the same script and outputs,
// cycle by cycle from the cold start, the first call after it included.
TEST_F(CrossStandardLibrary, FunctionBlocksFollowTheirTimingDiagramsFromTheColdStart) {
  using namespace stdlibtraces;
  for (TCustomXItem* block : LibraryPous(kFunctionBlockType))
    EXPECT_TRUE(std::any_of(Instances().begin(), Instances().end(),
                            [&](const Instance& i) { return block->Name == i.block; }))
        << block->Name << " has no trace";
  for (const Input& input : kScript) {
    std::string list;
    for (int v : input.values) list += std::string(list.empty() ? "[" : ", ") + (v ? "TRUE" : "FALSE");
    CrossVars(mainProgram).AddVar(input.name, "", "", 0, kCrossLocal, 1, "", "", "");
    CrossVars(mainProgram).AddVar((std::string("s") + input.name).c_str(), "", "", 0x80, kCrossLocal, 1, "",
                                  "[0.." + std::to_string(kCycles - 1) + "]", list + "]");
  }
  for (const Instance& instance : Instances())
    CrossVars(mainProgram).AddVar(instance.name, "", "", 0, kCrossLocal, 50, instance.block, "", "");
  CrossVars(mainProgram).AddVar("k", "", "", 0, kCrossLocal, 4, "", "", "");
  // An output's value in the trace as a literal of its type in the library.
  auto literal = [&](const Instance& instance, const std::string& member, long long value) -> std::string {
    TCustomXItem* block = nullptr;
    for (TCustomXItem* b : LibraryPous(kFunctionBlockType))
      if (b->Name == instance.block) block = b;
    TVarRecord* var = block && PouVars(block) ? PouVars(block)->FindVar(member.c_str(), true) : nullptr;
    if (!var) return "?";
    switch (var->GetTypeCode()) {
      case 1: return value ? "TRUE" : "FALSE";
      case 12: return "T#" + std::to_string(value / 1000) + "ms";
      default: return std::to_string(value);
    }
  };
  DeviceChecks checks;
  std::string body = "IF k < " + std::to_string(kCycles) + " THEN\r\n";
  for (const Input& input : kScript) body += std::string(input.name) + " := s" + input.name + "[k];\r\n";
  body += kCalls;
  body += "CASE k OF\r\n";
  for (int c = 0; c < kCycles; ++c) {
    body += std::to_string(c) + ":\r\n";
    for (const Trace& trace : Traces()) {
      const Instance* instance = nullptr;
      for (const Instance& i : Instances())
        if (trace.block == std::string(i.name)) instance = &i;
      ASSERT_NE(instance, nullptr) << trace.block;
      std::istringstream members(trace.outputs), values(trace.cycles[static_cast<std::size_t>(c)]);
      std::string condition;
      long long value = 0;
      for (std::string m; members >> m && values >> value;)
        condition += (condition.empty() ? "" : " AND ") + std::string(trace.block) + "." + m + " = " +
                     literal(*instance, m, value);
      body += checks.Add("(" + condition + ")");
      checks.conditions.back() = "cycle " + std::to_string(c) + ": " + checks.conditions.back();
    }
  }
  body += "END_CASE;\r\nk := k + 1;\r\nIF k = " + std::to_string(kCycles) + " THEN\r\n" + DeviceChecks::Answer() +
          "END_IF;\r\nEND_IF;\r\n";
  Body(mainProgram, body.c_str());
  ExpectEveryCheckHolds(checks);
}

// A C FUNCTION's inputs named like what the run-time library gives C at file
// scope (its enumerators, a type, a function of the C library) are read by
// their declared names in the body, as the inputs they are, and in upper case too.
TEST_F(CrossRun, ACFunctionsInputsNamedLikeLibraryNamesAreReadAsTheInputs) {
  auto* f = dynamic_cast<TCustomFunction*>(GetAppSupport()->GetCurrentPrograms()->CreateChild("Cx", kFunctionType, 0));
  f->RetVal = 4;
  for (const char* input : {"rtf_Retain", "rtf_None", "rtf_NonRetain", "int8_t", "pow"})
    CrossVars(f).AddVar(input, "", "", 0, kCrossIn, 4, "", "", "");
  dynamic_cast<TCCode*>(f->CreateChild("Code", kCCodeType, 0))
      ->SetCodeText("return rtf_Retain + 10 * rtf_None + 100 * rtf_NonRetain + 1000 * int8_t + 10000 * POW;\r\n");
  Body(mainProgram, "gCnt := Cx(5, 1, 2, 3, 4);\r\n");
  ImageBuild process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  ExpectCountReaches(process, dir, CountAddress(), 43215u);
}

// An input named like a macro of the run-time library's headers (INT8_MAX,
// NULL) is refused by name; the C bodies are not compiled against the
// header the name breaks, where gcc would only say the refusal again.
TEST_F(CrossBuildRun, ACFunctionsInputNamedLikeALibraryMacroIsRefusedByNameAlone) {
  auto* f = dynamic_cast<TCustomFunction*>(GetAppSupport()->GetCurrentPrograms()->CreateChild("Cx", kFunctionType, 0));
  f->RetVal = 4;
  for (const char* input : {"NULL", "b"}) CrossVars(f).AddVar(input, "", "", 0, kCrossIn, 4, "", "", "");
  dynamic_cast<TCCode*>(f->CreateChild("Code", kCCodeType, 0))->SetCodeText("return b;\r\n");
  Body(mainProgram, "gTotal := Cx(5, 1);\r\n");
  ImageBuild process(runInfo.get());
  EXPECT_EQ(process.Run(0), 35135);
  EXPECT_EQ(CompileMessageTexts(),
            "38481 Name 'NULL' is spelled in C as 'NULL', a name of the run-time library; choose another.\n");
}

// Every kind of program instance as a project file holds it: a named one and
// one whose name the file left empty run the program (the second kept under
// the name a new instance takes, and said so); a second instance of one
// program, in the same task or in another, is refused naming both, for it
// would share the first one's variables. The saved tasks keep every row.
TEST_F(CrossRun, EveryKindOfProgramInstanceRunsOrIsRefusedNamingItAndIsSavedAgain) {
  struct Row {
    const char* kind;
    // Each task and its instances' names; one named "name@Spare" runs the program Spare, the others Main.
    std::vector<std::pair<const char*, std::vector<const char*>>> tasks;
    const char* refusal;  // "" where the program runs
    const char* loaded = "";  // what the load says, where it says anything of a named row
  };
  const Row rows[] = {
      {"named", {{"Cyclic", {"I1"}}}, ""},
      {"empty-named", {{"Cyclic", {""}}}, ""},
      {"two in one task", {{"Cyclic", {"I1", "I1b"}}},
       "43561 Program 'Main' is run by two instances, I1 (Cyclic) and I1b (Cyclic), which would share one set of "
       "variables: run it from one instance alone, or make a second program for the other.\n"},
      {"one in each of two tasks", {{"Cyclic", {"I1"}}, {"Slow", {"I2"}}},
       "43561 Program 'Main' is run by two instances, I1 (Cyclic) and I2 (Slow), which would share one set of "
       "variables: run it from one instance alone, or make a second program for the other.\n"},
      // An instance's name is its own in the resource, in any letter case.
      {"two named alike in two tasks", {{"Cyclic", {"Prog1"}}, {"Slow", {"PROG1@Spare"}}},
       "43564 The name PROG1 is borne by two program instances, Prog1 (Cyclic) and PROG1 (Slow): an instance's name is "
       "its own in the resource; rename one of them.\n",
       "Two program instances in the file bear the name PROG1, Prog1 (Cyclic), PROG1 (Slow)"},
  };
  TCustomXItem* config = GetAppSupport()->GetCurrentTaskConfig();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    std::string xml = "<TTaskConfig name=\"" + config->Name + "\" type=\"11800\" id=\"" + std::to_string(config->Id) + "\">";
    for (const auto& [task, instances] : row.tasks) {
      xml += "<TTask name=\"" + std::string(task) + "\" type=\"11810\" id=\"0\" task_type=\"1\" task_interval=\"" +
             (std::string(task) == "Slow" ? "100" : "10") + "\" interval_unit=\"1\">";
      for (const std::string instance : instances) {
        const std::size_t at = instance.find('@');
        const TCustomXItem* program =
            at == std::string::npos ? mainProgram : GetAppSupport()->GetCurrentPrograms()->FindChildByName(instance.substr(at + 1));
        ASSERT_NE(program, nullptr) << instance;
        xml += "<TTaskInstance name=\"" + instance.substr(0, at) + "\" type=\"11820\" id=\"0\" task_prog=\"" +
               std::to_string(program->Id) + "\"/>";
      }
      xml += "</TTask>";
    }
    xml += "</TTaskConfig>";
    std::vector<AnsiString> reports;
    SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { reports.push_back(text); });
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0);
    ASSERT_NE(doc, nullptr);
    while (config->GetChildCount()) config->DeleteChild(config->GetChild(0));
    EXPECT_EQ(config->LoadFromXml(xmlDocGetRootElement(doc), -1), 0);
    xmlFreeDoc(doc);
    SetInfoReportHook(nullptr);
    std::vector<AnsiString> names;
    for (int t = 0; t < config->GetChildCount(); ++t)
      for (int i = 0; i < config->GetChild(t)->GetChildCount(); ++i) names.push_back(config->GetChild(t)->GetChild(i)->Name);
    std::size_t rowCount = 0;
    for (const auto& task : row.tasks) rowCount += task.second.size();
    ASSERT_EQ(names.size(), rowCount) << "every row is read";
    if (!*row.tasks[0].second[0]) {
      EXPECT_EQ(names[0], "Prog1");
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_NE(reports[0].find("Prog1"), AnsiString::npos) << reports[0];
    } else if (*row.loaded) {
      ASSERT_EQ(reports.size(), 1u);
      EXPECT_NE(reports[0].find(row.loaded), AnsiString::npos) << reports[0];
    } else {
      EXPECT_TRUE(reports.empty()) << reports[0];
    }
    TErrorMsgsMan::FreeInstance();
    ImageBuild process(runInfo.get());
    const int result = process.Run(0);
    if (*row.refusal) {
      EXPECT_NE(result, 0);
      EXPECT_EQ(CompileMessageTexts(), row.refusal);
      EXPECT_TRUE(process.image.empty());
    } else {
      ASSERT_EQ(result, 0) << AllMessages();
      const std::uint32_t cnt = CountAddress();
      RunUntil(process, dir, cnt, [](std::uint32_t v) { return v >= 20; },
               [&](RunClient& c) { EXPECT_GE(c.Word(255, cnt), 20u) << "the program runs"; });
    }
    // Saved, the tasks hold every row under the name it now has.
    TItemList items{config};
    int size = 0;
    std::unique_ptr<char[]> saved(TItemToXML("R", "A", "1").SaveToMemory(&items, size, false, -1, false));
    ASSERT_TRUE(saved);
    const std::string text(saved.get(), static_cast<std::size_t>(size));
    for (const AnsiString& name : names)
      EXPECT_NE(text.find("<TTaskInstance name=\"" + name + "\""), std::string::npos) << name << "\n" << text;
  }
}

// ---- subranges: every store through the type's setter

// A project with a subrange SR3 : INT (0..10) starting at 4, a direct type
// D3 over it, a structure with an SR3 member, functions and a block whose
// inputs and outputs are of it; `vars` adds Main's variables.
class CrossSubrange : public CrossStandardLibrary {
 protected:
  void SetUp() override {
    CrossStandardLibrary::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    sr3 = ProjectType("SR3", 1);
    sr3->Def.dt_sub_iec = 3;
    sr3->Def.dt_sub_min_val = 0;
    sr3->Def.dt_sub_max_val = 10;
    sr3->Def.dt_sub_i_val = "4";
    ProjectType("D3", 0)->Def.dt_direct_iec = "SR3";
    // Narrower and wider bases than the values stored into them, and a
    // ULINT's values above LINT's.
    using Bounds = std::tuple<const char*, int, __int128, __int128>;
    for (const auto& [name, base, low, high] :
         {Bounds{"S8", 2, -100, 100}, Bounds{"SUL", 9, 5, 100}, Bounds{"SUH", 9, 10000000000000000000ULL, UINT64_MAX}}) {
      TDataType* t = ProjectType(name, 1);
      t->Def.dt_sub_iec = base;
      t->Def.dt_sub_min_val = low;
      t->Def.dt_sub_max_val = high;
    }
    rec = ProjectType("Rec", 4);
    rec->Def.Members = {{"m", "SR3", "", "3", "", ""}, {"k", "INT", "", "", "", ""}};
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    auto function = [&](const char* name, const char* input, bool cBody) {
      auto* f = dynamic_cast<TCustomFunction*>(programs->CreateChild(name, kFunctionType, 0));
      f->RetVal = 3;
      CrossVars(f).AddVar("x", "", "", 0, kCrossIn, 50, input, "", "");
      if (!*input) CrossVars(f).GetVar(0)->SetTypeCode(3);
      if (cBody) dynamic_cast<TCCode*>(f->CreateChild("Code", kCCodeType, 0))->SetCodeText("return x;\r\n");
      else Body(f, (std::string(name) + " := x;\r\n").c_str());
    };
    function("FS", "SR3", false);
    function("FC", "SR3", true);
    function("FI", "", false);
    function("FS8", "S8", false);
    function("FC8", "S8", true);
    auto* io = dynamic_cast<TCustomFunction*>(programs->CreateChild("FIO", kFunctionType, 0));
    io->RetVal = 3;
    CrossVars(io).AddVar("io", "", "", 0, 0x04, 50, "SR3", "", "");
    Body(io, "io := io + 20;\r\nFIO := io;\r\n");
    block = programs->CreateChild("FB1", kFunctionBlockType, 0);
    CrossVars(block).AddVar("i", "", "", 0, kCrossIn, 50, "SR3", "", "");
    CrossVars(block).AddVar("j", "", "", 0, kCrossIn, 3, "", "", "");
    CrossVars(block).AddVar("o", "", "", 0, kCrossOut, 50, "SR3", "", "");
    CrossVars(block).AddVar("oi", "", "", 0, kCrossOut, 3, "", "", "");
    CrossVars(block).AddVar("ii", "", "", 0, kCrossOut, 3, "", "", "");
    CrossVars(block).AddVar("i8", "", "", 0, kCrossIn, 50, "S8", "", "");
    CrossVars(block).AddVar("rr", "", "", 0, kCrossOut, 10, "", "", "");
    Body(block, "o := j;\r\noi := j;\r\nii := i;\r\nrr := INT_TO_REAL(j) / 10.0;\r\n");
    const std::tuple<const char*, int, const char*, const char*, const char*> vars[] = {
        {"t", 50, "SR3", "", ""},      {"t2", 50, "SR3", "", ""},   {"t3", 50, "SR3", "", ""},
        {"w", 50, "SR3", "", ""},      {"u", 50, "SR3", "", "7"},   {"d", 50, "D3", "", ""},
        {"arr", 50, "SR3", "[1..2]", ""}, {"r", 50, "Rec", "", ""}, {"fb", 50, "FB1", "", ""},
        {"iv", 3, "", "", "30"},       {"neg", 3, "", "", "-5"},    {"nPass", 3, "", "", "0"},
        {"s8", 50, "S8", "", ""},      {"sul", 50, "SUL", "", ""},  {"big", 3, "", "", "300"},
        {"a8", 2, "", "", "100"},      {"ubig", 9, "", "", "18000000000000000000"}, {"suh", 50, "SUH", "", ""},
        {"nTop", 3, "", "", "0"}};
    for (const auto& [name, code, user, dim, initial] : vars)
      CrossVars(mainProgram).AddVar(name, "", "", *initial ? 0x80 : 0, kCrossLocal, code, user, dim, initial);
    TLibsCache::DiscardCurrent();
  }
  TDataType* sr3 = nullptr;
  TDataType* rec = nullptr;
  TCustomXItem* block = nullptr;
};

// A store the body computes goes through the type's setter wherever it is
// written (an assignment to a variable, an element, a member, a variable of
// a type over the subrange and an in-out; a block's input and output; a
// FUNCTION's input in ST and in C; a FOR loop's variable): the value is kept within the
// bounds. A subrange's value is one of its base type where that is due (an
// INT input, a generic call).
TEST_F(CrossSubrange, EveryStoreTheBodyComputesStaysWithinTheBounds) {
  DeviceChecks checks;
  std::string body = "IF gCnt = 0 THEN\r\n";
  body += checks.Add("w = 4");  // the type's own start value
  body += checks.Add("r.m = 3 AND u = 7");
  body += "t := iv;\r\n" + checks.Add("t = 10");
  body += "t := neg;\r\n" + checks.Add("t = 0");
  body += "d := iv;\r\n" + checks.Add("d = 10");
  body += "u := u + 5;\r\n" + checks.Add("u = 10");
  body += "arr[2] := iv;\r\n" + checks.Add("arr[2] = 10 AND arr[1] = 4");
  body += "r.m := neg;\r\n" + checks.Add("r.m = 0");
  body += "fb(i := iv, j := 40, o => t2, oi => t3);\r\n" + checks.Add("fb.ii = 10 AND fb.o = 10 AND t2 = 10 AND t3 = 10");
  body += checks.Add("FS(iv) = 10 AND FS(neg) = 0 AND FC(iv) = 10 AND FS(7) = 7");
  body += "t := 6;\r\n" + checks.Add("FI(t) = 6 AND MAX(t, 3) = 6 AND t + iv = 36");
  body += "t := 3;\r\n" + checks.Add("FIO(t) = 10 AND t = 10");
  body += "FOR t := 2 TO iv DO nPass := nPass + 1; END_FOR;\r\n" + checks.Add("nPass = 9 AND t = 10");
  // A value wider than the base type is clamped whole, not cut to the base
  // type first (300 into SINT is 44), by every road; an unsigned 64-bit one
  // beyond LINT is above the bounds, a negative one below a ULINT's; a real
  // output rounds as its assignment does; a sum, difference or product of
  // the base type is clamped whole too, never wrapped in the base first.
  body += "s8 := big;\r\n" + checks.Add("s8 = 100");
  body += "s8 := -big;\r\n" + checks.Add("s8 = -100");
  body += checks.Add("FS8(big) = 100 AND FC8(-big) = -100");
  body += "fb(i8 := big, j := big, oi => s8);\r\n" + checks.Add("fb.i8 = 100 AND s8 = 100");
  body += "fb(j := 27, rr => t);\r\n" + checks.Add("t = 3");
  body += "t := ubig;\r\n" + checks.Add("t = 10");
  body += "sul := neg;\r\n" + checks.Add("sul = 5");
  body += "sul := ubig;\r\n" + checks.Add("sul = 100");
  body += "s8 := a8 + a8;\r\n" + checks.Add("s8 = 100");
  body += "s8 := -a8 - a8 * 2;\r\n" + checks.Add("s8 = -100");
  // Bounds above LINT's: the type's start is its least value, a store below
  // it is raised to it, and a loop up to the last ULINT ends.
  body += checks.Add("suh = 10000000000000000000");
  body += "suh := ubig;\r\n" + checks.Add("suh = 18000000000000000000");
  body += "suh := iv;\r\n" + checks.Add("suh = 10000000000000000000");
  body += "FOR suh := 18446744073709551612 TO 18446744073709551615 DO nTop := nTop + 1; END_FOR;\r\n" +
          checks.Add("nTop = 4 AND suh = 18446744073709551615");
  body += DeviceChecks::Answer() + "END_IF;\r\n";
  Body(mainProgram, body.c_str());
  ExpectEveryCheckHolds(checks);
}

// A value the build can read off the text (a literal, an operation of
// literals and named constants, a start value of a variable, a member, a
// block's input or the type itself) outside the bounds is refused naming the
// value, the bounds and the type.
TEST_F(CrossSubrange, AConstantOutsideTheBoundsIsRefusedWhereverItIsWritten) {
  CrossVars(mainProgram).AddVar("kBig", "", "", 0x81, kCrossLocal, 3, "", "", "20");
  const char* const kOutside20 = "The value 20 is outside the range 0..10 of type 'SR3'.";
  struct Row {
    const char* what;
    std::function<void()> change;  // undone by the next row's fixture
    const char* body;
    const char* said;
  };
  TVarRecord* u = CrossVars(mainProgram).FindVar("u", true);
  TVarRecord* i = CrossVars(block).FindVar("i", true);
  TVarRecord* arr = CrossVars(mainProgram).FindVar("arr", true);
  auto* d3 = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->FindChildByName("D3"));
  TDataType* row3 = ProjectType("Row3", 3);
  row3->Def.dt_array_type = "SR3";
  row3->Def.dt_array_dim = "[1..2]";
  CrossVars(mainProgram).AddVar("rw", "", "", 0, kCrossLocal, 50, "Row3", "", "");
  ASSERT_TRUE(arr && d3);
  const Row rows[] = {
      {"a literal", [] {}, "t := 20;", kOutside20},
      {"an operation of literals", [] {}, "t := 5 + 15;", kOutside20},
      {"a named constant", [] {}, "t := kBig;", kOutside20},
      {"a real literal, rounded", [] {}, "t := 10.6;", "The value 11 is outside the range 0..10 of type 'SR3'."},
      {"a type over the subrange", [] {}, "d := -1;", "The value -1 is outside the range 0..10 of type 'D3'."},
      {"a FUNCTION's argument", [] {}, "iv := FS(20);", kOutside20},
      {"a block's argument", [] {}, "fb(i := 11);", "The value 11 is outside the range 0..10 of type 'SR3'."},
      {"a FOR loop's start", [] {}, "FOR t := 20 TO 30 DO nPass := 1; END_FOR;", kOutside20},
      {"a bound above LINT's", [] {}, "suh := 5;",
       "The value 5 is outside the range 10000000000000000000..18446744073709551615 of type 'SUH'."},
      // A value of another type is refused naming the subrange, as declared.
      {"a duration", [] {}, "t := T#1s;", "'SR3' cannot take a value of type 'TIME'."},
      {"a duration as an argument", [] {}, "iv := FS(T#1s);", "the parameter 'x' of type 'SR3'."},
      {"a variable's start value", [&] { u->SetInitialValue("20"); }, "t := u;",
       "Initial value '20' of 'u' is no value of type 'SR3', whose values run 0..10."},
      {"a negative start value", [&] { u->SetInitialValue("-5"); }, "t := u;",
       "Initial value '-5' of 'u' is no value of type 'SR3', whose values run 0..10."},
      // Literals alone are judged as the one value they give.
      {"a start value of literals alone", [&] { u->SetInitialValue("4 * 5 - 9"); }, "t := u;",
       "Initial value '4 * 5 - 9' of 'u' is no value of type 'SR3', whose values run 0..10."},
      {"a member's of literals alone", [&] { rec->Def.Members[0].Init = "(0 - 3) * 2"; }, "t := r.m;",
       "Initial value '(0 - 3) * 2' of 'm' is no value of type 'SR3', whose values run 0..10."},
      {"a block input's default", [&] { i->SetInitialValue("12"); }, "fb();",
       "Initial value '12' of 'i' is no value of type 'SR3', whose values run 0..10."},
      // A start value of a type, a member or an element is said as a variable's is.
      {"a member's start value", [&] { rec->Def.Members[0].Init = "15"; }, "t := r.m;",
       "Initial value '15' of 'm' is no value of type 'SR3', whose values run 0..10."},
      {"the type's own start value", [&] { sr3->Def.dt_sub_i_val = "20"; }, "t := w;",
       "The value 20 is outside the range 0..10 of type 'SR3'."},
      {"a type's over the subrange", [&] { d3->Def.dt_direct_i_val = "12"; }, "t := d;",
       "Initial value '12' of 'D3' is no value of type 'SR3', whose values run 0..10."},
      {"an array's list", [&] {
         arr->SetInitialValue("[1(3), 1(20)]");
         arr->AttributeFlags |= VarAttr::HasInitValue;
       }, "t := arr[1];", "Initial value '20' of 'arr' is no value of type 'SR3', whose values run 0..10."},
      {"an array type's list", [&] { row3->Def.dt_array_i_val = "[-1, 3]"; }, "t := rw[1];",
       "Initial value '-1' of 'Row3' is no value of type 'SR3', whose values run 0..10."},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    u->SetInitialValue("7");
    i->SetInitialValue("");
    arr->SetInitialValue("");
    arr->AttributeFlags &= static_cast<std::uint16_t>(~VarAttr::HasInitValue);
    rec->Def.Members[0].Init = "3";
    sr3->Def.dt_sub_i_val = "4";
    d3->Def.dt_direct_i_val = "";
    row3->Def.dt_array_i_val = "";
    row.change();
    TLibsCache::DiscardCurrent();
    TErrorMsgsMan::FreeInstance();
    Body(mainProgram, (std::string(row.body) + "\r\n").c_str());
    ImageBuild process(runInfo.get());
    EXPECT_NE(process.Run(0), 0);
    EXPECT_NE(CompileMessageTexts().find(row.said), std::string::npos) << CompileMessageTexts();
    EXPECT_TRUE(process.image.empty());
  }
}

}  // namespace
