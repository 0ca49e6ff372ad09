// The control socket's line commands: one table of their names and
// arguments, and the one parser that turns a line into a command. Whoever
// adds a line adds it to this table; the server applies what it parses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace commserver {

struct ControlCommand {
  // The commands on a device come first, up to kState.
  enum Kind {
    kRam,             // ram [DEV] ADDR HEX
    kHoldingRegister, // hreg DEV ADDR VALUE
    kInputRegister,   // ireg DEV ADDR VALUE
    kCoil,            // coil DEV ADDR 0|1
    kDiscreteInput,   // din DEV ADDR 0|1
    kModuleInput,     // di [DEV] SLOT N 0|1
    kModuleAnalog,    // ai [DEV] SLOT N RAW
    kModuleCounter,   // cnt [DEV] SLOT N VALUE
    kModuleTemperature, // tp [DEV] SLOT N RAW
    kModuleLoadCell,  // lc [DEV] SLOT N RAW
    kIo,              // io [DEV] OFFSET HEX
    kRestart,         // restart [DEV] cold|warm
    kState,           // state DEV 0..3
    kDelay,           // delay CODE MS
    kError,           // err CODE [ADDR] ID
    kNoAnswer,        // noanswer CODE
    kBusy,            // busy CODE N
  };
  Kind kind = kRam;
  bool hasDevice = false;
  std::int32_t device = 0;
  bool hasAddress = false;
  std::uint32_t address = 0;
  int code = 0;
  int slot = 0;
  int input = 0;
  // Register, bit or channel value, state, milliseconds, polls or error id.
  std::int64_t value = 0;
  std::vector<std::uint8_t> bytes;
};

// The usage lines of every command, for the README and error answers.
const std::vector<std::string>& ControlUsage();

// False with `error` set when the line is no command of the table or its
// arguments are out of range; `out` is then unchanged.
bool ParseControlLine(const std::string& line, ControlCommand& out, std::string& error);

}  // namespace commserver
