// The tray icon on the recording back end (the offscreen platform has no
// notification area): what the icon hands over, its menu and picture sources,
// and minimise and restore through the application's window hook.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenu>
#include <QWidget>

#include "sys/UiServices.h"
#include "vcl/Forms.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include "vcl/TrayIcon.h"

namespace {

class TrayIconTest : public ::testing::Test {
 protected:
  TrayIconTest() : app(argc, argv) {
    app.Initialize();
    SetUiServices(&ui);
  }
  ~TrayIconTest() override { SetUiServices(nullptr); }

  TRecordingTrayBackEnd* Recorder(TTrayIconQX* tray) { return dynamic_cast<TRecordingTrayBackEnd*>(tray->BackEnd()); }

  int argc = 1;
  char arg0[8] = "test";
  char* argv[2] = {arg0, nullptr};
  TApplication app;
  TScriptedUiServices ui;
};

TEST_F(TrayIconTest, TheToolTipIsCutToTheRecordAndAnEmptyOneDropsOnlyTheTip) {
  TForm* form = nullptr;
  app.CreateForm(form);
  auto* tray = new TTrayIconQX(form);
  TRecordingTrayBackEnd* rec = Recorder(tray);
  ASSERT_NE(rec, nullptr);
  // Configured before it is shown: nothing reaches the notification area yet
  // beyond the modifications the shell ignores.
  EXPECT_FALSE(rec->Shown);
  tray->SetHint(std::string(200, 'h'));
  tray->SetVisible(true);
  ASSERT_TRUE(rec->Shown);
  const TTrayIconData& shown = rec->Calls.back().Data;
  EXPECT_EQ(shown.Tip, std::string(127, 'h'));
  EXPECT_EQ(shown.Flags, TTrayIconData::NifMessage | TTrayIconData::NifIcon | TTrayIconData::NifTip);
  EXPECT_EQ(shown.CallbackMessage, WM_TRAYICON_NOTIFY);
  EXPECT_EQ(tray->Hint().size(), 200u);

  tray->SetHint("");
  EXPECT_EQ(rec->Calls.back().Command, TTrayBackEnd::Modify);
  EXPECT_EQ(rec->Calls.back().Data.Flags, TTrayIconData::NifMessage | TTrayIconData::NifIcon);
  EXPECT_TRUE(rec->Shown);
  tray->SetHint("Orvanta");
  EXPECT_EQ(rec->Calls.back().Data.Tip, "Orvanta");
  EXPECT_TRUE(rec->Calls.back().Data.Flags & TTrayIconData::NifTip);

  // The session's end takes the entry away; the question before it is answered yes.
  TMessage query{WM_QUERYENDSESSION_MSG, 0, 0, 0};
  tray->WndProc(query);
  EXPECT_EQ(query.Result, 1);
  TMessage end{WM_ENDSESSION_MSG, 0, 0, 0};
  tray->WndProc(end);
  EXPECT_FALSE(rec->Shown);
}

TEST_F(TrayIconTest, AMenuOrImageListThatGoesIsForgotten) {
  TForm* form = nullptr;
  app.CreateForm(form);
  auto* tray = new TTrayIconQX(form);
  auto* menu = new TPopupMenu(form);
  auto* item = new TMenuItem(menu);
  item->SetCaption("Restore");
  menu->Items()->Add(item);
  auto* images = new TImageList(form);
  tray->SetPopupMenu(menu);
  tray->SetImages(images);
  tray->SetVisible(true);
  TRecordingTrayBackEnd* rec = Recorder(tray);

  // The right click, and only it, pops the menu up.
  TMessage left{WM_TRAYICON_NOTIFY, 0, 0x0202, 0};
  tray->WndProc(left);
  EXPECT_FALSE(menu->Menu()->isVisible());
  rec->OnContextMenu();
  EXPECT_TRUE(menu->Menu()->isVisible());
  menu->Menu()->hide();

  const int serial = rec->Calls.back().Data.IconSerial;
  delete menu;
  tray->Notification(menu, opRemove);
  delete images;
  tray->Notification(images, opRemove);
  EXPECT_EQ(tray->PopupMenu(), nullptr);
  EXPECT_EQ(tray->Images(), nullptr);
  TMessage right{WM_TRAYICON_NOTIFY, 0, WM_RBUTTONUP_MSG, 0};
  tray->WndProc(right);
  // Without images an index change keeps the picture.
  tray->SetIconIndex(3);
  EXPECT_EQ(tray->IconIndex(), 3);
  EXPECT_EQ(rec->Calls.back().Data.IconSerial, serial);
}

TEST_F(TrayIconTest, MinimiseHidesAndRestoreShowsOnlyWhileTheIconIsShown) {
  TForm* form = nullptr;
  app.CreateForm(form);
  form->Show();
  QWidget* window = form->Window();
  ASSERT_TRUE(window->isVisible());
  auto* tray = new TTrayIconQX(form);

  // Not shown yet: a minimise stays an ordinary one.
  window->showMinimized();
  app.ProcessMessages();
  EXPECT_TRUE(window->isVisible());
  window->showNormal();
  app.ProcessMessages();

  tray->SetVisible(true);
  window->showMinimized();
  app.ProcessMessages();
  EXPECT_FALSE(window->isVisible());
  TMessage restore{0x0112, 0xF120, 0, 0};
  EXPECT_FALSE(app.CallMainWindowHooks(restore));
  EXPECT_TRUE(window->isVisible());
  EXPECT_FALSE(window->windowState() & Qt::WindowMinimized);

  // Handlers of the owner's replace the defaults.
  int minimised = 0;
  tray->OnMinimize = [&](TObject* sender) {
    EXPECT_EQ(sender, tray);
    ++minimised;
  };
  TMessage minimise{0x0112, 0xF020, 0, 0};
  app.CallMainWindowHooks(minimise);
  EXPECT_EQ(minimised, 1);
  EXPECT_TRUE(window->isVisible());
  // Commands with other low bits are other commands.
  TMessage near{0x0112, 0xF021, 0, 0};
  app.CallMainWindowHooks(near);
  EXPECT_EQ(minimised, 1);

  // A handler that takes the icon away on minimise ends the watch from inside it.
  tray->OnMinimize = [&](TObject*) {
    ++minimised;
    tray->SetVisible(false);
  };
  window->showMinimized();
  app.ProcessMessages();
  EXPECT_EQ(minimised, 2);
  window->showNormal();
  app.ProcessMessages();
  app.CallMainWindowHooks(minimise);
  EXPECT_EQ(minimised, 2);
  delete tray;
  // Gone with the icon: the hook is out of the chain.
  app.CallMainWindowHooks(minimise);
}

}  // namespace
