// A communication server stand-in for the transport library's tests: a raw
// loopback TCP listener that accepts one connection at a time and answers
// command packs as the test scripts it. Also the host callback's record of
// what reached the program.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "support/Waits.h"
#include "LoopbackListener.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/library/ZelInterfaces.h"

namespace translib_test {

// Plays the server's end of a loopback connection and logs what the transport passes to its host
// callback. The thread begun by Start accepts a connection, runs the accept handler, then reads
// packs with their extended data and gives them to the pack handler until the stream ends, and
// goes back to accepting. Handlers and test threads write through Send, which shares one lock with
// the code that sets and clears the connection. HostLog collects records under a lock of its own
// and wakes tests that wait for a match.
inline TCommandPack MakePack(std::int32_t commandType, std::int32_t transactionId, std::int32_t returnCode = 0) {
  TCommandPack p;
  std::memset(&p, 0, sizeof p);
  InitCommandPack(p, transactionId, commandType, 0);
  p.returnCode = returnCode;
  return p;
}

inline TCommandPack ServerStatePack(std::int32_t state) {
  TCommandPack p = MakePack(sctServerStateReport, 0);
  SetPackStateValue(p, 0, state);
  return p;
}

class ScriptedPeer {
public:
  // Called on the peer's thread for every pack received (with its extended data).
  using PackHandler = std::function<void(ScriptedPeer&, const TCommandPack&, const std::vector<std::uint8_t>&)>;
  using AcceptHandler = std::function<void(ScriptedPeer&)>;

  // Listens at once, so Port is valid and a transport can already connect before Start runs the
  // accepting thread.
  ScriptedPeer() {
    m_listen = ListenOnLoopback(4, m_port);
  }
  ~ScriptedPeer() { Stop(); }

  // Stores the handlers before the thread exists, so that thread reads them without a lock. Call
  // it once: assigning over a running std::thread ends the process.
  void Start(AcceptHandler onAccept, PackHandler onPack) {
    m_onAccept = std::move(onAccept);
    m_onPack = std::move(onPack);
    m_thread = std::thread([this] { Run(); });
  }
  // The thread notices m_stop at its next 50 ms poll timeout, but a handler already running is
  // waited for. The listener closes after the join because Run still polls it until then. A second
  // call finds nothing to join or close.
  void Stop() {
    m_stop = true;
    if (m_thread.joinable()) m_thread.join();
    if (m_listen >= 0) close(m_listen);
    m_listen = -1;
  }
  std::uint16_t Port() const { return m_port; }

  // Peer thread or any thread once connected.
  // False once the connection is gone.
  bool Send(const void* bytes, std::size_t n) {
    // Held over the whole loop, since send may take part of the bytes and another thread's pack
    // must not land in between.
    std::lock_guard<std::mutex> g(m_sendLock);
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    while (n > 0) {
      if (m_conn < 0) return false;
      // Without MSG_NOSIGNAL a write to a closed connection would raise SIGPIPE and end the test
      // process.
      const ssize_t w = send(m_conn, p, n, MSG_NOSIGNAL);
      if (w <= 0) return false;
      p += w;
      n -= static_cast<std::size_t>(w);
    }
    return true;
  }
  bool SendPack(const TCommandPack& pack, const std::vector<std::uint8_t>& extended = {}) {
    TCommandPack p = pack;
    // Overwrites any length the caller set; a test that wants a false length has to pass the raw
    // pack to Send.
    p.extendedLength = static_cast<std::int32_t>(extended.size());
    std::vector<std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(&p),
                                    reinterpret_cast<const std::uint8_t*>(&p) + sizeof p);
    bytes.insert(bytes.end(), extended.begin(), extended.end());
    return Send(bytes.data(), bytes.size());
  }
  // Answers a request: same transaction id and command type, return code 0.
  void Answer(const TCommandPack& request) { SendPack(MakePack(request.commandType, request.transactionId, 0)); }
  void CloseConnection() {
    std::lock_guard<std::mutex> g(m_sendLock);
    // Just shuts the stream down: the peer thread may be polling this descriptor, and it is Run
    // that closes it once ReadAll sees the end.
    if (m_conn >= 0) shutdown(m_conn, SHUT_RDWR);
  }
  // Whether a transport's connection is open (false again once it closed).
  bool Connected() {
    std::lock_guard<std::mutex> g(m_sendLock);
    return m_conn >= 0;
  }
  int PacksReceived() const { return m_packs; }
  int Accepted() const { return m_accepted; }

private:
  // Fills exactly n bytes or returns false on end of stream, error or stop. Reads m_conn without
  // the lock because this same thread is the one that changes it.
  bool ReadAll(std::uint8_t* into, std::size_t n) {
    while (n > 0) {
      pollfd p{m_conn, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) {
        if (m_stop) return false;
        continue;
      }
      const ssize_t r = recv(m_conn, into, n, 0);
      if (r <= 0) return false;
      into += r;
      n -= static_cast<std::size_t>(r);
    }
    return true;
  }
  void Run() {
    while (!m_stop) {
      pollfd p{m_listen, POLLIN, 0};
      if (poll(&p, 1, 50) <= 0) continue;
      const int c = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
      if (c < 0) continue;
      {
        std::lock_guard<std::mutex> g(m_sendLock);
        m_conn = c;
      }
      ++m_accepted;
      if (m_onAccept) m_onAccept(*this);
      TCommandPack pack;
      while (ReadAll(reinterpret_cast<std::uint8_t*>(&pack), sizeof pack)) {
        // A negative length counts as 0, so it cannot turn into a huge vector size.
        std::vector<std::uint8_t> extended(static_cast<std::size_t>(std::max(0, pack.extendedLength.get())));
        if (!extended.empty() && !ReadAll(extended.data(), extended.size())) break;
        ++m_packs;
        if (m_onPack) m_onPack(*this, pack, extended);
      }
      // Close and reset go under the lock together, so that no Send writes to a descriptor number
      // already closed or reused.
      std::lock_guard<std::mutex> g(m_sendLock);
      close(m_conn);
      m_conn = -1;
    }
  }

  int m_listen = -1;
  int m_conn = -1;
  std::uint16_t m_port = 0;
  std::atomic<bool> m_stop{false};
  std::atomic<int> m_packs{0};
  std::atomic<int> m_accepted{0};
  std::mutex m_sendLock;
  AcceptHandler m_onAccept;
  PackHandler m_onPack;
  std::thread m_thread;
};

// What the program's callback saw.
struct HostRecord {
  // value76 and value80 are the pack's state values 0 and 1; in a connection state report the
  // tests find the instance number and the status there.
  std::int32_t commandType, transactionId, returnCode, value76, value80;
};

class HostLog {
public:
  // The program's callback: records the message and leaves its release to the library.
  static std::int32_t Callback(void* self, PoolMessage* m) {
    auto* log = static_cast<HostLog*>(self);
    const TCommandPack& p = *AsCommandPack(m->Payload());
    std::lock_guard<std::mutex> g(log->m_lock);
    log->m_records.push_back(HostRecord{p.commandType, p.transactionId, p.returnCode, PackStateValue(p, 0),
                                        PackStateValue(p, 1)});
    log->m_changed.notify_all();
    return log->result;
  }
  // Waits (bounded) until `count` records match.
  bool WaitFor(const std::function<bool(const HostRecord&)>& match, int count = 1, int timeoutMs = orvtest::kHangMs) {
    std::unique_lock<std::mutex> g(m_lock);
    // Counts from the first record on, so a match logged before the call is enough. The matcher
    // runs under m_lock and must not call back into this log.
    return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] { return CountLocked(match) >= count; });
  }
  int Count(const std::function<bool(const HostRecord&)>& match) {
    std::lock_guard<std::mutex> g(m_lock);
    return CountLocked(match);
  }
  std::vector<HostRecord> Records() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_records;
  }
  std::int32_t result = 0;

private:
  int CountLocked(const std::function<bool(const HostRecord&)>& match) {
    int n = 0;
    for (const HostRecord& r : m_records) n += match(r) ? 1 : 0;
    return n;
  }
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<HostRecord> m_records;
};

inline std::function<bool(const HostRecord&)> StatusReport(std::int32_t status) {
  return [status](const HostRecord& r) { return r.commandType == sctConnectionStateReport && r.value80 == status; };
}

inline ServerRecord LoopbackServer(std::uint16_t port, std::int32_t timeoutMs = 10000) {
  ServerRecord s;
  std::memset(&s, 0, sizeof s);
  s.ipHost.Set("127.0.0.1");
  s.port = port;
  s.timeout = timeoutMs;
  return s;
}

// Waits (bounded) for a condition another thread makes true.
inline bool Eventually(const std::function<bool()>& condition, int timeoutMs = orvtest::kHangMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace translib_test
