/*
 * Calls the main window's message handlers directly through Perform and checks the footer texts,
 * the queued commands, the messages passed on and the calls made to the editors. The fixture swaps
 * the factory of the command queue for one that notes each code and returns null, so a test sees
 * what was queued while nothing runs. Objects travel in messages as tokens, lent just before the
 * call and revoked right after it, and a handler must ignore a number that is not a live token.
 * The fixture restores the factory and the address hook, while the test that swaps the item
 * services restores them itself.
 */
#include "AppNoticesSupport.h"

#include "devices/DeviceRunInfo.h"
#include "devices/DeviceStatusInfo.h"
#include "editors/source/DebugEditorCustom.h"
#include "model/AppItemServices.h"
#include "ui/main/AppMessages.h"
#include "ui/main/WorkViewer.h"
#include "vcl/ComCtrls.h"
#include "support/Waits.h"

#include <chrono>

namespace {

using appnotices::TAppNoticesFixture;
using namespace cmd_ids;

class AppMessagesTest : public TAppNoticesFixture {
 protected:
  void SetUp() override {
    TAppNoticesFixture::SetUp();
    queue = GetCommandQueue()->Queue;
    ASSERT_NE(queue, nullptr);
    // Must be read before the next statement replaces the factory, or TearDown would have nothing
    // to restore.
    savedFactory = queue->Factory;
    // The commands are only counted: no command runs.
    queue->Factory = [this](int code, const AnsiString&) -> ICommand* {
      queued.push_back(code);
      return nullptr;
    };
  }
  void TearDown() override {
    // The test's factory points to this fixture, so it has to go before the fixture does.
    queue->Factory = savedFactory;
    // Without this the next test would see the address of this one instead of the default.
    SetDeviceCommAddressHook(nullptr);
    TAppNoticesFixture::TearDown();
  }
  AnsiString Panel(int index) { return form->SbFooter->Panels()->Items(index)->Text(); }
  TDeviceRunInfo* AddDevice() {
    auto* info = dynamic_cast<TDeviceRunInfo*>(Place(kDeviceRunInfoType, "Device", nullptr));
    // The device is also entered in the list of loaded items, which outlives the local pointer;
    // the test takes it out again with RemoveType.
    if (info) LoadedItems().Add(info->Id);
    return info;
  }

  TCommandQueue* queue = nullptr;
  TCommandFactory savedFactory;
  std::vector<int> queued;
};

TEST_F(AppMessagesTest, DeviceTextsFollowTheRunInformationAndTheServer) {
  // The address of the environment's default servers list.
  form->Perform(WM_DEVICE_INFO_CHANGED, 0, 0);
  EXPECT_EQ(Panel(1), " Comm. add: 255");
  EXPECT_EQ(Panel(2), "OFFLINE");
  // The hook supplies the address as long as there is no device information; the second panel
  // stays OFFLINE regardless.
  SetDeviceCommAddressHook([] { return 3; });
  form->Perform(WM_DEVICE_INFO_CHANGED, 0, 0);
  EXPECT_EQ(Panel(1), " Comm. add: 3");
  EXPECT_EQ(Panel(2), "OFFLINE");

  TDeviceRunInfo* info = AddDevice();
  ASSERT_NE(info, nullptr);
  info->Data.familyName = "ORVSIM";
  info->Data.deviceAddress = 4660;
  info->Data.firmwareTypeText = "ORVFW";
  struct Case {
    int Loader;
    std::uint32_t Version;
    const char* Panel2;
  };
  // Version 0xFFFF shows as N.D. even though a version text is set. With the loader active, the
  // loader's own version text is shown and the firmware's 19105 plays no part.
  const Case cases[] = {
      {0, 19105, "ORVFW [19.1.05]"},
      {0, 0xFFFF, "ORVFW [N.D.]"},
      {1, 19105, "LOADER:ORVFW [2.0.01]"},
  };
  // Connected, the device's captions; without the link, the same said to be
  // of the last connection, and the device's status page says so too.
  auto* status = dynamic_cast<TCustomDeviceStatusInfo*>(info->FindDescendantOfType(kDeviceStatusInfoType));
  // The status page is made by hand only if the device has none yet.
  if (!status) status = dynamic_cast<TCustomDeviceStatusInfo*>(info->CreateChild("Status geral", kDeviceStatusInfoType, 0));
  ASSERT_NE(status, nullptr);
  for (const bool connected : {true, false}) {
    SCOPED_TRACE(connected ? "connected" : "not connected");
    form->NoteServerConnected(connected);
    for (const Case& c : cases) {
      info->Data.bootloaderActive = c.Loader;
      info->Data.firmwareVersion = c.Version;
      info->Data.firmwareVersionText = "19.1.05";
      info->Data.bootloaderVersionText = "2.0.01";
      form->Perform(WM_DEVICE_INFO_CHANGED, 0, 0);
      EXPECT_EQ(Panel(1), "ORVSIM [4660]");
      // Without the link the same caption is not replaced but set into message 39767.
      EXPECT_EQ(Panel(2), connected ? AnsiString(c.Panel2) : MessageTextWith(39767, {c.Panel2}));
      EXPECT_EQ(status->Stale(), !connected);
    }
  }
  form->NoteServerConnected(false);
  LoadedItems().RemoveType(kDeviceRunInfoType);
}

TEST_F(AppMessagesTest, FiredCommandWaitsWholeStepsOnATimerNotInsideTheHandler) {
  struct Case {
    int Delay;
    int Wait;
  };
  // Waits are whole steps of 200 ms, rounded up: 500 needs three steps, 600, and 601 needs four,
  // 800. Zero and negative delays do not wait.
  for (const Case& c : {Case{0, 0}, Case{-5, 0}, Case{1, 200}, Case{200, 200}, Case{500, 600}, Case{601, 800}})
    EXPECT_EQ(FireCommandDelayMs(c.Delay), c.Wait) << c.Delay;

  // LPARAM is the delay in milliseconds. With 0 the command is queued before Perform returns.
  form->Perform(WM_FIRE_COMMAND, MaCompileAll, 0);
  EXPECT_EQ(queued, std::vector<int>{MaCompileAll});

  queued.clear();
  const auto start = std::chrono::steady_clock::now();
  form->Perform(WM_FIRE_COMMAND, MaCompileApp, 500);
  // The handler returned without waiting: nothing is queued yet.
  EXPECT_TRUE(queued.empty());
  // The timer fires only while messages are pumped. The time limit turns a timer that never fires
  // into a failed check instead of an endless loop.
  while (queued.empty() && std::chrono::steady_clock::now() - start < std::chrono::milliseconds(orvtest::kHangMs))
    TModelHandlers::PumpMessages();
  ASSERT_EQ(queued, std::vector<int>{MaCompileApp});
  // Measured against the 500 ms asked for, not the 600 of the rounded wait, which leaves room for
  // a coarse timer.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(AppMessagesTest, RangeIsSplitBetweenThisLayerAndTheCommunicationLayer) {
  for (UINT msg : {54154u, 54155u, 54158u, 54159u, 54161u, 54162u, 54165u}) {
    form->Unhandled.clear();
    form->Perform(msg, 0, 0);
    // These four belong to the communication layer and must turn up in Unhandled exactly once; the
    // other three are taken here and must not.
    const bool passedOn = msg == 54154u || msg == 54155u || msg == 54158u || msg == 54159u;
    EXPECT_EQ(form->Unhandled.size(), passedOn ? 1u : 0u) << msg;
  }
  form->Perform(WM_RECONNECT, 0, 0);
  mainwindowtest::PumpAll();
  // The list was not cleared after the loop, so this also shows that none of the messages before
  // queued a command.
  EXPECT_EQ(queued, std::vector<int>{MaReconnect});
}

TEST_F(AppMessagesTest, DebuggerModeReachesTheCodeEditors) {
  form->Perform(WM_SET_DEBUGGER_MODE, 1, 0);
  EXPECT_TRUE(DebugEditorsMode());
  // The mode is shared by all code editors, so switching it off also leaves it off for later
  // tests.
  form->Perform(WM_SET_DEBUGGER_MODE, 0, 0);
  EXPECT_FALSE(DebugEditorsMode());
}

TEST_F(AppMessagesTest, ObjectMessagesReadOnlyLiveTokens) {
  CreateProject();
  TCustomXItem* program = Find(11510);
  ASSERT_NE(program, nullptr);
  // The work page of the program, as opening it from the tree makes it.
  Notice(WM_NAVIGATE_ITEM, 2105, static_cast<LPARAM>(program->Id));
  int key = 0;
  ASSERT_NE(form->GetWorkViewer()->FindPageOfItem(program->Id, key), nullptr);

  const LPARAM id = static_cast<LPARAM>(program->Id);
  // A compile message picked in its page: the item opens itself and is shown.
  TItemEvent event;
  event.Id = program->Id;
  // The payload stays on the stack and is only lent; the token must be revoked before the object
  // goes out of scope.
  TMessageItemPayload record(event);
  const TPayloadToken recordToken = payload_tokens::Lend(&record);
  form->Seen.clear();
  form->Perform(WM_OPEN_MESSAGE_ITEM, 0, TokenToLParam(recordToken));
  payload_tokens::Revoke(recordToken);
  auto shownProgram = [&] {
    std::size_t n = 0;
    for (const appnotices::TSeenMessage& m : form->Received(WM_SHOW_ITEM)) n += m.LParam == id;
    return n;
  };
  // One message, one show: the item must not be shown twice, once by its own opening and once by
  // the handler.
  EXPECT_EQ(shownProgram(), 1u);
  form->Seen.clear();
  // First the revoked token, then a plain item id in the place of a token; neither may show the
  // item.
  form->Perform(WM_OPEN_MESSAGE_ITEM, 0, TokenToLParam(recordToken));
  form->Perform(WM_OPEN_MESSAGE_ITEM, 0, id);
  EXPECT_EQ(shownProgram(), 0u);

  IAppItemServices* windowServices = &AppItemServices();
  appnotices::TRecordingEditorServices services;
  SetAppItemServices(&services);
  // What a script can send: integers, which are no live tokens.
  for (WPARAM number : {WPARAM(0), WPARAM(1), WPARAM(0x7FFFFFFF), WPARAM(0xDEADBEEF)}) {
    // The number stands where the token belongs: in WPARAM for the first two messages, in LPARAM
    // for the third. The item id beside it is valid, so only the token can stop the call.
    form->Perform(WM_SELECT_ITEM_FIELD, number, id);
    form->Perform(WM_GOTO_CODE_POSITION, number, id);
    form->Perform(WM_OPEN_MESSAGE_ITEM, 0, static_cast<LPARAM>(number));
  }
  EXPECT_TRUE(services.Calls.empty());

  TCodePositionPayload position(12, 4, 0);
  const TPayloadToken token = payload_tokens::Lend(&position);
  form->Perform(WM_GOTO_CODE_POSITION, TokenToWParam(token), id);
  payload_tokens::Revoke(token);
  // The order counts: the page is brought up first and the position is set on it afterwards.
  EXPECT_EQ(services.Calls, (std::vector<std::string>{"page 2105", "goto 12,4"}));
  // A revoked token is dead like any integer.
  form->Perform(WM_GOTO_CODE_POSITION, TokenToWParam(token), id);
  EXPECT_EQ(services.Calls.size(), 2u);

  // The same position with 1 as the last argument leads to no editor call, although the token is
  // live; the count stays at 2.
  TCodePositionPayload variables(12, 4, 1);
  const TPayloadToken other = payload_tokens::Lend(&variables);
  form->Perform(WM_GOTO_CODE_POSITION, TokenToWParam(other), id);
  payload_tokens::Revoke(other);
  EXPECT_EQ(services.Calls.size(), 2u);

  form->Perform(WM_OPEN_PAGE_EDITOR, 0, id);
  // Of these two requests only one reaches the editors: the count goes from 2 to 3.
  form->Perform(WM_OPEN_PAGE_EDITOR, 2, id);
  EXPECT_EQ(services.Calls.back(), "reopen 2105");
  EXPECT_EQ(services.Calls.size(), 3u);
  // The recorder is a local object, so the window's services must be back before it is destroyed.
  SetAppItemServices(windowServices);
}

}  // namespace
