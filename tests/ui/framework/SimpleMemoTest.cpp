// The read-only memo frame: the user reads and copies, the program writes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

#include "ui/framework/QtTestApp.h"
#include "ui/framework/SimpleMemo.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"

namespace {

TEST(SimpleMemo, UserCannotChangeTheTextButTheProgramCan) {
  EnsureQtApplication();
  TForm form(nullptr);
  TPopupMenu popup(nullptr);
  auto* frame = new TSimpleMemo(&form, &popup);
  frame->SetParent(&form);
  form.SetBounds(0, 0, 200, 150);
  form.Show();
  TMemo* memo = frame->Memo1;
  EXPECT_EQ(memo->PopupMenu(), &popup);
  EXPECT_TRUE(memo->ReadOnly());
  EXPECT_TRUE(memo->Font().Pitch == fpFixed);

  memo->Lines()->Add("first");
  memo->Lines()->Add(AnsiString(400, 'w').append(" tail"));
  EXPECT_EQ(memo->Lines()->Count(), 2);
  QPlainTextEdit* edit = memo->Edit();
  edit->setFocus();
  QApplication::clipboard()->setText("pasted");
  for (auto [key, mods] : {std::pair{Qt::Key_X, Qt::NoModifier}, std::pair{Qt::Key_Delete, Qt::NoModifier},
                           std::pair{Qt::Key_Backspace, Qt::NoModifier}, std::pair{Qt::Key_V, Qt::ControlModifier}}) {
    QKeyEvent e(QEvent::KeyPress, key, mods, key == Qt::Key_X ? QStringLiteral("x") : QString());
    QApplication::sendEvent(edit, &e);
  }
  EXPECT_EQ(memo->Lines()->Strings(0), "first");
  EXPECT_EQ(memo->Lines()->Count(), 2);

  // Long lines wrap; there is never a horizontal bar.
  EXPECT_EQ(edit->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(edit->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_NE(edit->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

  memo->Lines()->Clear();
  EXPECT_EQ(memo->Lines()->Count(), 0);

  TSimpleMemo bare(nullptr, nullptr);
  EXPECT_EQ(bare.Memo1->PopupMenu(), nullptr);
}

TEST(SimpleMemo, LinesEditInPlace) {
  EnsureQtApplication();
  TMemo memo(nullptr);
  memo.SetText("a\r\nb\r\nc\r\n");
  ASSERT_EQ(memo.Lines()->Count(), 3);
  memo.Lines()->SetStrings(1, "B");
  memo.Lines()->Delete(0);
  memo.Lines()->Insert(0, "z");
  memo.Lines()->Delete(2);
  EXPECT_EQ(memo.Text(), "z\r\nB\r\n");
}

}  // namespace
