// A program told to end while boxes, dialogs, modal forms or menus are open:
// each ends with its cancel answer, and those opened afterwards answer so at
// once, unshown. Boxes wait on the offscreen platform as on a screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMenu>
#include <QTimer>
#include <cstdlib>
#include <functional>

#include "sys/UiServices.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/QtTestSupport.h"
#include "vcl/QtUiServices.h"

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
          return services.SaveFileDialog(TFileDialogOptions{}, name) ? 1 : 0;
        },
        0);

  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  Check("modal form", [&form] { return form.ShowModal(); }, mrCancel);
  EXPECT_FALSE(form.Visible());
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
