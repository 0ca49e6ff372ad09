/*
 * Chooses the window that link traffic is posted to and keeps this thread's messages moving while
 * a caller waits for a condition.
 */
#include "comm/link/LinkWindow.h"

#include <poll.h>

#include <algorithm>
#include <chrono>

#include "model/AppItemServices.h"
#include "sys/Messages.h"

namespace {
HWND g_linkWindow = nullptr;
}  // namespace

HWND LinkWindow() { return g_linkWindow ? g_linkWindow : AppItemServices().MainWindow(); }

void SetLinkWindow(HWND window) { g_linkWindow = window; }

void ProcessLinkMessages(int waitMs) {
  pollfd p{MessageQueueFd(), POLLIN, 0};
  if (waitMs > 0) poll(&p, 1, waitMs);
  ProcessMessages();
  PaintWhileBusy();
}

bool WaitLinkMessages(int timeoutMs, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (done()) return true;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // With a timeout of 0, `done` is tested twice and no message is handled; otherwise slices of
    // at most 20 ms let it be tested again even when no message comes.
    if (left <= 0) return done();
    ProcessLinkMessages(static_cast<int>(std::min<long long>(left, 20)));
  }
}
