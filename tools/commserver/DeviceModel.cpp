#include "commserver/DeviceModel.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "items/Checksums.h"
#include "items/LittleEndian.h"

namespace commserver {

namespace {

constexpr std::uint16_t kCmdIdent = 4;
constexpr std::uint16_t kCmdReadMemory = 16;
constexpr std::uint16_t kCmdReadVirtual = 17;
constexpr std::uint16_t kCmdLinkTest = 32;
constexpr std::uint16_t kCmdSignal = 33;
constexpr std::uint16_t kCmdWriteMemory = 144;
constexpr std::uint16_t kCmdWriteVirtual = 145;

constexpr std::uint32_t kVirtIdent = 0x0000;
constexpr std::uint32_t kVirtStatus = 0x0100;
constexpr std::uint32_t kVirtIo = 0x0200;
constexpr std::uint32_t kVirtClock = 0x0600;

bool ParseNumber(const std::string& text, std::uint64_t limit, std::uint64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno || *end || text[0] == '-' || v > limit) return false;
  value = v;
  return true;
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool ParseMac(const std::string& text, std::uint8_t (&mac)[6]) {
  unsigned b[6];
  char tail;
  if (std::sscanf(text.c_str(), "%x:%x:%x:%x:%x:%x%c", &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &tail) != 6)
    return false;
  for (int i = 0; i < 6; ++i) {
    if (b[i] > 255) return false;
    mac[i] = static_cast<std::uint8_t>(b[i]);
  }
  return true;
}

bool ApplyKey(DeviceConfig& d, const std::string& key, const std::string& value) {
  std::uint64_t v = 0;
  if (key == "text") {
    if (value.size() > 29) return false;  // the record keeps 30 bytes with the terminator
    d.text = value;
    return true;
  }
  if (key == "mac") return ParseMac(value, d.mac);
  if (key == "address") {
    if (!ParseNumber(value, 0xFFFF, v)) return false;
    d.address = static_cast<std::int32_t>(v);
    return true;
  }
  struct U16 { const char* name; std::uint16_t DeviceConfig::*field; };
  static const U16 u16[] = {{"device_id", &DeviceConfig::deviceId}, {"firmware_id", &DeviceConfig::firmwareId},
                            {"version", &DeviceConfig::version},    {"vendor", &DeviceConfig::vendor},
                            {"version2", &DeviceConfig::version2}};
  for (const auto& f : u16)
    if (key == f.name) {
      if (!ParseNumber(value, 0xFFFF, v)) return false;
      d.*f.field = static_cast<std::uint16_t>(v);
      return true;
    }
  if (key == "serial" || key == "ram_base") {
    if (!ParseNumber(value, 0xFFFFFFFFu, v)) return false;
    (key == "serial" ? d.serial : d.ramBase) = static_cast<std::uint32_t>(v);
    return true;
  }
  if (key == "ram_size") {
    // Bounded so that a typo cannot make the server allocate gigabytes.
    if (!ParseNumber(value, 64u << 20, v)) return false;
    d.ramSize = static_cast<std::uint32_t>(v);
    return true;
  }
  return false;
}

}  // namespace

bool ParseDeviceFile(const std::string& content, std::vector<DeviceConfig>& devices, std::string& error) {
  std::vector<DeviceConfig> result(1);
  bool firstUsed = false;
  std::istringstream in(content);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line == "[device]") {
      if (firstUsed) result.emplace_back();
      firstUsed = true;
      continue;
    }
    firstUsed = true;
    const auto eq = line.find('=');
    const std::string key = eq == std::string::npos ? line : Trim(line.substr(0, eq));
    const std::string value = eq == std::string::npos ? std::string() : Trim(line.substr(eq + 1));
    if (eq == std::string::npos || !ApplyKey(result.back(), key, value)) {
      error = "line " + std::to_string(number) + ": cannot use \"" + line + "\"";
      return false;
    }
  }
  for (std::size_t i = 0; i < result.size(); ++i)
    for (std::size_t j = 0; j < i; ++j)
      if (result[i].address == result[j].address) {
        error = "two devices at communication address " + std::to_string(result[i].address);
        return false;
      }
  devices = std::move(result);
  return true;
}

Device::Device(const DeviceConfig& config, std::uint32_t ip) : config_(config), ram_(config.ramSize, 0) {
  // Status word 0: bit 7 clear, the firmware runs (not the bootloader).
  std::memcpy(ident_ + 2, config_.mac, 6);
  ident_[12] = static_cast<std::uint8_t>(ip >> 24);
  ident_[13] = static_cast<std::uint8_t>(ip >> 16);
  ident_[14] = static_cast<std::uint8_t>(ip >> 8);
  ident_[15] = static_cast<std::uint8_t>(ip);
  PutLe16(ident_ + 28, config_.deviceId);
  PutLe16(ident_ + 30, config_.firmwareId);
  PutLe16(ident_ + 32, config_.version);
  PutLe16(ident_ + 34, static_cast<std::uint16_t>(config_.address));
  PutLe32(ident_ + 36, config_.serial);
  PutLe16(ident_ + 40, config_.vendor);
  std::memcpy(ident_ + 44, config_.text.data(), std::min<std::size_t>(config_.text.size(), 29));
  PutLe16(ident_ + 74, config_.version2);
  // Non-zero status byte and I/O word: the device has both kinds of information,
  // with no I/O slot present.
  status_[0] = 1;
  PutLe16(io_, 1);
}

std::uint8_t* Device::Virtual(std::uint32_t address, std::size_t count) {
  struct Region { std::uint32_t base; std::uint8_t* bytes; std::size_t size; };
  const Region regions[] = {{kVirtIdent, ident_, kIdentSize},
                            {kVirtStatus, status_, kStatusSize},
                            {kVirtIo, io_, kIoSize},
                            {kVirtClock, clock_, kClockSize}};
  for (const auto& r : regions)
    if (address >= r.base && address - r.base + count <= r.size) return r.bytes + (address - r.base);
  return nullptr;
}

std::uint8_t* Device::Ram(std::uint32_t address, std::size_t count) {
  if (address < config_.ramBase) return nullptr;
  const std::uint64_t offset = address - config_.ramBase;
  if (offset + count > ram_.size()) return nullptr;
  return ram_.data() + offset;
}

std::vector<std::uint8_t> Device::Reply(std::uint16_t word, const std::uint8_t* payload, std::size_t n) const {
  std::vector<std::uint8_t> out(n + 4);
  PutLe16(out.data(), word);
  if (n) std::memcpy(out.data() + 2, payload, n);
  PutLe16(out.data() + 2 + n, ByteSumChecksum(out.data(), static_cast<std::uint32_t>(n + 2)));
  return out;
}

std::vector<std::uint8_t> Device::Refuse(std::uint16_t word, DeviceError error) const {
  std::uint8_t code[2];
  PutLe16(code, error);
  return Reply(static_cast<std::uint16_t>(word | 0x8000), code, 2);
}

std::vector<std::uint8_t> Device::Execute(const std::uint8_t* command, std::size_t length) {
  // The reply keeps the command, sub-code and sequence; the source bit says
  // "from the device" and the error bit is set only on a refusal.
  const std::uint16_t word = static_cast<std::uint16_t>(GetLe16(command) & 0x3FFF);
  const std::uint8_t* p = command + 2;
  const std::size_t n = length - 4;
  std::uint8_t out[kMaxReplyPayload];
  std::size_t outLen = 0;

  switch (word & 0xFF) {
    case kCmdIdent:
      return Reply(word, ident_, kIdentSize);
    case kCmdLinkTest:
    case kCmdSignal:
      return Reply(word, nullptr, 0);
    case kCmdReadMemory:
    case kCmdReadVirtual: {
      const bool isVirtual = (word & 0xFF) == kCmdReadVirtual;
      const std::size_t entry = isVirtual ? 3 : 5;
      if (n == 0 || n % entry) return Refuse(word, kErrBadParameters);
      for (std::size_t at = 0; at < n; at += entry) {
        const std::uint32_t address = isVirtual ? GetLe16(p + at) : GetLe32(p + at);
        const std::size_t count = p[at + entry - 1];
        if (outLen + count > kMaxReplyPayload) return Refuse(word, kErrReplyTooLong);
        const std::uint8_t* src = isVirtual ? Virtual(address, count) : Ram(address, count);
        if (!src) return Refuse(word, kErrOutsideMemory);
        std::memcpy(out + outLen, src, count);
        outLen += count;
      }
      return Reply(word, out, outLen);
    }
    case kCmdWriteMemory:
    case kCmdWriteVirtual: {
      const bool isVirtual = (word & 0xFF) == kCmdWriteVirtual;
      const std::size_t header = isVirtual ? 3 : 5;
      if (n < header) return Refuse(word, kErrBadParameters);
      const std::uint32_t address = isVirtual ? GetLe16(p) : GetLe32(p);
      const std::size_t count = p[header - 1];
      if (count > kMaxWriteCount || n != header + count) return Refuse(word, kErrBadParameters);
      std::uint8_t* dst = nullptr;
      if (isVirtual) {
        // Only the clock takes writes; the records describe the device itself.
        dst = Virtual(address, count);
        if (dst && (address < kVirtClock || address - kVirtClock + count > kClockSize))
          return Refuse(word, kErrReadOnly);
      } else {
        dst = Ram(address, count);
      }
      if (!dst) return Refuse(word, kErrOutsideMemory);
      if (count) std::memcpy(dst, p + header, count);
      return Reply(word, nullptr, 0);
    }
    default:
      return Refuse(word, kErrUnknownCommand);
  }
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
