// The device's communication address as the commands and scripts ask for it:
// 1..1023, else -1 after one box, and that box on the GUI thread whichever
// thread asked.
#include "core/AppSupport.h"
#include "sys/Messages.h"
#include "sys/Thread.h"
#include "sys/UiServices.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Records the thread each box was shown on.
class ThreadRecordingUi : public TScriptedUiServices {
 public:
  std::vector<DWORD> boxThreads;
  int MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) override {
    boxThreads.push_back(GetCurrentThreadId());
    return TScriptedUiServices::MessageBox(text, caption, style);
  }
};

class DeviceAddress : public ::testing::Test {
 protected:
  void SetUp() override {
    SetMainThread();
    ui.SetHasDisplay(true);
    SetUiServices(&ui);
  }
  void TearDown() override {
    SetDeviceCommAddressHook(nullptr);
    SetUiServices(nullptr);
  }
  ThreadRecordingUi ui;
};

TEST_F(DeviceAddress, RangeAndOneBox) {
  const std::vector<std::pair<int, int>> cases = {{1, 1}, {1023, 1023}, {255, 255}, {0, -1}, {1024, -1}, {-5, -1}};
  for (const auto& [stored, expected] : cases) {
    SetDeviceCommAddressHook([stored = stored] { return stored; });
    ui.boxThreads.clear();
    EXPECT_EQ(expected, GetAppSupport()->GetDeviceCommAddress(true)) << stored;
    EXPECT_EQ(expected == -1 ? 1u : 0u, ui.boxThreads.size()) << stored;
    EXPECT_EQ(expected, GetAppSupport()->GetDeviceCommAddress(false)) << stored;
    EXPECT_EQ(expected == -1 ? 1u : 0u, ui.boxThreads.size()) << stored;
  }
  // No servers item behind the hook: no address.
  SetDeviceCommAddressHook(nullptr);
  EXPECT_EQ(-1, GetAppSupport()->GetDeviceCommAddress(false));
}

TEST_F(DeviceAddress, ScriptThreadBoxOnTheGuiThread) {
  SetDeviceCommAddressHook([] { return 0; });
  std::atomic<bool> done{false};
  int answer = 0;
  std::thread script([&] {
    answer = GetAppSupport()->GetDeviceCommAddress(true);
    done = true;
  });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done && std::chrono::steady_clock::now() < until) CheckSynchronize(50);
  script.join();
  EXPECT_EQ(-1, answer);
  ASSERT_EQ(1u, ui.boxThreads.size());
  EXPECT_EQ(MainThreadId(), ui.boxThreads[0]);
}

}  // namespace
