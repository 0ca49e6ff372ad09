// The status bar's server and driver panels: each names its link while the
// chain holds and otherwise the first link missing on the way to it.
#include "MainWindowSupport.h"

#include "comm/config/CommChannel.h"
#include "comm/config/CommDriver.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "vcl/ComCtrls.h"

#include <functional>

namespace {

// Walks a profile's servers, selected server, selected driver and selected channel, then rewrites
// the two stored selection ids and reads the status bar after each change. The ids point in turn
// at the right item, at items of the wrong kind or parent, and at nothing. Panel text changes are
// looked for only after a refresh, so each row writes both ids, refreshes, then compares.
class CommStatusPanelsTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  AnsiString Panel(int index) { return form->SbFooter->Panels()->Items(index)->Text(); }
  void Refresh() {
    SendMessage(form->Handle(), WM_COMM_STATUS_CHANGED, 0, 0);
    mainwindowtest::PumpAll();
  }
};

TEST_F(CommStatusPanelsTest, EachPanelNamesTheFirstMissingLinkOfItsChain) {
  Create();
  TCustomXItem* profile = FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType));
  auto* servers = profile ? dynamic_cast<TCustomCommServers*>(profile->FindDescendantOfType(974)) : nullptr;
  ASSERT_NE(servers, nullptr);
  TCommServer* server = servers->SelectedServer();
  ASSERT_NE(server, nullptr);
  TCustomCommDriver* driver = server->SelectedDriver();
  ASSERT_NE(driver, nullptr);
  TCustomCommChannel* channel = driver->SelectedChannel();
  ASSERT_NE(channel, nullptr);
  TCustomCommDriver* other = nullptr;
  // Stops at the first driver under the same server that is not the selected one; children of
  // other types fail the cast and are passed over.
  for (int i = 0; i < server->GetChildCount() && !other; ++i)
    if (auto* d = dynamic_cast<TCustomCommDriver*>(server->GetChild(i)); d && d != driver) other = d;
  ASSERT_NE(other, nullptr);
  ASSERT_GT(other->GetChildCount(), 0);

  // Both ids are read before the loop overwrites the fields they come from.
  const std::int32_t driverId = server->Settings().selected_driver;
  const std::int32_t channelId = driver->Record().selected_channel;
  const AnsiString serverText = "ZEL SERVER [localhost:4500] ";
  const AnsiString channelText =
      TCustomCommDriver::GetChannelText(&driver->Record(), &channel->Settings(), server->Settings().auto_search == 0);
  const AnsiString noDriver = GetMessageText(20607);
  const AnsiString noChannel = GetMessageText(20608);
  // In the last row the channel id is still valid, yet panel 4 expects the driver message: a break
  // at the driver hides the channel behind it.
  struct Case {
    const char* what;
    std::int32_t selectedDriver;
    std::int32_t selectedChannel;
    AnsiString panel3, panel4;
  } cases[] = {
      {"complete", driverId, channelId, serverText, channelText},
      {"another driver's channel", driverId, other->GetChild(0)->Id, serverText, noChannel},
      {"another driver as channel", driverId, other->Id, serverText, noChannel},
      {"no item of that id", driverId, 0x7FFFFF00, serverText, noChannel},
      {"no channel", driverId, 0, serverText, noChannel},
      {"a channel as driver", other->GetChild(0)->Id, channelId, noDriver, noDriver},
  };
  for (const Case& c : cases) {
    server->Settings().selected_driver = c.selectedDriver;
    driver->Record().selected_channel = c.selectedChannel;
    Refresh();
    EXPECT_EQ(Panel(3), c.panel3) << c.what;
    EXPECT_EQ(Panel(4), c.panel4) << c.what;
  }
  // Without these two checks the "complete" row could pass on an empty text or on the
  // missing-channel message.
  EXPECT_FALSE(channelText.empty());
  EXPECT_NE(channelText, noChannel);
}

}  // namespace
