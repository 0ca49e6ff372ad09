// Served calls through the listen port beside the plain path that does the
// same work: an item fetched by path against writing its document and sending
// the bytes over raw loopback TCP, and a 4 MiB file against reading it and
// sending it the same way.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "TransportRatios.h"
#include "comm/link/ListenThread.h"
#include "comm/link/ServedCalls.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "items/XmlValues.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/MessagesManager.h"

namespace {
namespace fs = std::filesystem;
constexpr int kRoot = 19400, kPou = 19401;

// A POU-sized item: its body is the bulk of its document, as a large ST body is.
class TBodyItem : public TCustomXItem {
 public:
  using TCustomXItem::TCustomXItem;
  AnsiString Body;
  void ResetDefaults(int) override {}
  // Writing Body as one attribute makes the saved document's size follow the body's length.
  int SaveAttributes(_xmlNode* e, int) override {
    XmlWriteStringAttr(e, "body", Body);
    return 0;
  }
  int LoadAttributes(_xmlNode* e, int) override {
    XmlReadStringAttr(e, "body", Body);
    return 0;
  }
};

// send may take only part of the data, so the loop advances until nothing is left. MSG_NOSIGNAL
// turns a closed peer into an error return, and an error ends the run instead of leaving a false
// timing.
void SendAll(int fd, const void* data, std::size_t n) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (n > 0) {
    const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) std::abort();
    p += k;
    n -= static_cast<std::size_t>(k);
  }
}

// Reads one pack and its data, serving the window's messages meanwhile.
std::size_t ReceivePack(int fd, std::vector<std::uint8_t>& buffer, bool pump) {
  buffer.clear();
  // Only the fixed-size pack is expected at first; how much data follows it is known once the pack
  // has arrived whole.
  std::size_t want = CommandPackSize;
  std::uint8_t chunk[1 << 16];
  while (buffer.size() < want) {
    // With pump set, the message queue is polled as well, because the served calls are handled by
    // a window on this same thread. Waiting on the socket alone would leave the request unhandled
    // and the reply unsent.
    pollfd p[2] = {{fd, POLLIN, 0}, {MessageQueueFd(), POLLIN, 0}};
    ::poll(p, pump ? 2 : 1, 100);
    if (pump) ProcessMessages();
    if (!(p[0].revents & POLLIN)) continue;
    // Capping the read at what is still wanted keeps the bytes of a following pack in the socket.
    // With 64 KiB chunks, 4 MiB of data takes at least 64 reads.
    const ssize_t k = ::recv(fd, chunk, std::min(sizeof chunk, want - buffer.size()), 0);
    if (k <= 0) std::abort();
    buffer.insert(buffer.end(), chunk, chunk + k);
    // The cap above makes the size land exactly on CommandPackSize, so the data length is added
    // once. With a length of 0 the loop ends here.
    if (buffer.size() == CommandPackSize) want += AsCommandPack(buffer.data())->extendedLength;
  }
  return buffer.size();
}

// The state shared by the four benchmarks: a listening server with its window on the benchmark's
// thread, a logged-in client connection, and a raw socket pair fed by a sender thread. Request
// drives the served side and RawTransfer the plain side; both read replies through ReceivePack.
struct Rig {
  TMessagesManager mm;
  std::unique_ptr<TWindowTarget> window;
  std::unique_ptr<TListenThread> listen;
  std::unique_ptr<TServedCalls> served;
  std::string root;
  TBodyItem* pou = nullptr;
  int client = -1;
  // A plain loopback connection for the raw peers.
  int rawSend = -1, rawReceive = -1;

  Rig() {
    SetMessageLanguage(1);
    mm.CreatePool(6, 400, CommandPackSize, "BenchPool");
    // mkdtemp replaces the X's in place, so it needs a writable string, and the path it returns is
    // copied into root.
    std::string tmpl = std::string(GetTempPath()) + "orv-served-bench-XXXXXX";
    root = mkdtemp(tmpl.data());
    fs::create_directories(root + "/user");
    GetAppPaths()->SetUserDataFolder(root + "/user/");
    std::string file(4 << 20, '\0');
    // The bytes run 7, 38, 69 and so on, repeating after 256, so the file is not all zeros.
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<char>(i * 31 + 7);
    std::ofstream(root + "/user/big.bin", std::ios::binary) << file;
    ItemTypes().Register(kRoot, 28055, "TBenchServedRoot", itfProject | itfMainRoot, 0);
    ItemTypes().Register(kPou, 28020, "TBenchServedPou", itfProject, 0);
    // Items made through the hook are TBodyItem whatever their type id; a class id of 0 becomes 3,
    // the value the two items below are given directly.
    SetCreateXItemHook([](int typeId, const AnsiString& name, int idClass) -> TCustomXItem* {
      return new TBodyItem(name, typeId, idClass == 0 ? 3 : idClass);
    });
    TAppInfo* info = GetAppInfo();
    info->EnvVersion = 19000;
    info->AppNameTextId = 63041;
    info->DocRootTextId = 63015;
    auto* project = new TBodyItem("Plant", kRoot, 3);
    pou = new TBodyItem("Largest", kPou, 3);
    // Each line has 28 fixed characters plus its number twice, so 3,395 lines bring the body to
    // exactly 120,000 characters.
    for (int line = 0; pou->Body.size() < 120000; ++line)
      pou->Body += "  counter_" + std::to_string(line) + " := counter_" + std::to_string(line) + " + 1;\n";
    project->AddItem(pou);
    LoadedItems().Add(project->Id);

    // The handler uses served, which is set only further down. No messages may be processed until
    // then; the first ProcessMessages call is in the wait loop after StartListening.
    window = std::make_unique<TWindowTarget>([this](UINT m, WPARAM w, LPARAM l) -> LRESULT {
      served->HandleMessage(m, w, l);
      return 0;
    });
    listen = std::make_unique<TListenThread>(&mm, "Listen_plug", window->Handle());
    served = std::make_unique<TServedCalls>(listen.get(), window->Handle());
    served->RegisterAll();
    served->CheckLogin = [](const AnsiString& u, const AnsiString& p) { return u == "u" && p == "bench"; };
    ListenSettings s;
    // 64 MiB, well above the 4 MiB file, given to both the listener and the call handler.
    s.maxTransfer = 64 << 20;
    served->MaxTransfer = s.maxTransfer;
    listen->StartListening(s);
    // The port stays unknown until the listener is up, so this waits for both a port and its
    // socket, processing messages meanwhile.
    while (listen->GetPortSocket(listen->Port()) <= 0 || listen->Port() == 0) {
      pollfd p{MessageQueueFd(), POLLIN, 0};
      ::poll(&p, 1, 10);
      ProcessMessages();
    }
    // The server sends two packs unasked after the connect. They must be read off first, since
    // Request takes the next pack to arrive as its reply.
    client = Connect(listen->Port());
    std::vector<std::uint8_t> reply;
    ReceivePack(client, reply, true);  // the greeting
    ReceivePack(client, reply, true);  // the ready call
    // Logs in with the pair CheckLogin accepts; a refusal with a nonzero return code aborts in
    // Request.
    Request("AS?:1", [](TMarshallWriter& w) {
      w.PutString("u");
      w.PutString("bench");
    }, reply);

    // The address is bound with port 0, so the kernel picks a free port and getsockname tells
    // which.
    const int l = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(l, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(l, reinterpret_cast<sockaddr*>(&a), &len);
    ::listen(l, 1);
    // The connect completes through the listen backlog before accept is called, which lets one
    // thread open both ends.
    rawSend = Connect(ntohs(a.sin_port));
    rawReceive = ::accept(l, nullptr, nullptr);
    ::close(l);
    // Without Nagle's delay, a short last segment is not held back waiting for an acknowledgement.
    const int on = 1;
    ::setsockopt(rawSend, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sender = std::thread([this] { SenderLoop(); });
  }
  // The sender thread is joined before its socket is closed. Then served goes before the listener
  // it points to, and the window goes after both, as they were given its handle.
  ~Rig() {
    {
      std::lock_guard<std::mutex> g(lock);
      stop = true;
    }
    wake.notify_one();
    sender.join();
    ::close(client);
    ::close(rawSend);
    ::close(rawReceive);
    served.reset();
    listen.reset();
    window.reset();
    FreeLoadedItems();
    SetCreateXItemHook(nullptr);
    fs::remove_all(root);
  }
  static int Connect(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) std::abort();
    return fd;
  }
  // Builds a pack with a fresh transaction id, lets params write the arguments straight into it,
  // sends it and waits for one reply. Only one call may be outstanding, since the reply is not
  // matched by id. Returns the reply's size, pack included, and aborts on a nonzero return code so
  // that failed calls are never timed.
  std::size_t Request(const char* name, const std::function<void(TMarshallWriter&)>& params,
                      std::vector<std::uint8_t>& reply) {
    std::uint8_t b[CommandPackSize] = {};
    TCommandPack& p = *AsCommandPack(b);
    InitCommandPack(p, NextTransactionId(), sctRemoteCommand, 0);
    // Copying one byte less than the field leaves room for the terminating zero.
    std::strncpy(p.commandText, name, CommandTextSize - 1);
    TMarshallWriter w(p.params, CommandParamsSize);
    params(w);
    SendAll(client, b, sizeof b);
    const std::size_t n = ReceivePack(client, reply, true);
    if (AsCommandPack(reply.data())->returnCode != 0) std::abort();
    return n;
  }
  // The same bytes through the plain connection: a pack and its data, sent
  // by a thread of its own as the server's socket thread sends, in one write.
  std::mutex lock;
  std::condition_variable wake;
  // Null means the sender is idle. Otherwise it points to the caller's bytes, which are not copied
  // and must stay valid until SenderLoop sets it back to null. lock guards it together with
  // pendingSize and stop.
  const char* pending = nullptr;
  std::size_t pendingSize = 0;
  bool stop = false;
  std::thread sender;
  // Sleeps until there are bytes or a stop, and keeps the lock during the whole write, so pending
  // cannot change under it.
  void SenderLoop() {
    std::unique_lock<std::mutex> g(lock);
    for (;;) {
      wake.wait(g, [&] { return stop || pending; });
      if (stop) return;
      std::uint8_t b[CommandPackSize] = {};
      AsCommandPack(b)->extendedLength = static_cast<std::int32_t>(pendingSize);
      iovec v[2] = {{b, sizeof b}, {const_cast<char*>(pending), pendingSize}};
      std::size_t left = sizeof b + pendingSize;
      while (left > 0) {
        const ssize_t k = ::writev(rawSend, v, 2);
        if (k <= 0) std::abort();
        left -= static_cast<std::size_t>(k);
        std::size_t done = static_cast<std::size_t>(k);
        // Moves both entries past what was written. If a write took the whole pack and 100 bytes
        // more, the first entry drops to length 0 and the second advances by 100.
        for (iovec& x : v) {
          const std::size_t t = std::min(done, x.iov_len);
          x.iov_base = static_cast<char*>(x.iov_base) + t;
          x.iov_len -= t;
          done -= t;
        }
      }
      pending = nullptr;
    }
  }
  // Hands the bytes to the sender thread and reads them back on this one. Receiving while the
  // other thread writes matters for 4 MiB, which could otherwise fill the socket buffers and block
  // the writer.
  std::size_t RawTransfer(const char* bytes, std::size_t n, std::vector<std::uint8_t>& reply) {
    {
      std::lock_guard<std::mutex> g(lock);
      pending = bytes;
      pendingSize = n;
    }
    wake.notify_one();
    const std::size_t got = ReceivePack(rawReceive, reply, false);
    std::unique_lock<std::mutex> g(lock);
    // Returns only after the sender has let go of the pointer, so the caller may free or refill
    // its buffer at once.
    while (pending) {
      g.unlock();
      std::this_thread::yield();
      g.lock();
    }
    return got;
  }
};

// Built on first use; each benchmark calls it before its timed loop, which keeps the setup out of
// the figures.
Rig& TheRig() {
  static Rig rig;
  return rig;
}

void BM_ItemByPath_Served(benchmark::State& state) {
  Rig& rig = TheRig();
  std::vector<std::uint8_t> reply;
  std::size_t bytes = 0;
  for (auto _ : state)
    bytes += rig.Request("GetRemoteItemByPath", [](TMarshallWriter& w) {
      // Root item name, then child name, as Rig built them; the string holds a single backslash.
      w.PutString("Plant\\Largest");
      w.PutInt(0);
    }, reply);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ItemByPath_Served)->Apply(transport_bench::Timing);

void BM_ItemByPath_Plain(benchmark::State& state) {
  Rig& rig = TheRig();
  std::vector<std::uint8_t> reply;
  std::size_t bytes = 0;
  TAppInfo* info = GetAppInfo();
  for (auto _ : state) {
    // The document is written anew in every iteration from the item itself, without a lookup by
    // path, and freed once RawTransfer has returned.
    TItemList list{rig.pou};
    int length = 0;
    char* doc = GetProjectFileManager()->SaveItemsToBuffer(info->DocRootTextId, info->AppNameTextId,
                                                           info->EnvVersion, &list, length, false);
    bytes += rig.RawTransfer(doc, static_cast<std::size_t>(length), reply);
    TProjectFileManager::FreeItemBuffer(doc);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ItemByPath_Plain)->Apply(transport_bench::Timing);

void BM_File4MiB_Served(benchmark::State& state) {
  Rig& rig = TheRig();
  std::vector<std::uint8_t> reply;
  std::size_t bytes = 0;
  for (auto _ : state)
    bytes += rig.Request("GetRemoteFile", [](TMarshallWriter& w) {
      w.PutString("#U");
      w.PutString("big.bin");
    }, reply);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_File4MiB_Served)->Apply(transport_bench::Timing);

void BM_File4MiB_Plain(benchmark::State& state) {
  Rig& rig = TheRig();
  std::vector<std::uint8_t> reply;
  std::size_t bytes = 0;
  std::vector<char> file(4 << 20);
  for (auto _ : state) {
    const int fd = ::open((rig.root + "/user/big.bin").c_str(), O_RDONLY);
    std::size_t done = 0;
    // read may return less than asked; at end of file or on an error the loop stops, and only the
    // bytes read so far are sent.
    while (done < file.size()) {
      const ssize_t k = ::read(fd, file.data() + done, file.size() - done);
      if (k <= 0) break;
      done += static_cast<std::size_t>(k);
    }
    ::close(fd);
    bytes += rig.RawTransfer(file.data(), done, reply);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_File4MiB_Plain)->Apply(transport_bench::Timing);
}  // namespace

int main(int argc, char** argv) {
  if (!bench_report::Initialize(&argc, argv)) return 1;
  // Each row pairs two benchmarks by name, so renaming a function means changing its string here
  // too.
  transport_bench::RatioReporter reporter({
      {"item by path", "BM_ItemByPath_Served", "BM_ItemByPath_Plain", "document + raw loopback send", 0.5},
      {"4 MiB file", "BM_File4MiB_Served", "BM_File4MiB_Plain", "read + raw loopback send", 0.5},
  });
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return reporter.ExitCode();
}
