// The controller's commands as a user runs them from the Controller menu of
// the running program, connected to the communication server's device: what
// a question answered No leaves behind, and what a download says about the
// application it replaced.
#include "MainWindowSupport.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <ostream>
#include <streambuf>

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/TransportPool.h"
#include "commserver/CommServerTestSupport.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/InstalledPrograms.h"
#include "core/MessageTexts.h"
#include "devices/AppCodeFile.h"
#include "devices/AppDeviceCode.h"
#include "devices/DeviceRunInfo.h"
#include "formats/IntelHex.h"
#include "items/FileClassTypes.h"
#include "ui/main/MainFormServices.h"
#include "panels/work/PanelFactory.h"
#include "ui/framework/SimpleMemo.h"
#include "ui/main/InfoViewer.h"
#include "vcl/Memo.h"
#include "vcl/Menus.h"

namespace {

using mainwindowtest::PumpAll;

// The server writes its log on its own thread.
class ServerLog : public std::streambuf {
 public:
  std::string Text() {
    std::lock_guard<std::mutex> lock(m_);
    return text_;
  }
  // Requests that reached the server's devices so far.
  std::size_t DeviceRequests() {
    const std::string text = Text();
    std::size_t n = 0;
    for (std::size_t at = text.find("request connection "); at != std::string::npos;
         at = text.find("request connection ", at + 1))
      ++n;
    return n;
  }

 protected:
  int overflow(int c) override {
    std::lock_guard<std::mutex> lock(m_);
    if (c != EOF) text_.push_back(static_cast<char>(c));
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> lock(m_);
    text_.append(s, static_cast<std::size_t>(n));
    return n;
  }

 private:
  std::mutex m_;
  std::string text_;
};

class ControllerCommandsRunTest : public mainwindowtest::TMainWindowFixture<> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    Create();
    // A new project as File > New makes it, with its resource and device.
    mainwindowtest::AnswerNewProjectDialog(ui, root + "proj/Line.dpk");
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaNewProject"), "");
    ASSERT_TRUE(WaitFor([] { return GetAppSupport()->GetCurrentResource() != nullptr; }));
    SetModalFormHook(nullptr);
    form->Show();
    form->Window()->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == form->Window(); }));
    commserver::ServerOptions options;
    options.log = &logStream_;
    server_ = std::make_unique<commserver_test::ServerThread>(options);
    ASSERT_TRUE(server_->Opened());
    ASSERT_TRUE(PointAt(server_->Port()));
    ASSERT_TRUE(Connect());
    ui.Clear();
  }
  void TearDown() override {
    server_.reset();
    presence_.reset();
    TMainWindowFixture::TearDown();
  }
  bool WaitFor(const std::function<bool()>& done, int seconds = 10) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
      if (std::chrono::steady_clock::now() >= end) return false;
      PumpAll(1);
    }
    return true;
  }
  bool PointAt(int port) {
    int error = 0;
    TCommServer* server = GetTransportPool()->GetSelectedServer(error);
    auto* servers = server ? dynamic_cast<TCommServers*>(server->Parent) : nullptr;
    if (!servers) return false;
    std::strcpy(server->Record().ipHost, "127.0.0.1");
    server->Record().port = port;
    servers->Block().device_com_id = 255;
    presence_ = std::make_unique<TProgramPresence>("TZEL_RTW");
    return true;
  }
  bool Connect() {
    GetCommandQueue()->Queue->EnqueueCommand(FindAppCommandId("MaConnect"), "");
    int error = 0;
    // Done once the device's run information is there and the connection has
    // said so on the console.
    return WaitFor([&] { return GetDeviceRunInfo(error) != nullptr; }) &&
           WaitFor([&] { return Idle() && !ConsoleLines().empty(); });
  }
  // No command runs or waits, and the device commands are back on.
  bool Idle() {
    return GetCommandQueue()->Queue->PendingCountForTest() == 0 &&
           GetAppActionRegistry()->IsEnabled(FindAppCommandId("MaActiveCtrl"));
  }
  // The Controller menu's entry of the command, as the user finds it.
  QAction* MenuEntry(const char* command) {
    const std::string suffix = std::string("_") + command;
    std::vector<TMenuItem*> open{form->MainMenu1->Items()};
    while (!open.empty()) {
      TMenuItem* entry = open.back();
      open.pop_back();
      const std::string name = entry->Name();
      if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        return entry->Action();
      for (int i = 0; i < entry->Count(); ++i) open.push_back(entry->Items(i));
    }
    return nullptr;
  }
  // The image the build would have written for the connected device.
  void BuiltApplication() {
    const AnsiString codeFile = GetAppCodeFileName("");
    ASSERT_FALSE(codeFile.empty());
    constexpr std::uint32_t kLoadAddress = 0x08020000;
    TAppDeviceCode image("Res", 71000, 13);
    image.SetHeader(20, 4, 0x2001, 0x0821, 100, 0);
    image.Header.used_blocks = 1;
    const std::vector<std::uint8_t> data = commserver_test::MakeAppImage(300);
    const auto length = static_cast<std::uint32_t>(data.size());
    DeviceCodeBlock& b = image.Header.blocks[0];
    b.block_type = 10;
    b.cont_dest = 1;
    b.i_addr = kLoadAddress;
    b.block_len = length;
    b.HEX_BLOCK = BufferToIntelHex(data.data(), kLoadAddress, kLoadAddress, static_cast<std::int32_t>(length));
    ASSERT_EQ(0, image.SaveToFile(codeFile, FileClassTypes().HasFlag3(5)));
  }
  // Keys go where the keyboard focus is.
  void Press(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = QApplication::focusWidget();
    QTest::keyClick(focus ? focus : form->Window(), key, mods);
  }
  std::vector<std::string> ConsoleLines() {
    std::vector<std::string> out;
    TCustomViewer* page = form->FInfoViewer->FindPage(1106, 0);
    TSimpleMemo* memo = page ? PageMemo(page) : nullptr;
    if (!memo) return out;
    TStrings* lines = memo->Memo1->Lines();
    for (int i = 0; i < lines->Count(); ++i)
      if (!lines->Strings(i).empty()) out.push_back(lines->Strings(i));
    return out;
  }

  ServerLog log_;
  std::ostream logStream_{&log_};
  std::unique_ptr<commserver_test::ServerThread> server_;
  std::unique_ptr<TProgramPresence> presence_;
};

// Every controller command that asks first, declined in each way a box can
// be: no success box, nothing sent, queued, reported or left busy.
TEST_F(ControllerCommandsRunTest, ADeclinedQuestionEndsTheCommandWithNothingDone) {
  const std::pair<const char*, MessageId> cases[] = {
      {"MaActiveCtrl", 35098},      {"MaPauseCtrl", 35099},         {"MaResetDevice", 35094},
      {"MaResetStatistics", 35095}, {"MaForceColdWarmup", 35096},   {"MaSetLoaderMode", 35101},
      {"MaSetAppMode", 35100},      {"MaDeleteApp", 35097},         {"MaBLCDelApp", 35097},
      {"MaBLCForceColdWarmup", 35096}, {"MaBLCCommDef", 38675},
  };
  for (const auto& [command, question] : cases) {
    for (int answer : {IDNO, IDCANCEL}) {
      SCOPED_TRACE(std::string(command) + (answer == IDNO ? " No" : " Cancel"));
      QAction* entry = MenuEntry(command);
      ASSERT_NE(entry, nullptr);
      ASSERT_TRUE(entry->isEnabled());
      ui.Clear();
      const std::size_t requests = log_.DeviceRequests();
      const std::vector<std::string> console = ConsoleLines();
      ui.QueueAnswer(answer);
      entry->trigger();
      ASSERT_TRUE(WaitFor([&] { return Idle(); }));
      EXPECT_EQ(Boxes(), 1u);
      EXPECT_EQ(BoxesWith(question), 1u);
      EXPECT_EQ(log_.DeviceRequests(), requests);
      EXPECT_EQ(ConsoleLines(), console);
    }
  }
  // The same entry answered Yes does reach the device and says so.
  ui.Clear();
  const std::size_t requests = log_.DeviceRequests();
  MenuEntry("MaBLCDelApp")->trigger();
  ASSERT_TRUE(WaitFor([&] { return Idle(); }));
  EXPECT_GT(log_.DeviceRequests(), requests);
  EXPECT_EQ(BoxesWith(35091), 1u);
}

// The download stops an application that runs and starts the new one without
// asking: the console says so, and only then.
TEST_F(ControllerCommandsRunTest, LoadingOverARunningApplicationSaysItWasStoppedAndRestarted) {
  ASSERT_NO_FATAL_FAILURE(BuiltApplication());
  // The project's set-up question has its own test.
  GetMainFormServices()->SetupCheckPending = false;
  const std::string restarted = GetMessageText(38990, -1).substr(4);
  const std::string done = GetMessageText(0, -1).substr(4);
  for (bool running : {false, true}) {
    SCOPED_TRACE(running ? "over a running application" : "into an empty device");
    const std::size_t before = ConsoleLines().size();
    const std::size_t requests = log_.DeviceRequests();
    Press(Qt::Key_F7, Qt::ControlModifier);
    ASSERT_TRUE(WaitFor([&] { return log_.DeviceRequests() > requests; }));
    ASSERT_TRUE(WaitFor([&] {
      const std::vector<std::string> lines = ConsoleLines();
      return Idle() && lines.size() > before && lines.back().find(done) != std::string::npos;
    }));
    const std::vector<std::string> lines = ConsoleLines();
    const std::vector<std::string> added(lines.begin() + static_cast<long>(before), lines.end());
    std::size_t notes = 0;
    for (const std::string& line : added) notes += line.find(restarted) != std::string::npos;
    EXPECT_EQ(notes, running ? 1u : 0u) << added.back();
    EXPECT_EQ(Boxes(), 0u);
  }
}

}  // namespace
