// Forms and the application on Qt's offscreen platform: window messages from
// other threads reach the form through the event loop, closing follows the
// form's handlers, and boxes answer by themselves without a display.
#include <gtest/gtest.h>

#include <dirent.h>

#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QTimer>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/FullFileTable.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "sys/WinMessages.h"
#include "vcl/Forms.h"
#include "vcl/QtUiServices.h"
#include "vcl/StdCtrls.h"

namespace {

constexpr UINT WM_TEST_POST = WM_USER + 1;
constexpr UINT WM_TEST_SEND = WM_USER + 2;
constexpr UINT WM_TEST_THROW = WM_USER + 3;
constexpr UINT WM_TEST_OTHER = WM_USER + 4;
constexpr UINT WM_TEST_PUMP = WM_USER + 5;

class TTestForm;
TTestForm* gTestForm = nullptr;

class TTestForm : public TForm {
public:
  explicit TTestForm(TComponent* owner) : TForm(owner) {
    RefSetInConstructor = gTestForm == this;
    OnCreate = [this](TObject*) { ++Created; };
  }

  bool RefSetInConstructor = false;
  int Created = 0;
  std::vector<WPARAM> Posted;
  int Unhandled = 0;
  WPARAM LastPost = 0;

  void DefaultHandler(TMessage& m) override {
    ++Unhandled;
    m.Result = -1;
  }

protected:
  BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_TEST_POST, TMessage, WMTestPost)
    VCL_MESSAGE_HANDLER(WM_TEST_SEND, TMessage, WMTestSend)
    VCL_MESSAGE_HANDLER(WM_TEST_THROW, TMessage, WMTestThrow)
    VCL_MESSAGE_HANDLER(WM_TEST_PUMP, TMessage, WMTestPump)
  END_MESSAGE_MAP(TForm)

private:
  void WMTestPost(TMessage& m) {
    Posted.push_back(m.WParam);
    if (m.WParam == LastPost) Application->Terminate();
  }
  void WMTestSend(TMessage& m) { m.Result = static_cast<LRESULT>(m.WParam) * 2; }
  void WMTestThrow(TMessage&) { throw std::runtime_error("handler failed"); }
  // Handlers that pump messages themselves (as closing the main window does).
  void WMTestPump(TMessage&) {
    Posted.push_back(100);
    Application->ProcessMessages();
    Posted.push_back(101);
  }
};

// A plain control on the form, found through Qt by its component name.
class TTestPanel : public TWinControl {
public:
  explicit TTestPanel(TComponent* owner) : TWinControl(owner) { SetWidget(new QWidget); }
};

class FormTest : public ::testing::Test {
protected:
  FormTest() : app(argc, argv) {
    app.Initialize();
    SetUiServices(&ui);
  }
  ~FormTest() override { gTestForm = nullptr; }

  // Runs the loop, ending it after a while should the test's own end never come.
  bool RunWithWatchdog() {
    bool timedOut = false;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
      timedOut = true;
      app.Terminate();
    });
    watchdog.start(10000);
    app.Run();
    return !timedOut;
  }

  int argc = 1;
  char arg0[8] = "test";
  char* argv[2] = {arg0, nullptr};
  TApplication app;
  TScriptedUiServices ui;
};

TEST_F(FormTest, MessagesFromAnotherThreadRunThroughTheLoop) {
  app.CreateForm(gTestForm);
  TTestForm* form = gTestForm;
  ASSERT_NE(form, nullptr);
  EXPECT_TRUE(form->RefSetInConstructor);
  EXPECT_EQ(form->Created, 1);
  EXPECT_EQ(app.MainForm(), form);
  EXPECT_EQ(form->Owner(), &app);
  form->LastPost = 3;

  LRESULT sent = 0;
  HWND target = form->Handle();
  ASSERT_NE(target, nullptr);
  std::thread worker([&] {
    sent = SendMessage(target, WM_TEST_SEND, 21, 0);
    PostMessage(target, WM_TEST_THROW, 0, 0);
    PostMessage(target, WM_TEST_OTHER, 0, 0);
    for (WPARAM i = 1; i <= 3; ++i) PostMessage(target, WM_TEST_POST, i, 0);
  });
  EXPECT_TRUE(RunWithWatchdog());
  worker.join();

  EXPECT_TRUE(app.Terminated());
  EXPECT_EQ(sent, 42);
  EXPECT_EQ(form->Posted, (std::vector<WPARAM>{1, 2, 3}));
  EXPECT_EQ(form->Unhandled, 1);
  // The failing handler's error became a box; the loop went on.
  auto calls = ui.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Kind, TUiCallKind::MessageBox);
  EXPECT_EQ(calls[0].Text, "handler failed");
  EXPECT_TRUE(form->Visible());
}

TEST_F(FormTest, HandlerMayPumpMessagesWhileHandlingOne) {
  app.CreateForm(gTestForm);
  HWND h = gTestForm->Handle();
  PostMessage(h, WM_TEST_PUMP, 0, 0);
  PostMessage(h, WM_TEST_POST, 1, 0);
  PostMessage(h, WM_TEST_POST, 2, 0);
  app.ProcessMessages();
  app.ProcessMessages();
  EXPECT_EQ(gTestForm->Posted, (std::vector<WPARAM>{100, 1, 2, 101}));
}

TEST_F(FormTest, CloseAsksTheFormFirstAndClosingTheMainFormEndsTheRun) {
  TForm* main = nullptr;
  TForm* second = nullptr;
  app.CreateForm(main);
  app.CreateForm(second);
  ASSERT_EQ(app.MainForm(), main);
  second->Show();

  bool allow = false;
  int queries = 0;
  TCloseAction action = caHide;
  second->OnCloseQuery = [&](TObject* sender, bool& canClose) {
    EXPECT_EQ(sender, second);
    ++queries;
    canClose = allow;
  };
  second->OnClose = [&](TObject*, TCloseAction& a) {
    EXPECT_EQ(a, caHide) << "a plain form hides by default";
    a = action;
  };

  // Refused, both through Close and through the window's own close request.
  second->Close();
  second->Window()->close();
  EXPECT_EQ(queries, 2);
  EXPECT_TRUE(second->Visible());
  EXPECT_TRUE(second->Window()->isVisible());

  // OnClose may still say no.
  allow = true;
  action = caNone;
  second->Close();
  EXPECT_TRUE(second->Visible());

  action = caHide;
  second->Window()->close();
  EXPECT_FALSE(second->Visible());
  EXPECT_FALSE(second->Window()->isVisible());
  EXPECT_FALSE(app.Terminated());

  // caFree frees the form once the loop gets control back.
  bool destroyed = false;
  second->OnDestroy = [&](TObject*) { destroyed = true; };
  action = caFree;
  second->Close();
  EXPECT_FALSE(destroyed);
  EXPECT_EQ(app.ComponentCount(), 2);
  app.ProcessMessages();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(app.ComponentCount(), 1);

  int mainQueries = 0;
  main->OnCloseQuery = [&](TObject*, bool& canClose) { canClose = ++mainQueries > 1; };
  main->Close();
  EXPECT_FALSE(app.Terminated());
  // WM_CLOSE to the handle closes as Close does.
  PostMessage(main->Handle(), WM_CLOSE, 0, 0);
  app.ProcessMessages();
  EXPECT_EQ(mainQueries, 2);
  EXPECT_TRUE(app.Terminated());
  app.Run();  // returns at once: the application has ended

  // What is shown after the end still waits for its answer, as the box of a
  // start-up that failed and closed the main form must.
  TForm last(nullptr);
  auto* ok = new TButton(&last);
  ok->SetParent(&last);
  ok->ModalResult = mrOk;
  QTimer::singleShot(0, [ok] { ok->Click(); });
  EXPECT_EQ(last.ShowModal(), mrOk);
}

TEST_F(FormTest, FormOwnsAndHostsItsControlsFoundByName) {
  TForm* form = nullptr;
  app.CreateForm(form);
  auto* panel = new TTestPanel(form);
  panel->SetName("pnlTools");
  panel->SetParent(form);
  panel->Tag = 7;
  form->SetCaption("Caf\xE9");
  form->Show();

  EXPECT_EQ(form->Window()->windowTitle(), QString::fromUtf8("Caf\u00e9"));
  auto* found = form->Window()->findChild<QWidget*>("pnlTools");
  ASSERT_EQ(found, panel->Widget());
  EXPECT_TRUE(found->isVisible());
  EXPECT_EQ(form->FindComponent("PNLTOOLS"), panel);
  EXPECT_EQ(form->ControlCount(), 1);

  panel->SetEnabled(false);
  EXPECT_FALSE(found->isEnabled());
  panel->Hide();
  EXPECT_FALSE(found->isVisible());

  bool destroyed = false;
  form->OnDestroy = [&](TObject*) {
    destroyed = true;
    // OnDestroy runs while the form is whole, its components still there.
    EXPECT_EQ(form->ComponentCount(), 1);
  };
  form->Free();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(app.MainForm(), nullptr);
  EXPECT_EQ(app.ComponentCount(), 0);
}

class TFailingForm : public TForm {
public:
  explicit TFailingForm(TComponent* owner) : TForm(owner) {
    OnCreate = [](TObject*) { throw std::runtime_error("no"); };
  }
};

TEST_F(FormTest, FormWhoseCreationFailsIsNotKept) {
  TFailingForm* form = nullptr;
  EXPECT_THROW(app.CreateForm(form), std::runtime_error);
  EXPECT_EQ(form, nullptr);
  EXPECT_EQ(app.ComponentCount(), 0);
  EXPECT_EQ(app.MainForm(), nullptr);
}

TEST_F(FormTest, QtServicesAnswerBoxesWithTheirDefaultButtonOffscreen) {
  TQtUiServices qt;
  EXPECT_FALSE(qt.HasDisplay());
  struct Case {
    UINT style;
    int answer;
  } cases[] = {
      {MB_OK | MB_ICONINFORMATION, IDOK},
      {MB_OKCANCEL | MB_DEFBUTTON2, IDCANCEL},
      {MB_YESNO | MB_ICONQUESTION, IDYES},
      {MB_YESNOCANCEL | MB_DEFBUTTON2, IDNO},
      {MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
      {MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_ICONERROR, IDIGNORE},
      {MB_RETRYCANCEL, IDRETRY},
  };
  for (const Case& c : cases) EXPECT_EQ(qt.MessageBox("text", "caption", c.style), c.answer) << c.style;

  AnsiString name = "kept";
  EXPECT_FALSE(qt.OpenFileDialog(TFileDialogOptions(TFileDialog::ProjectOpen), name));
  EXPECT_FALSE(qt.SaveFileDialog(TFileDialogOptions(TFileDialog::ProjectOpen), name));
  EXPECT_EQ(name, "kept");

  EXPECT_TRUE(qt.SetClipboardText("a\xE9z"));
  EXPECT_EQ(qt.GetClipboardText(), "a\xE9z");
  std::string data;
  EXPECT_TRUE(qt.SetClipboardData("application/x-orvanta-test", std::string("\0\1\2", 3)));
  EXPECT_TRUE(qt.GetClipboardData("application/x-orvanta-test", data));
  EXPECT_EQ(data, std::string("\0\1\2", 3));
}

TEST(QtFilter, VclFiltersBecomeQtFilters) {
  EXPECT_EQ(QtFilterFromVcl("Text files (*.txt)|*.txt|All files|*.*"), "Text files (*.txt);;All files (*)");
  EXPECT_EQ(QtFilterFromVcl("Projects|*.lsp;*.lsx"), "Projects (*.lsp *.lsx)");
  EXPECT_EQ(QtFilterFromVcl("|*.c"), "*.c (*.c)");
  EXPECT_EQ(QtFilterFromVcl(""), "");
}

// A window that repaints while the open-files table is full (a script's
// leak, an ending that waits on the window) paints as it always does: the
// raster engine spreads a large fill over Qt's thread pool, and a thread
// started now could not make its event dispatcher, which GLib takes for a
// fatal fault.
TEST_F(FormTest, APaintAtAFullOpenFilesTableDrawsAndStartsNoThread) {
  const auto threads = [] {
    int n = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
      while (const dirent* e = ::readdir(tasks)) n += e->d_name[0] != '.';
      ::closedir(tasks);
    }
    return n;
  };
  QImage image(1200, 1200, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::white);
  const int before = threads();
  ASSERT_GT(before, 0);
  orvtest::TFullFileTable table(0);
  ASSERT_TRUE(table.Full()) << table.FilledWith();
  {
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 255, 128));
    for (const bool smooth : {true, false}) {
      painter.setRenderHint(QPainter::Antialiasing, smooth);
      painter.drawEllipse(QRectF(10, 10, 1180, 1180));
      painter.drawPolygon(QPolygonF({{600, 0}, {1200, 600}, {600, 1200}, {0, 600}}));
    }
  }
  table.Release();
  EXPECT_LE(threads(), before);
  // Four coats of half-transparent blue over white at the middle, none at a corner.
  EXPECT_LT(image.pixelColor(600, 600).red(), 20);
  EXPECT_EQ(image.pixelColor(600, 600).blue(), 255);
  EXPECT_EQ(image.pixelColor(2, 2), QColor(Qt::white));
}

}  // namespace
