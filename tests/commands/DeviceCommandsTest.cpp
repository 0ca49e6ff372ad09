// The controller, clock, connection and step commands against a recording
// device: what each sends, what it asks and reports, and that the main
// window's busy count ends where it started on every path.
#include "commands/CommandClasses.h"
#include "commands/DeviceCommands.h"
#include "comm/device/RecordingApi.h"
#include "comm/link/TransportPool.h"
#include "core/AppActionRegistry.h"
#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/BrowserHelp.h"
#include "core/MessageTexts.h"
#include "model/AppItemServices.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using apitest::Bytes;
using apitest::RecordingApi;

Bytes Mailbox(std::uint16_t status) {
  Bytes box(32, 0);
  box[2] = static_cast<std::uint8_t>(status);
  box[3] = static_cast<std::uint8_t>(status >> 8);
  return box;
}

// The application's actions, whose checks hold the step and debugger modes.
// The actions register their help topics, which makes the help: it goes
// with them when it was not there before.
struct RegisteredActions {
  RegisteredActions() : hadHelp(TBrowserHelp::Exists()), queue(GetAppActionRegistry()->RegisterGroup(AppCommandTable)) {}
  ~RegisteredActions() {
    GetAppActionRegistry()->UnregisterGroup(queue);
    if (!hadHelp) ReleaseBrowserHelp();
  }
  bool hadHelp;
  TCommandQueue* queue;
};

struct ScriptedServices : IAppItemServices {
  std::deque<int> answers;  // to the questions, in order; Yes when none is left
  std::vector<int> asked;
  std::vector<std::pair<int, int>> reported;
  std::vector<AnsiString> texts;
  HWND window = nullptr;
  int ShowMessageById(int id) override {
    asked.push_back(id);
    if (answers.empty()) return 0;
    const int a = answers.front();
    answers.pop_front();
    return a;
  }
  void ReportMessage(int id, int mode) override { reported.emplace_back(id, mode); }
  void ReportText(const AnsiString& text, bool) override { texts.push_back(text); }
  HWND MainWindow() override { return window; }
};

class DeviceCommands : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterAppCommandClasses(); }
  void SetUp() override {
    form_ = std::make_unique<TWindowTarget>([this](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      posted.emplace_back(msg, static_cast<int>(w), static_cast<long>(l));
      if (msg == WM_BUSY_STATE) {
        busy += w ? 1 : -1;
        if (busy < 0) underflow = true;
      }
      return 0;
    });
    services.window = form_->Handle();
    SetAppItemServices(&services);
    SetDeviceCommAddressHook([this] { return address; });
    api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{0, Mailbox(0)}; };
    devcmd::SetDeviceSessionHook([this](int at, const devcmd::TDeviceWork& work) {
      sessions.push_back(at);
      if (openError) return openError;
      return work(api, at);
    });
    devcmd::SetFollowUpHook([this](int code, const AnsiString& text, int delay) {
      followUps.emplace_back(code, text, delay, busy);
    });
  }
  void TearDown() override {
    devcmd::SetDeviceSessionHook({});
    devcmd::SetFollowUpHook({});
    devcmd::SetLocalTimeHook({});
    SetDeviceCommAddressHook(nullptr);
    SetAppItemServices(nullptr);
    while (HasPendingMessages()) ProcessMessages();
    form_.reset();
    FreeTransportPool();
  }
  static std::unique_ptr<ICommand> Make(const char* name, const AnsiString& params = "") {
    return std::unique_ptr<ICommand>(GetAppActions()->CreateCommand(FindAppCommandId(name), params));
  }
  static int Run(const char* name, const AnsiString& params = "") {
    auto command = Make(name, params);
    return command ? command->Execute() : -2;
  }
  int Count(UINT msg) const {
    int n = 0;
    for (const auto& p : posted) n += std::get<0>(p) == msg;
    return n;
  }
  // The short command that went through the mailbox, and its parameter bytes.
  static int MailboxCode(const RecordingApi::Sent& s) { return s.command == 20 ? s.params[3] : -1; }
  static Bytes MailboxParams(const RecordingApi::Sent& s, int n) {
    return Bytes(s.params.begin() + 9, s.params.begin() + 9 + n);
  }

  ScriptedServices services;
  RecordingApi api;
  std::unique_ptr<TWindowTarget> form_;
  std::vector<std::tuple<UINT, int, long>> posted;
  std::vector<int> sessions;
  std::vector<std::tuple<int, AnsiString, int, int>> followUps;
  int address = 255;
  int openError = 0;
  int busy = 0;
  bool underflow = false;
};

TEST_F(DeviceCommands, ControllerCommandsAskSendAndReport) {
  struct Case {
    const char* name;
    int question;
    int command;  // the short command, or 169 for a loader record
    Bytes bytes;  // its parameter bytes
    bool loaderNotice;
  };
  const Bytes none;
  const std::vector<Case> cases = {
      {"MaActiveCtrl", 35098, 100, none, false},
      {"MaPauseCtrl", 35099, 101, none, false},
      {"MaResetStatistics", 35095, 13, {7}, false},
      {"MaForceColdWarmup", 35096, 107, none, false},
      {"MaDeleteApp", 35097, 103, none, false},
      {"MaBLCForceColdWarmup", 35096, 169, {0x10, 0, 0, 0, 0, 0, 0, 0}, true},
      {"MaBLCCommDef", 38675, 169, {0x02, 0, 0, 0, 0, 0, 0, 0}, true},
      {"MaBLCDelApp", 35097, 169, {0x01, 0, 0, 0, 0, 0, 0, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api.sent.clear();
    services.asked.clear();
    services.reported.clear();
    posted.clear();
    api.script = [&](const RecordingApi::Sent& s) {
      return s.command == 20 ? RecordingApi::Answer{0, Mailbox(0)} : RecordingApi::Answer{};
    };
    EXPECT_EQ(0, Run(c.name));
    ASSERT_EQ(1u, api.sent.size());
    if (c.command == 169) {
      EXPECT_EQ(169, api.Last().command);
      EXPECT_EQ(c.bytes, api.Last().params);
    } else {
      EXPECT_EQ(c.command, MailboxCode(api.Last()));
      if (!c.bytes.empty()) {
        EXPECT_EQ(c.bytes, MailboxParams(api.Last(), static_cast<int>(c.bytes.size())));
      }
    }
    std::vector<int> asked{c.question};
    if (c.loaderNotice) asked.push_back(35091);
    EXPECT_EQ(asked, services.asked);
    EXPECT_EQ((std::vector<std::pair<int, int>>{{0, 1}}), services.reported);
    EXPECT_EQ(2, Count(WM_BUSY_STATE));
    EXPECT_EQ(0, busy);
  }
  EXPECT_FALSE(underflow);
}

const char* const kAskingCommands[] = {"MaActiveCtrl", "MaPauseCtrl", "MaResetStatistics", "MaForceColdWarmup",
                                       "MaBLCForceColdWarmup", "MaBLCCommDef", "MaResetDevice", "MaDeleteApp",
                                       "MaBLCDelApp", "MaSetLoaderMode", "MaSetAppMode", "MaDeviceSetClock"};

TEST_F(DeviceCommands, DeclinedQuestionTouchesNothing) {
  for (const char* name : kAskingCommands) {
    SCOPED_TRACE(name);
    services.answers = {-1};
    services.asked.clear();
    EXPECT_EQ(std::string(name) == "MaDeviceSetClock" ? 35085 : 0, Run(name));
    // The question only: no notice that the command was programmed.
    EXPECT_EQ(1u, services.asked.size());
  }
  // Asked once the link stood, and nothing sent on it.
  EXPECT_EQ(std::size(kAskingCommands), sessions.size());
  EXPECT_TRUE(api.sent.empty());
  EXPECT_EQ(static_cast<int>(posted.size()), Count(WM_BUSY_STATE));
  EXPECT_EQ(0, busy);
  EXPECT_EQ((std::vector<std::pair<int, int>>{{35085, 1}}), services.reported);
  EXPECT_TRUE(followUps.empty());
}

// A link that cannot be had is told at once: no question whose answer could
// only meet it.
TEST_F(DeviceCommands, ADeadLinkIsToldWithoutAQuestion) {
  openError = 20606;
  for (const char* name : kAskingCommands) {
    SCOPED_TRACE(name);
    services.asked.clear();
    services.reported.clear();
    EXPECT_EQ(20606, Run(name));
    EXPECT_TRUE(services.asked.empty());
    EXPECT_EQ((std::vector<std::pair<int, int>>{{20606, 1}}), services.reported);
  }
  EXPECT_TRUE(api.sent.empty());
  EXPECT_EQ(0, busy);
  EXPECT_TRUE(followUps.empty());
}

TEST_F(DeviceCommands, FailuresEndTheBusyBracket) {
  // Addresses outside 1..1023 reach no server.
  for (int bad : {0, 1024, -5}) {
    address = bad;
    EXPECT_EQ(35022, Run("MaActiveCtrl")) << bad;
  }
  EXPECT_TRUE(sessions.empty());
  address = 255;
  // No server: the open's failure.
  openError = 20606;
  EXPECT_EQ(20606, Run("MaPauseCtrl"));
  openError = 0;
  // A device busy past the time-out.
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{0, Mailbox(16)}; };
  services.texts.clear();
  EXPECT_EQ(20016, Run("MaPauseCtrl"));
  // Its own text stays; a line follows that names the device and the stop
  // command, and that another client may hold the device's mailbox.
  EXPECT_EQ((std::vector<AnsiString>{MessageTextWith(39124, {"255", "101"})}), services.texts);
  services.texts.clear();
  // A device's error word becomes the message naming the device, the
  // command and the error.
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{0, Mailbox(10)}; };
  EXPECT_EQ(39120, Run("MaActiveCtrl"));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{35022, 1}, {35022, 1}, {35022, 1}, {20606, 1}, {20016, 1}, {39120, 1}}),
            services.reported);
  // The note goes with the report: a later failure of another kind is told
  // without it.
  EXPECT_TRUE(services.texts.empty());
  // Something thrown inside the exchange still lowers the count.
  devcmd::SetDeviceSessionHook([](int, const devcmd::TDeviceWork&) -> int { throw std::runtime_error("lost"); });
  EXPECT_THROW(Run("MaActiveCtrl"), std::runtime_error);
  EXPECT_EQ(0, busy);
  EXPECT_FALSE(underflow);
  EXPECT_EQ(14, Count(WM_BUSY_STATE));
}

TEST_F(DeviceCommands, UndoOfStartStopsTheApplication) {
  auto start = Make("MaActiveCtrl");
  EXPECT_EQ(0, start->Execute());
  EXPECT_EQ(0, start->Undo());
  ASSERT_EQ(2u, api.sent.size());
  EXPECT_EQ(100, MailboxCode(api.sent[0]));
  EXPECT_EQ(101, MailboxCode(api.sent[1]));
  EXPECT_EQ((std::vector<int>{35098, 35099}), services.asked);
  // Declined: nothing sent, and the undo is no failure.
  services.answers = {-1};
  EXPECT_EQ(0, start->Undo());
  EXPECT_EQ(2u, api.sent.size());
}

TEST_F(DeviceCommands, ResetQueuesAReconnectLaterOnlyAfterSuccess) {
  EXPECT_EQ(0, Run("MaResetDevice"));
  EXPECT_EQ(1, MailboxCode(api.Last()));
  EXPECT_EQ((Bytes{0xA3}), MailboxParams(api.Last(), 1));
  ASSERT_EQ(1u, followUps.size());
  // Queued while the count is still raised, at least three seconds out.
  EXPECT_EQ(std::make_tuple(0x1000004B, AnsiString(""), 3000, 1), followUps[0]);
  openError = 20606;
  EXPECT_EQ(20606, Run("MaResetDevice"));
  EXPECT_EQ(1u, followUps.size());
}

TEST_F(DeviceCommands, ModeSwitchReconnectsAfterTheBracket) {
  // A device already in its boot loader: nothing to switch, still reconnected.
  api.script = [](const RecordingApi::Sent& s) {
    Bytes status(76, 0);
    status[0] = 0x80;
    return s.command == 17 ? RecordingApi::Answer{0, status} : RecordingApi::Answer{};
  };
  EXPECT_EQ(0, Run("MaSetLoaderMode"));
  EXPECT_EQ((std::vector<int>{35101}), services.asked);
  ASSERT_EQ(1u, followUps.size());
  EXPECT_EQ(std::make_tuple(0x1000004B, AnsiString(""), 0, 0), followUps[0]);
  // The firmware runs, takes the switch, and never answers its status again.
  int reads = 0;
  api.script = [&](const RecordingApi::Sent& s) {
    if (s.command != 17) return RecordingApi::Answer{};
    if (reads++ == 0) return RecordingApi::Answer{0, Bytes(76, 0)};
    return RecordingApi::Answer{20203, {}};
  };
  EXPECT_EQ(20203, Run("MaSetLoaderMode"));
  EXPECT_EQ(11, reads);
  EXPECT_EQ(1u, followUps.size());
  EXPECT_EQ(std::make_pair(20203, 1), services.reported.back());
  EXPECT_EQ(0, busy);
}

TEST_F(DeviceCommands, ClockRecordAndItsRefresh) {
  devcmd::SetLocalTimeHook([] {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 15;
    t.tm_hour = 17;
    t.tm_min = 5;
    t.tm_sec = 9;
    return t;
  });
  api.script = [](const RecordingApi::Sent&) { return RecordingApi::Answer{}; };
  EXPECT_EQ(0, Run("MaDeviceSetClock"));
  ASSERT_EQ(1u, api.sent.size());
  EXPECT_EQ(145, api.Last().command);
  EXPECT_EQ((Bytes{0x00, 0x06, 0x08, 0x00, 0x09, 0x05, 0x11, 0x0F, 0x0C, 0xEA, 0x07}), api.Last().params);
  EXPECT_TRUE(services.reported.empty());
  ASSERT_EQ(1u, followUps.size());
  EXPECT_EQ(0x10000031, std::get<0>(followUps[0]));
  EXPECT_EQ(1100, std::get<2>(followUps[0]));
  EXPECT_EQ(0, std::get<3>(followUps[0]));  // after the bracket

  // Declined: suspended, reported, nothing sent or queued.
  services.answers = {-1};
  EXPECT_EQ(35085, Run("MaDeviceSetClock"));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{35085, 1}}), services.reported);
  EXPECT_EQ(1u, followUps.size());
  EXPECT_EQ(1u, api.sent.size());
  // A script answers with the call: "A1;" writes without a question, any
  // other answer declines, and a parameter of the wrong kind is refused.
  struct Case {
    const char* params;
    int result;
    std::size_t sent;
  };
  for (const Case& c : {Case{"A1;", 0, 2}, Case{"A0;", 35085, 2}, Case{"Ayes;", 35085, 2}, Case{"i1;", 15321, 2}}) {
    services.asked.clear();
    EXPECT_EQ(c.result, Run("MaDeviceSetClock", c.params)) << c.params;
    EXPECT_TRUE(services.asked.empty()) << c.params;
    EXPECT_EQ(c.sent, api.sent.size()) << c.params;
  }
  EXPECT_EQ(145, api.Last().command);
  // A failure is reported and queues no refresh.
  openError = 20606;
  EXPECT_EQ(20606, Run("MaDeviceSetClock"));
  EXPECT_EQ(2u, followUps.size());
  EXPECT_EQ(0, busy);
}

TEST_F(DeviceCommands, TimeZoneOffsets) {
  const std::vector<std::tuple<const char*, int, Bytes>> cases = {
      {"i-180;", 0, {0x4C, 0xFF}}, {"i0;", 0, {0x00, 0x00}}, {"i540;", 0, {0x1C, 0x02}},
      {"Ax;", 15321, {}},          {"", 15322, {}},          {"i60", 15320, {}},
  };
  for (const auto& [params, result, bytes] : cases) {
    SCOPED_TRACE(params);
    api.sent.clear();
    services.reported.clear();
    EXPECT_EQ(result, Run("MaSetTimeZone", params));
    if (result == 0) {
      ASSERT_EQ(1u, api.sent.size());
      EXPECT_EQ(14, MailboxCode(api.Last()));
      EXPECT_EQ(bytes, MailboxParams(api.Last(), 2));
      EXPECT_TRUE(services.reported.empty());
    } else {
      EXPECT_TRUE(api.sent.empty());
      EXPECT_EQ((std::vector<std::pair<int, int>>{{result, 1}}), services.reported);
    }
  }
  EXPECT_EQ(0, Count(WM_BUSY_STATE));
}

TEST_F(DeviceCommands, EnvironmentServersSwitch) {
  TZelTransportPool* pool = GetTransportPool();
  const std::vector<std::tuple<const char*, int, bool>> cases = {
      {"A1;", 0, true}, {"i1;", 15321, true}, {"A0;", 0, false}, {"A1;", 0, true}, {"Ax;", 0, false}, {"", 15322, false},
  };
  for (const auto& [params, result, flag] : cases) {
    EXPECT_EQ(result, Run("MaEnvCommAlways", params)) << params;
    EXPECT_EQ(flag, pool->EnvCommAlways()) << params;
  }
  EXPECT_TRUE(services.reported.empty());
}

TEST_F(DeviceCommands, WithoutAConnectedDevice) {
  RegisteredActions registered;
  // Step mode and cycle need a connected device, and say that a connect
  // comes first; the action stays as it was.
  const bool checked = GetAppActionRegistry()->IsChecked(0x1000004C);
  EXPECT_EQ(39406, Run("MaStepMode"));
  EXPECT_EQ(39406, Run("MaStepCycle"));
  EXPECT_EQ(checked, GetAppActionRegistry()->IsChecked(0x1000004C));
  // The status refresh without a device's identification reports it and
  // answers it; nothing is posted for an item.
  EXPECT_EQ(35114, Run("MaRefreshStatus"));
  EXPECT_EQ(0, Count(WM_ITEM_CHANGED));
  EXPECT_EQ((std::vector<std::pair<int, int>>{{39406, -1}, {39406, -1}, {35114, -1}}), services.reported);
  EXPECT_TRUE(sessions.empty());
}

TEST_F(DeviceCommands, ConnectAndLoadBrackets) {
  // No servers anywhere: the read's failure inside the bracket.
  const int connect = Run("MaConnect");
  EXPECT_NE(0, connect);
  EXPECT_NE(38351, connect);
  EXPECT_EQ(2, Count(WM_BUSY_STATE));
  address = 0;
  EXPECT_EQ(35022, Run("MaConnect"));
  EXPECT_EQ(0, busy);
  // No project: nothing posted, nothing opened.
  posted.clear();
  EXPECT_EQ(35064, Run("MaLoadApp"));
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(std::make_pair(35064, -1), services.reported.back());
  // The code-file dialog cancelled: the user's own choice, reported to
  // nobody, both brackets closed.
  services.reported.clear();
  EXPECT_EQ(15010, Run("MaLoadCodeFile"));
  EXPECT_TRUE(services.reported.empty());
  EXPECT_EQ(2, Count(WM_BUSY_STATE));
  EXPECT_EQ(2, Count(WM_RUN_STATE));
  EXPECT_EQ(0, busy);
  EXPECT_TRUE(sessions.empty());
}

TEST_F(DeviceCommands, PlaceholdersAndServerChoice) {
  std::vector<AnsiString> lines;
  SetInfoReportHook([&](int, const AnsiString& text, bool, bool) { lines.push_back(text); });
  EXPECT_EQ(38351, Run("MaCommTest"));
  EXPECT_EQ(38351, Run("MaLoaderCmds"));
  SetInfoReportHook(nullptr);
  ASSERT_EQ(2u, lines.size());
  EXPECT_NE(AnsiString::npos, lines[0].find(GetMessageText(38351, -1)));
  EXPECT_TRUE(sessions.empty());
  // No servers item at all.
  EXPECT_EQ(20605, Run("MaComputerConfig"));
  EXPECT_EQ(std::make_pair(20605, -1), services.reported.back());
  EXPECT_EQ(0, Count(WM_SHOW_ITEM));
}

TEST_F(DeviceCommands, DebuggerModeToggles) {
  RegisteredActions registered;
  TAppActionRegistry* actions = GetAppActionRegistry();
  const bool before = actions->IsChecked(0x10000026);
  EXPECT_EQ(0, Run("MaDebuggerMode"));
  EXPECT_EQ(!before, actions->IsChecked(0x10000026));
  EXPECT_EQ(0, Run("MaDebuggerMode"));
  EXPECT_EQ(before, actions->IsChecked(0x10000026));
  // The main window hears each switch.
  EXPECT_EQ(2, static_cast<int>(std::count_if(posted.begin(), posted.end(), [](const auto& p) {
              return std::get<0>(p) == WM_SET_DEBUGGER_MODE;
            })));
}

}  // namespace
