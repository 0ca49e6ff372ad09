// Window timers: WM_TIMER with the timer's id on the window's own thread,
// again each period until the timer is killed.
#include "sys/WindowTimers.h"

#include <gtest/gtest.h>

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "sys/Messages.h"
#include "sys/WinMessages.h"

namespace {

// Serves the thread's messages until `count` timer messages of `id` came, for at most 5 s.
bool WaitForTimers(const std::vector<WPARAM>& seen, WPARAM id, long count) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::count(seen.begin(), seen.end(), id) < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    pollfd p{MessageQueueFd(), POLLIN, 0};
    poll(&p, 1, 20);
    ProcessMessages();
  }
  return true;
}

TEST(WindowTimers, PostTheirIdEachPeriodUntilKilled) {
  std::vector<WPARAM> seen;
  TWindowTarget window([&](UINT msg, WPARAM w, LPARAM) -> LRESULT {
    if (msg == WM_TIMER) seen.push_back(w);
    return 0;
  });
  EXPECT_EQ(0u, SetTimer(nullptr, 1, 10, nullptr));
  EXPECT_EQ(0u, SetTimer(window.Handle(), 1, 10, reinterpret_cast<void*>(&seen)));
  ASSERT_EQ(7u, SetTimer(window.Handle(), 7, 5, nullptr));
  ASSERT_TRUE(WaitForTimers(seen, 7, 3));
  EXPECT_EQ(std::vector<WPARAM>(seen.size(), 7), seen);
  EXPECT_EQ(TRUE, KillTimer(window.Handle(), 7));
  EXPECT_EQ(FALSE, KillTimer(window.Handle(), 7));
  // Another id on the same window is a timer of its own.
  ASSERT_EQ(8u, SetTimer(window.Handle(), 8, 1, nullptr));
  ASSERT_TRUE(WaitForTimers(seen, 8, 2));
  EXPECT_EQ(TRUE, KillTimer(window.Handle(), 8));
}

}  // namespace
