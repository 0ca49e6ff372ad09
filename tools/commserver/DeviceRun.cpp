// Running the active ORVSIM image: start-up, cycles on the time base's ticks,
// and what a fault or an exhausted budget leaves in the status record.
#include "commserver/DeviceCpu.h"
#include "commserver/DeviceModel.h"
#include "formats/AppImageHeader.h"
#include "items/LittleEndian.h"

#include <algorithm>
#include <cstring>
#include <ostream>

namespace commserver {

namespace {

// The generated scheduler counts its tasks' periods in ticks of 10 ms and
// must see every tick, so the scan runs one cycle per tick.
constexpr std::int64_t kTickUs = 10000;
// A server that fell behind catches up this many ticks at once and lets the
// rest go, so that one slow program cannot starve the other devices.
constexpr int kMaxCatchUp = 10;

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
  appState_ = 1;
  faultAddress_ = address;
  if (outcome == DeviceCpu::kWatchdog) {
    failure_ = kRunWatchdog;
    ++watchdogResets_;
    RunLog("application stopped: watchdog in " + where + ": " + why);
  } else {
    failure_ = kRunFault;
    ++faultResets_;
    RunLog("application stopped: fault in " + where + ": " + why);
  }
  dirty_ = true;
  RefreshStatus();
}

bool Device::EnsureStarted() {
  if (started_) return true;
  if (!Runs()) return false;
  if (!cpu_) cpu_ = std::make_unique<DeviceCpu>(ram_.data(), config_.ramBase, ram_.size(), config_.flashBase,
                                                flash_.size());
  cpu_->SetBudget(config_.budget);
  std::string why;
  if (!cpu_->Load(app_.address, flash_.data() + (app_.address - config_.flashBase), app_.length, why)) {
    Failed(DeviceCpu::kFault, "the image", why, app_.address);
    return false;
  }
  const auto now = std::chrono::steady_clock::now();
  if (timeUs_ == 0) {
    const auto us = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count();
    timeUs_ = static_cast<std::int64_t>(static_cast<double>(us) * config_.timeScale) / kTickUs * kTickUs;
  }
  const DeviceCpu::Result r = cpu_->Start(coldPending_, timeUs_);
  if (r.outcome != DeviceCpu::kDone) {
    Failed(r.outcome, coldPending_ ? "the cold start-up" : "the warm start-up", r.why, r.address);
    return false;
  }
  RunLog(std::string("application started ") + (coldPending_ ? "cold" : "warm"));
  started_ = true;
  coldPending_ = false;
  failure_ = kRunOk;
  nextCycle_ = now;
  return true;
}

bool Device::RunCycle() {
  timeUs_ += kTickUs;
  const auto begin = std::chrono::steady_clock::now();
  const DeviceCpu::Result r = cpu_->Cycle(timeUs_);
  const auto us = static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - begin).count());
  if (r.outcome != DeviceCpu::kDone) {
    Failed(r.outcome, "the cycle's tasks (resource__)", r.why, r.address);
    return false;
  }
  ++cycles_;
  lastScanUs_ = us;
  minScanUs_ = cycles_ == 1 ? us : std::min(minScanUs_, us);
  maxScanUs_ = std::max(maxScanUs_, us);
  totalScanUs_ += us;
  return true;
}

std::chrono::steady_clock::time_point Device::NextCycle() const {
  if (appState_ != 2 || !Runs() || (failure_ != kRunOk && !started_)) return std::chrono::steady_clock::time_point::max();
  return started_ ? nextCycle_ : std::chrono::steady_clock::time_point::min();
}

void Device::RunDueCycles(std::chrono::steady_clock::time_point now) {
  if (appState_ != 2 || !Runs()) return;
  if (!started_ && (failure_ != kRunOk || !EnsureStarted())) return;
  const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double, std::micro>(static_cast<double>(kTickUs) / config_.timeScale));
  int ran = 0;
  while (nextCycle_ <= now && ran < kMaxCatchUp) {
    if (!RunCycle()) return;
    nextCycle_ += period;
    ++ran;
  }
  if (nextCycle_ <= now) nextCycle_ = now + period;
  RefreshStatus();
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
  appState_ = 2;
  if (Runs()) EnsureStarted();
  dirty_ = true;
  RefreshStatus();
  return true;
}

}  // namespace commserver
