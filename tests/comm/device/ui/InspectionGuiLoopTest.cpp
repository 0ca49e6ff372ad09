// The inspection engine under the program's GUI loop: its cycle timer and
// the device's replies arrive through the application's message notifier
// while Qt's event loop runs, with an offscreen form on show, and switching
// the engine on and off starts and stops the memory reads in the server's log.
#include <QApplication>
#include <QTest>

#include "comm/config/CommRecords.h"
#include "comm/device/DataInspector.h"
#include "comm/device/DisplayFormats.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DriverServices.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/ServerTransport.h"
#include "vcl/Forms.h"
#include "support/Waits.h"

#include <memory>
#include <mutex>
#include <sstream>

namespace {

void EnsureInspectionQt() {
  if (!QApplication::instance()) {
    static int argc = 1;
    static char arg0[] = "test_comm_device_ui";
    static char* argv[] = {arg0, nullptr};
    new QApplication(argc, argv);
  }
  // The program's loop: window messages drained by the application's notifier.
  if (!Application) {
    static int appArgc = 1;
    static char appArg0[] = "test_comm_device_ui";
    static char* appArgv[] = {appArg0, nullptr};
    new TApplication(appArgc, appArgv);
  }
  Application->Initialize();
}

class LockedLog : public std::streambuf {
public:
  int Count(const std::string& what) {
    std::lock_guard<std::mutex> g(m_lock);
    int n = 0;
    for (std::size_t at = m_text.find(what); at != std::string::npos; at = m_text.find(what, at + 1)) ++n;
    return n;
  }

protected:
  int overflow(int c) override {
    std::lock_guard<std::mutex> g(m_lock);
    if (c != EOF) m_text += static_cast<char>(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::lock_guard<std::mutex> g(m_lock);
    m_text.append(s, static_cast<std::size_t>(n));
    return n;
  }

private:
  std::mutex m_lock;
  std::string m_text;
};

struct LoopValues {
  std::vector<AnsiString> texts;
  void OnValue(std::int32_t, const AnsiString& text, std::int32_t result, std::int32_t, const std::uint8_t*) {
    if (result == 0) texts.push_back(text);
  }
};

TEST(InspectionGuiLoop, SwitchingStartsAndStopsTheReads) {
  EnsureInspectionQt();
  LockedLog log;
  std::ostream logStream(&log);
  commserver::ServerOptions options;
  options.log = &logStream;
  commserver_test::ServerThread server(options);
  link_test::BoundLibrary lib;
  ASSERT_TRUE(lib.Ok());
  ASSERT_TRUE(server.Opened());
  std::unique_ptr<TDriverServices> services;
  std::unique_ptr<TN7ApiModbus> api;
  ASSERT_TRUE(link_test::ConnectDeviceApi(lib, server.Port(), "inspection-gui", {255}, services, api));

  auto* form = new TForm(nullptr);
  form->SetBounds(0, 0, 400, 300);
  form->Show();

  {
    TDataInspector inspector(255);
    inspector.SetLink(MakeApiInspLink(api.get()));
    LoopValues values;
    std::int32_t client = 0, block = 0;
    ASSERT_EQ(0, inspector.RegisterClient(client, TInspectValueEvent::Bind<&LoopValues::OnValue>(&values)));
    ASSERT_EQ(0, inspector.RegisterBlock(client, 0x20000000, 4, block, dfHex, 0));
    ASSERT_EQ(0, inspector.SetBlockEnabled(client, block, true));
    // Two cycles, 100 ms apart, through Qt's loop alone.
    ASSERT_TRUE(QTest::qWaitFor([&] { return values.texts.size() >= 2; }, orvtest::kHangMs));
    EXPECT_EQ("16#0000_0000", values.texts[0]);

    inspector.SetActive(false);
    // A read already on its way when the switch went off may still reach the
    // server's log on a loaded machine; from then on nothing more may come.
    QTest::qWait(300);
    const int stopped = log.Count("command 16");
    QTest::qWait(300);
    EXPECT_EQ(stopped, log.Count("command 16"));
    inspector.SetActive(true);
    EXPECT_TRUE(QTest::qWaitFor([&] { return log.Count("command 16") > stopped; }, orvtest::kHangMs));
    ASSERT_EQ(0, inspector.UnregisterClient(client));
  }
  form->Free();
  QCoreApplication::processEvents();
  while (HasPendingMessages()) ProcessMessages();
}

}  // namespace
