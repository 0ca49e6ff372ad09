// The device status page's actions: the clock and the time zone go to the
// device as commands, and the status is read again once they took effect.
#include "DevicesTestSupport.h"

#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/Command.h"
#include "core/CommandQueue.h"
#include "devices/DeviceStatusInfo.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"

#include <memory>

namespace {

// A command that answers with a fixed result when the queue runs it.
class TFixedResultCommand : public ICommand {
 public:
  TFixedResultCommand(int code, int result) : ICommand(code, "", false, false), result_(result) {}
  int Execute() override { return result_; }

 private:
  int result_;
};

class StatusActionsTest : public devtest::DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    queue.Factory = [this](int code, const AnsiString&) -> ICommand* {
      queued.push_back(code);
      return new TFixedResultCommand(code, clockResult);
    };
    GetCommandQueue()->Queue = &queue;
    // The main window's part: posted commands are noted, queued ones run.
    SetItemNoticeWindow(mainWindow.Handle());
  }
  void TearDown() override {
    GetCommandQueue()->Queue = nullptr;
    SetDelayedActionHook(nullptr);
    GetAppSupport()->Mode = -1;
    DevicesTest::TearDown();
  }

  // The commands posted to the main window since the last call, as "name text".
  std::vector<AnsiString> Posted() {
    ProcessMessages();
    std::vector<AnsiString> out;
    out.swap(posted);
    return out;
  }

  std::vector<AnsiString> posted;
  TWindowTarget mainWindow{[this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    if (msg == WM_CMDQUEUE_POST) {
      std::unique_ptr<TPayload> p(payload_tokens::Take(TokenFromParam(w), pkPostedCommand));
      if (auto* command = dynamic_cast<TPostedCommand*>(p.get()))
        posted.push_back(GetCommandName(command->Code) + " " + command->Text);
      return 0;
    }
    TCommandQueue::HandleMessage(msg, w, l);
    return 0;
  }};
  TCommandQueue queue;
  std::vector<int> queued;
  int clockResult = 0;
};

TEST_F(StatusActionsTest, TimeZoneEntriesSendWholeHours) {
  std::vector<std::function<void()>> timers;
  SetDelayedActionHook([&](int ms, std::function<void()> action) {
    EXPECT_EQ(ms, 1500);
    timers.push_back(std::move(action));
  });
  EXPECT_EQ(SendTimeZone(0), 0);  // "invalid": nothing goes to the device
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(SendTimeZone(12), 0);
  EXPECT_EQ(SendTimeZone(26), 0);
  EXPECT_EQ(SendTimeZone(1), 0);
  EXPECT_EQ(SendTimeZone(27), -1);
  EXPECT_EQ(Posted(), (std::vector<AnsiString>{"MaSetTimeZone i0;", "MaSetTimeZone i840;", "MaSetTimeZone i-660;"}));
  ASSERT_EQ(timers.size(), 3u);
  timers[0]();
  EXPECT_EQ(Posted(), (std::vector<AnsiString>{"MaRefreshStatus "}));
}

TEST_F(StatusActionsTest, ClockRefreshesOnlyAfterItWasSet) {
  EXPECT_EQ(SyncDeviceClock(), 0);
  EXPECT_EQ(queued, (std::vector<int>{FindAppCommandId("MaDeviceSetClock")}));
  EXPECT_EQ(Posted(), (std::vector<AnsiString>{"MaRefreshStatus "}));
  clockResult = 1;  // cancelled at the confirmation
  EXPECT_EQ(SyncDeviceClock(), 1);
  EXPECT_TRUE(Posted().empty());
}

TEST_F(StatusActionsTest, FullModeShowsTheHiddenRows) {
  struct TRecordingEditor : IPropertyEditor {
    std::vector<int> hidden;
    std::uint32_t color = 0;
    int SetFieldVisible(int captionId, bool visible) override {
      if (!visible) hidden.push_back(captionId);
      return 0;
    }
    void SetReadOnlyTextColor(std::uint32_t c) override { color = c; }
  };
  TDeviceStatusInfo status("Status geral", 60010, 11);
  TRecordingEditor editor;
  status.CustomizeView(&editor);
  EXPECT_EQ(editor.color, 0x696969u);
  status.OnPropertyRowsLoaded(&editor);
  EXPECT_EQ(editor.hidden, (std::vector<int>{31185, 31205}));
  GetAppSupport()->Mode = 1;
  editor.hidden.clear();
  status.OnPropertyRowsLoaded(&editor);
  EXPECT_TRUE(editor.hidden.empty());
}

}  // namespace
