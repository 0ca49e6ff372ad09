// A watch balloon read from the communication server's device model on the
// program's own connection path (the environment's server, the transport
// pool and the resource manager): the ST page of a program whose symbols are
// known, the debugger mode on, the mouse resting on a global's name.
#include <QApplication>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

#include <chrono>
#include <cstring>

#include "support/Waits.h"
#include "code_items/STCode.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/device/DeviceAccess.h"
#include "comm/device/DeviceAccessInstall.h"
#include "comm/device/VarsCatalogueTestSupport.h"
#include "comm/device/VarsInspector.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/LinkTestSupport.h"
#include "comm/link/LinkWindow.h"
#include "comm/link/RtwServices.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/ServerTransportManager.h"
#include "comm/link/TransportPool.h"
#include "core/InstalledPrograms.h"
#include "devices/DeviceExchange.h"
#include "editors/source/DebugEditorCustom.h"
#include "editors/source/STEditorCustom.h"
#include "project/AppProfile.h"
#include "support/TestIsolation.h"
#include "sys/Waits.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/BalloonHint.h"
#include "vcl/Forms.h"
#include "vcl/SynEdit.h"

namespace {

using namespace cattest;

// A read started by the editor travels through the transport pool to a server running in this
// process. Its answer comes back as a message to the link window, so nothing arrives unless the
// test pumps messages.
class WatchHintDevice : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    if (!QApplication::instance()) {
      static int argc = 1;
      static char arg0[] = "test_comm_device_ui";
      static char* argv[] = {arg0, nullptr};
      new QApplication(argc, argv);
    }
    // The connection path of the program, in a private folder tree.
    root_ = orvtest::TestOrvantaRoot();
    std::filesystem::create_directories(root_ / "appdata");
    // Set before device access is installed, so that whatever looks up the variable from then on
    // finds the private folder.
    setenv("ORVANTA_APPDATA", (root_ / "appdata").c_str(), 1);
    // Stands in for the program's link window: transport messages posted to it are passed to the
    // dispatcher, and other messages are ignored.
    link_ = std::make_unique<TWindowTarget>([](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == WM_TRANSPORT_MESSAGE) DispatchTransportMessage(w, l);
      return 0;
    });
    SetLinkWindow(link_->Handle());
    InstallDeviceAccess();
    // Every device address query gets 255, so the test needs no address configured in the project.
    SetDeviceCommAddressHook([] { return 255; });
  }
  // The order matters. The page goes first, while the services it reads through still exist; then
  // the hooks and factories are cleared and the pool is freed. Messages already queued are drained
  // while the link window can still take them, and then the window itself goes.
  void TearDown() override {
    SetDebugEditorsMode(false);
    // Null when the test has already freed the page itself.
    if (editor_) editor_->Free();
    delete viewer_;
    if (form_) form_->Free();
    FreeVarsInspector();
    SetDeviceCommAddressHook(nullptr);
    SetDeviceExchange(nullptr);
    SetDeviceAccessFactory({}, {});
    SetDeviceApiFactory({});
    SetDeviceApiResolver(nullptr);
    FreeTransportPool();
    ReleaseCommResourceManager();
    while (HasPendingMessages()) ProcessMessages();
    SetLinkWindow(nullptr);
    link_.reset();
    FreeServerTransportManager();
    presence_.reset();
    unsetenv("ORVANTA_APPDATA");
    std::filesystem::remove_all(root_);
    CatalogueTest::TearDown();
  }
  // Creates the environment's server list and points its selected server at the loopback port of
  // the test's server. Returns false if the list or the selection is missing, so the caller has to
  // assert the result.
  bool UseServer(int port) {
    TCustomXItem* profile = NewRoot(kAppProfileType, "Env");
    if (CreateEnvCommServers(profile) != 0) return false;
    auto* servers = dynamic_cast<TCommServers*>(profile->FindDescendantOfType(974));
    TCommServer* server = servers ? servers->SelectedServer() : nullptr;
    if (!server) return false;
    server->Record().ipHost.Set("127.0.0.1");
    server->Record().port = port;
    server->Record().timeout = 3000;
    // Held as a member so that it lasts until TearDown, beyond the transport objects.
    presence_ = std::make_unique<TProgramPresence>("TZEL_RTW");
    return true;
  }
  void OpenPage(TPOUElement* pou) {
    form_ = new TForm(nullptr);
    form_->SetBounds(0, 0, 640, 400);
    // Shown before the editor is filled in, because the mouse position is later worked out from
    // the real text layout.
    form_->Show();
    viewer_ = new TCustomViewer(form_, nullptr, 2105, 0, pou->Id);
    editor_ = new TSTEditorCustom(form_, viewer_, pou->Id, 0x3033);
    editor_->SetParent(form_);
    editor_->SetBounds(0, 0, 600, 360);
    QApplication::processEvents();
  }
  // Runs both the window message queue and Qt's event loop until the condition holds, and returns
  // false after ms. The condition is tested first, so one that already holds costs no wait. The 5
  // ms wait keeps the loop from spinning. A condition that is always false makes this a fixed
  // delay.
  template <class Pred>
  bool Pump(Pred done, int ms = orvtest::kHangMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5);
      ProcessMessages();
      QApplication::processEvents();
    }
    return true;
  }
  void RestOn(const char* name) {
    QPlainTextEdit* edit = editor_->SynEdit1->Edit();
    const int at = static_cast<int>(editor_->SynEdit1->LineText(1).find(name));
    QTextCursor c(edit->document()->findBlockByNumber(0));
    c.setPosition(at + 1);
    const QRect r = edit->cursorRect(c);
    QTest::mouseMove(edit->viewport(), QPoint(r.center().x() + 2, r.center().y()));
  }

  std::filesystem::path root_;
  std::unique_ptr<TWindowTarget> link_;
  std::unique_ptr<TProgramPresence> presence_;
  TForm* form_ = nullptr;
  TCustomViewer* viewer_ = nullptr;
  TSTEditorCustom* editor_ = nullptr;
};

TEST_F(WatchHintDevice, RestingOnAGlobalShowsTheDevicesValue) {
  commserver_test::ServerThread server;
  ASSERT_TRUE(server.Opened());
  ASSERT_TRUE(UseServer(server.Port()));
  Global("g1", INT_);
  TPOUElement* main = Pou(kProgramType, "MAIN");
  // The program sees the global through an external declaration of the same name.
  Var(main, "g1", kExternal, INT_);
  Symbol("__MAIN", kBase + 0x200);
  Rebuild();
  auto* body = dynamic_cast<TSTCode*>(main->FindDescendantOfType(kSTCodeType));
  ASSERT_NE(nullptr, body);
  body->SetCodeText("g1 := g1 + 1;\r\n");
  OpenPage(main);
  SetDebugEditorsMode(true);

  RestOn("g1");
  ASSERT_TRUE(Pump([&] { return editor_->WatchHint != nullptr; }));
  // The device model's memory starts cleared.
  EXPECT_EQ("g1 = 0  [ INT ]", editor_->WatchHint->ShownText());
  // The balloon shows the name as written in the text, while the watched expression is qualified
  // with the resource.
  EXPECT_EQ("RES1.g1", editor_->WatchedExpr);
  // Waits for the running evaluation to end, so the second part starts from an idle page.
  ASSERT_TRUE(Pump([&] { return !editor_->Evaluation(); }));

  // Closed with the next value on its way: nothing reaches the page after.
  QTest::mouseMove(editor_->SynEdit1->Edit()->viewport(), QPoint(300, 200));
  RestOn("g1");
  // Either state will do for what follows: a read under way, or a balloon already shown.
  Pump([&] { return editor_->Evaluation() || editor_->WatchHint != nullptr; });
  editor_->Free();
  // Keeps TearDown from freeing the editor a second time.
  editor_ = nullptr;
  // Half a second of pumping gives a late answer time to arrive; a call into the freed page would
  // happen here.
  Pump([] { return false; }, 500);
}

}  // namespace
