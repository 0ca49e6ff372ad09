// The controller's commands as a user runs them from the Controller menu of
// the running program, connected to the communication server's device: what
// a question answered No leaves behind, and what a download says about the
// application it replaced.
#include "MainWindowSupport.h"

#include <QAction>
#include <QApplication>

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
#include "core/CommandQueue.h"
#include "core/InstalledPrograms.h"
#include "core/MessageTexts.h"
#include "devices/DeviceRunInfo.h"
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
    form->Show();
    form->Window()->activateWindow();
    for (int i = 0; i < 200 && QApplication::activeWindow() != form->Window(); ++i) PumpAll(1);
    TModelHandlers::SendProjectPath(form->Handle(), WM_PROJECT_CREATE, 0, root + "proj/Line.dpk");
    PumpAll();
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
  std::vector<std::string> ConsoleLines() {
    std::vector<std::string> out;
    TCustomViewer* page = form->FInfoViewer->FindPage(1106, 0);
    TSimpleMemo* memo = page ? PageMemo(page) : nullptr;
    if (!memo) return out;
    TStrings* lines = memo->Memo1->Lines();
    for (int i = 0; i < lines->Count(); ++i) out.push_back(lines->Strings(i));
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

}  // namespace
