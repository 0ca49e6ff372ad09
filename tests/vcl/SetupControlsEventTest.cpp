// Which changes fire the handlers of check boxes, check lists and combo
// boxes: a check box set in code clicks when its state changes; a check-list
// item checked in code and a combo item selected in code fire nothing; the
// user's checking and choosing do. An edit written again with the text it
// shows is left as the user has it, and one the user edited takes the text.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

#include <QCheckBox>
#include <QComboBox>
#include <QListWidget>
#include <QTest>
#include <memory>

#include "vcl/Forms.h"
#include "vcl/QtTestSupport.h"
#include "vcl/StdCtrls.h"

namespace {

TEST(SetupControlsEvents, CheckBoxSetInCodeClicksOnChangeOnly) {
  orvtest::EnsureQtApplication();
  std::unique_ptr<TCheckBox> box(new TCheckBox(nullptr));
  int clicks = 0;
  box->OnClick = [&](TObject*) { ++clicks; };
  box->SetChecked(false);
  EXPECT_EQ(clicks, 0);
  box->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  box->SetChecked(true);
  EXPECT_EQ(clicks, 1);
  box->CheckBox()->click();  // the user's click
  EXPECT_EQ(clicks, 2);
  EXPECT_FALSE(box->Checked());
}

TEST(SetupControlsEvents, CheckListFiresForTheUserOnly) {
  orvtest::EnsureQtApplication();
  std::unique_ptr<TCheckListBox> list(new TCheckListBox(nullptr));
  int checks = 0;
  list->OnClickCheck = [&](TObject*) { ++checks; };
  for (const char* name : {"COM 1", "COM 3", "SOCKET 0"}) list->Items()->Add(name);
  list->SetChecked(1, true);
  list->Items()->SetStrings(1, "COM 2");
  EXPECT_EQ(checks, 0);
  EXPECT_TRUE(list->Checked(1));
  EXPECT_FALSE(list->Checked(0));
  EXPECT_FALSE(list->Checked(7));
  list->ListWidget()->item(2)->setCheckState(Qt::Checked);  // as the user's click does
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(list->Checked(2));
}

TEST(SetupControlsEvents, ComboChangesOnlyForTheUser) {
  orvtest::EnsureQtApplication();
  std::unique_ptr<TComboBox> combo(new TComboBox(nullptr));
  combo->SetStyle(csDropDownList);
  int changes = 0;
  combo->OnChange = [&](TObject*) { ++changes; };
  for (const char* name : {"SERVER", "CLIENT"}) combo->Items()->Add(name);
  combo->SetItemIndex(1);
  combo->SetItemIndex(-1);
  EXPECT_EQ(changes, 0);
  combo->ComboBox()->activated(0);  // the user's choice
  EXPECT_EQ(changes, 1);
}

TEST(SetupControlsEvents, AnEditWrittenWithItsOwnTextStaysAsTheUserHasIt) {
  orvtest::EnsureQtApplication();
  std::unique_ptr<TEdit> edit(new TEdit(nullptr));
  edit->SetText("1500");
  QLineEdit* line = edit->Edit();
  line->setCursorPosition(2);
  edit->SetText("1500");  // a page shown again after a read
  EXPECT_EQ(line->cursorPosition(), 2);
  EXPECT_FALSE(edit->Modified());
  // What the user typed is replaced and no longer counts as an edit, even
  // where it reads as the text written.
  line->setModified(true);
  edit->SetText("1500");
  EXPECT_FALSE(edit->Modified());
  line->setText("99");
  line->setModified(true);
  edit->SetText("1500");
  EXPECT_EQ(edit->Text(), "1500");
  EXPECT_FALSE(edit->Modified());
}

// The keys an edit's handler is told: a letter outside Windows-1252 is typed
// by the widget and is no '?' to the handler; a question mark, a Latin
// letter and Enter are what they are.
TEST(SetupControlsEvents, AnEditsKeyHandlerIsNeverToldALetterIsAQuestionMark) {
  orvtest::EnsureQtApplication();
  std::unique_ptr<TEdit> edit(new TEdit(nullptr));
  std::string told;
  edit->OnKeyPress = [&](TObject*, char& k) { told += k; };
  QLineEdit* line = edit->Edit();
  line->show();
  line->activateWindow();
  line->setFocus();
  for (const char* typed : {"\xD0\x96", "?", "\xC3\xA7", "\xE6\xBC\xA2"}) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8(typed));
    QApplication::sendEvent(line, &press);
  }
  QTest::keyClick(line, Qt::Key_Return);
  EXPECT_EQ(told, std::string("?\xE7\r"));
  EXPECT_EQ(line->text().toStdString(), "\xD0\x96?\xC3\xA7\xE6\xBC\xA2");
}

// A closed list changes only on a key that says so: the arrows and paging
// keys meant to move on leave it as it is; Alt+Down, Alt+Up or F4 opens it,
// and Enter there takes the entry the arrows reached.
TEST(SetupControlsEvents, ComboChangesOnlyOnAnExplicitKey) {
  orvtest::EnsureQtApplication();
  for (const TComboBoxStyle style : {csDropDownList, csDropDown}) {
    SCOPED_TRACE(style == csDropDown ? "editable" : "list only");
    TForm form(nullptr);
    form.SetBounds(0, 0, 300, 200);
    auto* combo = new TComboBox(&form);
    combo->SetParent(&form);
    combo->SetStyle(style);
    for (const char* name : {"SERVER", "CLIENT", "BOTH"}) combo->Items()->Add(name);
    combo->SetItemIndex(1);
    int changes = 0;
    combo->OnChange = [&](TObject*) { ++changes; };
    form.Show();
    QComboBox* box = combo->ComboBox();
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_PageUp, Qt::Key_Home, Qt::Key_End}) {
      QTest::keyClick(box, key);
      EXPECT_EQ(combo->ItemIndex(), 1) << key;
      EXPECT_FALSE(combo->DroppedDown()) << key;
    }
    EXPECT_EQ(changes, 0);
    const struct {
      Qt::Key key;
      Qt::KeyboardModifiers mods;
    } openers[] = {{Qt::Key_Down, Qt::AltModifier}, {Qt::Key_Up, Qt::AltModifier}, {Qt::Key_F4, Qt::NoModifier}};
    for (const auto& o : openers) {
      QTest::keyClick(box, o.key, o.mods);
      EXPECT_TRUE(combo->DroppedDown()) << o.key;
      EXPECT_EQ(combo->ItemIndex(), 1);
      combo->SetDroppedDown(false);
    }
    QTest::keyClick(box, Qt::Key_Down, Qt::AltModifier);
    ASSERT_TRUE(combo->DroppedDown());
    QTest::keyClick(box->view(), Qt::Key_Down);
    QTest::keyClick(box->view(), Qt::Key_Return);
    EXPECT_FALSE(combo->DroppedDown());
    EXPECT_EQ(combo->ItemIndex(), 2);
    EXPECT_EQ(changes, 1);
  }
}

}  // namespace
