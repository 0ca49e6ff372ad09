// Flash transfers of the device model: the transfer buffer, sector commits
// and the activation that alone makes a written image the one the device
// reports. Images are checked as the target build writes them (header
// checksum, CRC of the code, entries inside the code); running them is
// DeviceRun's.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "commserver/DeviceModel.h"
#include "formats/AppImageHeader.h"
#include "items/Checksums.h"
#include "items/LittleEndian.h"

namespace commserver {

namespace {

// The image header as the target build writes it; the sequence number sits
// in its reserved bytes at 100, where a two-area download patches it.
constexpr std::size_t kHeaderSizeField = offsetof(AppImageHeader, headerSize);
constexpr std::size_t kHeaderFirmwareId = offsetof(AppImageHeader, firmwareId);
constexpr std::size_t kHeaderFirmwareVersion = offsetof(AppImageHeader, firmwareVersion);
constexpr std::size_t kHeaderRamStart = offsetof(AppImageHeader, appRamStart);
constexpr std::size_t kHeaderRamSize = offsetof(AppImageHeader, appRamSize);
constexpr std::size_t kHeaderProgramCrc = offsetof(AppImageHeader, programCrc);
constexpr std::size_t kHeaderStartup = offsetof(AppImageHeader, startupAddr);
constexpr std::size_t kHeaderCycle = offsetof(AppImageHeader, resourceAddr);
constexpr std::size_t kHeaderSequence = offsetof(AppImageHeader, reserved100);
static_assert(sizeof(AppImageHeader) == kImageHeaderSize);

constexpr std::uint16_t kOptionDeleteApplication = 1;
constexpr std::uint16_t kOptionDefaultCommunication = 2;

bool HeaderValid(const std::uint8_t* h) {
  if (GetLe16(h + kHeaderSizeField) != kImageHeaderSize) return false;
  std::uint32_t sum = GetLe16(h);
  for (std::size_t i = 2; i < kImageHeaderSize; ++i) sum += h[i];
  return (sum & 0xFFFF) == 0xFFFF;
}

std::string HexAddress(std::uint32_t a) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", a);
  return text;
}

}  // namespace

bool Device::InFirmwareArea(std::uint32_t address, std::uint32_t length) const {
  return config_.firmwareSize && address >= config_.firmwareBase &&
         std::uint64_t{address} + length <= std::uint64_t{config_.firmwareBase} + config_.firmwareSize;
}

bool Device::InApplicationArea(std::uint32_t address, std::uint32_t length) const {
  const std::uint64_t from =
      config_.firmwareSize ? std::uint64_t{config_.firmwareBase} + config_.firmwareSize : config_.flashBase;
  const std::uint64_t to = std::uint64_t{config_.flashBase} + config_.flashSize - config_.reservedSize;
  return address >= from && std::uint64_t{address} + length <= to;
}

std::vector<std::uint8_t> Device::TransferPacket(std::uint16_t word, const std::uint8_t* p, std::size_t n) {
  std::uint8_t out[2];
  // The buffer query starts a new block: the whole buffer is free again.
  if (n == 2 && GetLe16(p) == 0xFFFF) {
    bufferUsed_ = 0;
    PutLe16(out, static_cast<std::uint16_t>(buffer_.size()));
    return Reply(word, out, 2);
  }
  if (n < 3) return Refuse(word, kErrBadParameters);
  const std::size_t offset = GetLe16(p);
  const std::size_t count = p[2];
  if (count > kMaxPacket || n != 3 + count) return Refuse(word, kErrBadParameters);
  if (offset + count > buffer_.size()) return Refuse(word, kErrOutsideMemory);
  // Packets may come in any order or overlap; the commit's checksum judges them.
  if (count) std::memcpy(buffer_.data() + offset, p + 3, count);
  bufferUsed_ = std::max(bufferUsed_, offset + count);
  PutLe16(out, static_cast<std::uint16_t>(buffer_.size() - bufferUsed_));
  return Reply(word, out, 2);
}

std::vector<std::uint8_t> Device::CommitSector(std::uint16_t word, const std::uint8_t* p, std::size_t n) {
  if (n != 8) return Refuse(word, kErrBadParameters);
  const std::uint32_t address = GetLe32(p);
  const std::uint32_t length = GetLe16(p + 4);
  const std::uint16_t checksum = GetLe16(p + 6);
  if (length > buffer_.size()) return Refuse(word, kErrBadParameters);
  if (ByteSumChecksum(buffer_.data(), length) != checksum) return Refuse(word, kErrChecksum);
  if (address < config_.flashBase || std::uint64_t{address} - config_.flashBase + length > flash_.size())
    return Refuse(word, kErrOutsideMemory);
  if (length) {
    if (bootloader_) {
      // The bootloader writes the firmware and nothing else.
      if (!InFirmwareArea(address, length)) return Refuse(word, kErrWrongMode);
    } else {
      // The application's own area and nothing else: the bootloader's and the
      // firmware's areas below it need the bootloader.
      if (!InApplicationArea(address, length)) return Refuse(word, kErrWrongMode);
      // With one program area the running application must be stopped first;
      // with two only its own area is out of reach.
      const bool overlapsApp = app_.valid && address < std::uint64_t{app_.address} + app_.length &&
                               std::uint64_t{address} + length > app_.address;
      if (appState_ >= 2 && (config_.programAreas < 2 || overlapsApp)) return Refuse(word, kErrApplicationRunning);
    }
    const std::size_t offset = address - config_.flashBase;
    std::memcpy(flash_.data() + offset, buffer_.data(), length);
    std::fill(committed_.begin() + static_cast<std::ptrdiff_t>(offset),
              committed_.begin() + static_cast<std::ptrdiff_t>(offset + length), true);
    if (!bootloader_) {
      // Sectors of one download follow each other; a new start begins a new image.
      if (pending_ && address == pendingHigh_) {
        pendingHigh_ += length;
      } else {
        pending_ = true;
        pendingLow_ = address;
        pendingHigh_ = address + length;
      }
    }
    dirty_ = true;
  }
  bufferUsed_ = 0;
  return Reply(word, nullptr, 0);
}

std::vector<std::uint8_t> Device::Activate(std::uint16_t word, const std::uint8_t* p, std::size_t n) {
  if (n != 10) return Refuse(word, kErrBadParameters);
  const std::uint32_t address = GetLe32(p);
  const std::uint32_t length = GetLe32(p + 4);
  const std::uint16_t crc = GetLe16(p + 8);
  if (length == 0 || address < config_.flashBase || std::uint64_t{address} - config_.flashBase + length > flash_.size())
    return Refuse(word, kErrOutsideMemory);
  const std::size_t offset = address - config_.flashBase;
  for (std::size_t i = offset; i < offset + length; ++i)
    if (!committed_[i]) return Refuse(word, kErrNotCommitted);
  // The kernel's table routine gives the CRC with its bytes exchanged; the
  // activation carries the standard value.
  if (Swap16(ModbusCrc16(flash_.data() + offset, length)) != crc) return Refuse(word, kErrChecksum);
  if (bootloader_) {
    if (!InFirmwareArea(address, length)) return Refuse(word, kErrWrongMode);
    TakeFirmwareImage(address, length);
  } else {
    if (const std::uint16_t bad = CheckApplicationImage(address, length)) return Refuse(word, bad);
    TakeApplicationImage(address, length);
  }
  return Reply(word, nullptr, 0);
}

std::uint16_t Device::CheckApplicationImage(std::uint32_t address, std::uint32_t length) const {
  std::string why;
  const std::uint16_t bad = ApplicationImageFault(address, length, why);
  // The image is the user's: why the device would not take it is the first
  // thing to look for.
  if (bad == kErrBadImage) RunLog("image at " + HexAddress(address) + " refused (13): " + why);
  return bad;
}

std::uint16_t Device::ApplicationImageFault(std::uint32_t address, std::uint32_t length, std::string& why) const {
  if (length < kImageHeaderSize) {
    why = "shorter than its header";
    return kErrBadImage;
  }
  if (address < config_.flashBase || std::uint64_t{address} - config_.flashBase + length > flash_.size())
    return kErrOutsideMemory;
  const std::size_t offset = address - config_.flashBase;
  for (std::size_t i = offset; i < offset + length; ++i)
    if (!committed_[i]) return kErrNotCommitted;
  const std::uint8_t* h = flash_.data() + offset;
  if (!HeaderValid(h)) {
    why = "the header's size or checksum is wrong";
    return kErrBadImage;
  }
  const std::uint32_t code = length - static_cast<std::uint32_t>(kImageHeaderSize);
  if (GetLe32(h + kHeaderProgramCrc) != ModbusCrc16(h + kImageHeaderSize, code)) {
    why = "its code does not match the CRC in its header";
    return kErrBadImage;
  }
  // The firmware calls both entries; past the code it would run whatever
  // the flash holds there.
  const std::uint64_t from = std::uint64_t{address} + kImageHeaderSize, to = std::uint64_t{address} + length;
  for (const auto& [field, name] : {std::pair{kHeaderStartup, "start-up"}, std::pair{kHeaderCycle, "cycle"}}) {
    // Thumb entries carry their state in bit 0.
    const std::uint32_t entry = GetLe32(h + field);
    if ((entry & ~1u) < from || (entry & ~1u) >= to) {
      why = std::string("its ") + name + " entry " + HexAddress(entry) + " lies outside its code " +
            HexAddress(static_cast<std::uint32_t>(from)) + ".." + HexAddress(static_cast<std::uint32_t>(to));
      return kErrBadImage;
    }
  }
  return 0;
}

void Device::TakeApplicationImage(std::uint32_t address, std::uint32_t length) {
  app_.valid = true;
  app_.address = address;
  app_.length = length;
  std::memcpy(app_.header, flash_.data() + (address - config_.flashBase), kImageHeaderSize);
  // Two program areas: the download numbers the image; one area: the device counts.
  const std::uint16_t numbered = GetLe16(app_.header + kHeaderSequence);
  sequence_ = numbered ? numbered : static_cast<std::uint16_t>(sequence_ + 1);
  SetAppState(1);
  coldStart_ = true;
  pending_ = false;
  started_ = false;
  failure_ = kRunOk;
  std::memset(stopWords_, 0, kStopWordsSize);
  dirty_ = true;
  RefreshRunInfo();
  RefreshStatus();
}

void Device::TakeFirmwareImage(std::uint32_t address, std::uint32_t length) {
  // A firmware image that leads with an image header names itself; any other
  // keeps the identity the device had.
  const std::uint8_t* h = flash_.data() + (address - config_.flashBase);
  if (length >= kImageHeaderSize && HeaderValid(h)) {
    PutLe16(ident_ + 30, GetLe16(h + kHeaderFirmwareId));
    PutLe16(ident_ + 32, GetLe16(h + kHeaderFirmwareVersion));
  }
  dirty_ = true;
  // The device restarts into its new firmware.
  SwitchToFirmware();
}

std::uint16_t Device::StartApplication() {
  if (pending_) {
    // A download closed by the start: its image becomes the active one only
    // when it is whole; a broken one is dropped and the old image stays.
    const std::uint32_t length = pendingHigh_ - pendingLow_;
    if (const std::uint16_t bad = CheckApplicationImage(pendingLow_, length)) {
      pending_ = false;
      return bad;
    }
    TakeApplicationImage(pendingLow_, length);
  }
  if (!app_.valid) return kErrNoApplication;
  if (coldStart_) {
    // The start-up code clears the application's RAM; nothing of the image is
    // computed, so its variables read 0 until written.
    const std::uint32_t start = GetLe32(app_.header + kHeaderRamStart);
    const std::uint32_t size = GetLe32(app_.header + kHeaderRamSize);
    const std::uint64_t from = std::max<std::uint64_t>(start, config_.ramBase);
    const std::uint64_t to = std::min<std::uint64_t>(std::uint64_t{start} + size, std::uint64_t{config_.ramBase} + ram_.size());
    if (from < to)
      std::fill(ram_.begin() + static_cast<std::ptrdiff_t>(from - config_.ramBase),
                ram_.begin() + static_cast<std::ptrdiff_t>(to - config_.ramBase), 0);
    coldStart_ = false;
    started_ = false;
    coldPending_ = true;
  }
  SetAppState(2);
  // A program that stopped on a fault starts again from its start-up.
  if (failure_ != kRunOk) {
    failure_ = kRunOk;
    std::memset(stopWords_, 0, kStopWordsSize);
    started_ = false;
    coldPending_ = true;
  }
  if (Runs()) EnsureStarted();
  return 0;
}

void Device::Restart() {
  std::memcpy(setupActive_, setupFlash_, kSetupBase);
  for (auto& m : mailboxState_) m = MailboxState{};
  textAnswers_.clear();
  bufferUsed_ = 0;
  // A download that was not closed is forgotten; the active image starts.
  pending_ = false;
  SetAppState(0);
  if (app_.valid) {
    coldStart_ = true;
    StartApplication();
  }
  dirty_ = true;
  RefreshStatus();
}

void Device::SwitchToFirmware() {
  bootloader_ = false;
  ident_[0] &= static_cast<std::uint8_t>(~0x80);
  if (loaderOptions_ & kOptionDeleteApplication) {
    app_ = ActiveImage{};
    pending_ = false;
    RefreshRunInfo();
  }
  if (loaderOptions_ & kOptionDefaultCommunication) {
    const auto base = DefaultSetupBase();
    std::memcpy(setupFlash_, base.data(), kSetupBase);
  }
  // The cold start (bit 4) needs nothing more: a restart clears the
  // application's RAM in every case.
  loaderOptions_ = 0;
  Restart();
}

}  // namespace commserver
