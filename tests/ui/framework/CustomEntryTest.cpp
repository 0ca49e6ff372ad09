// The value entry dialog, driven through the modal-form hook.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>

#include "ui/framework/CustomEntry.h"
#include "ui/framework/QtTestApp.h"
#include "vcl/StdCtrls.h"

namespace {

void SendEntryKey(QWidget* w, Qt::Key key) {
  QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
  QApplication::sendEvent(w, &e);
}

struct EntryStep {
  const char* typed;  // null: leave the field as it opened
  const char* press;  // "OK", "Cancel", "Enter", "Escape"
};

struct EntrySeen {
  AnsiString shown;
  bool masked = false;
  bool closeBox = true;
};

EntrySeen RunEntry(int flags, AnsiString& value, bool& result, EntryStep step) {
  EntrySeen seen;
  SetModalFormHook([&](TForm* form) {
    auto* edit = dynamic_cast<TEdit*>(form->FindComponent("edValue"));
    ASSERT_NE(edit, nullptr);
    seen.shown = edit->Text();
    seen.masked = edit->Edit()->echoMode() == QLineEdit::Password && edit->PasswordChar() == '#';
    seen.closeBox = form->Window()->windowFlags().testFlag(Qt::WindowCloseButtonHint);
    if (step.typed) edit->SetText(step.typed);
    if (AnsiString(step.press) == "Enter" || AnsiString(step.press) == "Escape") {
      SendEntryKey(edit->Edit(), AnsiString(step.press) == "Enter" ? Qt::Key_Return : Qt::Key_Escape);
    } else {
      dynamic_cast<TButton*>(form->FindComponent(AnsiString(step.press) == "OK" ? "Button1" : "Button2"))->Click();
    }
  });
  result = ShowEntryDialog("Senha", "Password:", flags, value);
  SetModalFormHook(nullptr);
  return seen;
}

TEST(CustomEntryTest, FlagsAndAnswers) {
  EnsureQtApplication();
  const struct {
    int flags;
    EntryStep step;
    const char* shown;
    bool masked;
    bool result;
    const char* valueAfter;
  } cases[] = {
      {0, {"typed", "OK"}, "", false, true, "typed"},
      {2, {"secret", "Enter"}, "", true, true, "secret"},
      {3, {nullptr, "OK"}, "preset", true, true, "preset"},
      {3, {"other", "Cancel"}, "preset", true, false, "preset"},
      {0, {"other", "Escape"}, "", false, false, "preset"},
      {1, {"", "OK"}, "preset", false, true, ""},
  };
  for (const auto& c : cases) {
    AnsiString value = "preset";
    bool result = false;
    const EntrySeen seen = RunEntry(c.flags, value, result, c.step);
    EXPECT_EQ(seen.shown, c.shown) << c.flags;
    EXPECT_EQ(seen.masked, c.masked) << c.flags;
    EXPECT_FALSE(seen.closeBox);
    EXPECT_EQ(result, c.result) << c.flags;
    EXPECT_EQ(value, c.valueAfter) << c.flags;
  }
}

}  // namespace
