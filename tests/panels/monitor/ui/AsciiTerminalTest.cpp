// The ASCII terminal over a scripted device: the forwarding note, the
// lines sent and written, the command files and the connection it keeps.
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "panels/monitor/SetupBaseFields.h"
#include "panels/monitor/ui/MdbAsciiTerminal.h"
#include "panels/monitor/ui/SetupDeviceLink.h"
#include "panels/monitor/ui/SetupDeviceFake.h"
#include "vcl/Memo.h"
#include "vcl/QtTestSupport.h"
#include "vcl/StdCtrls.h"
#include "vcl/KeyCodes.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <fstream>
#include <memory>
#include <regex>

namespace {

using setuptest::FakeDevice;
using setuptest::RecordingApi;

// Replaces the real connection with `api`: the hook hands it out for any address, and its script
// passes each sent request to `device`, which makes the answer. A test therefore reads what
// reached the device in `device.texts`, and what the user sees in the terminal's memo.
class AsciiTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    SetMessageLanguage(1);
    device.running.comm_forward_group_connection[0].comm_forward_group_connection_flags =
        WithSetupBits(device.running.comm_forward_group_connection[0].comm_forward_group_connection_flags, SetupBit::LinkEnabled, 1);
    device.running.comm_forward_group_start_cluster_addr = 2;
    device.running.comm_forward_group_end_cluster_addr = 10;
    api.script = [this](const RecordingApi::Sent& s) { return device.Answer(s); };
    // Counting the hook's calls lets a test tell a connection that is kept from one opened anew
    // for each line.
    SetSetupLinkHook([this](std::int32_t) {
      ++opened;
      return static_cast<TN7ApiModbus*>(&api);
    });
  }
  // The hook is global and its lambda captures this fixture, so it has to go before the fixture
  // does.
  void TearDown() override { SetSetupLinkHook({}); }
  std::unique_ptr<TMdbAsciiTerminal> Terminal() {
    auto t = std::make_unique<TMdbAsciiTerminal>(nullptr, nullptr, nullptr);
    // Cleared after construction, so that a test sees only the lines it sent itself.
    device.texts.clear();
    device.textAnswerWanted.clear();
    return t;
  }
  static std::vector<std::string> Lines(TMdbAsciiTerminal& t) {
    std::vector<std::string> out;
    for (int i = 0; i < t.meRec->Lines()->Count(); ++i) out.push_back(t.meRec->Lines()->Strings(i));
    return out;
  }
  // Goes through the key handler as Enter does; the handler must zero the key to mark it as used.
  void Send(TMdbAsciiTerminal& t, const AnsiString& line) {
    t.edSend->SetText(line);
    WORD key = VK_RETURN;
    t.edSendKeyDown(t.edSend, key, 0);
    EXPECT_EQ(key, 0);
  }

  FakeDevice device;
  RecordingApi api;
  int opened = 0;
};

TEST_F(AsciiTerminal, LinesAndTheirReplies) {
  auto t = Terminal();
  EXPECT_TRUE(Lines(*t).size() <= 1);  // the project's address decides the note
  t->ClearTerminal();
  // Taken after construction, so a connection opened while building does not count against the two
  // sends.
  const int before = opened;
  Send(*t, "AT");
  Send(*t, "AT");
  ASSERT_EQ(device.texts, (std::vector<std::string>{"AT\r\n", "AT\r\n"}));
  EXPECT_EQ(opened, before + 1) << "one connection for both sends";
  const auto lines = Lines(*t);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(std::regex_match(lines[0], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d > AT)")));
  EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\d\d:\d\d:\d\d\.\d\d\d < OK)")));

  t->ClearTerminal();
  // The escape sequence goes out bare, without CR LF, and no answer is awaited.
  Send(*t, "+++");
  EXPECT_EQ(device.texts.back(), "+++");
  EXPECT_FALSE(device.textAnswerWanted.back());
  // 245 characters plus CR LF make 247, the longest line sent; one character more is refused with
  // an ERR line.
  Send(*t, AnsiString(245, 'a'));
  EXPECT_EQ(device.texts.back().size(), 247u);
  const std::size_t sent = device.texts.size();
  Send(*t, AnsiString(246, 'a'));
  EXPECT_EQ(device.texts.size(), sent) << "too long: not sent";
  EXPECT_NE(Lines(*t).back().find("ERR: "), std::string::npos);

  // A failing send leaves one line marked [n.r.] and no reply line under it.
  device.textResult = 111;
  t->ClearTerminal();
  Send(*t, "AT");
  ASSERT_EQ(Lines(*t).size(), 1u);
  EXPECT_NE(Lines(*t)[0].find("> AT [n.r.]"), std::string::npos);
}

TEST_F(AsciiTerminal, TypedAddressesOutsideTheRangeReachNoDevice) {
  auto t = Terminal();
  // 70000 would become 4464 if cut to 16 bits, so it must be refused and not shortened.
  for (const char* address : {"", "0", "-1", "70000", "x"}) {
    t->ClearTerminal();
    t->edAddr->SetText(address);
    Send(*t, "AT");
    EXPECT_TRUE(device.texts.empty()) << address;
    EXPECT_EQ(Lines(*t), (std::vector<std::string>{GetMessageText(35022, -1)})) << address;
  }
}

TEST_F(AsciiTerminal, CommandFiles) {
  QTemporaryDir dir;
  const std::string good = dir.filePath("good.atx").toStdString();
  // The temporary stream closes at the end of the statement, so the file is complete before it is
  // read. Comment and blank lines send nothing, and `pause` is accepted in lower case.
  std::ofstream(good) << "# a comment\n\nAT\npause(500)\nATI\n";
  const std::string bad = dir.filePath("bad.atx").toStdString();
  std::ofstream(bad) << "AT\nPAUSE(abc)\nATI\n";
  auto t = Terminal();
  t->ClearTerminal();
  EXPECT_EQ(t->SendFileNamed(good), 0);
  EXPECT_EQ(device.texts, (std::vector<std::string>{"AT\r\n", "ATI\r\n"}));
  EXPECT_NE(std::find(api.waits.begin(), api.waits.end(), 500), api.waits.end());
  // Two commands with a reply each; the pause adds no line.
  EXPECT_EQ(Lines(*t).size(), 4u);
  EXPECT_TRUE(t->edSend->Enabled());

  device.texts.clear();
  EXPECT_EQ(t->SendFileNamed(bad), -1);
  EXPECT_EQ(device.texts, (std::vector<std::string>{"AT\r\n"}));
  EXPECT_EQ(t->SendFileNamed(dir.filePath("missing.atx").toStdString()), 15202);

  // An early failure is not hidden by the lines that follow it.
  const std::string mixed = dir.filePath("mixed.atx").toStdString();
  std::ofstream(mixed) << "AT\nFAIL\nAT\n";
  setuptest::InfoLines info;
  EXPECT_EQ(t->SendFileNamed(mixed), 0);
  EXPECT_TRUE(info.Has("Command file line 2 failed"));
}

}  // namespace
