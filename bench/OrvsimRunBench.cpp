// One control program's 10 ms cycle, native on the host and on the emulated
// ORVSIM core that orv-commserver runs downloaded images on, in the same run.
// "native_per_s" and "emulated_per_s" are cycles per second, "ratio" the
// emulated rate over the native one: the emulator must leave a realistic
// program far more than the 100 cycles a second its task asks for.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "commserver/DeviceCpu.h"

extern "C" {
void orv_app_startup(void);
std::int32_t resource__(std::int64_t time);
}

namespace {

constexpr std::uint32_t kImageAddress = 0x08010000u;
constexpr std::int64_t kTickUs = 10000;
constexpr int kCyclesPerRound = 2000;

// The cross-built program behind a header that names its two entries.
std::vector<std::uint8_t> ScanImage() {
  std::ifstream in(ORV_SCAN_IMAGE, std::ios::binary);
  const std::vector<std::uint8_t> code{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<std::uint8_t> image(256, 0);
  if (code.size() < 8) return {};
  for (int i = 0; i < 4; ++i) {
    image[88 + i] = code[i];       // startupAddr
    image[112 + i] = code[4 + i];  // resourceAddr
  }
  image.insert(image.end(), code.begin(), code.end());
  return image;
}

void BM_ScanCycleNativeAndEmulated(benchmark::State& state) {
  const std::vector<std::uint8_t> image = ScanImage();
  std::vector<std::uint8_t> ram(0x10000, 0);
  commserver::DeviceCpu cpu(ram.data(), 0x20000000u, ram.size(), 0x08000000u, 0x80000);
  std::string why;
  if (image.empty() || !cpu.Load(kImageAddress, image.data(), image.size(), why) ||
      cpu.Start(true, 0).outcome != commserver::DeviceCpu::kDone) {
    state.SkipWithError(("no emulated program: " + why).c_str());
    return;
  }
  orv_app_startup();
  std::int64_t nativeTime = 0, emulatedTime = 0;
  double nativeSeconds = 0, emulatedSeconds = 0;
  std::int64_t cycles = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int i = 0; i < kCyclesPerRound; ++i) benchmark::DoNotOptimize(resource__(nativeTime += kTickUs));
    auto t1 = Clock::now();
    for (int i = 0; i < kCyclesPerRound; ++i)
      if (cpu.Cycle(emulatedTime += kTickUs).outcome != commserver::DeviceCpu::kDone) {
        state.SkipWithError("the emulated cycle stopped");
        return;
      }
    auto t2 = Clock::now();
    nativeSeconds += std::chrono::duration<double>(t1 - t0).count();
    emulatedSeconds += std::chrono::duration<double>(t2 - t1).count();
    cycles += kCyclesPerRound;
  }
  state.counters["native_per_s"] = static_cast<double>(cycles) / nativeSeconds;
  state.counters["emulated_per_s"] = static_cast<double>(cycles) / emulatedSeconds;
  state.counters["ratio"] = nativeSeconds / emulatedSeconds;
}
BENCHMARK(BM_ScanCycleNativeAndEmulated)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// A cycle whose program returns at once: what each cycle costs besides the
// program, from the server's command to the firmware's idle point.
void BM_EmptyCycleEmulated(benchmark::State& state) {
  std::vector<std::uint8_t> image(256, 0);
  const std::uint32_t startup = kImageAddress + 256 + 1, resource = kImageAddress + 256 + 4 + 1;
  for (int i = 0; i < 4; ++i) {
    image[88 + i] = static_cast<std::uint8_t>(startup >> (8 * i));
    image[112 + i] = static_cast<std::uint8_t>(resource >> (8 * i));
  }
  for (std::uint8_t b : {0x70, 0x47, 0x00, 0xBF, 0x70, 0x47, 0x00, 0xBF}) image.push_back(b);  // bx lr; nop, twice
  std::vector<std::uint8_t> ram(0x10000, 0);
  commserver::DeviceCpu cpu(ram.data(), 0x20000000u, ram.size(), 0x08000000u, 0x80000);
  std::string why;
  if (!cpu.Load(kImageAddress, image.data(), image.size(), why) ||
      cpu.Start(true, 0).outcome != commserver::DeviceCpu::kDone) {
    state.SkipWithError(("no emulated program: " + why).c_str());
    return;
  }
  std::int64_t time = 0;
  for (auto _ : state)
    if (cpu.Cycle(time += kTickUs).outcome != commserver::DeviceCpu::kDone) {
      state.SkipWithError("the emulated cycle stopped");
      return;
    }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyCycleEmulated);

}  // namespace

BENCHMARK_MAIN();
