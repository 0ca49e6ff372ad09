#include "commserver/DeviceCpu.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <vector>

#if defined(ORV_HAVE_DYNARMIC) && defined(ORV_HAVE_FIRMWARE)
#include <dynarmic/interface/A32/a32.h>
#include <dynarmic/interface/A32/config.h>
#include <dynarmic/interface/A32/coprocessor.h>

#include <csetjmp>
#include <deque>
#include <mutex>
#if defined(__SANITIZE_ADDRESS__)
#define ORV_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_LEAK_CHECKED 1
#endif
#endif
#ifdef ORV_LEAK_CHECKED
#include <sanitizer/lsan_interface.h>
#endif
#define ORV_CPU 1
#endif

namespace commserver {

#ifdef ORV_CPU

// The firmware image, built with the ARM cross toolchain and linked in.
extern const std::uint8_t kOrvsimFirmware[];
extern const std::size_t kOrvsimFirmwareSize;

namespace {

using Dynarmic::A32::UserConfig;
using Dynarmic::A32::VAddr;

// Kept in step with the firmware's register page and vector record.
constexpr std::uint32_t kRegsBase = 0x400F0000u;
constexpr std::size_t kRegsSize = 0x1000;
constexpr std::uint32_t kRegCommand = 0, kRegHeader = 4, kRegTimeLo = 8, kRegTimeHi = 12, kRegCycles = 16;
constexpr std::uint32_t kColdStart = 1, kWarmStart = 2, kCycle = 3;
constexpr std::uint32_t kVectorMark = 0x4D495356u;
constexpr std::size_t kVectorRecord = 24;
// The idle point is `svc #0x56`: the core stops on that call and on no other.
constexpr std::uint32_t kIdleCall = 0x56;
// The run-time library's report of a subscript outside its array: the
// application stops there, as on any other fault.
constexpr std::uint32_t kIndexFaultCall = 0x49;
constexpr std::uint32_t kSvcLength = 2;
// The M profile's supervisor-call exception number, as a fault names it.
constexpr std::uint32_t kSupervisorCall = 2;
// Thumb state in user mode: the M profile has no other instruction set and
// nothing here needs a privileged mode.
constexpr std::uint32_t kThumbUserPsr = 0x00000030u;
// Translated code for one image; the cache starts again when it fills.
constexpr std::size_t kCodeCache = 16u << 20;
constexpr std::size_t kPage = std::size_t{1} << UserConfig::PAGE_BITS;

// How a run stopped, besides running out of its budget.
constexpr auto kHaltIdle = Dynarmic::HaltReason::UserDefined1;
constexpr auto kHaltFault = Dynarmic::HaltReason::UserDefined2;

enum class Access { kFetch, kRead, kWrite };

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

thread_local sigjmp_buf* t_escape = nullptr;
std::terminate_handler g_chained = nullptr;

// Back to the start of the run on this thread, if one is going on.
void LeaveRun() {
  if (sigjmp_buf* to = t_escape) {
    t_escape = nullptr;
    siglongjmp(*to, 1);
  }
}

[[noreturn]] void EscapeOnTerminate() {
  LeaveRun();
  if (g_chained) g_chained();
  std::abort();
}

// What a sanitizer build would report as leaked when a run is given up is
// the translator's, and expected.
struct LeakCheckPause {
#ifdef ORV_LEAK_CHECKED
  LeakCheckPause() { __lsan_disable(); }
  ~LeakCheckPause() { __lsan_enable(); }
#endif
};

}  // namespace

// RAM and the register page are reached straight through the page table, so
// the translated code loads and stores them without leaving it. Flash is not
// in the table: its reads come here, and a store to it is a fault like any
// access outside the map. Code is fetched from flash only.
struct DeviceCpu::Engine final : Dynarmic::A32::UserCallbacks {
  using PageTable = std::array<std::uint8_t*, UserConfig::NUM_PAGE_TABLE_ENTRIES>;
  struct FreePages {
    void operator()(PageTable* t) const { std::free(t); }
  };

  // Eight megabytes of pointers, nearly all null: calloc leaves the
  // untouched pages unmapped.
  std::unique_ptr<PageTable, FreePages> pages{static_cast<PageTable*>(std::calloc(1, sizeof(PageTable)))};
  alignas(4096) std::uint8_t regs[kRegsSize] = {};
  std::vector<std::uint8_t> flashCopy;  // what the core runs, apart from the device's own flash
  const std::uint8_t* flash = nullptr;
  std::uint32_t flashBase = 0;
  std::uint32_t flashSize = 0;
  std::uint8_t* ram = nullptr;
  std::uint32_t ramBase = 0;
  std::uint32_t ramSize = 0;
  std::uint32_t idleReturn = 0;  // the address after the idle point's call
  std::uint64_t ticks = 0;       // instructions the run may still take
  bool idle = false;
  bool badAccess = false;
  Access badType = Access::kRead;
  std::uint32_t badAddress = 0;
  std::uint32_t badSp = 0;  // the stack pointer at the bad access
  bool exception = false;
  std::uint32_t exceptionPc = 0;
  std::string exceptionWhat;
  UserConfig config;  // a core that had to be given up is made again from it
  // Last, so that it goes first: it points into everything above.
  std::unique_ptr<Dynarmic::A32::Jit> jit;

  std::uint8_t* Data(VAddr a, std::size_t n) {
    if (a >= ramBase && std::uint64_t{a} - ramBase + n <= ramSize) return ram + (a - ramBase);
    if (a >= kRegsBase && std::uint64_t{a} - kRegsBase + n <= kRegsSize) return regs + (a - kRegsBase);
    return nullptr;
  }
  const std::uint8_t* Flash(VAddr a, std::size_t n) const {
    return a >= flashBase && std::uint64_t{a} - flashBase + n <= flashSize ? flash + (a - flashBase) : nullptr;
  }
  void Bad(Access type, VAddr a) {
    if (!badAccess && !exception) {
      badAccess = true;
      badType = type;
      badAddress = a;
      badSp = jit->Regs()[13];
    }
    jit->HaltExecution(kHaltFault);
  }
  // What the access outside the map was, in words a program's author knows:
  // a store to the flash, the stack run out of the bottom of the RAM, or
  // another address outside the map.
  std::string BadAccessWhy(std::uint32_t pc) const {
    const std::string at = " at pc " + Hex(badType == Access::kFetch ? badAddress : pc);
    if (badType == Access::kWrite && Flash(badAddress, 1))
      return "write to " + Hex(badAddress) + ", in the flash, which a program only reads" + at;
    // Below the RAM by no more than a stack frame, with the stack pointer
    // there: the stack grew past the RAM's start.
    constexpr std::uint32_t kFrame = 256;
    if (badType == Access::kWrite && badAddress < ramBase && ramBase - badAddress <= kFrame &&
        badSp < ramBase + kFrame)
      return "stack overflow: write to " + Hex(badAddress) + ", below the RAM, with the stack at " + Hex(badSp) + at;
    return std::string(badType == Access::kFetch   ? "instruction fetch from "
                       : badType == Access::kWrite ? "write to "
                                                   : "read from ") +
           Hex(badAddress) + " outside the memory map" + at;
  }
  // The core is little-endian, as is every host this server builds on.
  static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the memory images are little-endian");
  template <typename T>
  T Read(VAddr a) {
    T v{};
    if (const std::uint8_t* p = Data(a, sizeof v)) {
      std::memcpy(&v, p, sizeof v);
    } else if (const std::uint8_t* f = Flash(a, sizeof v)) {
      std::memcpy(&v, f, sizeof v);
    } else {
      Bad(Access::kRead, a);
    }
    return v;
  }
  template <typename T>
  void Write(VAddr a, T v) {
    if (std::uint8_t* p = Data(a, sizeof v)) {
      std::memcpy(p, &v, sizeof v);
    } else {
      Bad(Access::kWrite, a);
    }
  }

  std::optional<std::uint32_t> MemoryReadCode(VAddr a) override {
    if (const std::uint8_t* f = Flash(a, 4)) return Le32(f);
    // A Thumb instruction of two bytes may end the flash.
    if (const std::uint8_t* half = Flash(a, 2)) return std::uint32_t{half[0]} | std::uint32_t{half[1]} << 8;
    return std::nullopt;
  }
  std::uint8_t MemoryRead8(VAddr a) override { return Read<std::uint8_t>(a); }
  std::uint16_t MemoryRead16(VAddr a) override { return Read<std::uint16_t>(a); }
  std::uint32_t MemoryRead32(VAddr a) override { return Read<std::uint32_t>(a); }
  std::uint64_t MemoryRead64(VAddr a) override { return Read<std::uint64_t>(a); }
  void MemoryWrite8(VAddr a, std::uint8_t v) override { Write(a, v); }
  void MemoryWrite16(VAddr a, std::uint16_t v) override { Write(a, v); }
  void MemoryWrite32(VAddr a, std::uint32_t v) override { Write(a, v); }
  void MemoryWrite64(VAddr a, std::uint64_t v) override { Write(a, v); }
  // Lets the translator fold the literal pools' loads into constants.
  bool IsReadOnlyMemory(VAddr a) override { return Flash(a, 4) != nullptr; }

  void InterpreterFallback(VAddr pc, std::size_t) override { Raise(pc, "an instruction the core cannot run"); }
  void CallSVC(std::uint32_t swi) override {
    const std::uint32_t pc = jit->Regs()[15];
    if (swi == kIdleCall && pc == idleReturn) {
      idle = true;
      jit->HaltExecution(kHaltIdle);
      return;
    }
    if (swi == kIndexFaultCall) {
      // r0 holds the POU's C name, r1 the line of its ST body.
      Raise(pc - kSvcLength, "index outside its array in " + Text(jit->Regs()[0]) + ", ST line " +
                                 std::to_string(jit->Regs()[1]));
      return;
    }
    Raise(pc - kSvcLength, "exception " + std::to_string(kSupervisorCall));
  }
  // A zero-ended text of the image or the RAM for a log line: at most 64
  // characters, '?' for a byte no line should hold.
  std::string Text(VAddr a) {
    std::string out;
    for (; out.size() < 64; ++a) {
      const std::uint8_t* p = Flash(a, 1);
      if (!p) p = Data(a, 1);
      if (!p || *p == 0) break;
      out += *p < 0x20 || *p > 0x7E ? '?' : static_cast<char>(*p);
    }
    return out.empty() ? std::string("?") : out;
  }
  void ExceptionRaised(VAddr pc, Dynarmic::A32::Exception what) override {
    using E = Dynarmic::A32::Exception;
    if (what == E::NoExecuteFault) {
      Bad(Access::kFetch, pc);
    } else {
      // Hints are not reported (the translator runs them as no operation),
      // so whatever comes here is an instruction the M4 would fault on.
      Raise(pc, what == E::Breakpoint ? "breakpoint" : "undefined instruction");
    }
  }
  void Raise(std::uint32_t pc, std::string what) {
    Note(pc, std::move(what));
    jit->HaltExecution(kHaltFault);
  }
  void Note(std::uint32_t pc, std::string what) {
    if (!badAccess && !exception) {
      exception = true;
      exceptionPc = pc;
      exceptionWhat = std::move(what);
    }
  }
  // The address of the instruction being translated: what a refusal below
  // names, since neither the translator nor its callbacks pass it on.
  std::uint32_t translating = 0;
  // An M4 has no ARM state: a branch to an even address faults there. The
  // translator would take it as interworking, so such code is refused as it
  // is translated, and the translation is dropped after the run so that it
  // is refused again the next time.
  bool dropTranslations = false;
  void PreCodeTranslationHook(bool thumb, VAddr pc, Dynarmic::A32::IREmitter&) override {
    translating = pc;
    if (!thumb) {
      Raise(pc, "instruction fetch in the ARM state");
      dropTranslations = true;
      return;
    }
    const std::uint8_t* f = Flash(pc, 2);
    if (!f) return;
    const unsigned first = f[0] | f[1] << 8;
    if ((first & 0xF800u) >= 0xE800u) {  // a 32-bit instruction
      // A coprocessor instruction reaches its coprocessor only once the whole
      // block is translated, in the block's order: its address waits here.
      const std::uint8_t* g = Flash(pc + 2, 2);
      const unsigned second = g ? g[0] | g[1] << 8 : 0;
      const bool coprocessorSpace = (first & 0xEC00u) == 0xEC00u;
      const bool simd = (first & 0xEF00u) == 0xEF00u;
      const bool floatingPoint = ((second >> 8) & 0xEu) == 0xAu;  // coprocessors 10 and 11
      if (coprocessorSpace && !simd && !floatingPoint) coprocessorAt.push_back(pc);
    }
  }

  // The translator stops the process when it emits a coprocessor instruction
  // for a coprocessor it was not given, so every slot has one that takes each
  // such instruction as a call to Refuse: the fault an M4 raises for it, at
  // run time and at the instruction's own address.
  struct Refusal {
    Engine* engine;
    std::uint32_t pc;
  };
  std::deque<Refusal> refusals;  // one per translated coprocessor instruction
  // A halt asked for from here is not always honoured before the program
  // runs on, so the run is left at once, as when the translator gives up.
  static std::uint64_t Refuse(void* arg, std::uint32_t, std::uint32_t) {
    auto* r = static_cast<Refusal*>(arg);
    r->engine->Note(r->pc, "undefined instruction");
    LeaveRun();
    return 0;
  }
  std::deque<std::uint32_t> coprocessorAt;
  Dynarmic::A32::Coprocessor::Callback Refused() {
    std::uint32_t pc = translating;
    if (!coprocessorAt.empty()) {
      pc = coprocessorAt.front();
      coprocessorAt.pop_front();
    }
    refusals.push_back({this, pc});
    return {&Engine::Refuse, &refusals.back()};
  }
  class RefusingCoprocessor final : public Dynarmic::A32::Coprocessor {
   public:
    explicit RefusingCoprocessor(Engine* e) : e_(e) {}
    std::optional<Callback> CompileInternalOperation(bool, unsigned, Dynarmic::A32::CoprocReg, Dynarmic::A32::CoprocReg,
                                                     Dynarmic::A32::CoprocReg, unsigned) override {
      return e_->Refused();
    }
    CallbackOrAccessOneWord CompileSendOneWord(bool, unsigned, Dynarmic::A32::CoprocReg, Dynarmic::A32::CoprocReg,
                                               unsigned) override {
      return e_->Refused();
    }
    CallbackOrAccessTwoWords CompileSendTwoWords(bool, unsigned, Dynarmic::A32::CoprocReg) override {
      return e_->Refused();
    }
    CallbackOrAccessOneWord CompileGetOneWord(bool, unsigned, Dynarmic::A32::CoprocReg, Dynarmic::A32::CoprocReg,
                                              unsigned) override {
      return e_->Refused();
    }
    CallbackOrAccessTwoWords CompileGetTwoWords(bool, unsigned, Dynarmic::A32::CoprocReg) override {
      return e_->Refused();
    }
    std::optional<Callback> CompileLoadWords(bool, bool, Dynarmic::A32::CoprocReg, std::optional<std::uint8_t>) override {
      return e_->Refused();
    }
    std::optional<Callback> CompileStoreWords(bool, bool, Dynarmic::A32::CoprocReg, std::optional<std::uint8_t>) override {
      return e_->Refused();
    }

   private:
    Engine* e_;
  };

  bool Make(std::string& why) {
    jit.reset();
    refusals.clear();
    coprocessorAt.clear();
    try {
      jit = std::make_unique<Dynarmic::A32::Jit>(config);
    } catch (const std::exception& e) {
      why = std::string("the emulator did not start: ") + e.what();
      return false;
    }
    return true;
  }
  // Runs the core, and comes back false if the run had to be left where it
  // stood: when the translator would have ended the process (its own checks
  // end in std::terminate), or at a coprocessor instruction. What the
  // translator held for the run is lost, and the core must not be run again.
  bool RunGuarded();

  // The budget is counted in instructions, one tick each, and checked between
  // translated blocks: a loop that never ends still ends its run.
  void AddTicks(std::uint64_t n) override { ticks = n < ticks ? ticks - n : 0; }
  std::uint64_t GetTicksRemaining() override { return ticks; }
};

bool DeviceCpu::Engine::RunGuarded() {
  static std::once_flag installed;
  std::call_once(installed, [] { g_chained = std::set_terminate(EscapeOnTerminate); });
  [[maybe_unused]] LeakCheckPause pause;
  sigjmp_buf escape;
  if (sigsetjmp(escape, 0) != 0) return false;
  t_escape = &escape;
  jit->Run();
  t_escape = nullptr;
  return true;
}

bool DeviceCpu::Available() { return true; }


bool DeviceCpu::Load(std::uint32_t address, const std::uint8_t* image, std::size_t length, std::string& why) {
  loaded_ = false;
  engine_.reset();
  const std::uint8_t* fw = kOrvsimFirmware;
  if (kOrvsimFirmwareSize < kVectorRecord || Le32(fw + 8) != kVectorMark) {
    why = "the firmware carries no vector record";
    return false;
  }
  const std::uint64_t flashEnd = std::uint64_t{flashBase_} + flashSize_;
  if (flashSize_ % kPage || ramSize_ % kPage || ramBase_ % kPage || flashBase_ % kPage ||
      std::uint64_t{ramBase_} + ramSize_ > std::uint64_t{1} << 32 || ramSize_ == 0 ||
      (kRegsBase < std::uint64_t{ramBase_} + ramSize_ && ramBase_ < kRegsBase + kRegsSize)) {
    why = "flash or RAM is not mapped in whole pages";
    return false;
  }
  const std::uint64_t fwEnd = std::uint64_t{firmwareBase_} + kOrvsimFirmwareSize;
  if (firmwareBase_ < flashBase_ || fwEnd > flashEnd) {
    why = "the firmware at " + Hex(firmwareBase_) + " leaves the flash";
    return false;
  }
  if ((address < fwEnd && std::uint64_t{address} + length > firmwareBase_) || address < flashBase_ ||
      std::uint64_t{address} + length > flashEnd) {
    why = "the image at " + Hex(address) + " overlaps the firmware or leaves the flash";
    return false;
  }
  const std::uint32_t io = Le32(fw + 16), ioSize = Le32(fw + 20);
  if (io < ramBase_ || std::uint64_t{io} + ioSize > std::uint64_t{ramBase_} + ramSize_) {
    why = "the firmware's I/O image lies outside the RAM";
    return false;
  }

  auto engine = std::make_unique<Engine>();
  engine->flashCopy.assign(flashSize_, 0xFF);
  std::memcpy(engine->flashCopy.data() + (firmwareBase_ - flashBase_), fw, kOrvsimFirmwareSize);
  std::memcpy(engine->flashCopy.data() + (address - flashBase_), image, length);
  engine->flash = engine->flashCopy.data();
  engine->flashBase = flashBase_;
  engine->flashSize = static_cast<std::uint32_t>(flashSize_);
  engine->ram = ram_;
  engine->ramBase = ramBase_;
  engine->ramSize = static_cast<std::uint32_t>(ramSize_);
  engine->idleReturn = (Le32(fw + 12) & ~1u) + kSvcLength;
  if (!engine->pages) {
    why = "the memory map could not be set up";
    return false;
  }
  Engine::PageTable& pages = *engine->pages;
  for (std::size_t at = 0; at < ramSize_; at += kPage) pages[(ramBase_ + at) >> UserConfig::PAGE_BITS] = ram_ + at;
  pages[kRegsBase >> UserConfig::PAGE_BITS] = engine->regs;

  UserConfig& config = engine->config;
  config.callbacks = engine.get();
  config.page_table = engine->pages.get();
  config.arch_version = Dynarmic::A32::ArchVersion::v7;
  // A fault ends the run at the access that made it, not at the end of its
  // block: the program counter and the stores after it stay as the M4 leaves
  // them. Without it the translator's time also grows with the square of a
  // long block for some instructions (16,000 flag-setting moves took 20 s).
  config.check_halt_on_memory_access = true;
  // An unaligned access that crosses a page goes through the checked path,
  // so one at the end of the RAM cannot reach past it.
  config.detect_misaligned_access_via_page_table = 16 | 32 | 64 | 128;
  config.only_detect_misalignment_via_page_table_on_page_boundary = true;
  config.code_cache_size = kCodeCache;
  // Its fast dispatch jumps from an indirect branch straight to a translated
  // target without looking at the budget: a loop through `bx` alone never
  // ended. Without it such branches go through the dispatcher, which does.
  config.optimizations &= ~Dynarmic::OptimizationFlag::FastDispatch;
  for (auto& slot : config.coprocessors) slot = std::make_shared<Engine::RefusingCoprocessor>(engine.get());
  if (!engine->Make(why)) return false;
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
  e.exception = false;
  e.ticks = budget_;
  e.jit->Regs()[15] = from & ~1u;
  e.jit->SetCpsr(kThumbUserPsr);
  const bool left = !e.RunGuarded();
  e.coprocessorAt.clear();  // every translation of the run is complete
  std::uint32_t pc = e.translating;
  if (left) {
    // The core is made again before the next start. A run left without a
    // reason of its own was the translator's.
    e.Note(e.translating, "an instruction the core cannot translate");
    e.jit.reset();
    e.dropTranslations = false;
  } else {
    if (e.dropTranslations) {
      e.dropTranslations = false;
      e.jit->ClearCache();
    }
    pc = e.jit->Regs()[15];
  }
  Result r;
  if (e.idle && !e.badAccess && !e.exception) return r;
  broken_ = true;
  if (e.badAccess) {
    r.outcome = kFault;
    r.address = e.badAddress;
    r.why = e.BadAccessWhy(pc);
  } else if (e.exception) {
    r.outcome = kFault;
    r.address = e.exceptionPc;
    r.why = e.exceptionWhat + " at pc " + Hex(e.exceptionPc);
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
  return Resume(e.jit->Regs()[14]);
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
  if (!e.jit && !e.Make(r.why)) {
    r.outcome = kFault;
    return r;
  }
  e.jit->Regs().fill(0);
  e.jit->Regs()[13] = Le32(kOrvsimFirmware);
  e.jit->Regs()[14] = 0xFFFFFFFFu;
  PutLe32(e.regs + kRegCycles, 0);
  r = Resume(Le32(kOrvsimFirmware + 4));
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

bool DeviceCpu::Available() { return false; }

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

// Either build's engine is complete here, as its deleter needs.
DeviceCpu::DeviceCpu(std::uint8_t* ram, std::uint32_t ramBase, std::size_t ramSize, std::uint32_t flashBase,
                     std::size_t flashSize, std::uint32_t firmwareBase)
    : ram_(ram),
      ramBase_(ramBase),
      ramSize_(ramSize),
      flashBase_(flashBase),
      flashSize_(flashSize),
      firmwareBase_(firmwareBase) {}
DeviceCpu::~DeviceCpu() = default;

}  // namespace commserver
