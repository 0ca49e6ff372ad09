// The emulated core behind an ORVSIM device: the firmware and the
// application image in flash, the device's own RAM, and the register page
// through which the server commands the firmware's scan. Nothing an image
// does can take the server down: every run has an instruction budget, and a
// fault or an exhausted budget ends the run with a reason. The core is a
// dynamic translator (Debian's dynarmic): RAM is reached straight from the
// translated code, and the budget is counted between translated blocks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace commserver {

class DeviceCpu {
 public:
  enum Outcome { kDone, kWatchdog, kFault };
  struct Result {
    Outcome outcome = kDone;
    std::uint32_t address = 0;  // where a fault happened
    std::uint64_t instructions = 0;
    std::string why;
  };

  // Whether this build can run images at all (the emulator and the firmware
  // were both there when it was built).
  static bool Available();

  // `ram` stays the device's own: the core reads and writes it in place, so
  // requests between cycles see exactly what the program left there. The
  // firmware runs from `firmwareBase`, inside the flash.
  DeviceCpu(std::uint8_t* ram, std::uint32_t ramBase, std::size_t ramSize, std::uint32_t flashBase,
            std::size_t flashSize, std::uint32_t firmwareBase);
  ~DeviceCpu();
  DeviceCpu(const DeviceCpu&) = delete;
  DeviceCpu& operator=(const DeviceCpu&) = delete;

  // Puts the firmware and `image` (header included) into flash and runs the
  // firmware's reset handler up to its scan. False with the reason when the
  // image cannot sit beside the firmware.
  bool Load(std::uint32_t address, const std::uint8_t* image, std::size_t length, std::string& why);
  bool Loaded() const { return loaded_; }
  // The application's start-up (cold or warm) and one cycle of its tasks.
  Result Start(bool cold, std::int64_t timeUs);
  Result Cycle(std::int64_t timeUs);
  std::uint32_t Cycles() const;

  // The I/O image the application reads its inputs from and writes its
  // outputs to, inside the device RAM; null before Load.
  std::uint8_t* IoImage() const { return io_; }
  std::size_t IoSize() const { return ioSize_; }

  void SetBudget(std::uint64_t instructions) { budget_ = instructions; }

 private:
  struct Engine;
  Result Run(std::uint32_t command, std::int64_t timeUs);
  Result Resume(std::uint32_t from);

  std::unique_ptr<Engine> engine_;
  std::uint8_t* ram_;
  std::uint32_t ramBase_;
  std::size_t ramSize_;
  std::uint32_t flashBase_;
  std::size_t flashSize_;
  std::uint32_t firmwareBase_;
  std::uint32_t header_ = 0;
  std::uint8_t* io_ = nullptr;
  std::size_t ioSize_ = 0;
  bool loaded_ = false;
  bool broken_ = false;
  std::uint64_t budget_ = 50000000;
};

}  // namespace commserver
