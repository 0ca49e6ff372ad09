// The link's uses by other threads (a script's client calls) against the
// program's end, which frees the link only once none is inside.
#include "comm/link/LinkUsers.h"

#include "support/Waits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

class LinkUsersTest : public ::testing::Test {
 protected:
  void TearDown() override { ReopenLinkForUse(); }
};

// A thread inside a use, told to leave when `leave` is set.
struct TUser {
  std::promise<void> inside, leave;
  std::thread thread;
  explicit TUser(bool ownObjects = false) {
    thread = std::thread([this, ownObjects] {
      const TLinkUse use(ownObjects);
      inside.set_value();
      leave.get_future().wait();
    });
    inside.get_future().wait();
  }
  ~TUser() {
    if (thread.joinable()) {
      leave.set_value();
      thread.join();
    }
  }
};

TEST_F(LinkUsersTest, TheReleaseWaitsForTheUseInsideAndNoUseStartsAfterIt) {
  auto user = std::make_unique<TUser>();
  ASSERT_EQ(LinkUsesInside(), 1);
  auto release = std::async(std::launch::async, [] { return BeginLinkRelease(orvtest::kHangMs); });
  // Held off while the use is inside, whatever the release does meanwhile.
  EXPECT_EQ(release.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  user.reset();
  EXPECT_TRUE(release.get());
  EXPECT_EQ(LinkUsesInside(), 0);
  // From the release on, a call is refused; a client's own close goes on
  // once the release is over, as its objects outlive the link.
  EXPECT_FALSE(TLinkUse());
  EndLinkRelease();
  EXPECT_FALSE(TLinkUse());
  const TLinkUse close(true);
  EXPECT_TRUE(close);
  EXPECT_EQ(LinkUsesInside(), 1);
}

TEST_F(LinkUsersTest, AUseThatStaysInsideLeavesTheLinkToTheProcessExit) {
  TUser stays;
  EXPECT_FALSE(BeginLinkRelease(50));
  EndLinkRelease();
  // Nothing was freed: a close of a client's own goes on beside the use
  // that stayed, a new call is refused.
  EXPECT_TRUE(TLinkUse(true));
  EXPECT_FALSE(TLinkUse());
  EXPECT_EQ(LinkUsesInside(), 1);
}

TEST_F(LinkUsersTest, AUseInsideAnotherOnItsThreadNeverWaitsForItself) {
  std::promise<void> inside, nest;
  std::thread user([&] {
    const TLinkUse call;
    inside.set_value();
    nest.get_future().wait();
    // A client's open that closes its last connection first.
    const TLinkUse close(true);
    EXPECT_TRUE(close);
  });
  inside.get_future().wait();
  auto release = std::async(std::launch::async, [] { return BeginLinkRelease(orvtest::kHangMs); });
  // Under way once a new call is refused.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(orvtest::kHangMs);
  while (TLinkUse() && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
  EXPECT_FALSE(TLinkUse());
  nest.set_value();
  user.join();
  EXPECT_TRUE(release.get());
  EndLinkRelease();
}

}  // namespace
