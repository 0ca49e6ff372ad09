#include "commserver/DeviceModel.h"

#include "commserver/DeviceCpu.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <ctime>

#include "formats/AppImageHeader.h"
#include "items/Checksums.h"
#include "items/LittleEndian.h"

namespace commserver {

namespace {

constexpr std::uint16_t kCmdIdent = 4;
constexpr std::uint16_t kCmdReadMemory = 16;
constexpr std::uint16_t kCmdReadVirtual = 17;
constexpr std::uint16_t kCmdMailbox = 20;
constexpr std::uint16_t kCmdLinkTest = 32;
constexpr std::uint16_t kCmdSignal = 33;
constexpr std::uint16_t kCmdWriteMemory = 144;
constexpr std::uint16_t kCmdWriteVirtual = 145;
constexpr std::uint16_t kCmdTransfer = 146;
constexpr std::uint16_t kCmdCommit = 147;
constexpr std::uint16_t kCmdText = 154;
constexpr std::uint16_t kCmdTextAnswer = 155;
constexpr std::uint16_t kCmdReset = 164;
constexpr std::uint16_t kCmdActivate = 165;
constexpr std::uint16_t kCmdToBootloader = 167;
constexpr std::uint16_t kCmdToFirmware = 168;
constexpr std::uint16_t kCmdLoaderOptions = 169;

// Short commands, exchanged through a mailbox.
constexpr std::uint8_t kShortReset = 1;
constexpr std::uint8_t kShortFactoryDefaults = 10;
constexpr std::uint8_t kShortStop = 101;
constexpr std::uint8_t kShortStart = 102;
// The controller menu's start ("activate the application"); the device runs
// it as the start that closes a download.
constexpr std::uint8_t kShortActivate = 100;
constexpr std::uint8_t kShortStepMode = 104;
constexpr std::uint8_t kShortStepCycle = 105;
// The controller menu's cold restart: the application alone starts again from
// its start-up with its RAM cleared; the device keeps its link and set-up.
constexpr std::uint8_t kShortColdRestart = 107;
constexpr std::uint8_t kShortReadChannel = 151;
constexpr std::uint8_t kShortWriteChannel = 155;

constexpr std::uint32_t kVirtIdent = 0x0000;
constexpr std::uint32_t kVirtStatus = 0x0100;
constexpr std::uint32_t kVirtIo = 0x0200;
constexpr std::uint32_t kVirtClock = 0x0600;
constexpr std::uint32_t kVirtModuleIdent = 0x1800;
constexpr std::uint32_t kModuleIdentStride = 0x400;
constexpr std::uint32_t kVirtSetupFlash = 0x8200;
constexpr std::uint32_t kVirtSetupActive = 0x8400;
constexpr std::uint32_t kVirtCommArea = 0x8700;
constexpr std::uint32_t kVirtRunInfo = 0x8900;
constexpr std::uint32_t kVirtMailboxes = 0x8B00;
constexpr std::uint32_t kVirtStopWords = 0x8E00;
constexpr std::uint32_t kVirtModuleConfig = 0x9000;
constexpr std::uint32_t kVirtModuleCalibration = 0xA000;

const auto kStarted = std::chrono::steady_clock::now();

void Put16(std::uint8_t* p, std::uint16_t v) { PutLe16(p, v); }
void Put32(std::uint8_t* p, std::uint32_t v) { PutLe32(p, v); }

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

const std::vector<ModuleKind>& ModuleKinds() {
  // As resources/devices/Orvanta.wul lists them: DI, DO, AI, AO, FCT, PWM, LC, TP.
  static const std::vector<ModuleKind> kinds = {
      {"ORV-DI8", 1, {8, 0, 0, 0, 0, 0, 0, 0}},     {"ORV-DO8", 2, {0, 8, 0, 0, 0, 0, 0, 0}},
      {"ORV-AI4", 3, {0, 0, 4, 0, 0, 0, 0, 0}},     {"ORV-MIX", 144, {8, 4, 2, 0, 3, 1, 0, 0}},
      {"ORV-AI4AO2", 145, {0, 0, 4, 2, 0, 0, 0, 0}}, {"ORV-TP4", 148, {0, 0, 0, 0, 0, 0, 0, 4}},
      {"ORV-LC2", 140, {0, 0, 0, 0, 0, 0, 2, 0}},   {"ORV-AI4V", 159, {0, 0, 4, 0, 0, 0, 0, 0}},
      {"ORV-AI4AO4", 209, {0, 0, 4, 4, 0, 0, 0, 0}}};
  return kinds;
}

const ModuleKind* FindModuleKind(const std::string& name) {
  for (const auto& k : ModuleKinds())
    if (name == k.name) return &k;
  return nullptr;
}

ModuleLayout LayoutOf(const ModuleKind& kind) {
  // The family file's channel classes: bytes a channel takes and its
  // alignment class (0: not in the image).
  static constexpr int kDim[kModuleChannels] = {1, 1, 2, 2, 6, 0, 2, 2};
  static constexpr int kBase[kModuleChannels] = {1, 1, 2, 2, 2, 0, 2, 2};
  ModuleLayout layout;
  layout.kind = &kind;
  int position = 0, previousBase = 1;
  for (int c = 0; c < kModuleChannels; ++c) {
    layout.offset[c] = -1;
    if (!kind.count[c]) continue;
    if (!kBase[c]) {
      layout.offset[c] = position;
      continue;
    }
    if (kBase[c] != previousBase && (position & 1)) ++position;
    layout.offset[c] = position;
    position += kind.count[c] * kDim[c];
    previousBase = kBase[c];
  }
  layout.size = position;
  // Area 0 starts the image even when empty: the program writes analog
  // outputs at its address plus their image offset.
  const int outputs = kind.count[kChDo];
  const int before = outputs ? layout.offset[kChDo] : position;
  layout.areaSize[0] = static_cast<std::uint8_t>(before);
  layout.areaSize[1] = static_cast<std::uint8_t>(outputs);
  layout.areaOffset[1] = before;
  layout.areaSize[2] = static_cast<std::uint8_t>(position - before - outputs);
  layout.areaOffset[2] = before + outputs;
  return layout;
}

bool ModuleLayout::Writable(int at, int count) const {
  // Only the digital output bytes and the analog output words take writes.
  for (int i = at; i < at + count; ++i) {
    const bool output = (kind->count[kChDo] && i >= offset[kChDo] && i < offset[kChDo] + kind->count[kChDo]) ||
                        (kind->count[kChAo] && i >= offset[kChAo] && i < offset[kChAo] + 2 * kind->count[kChAo]);
    if (!output) return false;
  }
  return true;
}

std::int32_t FaultTable::TakeError(int code, bool hasAddress, std::uint32_t address) {
  for (auto it = errors_.begin(); it != errors_.end(); ++it)
    if (it->code == code && (it->anyAddress || (hasAddress && it->address == address))) {
      const std::int32_t id = it->id;
      errors_.erase(it);
      return id;
    }
  return 0;
}

void FaultTable::SetBusy(int code, int polls) {
  for (auto& b : busy_)
    if (b.first == code) {
      b.second = polls;
      return;
    }
  busy_.push_back({code, polls});
}

int FaultTable::TakeBusy(int code) {
  for (auto it = busy_.begin(); it != busy_.end(); ++it)
    if (it->first == code) {
      const int polls = it->second;
      busy_.erase(it);
      return polls;
    }
  return -1;
}

bool FaultTable::TakeNoAnswer(int code) {
  const auto it = std::find(noAnswer_.begin(), noAnswer_.end(), code);
  if (it == noAnswer_.end()) return false;
  noAnswer_.erase(it);
  return true;
}

void FaultTable::SetDelay(int code, int ms) {
  delays_.erase(std::remove_if(delays_.begin(), delays_.end(), [&](const auto& d) { return d.first == code; }),
                delays_.end());
  if (ms > 0) delays_.push_back({code, ms});
}

int FaultTable::DelayOf(int code) const {
  for (const auto& d : delays_)
    if (d.first == code) return d.second;
  return 0;
}

Device::Device(const DeviceConfig& config, std::uint32_t ip)
    : config_(config),
      ram_(config.ramSize, 0),
      flash_(config.flashSize, 0xFF),
      committed_(config.flashSize, false),
      buffer_(config.transferBuffer, 0),
      sequence_(config.sequence),
      holding_(kModbusTable, 0),
      input_(kModbusTable, 0),
      coils_(kModbusTable, 0),
      discrete_(kModbusTable, 0),
      pacer_(config.timeScale) {
  // Status word 0: bit 7 clear, the firmware runs (not the bootloader).
  std::memcpy(ident_ + 2, config_.mac, 6);
  ident_[12] = static_cast<std::uint8_t>(ip >> 24);
  ident_[13] = static_cast<std::uint8_t>(ip >> 16);
  ident_[14] = static_cast<std::uint8_t>(ip >> 8);
  ident_[15] = static_cast<std::uint8_t>(ip);
  Put16(ident_ + 28, config_.deviceId);
  Put16(ident_ + 30, config_.firmwareId);
  Put16(ident_ + 32, config_.version);
  Put16(ident_ + 34, static_cast<std::uint16_t>(config_.address));
  Put32(ident_ + 36, config_.serial);
  Put16(ident_ + 40, config_.vendor);
  std::memcpy(ident_ + 44, config_.text.data(), std::min<std::size_t>(config_.text.size(), 29));
  Put16(ident_ + 74, config_.version2);
  const auto base = DefaultSetupBase();
  std::memcpy(setupFlash_, base.data(), kSetupBase);
  std::memcpy(setupActive_, base.data(), kSetupBase);
  BuildCommArea();
  BuildModules();
  RefreshStatus();
}

bool Device::ForwardsTo(std::int32_t address) const {
  auto word = [this](std::size_t at) { return static_cast<std::uint32_t>(setupActive_[at] | setupActive_[at + 1] << 8); };
  // Bit 15 of each link's first word enables it; the cluster's first and last address follow the links.
  if (((word(0x008) | word(0x014)) & 0x8000u) == 0) return false;
  if (address == config_.address || address < 0) return false;
  const auto a = static_cast<std::uint32_t>(address);
  return a >= word(0x020) && a <= word(0x022);
}

std::vector<std::uint8_t> Device::DefaultSetupBase() const {
  std::vector<std::uint8_t> base(kSetupBase, 0);
  if (config_.setupBase.empty()) {
    base[0] = 1;
    base[kSetupHalf] = 1;
  } else {
    std::copy(config_.setupBase.begin(), config_.setupBase.end(), base.begin());
  }
  return base;
}

void Device::BuildCommArea() {
  std::uint8_t* c = commArea_;
  Put32(c + 28, config_.resourceOptions);
  Put32(c + 32, config_.serialProtocols);
  for (int n = 0; n < 4; ++n) {
    std::uint32_t word = 0;
    // A port that exists has both line drivers; a locked one cannot be edited.
    if (config_.serialPorts & (1u << n)) word = 0x60 | ((config_.lockedSerialPorts & (1u << n)) ? 1u << 30 : 0);
    Put32(c + 36 + 4 * n, word);
  }
  Put32(c + 52, config_.sockets ? config_.ethernetCaps : 0);
  for (std::uint32_t n = 0; n < 8; ++n) {
    std::uint32_t word = 0;
    if (n < config_.sockets) word = 1 | ((config_.lockedSockets & (1u << n)) ? 1u << 30 : 0);
    Put32(c + 56 + 4 * n, word);
  }
  Put32(c + 92, config_.busPort);
  Put16(c + 108, 1);
}

void Device::BuildModules() {
  // Non-zero I/O word: the device has I/O information even without modules.
  Put16(io_, 1);
  std::uint32_t mask = 0;
  int highest = 0, entry = 0;
  for (int s = 0; s < kSlots; ++s) {
    const ModuleKind* kind = FindModuleKind(config_.modules[s]);
    if (!kind) continue;
    mask |= 1u << s;
    highest = s;
    std::uint8_t* e = io_ + 8 + 4 * entry++;
    e[0] = kind->mid;
    e[1] = static_cast<std::uint8_t>(s);
    e[2] = 1;  // ready
    std::uint8_t* id = moduleIdent_[s];
    id[0] = kind->mid;
    id[1] = 1;  // firmware revision
    id[2] = 1;  // hardware revision
    const ModuleLayout layout = LayoutOf(*kind);
    static constexpr int kSizeAt[4] = {4, 5, 10, 11};
    const std::uint32_t io = config_.ioBase + static_cast<std::uint32_t>(s * kModuleIoStride);
    for (int area = 0; area < 4; ++area) {
      id[kSizeAt[area]] = layout.areaSize[area];
      if (area == 0 || layout.areaSize[area]) Put32(id + 36 + 4 * area, io + static_cast<std::uint32_t>(layout.areaOffset[area]));
    }
    std::memcpy(id + 12, kind->name, std::min<std::size_t>(std::strlen(kind->name), 23));
    for (auto* record : {moduleConfig_[s], moduleCalibration_[s]}) {
      record[5] = static_cast<std::uint8_t>(s);
      record[6] = kind->mid;
    }
  }
  Put16(io_ + 2, static_cast<std::uint16_t>(highest));
  Put32(io_ + 4, mask);
}

void Device::RefreshClock() {
  if (!clockRunning_) return;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - clockSetAt_);
  const std::time_t t = static_cast<std::time_t>(clockBase_ + elapsed.count());
  std::tm tm{};
  gmtime_r(&t, &tm);
  clock_[1] = static_cast<std::uint8_t>(tm.tm_sec);
  clock_[2] = static_cast<std::uint8_t>(tm.tm_min);
  clock_[3] = static_cast<std::uint8_t>(tm.tm_hour);
  clock_[4] = static_cast<std::uint8_t>(tm.tm_mday);
  clock_[5] = static_cast<std::uint8_t>(tm.tm_mon + 1);
  Put16(clock_ + 6, static_cast<std::uint16_t>(tm.tm_year + 1900));
}

void Device::ClockWritten() {
  std::tm tm{};
  tm.tm_sec = clock_[1];
  tm.tm_min = clock_[2];
  tm.tm_hour = clock_[3];
  tm.tm_mday = clock_[4];
  tm.tm_mon = clock_[5] - 1;
  tm.tm_year = GetLe16(clock_ + 6) - 1900;
  clockRunning_ = clock_[1] < 60 && clock_[2] < 60 && clock_[3] < 24 && clock_[4] >= 1 && clock_[4] <= 31 &&
                  clock_[5] >= 1 && clock_[5] <= 12 && GetLe16(clock_ + 6) >= 1970;
  if (!clockRunning_) return;
  clockBase_ = static_cast<std::int64_t>(timegm(&tm));
  clockSetAt_ = std::chrono::steady_clock::now();
}

void Device::RefreshStatus() {
  RefreshClock();
  status_[0] = 1;
  std::tm tm{};
  if (clockRunning_) {
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - clockSetAt_);
    const std::time_t t = static_cast<std::time_t>(clockBase_ + elapsed.count());
    gmtime_r(&t, &tm);
  }
  status_[4] = static_cast<std::uint8_t>(tm.tm_wday);
  std::memcpy(status_ + 5, clock_ + 1, 5);
  std::memcpy(status_ + 10, clock_ + 6, 2);
  const auto up = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - kStarted);
  Put32(status_ + 12, static_cast<std::uint32_t>(up.count()));
  // Bits 8 and 9 of the state word tell why a program stopped on its own:
  // its cycle ran out of instructions (watchdog) or it faulted.
  std::uint32_t stateWord = (GetLe32(status_ + 20) & ~0x303u) | static_cast<std::uint32_t>(appState_ & 3);
  if (failure_ == kRunWatchdog) stateWord |= 0x100;
  if (failure_ == kRunFault) stateWord |= 0x200;
  Put32(status_ + 20, stateWord);
  if (cpu_) {
    Put32(status_ + 16, cycles_);
    Put32(status_ + 24, failure_ == kRunOk ? 0 : faultAddress_);
    Put16(status_ + 36, watchdogResets_);
    Put16(status_ + 38, faultResets_);
    Put32(status_ + 44, minScanUs_);
    Put32(status_ + 48, maxScanUs_);
    Put32(status_ + 52, lastScanUs_);
    Put32(status_ + 56, cycles_ ? static_cast<std::uint32_t>(totalScanUs_ / cycles_) : 0);
  }
  const std::uint8_t* h = app_.header;
  Put16(status_ + 60, app_.valid ? static_cast<std::uint16_t>(GetLe32(h + offsetof(AppImageHeader, programCrc))) : 0);
  Put16(status_ + 64, app_.valid ? static_cast<std::uint16_t>(GetLe32(h + offsetof(AppImageHeader, programId))) : 0);
  Put16(status_ + 66, app_.valid ? GetLe16(h + offsetof(AppImageHeader, appVersion)) : 0);
  Put16(status_ + 68, sequence_);
}

void Device::RefreshRunInfo() {
  std::memset(runInfo_, 0, kRunInfoSize);
  if (!app_.valid) return;
  // The program's run information reads the name, version, id and CRC; the
  // rest tells which image it is and where.
  const std::uint8_t* h = app_.header;
  Put16(runInfo_ + 0, sequence_);
  runInfo_[2] = h[5] & 1;
  runInfo_[3] = h[offsetof(AppImageHeader, headerVersion)];
  std::memcpy(runInfo_ + 4, h + offsetof(AppImageHeader, appName), 31);  // always terminated
  Put16(runInfo_ + 54, GetLe16(h + offsetof(AppImageHeader, appVersion)));
  Put32(runInfo_ + 56, GetLe32(h + offsetof(AppImageHeader, programId)));
  Put32(runInfo_ + 60, GetLe32(h + offsetof(AppImageHeader, programCrc)));
  Put32(runInfo_ + 64, app_.length - static_cast<std::uint32_t>(kImageHeaderSize));
  Put32(runInfo_ + 68, app_.address);
}

bool Device::Virtual(std::uint32_t address, std::size_t count, Region& region) {
  const Region fixed[] = {{kVirtIdent, ident_, kIdentSize, false},
                          {kVirtStatus, status_, kStatusSize, false},
                          {kVirtIo, io_, kIoSize, false},
                          {kVirtClock, clock_, kClockSize, true},
                          {kVirtSetupFlash, setupFlash_, kSetupHalf, true},
                          {kVirtSetupFlash + 0x100, setupFlash_ + kSetupHalf, kSetupHalf, true},
                          {kVirtSetupActive, setupActive_, kSetupHalf, false},
                          {kVirtSetupActive + 0x100, setupActive_ + kSetupHalf, kSetupHalf, false},
                          {kVirtCommArea, commArea_, kCommAreaSize, false},
                          {kVirtRunInfo, runInfo_, kRunInfoSize, false},
                          {kVirtMailboxes, &mailboxes_[0][0], sizeof mailboxes_, false},
                          {kVirtStopWords, stopWords_, kStopWordsSize, false}};
  for (const auto& r : fixed)
    if (address >= r.base && address - r.base + count <= r.size) {
      region = r;
      return true;
    }
  // Module records exist only for the slots that hold a module.
  for (int s = 0; s < kSlots; ++s) {
    if (config_.modules[s].empty()) continue;
    const Region records[] = {
        {kVirtModuleIdent + kModuleIdentStride * s, moduleIdent_[s], kModuleIdentSize, false},
        {kVirtModuleConfig + static_cast<std::uint32_t>(kModuleConfigSize * s), moduleConfig_[s], kModuleConfigSize, true},
        {kVirtModuleCalibration + static_cast<std::uint32_t>(kModuleCalibrationSize * s), moduleCalibration_[s],
         kModuleCalibrationSize, true}};
    for (const auto& r : records)
      if (address >= r.base && address - r.base + count <= r.size) {
        region = r;
        return true;
      }
  }
  return false;
}

std::uint8_t* Device::Ram(std::uint32_t address, std::size_t count) {
  if (address < config_.ramBase) return nullptr;
  const std::uint64_t offset = address - config_.ramBase;
  if (offset + count > ram_.size()) return nullptr;
  return ram_.data() + offset;
}

bool Device::Memory(std::uint32_t address, std::size_t count, Region& region) {
  if (std::uint8_t* ram = Ram(address, count)) {
    region = {address, ram, count, true};
    return true;
  }
  // A module's inputs are set only from outside; its outputs follow writes.
  for (int s = 0; s < kSlots; ++s) {
    const ModuleKind* kind = FindModuleKind(config_.modules[s]);
    if (!kind) continue;
    const ModuleLayout layout = LayoutOf(*kind);
    const std::uint32_t io = config_.ioBase + static_cast<std::uint32_t>(s * kModuleIoStride);
    if (address >= io && std::uint64_t{address} - io + count <= static_cast<std::uint64_t>(layout.size)) {
      const int at = static_cast<int>(address - io);
      region = {address, moduleIo_[s] + at, count, count > 0 && layout.Writable(at, static_cast<int>(count))};
      return true;
    }
  }
  if (address >= config_.flashBase && std::uint64_t{address} - config_.flashBase + count <= flash_.size()) {
    region = {config_.flashBase, flash_.data(), flash_.size(), false};
    return true;
  }
  return false;
}

std::vector<std::uint8_t> Device::Reply(std::uint16_t word, const std::uint8_t* payload, std::size_t n) const {
  std::vector<std::uint8_t> out(n + 4);
  PutLe16(out.data(), word);
  if (n) std::memcpy(out.data() + 2, payload, n);
  PutLe16(out.data() + 2 + n, ByteSumChecksum(out.data(), static_cast<std::uint32_t>(n + 2)));
  return out;
}

std::vector<std::uint8_t> Device::Refuse(std::uint16_t word, std::uint16_t error) const {
  std::uint8_t code[2];
  PutLe16(code, static_cast<std::uint16_t>(error & 0x3FFF));
  return Reply(static_cast<std::uint16_t>(word | 0x8000), code, 2);
}

std::vector<std::uint8_t> Device::Execute(const std::uint8_t* command, std::size_t length) {
  // The reply keeps the command, sub-code and sequence; the source bit says
  // "from the device" and the error bit is set only on a refusal.
  const std::uint16_t word = static_cast<std::uint16_t>(GetLe16(command) & 0x3FFF);
  const std::uint8_t* p = command + 2;
  const std::size_t n = length - 4;
  const std::uint8_t code = static_cast<std::uint8_t>(word & 0xFF);

  if (faults_) {
    bool hasAddress = false;
    std::uint32_t address = 0;
    if ((code == kCmdReadMemory || code == kCmdWriteMemory || code == kCmdCommit || code == kCmdActivate) && n >= 4) {
      hasAddress = true;
      address = GetLe32(p);
    } else if ((code == kCmdReadVirtual || code == kCmdWriteVirtual || code == kCmdMailbox) && n >= 2) {
      hasAddress = true;
      address = GetLe16(p);
    }
    if (const std::int32_t forced = faults_->TakeError(code, hasAddress, address))
      return Refuse(word, static_cast<std::uint16_t>(forced));
  }

  // The bootloader answers no more than it takes to identify the device,
  // write its flash and leave again.
  if (bootloader_) {
    const bool identRead = code == kCmdReadVirtual && n % 3 == 0 && n > 0 &&
                           [&] {
                             for (std::size_t at = 0; at < n; at += 3)
                               if (GetLe16(p + at) + std::size_t{p[at + 2]} > kIdentSize) return false;
                             return true;
                           }();
    const std::uint16_t allowed[] = {kCmdIdent, kCmdLinkTest, kCmdSignal, kCmdTransfer, kCmdCommit, kCmdActivate,
                                     kCmdToBootloader, kCmdToFirmware, kCmdLoaderOptions};
    if (!identRead && std::find(std::begin(allowed), std::end(allowed), code) == std::end(allowed))
      return Refuse(word, kErrWrongMode);
  }

  switch (code) {
    case kCmdIdent:
      return Reply(word, ident_, kIdentSize);
    case kCmdLinkTest:
    case kCmdSignal:
      return Reply(word, nullptr, 0);
    case kCmdReadMemory:
    case kCmdReadVirtual:
      return ReadMemoryCommand(word, p, n, code == kCmdReadVirtual);
    case kCmdWriteMemory:
    case kCmdWriteVirtual:
      return WriteMemoryCommand(word, p, n, code == kCmdWriteVirtual);
    case kCmdMailbox:
      return Mailbox(word, p, n);
    case kCmdTransfer:
      return TransferPacket(word, p, n);
    case kCmdCommit:
      return CommitSector(word, p, n);
    case kCmdActivate:
      return Activate(word, p, n);
    case kCmdText:
    case kCmdTextAnswer:
      return Text(word, p, n, code == kCmdTextAnswer);
    case kCmdReset:
      if (n) return Refuse(word, kErrBadParameters);
      Restart();
      return Reply(word, nullptr, 0);
    case kCmdToBootloader:
      if (n) return Refuse(word, kErrBadParameters);
      bootloader_ = true;
      ident_[0] |= 0x80;
      dirty_ = true;
      return Reply(word, nullptr, 0);
    case kCmdToFirmware:
      if (n) return Refuse(word, kErrBadParameters);
      if (bootloader_) SwitchToFirmware();
      return Reply(word, nullptr, 0);
    case kCmdLoaderOptions:
      // Kept until the device next enters its firmware, as a device does.
      if (n != 8) return Refuse(word, kErrBadParameters);
      loaderOptions_ = static_cast<std::uint16_t>(loaderOptions_ | GetLe16(p));
      dirty_ = true;
      return Reply(word, nullptr, 0);
    default:
      return Refuse(word, kErrUnknownCommand);
  }
}

std::vector<std::uint8_t> Device::ReadMemoryCommand(std::uint16_t word, const std::uint8_t* p, std::size_t n,
                                                    bool isVirtual) {
  const std::size_t entry = isVirtual ? 3 : 5;
  if (n == 0 || n % entry) return Refuse(word, kErrBadParameters);
  if (isVirtual) RefreshStatus();
  std::uint8_t out[kMaxReplyPayload];
  std::size_t outLen = 0;
  for (std::size_t at = 0; at < n; at += entry) {
    const std::uint32_t address = isVirtual ? GetLe16(p + at) : GetLe32(p + at);
    const std::size_t count = p[at + entry - 1];
    if (outLen + count > kMaxReplyPayload) return Refuse(word, kErrReplyTooLong);
    Region r{};
    if (!(isVirtual ? Virtual(address, count, r) : Memory(address, count, r))) return Refuse(word, kErrOutsideMemory);
    if (isVirtual && config_.noCalibration && r.base >= kVirtModuleCalibration &&
        r.base < kVirtModuleCalibration + kModuleCalibrationSize * kSlots)
      return Refuse(word, kErrReadOnly);
    if (count) std::memcpy(out + outLen, r.bytes + (address - r.base), count);
    outLen += count;
  }
  return Reply(word, out, outLen);
}

std::vector<std::uint8_t> Device::WriteMemoryCommand(std::uint16_t word, const std::uint8_t* p, std::size_t n,
                                                     bool isVirtual) {
  const std::size_t header = isVirtual ? 3 : 5;
  if (n < header) return Refuse(word, kErrBadParameters);
  const std::uint32_t address = isVirtual ? GetLe16(p) : GetLe32(p);
  const std::size_t count = p[header - 1];
  // The bytes fill what the parameters leave: 243 behind a memory address, 245 behind a virtual one.
  if (header + count > kMaxReplyPayload || n != header + count) return Refuse(word, kErrBadParameters);
  Region r{};
  if (!(isVirtual ? Virtual(address, count, r) : Memory(address, count, r))) return Refuse(word, kErrOutsideMemory);
  if (!r.writable) return Refuse(word, kErrReadOnly);
  if (count) std::memcpy(r.bytes + (address - r.base), p + header, count);
  if (isVirtual) {
    if (r.bytes == clock_) ClockWritten();
    dirty_ = true;
  }
  return Reply(word, nullptr, 0);
}

std::vector<std::uint8_t> Device::Mailbox(std::uint16_t word, const std::uint8_t* p, std::size_t n) {
  if (n != 3 + kMailboxSize || p[2] != kMailboxSize) return Refuse(word, kErrBadParameters);
  const std::uint32_t address = GetLe16(p);
  if (address < kVirtMailboxes || (address - kVirtMailboxes) % kMailboxSize ||
      (address - kVirtMailboxes) / kMailboxSize >= static_cast<std::uint32_t>(kSlots))
    return Refuse(word, kErrOutsideMemory);
  const int index = static_cast<int>((address - kVirtMailboxes) / kMailboxSize);
  const std::uint8_t* in = p + 3;
  std::uint8_t* box = mailboxes_[index];
  MailboxState& state = mailboxState_[index];
  const std::uint16_t command = GetLe16(in);
  const std::uint8_t code = static_cast<std::uint8_t>(command & 0xFF);
  const bool poll = (command & 0x8000) != 0;

  // A poll carries the command it waits for; anything else starts a new one.
  if (!poll || !state.pending || state.code != code) {
    state.pending = true;
    state.code = code;
    const int forced = faults_ ? faults_->TakeBusy(code) : -1;
    // The run-state commands take the device a moment: one busy answer first.
    const bool slow = index == 0 && (code == kShortReset || code == kShortStop || code == kShortStart || code == kShortColdRestart ||
                                     code == kShortActivate || code == kShortStepMode || code == kShortStepCycle);
    state.busyLeft = forced >= 0 ? forced : slow ? 1 : 0;
    std::memcpy(box, in, kMailboxSize);
  }
  PutLe16(box, command);
  box[4] = 0;
  std::uint16_t status = 0;
  if (state.busyLeft > 0) {
    --state.busyLeft;
    status = kMailboxBusy;
    box[5] = 0;
  } else {
    state.pending = false;
    std::uint8_t reply[kMailboxSize - 6] = {};
    std::uint8_t replyLength = 0;
    std::uint8_t params[kMailboxSize - 6];
    std::memcpy(params, box + 6, sizeof params);
    status = ShortCommand(index, code, params, reply, replyLength);
    dirty_ = true;
    std::memset(box + 6, 0, sizeof reply);
    std::memcpy(box + 6, reply, replyLength);
    box[5] = replyLength;
  }
  PutLe16(box + 2, status);
  return Reply(word, box, kMailboxSize);
}

std::uint16_t Device::ShortCommand(int mailbox, std::uint8_t code, const std::uint8_t* params, std::uint8_t* reply,
                                   std::uint8_t& replyLength) {
  if (code == kShortReadChannel || code == kShortWriteChannel) {
    if (mailbox != 0 && config_.modules[mailbox].empty()) return kErrOutsideMemory;
    std::uint16_t* channel = channels_[mailbox][params[0]];
    if (code == kShortWriteChannel) {
      channel[0] = GetLe16(params + 1);
      channel[1] = GetLe16(params + 3);
      // A PWM output's frequency and duty, in tenths of Hz and of %.
      RunLog("slot " + std::to_string(mailbox) + " channel " + std::to_string(params[0]) + " frequency " +
             std::to_string(channel[0]) + " duty " + std::to_string(channel[1]));
      return 0;
    }
    // A module's input reads live; any other channel gives back what was last set.
    std::uint16_t raw = channel[0];
    ModuleChannelWord(mailbox, params[0], raw);
    PutLe16(reply, raw);
    replyLength = 2;
    return 0;
  }
  std::uint16_t moduleStatus = 0;
  if (ModuleBaseCommand(mailbox, code, moduleStatus)) return moduleStatus;
  // Device-level commands go to mailbox 0 only.
  if (mailbox != 0) return kErrUnknownCommand;
  switch (code) {
    case kShortReset:
      if (params[0] != 0xA3) return kErrBadParameters;
      Restart();
      return 0;
    case kShortFactoryDefaults: {
      const auto base = DefaultSetupBase();
      std::memcpy(setupFlash_, base.data(), kSetupBase);
      dirty_ = true;
      return 0;
    }
    case kShortStop:
      if (!app_.valid && appState_ == 0) return kErrNoApplication;
      SetAppState(1);
      return 0;
    case kShortStart:
    case kShortActivate:
      return StartApplication();
    case kShortColdRestart:
      if (!app_.valid) return kErrNoApplication;
      coldStart_ = true;
      return StartApplication();
    case kShortStepMode:
      if (params[0] != 0x55 && params[0] != 0xAA) return kErrBadParameters;
      if (appState_ == 0) return kErrNoApplication;
      if (params[0] == 0x55)
        SetAppState(3);
      else if (appState_ == 3)
        SetAppState(2);
      return 0;
    case kShortStepCycle:
      if (appState_ != 3) return kErrWrongMode;
      // One step is one cycle of the running program.
      if (Runs() && EnsureStarted()) RunCycle();
      RefreshStatus();
      return 0;
    default:
      return kErrUnknownCommand;
  }
}

std::vector<std::uint8_t> Device::Text(std::uint16_t word, const std::uint8_t* p, std::size_t n, bool answer) {
  if (n == 0 || n > kMaxReplyPayload - 1) return Refuse(word, kErrBadParameters);
  const std::string line(reinterpret_cast<const char*>(p), n);
  std::string bare = line;
  while (!bare.empty() && (bare.back() == '\r' || bare.back() == '\n')) bare.pop_back();
  std::string reply;
  const std::string command = Lower(bare);
  if (command == "ver") {
    reply = config_.text + " v" + std::to_string(GetLe16(ident_ + 32));
  } else if (command == "stat") {
    RefreshStatus();
    reply = "state " + std::to_string(appState_) + " sequence " + std::to_string(sequence_);
  } else if (command == "at") {
    reply = "OK";
  } else if (bare != "+++") {
    reply = line;
  }
  if (textAnswers_.size() + reply.size() > kTextBuffer) return Refuse(word, kErrTextBufferFull);
  textAnswers_ += reply;
  if (!answer) return Reply(word, nullptr, 0);
  const std::string out = std::move(textAnswers_);
  textAnswers_.clear();
  return Reply(word, reinterpret_cast<const std::uint8_t*>(out.data()), out.size());
}

bool Device::WriteRam(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
  std::uint8_t* dst = Ram(address, bytes.size());
  if (!dst) return false;
  if (!bytes.empty()) std::memcpy(dst, bytes.data(), bytes.size());
  return true;
}

bool Device::SetModuleChannel(int slot, ModuleChannel channelKind, int channel, std::int64_t value) {
  if (slot < 0 || slot >= kSlots || channelKind < 0 || channelKind >= kModuleChannels) return false;
  const ModuleKind* kind = FindModuleKind(config_.modules[slot]);
  if (!kind || channel < 0 || channel >= kind->count[channelKind]) return false;
  const ModuleLayout layout = LayoutOf(*kind);
  std::uint8_t* io = moduleIo_[slot];
  switch (channelKind) {
    case kChDi:
      if (value != 0 && value != 1) return false;
      io[layout.offset[kChDi] + channel] = static_cast<std::uint8_t>(value);
      break;
    case kChAi:
    case kChLc:
    case kChTp:
      if (value < -32768 || value > 0xFFFF) return false;
      Put16(io + layout.offset[channelKind] + 2 * channel, static_cast<std::uint16_t>(value));
      break;
    case kChFct:
      if (value < -0x80000000ll || value > 0xFFFFFFFFll) return false;
      Put32(io + layout.offset[kChFct] + 6 * channel, static_cast<std::uint32_t>(value));
      break;
    default:
      return false;  // outputs follow the device's writes
  }
  FeedInput(slot, channelKind, channel);
  return true;
}

bool Device::ModuleChannelWord(int slot, int channel, std::uint16_t& value) const {
  const ModuleKind* kind = FindModuleKind(config_.modules[slot]);
  if (!kind) return false;
  // The temperature module numbers its channels from 1.
  if (kind->mid == 148) --channel;
  const ModuleLayout layout = LayoutOf(*kind);
  for (ModuleChannel c : {kChAi, kChLc, kChTp}) {
    if (channel < 0) return false;
    if (channel < kind->count[c]) {
      value = GetLe16(moduleIo_[slot] + layout.offset[c] + 2 * channel);
      return true;
    }
    channel -= kind->count[c];
  }
  return false;
}

void Device::SetRunState(int state) {
  SetAppState(state & 3);
  dirty_ = true;
  RefreshStatus();
}

std::int32_t CheckDeviceCommand(const std::uint8_t* command, std::size_t length) {
  if (length < 4 || length > kMaxDeviceCommand) return 20583;
  if (ByteSumChecksum(command, static_cast<std::uint32_t>(length - 2)) != GetLe16(command + length - 2))
    return 20584;
  return 0;
}

std::vector<std::vector<std::uint8_t>> AnswerDatagram(std::vector<Device>& devices, const std::uint8_t* data,
                                                      std::size_t length) {
  std::vector<std::vector<std::uint8_t>> replies;
  if (length < 12 || length > 8 + kMaxDeviceCommand) return replies;
  const std::size_t declared = (std::size_t(data[4]) << 8) | data[5];
  if (declared != length - 6 || data[2] != 0 || data[3] != 0) return replies;
  const std::uint8_t unit = data[6];
  const std::uint8_t function = data[7];
  if (function != 28 && function != 105) return replies;
  const std::uint8_t* command = data + 8;
  const std::size_t commandLength = length - 8;
  if (CheckDeviceCommand(command, commandLength) != 0) return replies;
  const std::uint8_t code = command[0];
  const std::size_t params = commandLength - 4;
  static const std::uint8_t kIdentRead[3] = {0x00, 0x00, 0x4C};
  const bool search = (code == kCmdIdent && params == 0) ||
                      (code == kCmdReadVirtual && params == 3 && std::memcmp(command + 2, kIdentRead, 3) == 0);
  const bool signal = code == kCmdSignal && params == 0;
  if (!search && !signal) return replies;
  for (auto& device : devices) {
    const std::uint8_t deviceUnit = static_cast<std::uint8_t>(device.Address() & 0xFF);
    if (unit != 253 && unit != 255 && unit != deviceUnit) continue;
    const auto reply = device.Execute(command, commandLength);
    std::vector<std::uint8_t> frame(8 + reply.size());
    frame[0] = data[0];
    frame[1] = data[1];
    frame[4] = static_cast<std::uint8_t>((reply.size() + 2) >> 8);
    frame[5] = static_cast<std::uint8_t>(reply.size() + 2);
    frame[6] = deviceUnit;
    frame[7] = function;
    std::memcpy(frame.data() + 8, reply.data(), reply.size());
    replies.push_back(std::move(frame));
  }
  return replies;
}

}  // namespace commserver
