// A 256 KiB image into the flash of the device model of orv-commserver, run
// as its own process, through the device command API's sector writing
// (buffer queries, 240-byte packets, sector commits), and the same bytes as hand-built command-146 packets sent back to back through
// the same library connection, each waiting for its answer. The transfer adds
// one buffer query and one commit per buffer of data; "vs_raw_packets" is the
// raw stream's time over the transfer's (1.0 = no cost beyond the packets).
// Each exchange waits for its answer, so that ratio cannot pass the ratio of
// the two sides' exchange counts ("exchange_bound"); "per_exchange" compares
// the time of one exchange on both sides (1.0 = the transfer's own work adds
// nothing to an exchange).
#include <benchmark/benchmark.h>

#include "BenchReport.h"

#include "comm/config/CommRecords.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DriverServices.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/device/ServerProcessSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kImageSize = 256 * 1024;
constexpr std::uint32_t kFlashAt = 0x08010000;

// Two devices that differ in their transfer buffer only: the model's default
// 2 KiB at address 255 and 16 KiB at 254. The transfer's overhead is two
// round trips per buffer, so its cost against the raw stream depends on it.
const char kDevices[] =
    "[device]\naddress=255\n"
    "[device]\naddress=254\ntransfer_buffer=16384\nmac=02:00:4F:52:56:02\n";

std::filesystem::path ServerFolder() {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("orv_transfer_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  return folder;
}

// One connection to one server program for every benchmark of the run, so
// that both sides pay for the same library, pool, socket and process.
struct Link {
  link_test::BoundLibrary lib;
  devpathtest::ServerProcess server{ServerFolder(), "", kDevices, {}};
  std::unique_ptr<TDriverServices> services;
  std::unique_ptr<TN7ApiModbus> api;
  std::vector<std::uint8_t> image;
  bool ok = false;

  Link() : image(kImageSize) {
    for (std::uint32_t i = 0; i < kImageSize; ++i) image[i] = static_cast<std::uint8_t>(i * 31 + 7);
    if (!lib.Ok() || server.Port() <= 0) return;
    ok = link_test::ConnectDeviceApi(lib, server.Port(), "bench", {255, 254}, services, api);
  }
};

Link* g_link = nullptr;

Link& TheLink() {
  if (!g_link) g_link = new Link;
  return *g_link;
}

// By buffer size: 0 for 2 KiB, 1 for 16 KiB.
double g_transferNs[2] = {};
double g_rawNs[2] = {};
double g_transferTrips[2] = {};
double g_rawTrips[2] = {};

int Address(int buffer) { return buffer == 2048 ? 255 : 254; }
int Slot(int buffer) { return buffer == 2048 ? 0 : 1; }

void Report(benchmark::State& state, int slot) {
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kImageSize));
  if (g_transferNs[slot] > 0 && g_rawNs[slot] > 0) state.counters["vs_raw_packets"] = g_rawNs[slot] / g_transferNs[slot];
}

// Counts the transfer's exchanges: every buffer query, packet and commit is
// reported once per attempt. A failed attempt cancels, so that the benchmark
// stops instead of repeating it.
struct TripCounter {
  std::int64_t trips = 0;
  static void OnEvent(void* context, TransferEvent& event) {
    auto* self = static_cast<TripCounter*>(context);
    if (event.kind == transfer::BufferStep || event.kind == transfer::Commit) ++self->trips;
    if (event.result != 0) event.cancel |= 1;
  }
};

void BM_DownloadImage(benchmark::State& state) {
  const int buffer = static_cast<int>(state.range(0));
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  std::int64_t ns = 0, runs = 0;
  TripCounter counter;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const int r = link.api->WriteFlashSectors(Address(buffer), link.image.data(), kImageSize, kFlashAt, &counter,
                                              &TripCounter::OnEvent);
    ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
    if (r != 0) return state.SkipWithError("transfer failed");
  }
  g_transferNs[Slot(buffer)] = static_cast<double>(ns) / static_cast<double>(runs);
  g_transferTrips[Slot(buffer)] = static_cast<double>(counter.trips) / static_cast<double>(runs);
  Report(state, Slot(buffer));
}

void BM_RawPacketStream(benchmark::State& state) {
  const int buffer = static_cast<int>(state.range(0));
  Link& link = TheLink();
  if (!link.ok) return state.SkipWithError("no server link");
  std::int64_t ns = 0, runs = 0, trips = 0;
  std::uint8_t packet[243];
  std::uint8_t reply[8];
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    // The device's buffer restarts at each query; the packets go to its
    // offsets in turn, as the transfer writes them, without the queries and
    // commits around them.
    std::uint32_t offset = 0;
    for (std::uint32_t at = 0; at < kImageSize; at += 240) {
      const std::uint32_t count = std::min<std::uint32_t>(240, kImageSize - at);
      if (offset + count > static_cast<std::uint32_t>(buffer)) offset = 0;
      packet[0] = static_cast<std::uint8_t>(offset);
      packet[1] = static_cast<std::uint8_t>(offset >> 8);
      packet[2] = static_cast<std::uint8_t>(count);
      std::memcpy(packet + 3, link.image.data() + at, count);
      int length = sizeof reply;
      if (link.api->ExecRequestSync(Address(buffer), 146, packet, static_cast<int>(3 + count), reply, &length) != 0)
        return state.SkipWithError("packet failed");
      ++trips;
      offset += count;
    }
    ns += std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - t0).count();
    ++runs;
  }
  g_rawNs[Slot(buffer)] = static_cast<double>(ns) / static_cast<double>(runs);
  g_rawTrips[Slot(buffer)] = static_cast<double>(trips) / static_cast<double>(runs);
  Report(state, Slot(buffer));
}

// Interleaved, so that both sides of a ratio run under the same load.
BENCHMARK(BM_RawPacketStream)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadImage)->Arg(2048)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawPacketStream)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DownloadImage)->Arg(16384)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  bench_report::TFailureReporter report;
  benchmark::RunSpecifiedBenchmarks(&report);
  for (int slot = 0; slot < 2; ++slot)
    if (!(g_transferNs[slot] > 0 && g_rawNs[slot] > 0))
      report.Missing(slot ? "buffer 16384 ratio" : "buffer 2048 ratio",
                     {slot ? "BM_RawPacketStream/16384" : "BM_RawPacketStream/2048",
                      slot ? "BM_DownloadImage/16384" : "BM_DownloadImage/2048"});
    else
      bench_report::Figure("buffer %5d: raw packet stream time / transfer time = %.3f (exchanges %.0f / %.0f: bound %.3f, "
                  "time per exchange raw / transfer = %.3f)\n",
                  slot ? 16384 : 2048, g_rawNs[slot] / g_transferNs[slot], g_rawTrips[slot], g_transferTrips[slot],
                  g_transferTrips[slot] > 0 ? g_rawTrips[slot] / g_transferTrips[slot] : 0.0,
                  g_rawTrips[slot] > 0 && g_transferTrips[slot] > 0
                      ? (g_rawNs[slot] / g_rawTrips[slot]) / (g_transferNs[slot] / g_transferTrips[slot])
                      : 0.0);
  std::fflush(stdout);
  // The connection goes before the server program and the library, while
  // the library's threads can still see both.
  delete g_link;
  benchmark::Shutdown();
  return report.ExitCode();
}
