// Whose the far end of a loopback connection is, as the server asks it for
// each connection it accepts, with 1,000 to 16,000 sockets open on the machine: through
// the kernel's list of sockets (/proc/net/tcp), read where sock_diag cannot
// be asked (no tcp_diag), against the peer, sock_diag's own answer to the
// same question. "ratio" is the peer's time over ours; every answer timed
// must name the socket's maker, or the run fails. The kernel writes its
// sockets in the order of its hash table, so the time depends on where the
// socket asked about stands: the asked sockets are spread over the whole list.
#include "sys/SocketOwner.h"

#include <benchmark/benchmark.h>

#include "BenchReport.h"
#include "BenchSmoke.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// `pairs` loopback connections, both ends open, and one more whose accepted
// end is asked about.
struct TOpenSockets {
  explicit TOpenSockets(int pairs) {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    const rlim_t wanted = static_cast<rlim_t>(2 * pairs + 64);
    if (limit.rlim_cur < wanted) {
      limit.rlim_cur = std::min(wanted, limit.rlim_max);
      ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    if (::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listener, 4096) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      return;
    for (int i = 0; i < pairs; ++i) {
      const int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (client < 0 || ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return;
      const int served = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (served < 0) return;
      open.push_back(client);
      open.push_back(served);
    }
    for (std::size_t i = 1; i < open.size(); i += open.size() / 40 * 2 + 2) asked.push_back(open[i]);
  }
  ~TOpenSockets() {
    for (const int fd : open) ::close(fd);
    if (listener >= 0) ::close(listener);
  }
  int listener = -1;
  std::vector<int> open, asked;  // the served ends asked about
};

void BM_PeerOwnerFromTheSocketList(benchmark::State& state) {
  const int pairs = static_cast<int>(state.range(0));
  // One set open at a time: the machine's descriptors are limited.
  static std::unique_ptr<TOpenSockets> held;
  held.reset();
  held = std::make_unique<TOpenSockets>(pairs);
  TOpenSockets& sockets = *held;
  if (sockets.asked.empty()) {
    state.SkipWithError(("could not open " + std::to_string(2 * pairs) + " sockets").c_str());
    return;
  }
  double ours = 0, peer = 0;
  std::size_t next = 0;
  for (auto _ : state) {
    const int fd = sockets.asked[next++ % sockets.asked.size()];
    AskSocketListOnly(true);
    auto t = std::chrono::steady_clock::now();
    const TSocketOwner listed = PeerSocketOwner(fd);
    ours += Seconds(t);
    AskSocketListOnly(false);
    t = std::chrono::steady_clock::now();
    const TSocketOwner asked = PeerSocketOwner(fd);
    peer += Seconds(t);
    if (!listed.Own() || !asked.Own()) {
      state.SkipWithError("an answer did not name the socket's maker");
      break;
    }
  }
  AskSocketListOnly(false);
  const double perCall = ours / static_cast<double>(state.iterations());
  state.counters["sockets"] = static_cast<double>(sockets.open.size());
  state.counters["ms_per_call"] = perCall * 1000.0;
  state.counters["ratio"] = peer / ours;
  // The list grows with the sockets open, and so does its read, up to the
  // cap past which the owner is not told (the connection is refused).
  const double perSocket = perCall / static_cast<double>(sockets.open.size());
  bench_report::Figure("socket list at %zu sockets: %.2f ms a call (%.2f us a socket; sock_diag %.3f ms)\n",
                       sockets.open.size(), perCall * 1e3, perSocket * 1e6,
                       peer / static_cast<double>(state.iterations()) * 1e3);
}

}  // namespace

// 1,000 to 16,000 sockets open (the descriptors a process may hold bound
// the top).
BENCHMARK(BM_PeerOwnerFromTheSocketList)
    ->Arg(bench_smoke::Size(500, 25))
    ->Arg(bench_smoke::Size(2000, 50))
    ->Arg(bench_smoke::Size(4000, 50))
    ->Arg(bench_smoke::Size(8000, 50))
    ->Unit(benchmark::kMillisecond)
    ->Iterations(bench_smoke::Iterations(50));
ORV_BENCHMARK_MAIN()
