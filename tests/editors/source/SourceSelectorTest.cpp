// The New POU dialog, driven by name through the modal-form hook behind the
// support object's source selection.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <functional>

#include "core/AppSupport.h"
#include "vcl/QtText.h"
#include "core/MessageTexts.h"
#include "editors/source/SourceEditorSupport.h"
#include "editors/source/SourceSelector.h"
#include "vcl/StdCtrls.h"

namespace {

// Each test calls Run, which installs a modal-form hook and asks the support object for a source.
// The hook wraps the form it receives in a Dialog, plays the test's steps on it, then copies what
// the dialog shows into a Seen. The caller compares that copy, the returned number and the name,
// which is passed by reference. Controls are looked up by component name and cast, so a renamed
// control or one of another type comes back as null.
struct Dialog {
  TForm* form;
  TEdit* name() const { return dynamic_cast<TEdit*>(form->FindComponent("Edit1")); }
  TComboBox* language() const { return dynamic_cast<TComboBox*>(form->FindComponent("ComboBox1")); }
  TButton* button(const char* n) const { return dynamic_cast<TButton*>(form->FindComponent(n)); }
  void click(const char* n) const { QTest::mouseClick(button(n)->Button(), Qt::LeftButton); }
  // Selecting everything first makes the typed text replace the name already in the edit instead
  // of extending it.
  void type(const char* text) const {
    name()->Edit()->selectAll();
    QTest::keyClicks(name()->Edit(), text);
  }
  // sendEvent delivers the key before it returns, so a step may read ModalResult on its next line.
  void enter() const {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(name()->Edit(), &e);
  }
};

// Values are copied out while the hook still holds the form, so the tests can check them after
// SelectSource has returned.
struct Seen {
  AnsiString title;
  bool listEnabled = false;
  bool confirmEnabled = false;
  AnsiString shown;
};

class SourceSelectorTest : public ::testing::Test {
 protected:
  // Mode and the SelectSource hook belong to objects that outlive the test, so Mode is saved here
  // and TearDown puts it back and empties the hook.
  void SetUp() override {
    srctest::EnsureQtApplication();
    savedMode = GetAppSupport()->Mode;
    MainWindowHook().SelectSource = SelectPouSource;
  }
  void TearDown() override {
    GetAppSupport()->Mode = savedMode;
    MainWindowHook().SelectSource = {};
    // The hook lambda holds references to Run's arguments, so it must not stay installed once the
    // test is over.
    SetModalFormHook(nullptr);
  }
  int Run(int kind, int mode, AnsiString& name, const std::function<void(const Dialog&)>& steps, Seen& seen) {
    GetAppSupport()->Mode = mode;
    SetModalFormHook([&](TForm* form) {
      const Dialog d{form};
      // A failed assertion leaves only this lambda: SelectSource still returns to Run, and seen
      // keeps its defaults.
      ASSERT_NE(d.name(), nullptr);
      // The steps run before the readings, so Seen describes the dialog as the last step left it,
      // not as it opened.
      steps(d);
      seen.title = form->Caption();
      seen.listEnabled = d.language()->Enabled();
      seen.confirmEnabled = d.button("BitBtn1")->Enabled();
      seen.shown = d.name()->Text();
    });
    return GetAppSupport()->SelectSource(kind, name);
  }
  std::int32_t savedMode = -1;
};

TEST_F(SourceSelectorTest, AnswersByButtonKeyAndMode) {
  const struct {
    const char* what;
    int kind;
    int mode;
    std::function<void(const Dialog&)> steps;
    int result;
    const char* name;
    const char* title;
    bool listEnabled;
    bool confirmEnabled;
  } cases[] = {
      {"Cancela", 11510, 1, [](const Dialog& d) { d.type("OTHER"); d.click("BitBtn2"); }, 0, "PUMP1", "POU-Program", true, true},
      {"close box", 11610, 1, [](const Dialog& d) { d.type("OTHER"); d.form->Close(); }, 0, "PUMP1", "POU-Function", true, true},
      {"Confirma unchanged", 11620, 1, [](const Dialog& d) { d.click("BitBtn1"); }, 2, "PUMP1", "POU-Function Block", true, true},
      {"mode 0 list disabled", 11620, 0, [](const Dialog& d) {
         // The key goes to a list that is disabled in mode 0, so the choice must not move: the
         // result is 2, as in the unchanged case.
         QTest::keyClick(d.language()->ComboBox(), Qt::Key_Down);
         d.click("BitBtn1");
       }, 2, "PUMP1", "POU-Function Block", false, true},
      // The list changes by its explicit keys: Alt+Down opens it, Enter takes the entry.
      {"mode 1 third item", 11620, 1, [](const Dialog& d) {
         // The result is the entry's position counted from one. The second entry is chosen at the
         // start, so one Down in the opened list gives 3.
         QComboBox* list = d.language()->ComboBox();
         QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
         QTest::keyClick(list->view(), Qt::Key_Down);
         QTest::keyClick(list->view(), Qt::Key_Return);
         d.click("BitBtn1");
       }, 3, "PUMP1", "POU-Function Block", true, true},
      {"lower case typed", 10300, 1, [](const Dialog& d) { d.type("motor"); d.click("BitBtn1"); }, 2, "MOTOR", "", true, true},
      {"Enter confirms", 11510, 1, [](const Dialog& d) { d.type("Valve_2"); d.enter(); }, 2, "VALVE_2", "POU-Program", true, true},
      {"Help does nothing", 11510, 1, [](const Dialog& d) {
         d.click("BitBtn3");
         // Help must leave the dialog without a result; the Confirma click after it is what ends
         // this case with 2.
         EXPECT_EQ(d.form->ModalResult(), mrNone);
         d.click("BitBtn1");
       }, 2, "PUMP1", "POU-Program", true, true},
      // No name, or none that can be declared: Confirma and Enter do nothing.
      {"emptied", 11510, 1, [](const Dialog& d) {
         // Typing one letter and deleting it empties the edit through real key events. Neither
         // Enter nor the click then sets a result, so the answer is 0.
         d.type("X");
         QTest::keyClick(d.name()->Edit(), Qt::Key_Backspace);
         d.enter();
         d.click("BitBtn1");
         EXPECT_EQ(d.form->ModalResult(), mrNone);
       }, 0, "PUMP1", "POU-Program", true, false},
      {"accented", 11510, 1, [](const Dialog& d) {
         // Only the first letter goes through type(), which replaces the old name; calling it
         // again for the rest would wipe out what was typed.
         d.type("v");
         // A letter outside ASCII, as a keyboard layout types it.
         QKeyEvent e(QEvent::KeyPress, Qt::Key_Aacute, Qt::NoModifier, QString(QChar(0xE1)));
         QApplication::sendEvent(d.name()->Edit(), &e);
         QTest::keyClicks(d.name()->Edit(), "lvula");
         // The edit accepts the accented letter and raises it to upper case with the others; it is
         // Confirma and Enter that refuse the name.
         EXPECT_EQ(d.name()->Edit()->text(), QString::fromUtf8("V\xC3\x81LVULA"));
         d.enter();
       }, 0, "PUMP1", "POU-Program", true, false},
      {"digit first", 11510, 1, [](const Dialog& d) { d.type("1ST"); d.enter(); }, 0, "PUMP1", "POU-Program", true, false},
  };
  for (const auto& c : cases) {
    // The mixed case shows whether the name was written back: a confirmed dialog returns "PUMP1",
    // a cancelled one must leave "Pump1". The table's name is therefore compared only where the
    // result is not 0.
    AnsiString name = "Pump1";
    Seen seen;
    EXPECT_EQ(Run(c.kind, c.mode, name, c.steps, seen), c.result) << c.what;
    EXPECT_EQ(name, c.result ? AnsiString(c.name) : AnsiString("Pump1")) << c.what;
    EXPECT_EQ(seen.title, c.title) << c.what;
    EXPECT_EQ(seen.listEnabled, c.listEnabled) << c.what;
    EXPECT_EQ(seen.confirmEnabled, c.confirmEnabled) << c.what;
  }
}

// Where LD is offered, the dialog says that a ladder body cannot be opened
// or edited here: a note shows while it is the chosen entry, and the entry's
// tip says the same.
TEST_F(SourceSelectorTest, ChoosingLadderSaysItCannotBeEditedHere) {
  const AnsiString note = GetMessageText(39766);
  std::vector<bool> shown;
  AnsiString name = "Pump1";
  Seen seen;
  Run(11510, 1, name, [&](const Dialog& d) {
    auto* label = dynamic_cast<TLabel*>(d.form->FindComponent("LabelLadder"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->Caption(), note);
    QComboBox* list = d.language()->ComboBox();
    EXPECT_EQ(list->itemData(0, Qt::ToolTipRole).toString(), AnsiToQString(note));
    shown.push_back(label->Visible());
    // The ladder entry is first and the second is chosen at the start. Up reaches the ladder and
    // shows the note, Down leaves it and hides the note; with the reading before the loop that
    // gives false, true, false.
    for (Qt::Key key : {Qt::Key_Up, Qt::Key_Down}) {
      QTest::keyClick(list, Qt::Key_Down, Qt::AltModifier);
      QTest::keyClick(list->view(), key);
      QTest::keyClick(list->view(), Qt::Key_Return);
      shown.push_back(label->Visible());
    }
    d.click("BitBtn2");
  }, seen);
  EXPECT_EQ(shown, (std::vector<bool>{false, true, false}));
}

// The dialog takes every name a build takes, up to the 63 characters an
// instance's type holds, and where Confirma is greyed it says why, under
// the name, for the user to read; typing goes on past the limit.
TEST_F(SourceSelectorTest, ConfirmaTakesTheBuildsNamesAndSaysWhyItIsGreyed) {
  // One "P" and 62 "X" make exactly 63 characters, the last length accepted; one more letter makes
  // 64, and both numbers appear in the expected message.
  const std::string longest = "P" + std::string(62, 'X'), tooLong = longest + "Y";
  const struct {
    const char* what;
    std::string typed;
    bool taken;
    AnsiString reason;
  } cases[] = {
      {"32 characters", std::string(32, 'A'), true, ""},
      {"63 characters", longest, true, ""},
      {"64 characters", tooLong, false, MessageTextWith(39880, {"63", "64"})},
      {"a digit first", "1ST", false, GetMessageText(38840)},
      {"two underscores", "A__B", false, GetMessageText(38840)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AnsiString name = "P";
    Seen seen;
    AnsiString reason;
    const int result = Run(11510, 1, name, [&](const Dialog& d) {
      d.type(c.typed.c_str());
      auto* label = dynamic_cast<TLabel*>(d.form->FindComponent("LabelReason"));
      ASSERT_NE(label, nullptr);
      // The reason is read before Enter is sent, while the dialog is still open for every case.
      reason = label->Caption();
      // The label stays visible even for an accepted name, where its caption is just empty.
      EXPECT_EQ(label->Visible(), true);
      d.enter();
      // A refused name leaves ModalResult at mrNone after Enter, so the dialog is cancelled here,
      // which gives the expected 0.
      if (d.form->ModalResult() == mrNone) d.click("BitBtn2");
    }, seen);
    // Every typed sample is already in upper case, so the dialog's change of case cannot make this
    // comparison fail; a dropped character would.
    EXPECT_EQ(seen.shown, AnsiString(c.typed)) << "the name was cut as it was typed";
    EXPECT_EQ(seen.confirmEnabled, c.taken);
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(result, c.taken ? 2 : 0);
    EXPECT_EQ(name, c.taken ? AnsiString(c.typed) : AnsiString("P"));
  }
}

}  // namespace
