/*
 * Feeds transfer events to TDeviceAccess::OnTransferProgress and checks the texts sent to the
 * progress page and the cancel flag handed back in the event. Texts arrive by two ways, the
 * command queue's factory and messages posted to a window, and the fixture gathers both in one
 * list in order of arrival. Posted texts show up after the message loop has run, so events go
 * through a helper that pumps it. The last test puts the callback behind a real flash write to a
 * scripted device.
 */
#include "comm/device/DeviceAccess.h"

#include <gtest/gtest.h>

#include <vector>

#include "core/Command.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "items/ItemHooks.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"

namespace {

// Records the progress page's commands: the queued "start" (through the
// queue's factory) and every posted update.
class DeviceProgress : public ::testing::Test {
protected:
  void SetUp() override {
    window = new TWindowTarget([this](UINT msg, WPARAM w, LPARAM) -> LRESULT {
      if (msg == WM_CMDQUEUE_POST) {
        // Take hands over the command behind the token, so this handler owns it and must delete
        // it.
        if (auto* p = static_cast<TPostedCommand*>(payload_tokens::Take(TokenFromParam(w), pkPostedCommand))) {
          texts.push_back(p->Text);
          delete p;
        }
      }
      return 0;
    });
    SetItemNoticeWindow(window->Handle());
    queue.Factory = [this](int code, const AnsiString& text) -> ICommand* {
      EXPECT_EQ(progress::PanelCommand, code);
      texts.push_back(text);
      // With no command returned there is nothing for the queue to run; the recorded text is all
      // the test needs.
      return nullptr;
    };
    previous = GetCommandQueue()->Queue;
    GetCommandQueue()->Queue = &queue;
    SetMessageLanguage(1);
  }
  // A fresh access object can close the page, whichever one opened it. The loop then runs while
  // the window still exists, so late posts are taken and freed; the window goes last.
  void TearDown() override {
    TDeviceAccess(static_cast<TRtwServices*>(nullptr), 0).CloseProgressPanel();
    while (HasPendingMessages()) ProcessMessages();
    GetCommandQueue()->Queue = previous;
    SetTransferProgressPanel(nullptr);
    SetItemNoticeWindow(nullptr);
    delete window;
  }
  // The callback writes its verdict into the event it was given, so `out` is copied after the call
  // and carries `cancel` back to the test.
  void Raise(TDeviceAccess& access, std::int32_t kind, int result, std::uint32_t done, std::uint32_t total,
             TransferEvent* out = nullptr) {
    TransferEvent e;
    e.kind = kind;
    e.result = result;
    e.done = done;
    e.total = total;
    TDeviceAccess::OnTransferProgress(&access, e);
    while (HasPendingMessages()) ProcessMessages();
    if (out) *out = e;
  }
  int Starts() const {
    int n = 0;
    // rfind from position 0 matches at the very beginning or not at all, and the comparison adds 0
    // or 1.
    for (const AnsiString& t : texts) n += t.rfind("Astart;", 0) == 0;
    return n;
  }

  TWindowTarget* window = nullptr;
  TCommandQueue queue;
  TCommandQueue* previous = nullptr;
  std::vector<AnsiString> texts;
};

struct ScriptedPanel : ITransferProgressPanel {
  bool cancelled = false;
  std::vector<AnsiString> statuses;
  bool IsCancelled() override { return cancelled; }
  void SetStatus(const AnsiString& text) override { statuses.push_back(text); }
};

TEST_F(DeviceProgress, LinesShowPercentSpinnerAndTheEnd) {
  TransferEvent e;
  e.kind = transfer::BufferStep;
  e.total = 2048;
  e.done = 512;
  EXPECT_NE(AnsiString::npos, progress::ProgressLine(e, "00:00:01", 0).find(" 25% |"));
  // 2047 of 2048 is 99.95 percent and shows as 99, so the figure is cut, not rounded up.
  e.done = 2047;
  EXPECT_NE(AnsiString::npos, progress::ProgressLine(e, "00:00:01", 3).find(" 99% \\"));
  e.kind = transfer::Finished;
  e.result = 0;
  EXPECT_EQ("\nupload process finished: Process executed successfully\n", progress::ProgressLine(e, "", 0));

  ScriptedPanel panel;
  SetTransferProgressPanel(&panel);
  TDeviceAccess access(static_cast<TRtwServices*>(nullptr), 1);
  access.FileName = "app.bin";
  Raise(access, transfer::Start, 0, 0, 960);
  // The steps are 240, 480, 720, 960 and again 960, since 1200 is capped at the total. With the
  // start text that makes six, and the fifth spinner is back at the first sign.
  for (int i = 1; i <= 5; ++i) Raise(access, transfer::BufferStep, 0, 240u * i > 960 ? 960 : 240u * i, 960);
  ASSERT_EQ(6u, texts.size());
  EXPECT_EQ("Astart;AFile: app.bin;i960;i2;", texts[0]);
  const char spins[] = {'|', '/', '-', '\\', '|'};
  for (int i = 0; i < 5; ++i)
    EXPECT_NE(AnsiString::npos, texts[1 + i].find(std::string(" ") + spins[i] + " ]")) << texts[1 + i];
}

TEST_F(DeviceProgress, CancelOfThePageReachesTheTransfer) {
  ScriptedPanel panel;
  SetTransferProgressPanel(&panel);
  TDeviceAccess access(static_cast<TRtwServices*>(nullptr), 1);
  TransferEvent e;
  Raise(access, transfer::Start, 0, 0, 100, &e);
  EXPECT_EQ(0, e.cancel);
  panel.cancelled = true;
  Raise(access, transfer::BufferStep, 0, 50, 100, &e);
  EXPECT_EQ(1, e.cancel & 1);
  // The operation closes the page however the transfer ended; the next
  // transfer opens it again.
  access.CloseProgressPanel();
  panel.cancelled = false;
  Raise(access, transfer::Start, 0, 0, 100);
  EXPECT_EQ(2, Starts());
  // The last text is the second start, so the one before it must be the stop from closing the
  // page.
  EXPECT_EQ("Astop;", texts[texts.size() - 2]);
}

TEST_F(DeviceProgress, WithoutAPageAFailureEndsTheTransfer) {
  TDeviceAccess access(static_cast<TRtwServices*>(nullptr), 1);
  TransferEvent e;
  Raise(access, transfer::BufferStep, 0, 10, 100, &e);
  EXPECT_EQ(0, e.cancel);
  Raise(access, transfer::BufferStep, 20016, 10, 100, &e);
  EXPECT_EQ(1, e.cancel & 1);
}

TEST_F(DeviceProgress, TransferWithTheCallbackEndsOnCancel) {
  // A real transfer behind the callback: the page's Cancel stops it with 20010.
  struct Device : IFlashDevice {
    int packets = 0;
    ScriptedPanel* panel = nullptr;
    int Request(std::uint8_t c, const std::uint8_t* p, int n, std::uint8_t* r, int& rl) override {
      // Requests of one or two bytes are not counted as packets. The second longer one presses
      // Cancel while the transfer is still under way.
      if (c == 146 && n > 2 && ++packets == 2) panel->cancelled = true;
      r[0] = 0xE8;
      r[1] = 0x03;
      rl = 2;
      (void)p;
      return 0;
    }
    int ShortCommand(std::uint8_t, int) override { return 0; }
    int ReadStatusWord(std::uint16_t& s) override { return s = 0, 0; }
    int SwitchToBootloader() override { return 0; }
    int BootloaderCommand(std::uint16_t) override { return 0; }
    void Wait(int) override {}
  } device;
  ScriptedPanel panel;
  device.panel = &panel;
  SetTransferProgressPanel(&panel);
  TDeviceAccess access(static_cast<TRtwServices*>(nullptr), 1);
  std::vector<std::uint8_t> image(2000, 0x55);
  EXPECT_EQ(20010, WriteFlashSectors(device, image.data(), 2000, 0, &access, &TDeviceAccess::OnTransferProgress));
  // Exactly two packets show that nothing more was sent once Cancel was seen.
  EXPECT_EQ(2, device.packets);
  access.CloseProgressPanel();
}

}  // namespace
