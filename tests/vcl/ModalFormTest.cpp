// Modal showing without the test hook: the form's own loop ends on a result.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>

#include "vcl/Forms.h"
#include "vcl/QtTestSupport.h"
#include "vcl/StdCtrls.h"

namespace {

TEST(ModalFormTest, LoopEndsOnButtonEscapeOrClose) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  form.SetBounds(0, 0, 200, 100);
  auto* ok = new TButton(&form);
  ok->SetParent(&form);
  ok->ModalResult = mrOk;
  auto* cancel = new TButton(&form);
  cancel->SetParent(&form);
  cancel->ModalResult = mrCancel;
  cancel->Cancel = true;

  QTimer::singleShot(0, [ok] { ok->Click(); });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_FALSE(form.Visible());

  QTimer::singleShot(0, [&form] {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form.Window(), &e);
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);

  QTimer::singleShot(0, [&form] { form.Close(); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_FALSE(form.Visible());
}

}  // namespace
