// What a downloaded image makes the device's core run: the input is the Thumb
// code of the application's cycle, behind a header and a start-up that returns
// at once. Whatever the code does, the core comes back with an outcome (done,
// watchdog or fault), a fault names an address, and a fault or an exhausted
// budget leaves the core refusing further cycles until the next start.
#include "commserver/DeviceCpu.h"
#include "commserver/OrvsimMemoryMap.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr std::uint32_t kFlash = 0x08000000u, kImage = 0x08010000u, kRam = 0x20000000u;
constexpr std::size_t kFlashSize = 0x20000, kRamSize = 0x10000;

void PutLe32(std::vector<std::uint8_t>& v, std::size_t at, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v[at + i] = static_cast<std::uint8_t>(x >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096 || !commserver::DeviceCpu::Available()) return 0;
  // The header's two entries are all the firmware reads of it.
  std::vector<std::uint8_t> image(256, 0);
  PutLe32(image, 88, kImage + 256 + 1);      // start-up: bx lr
  PutLe32(image, 112, kImage + 256 + 4 + 1);  // the cycle: the input
  for (std::uint8_t b : {0x70, 0x47, 0x00, 0xBF}) image.push_back(b);
  image.insert(image.end(), data, data + size);
  if (image.size() % 2) image.push_back(0);
  for (std::uint8_t b : {0x70, 0x47}) image.push_back(b);

  std::vector<std::uint8_t> ram(kRamSize, 0);
  commserver::DeviceCpu cpu(ram.data(), kRam, ram.size(), kFlash, kFlashSize, commserver::orvsim::kFirmwareOrigin);
  cpu.SetBudget(20000);
  std::string why;
  if (!cpu.Load(kImage, image.data(), image.size(), why)) std::abort();
  commserver::DeviceCpu::Result r = cpu.Start(true, 0);
  if (r.outcome != commserver::DeviceCpu::kDone) std::abort();  // the start-up is ours
  for (int i = 1; i <= 3 && r.outcome == commserver::DeviceCpu::kDone; ++i) r = cpu.Cycle(i * 10000);
  switch (r.outcome) {
    case commserver::DeviceCpu::kDone:
      break;
    case commserver::DeviceCpu::kWatchdog:
    case commserver::DeviceCpu::kFault:
      if (r.why.empty() || cpu.Cycle(50000).outcome != commserver::DeviceCpu::kFault) std::abort();
      break;
    default:
      std::abort();
  }
  return 0;
}
