// The tray icon of a shown window tells what became of the listen port the
// user switched on: listening, serving clients, or failed and why.
#include "MainWindowSupport.h"
#include "SpawnSupport.h"

#include "comm/config/CommServer.h"
#include "comm/link/ListenThread.h"
#include "comm/link/TransportPool.h"
#include "core/ProjectFileManager.h"
#include "items/ItemHooks.h"
#include "commserver/CommServerTestSupport.h"
#include "sys/Encoding.h"
#include "sys/PayloadTokens.h"
#include "transport/core/MessagesManager.h"
#include "ui/main/EnvironmentContext.h"
#include "vcl/Menus.h"
#include "vcl/TrayIcon.h"

#include <QSystemTrayIcon>

#include <QTest>

namespace {

using mainwindowtest::TLoopbackPort;
using mainwindowtest::PumpUntil;
using commserver_test::MakeCall;
using commserver_test::Pack;

// The next pack for an in-process client, the window's messages pumped
// meanwhile: the greeting and the notices are sent from them.
bool lt_Next(commserver_test::RawClient& c, Pack& p) {
  bool got = false;
  PumpUntil([&] {
    pollfd f{c.Fd(), POLLIN, 0};
    if (poll(&f, 1, 0) <= 0) return false;
    got = c.Receive(p);
    return true;
  });
  return got;
}

bool lt_NextNamed(commserver_test::RawClient& c, const std::string& name, Pack& p) {
  for (int i = 0; i < 16; ++i)
    if (!lt_Next(c, p) || p.Name() == name) return p.Name() == name;
  return false;
}

// A monitor command's letter, first value and text.
struct lt_Command {
  std::int32_t letter = 0, value = 0;
  std::string text;
};
lt_Command lt_Read(Pack& p) {
  lt_Command m;
  TMarshallReader r(p.P().params, CommandParamsSize);
  std::int32_t unused = 0;
  char text[CommandParamsSize] = {};
  r.GetInt(m.letter);
  r.GetInt(m.value);
  r.GetInt(unused);
  r.GetStringTo(text, sizeof text);
  m.text = text;
  return m;
}


// The window's handler of a call the server link hands it.
class lt_Window : public TfmMain {
 public:
  using TfmMain::TfmMain;
  using TCommHandlers::HandleRemoteCommand;
  using TCommHandlers::ListenServer;
};

class ListenTrayTest : public mainwindowtest::TMainWindowFixture<lt_Window> {
 protected:
  static TAppProfileModel* Preferences() {
    return dynamic_cast<TAppProfileModel*>(FindItemById(LoadedItems().FindRootIdOfType(kAppProfileType)));
  }
  // Stores the preferences as the user leaves them and starts the window again.
  void Restart(const std::function<void(TAppProfileModel&)>& edit) {
    TAppProfileModel* prefs = Preferences();
    ASSERT_NE(prefs, nullptr);
    edit(*prefs);
    ASSERT_EQ(SaveEnvironmentContextFile(), 0);
    form->Close();
    delete form;
    form = nullptr;
    FreeLoadedItems();
    ui.Clear();
    Create();
  }
  // The preferences as the user switches the port on, with a password.
  void SwitchOn(int port) {
    Create();
    // Off by default: no icon in the notification area.
    EXPECT_EQ(Tray(), nullptr);
    ASSERT_NO_FATAL_FAILURE(Restart([&](TAppProfileModel& p) {
      p.settings.listen_enabled = 1;
      p.settings.listen_port = port;
      ScrambleText("user", p.settings.userName, false);
      p.SetServerPassword("s3cret");
    }));
  }
  TTrayIconQX* Tray() const { return dynamic_cast<TTrayIconQX*>(form->FTrayIcon); }
  bool Shows(TListenDisplay state, const std::string& hint) {
    return PumpUntil([&] {
      TTrayIconQX* tray = Tray();
      return tray && tray->IconIndex() == static_cast<int>(state) && tray->Hint() == hint;
    });
  }
  // The port listened on by the socket's thread: the switch counts as on,
  // and the icon says so, once the listen is asked for, which a loaded
  // machine's socket thread does a while later.
  bool Serves(int port) {
    return PumpUntil([&] {
      TListenThread* listen = form->ListenServer().Listen();
      return listen && listen->IsListeningOnPort(port);
    });
  }
};

TEST_F(ListenTrayTest, TheTrayIconFollowsTheListenPortAndItsClients) {
  const TLoopbackPort portHeld;
  const int port = portHeld.port;
  ASSERT_NO_FATAL_FAILURE(SwitchOn(port));
  const std::string listening = "Listening on 127.0.0.1:" + std::to_string(port);
  ASSERT_TRUE(Shows(TListenDisplay::Listening, listening)) << (Tray() ? Tray()->Hint() : "no icon");
  ASSERT_TRUE(Serves(port));
  auto* backEnd = dynamic_cast<TRecordingTrayBackEnd*>(Tray()->BackEnd());
  ASSERT_NE(backEnd, nullptr);
  EXPECT_TRUE(backEnd->Shown);
  {
    commserver_test::RawClient client(port);
    ASSERT_TRUE(client.Connected());
    EXPECT_TRUE(Shows(TListenDisplay::Clients, listening + "; 1 client(s) connected"))
        << Tray()->Hint() << " " << Tray()->IconIndex();
  }
  EXPECT_TRUE(Shows(TListenDisplay::Listening, listening)) << Tray()->Hint();
  EXPECT_EQ(backEnd->Calls.back().Data.Tip, listening);

  // The port switch moves the listen port, for this start and the next, and
  // the selected server's port with it.
  const TLoopbackPort movedHeld;
  const int moved = movedHeld.port;
  TModelHandlers::StartupArguments() = {"orvanta", "-p", std::to_string(moved)};
  ASSERT_NO_FATAL_FAILURE(Restart([](TAppProfileModel&) {}));
  TModelHandlers::StartupArguments() = {"orvanta"};
  EXPECT_FALSE(form->FStartupFailed);
  EXPECT_TRUE(Shows(TListenDisplay::Listening, "Listening on 127.0.0.1:" + std::to_string(moved)))
      << (Tray() ? Tray()->Hint() : "no icon");
  EXPECT_EQ(Preferences()->settings.listen_port, moved);
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  ASSERT_NE(server, nullptr) << error;
  EXPECT_EQ(server->Record().port, moved);
  EXPECT_NE(mainwindowtest::FileBytes(ContextFile()).find("listen_port=\"" + std::to_string(moved) + "\""),
            std::string::npos);

  // Switched on without a password nothing listens, and the icon says why.
  ASSERT_NO_FATAL_FAILURE(Restart([&](TAppProfileModel& p) { p.settings.password.clear(); }));
  EXPECT_TRUE(Shows(TListenDisplay::Failed, GetMessageText(38535))) << (Tray() ? Tray()->Hint() : "no icon");
  EXPECT_FALSE(commserver_test::RawClient(port).Connected());
  // An address that is none is a failure too.
  ASSERT_NO_FATAL_FAILURE(Restart([&](TAppProfileModel& p) {
    p.SetServerPassword("s3cret");
    p.settings.listen_bind = "not.an.address";
  }));
  EXPECT_TRUE(PumpUntil([&] { return Tray() && Tray()->IconIndex() == static_cast<int>(TListenDisplay::Failed); }));
}

TEST_F(ListenTrayTest, ACallTheServerLinkRoutesWantsTheSameLoginAsThePortsCalls) {
  const TLoopbackPort held;
  ASSERT_NO_FATAL_FAILURE(SwitchOn(held.port));
  // A call the server link routes to the window is served by the same
  // calls as the port's, which want a login first; its message goes back.
  TMessagesManager pool;
  ASSERT_EQ(pool.CreatePool(2, 4, CommandPackSize, "routed"), 0);
  MessagePlug* plug = pool.AddPlug(false, "routed");
  ASSERT_NE(plug, nullptr);
  const int free = pool.FreeCount();
  for (const char* name : {"GetRemoteFile", "getremotefile", "SetRemoteItemByPath"}) {
    PoolMessage* message = TMessagesManager::NewMessage(plug, 0, 0);
    ASSERT_NE(message, nullptr);
    std::strcpy(AsCommandPack(message->Payload())->commandText, name);
    const TPayloadToken token = payload_tokens::Put(new TRemoteCommandPayload(message, &pool));
    EXPECT_EQ(form->HandleRemoteCommand(TokenToLParam(token)), 38531) << name;
    EXPECT_EQ(pool.FreeCount(), free) << name;
  }
  pool.RemovePlug(plug);
}

TEST_F(ListenTrayTest, RegisteredMonitorsHearOfFieldChangesAndSaves) {
  const TLoopbackPort portHeld;
  const int port = portHeld.port;
  ASSERT_NO_FATAL_FAILURE(SwitchOn(port));
  ASSERT_TRUE(Serves(port));
  commserver_test::RawClient c(port);
  ASSERT_TRUE(c.Connected());
  Pack p;
  ASSERT_TRUE(lt_NextNamed(c, "signalServerReady_", p));
  ASSERT_TRUE(c.Send(MakeCall("AS?:1", 1, [](TMarshallWriter& w) {
    w.PutString("user");
    w.PutString("s3cret");
  })));
  ASSERT_TRUE(lt_NextNamed(c, "AS?_", p));
  ASSERT_EQ(p.Return(), 0);
  ASSERT_TRUE(c.Send(MakeCall("processMonitorCommand", 2, [](TMarshallWriter& w) {
    w.PutInt('M');
    w.PutInt(0);
    w.PutInt(0);
    w.PutString("");
  })));
  ASSERT_TRUE(PumpUntil([&] { return form->ListenServer().Listen()->Registered().size() == 1; }));

  // Property edits' notices, as property items post them to the window: the
  // preferences' change stays here, the project item's reaches the monitor.
  std::unique_ptr<TCustomXItem> project(CreateXItem(10000, "Pump", 0));
  ASSERT_NE(project, nullptr);
  auto notice = [&](std::int32_t id, const char* text) {
    const TPayloadToken token = payload_tokens::Put(new TTextPayload(pkFieldChangeText, text));
    PostMessage(form->Handle(), WM_ITEM_FIELD_CHANGE, static_cast<WPARAM>(id), TokenToLParam(token));
  };
  notice(Preferences()->Id, "31700:8:A:0.0.0.0");
  notice(project->Id, "31008:8:A:typed here");
  ASSERT_TRUE(lt_NextNamed(c, "processMonitorCommand_", p));
  lt_Command m = lt_Read(p);
  EXPECT_EQ(m.letter, 'U');
  EXPECT_EQ(m.value, project->Id);
  EXPECT_EQ(m.text, "31008:8:A:typed here");

  // Every successful save of the project tells the monitors nothing is modified.
  PostMessage(form->Handle(), WM_PROJECT_STATE, kProjectPhaseWritten, 0);
  ASSERT_TRUE(lt_NextNamed(c, "processMonitorCommand_", p));
  m = lt_Read(p);
  EXPECT_EQ(m.letter, 'S');
}

}  // namespace

namespace {

// The tray's menu as the user opens it: a right click on the desktop's icon,
// which the desktop reports as the icon's context activation.
QMenu* lt_OpenTrayMenu(TTrayIconQX* tray) {
  QSystemTrayIcon* icon = tray && tray->BackEnd() ? tray->BackEnd()->QtIcon() : nullptr;
  if (!icon) return nullptr;
  emit icon->activated(QSystemTrayIcon::Context);
  QMenu* menu = tray->PopupMenu() ? tray->PopupMenu()->Menu() : nullptr;
  return menu && PumpUntil([menu] { return menu->isVisible(); }) ? menu : nullptr;
}

QAction* lt_Entry(QMenu* menu, const QString& caption) {
  for (QAction* a : menu->actions())
    if (QString(a->text()).remove('&') == caption) return a;
  return nullptr;
}

void lt_Click(QMenu* menu, QAction* entry) {
  QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(entry).center());
}

class TrayMenuTest : public mainwindowtest::TMainWindowFixture<lt_Window> {
 protected:
  void SetUp() override {
    TMainWindowFixture::SetUp();
    GetAppInfo()->TrayIcon = true;
    Create();
    form->Show();
  }
  TTrayIconQX* Tray() const { return dynamic_cast<TTrayIconQX*>(form->FTrayIcon); }
};

TEST_F(TrayMenuTest, EveryEntryHasItsCaptionAndRunsItsCommand) {
  ASSERT_NE(Tray(), nullptr);
  QMenu* menu = lt_OpenTrayMenu(Tray());
  ASSERT_NE(menu, nullptr);
  QStringList captions;
  for (QAction* a : menu->actions()) captions << (a->isSeparator() ? "-" : QString(a->text()).remove('&'));
  ASSERT_EQ(captions, QStringList({"Product information", "Open interface", "Open project ...", "-",
                                   "Exit application"}));
  // Each entry is chosen by a letter of its own.
  QStringList letters;
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a->text().contains('&')) letters << a->text().mid(a->text().indexOf('&') + 1, 1).toLower();
  EXPECT_EQ(letters.size(), 4);
  EXPECT_EQ(letters.removeDuplicates(), 0);
  EXPECT_EQ(lt_Entry(menu, "Open project ...")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
  menu->close();
  // Each entry chosen from the menu as the right click opens it.
  const auto choose = [&](const QString& caption) {
    QMenu* opened = lt_OpenTrayMenu(Tray());
    ASSERT_NE(opened, nullptr);
    lt_Click(opened, lt_Entry(opened, caption));
  };

  // Product information shows the about box.
  int aboutBoxes = 0;
  SetModalFormHook([&](TForm* shown) { aboutBoxes += shown->Name() == "fmAboutPanel"; });
  ASSERT_NO_FATAL_FAILURE(choose("Product information"));
  EXPECT_TRUE(PumpUntil([&] { return aboutBoxes == 1; }));

  // Open interface brings back the window that minimising hid in the tray.
  // (The application turns the window's minimising into this command.)
  form->Window()->showMinimized();
  form->Perform(WM_SYSCOMMAND_MSG, SC_MINIMIZE_CMD, 0);
  ASSERT_FALSE(form->Visible());
  ASSERT_NO_FATAL_FAILURE(choose("Open interface"));
  EXPECT_TRUE(PumpUntil([&] { return form->Visible() && !form->Window()->isMinimized(); }));

  // Open project asks for the project file.
  ui.QueueCancel();
  ASSERT_NO_FATAL_FAILURE(choose("Open project ..."));
  EXPECT_TRUE(PumpUntil([&] {
    for (const TUiCall& c : ui.Calls())
      if (c.Kind == TUiCallKind::OpenFile) return true;
    return false;
  }));

  // Exit application closes the window.
  ASSERT_NO_FATAL_FAILURE(choose("Exit application"));
  EXPECT_TRUE(PumpUntil([&] { return !form->Visible(); }));
}

TEST_F(TrayMenuTest, TheEnvironmentsErrorStateShowsInTheIconWithItsText) {
  ASSERT_NE(Tray(), nullptr);
  EXPECT_EQ(Tray()->IconIndex(), static_cast<int>(TListenDisplay::Off));
  QSystemTrayIcon* icon = Tray()->BackEnd()->QtIcon();
  ASSERT_NE(icon, nullptr);
  const qint64 offPicture = icon->icon().cacheKey();
  form->ShowFailureInTitle(40301);
  EXPECT_EQ(Tray()->IconIndex(), static_cast<int>(TListenDisplay::Failed));
  EXPECT_EQ(Tray()->Hint(), GetMessageText(40301));
  // What the desktop is given: the failure's picture and its text.
  EXPECT_NE(icon->icon().cacheKey(), offPicture);
  EXPECT_EQ(icon->toolTip().toStdString(), AnsiToUtf8(GetMessageText(40301)));
  EXPECT_NE(form->Caption().find(GetMessageText(40301)), AnsiString::npos) << form->Caption();
  // Cleared, the icon tells the listen port again.
  form->ShowFailureInTitle(0);
  EXPECT_EQ(Tray()->IconIndex(), static_cast<int>(TListenDisplay::Off));
}

}  // namespace
