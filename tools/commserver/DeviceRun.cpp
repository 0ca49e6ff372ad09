// Running the active ORVSIM image: start-up, cycles on the time base's ticks,
// and what a fault or an exhausted budget leaves in the status record.
#include "commserver/DeviceCpu.h"
#include "commserver/DeviceModel.h"
#include "formats/AppImageHeader.h"
#include "items/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <ostream>
#include <sstream>

namespace commserver {

namespace {

// The generated scheduler counts its tasks' periods in ticks of 10 ms and
// must see every tick, so the scan runs one cycle per tick.
constexpr std::int64_t kTickUs = CyclePacer::kTickUs;
// A server that fell behind runs this many missed ticks at a time, serving
// its requests and the other devices in between, so that one slow program
// cannot starve them; the pacer says when ticks must be given up.
constexpr int kBurst = 100;
// Each slot's module I/O sits in the program's I/O image at the slot times
// the family file's mod_iod_size, laid out inside as LayoutOf lays it out.
constexpr std::size_t kSlotIoStride = 32;

// Where a channel's value lies in a module's I/O: the bytes between two
// channels and the bytes the value takes (a counter's six bytes hold its
// 32-bit count first).
struct ChannelPlace {
  ModuleChannel kind;
  int stride;
  int width;
};
constexpr ChannelPlace kInputPlaces[] = {{kChDi, 1, 1}, {kChAi, 2, 2}, {kChFct, 6, 4}, {kChLc, 2, 2}, {kChTp, 2, 2}};
constexpr ChannelPlace kOutputPlaces[] = {{kChDo, 1, 1}, {kChAo, 2, 2}};

}  // namespace

Device::~Device() = default;
Device::Device(Device&&) noexcept = default;
Device& Device::operator=(Device&&) noexcept = default;

bool Device::Runs() const {
  if (!config_.run || !app_.valid || !DeviceCpu::Available()) return false;
  // Images of another family are held, as every device holds them.
  const std::uint16_t device = GetLe16(app_.header + offsetof(AppImageHeader, deviceId));
  return (device >> 8) == (config_.deviceId >> 8);
}

void Device::RunLog(const std::string& line) const {
  if (log_) *log_ << "device " << config_.address << ": " << line << "\n";
}

void Device::Failed(int outcome, const std::string& where, const std::string& why, std::uint32_t address) {
  started_ = false;
  SetAppState(1);
  faultAddress_ = address;
  std::string words;
  if (outcome == DeviceCpu::kWatchdog) {
    failure_ = kRunWatchdog;
    ++watchdogResets_;
    words = "watchdog in " + where + ": " + why;
  } else {
    failure_ = kRunFault;
    ++faultResets_;
    words = "fault in " + where + ": " + why;
  }
  RunLog("application stopped: " + words);
  // What the log says is what a client reading the device is told.
  std::memset(stopWords_, 0, kStopWordsSize);
  std::memcpy(stopWords_, words.data(), std::min(words.size(), kStopWordsSize - 1));
  dirty_ = true;
  RefreshStatus();
}

bool Device::EnsureStarted(std::chrono::steady_clock::time_point now) {
  if (started_) return true;
  if (!Runs()) return false;
  if (!cpu_)
    cpu_ = std::make_unique<DeviceCpu>(ram_.data(), config_.ramBase, ram_.size(), config_.flashBase, flash_.size(),
                                       config_.firmwareBase);
  cpu_->SetBudget(config_.budget);
  std::string why;
  if (!cpu_->Load(app_.address, flash_.data() + (app_.address - config_.flashBase), app_.length, why)) {
    Failed(DeviceCpu::kFault, "the image", why, app_.address);
    return false;
  }
  if (timeUs_ == 0) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    timeUs_ = static_cast<std::int64_t>(static_cast<double>(us) * config_.timeScale) / kTickUs * kTickUs;
  }
  FeedAllInputs();
  const DeviceCpu::Result r = cpu_->Start(coldPending_, timeUs_);
  if (r.outcome != DeviceCpu::kDone) {
    const std::string task = RunningTask();
    Failed(r.outcome,
           std::string(coldPending_ ? "the cold start-up" : "the warm start-up") + (task.empty() ? "" : ", task " + task),
           r.why, r.address);
    return false;
  }
  RunLog(std::string("application started ") + (coldPending_ ? "cold" : "warm"));
  started_ = true;
  coldPending_ = false;
  failure_ = kRunOk;
  pacer_.Start(now);
  return true;
}

std::string Device::RunningTask() const {
  // A pointer in the program's RAM to a name among its constants in flash;
  // anything else there is a program's ruins and names nothing.
  constexpr std::size_t kLongestName = 80;
  const std::uint32_t at = GetLe32(app_.header + offsetof(AppImageHeader, runningTaskAddr));
  if (at < config_.ramBase || std::uint64_t{at} - config_.ramBase + 4 > ram_.size()) return {};
  const std::uint32_t name = GetLe32(ram_.data() + (at - config_.ramBase));
  if (name < config_.flashBase || name - config_.flashBase >= flash_.size()) return {};
  std::string text;
  for (std::size_t i = name - config_.flashBase; i < flash_.size() && text.size() < kLongestName; ++i) {
    const char c = static_cast<char>(flash_[i]);
    if (c == 0) return text;
    if (c < 0x20 || c > 0x7E) return {};
    text += c;
  }
  return text;
}

void Device::FeedInput(int slot, ModuleChannel kind, int channel) {
  if (!cpu_ || !cpu_->IoImage() || slot < 0 || slot >= kSlots) return;
  const ModuleKind* module = FindModuleKind(config_.modules[static_cast<std::size_t>(slot)]);
  if (!module) return;
  const ModuleLayout layout = LayoutOf(*module);
  for (const ChannelPlace& place : kInputPlaces) {
    if (place.kind != kind || channel < 0 || channel >= module->count[kind]) continue;
    const std::size_t at = static_cast<std::size_t>(layout.offset[kind] + place.stride * channel);
    const std::size_t image = kSlotIoStride * static_cast<std::size_t>(slot) + at;
    if (image + static_cast<std::size_t>(place.width) > cpu_->IoSize() || at + place.width > kModuleIoStride) return;
    std::memcpy(cpu_->IoImage() + image, moduleIo_[slot] + at, static_cast<std::size_t>(place.width));
  }
}

void Device::FeedAllInputs() {
  for (int slot = 0; slot < kSlots; ++slot) {
    const ModuleKind* module = FindModuleKind(config_.modules[static_cast<std::size_t>(slot)]);
    if (!module) continue;
    for (const ChannelPlace& place : kInputPlaces)
      for (int channel = 0; channel < module->count[place.kind]; ++channel) FeedInput(slot, place.kind, channel);
  }
}

void Device::TakeOutputs() {
  if (!cpu_ || !cpu_->IoImage()) return;
  for (int slot = 0; slot < kSlots; ++slot) {
    const ModuleKind* module = FindModuleKind(config_.modules[static_cast<std::size_t>(slot)]);
    if (!module) continue;
    const ModuleLayout layout = LayoutOf(*module);
    for (const ChannelPlace& place : kOutputPlaces) {
      for (int channel = 0; channel < module->count[place.kind]; ++channel) {
        const std::size_t at = static_cast<std::size_t>(layout.offset[place.kind] + place.stride * channel);
        const std::size_t image = kSlotIoStride * static_cast<std::size_t>(slot) + at;
        if (image + static_cast<std::size_t>(place.width) > cpu_->IoSize() || at + place.width > kModuleIoStride) break;
        std::memcpy(moduleIo_[slot] + at, cpu_->IoImage() + image, static_cast<std::size_t>(place.width));
      }
    }
  }
}

bool Device::RunCycle() {
  timeUs_ += kTickUs;
  // The input scan, as the output scan after the cycle: the program reads
  // what its modules hold now, also after a start-up that cleared its image.
  FeedAllInputs();
  const auto begin = std::chrono::steady_clock::now();
  const DeviceCpu::Result r = cpu_->Cycle(timeUs_);
  const auto us = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count());
  if (r.outcome != DeviceCpu::kDone) {
    const std::string task = RunningTask();
    Failed(r.outcome, task.empty() ? "the cycle's tasks (resource__)" : "task " + task, r.why, r.address);
    return false;
  }
  TakeOutputs();
  ++cycles_;
  lastScanUs_ = us;
  minScanUs_ = cycles_ == 1 ? us : std::min(minScanUs_, us);
  maxScanUs_ = std::max(maxScanUs_, us);
  totalScanUs_ += us;
  return true;
}

std::chrono::steady_clock::time_point Device::NextCycle() const {
  if (appState_ != 2 || !Runs() || (failure_ != kRunOk && !started_)) return std::chrono::steady_clock::time_point::max();
  return started_ ? pacer_.Next() : std::chrono::steady_clock::time_point::min();
}

void Device::SetAppState(int state) {
  if (appState_ == 2 && state != 2) pacerHeld_ = true;
  appState_ = state;
}

void Device::RunDueCycles(std::chrono::steady_clock::time_point now) {
  if (appState_ != 2 || !Runs()) return;
  if (!started_ && (failure_ != kRunOk || !EnsureStarted(now))) return;
  // A start after a stop counts from where the program stood: the stopped
  // time owes no cycles, so timers and counters go on without a jump.
  if (pacerHeld_) pacer_.Start(now);
  pacerHeld_ = false;
  for (int ran = 0; ran < kBurst && pacer_.Due(now); ++ran) {
    if (!RunCycle()) return;
    pacer_.Ran();
  }
  if (const std::int64_t lost = pacer_.GiveUpLag(now)) {
    std::ostringstream line;
    line << "cannot keep up with --time-scale " << config_.timeScale << ": " << lost << " cycles ("
         << lost * (kTickUs / 1000) << " ms of emulated time) given up; the program's time runs slower than the scale";
    Warn(line.str());
  }
  RefreshStatus();
}

void Device::Warn(const std::string& line) const {
  if (log_)
    RunLog(line);
  else
    std::cerr << "orv-commserver: device " << config_.address << ": " << line << std::endl;
}

bool Device::WriteIo(std::uint32_t offset, const std::vector<std::uint8_t>& bytes) {
  if (!cpu_ || !cpu_->IoImage()) return false;
  if (std::uint64_t{offset} + bytes.size() > cpu_->IoSize()) return false;
  if (!bytes.empty()) std::memcpy(cpu_->IoImage() + offset, bytes.data(), bytes.size());
  return true;
}

bool Device::RestartApplication(bool cold) {
  if (!app_.valid) return false;
  started_ = false;
  coldPending_ = cold;
  failure_ = kRunOk;
  SetAppState(2);
  if (Runs()) EnsureStarted();
  dirty_ = true;
  RefreshStatus();
  return true;
}

}  // namespace commserver
