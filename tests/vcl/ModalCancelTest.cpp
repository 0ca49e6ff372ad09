// A program told to end while boxes, dialogs, modal forms or menus are open:
// each ends with its cancel answer, and those opened afterwards answer so at
// once, unshown. Boxes wait on the offscreen platform as on a screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTest>
#include <QMenu>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "sys/UiServices.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/QtTestSupport.h"
#include "vcl/QtUiServices.h"
#include "support/Waits.h"

namespace {

class ModalCancelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    setenv(kOffscreenBoxesVariable, "1", 1);
  }
  void TearDown() override {
    SetTerminationRequested(false);
    unsetenv(kOffscreenBoxesVariable);
  }
  // Runs `open` twice: the first time the request comes while it is open,
  // the second time it is already there. A window still open after 5 s is
  // closed by force and counted, so a fault fails instead of hanging.
  void Check(const char* name, const std::function<int()>& open, int expected) {
    SCOPED_TRACE(name);
    int forced = 0;
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [&forced] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!w->isVisible()) continue;
        if (auto* dialog = qobject_cast<QDialog*>(w)) {
          ++forced;
          dialog->done(QDialog::Rejected);
        } else if (auto* form = dynamic_cast<TForm*>(TControl::ControlOfWidget(w)); form && form->Modal()) {
          ++forced;
          form->SetModalResult(mrOk);
        }
      }
    });
    rescue.start(5000);
    QTimer::singleShot(0, [] {
      SetTerminationRequested(true);
      CancelModalWindows();
    });
    EXPECT_EQ(open(), expected);
    EXPECT_EQ(open(), expected);
    EXPECT_EQ(forced, 0);
    SetTerminationRequested(false);
  }
  TQtUiServices services;
};

TEST_F(ModalCancelTest, OpenWindowsEndWithTheirCancelAnswerAndLaterOnesAnswerAtOnce) {
  const struct {
    const char* name;
    UINT style;
    int answer;
  } boxes[] = {
      {"yes/no/cancel", MB_YESNOCANCEL, IDCANCEL},
      {"yes/no", MB_YESNO, IDNO},
      {"ok/cancel", MB_OKCANCEL | MB_DEFBUTTON1, IDCANCEL},
      {"abort/retry/ignore", MB_ABORTRETRYIGNORE, IDABORT},
      {"ok", MB_OK, IDOK},
  };
  for (const auto& b : boxes)
    Check(b.name, [this, &b] { return services.MessageBox("Go on?", "Orvanta", b.style | MB_DEFBUTTON1); }, b.answer);

  Check("save dialog",
        [this] {
          AnsiString name = "kept.dpk";
          return services.SaveFileDialog(TFileDialogOptions(TFileDialog::ProjectOpen), name) ? 1 : 0;
        },
        0);

  Check("input box",
        [this] {
          AnsiString text = "kept";
          const bool ok = services.InputQuery("Script", "Value:", text);
          return ok || text != "kept" ? 1 : 0;
        },
        0);

  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  Check("modal form", [&form] { return form.ShowModal(); }, mrCancel);
  EXPECT_FALSE(form.Visible());
}

// What a script's input box gives: the typed text on Enter, the default
// untouched on Escape. The keys go to the box's own focused line.
TEST_F(ModalCancelTest, InputBoxGivesTheTypedTextOrKeepsTheDefault) {
  struct Row {
    const char* keys;
    Qt::Key end;
    bool accepted;
    const char* text;
  };
  // The text is UTF-8 both ways: a letter the program's texts cannot hold
  // comes back as typed, never as "?".
  const Row rows[] = {{"42.5", Qt::Key_Return, true, "42.5"},
                      {"zzz", Qt::Key_Escape, false, "preset"},
                      {"\xce\xa9mega \xc3\xa9", Qt::Key_Return, true, "\xce\xa9mega \xc3\xa9"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.keys);
    bool typed = false;
    // Typed once the box is up and its line has the focus, as a user would.
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
      auto* box = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      auto* line = box ? box->findChild<QLineEdit*>() : nullptr;
      if (!line || QApplication::focusWidget() != line) return;
      user.stop();
      EXPECT_EQ(box->windowTitle(), "Script");
      EXPECT_EQ(line->text(), "preset");
      QTest::keyClick(line, Qt::Key_A, Qt::ControlModifier);
      // Key by key as a keyboard of any language types them.
      for (const QChar letter : QString::fromUtf8(row.keys)) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(letter));
        QApplication::sendEvent(line, &press);
        QApplication::sendEvent(line, &release);
      }
      typed = true;
      QTest::keyClick(line, row.end);
    });
    user.start();
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(QDialog::Rejected);
    });
    rescue.start(5000);
    AnsiString text = "preset";
    EXPECT_EQ(services.InputQuery("Script", "Value:", text), row.accepted);
    EXPECT_TRUE(typed);
    EXPECT_EQ(text, row.text);
  }
}

// A box or a modal form closed by its key hands the keys back to the window
// the user came from and the control that had them: the next Alt and menu
// letter opens that window's menu instead of typing the letter.
TEST_F(ModalCancelTest, AfterABoxTheMenuLettersReachTheMenuBar) {
  QMainWindow window;
  QMenu* file = window.menuBar()->addMenu("&File");
  file->addAction("&Open");
  auto* text = new QPlainTextEdit(&window);
  window.setCentralWidget(text);
  window.resize(400, 300);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, orvtest::kHangMs));
  text->setFocus();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == text; }, orvtest::kHangMs));
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  const struct {
    const char* name;
    std::function<void()> show;
  } boxes[] = {
      {"question", [this] { services.MessageBox("Save it?", "Orvanta", MB_YESNOCANCEL); }},
      {"input box",
       [this] {
         AnsiString value = "x";
         services.InputQuery("Script", "Value:", value);
       }},
      {"modal form", [&form] { form.ShowModal(); }},
  };
  for (const auto& box : boxes) {
    SCOPED_TRACE(box.name);
    ASSERT_EQ(QApplication::activeWindow(), &window);
    ASSERT_EQ(QApplication::focusWidget(), text);
    // Escape where the box has its focus, once it is up, as a user answers.
    bool answered = false;
    QTimer user;
    user.setInterval(10);
    QObject::connect(&user, &QTimer::timeout, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal || modal == &window) return;
      user.stop();
      answered = true;
      if (form.Modal()) form.SetModalResult(mrCancel);
      else QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : modal, Qt::Key_Escape);
    });
    user.start();
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(QDialog::Rejected);
    });
    rescue.start(5000);
    box.show();
    rescue.stop();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }, orvtest::kHangMs));
    ASSERT_EQ(QApplication::focusWidget(), text);
    QTest::keyClick(text, Qt::Key_F, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor([&] { return file->isVisible(); }, orvtest::kHangMs));
    EXPECT_EQ(text->toPlainText(), "");
    QTest::keyClick(file, Qt::Key_Escape);
    QTest::keyClick(window.menuBar(), Qt::Key_Escape);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !file->isVisible() && QApplication::activeWindow() == &window; }, orvtest::kHangMs))
        << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none");
    text->setFocus();
  }
}

TEST_F(ModalCancelTest, OpenPopupMenusClose) {
  TForm form(nullptr);
  auto* popup = new TPopupMenu(&form);
  auto* item = new TMenuItem(&form);
  item->SetCaption("Copy");
  popup->Items()->Add(item);
  popup->Popup(10, 10);
  QApplication::processEvents();
  ASSERT_TRUE(popup->Menu()->isVisible());
  SetTerminationRequested(true);
  CancelModalWindows();
  EXPECT_FALSE(popup->Menu()->isVisible());
}

}  // namespace

namespace {

// A chooser told to offer no new folder shows no button for one; the others
// keep it. Checked on the chooser while it is up, then cancelled.
TEST_F(ModalCancelTest, FolderChooserOffersANewFolderOnlyWhenAllowed) {
  for (const bool noNewFolder : {true, false}) {
    SCOPED_TRACE(noNewFolder);
    bool seen = false;
    bool offered = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (!chooser) return;
      look.stop();
      seen = true;
      auto* make = chooser->findChild<QWidget*>(QStringLiteral("newFolderButton"));
      offered = make && make->isVisibleTo(chooser) && make->isEnabled();
      chooser->reject();
    });
    look.start();
    QTimer rescue;
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
      if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->done(QDialog::Rejected);
    });
    rescue.start(5000);
    TFileDialogOptions options(TFileDialog::RepositorySelect);
    options.InitialDir = "/tmp";
    options.NoNewFolder = noNewFolder;
    // Widgets of Qt's own chooser either way, so the button can be looked at.
    if (!noNewFolder) QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    AnsiString folder;
    EXPECT_FALSE(services.SelectFolderDialog(options, folder));
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
    EXPECT_TRUE(seen);
    EXPECT_EQ(offered, !noNewFolder);
  }
}

}  // namespace
