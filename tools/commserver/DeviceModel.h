// The devices that the server stands in for: their identification, status,
// I/O and clock records, a RAM window, and the answers they give to device
// commands, whether those arrive in a command request or a search datagram.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace commserver {

constexpr std::size_t kIdentSize = 76;
constexpr std::size_t kStatusSize = 72;
constexpr std::size_t kIoSize = 104;
constexpr std::size_t kClockSize = 8;
// Longest device command (word, parameters, checksum) and longest reply payload.
constexpr std::size_t kMaxDeviceCommand = 252;
constexpr std::size_t kMaxReplyPayload = 248;
constexpr std::size_t kMaxWriteCount = 243;

// The error words a refusing device sends (the low 14 bits of the word behind
// the reply word). 5 and 6 are left out on purpose: the program treats them as
// "busy" and "read identification by command 4 instead".
enum DeviceError : std::uint16_t {
  kErrUnknownCommand = 1,
  kErrBadParameters = 2,
  kErrOutsideMemory = 3,
  kErrReplyTooLong = 4,
  kErrReadOnly = 7,
};

struct DeviceConfig {
  std::int32_t address = 255;
  std::uint8_t mac[6] = {0x02, 0x00, 0x4F, 0x52, 0x56, 0x01};
  // The shipped ORVSIM family's model ORVSIM-1 (family 32, model 1) and its
  // firmware "G1STD_M4_F", so that a device read names a known device.
  std::uint16_t deviceId = 0x2001;
  std::uint16_t firmwareId = 0x0821;
  std::uint16_t version = 100;
  std::uint32_t serial = 1000;
  std::uint16_t vendor = 0;
  std::string text = "orv-commserver device";
  std::uint16_t version2 = 1;
  std::uint32_t ramBase = 0x20000000u;
  std::uint32_t ramSize = 0x10000u;
};

// Reads a device file: "key=value" lines, '#' comments, and "[device]" lines
// that start the next device. Keys: address, mac (aa:bb:cc:dd:ee:ff),
// device_id, firmware_id, version, serial, vendor, text, version2, ram_base,
// ram_size (numbers decimal or 0x-hex). Empty text and false on the first
// error, which `error` names with its line number.
bool ParseDeviceFile(const std::string& content, std::vector<DeviceConfig>& devices, std::string& error);

class Device {
 public:
  // `ip` is the IPv4 address (host order) that the identification record carries.
  Device(const DeviceConfig& config, std::uint32_t ip);

  std::int32_t Address() const { return config_.address; }
  const std::uint8_t* Ident() const { return ident_; }

  // Runs one device command whose length (4..252) and checksum the caller has
  // checked; returns the whole reply: word, payload or error word, checksum.
  std::vector<std::uint8_t> Execute(const std::uint8_t* command, std::size_t length);

 private:
  std::vector<std::uint8_t> Reply(std::uint16_t word, const std::uint8_t* payload, std::size_t n) const;
  std::vector<std::uint8_t> Refuse(std::uint16_t word, DeviceError error) const;
  // Pointer to `count` bytes of virtual memory at `address`, or null when the
  // range does not lie inside one record.
  std::uint8_t* Virtual(std::uint32_t address, std::size_t count);
  std::uint8_t* Ram(std::uint32_t address, std::size_t count);

  DeviceConfig config_;
  std::uint8_t ident_[kIdentSize] = {};
  std::uint8_t status_[kStatusSize] = {};
  std::uint8_t io_[kIoSize] = {};
  std::uint8_t clock_[kClockSize] = {};
  std::vector<std::uint8_t> ram_;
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
