// What the run information asks of the device access: each request is one
// whole exchange (open a services object, connect to the address, request,
// disconnect, close) and answers 0 or the first failure. The device access
// registers its implementation; the default stands for a machine without a
// device: every exchange fails as an unreachable transport does, and the
// project has no target firmware to fall back on.
#pragma once

#include "devices/DeviceRecords.h"

#include <cstdint>

class TDeviceRunInfo;

constexpr int kMsgNoTransport = 20606;
constexpr int kMsgTargetFirmwareCancelled = 35085;
constexpr int kSetupBaseSize = 488;

class IDeviceExchange {
 public:
  virtual ~IDeviceExchange() = default;
  // The three records of the run information; the status reply and the module
  // table stay zero while the bootloader runs.
  virtual int ReadRunInfoRecords(int address, DeviceIdentRecord& ident, ModuleTableRecord& modules,
                                 StatusReply& status);
  virtual int ReadVirtualMemory(int address, std::uint32_t virtualAddress, std::uint32_t offset,
                                std::uint8_t* buffer, std::uint32_t length);
  // Device command 104: 0x55 on, 0xAA off.
  virtual int SetStepMode(int address, bool on);
  // Device command 105.
  virtual int StepCycle(int address);
  // The device's 488-byte communication set-up base, read and written as two
  // halves of 244 bytes (device commands 17 and 145). The read takes the
  // areas 0x84/0x85 with `alternate`, else 0x82/0x83; the write goes to
  // 0x82/0x83, which the device takes at its next start.
  virtual int ReadSetupBase(int address, std::uint8_t* base, bool alternate);
  virtual int WriteSetupBase(int address, const std::uint8_t* base);
  // Reads the connected device and stores its run information.
  virtual int ReadDeviceInfo();
  // The run information of the project's target firmware (not owned), asking
  // the user when the project names none; null with the failure otherwise.
  virtual TDeviceRunInfo* GetTargetFirmware(int& error);
};

IDeviceExchange& DeviceExchange();
// Installs `exchange` (not owned); nullptr restores the default.
void SetDeviceExchange(IDeviceExchange* exchange);
