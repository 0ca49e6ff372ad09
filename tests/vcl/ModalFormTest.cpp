// Modal showing without the test hook: the form's own loop ends on a result.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QListWidget>
#include <QMainWindow>
#include <QTimer>

#include "vcl/Forms.h"
#include "vcl/QtTestSupport.h"
#include "vcl/StdCtrls.h"

namespace {

// Shows one form modally three times, so each showing must end with its own result and not one
// left from the showing before.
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

  // A zero timer fires only once an event loop runs, so the click lands inside the blocking
  // ShowModal; a direct call here would come before the form is modal.
  QTimer::singleShot(0, [ok] { ok->Click(); });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_FALSE(form.Visible());

  // The key goes to the form's window, not to a button; after the mrOk above, mrCancel can't be a
  // leftover.
  QTimer::singleShot(0, [&form] {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(form.Window(), &e);
  });
  EXPECT_EQ(form.ShowModal(), mrCancel);

  QTimer::singleShot(0, [&form] { form.Close(); });
  EXPECT_EQ(form.ShowModal(), mrCancel);
  EXPECT_FALSE(form.Visible());
}

TEST(ModalFormTest, ClickHandlerThatResetsTheResultKeepsTheLoopRunning) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  auto* ok = new TButton(&form);
  ok->SetParent(&form);
  ok->ModalResult = mrOk;
  int clicks = 0;
  ok->OnClick = [&](TObject*) {
    // The button's own result is already set when its handler runs.
    EXPECT_EQ(form.ModalResult(), mrOk);
    if (++clicks == 1) {
      // Taking the result back keeps the form open: click 1 ends with mrNone, click 2 leaves mrOk
      // standing, so ShowModal returns with clicks at 2.
      form.SetModalResult(mrNone);
      // Posted, so the second click comes after this handler has returned instead of nesting in
      // it.
      QTimer::singleShot(0, [ok, &form] {
        EXPECT_TRUE(form.Modal());
        ok->Click();
      });
    }
  };
  QTimer::singleShot(0, [ok] { ok->Click(); });
  EXPECT_EQ(form.ShowModal(), mrOk);
  EXPECT_EQ(clicks, 2);
}

TEST(ModalFormTest, ListBoxReportsTheUsersSelectionAsAClick) {
  orvtest::EnsureQtApplication();
  TForm form(nullptr);
  auto* list = new TListBox(&form);
  list->SetParent(&form);
  int clicks = 0;
  list->OnClick = [&](TObject*) { ++clicks; };
  list->Items()->Add("a");
  list->Items()->Add("b");
  list->SetItemIndex(0);
  // Row 0 is the selected one, so its removal disturbs the selection and still must not count.
  list->Items()->Delete(0);
  list->Items()->Clear();
  EXPECT_EQ(clicks, 0);  // the program's own changes are no clicks

  list->Items()->Add("a");
  list->Items()->Add("b");
  // Goes to the Qt widget directly, past SetItemIndex, which must stay silent.
  list->ListWidget()->setCurrentRow(1);  // as a mouse press or an arrow key selects
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(list->ItemIndex(), 1);
}

}  // namespace
