// The device file: which devices the server stands in for and how each is
// built. Everything in it is the user's word, so every number is bounded
// before a map is sized from it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "commserver/DeviceModel.h"
#include "sys/Encoding.h"

namespace commserver {

namespace {

bool ParseNumber(const std::string& text, std::uint64_t limit, std::uint64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long v = std::strtoull(text.c_str(), &end, 0);
  if (errno || *end || text[0] == '-' || text[0] == '+' || v > limit) return false;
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

bool ParseHex(const std::string& text, std::size_t limit, std::vector<std::uint8_t>& out) {
  if (text.size() % 2 || text.size() / 2 > limit) return false;
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    for (int k = 0; k < 2; ++k) {
      const char c = text[i + k];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    bytes.push_back(static_cast<std::uint8_t>(v));
  }
  out = std::move(bytes);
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
  if (key == "setup_base") return ParseHex(value, kSetupBase, d.setupBase);
  // "slotN=" names the same thing as "moduleN=".
  const std::size_t prefix = key.rfind("module", 0) == 0 ? 6 : key.rfind("slot", 0) == 0 ? 4 : 0;
  if (prefix && key.size() > prefix) {
    if (!ParseNumber(key.substr(prefix), kSlots - 1, v) || (key[prefix] == '0' && key.size() > prefix + 1)) return false;
    if (!value.empty() && !FindModuleKind(value)) return false;
    d.modules[v] = value;
    return true;
  }
  if (key == "no_calibration") {
    if (value != "0" && value != "1") return false;
    d.noCalibration = value == "1";
    return true;
  }
  if (key == "address") {
    if (!ParseNumber(value, 0xFFFF, v)) return false;
    d.address = static_cast<std::int32_t>(v);
    return true;
  }
  if (key == "program_areas") {
    if (value != "1" && value != "2") return false;
    d.programAreas = value[0] - '0';
    return true;
  }
  struct U16 { const char* name; std::uint16_t DeviceConfig::*field; std::uint64_t low; };
  static const U16 u16[] = {{"device_id", &DeviceConfig::deviceId, 0},     {"firmware_id", &DeviceConfig::firmwareId, 0},
                            {"version", &DeviceConfig::version, 0},        {"vendor", &DeviceConfig::vendor, 0},
                            {"version2", &DeviceConfig::version2, 0},      {"sequence", &DeviceConfig::sequence, 0},
                            {"transfer_buffer", &DeviceConfig::transferBuffer, 1}};
  for (const auto& f : u16)
    if (key == f.name) {
      if (!ParseNumber(value, 0xFFFF, v) || v < f.low) return false;
      d.*f.field = static_cast<std::uint16_t>(v);
      return true;
    }
  // Sizes are bounded so that a typo cannot make the server allocate gigabytes.
  struct U32 { const char* name; std::uint32_t DeviceConfig::*field; std::uint64_t limit; };
  static const U32 u32[] = {{"serial", &DeviceConfig::serial, 0xFFFFFFFFu},
                            {"ram_base", &DeviceConfig::ramBase, 0xFFFFFFFFu},
                            {"ram_size", &DeviceConfig::ramSize, 64u << 20},
                            {"flash_base", &DeviceConfig::flashBase, 0xFFFFFFFFu},
                            {"flash_size", &DeviceConfig::flashSize, 16u << 20},
                            {"firmware_base", &DeviceConfig::firmwareBase, 0xFFFFFFFFu},
                            {"firmware_size", &DeviceConfig::firmwareSize, 16u << 20},
                            {"io_base", &DeviceConfig::ioBase, 0xFFFFFFFFu},
                            {"serial_ports", &DeviceConfig::serialPorts, 0xF},
                            {"locked_serial_ports", &DeviceConfig::lockedSerialPorts, 0xF},
                            {"sockets", &DeviceConfig::sockets, 8},
                            {"locked_sockets", &DeviceConfig::lockedSockets, 0xFF},
                            {"resource_options", &DeviceConfig::resourceOptions, 0xFFFFFFFFu},
                            {"serial_protocols", &DeviceConfig::serialProtocols, 0xFFFFFFFFu},
                            {"ethernet_caps", &DeviceConfig::ethernetCaps, 0xFFFFFFFFu},
                            {"bus_port", &DeviceConfig::busPort, 0xFFFFFFFFu}};
  for (const auto& f : u32)
    if (key == f.name) {
      if (!ParseNumber(value, f.limit, v)) return false;
      d.*f.field = static_cast<std::uint32_t>(v);
      return true;
    }
  return false;
}

// The windows a device maps must not wrap past the end of the address space,
// and the firmware area must lie in the flash it is written to.
std::string CheckLayout(const DeviceConfig& d) {
  const auto end = [](std::uint64_t base, std::uint64_t size) { return base + size; };
  if (end(d.ramBase, d.ramSize) > 0x100000000ull) return "the RAM window wraps";
  if (end(d.flashBase, d.flashSize) > 0x100000000ull) return "the flash wraps";
  if (end(d.ioBase, std::uint64_t{kSlots} * kModuleIoStride) > 0x100000000ull) return "the module I/O window wraps";
  if (d.firmwareSize &&
      (d.firmwareBase < d.flashBase || end(d.firmwareBase, d.firmwareSize) > end(d.flashBase, d.flashSize)))
    return "the firmware area lies outside the flash";
  return {};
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
      // The line is shown as the file holds it, but a byte that is no text
      // (a control character, no UTF-8) as \xNN: the line is for a terminal.
      error = "line " + std::to_string(number) + ": cannot use \"" + Utf8ForDisplay(line.substr(0, 120)) + "\"";
      return false;
    }
  }
  for (std::size_t i = 0; i < result.size(); ++i) {
    const std::string wrong = CheckLayout(result[i]);
    if (!wrong.empty()) {
      error = "device " + std::to_string(result[i].address) + ": " + wrong;
      return false;
    }
    for (std::size_t j = 0; j < i; ++j)
      if (result[i].address == result[j].address) {
        error = "two devices at communication address " + std::to_string(result[i].address);
        return false;
      }
  }
  devices = std::move(result);
  return true;
}

}  // namespace commserver
