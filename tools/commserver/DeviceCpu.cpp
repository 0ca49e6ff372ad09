#include "commserver/DeviceCpu.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

#if defined(ORV_HAVE_UNICORN) && defined(ORV_HAVE_FIRMWARE)
#include <unicorn/unicorn.h>
#define ORV_CPU 1
#endif

namespace commserver {

#ifdef ORV_CPU

// The firmware image, built with the ARM cross toolchain and linked in.
extern const std::uint8_t kOrvsimFirmware[];
extern const std::size_t kOrvsimFirmwareSize;

namespace {

// Kept in step with the firmware's register page and vector record.
constexpr std::uint32_t kRegsBase = 0x400F0000u;
constexpr std::size_t kRegsSize = 0x1000;
constexpr std::uint32_t kRegCommand = 0, kRegHeader = 4, kRegTimeLo = 8, kRegTimeHi = 12, kRegCycles = 16;
constexpr std::uint32_t kColdStart = 1, kWarmStart = 2, kCycle = 3;
constexpr std::uint32_t kVectorMark = 0x4D495356u;
constexpr std::size_t kVectorRecord = 24;
// Unicorn's own timeout starts a thread per run, which costs more than a
// whole cycle; the watch below is one thread for the core's lifetime.
constexpr std::uint64_t kRunTimeoutUs = 0;
// A run still going after one to two of these is stopped and continued with
// its instruction budget counted. Far above any sound cycle, and the watch
// thread wakes only this often.
constexpr auto kWatchPeriod = std::chrono::milliseconds(10);
// The idle point is a supervisor call: the core stops on the exception.
// Unicorn's exit addresses would do it too, but it throws away the code it
// translated around an exit after every run, and re-translating that cost
// more than the program's own cycle.
constexpr std::uint32_t kSupervisorCall = 2;
constexpr std::uint32_t kSvcLength = 2;
// Where a run would end if nothing else ended it: nothing is mapped there, so
// an image that jumps to it is a fault like any other fetch outside the map.
constexpr std::uint64_t kNoExit = 0;

std::uint32_t Le32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}
void PutLe32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string Hex(std::uint64_t v) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s = "0x";
  for (int shift = 28; shift >= 0; shift -= 4) s += digits[(v >> shift) & 0xF];
  return s;
}

}  // namespace

struct DeviceCpu::Engine {
  uc_engine* uc = nullptr;
  uc_hook memHook = 0, writeHook = 0, intrHook = 0;
  alignas(4096) std::uint8_t regs[kRegsSize] = {};
  std::uint8_t* ram = nullptr;
  std::uint32_t ramBase = 0;
  std::uint32_t ramSize = 0;
  std::uint32_t idleReturn = 0;  // the address after the idle point's call
  bool idle = false;
  bool badAccess = false;
  std::uint64_t badAddress = 0;
  int badType = 0;
  bool interrupt = false;
  std::uint32_t intno = 0;
  std::uint64_t counted = 0;  // instructions of a counted run
  std::uint64_t budget = 0;
  bool exhausted = false;

  ~Engine() {
    if (uc) uc_close(uc);
  }

  static bool OnInvalid(uc_engine*, uc_mem_type type, std::uint64_t address, int, std::int64_t, void* self) {
    auto* e = static_cast<Engine*>(self);
    if (!e->badAccess) {
      e->badAccess = true;
      e->badAddress = address;
      e->badType = type;
    }
    return false;
  }
  // Unicorn 2.0 sends every store to writable RAM through its check for
  // overwritten code, which allocates and frees on each store: most of a
  // cycle went there. The RAM and the register page are mapped read-only
  // instead and their stores land here, one call each; no code runs from
  // either, so nothing needs the check.
  static bool OnWrite(uc_engine* uc, uc_mem_type type, std::uint64_t address, int size, std::int64_t value,
                      void* self) {
    auto* e = static_cast<Engine*>(self);
    // The core is little-endian, as is every host this server builds on.
    static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the RAM image is little-endian");
    const auto width = static_cast<std::uint64_t>(size);
    if (size >= 1 && size <= 8) {
      if (address >= e->ramBase && address - e->ramBase + width <= e->ramSize) {
        std::memcpy(e->ram + (address - e->ramBase), &value, width);
        return true;
      }
      if (address >= kRegsBase && address - kRegsBase + width <= kRegsSize) {
        std::memcpy(e->regs + (address - kRegsBase), &value, width);
        return true;
      }
    }
    return OnInvalid(uc, type, address, size, value, self);
  }
  static void OnCount(uc_engine* uc, std::uint64_t, std::uint32_t, void* self) {
    auto* e = static_cast<Engine*>(self);
    if (++e->counted > e->budget && !e->exhausted) {
      e->exhausted = true;
      uc_emu_stop(uc);
    }
  }
  static void OnInterrupt(uc_engine* uc, std::uint32_t intno, void* self) {
    auto* e = static_cast<Engine*>(self);
    std::uint32_t pc = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    if (intno == kSupervisorCall && (pc & ~1u) == e->idleReturn) {
      e->idle = true;
      uc_emu_stop(uc);
      return;
    }
    e->interrupt = true;
    e->intno = intno;
    uc_emu_stop(uc);
  }
};

// Unicorn counts a budget with a hook on every instruction, which halves the
// speed of every cycle. Sound cycles end long before the watch looks, so they
// run uncounted; the watch stops a run it sees twice in a row, and Resume
// continues that one counted.
struct DeviceCpu::Watch {
  std::mutex mutex;
  std::condition_variable wake;
  bool quitting = false;
  uc_engine* running = nullptr;  // null between runs
  std::uint64_t runs = 0;
  bool stopped = false;
  std::thread thread;

  Watch() : thread([this] { Loop(); }) {}
  ~Watch() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      quitting = true;
    }
    wake.notify_one();
    thread.join();
  }
  void Loop() {
    std::unique_lock<std::mutex> lock(mutex);
    std::uint64_t seen = ~std::uint64_t{0};
    while (!wake.wait_for(lock, kWatchPeriod, [this] { return quitting; })) {
      // Asked again on every look: a stop that comes before Unicorn has
      // begun the run is lost.
      if (running && runs == seen) {
        stopped = true;
        uc_emu_stop(running);
      }
      seen = runs;
    }
  }
  void Begin(uc_engine* uc) {
    std::lock_guard<std::mutex> lock(mutex);
    running = uc;
    ++runs;
    stopped = false;
  }
  bool End() {
    std::lock_guard<std::mutex> lock(mutex);
    running = nullptr;
    return stopped;
  }
};

bool DeviceCpu::Available() { return true; }

DeviceCpu::DeviceCpu(std::uint8_t* ram, std::uint32_t ramBase, std::size_t ramSize, std::uint32_t flashBase,
                     std::size_t flashSize)
    : ram_(ram), ramBase_(ramBase), ramSize_(ramSize), flashBase_(flashBase), flashSize_(flashSize) {}

DeviceCpu::~DeviceCpu() = default;

bool DeviceCpu::Load(std::uint32_t address, const std::uint8_t* image, std::size_t length, std::string& why) {
  loaded_ = false;
  engine_.reset();
  const std::uint8_t* fw = kOrvsimFirmware;
  if (kOrvsimFirmwareSize < kVectorRecord || Le32(fw + 8) != kVectorMark) {
    why = "the firmware carries no vector record";
    return false;
  }
  const std::uint32_t fwBase = flashBase_;
  if (flashSize_ % 4096 || ramSize_ % 4096 || ramBase_ % 4096 || flashBase_ % 4096) {
    why = "flash or RAM is not mapped in whole pages";
    return false;
  }
  if (address < fwBase + kOrvsimFirmwareSize || std::uint64_t{address} + length > std::uint64_t{flashBase_} + flashSize_) {
    why = "the image at " + Hex(address) + " overlaps the firmware or leaves the flash";
    return false;
  }
  const std::uint32_t io = Le32(fw + 16), ioSize = Le32(fw + 20);
  if (io < ramBase_ || std::uint64_t{io} + ioSize > std::uint64_t{ramBase_} + ramSize_) {
    why = "the firmware's I/O image lies outside the RAM";
    return false;
  }

  auto engine = std::make_unique<Engine>();
  if (uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &engine->uc) != UC_ERR_OK) {
    why = "the emulator did not start";
    return false;
  }
  uc_engine* uc = engine->uc;
  engine->ram = ram_;
  engine->ramBase = ramBase_;
  engine->ramSize = static_cast<std::uint32_t>(ramSize_);
  engine->idleReturn = (Le32(fw + 12) & ~1u) + kSvcLength;
  uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M4);
  // The RAM and the register page are mapped writable and then protected:
  // only protecting them makes Unicorn drop the stores it passed to OnWrite
  // instead of storing them a second time the slow way.
  bool ok = uc_mem_map(uc, flashBase_, flashSize_, UC_PROT_READ | UC_PROT_EXEC) == UC_ERR_OK &&
            uc_mem_map_ptr(uc, ramBase_, ramSize_, UC_PROT_ALL, ram_) == UC_ERR_OK &&
            uc_mem_protect(uc, ramBase_, ramSize_, UC_PROT_READ) == UC_ERR_OK &&
            uc_mem_map_ptr(uc, kRegsBase, kRegsSize, UC_PROT_ALL, engine->regs) == UC_ERR_OK &&
            uc_mem_protect(uc, kRegsBase, kRegsSize, UC_PROT_READ) == UC_ERR_OK &&
            uc_mem_write(uc, fwBase, fw, kOrvsimFirmwareSize) == UC_ERR_OK &&
            uc_mem_write(uc, address, image, length) == UC_ERR_OK &&
            uc_hook_add(uc, &engine->memHook,
                        UC_HOOK_MEM_UNMAPPED | UC_HOOK_MEM_READ_PROT | UC_HOOK_MEM_FETCH_PROT,
                        reinterpret_cast<void*>(&Engine::OnInvalid), engine.get(), 1, 0) == UC_ERR_OK &&
            uc_hook_add(uc, &engine->writeHook, UC_HOOK_MEM_WRITE_PROT, reinterpret_cast<void*>(&Engine::OnWrite),
                        engine.get(), 1, 0) == UC_ERR_OK &&
            uc_hook_add(uc, &engine->intrHook, UC_HOOK_INTR, reinterpret_cast<void*>(&Engine::OnInterrupt),
                        engine.get(), 1, 0) == UC_ERR_OK;
  if (!ok) {
    why = "the memory map could not be set up";
    return false;
  }
  engine_ = std::move(engine);
  header_ = address;
  io_ = ram_ + (io - ramBase_);
  ioSize_ = ioSize;
  loaded_ = true;
  broken_ = true;  // the reset handler has not run yet
  return true;
}

DeviceCpu::Result DeviceCpu::Resume(std::uint32_t from) {
  Engine& e = *engine_;
  e.idle = false;
  e.badAccess = false;
  e.interrupt = false;
  e.exhausted = false;
  if (!watch_) watch_ = std::make_unique<Watch>();
  watch_->Begin(e.uc);
  uc_err err = uc_emu_start(e.uc, from | 1u, kNoExit, kRunTimeoutUs, 0);
  const bool longRun = watch_->End();
  std::uint32_t pc = 0;
  uc_reg_read(e.uc, UC_ARM_REG_PC, &pc);
  Result r;
  if (err == UC_ERR_OK && e.idle && !e.badAccess && !e.interrupt) return r;
  if (err == UC_ERR_OK && longRun && !e.badAccess && !e.interrupt) {
    // Code translated before the counting hook has no call to it, so the
    // flash's translations go before the counted run and after it: Unicorn's
    // own count would drop all translations when it is switched off, which
    // took seconds here.
    const std::uint64_t flashEnd = std::uint64_t{flashBase_} + flashSize_;
    uc_hook counter = 0;
    e.counted = 0;
    e.budget = budget_;
    // Without the hook it cannot be counted: it stops as if its budget ran out.
    if (uc_hook_add(e.uc, &counter, UC_HOOK_CODE, reinterpret_cast<void*>(&Engine::OnCount), &e, 1, 0) == UC_ERR_OK) {
      uc_ctl_remove_cache(e.uc, std::uint64_t{flashBase_}, flashEnd);
      err = uc_emu_start(e.uc, pc | 1u, kNoExit, kRunTimeoutUs, 0);
      uc_hook_del(e.uc, counter);
      uc_ctl_remove_cache(e.uc, std::uint64_t{flashBase_}, flashEnd);
      uc_reg_read(e.uc, UC_ARM_REG_PC, &pc);
      if (err == UC_ERR_OK && e.idle && !e.badAccess && !e.interrupt) return r;
    }
  }
  broken_ = true;
  if (!e.badAccess && !e.interrupt && err == UC_ERR_OK && (pc & ~1u) == kNoExit) {
    e.badAccess = true;
    e.badAddress = kNoExit;
    e.badType = UC_MEM_FETCH_UNMAPPED;
  }
  if (e.badAccess) {
    r.outcome = kFault;
    r.address = static_cast<std::uint32_t>(e.badAddress);
    const bool fetch = e.badType == UC_MEM_FETCH_UNMAPPED || e.badType == UC_MEM_FETCH_PROT;
    const bool write = e.badType == UC_MEM_WRITE_UNMAPPED || e.badType == UC_MEM_WRITE_PROT;
    r.why = std::string(fetch ? "instruction fetch from " : write ? "write to " : "read from ") + Hex(r.address) +
            " outside the memory map at pc " + Hex(pc);
  } else if (err != UC_ERR_OK || e.interrupt) {
    r.outcome = kFault;
    r.address = pc;
    r.why = e.interrupt ? "exception " + std::to_string(e.intno) + " at pc " + Hex(pc)
                        : std::string(uc_strerror(err)) + " at pc " + Hex(pc);
  } else {
    r.outcome = kWatchdog;
    r.address = pc;
    r.instructions = budget_;
    r.why = "no end within its budget of " + std::to_string(budget_) + " instructions, at pc " + Hex(pc);
  }
  return r;
}

DeviceCpu::Result DeviceCpu::Run(std::uint32_t command, std::int64_t timeUs) {
  Engine& e = *engine_;
  PutLe32(e.regs + kRegCommand, command);
  PutLe32(e.regs + kRegHeader, header_);
  PutLe32(e.regs + kRegTimeLo, static_cast<std::uint32_t>(timeUs));
  PutLe32(e.regs + kRegTimeHi, static_cast<std::uint32_t>(static_cast<std::uint64_t>(timeUs) >> 32));
  std::uint32_t lr = 0;
  uc_reg_read(e.uc, UC_ARM_REG_LR, &lr);
  return Resume(lr);
}

DeviceCpu::Result DeviceCpu::Start(bool cold, std::int64_t timeUs) {
  Result r;
  if (!loaded_) {
    r.outcome = kFault;
    r.why = "no image loaded";
    return r;
  }
  // Every start goes through the reset handler: after a fault or an
  // exhausted budget the core's registers and stack are the program's ruins.
  Engine& e = *engine_;
  std::uint32_t sp = Le32(kOrvsimFirmware), reset = Le32(kOrvsimFirmware + 4);
  std::uint32_t lr = 0xFFFFFFFFu, xpsr = 0x01000000u;
  uc_reg_write(e.uc, UC_ARM_REG_SP, &sp);
  uc_reg_write(e.uc, UC_ARM_REG_LR, &lr);
  uc_reg_write(e.uc, UC_ARM_REG_XPSR, &xpsr);
  PutLe32(e.regs + kRegCycles, 0);
  r = Resume(reset);
  if (r.outcome != kDone) {
    r.why = "firmware start-up: " + r.why;
    return r;
  }
  broken_ = false;
  return Run(cold ? kColdStart : kWarmStart, timeUs);
}

DeviceCpu::Result DeviceCpu::Cycle(std::int64_t timeUs) {
  if (!loaded_ || broken_) {
    Result r;
    r.outcome = kFault;
    r.why = "the application is not started";
    return r;
  }
  return Run(kCycle, timeUs);
}

std::uint32_t DeviceCpu::Cycles() const { return engine_ ? Le32(engine_->regs + kRegCycles) : 0; }

#else

struct DeviceCpu::Engine {};
struct DeviceCpu::Watch {};

bool DeviceCpu::Available() { return false; }

DeviceCpu::DeviceCpu(std::uint8_t* ram, std::uint32_t ramBase, std::size_t ramSize, std::uint32_t flashBase,
                     std::size_t flashSize)
    : ram_(ram), ramBase_(ramBase), ramSize_(ramSize), flashBase_(flashBase), flashSize_(flashSize) {}
DeviceCpu::~DeviceCpu() = default;
bool DeviceCpu::Load(std::uint32_t, const std::uint8_t*, std::size_t, std::string& why) {
  why = "this build has no emulator";
  return false;
}
DeviceCpu::Result DeviceCpu::Start(bool, std::int64_t) {
  Result r;
  r.outcome = kFault;
  r.why = "this build has no emulator";
  return r;
}
DeviceCpu::Result DeviceCpu::Cycle(std::int64_t t) { return Start(false, t); }
std::uint32_t DeviceCpu::Cycles() const { return 0; }
DeviceCpu::Result DeviceCpu::Resume(std::uint32_t) { return Start(false, 0); }
DeviceCpu::Result DeviceCpu::Run(std::uint32_t, std::int64_t) { return Start(false, 0); }

#endif

}  // namespace commserver
