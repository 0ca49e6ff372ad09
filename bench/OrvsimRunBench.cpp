// One control program's 10 ms cycle, native on the host and on the emulated
// ORVSIM core that orv-commserver runs downloaded images on, in the same run.
// "native_per_s" and "emulated_per_s" are cycles per second, "ratio" the
// emulated rate over the native one: the emulator must leave a realistic
// program far more than the 100 cycles a second its task asks for. The last
// one runs the device model's pacing on the host's clock.
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "../tests/commserver/CommServerTestSupport.h"
#include "commserver/DeviceCpu.h"
#include "commserver/DeviceModel.h"
#include "commserver/OrvsimMemoryMap.h"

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
  commserver::DeviceCpu cpu(ram.data(), commserver::orvsim::kRamOrigin, ram.size(), commserver::orvsim::kFlashOrigin,
                            commserver::orvsim::kFlashLength, commserver::orvsim::kFirmwareOrigin);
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
  commserver::DeviceCpu cpu(ram.data(), commserver::orvsim::kRamOrigin, ram.size(), commserver::orvsim::kFlashOrigin,
                            commserver::orvsim::kFlashLength, commserver::orvsim::kFirmwareOrigin);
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

// The device model's pace at --time-scale 100 on the host's own clock: a
// device running the scan program, woken as the server's poll wakes it (for
// the next tick, in whole milliseconds plus one). "per_s" is cycles a
// second, "ratio" that over the 10,000 a second the scale asks for (1.0 when
// the emulated time follows the scale); "given_up" counts the ticks the
// device gave up because it could not keep up.
void BM_PacedCyclesAtTimeScale100(benchmark::State& state) {
  std::vector<std::uint8_t> image = ScanImage();
  if (image.empty()) {
    state.SkipWithError("no scan program");
    return;
  }
  AppImageHeader h;
  std::memcpy(h.Bytes(), image.data(), sizeof h);
  h.headerSize = 256;
  h.headerVersion = 2;
  h.deviceId = 0x2001;
  h.appRamStart = 0x20001000;
  h.appRamSize = 0x4000;
  h.programCrc = ModbusCrc16(image.data() + 256, static_cast<std::uint32_t>(image.size() - 256));
  h.UpdateChecksum();
  std::memcpy(image.data(), h.Bytes(), sizeof h);
  commserver::DeviceConfig config;
  config.run = true;
  config.timeScale = 100.0;
  commserver::Device device(config, 0x7F000001u);
  std::ostringstream log;
  device.SetLog(&log);
  const auto exec = [&](const std::vector<std::uint8_t>& c) { return device.Execute(c.data(), c.size()); };
  // The start command, asked again while the device answers busy.
  const bool written = commserver_test::WriteFlash(image, kImageAddress, exec);
  std::vector<std::uint8_t> box = exec(commserver_test::MailboxCommand(102));
  for (int busy = 0; box.size() == 36 && GetLe16(box.data() + 4) == 16 && busy < 100; ++busy)
    box = exec(commserver_test::MailboxCommand(102, {}, 0, true));
  if (!written || box.size() != 36 || (GetLe16(box.data() + 4) & 0x3FFF) != 0 ||
      device.NextCycle() == std::chrono::steady_clock::time_point::max()) {
    state.SkipWithError(("the device does not run the image: " + log.str()).c_str());
    return;
  }
  using Clock = std::chrono::steady_clock;
  const auto cycles = [&] { return GetLe32(exec(commserver_test::VirtualRead(0x0100, 72)).data() + 2 + 16); };
  double seconds = 0;
  std::uint64_t ran = 0;
  // The server's loop for `span`: run what is due, wait for the next tick.
  const auto serve = [&](Clock::duration span) {
    const auto t0 = Clock::now();
    for (auto now = t0; now - t0 < span; now = Clock::now()) {
      device.RunDueCycles(now);
      const auto next = device.NextCycle();
      if (next > now)
        poll(nullptr, 0,
             static_cast<int>(std::min<long long>(
                 std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1, 100)));
    }
  };
  // The ticks due since the start command are run before the count begins.
  serve(std::chrono::milliseconds(100));
  for (auto _ : state) {
    const std::uint32_t from = cycles();
    const auto t0 = Clock::now();
    serve(std::chrono::seconds(2));
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    ran += cycles() - from;
  }
  std::size_t givenUp = 0;
  for (auto at = log.str().find("cannot keep up"); at != std::string::npos; at = log.str().find("cannot keep up", at + 1))
    ++givenUp;
  state.counters["per_s"] = static_cast<double>(ran) / seconds;
  state.counters["ratio"] = static_cast<double>(ran) / seconds / 10000.0;
  state.counters["given_up"] = static_cast<double>(givenUp);
}
BENCHMARK(BM_PacedCyclesAtTimeScale100)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

ORV_BENCHMARK_MAIN()
