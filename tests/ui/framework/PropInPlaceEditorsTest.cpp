// The grid's in-place editors driven by keys, as the user types.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyle>
#include <QToolButton>

#include "sys/SysUtils.h"
#include "ui/framework/PropInPlaceEditors.h"
#include "ui/framework/QtTestApp.h"
#include "sys/WinMessages.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"

namespace {

void PressKeyOn(QWidget* w, Qt::Key key, const QString& text = QString()) {
  QKeyEvent e(QEvent::KeyPress, key, Qt::NoModifier, text);
  QApplication::sendEvent(w, &e);
}

// The user replaces the text and presses a key.
void TypeAndPress(TPropInPlaceEdit& edit, const AnsiString& text, Qt::Key key) {
  edit.Edit()->selectAll();
  edit.Edit()->insert(QString::fromLatin1(text.c_str()));  // marks the text modified
  PressKeyOn(edit.Edit(), key, key == Qt::Key_Return ? QStringLiteral("\r") : QString());
}

struct InPlaceFixture : ::testing::Test {
  InPlaceFixture() {
    EnsureQtApplication();
    form = std::make_unique<TForm>(nullptr);
    form->SetBounds(0, 0, 300, 200);
    edit = new TPropInPlaceEdit(form.get());
    edit->SetParent(form.get());
    edit->OnNextRow = [this](bool&) { ++nextRows; };
    edit->OnPrevRow = [this](bool&) { ++prevRows; };
    edit->OnAccept = [this](bool& accept) {
      ++offers;
      accept = acceptAll;
    };
  }
  std::unique_ptr<TForm> form;
  TPropInPlaceEdit* edit = nullptr;
  int nextRows = 0, prevRows = 0, offers = 0;
  bool acceptAll = true;
};

TEST_F(InPlaceFixture, EnterJudgesTheTextByItsKind) {
  const char saved = DecimalSeparator;
  DecimalSeparator = '.';
  const struct {
    int kind;
    const char* typed;
    bool taken;
    std::int32_t intValue;
    double realValue;
  } cases[] = {
      {ivkInteger, "2147483647", false, 5, 0}, {ivkInteger, "2147483646", true, 2147483646, 0},
      {ivkInteger, "", false, 5, 0},          {ivkInteger, "abc", false, 5, 0},
      {ivkHex, "7FFFFFFF", false, 5, 0},      {ivkHex, "1fzz", true, 0x1F, 0},
      {ivkHex, "0x10", true, 16, 0},          {ivkHex, "zz", false, 5, 0},
      {ivkReal, "2.5", true, 0, 2.5},         {ivkReal, "2,5", false, 0, 1.0},
      {ivkText, "", true, 0, 0},              {ivkPassword, "", true, 0, 0},
  };
  for (const auto& c : cases) {
    nextRows = offers = 0;
    edit->FloatValue = 1.0;
    if (c.kind == ivkInteger) edit->ShowIntValue(5);
    if (c.kind == ivkHex) edit->ShowHexValue(5);
    if (c.kind == ivkReal) edit->ShowFloatValue(1.0);
    if (c.kind == ivkText) edit->ShowTextValue("old");
    if (c.kind == ivkPassword) edit->ShowPasswordValue("old");
    const AnsiString shown = edit->Text();
    TypeAndPress(*edit, c.typed, Qt::Key_Return);
    EXPECT_EQ(offers, c.taken ? 1 : 0) << c.typed;
    EXPECT_EQ(nextRows, c.taken ? 1 : 0) << c.typed;
    EXPECT_EQ(edit->Text(), c.taken ? AnsiString(c.typed) : shown) << c.typed;
    EXPECT_FALSE(edit->Modified());
    if (c.kind == ivkInteger || c.kind == ivkHex) {
      EXPECT_EQ(edit->IntValue, c.intValue) << c.typed;
    }
    if (c.kind == ivkReal) {
      EXPECT_DOUBLE_EQ(edit->FloatValue, c.realValue) << c.typed;
    }
  }
  DecimalSeparator = saved;
}

TEST_F(InPlaceFixture, OwnerRefusalAndUnmodifiedEnter) {
  edit->ShowTextValue("keep");
  PressKeyOn(edit->Edit(), Qt::Key_Return, "\r");
  EXPECT_EQ(offers, 0);  // nothing typed: no offer, but the row moves
  EXPECT_EQ(nextRows, 1);

  acceptAll = false;
  TypeAndPress(*edit, "new", Qt::Key_Return);
  EXPECT_EQ(offers, 1);
  EXPECT_EQ(nextRows, 1);
  EXPECT_EQ(edit->Text(), "keep");

  // Up and Down are consumed even when the value was refused.
  TypeAndPress(*edit, "other", Qt::Key_Up);
  EXPECT_EQ(prevRows, 0);
  EXPECT_EQ(edit->Text(), "keep");
  acceptAll = true;
  PressKeyOn(edit->Edit(), Qt::Key_Up);
  EXPECT_EQ(prevRows, 1);
  edit->OnNextRow = nullptr;
  PressKeyOn(edit->Edit(), Qt::Key_Down);  // consumed without an owner
}

TEST_F(InPlaceFixture, EscapeRestoresAndExitAppliesWithoutMoving) {
  edit->ShowTextValue("first");
  edit->Edit()->selectAll();
  edit->Edit()->insert("typed");
  PressKeyOn(edit->Edit(), Qt::Key_Escape);
  EXPECT_EQ(edit->Text(), "first");
  EXPECT_EQ(edit->Edit()->selectedText(), "first");
  EXPECT_FALSE(edit->Modified());

  edit->Edit()->insert("left");
  edit->DoExit();
  EXPECT_EQ(offers, 1);
  EXPECT_EQ(nextRows, 0);
  EXPECT_EQ(edit->AcceptedText, "left");
}

TEST_F(InPlaceFixture, PasswordMaskIsDroppedByTheNextShow) {
  edit->ShowPasswordValue("secret");
  EXPECT_EQ(edit->ValueKind, ivkPassword);
  EXPECT_EQ(edit->Edit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(edit->Edit()->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit->Edit()), '#');
  edit->ShowTextValue("clear");
  EXPECT_EQ(edit->Edit()->echoMode(), QLineEdit::Normal);
  EXPECT_EQ(edit->ValueKind, ivkText);
}

TEST(PropInPlaceCBoxTest, RowMovesAndListKeys) {
  EnsureQtApplication();
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  form.Show();
  auto* box = new TPropInPlaceCBox(&form);
  box->SetParent(&form);
  box->SetStyle(csDropDownList);
  box->Items()->Add("a");
  box->Items()->Add("b");
  box->ShowWithIndex(2);
  EXPECT_EQ(box->ItemIndex(), -1);
  box->ShowWithIndex(1);
  EXPECT_EQ(box->ItemIndex(), 1);

  // Without owners a bare arrow still does not turn the closed list over.
  PressKeyOn(box->ComboBox(), Qt::Key_Up);
  EXPECT_EQ(box->ItemIndex(), 1);
  box->SetItemIndex(0);

  int next = 0, prev = 0;
  std::vector<WORD> previewed;
  box->OnNextRow = [&](bool&) { ++next; };
  box->OnPrevRow = [&](bool&) { ++prev; };
  box->OnKeyPreview = [&](WORD& key, TShiftState) { previewed.push_back(key); };
  PressKeyOn(box->ComboBox(), Qt::Key_Down);
  PressKeyOn(box->ComboBox(), Qt::Key_Return);
  PressKeyOn(box->ComboBox(), Qt::Key_Up);
  EXPECT_EQ(next, 2);
  EXPECT_EQ(prev, 1);
  EXPECT_EQ(box->ItemIndex(), 0);  // no key stepped the list
  EXPECT_EQ(previewed, (std::vector<WORD>{VK_DOWN, VK_RETURN, VK_UP}));

  // Alt+Down opens the list instead of moving to the next row.
  QKeyEvent altDown(QEvent::KeyPress, Qt::Key_Down, Qt::AltModifier);
  QApplication::sendEvent(box->ComboBox(), &altDown);
  EXPECT_TRUE(box->DroppedDown());
  EXPECT_EQ(next, 2);
  box->SetDroppedDown(false);

  PressKeyOn(box->ComboBox(), Qt::Key_Right);
  EXPECT_TRUE(box->DroppedDown());
  EXPECT_EQ(box->ItemIndex(), 0);
  box->SetDroppedDown(false);
  EXPECT_EQ(box->HideAndGetIndex(), 0);
  EXPECT_FALSE(box->Visible());

  // Objects ride along with the items.
  box->Items()->AddObject("c", reinterpret_cast<void*>(static_cast<std::intptr_t>(42)));
  EXPECT_EQ(reinterpret_cast<std::intptr_t>(box->Items()->Objects(2)), 42);
}

TEST(PropInPlaceCBoxTest, HiddenPageTakesNoFocus) {
  EnsureQtApplication();
  TForm form(nullptr);
  form.SetBounds(0, 0, 300, 200);
  form.Show();
  auto* page = new TPanel(&form);
  page->SetParent(&form);
  page->SetVisible(false);
  auto* box = new TPropInPlaceCBox(&form);
  box->SetParent(page);
  box->Items()->Add("a");
  box->ShowWithIndex(0);
  EXPECT_TRUE(box->Visible());
  EXPECT_FALSE(box->ComboBox()->hasFocus());
}

TEST(PropInPlaceButtonTest, UpAndDownAskForRows) {
  EnsureQtApplication();
  TForm form(nullptr);
  auto* button = new TPropInPlaceButton(&form);
  button->SetParent(&form);
  EXPECT_EQ(button->Caption(), "...");
  EXPECT_FALSE(button->Visible());
  int next = 0, prev = 0;
  button->OnNextRow = [&](bool&) { ++next; };
  PressKeyOn(button->Button(), Qt::Key_Down);
  PressKeyOn(button->Button(), Qt::Key_Up);  // no owner for Up: passed on
  EXPECT_EQ(next, 1);
  button->OnPrevRow = [&](bool&) { ++prev; };
  TMessage m{WM_KEYDOWN, VK_UP, 0, 0};
  button->WndProc(m);
  EXPECT_EQ(prev, 1);
  EXPECT_EQ(m.WParam, 0u);
}

}  // namespace
