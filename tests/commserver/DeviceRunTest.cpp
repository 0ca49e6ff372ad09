// The device model running an ORVSIM image on the emulated core: a
// hand-assembled program whose cycle counts in RAM, the images it holds
// instead of running, and the images that stop with a watchdog or a fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <sstream>

#include "CommServerTestSupport.h"
#include "commserver/DeviceCpu.h"
#include "commserver/DeviceModel.h"

using namespace commserver;
using namespace commserver_test;

namespace {

using RunBytes = std::vector<std::uint8_t>;

// The hand-assembled code below names this address in its literals.
constexpr std::uint32_t kRunImage = 0x08010000;
static_assert(kRunImage >= orvsim::kAppOrigin && kRunImage < orvsim::kAppEnd);
constexpr std::uint32_t kCounter = 0x20001000;
constexpr std::uint32_t kTaskMark = kCounter + 4;

// Thumb code behind the header: the start-up returns at once; the cycle adds
// one to the word at kCounter. `cycle` replaces the cycle's code.
RunBytes CountingImage(std::uint16_t deviceId = 0x2001, const std::vector<std::uint16_t>& cycle = {}) {
  std::vector<std::uint16_t> code = {0x4770, 0xBF00,  // start-up: bx lr; nop
                                     0x4902, 0x6808, 0x3001, 0x6008, 0x4770, 0xBF00,  // ldr r1,=kCounter; ...
                                     static_cast<std::uint16_t>(kCounter), static_cast<std::uint16_t>(kCounter >> 16)};
  if (code.size() < 2 + cycle.size()) code.resize(2 + cycle.size());
  for (std::size_t i = 0; i < cycle.size(); ++i) code[2 + i] = cycle[i];
  RunBytes bytes;
  for (std::uint16_t h : code) PutLe(bytes, h, 2);
  AppImageHeader h;
  std::memset(&h, 0, sizeof h);
  h.headerSize = 256;
  h.headerVersion = 2;
  h.deviceId = deviceId;
  h.appRamStart = kCounter;
  h.appRamSize = 0x100;
  h.startupAddr = kRunImage + 256 + 1;
  h.resourceAddr = kRunImage + 256 + 4 + 1;
  h.runningTaskAddr = kTaskMark;
  h.programCrc = ModbusCrc16(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  h.headerChecksum = ByteSumChecksum(h.Bytes() + 2, 254);
  RunBytes image(h.Bytes(), h.Bytes() + 256);
  image.insert(image.end(), bytes.begin(), bytes.end());
  return image;
}

struct RunModel {
  explicit RunModel(DeviceConfig config) : d(config, 0x7F000001u) {}
  Device d;
  RunBytes Run(const RunBytes& command) { return d.Execute(command.data(), command.size()); }
  int Short(std::uint8_t code, const RunBytes& params = {}) {
    RunBytes reply = Run(MailboxCommand(code, params));
    for (int busy = 0; reply.size() == 36 && GetLe16(reply.data() + 4) == 16 && busy < 100; ++busy)
      reply = Run(MailboxCommand(code, params, 0, true));
    return reply.size() == 36 ? GetLe16(reply.data() + 4) & 0x3FFF : -1;
  }
  bool Start(const RunBytes& image) {
    return WriteFlash(image, kRunImage, [&](const RunBytes& c) { return Run(c); }) && Short(102) == 0;
  }
  std::uint32_t Word(std::uint32_t address) {
    const RunBytes r = Run(MemoryRead(address, 4));
    return r.size() == 8 ? GetLe32(r.data() + 2) : 0xFFFFFFFFu;
  }
  RunBytes Status() {
    const RunBytes r = Run(VirtualRead(0x0100, 72));
    return RunBytes(r.begin() + 2, r.end() - 2);
  }
  // The words of the last stop on its own, as a client reads them.
  std::string StopWords() {
    const RunBytes r = Run(VirtualRead(0x8E00, 200));
    if (r.size() < 4) return "<refused>";
    const std::string text(r.begin() + 2, r.end() - 2);
    return text.substr(0, text.find('\0'));
  }
};

DeviceConfig Running(std::uint64_t budget = 100000) {
  DeviceConfig c;
  c.run = true;
  c.budget = budget;
  return c;
}

class DeviceRun : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  }
};

TEST_F(DeviceRun, CyclesRunOnTheTicksAndOnePerStep) {
  // Counts as CountingImage does and keeps the low word of its cycle's time
  // behind the counter, so that cycles run back to back show their own ticks.
  const std::vector<std::uint16_t> timed = {0x4902,                          // ldr r1, =kCounter
                                            0x680A, 0x3201, 0x600A,          // counter += 1
                                            0x6088, 0x4770,                  // str r0, [r1, #8]; bx lr
                                            static_cast<std::uint16_t>(kCounter), static_cast<std::uint16_t>(kCounter >> 16)};
  const auto time = [](RunModel& m) { return m.Word(kCounter + 8); };
  RunModel m(Running());
  ASSERT_TRUE(m.Start(CountingImage(0x2001, timed)));
  EXPECT_EQ(m.Word(kCounter), 0u);
  // Due at once, then one cycle per 10 ms tick from the start; a late server
  // catches up in bursts of a hundred ticks, never an unbounded one. The
  // ticks count from the start command, whenever the test gets to run after it.
  const auto now = m.d.NextCycle();
  ASSERT_NE(now, std::chrono::steady_clock::time_point::min());
  m.d.RunDueCycles(now);
  EXPECT_EQ(m.Word(kCounter), 1u);
  const std::uint32_t first = time(m);
  m.d.RunDueCycles(now + std::chrono::microseconds(35000));
  const std::uint32_t ticked = m.Word(kCounter);
  EXPECT_EQ(ticked, 4u);
  EXPECT_EQ(time(m) - first, 30000u);
  std::ostringstream log;
  m.d.SetLog(&log);
  m.d.RunDueCycles(now + std::chrono::seconds(60));
  const std::uint32_t caughtUp = ticked + 100;
  EXPECT_EQ(m.Word(kCounter), caughtUp);
  EXPECT_EQ(time(m) - first, 1030000u);
  // A minute behind, the rest is given up, and said so.
  EXPECT_NE(log.str().find("cannot keep up"), std::string::npos) << log.str();
  RunBytes status = m.Status();
  EXPECT_EQ(status[20] & 3, 2);
  EXPECT_EQ(GetLe32(status.data() + 16), caughtUp);
  EXPECT_GE(GetLe32(status.data() + 48), GetLe32(status.data() + 44));

  ASSERT_EQ(m.Short(101), 0);
  m.d.RunDueCycles(now + std::chrono::seconds(120));
  EXPECT_EQ(m.Word(kCounter), caughtUp) << "a stopped program does not cycle";
  ASSERT_EQ(m.Short(104, {0x55}), 0);
  for (std::uint32_t step = 1; step <= 3; ++step) {
    ASSERT_EQ(m.Short(105), 0);
    EXPECT_EQ(m.Word(kCounter), caughtUp + step);
  }
  // The reset command starts it cold: the start-up finds its RAM cleared.
  EXPECT_EQ(m.Run(DeviceCommand(164, {})).size(), 4u);
  EXPECT_EQ(m.Word(kCounter), 0u);
}

// The program's time follows --time-scale, driven here by the clock a server
// loop would read: it wakes for the next tick in whole milliseconds plus one
// (as its poll does) and a little late, for five seconds. The count is that
// of the ticks due in the time, to one tick (two percent of the half second
// that five seconds are at a scale of 0.1). A server that cannot keep up
// says so rather than letting the time run slow unsaid.
TEST_F(DeviceRun, EmulatedTimeFollowsTheScaleOrTheServerSaysItCannotKeepUp) {
  using namespace std::chrono;
  for (const double scale : {0.1, 1.0, 10.0, 100.0}) {
    SCOPED_TRACE(scale);
    DeviceConfig config = Running();
    config.timeScale = scale;
    RunModel m(config);
    std::ostringstream log;
    m.d.SetLog(&log);
    ASSERT_TRUE(m.Start(CountingImage()));
    const steady_clock::time_point start = m.d.NextCycle();
    ASSERT_NE(start, steady_clock::time_point::min());
    steady_clock::time_point now = start;
    const steady_clock::time_point end = start + seconds(5);
    while (now < end) {
      m.d.RunDueCycles(now);
      const steady_clock::time_point next = m.d.NextCycle();
      const auto wait = next <= now ? milliseconds(0) : duration_cast<milliseconds>(next - now) + milliseconds(1);
      now = std::min(end, now + wait + microseconds(300));
    }
    const double due = 5.0 * 100.0 * scale;
    const double ran = m.Word(kCounter);
    EXPECT_LE(std::abs(ran - due), std::max(1.0, due / 100.0)) << ran << " cycles for " << due;
    EXPECT_EQ(log.str().find("cannot keep up"), std::string::npos) << log.str();
  }
  // A server stalled for three seconds at a scale of 100: the ticks of the
  // last second are run, the others given up, and the log says how many.
  DeviceConfig config = Running();
  config.timeScale = 100.0;
  RunModel m(config);
  std::ostringstream log;
  m.d.SetLog(&log);
  ASSERT_TRUE(m.Start(CountingImage()));
  const steady_clock::time_point start = m.d.NextCycle();
  for (steady_clock::time_point now = start + seconds(3); m.d.NextCycle() <= now;) m.d.RunDueCycles(now);
  EXPECT_NE(log.str().find("cannot keep up with --time-scale 100"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("given up"), std::string::npos) << log.str();
  EXPECT_LT(m.Word(kCounter), 30000u);
}

// A program that stood still owes no cycles for the time it stood: after a
// stop (or steps) and a start, the first 100 ms run the ten ticks of 100 ms,
// not the stopped time's in a burst, and nothing says the server fell behind.
TEST_F(DeviceRun, AStartAfterAStopCountsFromWhereTheProgramStood) {
  using namespace std::chrono;
  struct Case {
    const char* name;
    seconds pause;
    bool stepped;
  };
  for (const Case& c : {Case{"stopped 1 s", seconds(1), false}, Case{"stopped 6 s", seconds(6), false},
                        Case{"stepped 3 s", seconds(3), true}}) {
    SCOPED_TRACE(c.name);
    RunModel m(Running());
    std::ostringstream log;
    m.d.SetLog(&log);
    ASSERT_TRUE(m.Start(CountingImage()));
    const steady_clock::time_point start = m.d.NextCycle();
    ASSERT_NE(start, steady_clock::time_point::min());
    m.d.RunDueCycles(start + milliseconds(500));
    const std::uint32_t before = m.Word(kCounter);
    EXPECT_EQ(before, 51u);
    if (c.stepped) {
      ASSERT_EQ(m.Short(104, {0x55}), 0);
      ASSERT_EQ(m.Short(105), 0);
    } else {
      ASSERT_EQ(m.Short(101), 0);
    }
    const std::uint32_t stood = m.Word(kCounter);
    m.d.RunDueCycles(start + milliseconds(500) + c.pause / 2);
    EXPECT_EQ(m.Word(kCounter), stood);
    if (c.stepped)
      ASSERT_EQ(m.Short(104, {0xAA}), 0);
    else
      ASSERT_EQ(m.Short(102), 0);
    const steady_clock::time_point resumed = start + milliseconds(500) + c.pause;
    for (steady_clock::time_point now = resumed; now <= resumed + milliseconds(100); now += milliseconds(5))
      m.d.RunDueCycles(now);
    const std::uint32_t ran = m.Word(kCounter) - stood;
    EXPECT_GE(ran, 10u);
    EXPECT_LE(ran, 11u);
    EXPECT_EQ(log.str().find("cannot keep up"), std::string::npos) << log.str();
    // And then it keeps the pace: one cycle per tick.
    m.d.RunDueCycles(resumed + milliseconds(1100));
    EXPECT_LE(m.Word(kCounter) - stood - ran, 101u);
    EXPECT_GE(m.Word(kCounter) - stood - ran, 99u);
  }
}

TEST_F(DeviceRun, HeldImagesNeverRun) {
  struct Case {
    const char* name;
    bool run;
    std::uint16_t deviceId;
  };
  for (const Case& c : {Case{"the server does not run images", false, 0x2001},
                        Case{"an image of another family", true, 0x1001}}) {
    SCOPED_TRACE(c.name);
    DeviceConfig config = Running();
    config.run = c.run;
    RunModel m(config);
    ASSERT_TRUE(m.Start(CountingImage(c.deviceId)));
    m.d.RunDueCycles(std::chrono::steady_clock::now() + std::chrono::seconds(1));
    ASSERT_EQ(m.Short(104, {0x55}), 0);
    ASSERT_EQ(m.Short(105), 0);
    EXPECT_EQ(m.Word(kCounter), 0u);
    EXPECT_EQ(GetLe32(m.Status().data() + 20) & 0x303, 3u);
    EXPECT_FALSE(m.d.WriteIo(0, {1})) << "no running program, no I/O image";
  }
}

TEST_F(DeviceRun, RunawayCyclesStopTheProgramWithTheirReason) {
  struct Case {
    const char* name;
    std::vector<std::uint16_t> cycle;
    std::uint32_t stateBit;
    std::uint32_t faultAddress;
    const char* logged = nullptr;  // what the log line says of the fault
  };
  const Case cases[] = {
      {"endless loop", {0xE7FE}, 0x100, 0},                                   // b .
      // ldr r0, =the bx; bx r0: a loop of one indirect branch
      {"endless indirect loop", {0x4800, 0x4700, 0x0107, 0x0801}, 0x100, 0},
      {"read outside the map", {0x2000, 0x6800, 0x4770}, 0x200, 0,            // ldr r0, [0]
       "read from 0x00000000 outside the memory map at pc "},
      {"write to flash", {0x4901, 0x6008, 0x4770, 0xBF00, 0x0000, 0x0801}, 0x200, 0x08010000,
       "write to 0x08010000, in the flash, which a program only reads at pc "},
      {"undefined instruction", {0xDEFE}, 0x200, kRunImage + 256 + 4},           // udf #254
      {"stack overflow", {0xB4FF, 0xE7FD}, 0x200, 0, "stack overflow: write to 0x1FFFFF"},  // push {r0-r7}; b back
      // RAM holds data only: its stores bypass the check for overwritten code.
      {"jump into RAM", {0x4801, 0x4700, 0xBF00, 0xBF00, 0x1001, 0x2000}, 0x200, 0x20001000},
      {"jump to address 0", {0x2001, 0x4700}, 0x200, 0},                      // movs r0, #1; bx r0
      {"coprocessor instruction", {0xEE00, 0x0010}, 0x200, kRunImage + 256 + 4},  // mcr p0, 0, r0, c0, c0
      // The translator cannot take this one (ldc2 with write-back to the PC).
      {"untranslatable instruction", {0xFDFF, 0xFFFF}, 0x200, kRunImage + 256 + 4},
      // ldr r0, =kRunImage + 256; bx r0: an even address, the ARM state the M4 lacks.
      {"branch into the ARM state", {0x4800, 0x4700, 0x0100, 0x0801}, 0x200, kRunImage + 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunModel m(Running());
    std::ostringstream log;
    m.d.SetLog(&log);
    ASSERT_TRUE(m.Start(CountingImage(0x2001, c.cycle)));
    ASSERT_EQ(m.Short(104, {0x55}), 0);
    ASSERT_EQ(m.Short(105), 0);
    const RunBytes status = m.Status();
    EXPECT_EQ(GetLe32(status.data() + 20) & 0x303, c.stateBit | 1) << "stopped, and why";
    if (c.faultAddress) {
      EXPECT_EQ(GetLe32(status.data() + 24), c.faultAddress);
    }
    EXPECT_EQ(GetLe16(status.data() + (c.stateBit == 0x100 ? 36 : 38)), 1);
    if (c.logged) {
      EXPECT_NE(log.str().find(c.logged), std::string::npos) << log.str();
    }
    // A start after the stop runs the program again from a cold start.
    ASSERT_EQ(m.Short(102), 0);
    EXPECT_EQ(GetLe32(m.Status().data() + 20) & 0x303, 2u);
  }
}

TEST_F(DeviceRun, ALongCycleWithinItsBudgetRunsOnAndSoDoTheCyclesAfterIt) {
  // Counts r2 down from thirty million before adding one to the counter: long
  // enough that the cycle outlasts the server's look at it, short of the budget.
  const std::vector<std::uint16_t> slow = {0x4A03,           // ldr r2, =30000000
                                           0x3A01, 0xD1FD,   // subs r2, #1; bne back
                                           0x4903,           // ldr r1, =kCounter
                                           0x6808, 0x3001, 0x6008, 0x4770,  // counter += 1; bx lr
                                           0xC380, 0x01C9,
                                           static_cast<std::uint16_t>(kCounter), static_cast<std::uint16_t>(kCounter >> 16)};
  RunModel m(Running(200000000));
  ASSERT_TRUE(m.Start(CountingImage(0x2001, slow)));
  ASSERT_EQ(m.Short(104, {0x55}), 0);
  for (std::uint32_t step = 1; step <= 3; ++step) {
    ASSERT_EQ(m.Short(105), 0);
    EXPECT_EQ(m.Word(kCounter), step);
    EXPECT_EQ(GetLe32(m.Status().data() + 20) & 0x303, 3u) << "still in step mode, neither watchdog nor fault";
  }
}

TEST_F(DeviceRun, StraightCodeOfTwentyThousandInstructionsRunsAsWritten) {
  // No branch from the first instruction to the store, as in a start-up that
  // sets thousands of initial values: one block, which the core must take
  // whole (with the translator's default settings, one of these moves took
  // it about half a minute).
  std::vector<std::uint16_t> code = {0x2005};  // movs r0, #5
  code.insert(code.end(), 20000, 0x0000);      // movs r0, r0
  code.push_back(0x3001);                      // adds r0, #1
  for (std::uint16_t h : {0xF241, 0x0100, 0xF2C2, 0x0100,  // movw r1, #0x1000; movt r1, #0x2000
                          0x6008, 0x4770})                   // str r0, [r1]; bx lr
    code.push_back(h);
  RunModel m(Running(1000000));
  ASSERT_TRUE(m.Start(CountingImage(0x2001, code)));
  ASSERT_EQ(m.Short(104, {0x55}), 0);
  ASSERT_EQ(m.Short(105), 0);
  EXPECT_EQ(m.Word(kCounter), 6u);
  EXPECT_EQ(GetLe32(m.Status().data() + 20) & 0x303, 3u) << "still in step mode, neither watchdog nor fault";
}

TEST_F(DeviceRun, ACoprocessorInstructionEndsItsRunAtOnce) {
  // ldc2 p2, c0, [lr, #-8]! and on to the end of the image, then erased
  // flash: the return address moves back into the firmware's call, and the
  // core ran for ever while the stop was only asked for.
  RunBytes image(256, 0);
  for (int i = 0; i < 4; ++i) {  // the two entries are all the firmware reads of the header
    image[88 + i] = static_cast<std::uint8_t>((kRunImage + 256 + 1) >> (8 * i));
    image[112 + i] = static_cast<std::uint8_t>((kRunImage + 256 + 4 + 1) >> (8 * i));
  }
  for (std::uint16_t h : {0x4770, 0xBF00, 0xFD7E, 0x0202, 0x0202, 0x0202, 0x4928, 0x0049, 0x4D56, 0x414C, 0x4770})
    PutLe(image, h, 2);
  RunBytes ram(0x10000, 0);
  DeviceCpu cpu(ram.data(), orvsim::kRamOrigin, ram.size(), orvsim::kFlashOrigin, 0x20000, orvsim::kFirmwareOrigin);
  cpu.SetBudget(20000);
  std::string why;
  ASSERT_TRUE(cpu.Load(kRunImage, image.data(), image.size(), why)) << why;
  ASSERT_EQ(cpu.Start(true, 0).outcome, DeviceCpu::kDone);
  const DeviceCpu::Result r = cpu.Cycle(10000);
  EXPECT_EQ(r.outcome, DeviceCpu::kFault);
  EXPECT_EQ(r.address, kRunImage + 256 + 4);
  EXPECT_EQ(cpu.Start(true, 0).outcome, DeviceCpu::kDone) << "the core is made again for the next start";
}

TEST_F(DeviceRun, ModuleInputsReachTheProgramAndItsOutputsTheModules) {
  // The cycle copies input 2 of the module in slot 0 to output 3 of the one
  // in slot 1, finding the I/O image through the firmware's vector record.
  constexpr std::uint32_t kIoImageWord = orvsim::kFirmwareOrigin + 16;
  const std::vector<std::uint16_t> copy = {0x4902,   // ldr r1, =kIoImageWord
                                           0x6809,   // ldr r1, [r1]
                                           0x7888,   // ldrb r0, [r1, #2]
                                           0x3120,   // adds r1, #32
                                           0x70C8,   // strb r0, [r1, #3]
                                           0x4770,   // bx lr
                                           static_cast<std::uint16_t>(kIoImageWord),
                                           static_cast<std::uint16_t>(kIoImageWord >> 16)};
  DeviceConfig config = Running();
  config.modules[0] = "ORV-DI8";
  config.modules[1] = "ORV-DO8";
  RunModel m(config);
  const std::uint32_t outputs = config.ioBase + static_cast<std::uint32_t>(kModuleIoStride);
  // Set before the start: the start hands the program every input as it is.
  ASSERT_TRUE(m.d.SetModuleInput(0, 2, true));
  ASSERT_TRUE(m.Start(CountingImage(0x2001, copy)));
  ASSERT_EQ(m.Short(104, {0x55}), 0);
  for (const bool on : {true, false, true}) {
    SCOPED_TRACE(on);
    ASSERT_TRUE(m.d.SetModuleInput(0, 2, on));
    ASSERT_EQ(m.Short(105), 0);
    EXPECT_EQ(m.Word(outputs), on ? 0x01000000u : 0u);
  }
}

TEST_F(DeviceRun, AStoppedCycleNamesTheTaskItsSchedulerRan) {
  // The cycle names its task as the generated scheduler does, then never ends.
  const std::vector<std::uint16_t> named = {
      0x4801, 0x4902, 0x6008, 0xE7FE,  // ldr r0, =name; ldr r1, =kTaskMark; str r0, [r1]; b .
      static_cast<std::uint16_t>(kRunImage + 276), static_cast<std::uint16_t>((kRunImage + 276) >> 16),
      static_cast<std::uint16_t>(kTaskMark), static_cast<std::uint16_t>(kTaskMark >> 16),
      0x6146, 0x7473, 0x2820, 0x614D, 0x6E69, 0x0029};  // "Fast (Main)"
  struct Case {
    const char* name;
    std::vector<std::uint16_t> cycle;
    const char* where;
  };
  for (const Case& c : {Case{"a named task", named, "watchdog in task Fast (Main): "},
                        Case{"nothing named", {0xE7FE}, "watchdog in the cycle's tasks (resource__): "}}) {
    SCOPED_TRACE(c.name);
    RunModel m(Running());
    std::ostringstream log;
    m.d.SetLog(&log);
    ASSERT_TRUE(m.Start(CountingImage(0x2001, c.cycle)));
    ASSERT_EQ(m.Short(104, {0x55}), 0);
    ASSERT_EQ(m.Short(105), 0);
    EXPECT_NE(log.str().find(c.where), std::string::npos) << log.str();
    EXPECT_EQ(m.StopWords().rfind(c.where, 0), 0u) << m.StopWords();
  }
}

// The run-time library's report of a subscript outside its array stops the
// program as a fault does, and the log names the POU and the ST line.
TEST_F(DeviceRun, ASubscriptFaultStopsTheProgramNamingThePouAndLine) {
  const std::vector<std::uint16_t> fault = {
      0x4801, 0x210C, 0xDF49, 0xE7FE,  // ldr r0, =name; movs r1, #12; svc #0x49; b .
      static_cast<std::uint16_t>(kRunImage + 272), static_cast<std::uint16_t>((kRunImage + 272) >> 16),
      0x414D, 0x4E49, 0x0000};  // "MAIN"
  RunModel m(Running());
  std::ostringstream log;
  m.d.SetLog(&log);
  ASSERT_TRUE(m.Start(CountingImage(0x2001, fault)));
  ASSERT_EQ(m.Short(104, {0x55}), 0);
  ASSERT_EQ(m.Short(105), 0);
  const RunBytes status = m.Status();
  EXPECT_EQ(GetLe32(status.data() + 20) & 0x303, 0x201u) << "stopped by a fault";
  EXPECT_EQ(GetLe32(status.data() + 24), kRunImage + 256 + 8) << "at the report's call";
  const std::string words = "fault in the cycle's tasks (resource__): index outside its array in MAIN, ST line 12";
  EXPECT_NE(log.str().find(words), std::string::npos) << log.str();
  // A client reads the same words from the device; a new start clears them.
  EXPECT_EQ(m.StopWords().rfind(words, 0), 0u) << m.StopWords();
  ASSERT_EQ(m.Short(104, {0xAA}), 0);
  ASSERT_EQ(m.Short(102), 0);
  EXPECT_EQ(m.StopWords(), "");
}

TEST_F(DeviceRun, IoImageWritesStayInsideIt) {
  RunModel m(Running());
  ASSERT_TRUE(m.Start(CountingImage()));
  EXPECT_TRUE(m.d.WriteIo(0, {1, 2, 3}));
  EXPECT_TRUE(m.d.WriteIo(255, {9}));
  EXPECT_FALSE(m.d.WriteIo(255, {9, 9}));
  EXPECT_FALSE(m.d.WriteIo(0x10000, {1}));
}

}  // namespace
