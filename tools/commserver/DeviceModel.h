// The devices that the server stands in for: their identification, status,
// I/O and clock records, a RAM window, flash with its transfer buffer, the
// set-up bases, mailboxes, I/O modules, a text line buffer, Modbus tables and
// the variable areas of the driver protocol, and the answers they give to
// device commands, whether those arrive in a command request or a search
// datagram. An ORVSIM application image is run on an emulated core when the
// server runs images (DeviceCpu); otherwise it is held, checked and reported.
#pragma once

#include <array>
#include <chrono>
#include <iosfwd>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "commserver/CyclePacer.h"
#include "commserver/OrvsimMemoryMap.h"

namespace commserver {

class DeviceCpu;

constexpr std::size_t kIdentSize = 76;
constexpr std::size_t kStatusSize = 72;
constexpr std::size_t kIoSize = 104;
constexpr std::size_t kClockSize = 8;
constexpr std::size_t kSetupHalf = 244;
constexpr std::size_t kSetupBase = 2 * kSetupHalf;
constexpr std::size_t kCommAreaSize = 112;
constexpr std::size_t kRunInfoSize = 72;
// The words of the program's last stop on its own (a fault, its watchdog),
// zero-terminated, as the log gives them: where it stopped and why. Empty
// while it runs. Read at virtual address 0x8E00.
constexpr std::size_t kStopWordsSize = 200;
constexpr std::size_t kMailboxSize = 32;
constexpr int kSlots = 24;
constexpr std::size_t kModuleIdentSize = 52;
constexpr std::size_t kModuleConfigSize = 88;
constexpr std::size_t kModuleCalibrationSize = 168;
constexpr std::size_t kModuleIoStride = 256;
constexpr std::size_t kImageHeaderSize = 256;
constexpr std::size_t kTextBuffer = 248;
// Longest device command (word, parameters, checksum) and longest reply payload.
constexpr std::size_t kMaxDeviceCommand = 252;
constexpr std::size_t kMaxReplyPayload = 248;
constexpr std::size_t kMaxPacket = 240;
constexpr std::uint32_t kModbusTable = 65536;

// The error words a refusing device sends (the low 14 bits of the word behind
// the reply word), and the results a mailbox reports. 5 and 6 are left out on
// purpose: the program treats them as "busy" and "read identification by
// command 4 instead"; 10, 11 and 16 are the program's "timeout", "cancelled"
// and "pending" texts.
enum DeviceError : std::uint16_t {
  kErrUnknownCommand = 1,
  kErrBadParameters = 2,
  kErrOutsideMemory = 3,
  kErrReplyTooLong = 4,
  kErrReadOnly = 7,
  kErrChecksum = 8,
  kErrWrongMode = 9,
  kErrNotCommitted = 12,
  kErrBadImage = 13,
  kErrNoApplication = 14,
  kErrApplicationRunning = 15,
  kErrTextBufferFull = 17,
};

constexpr std::uint16_t kMailboxBusy = 16;

// Modbus exception codes, returned in place of a message id.
enum ModbusException : std::int32_t {
  kModbusIllegalFunction = 1,
  kModbusIllegalAddress = 2,
  kModbusIllegalValue = 3,
};

// The I/O modules that the ORVSIM family file names; the model takes their
// identification from here (the family file and this table must agree).
// Channel kinds in the order the family file's channel classes list them.
enum ModuleChannel { kChDi, kChDo, kChAi, kChAo, kChFct, kChPwm, kChLc, kChTp, kModuleChannels };
struct ModuleKind {
  const char* name;
  std::uint8_t mid;
  std::uint8_t count[kModuleChannels];
};
// Where a module's channels lie in its one I/O image, laid out as the
// program lays it out from the family file (a byte per digital channel, a
// word per analog one, six bytes per counter, words on even offsets), and
// how the image splits into the identification's four areas: the bytes
// before the digital outputs, the outputs, and the rest.
struct ModuleLayout {
  int offset[kModuleChannels] = {};  // -1 for a kind the module lacks
  int size = 0;
  std::uint8_t areaSize[4] = {};
  int areaOffset[4] = {};
  bool Writable(int at, int count) const;
  const ModuleKind* kind = nullptr;
};
ModuleLayout LayoutOf(const ModuleKind& kind);
const ModuleKind* FindModuleKind(const std::string& name);
const std::vector<ModuleKind>& ModuleKinds();

struct DeviceConfig {
  std::int32_t address = 255;
  std::uint8_t mac[6] = {0x02, 0x00, 0x4F, 0x52, 0x56, 0x01};
  // The shipped ORVSIM family's model ORVSIM-1 (family 32, model 1) and its
  // firmware "G1STD_M4_F" in the version and vendor of the shipped image, so
  // that a device read names a known device and a project built for it loads.
  std::uint16_t deviceId = 0x2001;
  std::uint16_t firmwareId = 0x0821;
  std::uint16_t version = 1;
  std::uint32_t serial = 1000;
  std::uint16_t vendor = 1;
  std::string text = "orv-commserver device";
  std::uint16_t version2 = 1;
  // ORVSIM's memory map. Only the bootloader writes the bootloader's and the
  // firmware's areas; an application goes behind them.
  std::uint32_t ramBase = orvsim::kRamOrigin;
  std::uint32_t ramSize = orvsim::kRamLength;
  std::uint32_t flashBase = orvsim::kFlashOrigin;
  std::uint32_t flashSize = orvsim::kFlashLength;
  std::uint32_t firmwareBase = orvsim::kFirmwareOrigin;
  std::uint32_t firmwareSize = orvsim::kFirmwareLength;
  std::uint32_t reservedSize = orvsim::kReservedLength;
  std::uint16_t transferBuffer = orvsim::kSector;
  int programAreas = 1;
  std::uint16_t sequence = 0;
  // Module I/O images, 256 bytes a slot from here.
  std::uint32_t ioBase = 0x40000000u;
  std::array<std::string, kSlots> modules;
  // Modules whose firmware keeps no calibration: a read of their calibration
  // base is answered 7, as such a module answers it.
  bool noCalibration = false;
  // The communication resources record.
  std::uint32_t serialPorts = 0x1;
  std::uint32_t lockedSerialPorts = 0;
  std::uint32_t sockets = 4;
  std::uint32_t lockedSockets = 0;
  std::uint32_t resourceOptions = 0x10;
  std::uint32_t serialProtocols = 0x300;
  std::uint32_t ethernetCaps = 0x30001;
  std::uint32_t busPort = 0;
  // The factory set-up base; empty means zeros with revision 1.
  std::vector<std::uint8_t> setupBase;
  // Whether an ORVSIM image is run, how fast its time base goes against the
  // host's clock, and how many instructions one cycle may take.
  bool run = false;
  double timeScale = 1.0;
  std::uint64_t budget = 50000000;
};

// Reads a device file: "key=value" lines, '#' comments, and "[device]" lines
// that start the next device. Keys are listed in the README. Empty text and
// false on the first error, which `error` names with its line number.
bool ParseDeviceFile(const std::string& content, std::vector<DeviceConfig>& devices, std::string& error);

// Commands the control socket forces on the next request of a code; the
// device asks here before it answers. Shared by all devices of a server.
class FaultTable {
 public:
  struct ForcedError {
    int code;
    bool anyAddress;
    std::uint32_t address;
    std::int32_t id;
  };
  void AddError(int code, bool anyAddress, std::uint32_t address, std::int32_t id) {
    errors_.push_back({code, anyAddress, address, id});
  }
  // The forced error for this request, once; 0 when none.
  std::int32_t TakeError(int code, bool hasAddress, std::uint32_t address);
  void SetBusy(int code, int polls);
  // Busy polls forced on the next short command of `code`, once; -1 when none.
  int TakeBusy(int code);
  void SetNoAnswer(int code) { noAnswer_.push_back(code); }
  bool TakeNoAnswer(int code);
  void SetDelay(int code, int ms);
  int DelayOf(int code) const;

 private:
  std::vector<ForcedError> errors_;
  std::vector<std::pair<int, int>> busy_;
  std::vector<int> noAnswer_;
  std::vector<std::pair<int, int>> delays_;
};

class Device {
 public:
  // `ip` is the IPv4 address (host order) that the identification record carries.
  Device(const DeviceConfig& config, std::uint32_t ip);
  ~Device();
  Device(Device&&) noexcept;
  Device& operator=(Device&&) noexcept;

  std::int32_t Address() const { return config_.address; }
  // Whether the running set-up base passes requests for `address` on to the
  // device's cluster: a link enabled and the address inside the cluster.
  // The device then answers them as the module behind it would.
  bool ForwardsTo(std::int32_t address) const;
  const std::uint8_t* Ident() const { return ident_; }
  void SetFaults(FaultTable* faults) { faults_ = faults; }

  // Runs one device command whose length (4..252) and checksum the caller has
  // checked; returns the whole reply: word, payload or error word, checksum.
  std::vector<std::uint8_t> Execute(const std::uint8_t* command, std::size_t length);
  // A standard Modbus request: 0 with the reply data, or a Modbus exception.
  std::int32_t ExecuteModbus(std::int32_t function, std::int64_t start, std::int64_t quantity,
                             const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& reply);
  // A function of the driver protocol (130..152): 0 with the reply data, or a message id.
  std::int32_t ExecuteDriverFunction(std::int32_t function, std::int32_t operand1, std::int32_t operand2,
                                     const std::uint8_t* data, std::size_t length, std::vector<std::uint8_t>& reply);

  // What the control socket changes; false when the place does not exist.
  bool WriteRam(std::uint32_t address, const std::vector<std::uint8_t>& bytes);
  enum Table { kCoils, kDiscreteInputs, kInputRegisters, kHoldingRegisters };
  bool SetTableValue(Table table, std::uint32_t address, std::uint16_t value);
  bool SetModuleInput(int slot, int input, bool on) { return SetModuleChannel(slot, kChDi, input, on ? 1 : 0); }
  // An input channel of a module as its sensor would set it: a digital input
  // 0 or 1, an analog, load-cell or temperature word as raw (any 16 bits), a
  // counter's 32 bits; false for a channel the module does not have.
  bool SetModuleChannel(int slot, ModuleChannel kind, int channel, std::int64_t value);
  void SetRunState(int state);
  // Writes the running program's I/O image at `offset`; false outside it or
  // when no program runs.
  bool WriteIo(std::uint32_t offset, const std::vector<std::uint8_t>& bytes);
  // Starts the application again, cold (every variable initial) or warm
  // (RETAIN variables kept).
  bool RestartApplication(bool cold);

  // The running program (DeviceRun.cpp): its cycles are due on the time base's
  // ticks; the server runs them between requests so a read never sees half
  // a cycle's writes.
  std::chrono::steady_clock::time_point NextCycle() const;
  void RunDueCycles(std::chrono::steady_clock::time_point now);
  void SetLog(std::ostream* log) { log_ = log; }
  enum RunFailure { kRunOk, kRunWatchdog, kRunFault };
  RunFailure Failure() const { return failure_; }

  // Device state that outlives the server with --state-dir; a file that does
  // not fit this device is refused and the device keeps its fresh state.
  std::vector<std::uint8_t> SaveState() const;
  bool LoadState(const std::uint8_t* bytes, std::size_t size);
  // The size of this device's state with every variable area written: a
  // longer file is no state of this device, and is refused unread.
  std::size_t StateSizeLimit() const;
  bool Dirty() const { return dirty_; }
  void ClearDirty() { dirty_ = false; }

 private:
  struct Region {
    std::uint32_t base;
    std::uint8_t* bytes;
    std::size_t size;
    bool writable;
  };
  struct MailboxState {
    bool pending = false;
    std::uint8_t code = 0;
    int busyLeft = 0;
  };
  struct ActiveImage {
    bool valid = false;
    std::uint32_t address = 0;
    std::uint32_t length = 0;
    std::uint8_t header[kImageHeaderSize] = {};
  };

  std::vector<std::uint8_t> Reply(std::uint16_t word, const std::uint8_t* payload, std::size_t n) const;
  std::vector<std::uint8_t> Refuse(std::uint16_t word, std::uint16_t error) const;
  // The region that holds `count` bytes at `address`, or false when the range
  // does not lie inside one.
  bool Virtual(std::uint32_t address, std::size_t count, Region& region);
  bool Memory(std::uint32_t address, std::size_t count, Region& region);
  std::uint8_t* Ram(std::uint32_t address, std::size_t count);

  std::vector<std::uint8_t> ReadMemoryCommand(std::uint16_t word, const std::uint8_t* p, std::size_t n, bool isVirtual);
  std::vector<std::uint8_t> WriteMemoryCommand(std::uint16_t word, const std::uint8_t* p, std::size_t n,
                                               bool isVirtual);
  std::vector<std::uint8_t> Mailbox(std::uint16_t word, const std::uint8_t* p, std::size_t n);
  // Runs a short command once it is no longer busy: 0 or a device error, and its reply data.
  // The commands a module takes in its slot's mailbox (51, 52, 54); false
  // for any other code, which the device's own commands then handle.
  bool ModuleBaseCommand(int slot, std::uint8_t code, std::uint16_t& status);
  // A module's raw reading of its `channel`-th word input, as its mailbox
  // reads it; false when it has none.
  bool ModuleChannelWord(int slot, int channel, std::uint16_t& value) const;
  std::uint16_t ShortCommand(int mailbox, std::uint8_t code, const std::uint8_t* params, std::uint8_t* reply,
                             std::uint8_t& replyLength);
  std::vector<std::uint8_t> Text(std::uint16_t word, const std::uint8_t* p, std::size_t n, bool answer);

  // Flash transfer (DeviceFlash.cpp).
  std::vector<std::uint8_t> TransferPacket(std::uint16_t word, const std::uint8_t* p, std::size_t n);
  std::vector<std::uint8_t> CommitSector(std::uint16_t word, const std::uint8_t* p, std::size_t n);
  std::vector<std::uint8_t> Activate(std::uint16_t word, const std::uint8_t* p, std::size_t n);
  // 0 or the device error that keeps the image at `address` from being used;
  // a refused image is logged with the reason.
  std::uint16_t CheckApplicationImage(std::uint32_t address, std::uint32_t length) const;
  std::uint16_t ApplicationImageFault(std::uint32_t address, std::uint32_t length, std::string& why) const;
  void TakeApplicationImage(std::uint32_t address, std::uint32_t length);
  void TakeFirmwareImage(std::uint32_t address, std::uint32_t length);
  std::uint16_t StartApplication();
  // Every change of the application's run state goes through here, so that
  // the pacer knows when the program stood still.
  void SetAppState(int state);
  void Restart();
  void SwitchToFirmware();
  bool InFirmwareArea(std::uint32_t address, std::uint32_t length) const;
  bool InApplicationArea(std::uint32_t address, std::uint32_t length) const;

  // Whether the active image is one this device runs, and the steps of running it.
  bool Runs() const;
  bool EnsureStarted(std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now());
  bool RunCycle();
  // The modules' channels in the running program's I/O image: an input as
  // the control socket sets it, every input at a start, the outputs back to
  // the modules after each cycle.
  void FeedInput(int slot, ModuleChannel kind, int channel);
  // The task the program's scheduler says it runs, or empty.
  std::string RunningTask() const;
  void FeedAllInputs();
  void TakeOutputs();
  void Failed(int outcome, const std::string& where, const std::string& why, std::uint32_t address);
  void RunLog(const std::string& line) const;
  // A line the user must see: in the log, or on stderr without one.
  void Warn(const std::string& line) const;

  void RefreshStatus();
  void RefreshRunInfo();
  void RefreshClock();
  void ClockWritten();
  void BuildCommArea();
  void BuildModules();
  std::vector<std::uint8_t> DefaultSetupBase() const;

  DeviceConfig config_;
  FaultTable* faults_ = nullptr;
  bool dirty_ = false;
  std::uint8_t ident_[kIdentSize] = {};
  std::uint8_t status_[kStatusSize] = {};
  std::uint8_t io_[kIoSize] = {};
  std::uint8_t clock_[kClockSize] = {};
  // The clock runs from a complete, valid date written to it; until then it
  // holds what was written.
  bool clockRunning_ = false;
  std::int64_t clockBase_ = 0;
  std::chrono::steady_clock::time_point clockSetAt_;
  std::uint8_t setupFlash_[kSetupBase] = {};
  std::uint8_t setupActive_[kSetupBase] = {};
  std::uint8_t commArea_[kCommAreaSize] = {};
  std::uint8_t runInfo_[kRunInfoSize] = {};
  std::uint8_t stopWords_[kStopWordsSize] = {};
  std::uint8_t mailboxes_[kSlots][kMailboxSize] = {};
  MailboxState mailboxState_[kSlots];
  std::uint16_t channels_[kSlots][256][2] = {};
  std::uint8_t moduleIdent_[kSlots][kModuleIdentSize] = {};
  std::uint8_t moduleConfig_[kSlots][kModuleConfigSize] = {};
  std::uint8_t moduleCalibration_[kSlots][kModuleCalibrationSize] = {};
  // What the module restores its calibration to; zeros until defined.
  std::uint8_t moduleFactoryCalibration_[kSlots][kModuleCalibrationSize] = {};
  std::uint8_t moduleIo_[kSlots][kModuleIoStride] = {};
  std::vector<std::uint8_t> ram_;
  std::string textAnswers_;

  std::vector<std::uint8_t> flash_;
  std::vector<bool> committed_;
  std::vector<std::uint8_t> buffer_;
  std::size_t bufferUsed_ = 0;
  // The run of sectors committed since the last activation.
  bool pending_ = false;
  std::uint32_t pendingLow_ = 0, pendingHigh_ = 0;
  ActiveImage app_;
  bool coldStart_ = false;
  std::uint16_t sequence_ = 0;
  int appState_ = 0;
  bool bootloader_ = false;
  std::uint16_t loaderOptions_ = 0;

  std::vector<std::uint16_t> holding_, input_;
  std::vector<std::uint8_t> coils_, discrete_;
  // The driver protocol's variable areas R, M, D and L, made on first use.
  std::array<std::vector<std::uint8_t>, 4> areas_;

  std::unique_ptr<DeviceCpu> cpu_;
  std::ostream* log_ = nullptr;
  bool started_ = false;      // the start-up of the active image has run
  bool coldPending_ = true;   // the next start-up is a cold one
  RunFailure failure_ = kRunOk;
  std::int64_t timeUs_ = 0;   // the section time of the last cycle
  CyclePacer pacer_;
  // The program stood still (stopped or stepped) since its pacer last ran:
  // the next cycle is due at the next look, none are owed for the pause.
  bool pacerHeld_ = false;
  std::uint32_t cycles_ = 0;
  std::uint32_t minScanUs_ = 0, maxScanUs_ = 0, lastScanUs_ = 0;
  std::uint64_t totalScanUs_ = 0;
  std::uint16_t watchdogResets_ = 0, faultResets_ = 0;
  std::uint32_t faultAddress_ = 0;
};

// Checks a device command as the server receives it: 0, 20583 when it is
// shorter than 4 or longer than 252 bytes, 20584 when its checksum is wrong.
std::int32_t CheckDeviceCommand(const std::uint8_t* command, std::size_t length);

// The search responder: the reply datagrams to one received datagram, none
// for anything but a well-formed search (command 17 reading 76 bytes at 0,
// or command 4) or signal (command 33) frame.
std::vector<std::vector<std::uint8_t>> AnswerDatagram(std::vector<Device>& devices, const std::uint8_t* data,
                                                      std::size_t length);

}  // namespace commserver
