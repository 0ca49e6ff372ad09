/*
 * Runs the device search over loopback against a responder that plays the devices, and checks
 * which replies are listed, what the requests look like and which errors come back. A test points
 * the search at the responder's port before it starts, and may use the responder's Extra hook to
 * look at the request or to slip in forged frames ahead of the real answers. Further tests cover
 * signalling a found device, a search started inside another, a search object created without a
 * free descriptor, and the target taken from the environment.
 */
#include "comm/device/CommN7DeviceSearch.h"
#include "comm/device/DeviceFrame.h"
#include "comm/device/DeviceIdent.h"
#include "items/Checksums.h"
#include "comm/device/SearchResponder.h"
#include "core/MessageTexts.h"
#include "support/FullFileTable.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using searchtest::Bytes;
using searchtest::Responder;

// A reply frame to `request` carrying `payload`, with the given changes.
Bytes ReplyTo(const Bytes& request, std::size_t payloadSize, int transactionDelta = 0, int command = -1) {
  // Byte order is mixed: the transaction number and the length go high byte first, the command
  // word and the checksum low byte first. Bytes 2 and 3 stay zero.
  Bytes f(8);
  const std::uint16_t id = static_cast<std::uint16_t>(((request[0] << 8) | request[1]) + transactionDelta);
  f[0] = static_cast<std::uint8_t>(id >> 8);
  f[1] = static_cast<std::uint8_t>(id);
  f[6] = request[6];
  f[7] = request[7];
  // Clearing the source bit turns the request's word into a reply's. A given command replaces the
  // low byte alone; -1 keeps the request's own.
  std::uint16_t word = static_cast<std::uint16_t>(devframe::Word(request.data() + 8) & ~devframe::SourceBit);
  if (command >= 0) word = static_cast<std::uint16_t>((word & 0xFF00) | command);
  f.push_back(static_cast<std::uint8_t>(word));
  f.push_back(static_cast<std::uint8_t>(word >> 8));
  for (std::size_t i = 0; i < payloadSize; ++i) f.push_back(i == 44 ? 'X' : 0);
  // The sum covers the command word and the payload, so it is taken before its own two bytes are
  // appended.
  const std::uint16_t sum = ByteSumChecksum(f.data() + 8, static_cast<std::uint32_t>(f.size() - 8));
  f.push_back(static_cast<std::uint8_t>(sum));
  f.push_back(static_cast<std::uint8_t>(sum >> 8));
  // The length counts from byte 6 and includes the checksum: a 76-byte payload makes a frame of 88
  // bytes and a length of 82, so it can be filled in only at the end.
  const std::size_t length = f.size() - 6;
  f[4] = static_cast<std::uint8_t>(length >> 8);
  f[5] = static_cast<std::uint8_t>(length);
  return f;
}

class DeviceSearch : public ::testing::Test {
protected:
  std::vector<DeviceIdentRecord> Run(Responder& r, bool n4r = false) {
    TCommN7DeviceSearch search(kDeviceSearchPort);
    search.SetTarget(0x7F000001u, r.Port());
    std::vector<DeviceIdentRecord> list;
    // A search that finds nobody still returns 0; callers tell by the empty list.
    EXPECT_EQ(0, search.Search(list, n4r));
    return list;
  }
};

TEST_F(DeviceSearch, ListsEachAnsweringDeviceAndOnlyOwnReplies) {
  Responder r(2);
  // A stranger's reply (another transaction), a reply to another command and a
  // short record all arrive before the real answers and are not listed.
  r.Extra = [](const Bytes& request) {
    // Each frame is wrong in one respect and its checksum is right, so each rejection rests on
    // that one check.
    return std::vector<Bytes>{ReplyTo(request, 76, 1), ReplyTo(request, 76, 0, 16), ReplyTo(request, 72)};
  };
  std::vector<DeviceIdentRecord> list = Run(r);
  ASSERT_EQ(2u, list.size());
  EXPECT_EQ(10, list[0].deviceAddress());
  EXPECT_EQ(11, list[1].deviceAddress());
  EXPECT_EQ("orv-commserver device", IdentText(list[0]));
  EXPECT_EQ(0x7F000001u, IdentIpAddress(list[0]));
}

TEST_F(DeviceSearch, RequestFormsFollowTheGeneration) {
  Responder r;
  Bytes seen;
  r.Extra = [&seen](const Bytes& request) {
    // The hook stays set for both runs, so `seen` holds the latest request and must be checked
    // before the next run.
    seen = request;
    return std::vector<Bytes>{};
  };
  EXPECT_EQ(1u, Run(r, true).size());
  ASSERT_EQ(12u, seen.size());
  EXPECT_EQ(253, seen[6]);
  EXPECT_EQ(105, seen[7]);
  EXPECT_EQ(4, seen[8]);
  EXPECT_EQ(1u, Run(r, false).size());
  ASSERT_EQ(15u, seen.size());
  EXPECT_EQ(255, seen[6]);
  EXPECT_EQ(28, seen[7]);
  // Byte 9, the high half of the command word, is left out of this comparison.
  EXPECT_EQ((Bytes{17, 0x00, 0x00, 0x4C}), Bytes({seen[8], seen[10], seen[11], seen[12]}));
}

TEST_F(DeviceSearch, GarbageAndOverlongClaimsAreHarmless) {
  Responder r;
  // A frame claiming more than it carries blocks the rest of the buffer; a
  // datagram larger than the buffer is dropped whole.
  r.Extra = [](const Bytes&) {
    Bytes claim(10, 0);
    // The claimed length is 0x7FFF, or 32767, in a datagram of 10 bytes. The responder's real
    // answer comes behind it, which is why the list ends up empty.
    claim[4] = 0x7F;
    claim[5] = 0xFF;
    return std::vector<Bytes>{Bytes(3, 0xAA), claim};
  };
  EXPECT_TRUE(Run(r).empty());
  Responder quiet;
  quiet.Silent = true;
  EXPECT_TRUE(Run(quiet).empty());
  // One request in all: silence does not make the search ask again.
  EXPECT_EQ(1, quiet.Requests());
}

TEST_F(DeviceSearch, SignalIsAcknowledgedByTheDeviceAlone) {
  Responder r;
  TCommN7DeviceSearch search(kDeviceSearchPort);
  search.SetTarget(0x7F000001u, r.Port());
  std::vector<DeviceIdentRecord> list;
  ASSERT_EQ(0, search.Search(list, false));
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(0, search.SignalDevice(list[0], false));

  // The same record that was just acknowledged now gets no answer, which gives -1 and not 0.
  r.Silent = true;
  EXPECT_EQ(-1, search.SignalDevice(list[0], false));
}

TEST_F(DeviceSearch, ASecondSearchDuringOneIsRefused) {
  Responder r;
  TCommN7DeviceSearch search(kDeviceSearchPort);
  search.SetTarget(0x7F000001u, r.Port());
  struct Probe {
    TCommN7DeviceSearch* search;
    int nested = 0;
    int result = 0;
    void Step(int step, int) {
      // Acting at a single step keeps the nested call to one. It uses a list of its own, so the
      // outer result shows whether the running search was disturbed.
      if (step != 50) return;
      std::vector<DeviceIdentRecord> other;
      ++nested;
      result = search->Search(other, false);
    }
  } probe{&search};
  search.OnProgress = SearchProgressCallback::Bind<&Probe::Step>(&probe);
  std::vector<DeviceIdentRecord> list;
  EXPECT_EQ(0, search.Search(list, false));
  EXPECT_EQ(1, probe.nested);
  EXPECT_EQ(38562, probe.result);
  EXPECT_EQ(1u, list.size());
  // The refused search sent nothing: the responder saw the outer request alone.
  EXPECT_EQ(1, r.Requests());
}

// A search made while the open-files table is full has no socket: each search
// says why, and one made once there is room again finds the device.
TEST_F(DeviceSearch, AFullOpenFilesTableIsSaidBySearchAndSignal) {
  Responder r;
  std::vector<DeviceIdentRecord> list;
  {
    orvtest::TFullFileTable table;
    ASSERT_TRUE(table.Full());
    TCommN7DeviceSearch search(kDeviceSearchPort);
    // Room is made before the search is used, yet both calls below still report the error: it was
    // met when the object was built, and the socket is not tried again.
    table.Release();
    search.SetTarget(0x7F000001u, r.Port());
    EXPECT_EQ(static_cast<int>(SystemErrorId(4)), search.Search(list, false));
    DeviceIdentRecord record{};
    EXPECT_EQ(static_cast<int>(SystemErrorId(4)), search.SignalDevice(record, false));
  }
  EXPECT_TRUE(list.empty());
  // A new search object gets its socket and finds the device.
  EXPECT_EQ(1u, Run(r).size());
}

TEST(DeviceSearchTarget, EnvironmentOverridesTheProfile) {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  ::unsetenv("ORVANTA_SEARCH_TARGET");
  ASSERT_TRUE(ResolveSearchTarget("255.255.255.255", 65528, address, port));
  EXPECT_EQ(0xFFFFFFFFu, address);
  EXPECT_EQ(65528, port);
  ::setenv("ORVANTA_SEARCH_TARGET", "127.0.0.1:4711", 1);
  ASSERT_TRUE(ResolveSearchTarget("255.255.255.255", 65528, address, port));
  EXPECT_EQ(0x7F000001u, address);
  EXPECT_EQ(4711, port);
  ::setenv("ORVANTA_SEARCH_TARGET", "127.0.0.1", 1);
  // A value without a port is an error; it does not fall back to the profile's target.
  EXPECT_FALSE(ResolveSearchTarget("255.255.255.255", 65528, address, port));
  ::unsetenv("ORVANTA_SEARCH_TARGET");
}

}  // namespace
