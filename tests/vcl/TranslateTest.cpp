// Forms translate their tagged components into the current language.
#include "vcl/QtTestSupport.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QToolButton>
#include <QRadioButton>
#include <QTabWidget>

#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "vcl/ActnList.h"
#include "vcl/Buttons.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Grids.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"
#include "vcl/StdCtrls.h"
#include "vcl/Translate.h"

// Checks the translation of a form by giving components numeric tags, running the translator and
// comparing the texts that result. A shared fixture supplies a fresh form and the English
// language, and its helper builds tagged components that the form owns. Tests call the translator
// on one component or walk the whole form, then read both the component's own properties and the
// Qt widget behind it. A result of 0 means that no text was missing, and 15425 that some tag had
// no message. FlushLines, defined in TranslateLogLines.cpp, hands back the logger's queued lines
// for the test of missing messages.
std::vector<AnsiString> FlushLines(TDebugEventLogger* log);

namespace {


// Messages used here (English part):
//   15440 Invalid field specification, 15441 Item not found,
//   15442 Item name duplicated, 15443 Invalid item, 15444 Fail to create item;
//   17043 has no Portuguese part; 31961 is empty in every language;
//   15432 and 17042 have no message.
class Translate : public ::testing::Test {
 protected:
  void SetUp() override {
    orvtest::EnsureQtApplication();
    // Part 1 is English, so the expected texts below are English until a test switches to 0,
    // Portuguese.
    SetMessageLanguage(1);
    SetMessageLanguageFallback(true);
    form = new TForm(nullptr);
  }
  // Freeing the form also frees the components made with it as owner, so the tests delete nothing
  // themselves. The language is global to the process and goes back to 0.
  void TearDown() override {
    form->Free();
    SetMessageLanguage(0);
  }
  // Builds a component owned by the form, which is how a walk over the form finds it. The default
  // hint is empty because a hint is translated only where the design has one; tests that expect a
  // translated hint pass some text.
  template <class T>
  T* Make(int tag, const char* caption = "design", const char* hint = "") {
    auto* c = new T(form);
    c->Tag = tag;
    // Types without SetCaption, whose text is set another way, skip this call at compile time, so
    // one helper serves them all.
    if constexpr (requires { c->SetCaption(AnsiString()); }) c->SetCaption(caption);
    c->SetHint(hint);
    return c;
  }
  TForm* form = nullptr;
};

TEST_F(Translate, TagsAtOrBelow10000AreLeftAlone) {
  // 10000 is the highest tag that is ignored; 10001 below is the first one looked up, and having
  // no message it returns 15425.
  for (int tag : {10000, 0, -5}) {
    auto* l = Make<TLabel>(tag);
    EXPECT_EQ(TranslateComponent(l), 0);
    EXPECT_EQ(l->Caption(), "design");
  }
  auto* l = Make<TLabel>(10001);  // no message for 10001
  EXPECT_EQ(TranslateComponent(l), 15425);
  EXPECT_EQ(l->Caption(), "design");
  // A component outside the table: unchanged, but its tag is still checked.
  auto* other = new TComponent(form);
  // 15440 has a message, so the check passes although this class has no text to set; 15432 has
  // none and fails.
  other->Tag = 15440;
  EXPECT_EQ(TranslateComponent(other), 0);
  other->Tag = 15432;
  EXPECT_EQ(TranslateComponent(other), 15425);
}

TEST_F(Translate, SingleTextControlsTakeCaptionAndOnlyADesignedHint) {
  auto* label = Make<TLabel>(16272);
  auto* hinted = Make<TLabel>(16272, "design", "design hint");
  auto* button = Make<TButton>(15441, "design", "h");
  auto* check = Make<TCheckBox>(15442);
  auto* tool = Make<TToolButton>(15443, "design", "h");
  auto* group = Make<TGroupBox>(15444, "design", "h");
  auto* pages = new TPageControl(form);
  auto* sheet = Make<TTabSheet>(15440, "design", "h");
  // The sheet needs a page control before the walk, since its caption and hint are read back from
  // tab 0 of the Qt tab widget.
  sheet->SetPageControl(pages);
  auto* item = Make<TMenuItem>(15441, "design", "h");
  auto* action = Make<TAction>(15442);
  auto* edit = Make<TEdit>(15443, "design", "h");
  // An edit is translated through its text, not a caption.
  edit->SetText("design");
  auto* panel = Make<TPanel>(15444, "design", "h");
  auto* staticText = Make<TStaticText>(15440);
  auto* speed = Make<TSpeedButton>(15441, "design", "h");
  auto* grid = Make<TStringGrid>(15442, "design", "h");
  grid->SetCells(0, 0, "cell");
  auto* plainGrid = Make<TStringGrid>(15442);
  // The form's own tag counts too: the walk translates the form itself as well as what it owns.
  form->Tag = 16272;
  form->SetHint("design hint");
  ASSERT_EQ(TranslateComponents(form), 0);

  EXPECT_EQ(form->Caption(), "Version");
  EXPECT_EQ(form->Hint(), "Version");
  EXPECT_EQ(form->Window()->toolTip(), "Version");
  EXPECT_EQ(label->Caption(), "Version");
  EXPECT_EQ(label->Hint(), "");  // no design-time hint: none given
  EXPECT_EQ(label->Label()->text(), "Version");
  EXPECT_EQ(hinted->Hint(), "Version");
  EXPECT_EQ(hinted->Label()->toolTip(), "Version");
  EXPECT_EQ(button->Caption(), "Item not found");
  EXPECT_EQ(button->Hint(), "Item not found");
  EXPECT_EQ(check->Caption(), "Item name duplicated");
  EXPECT_EQ(tool->Caption(), "Invalid item");
  EXPECT_EQ(group->GroupBox()->title(), "Fail to create item");
  EXPECT_EQ(pages->TabWidget()->tabText(0), "Invalid field specification");
  EXPECT_EQ(pages->TabWidget()->tabToolTip(0), "Invalid field specification");
  EXPECT_EQ(item->Caption(), "Item not found");
  EXPECT_EQ(item->Hint(), "Item not found");
  EXPECT_EQ(action->Caption(), "Item name duplicated");
  EXPECT_EQ(edit->Text(), "Invalid item");
  EXPECT_EQ(edit->Edit()->text(), "Invalid item");
  EXPECT_EQ(edit->Hint(), "Invalid item");
  EXPECT_EQ(panel->Label()->text(), "Fail to create item");
  EXPECT_EQ(panel->Hint(), "Fail to create item");
  EXPECT_EQ(staticText->Label()->text(), "Invalid field specification");
  EXPECT_EQ(speed->Button()->text(), "Item not found");
  EXPECT_EQ(speed->Hint(), "Item not found");
  // A grid gets only its hint, and only a designed one; its cells stay.
  EXPECT_EQ(grid->Hint(), "Item name duplicated");
  EXPECT_EQ(grid->Cells(0, 0), "cell");
  EXPECT_EQ(grid->Cells(1, 0), "");
  EXPECT_EQ(plainGrid->Hint(), "");

  // In Portuguese.
  SetMessageLanguage(0);
  // A second walk works on texts already translated, because the message is found by the tag and
  // not by the text now shown.
  ASSERT_EQ(TranslateComponents(form), 0);
  EXPECT_EQ(label->Caption(), Utf8ToAnsi("Versão"));
  EXPECT_EQ(button->Caption(), Utf8ToAnsi("Item não encontrado"));
  EXPECT_EQ(item->Caption(), Utf8ToAnsi("Item não encontrado"));
}

// An empty text is not a missing message: the walk still returns 0 and the design stays, even with
// the fallback that SetUp turns on.
TEST_F(Translate, EmptyTextKeepsTheDesign) {
  SetMessageLanguage(0);  // 17043 has no Portuguese text
  auto* label = Make<TLabel>(17043, "design", "design hint");
  auto* header = Make<THeaderControl>(17043, "", "design hint");
  header->Sections()->Add()->SetText("s0");
  EXPECT_EQ(TranslateComponents(form), 0);
  EXPECT_EQ(label->Caption(), "design");
  EXPECT_EQ(label->Hint(), "design hint");
  EXPECT_EQ(header->Sections()->Items(0)->Text(), "s0");
  EXPECT_EQ(header->Hint(), "design hint");
}

// Ids run on from the tag, one for each entry, and the hint takes the next one. A combo tagged
// 15440 with three items uses 15440 to 15442 for them and 15443 for its hint.
TEST_F(Translate, ListsTakeTheIdsAfterTheTag) {
  auto* combo = Make<TComboBox>(15440, "", "design hint");
  for (const char* s : {"a", "b", "c"}) combo->Items()->Add(s);
  // Replacing the items must not disturb what is in the edit field.
  combo->SetText("typed");
  // With no items the hint's id is the tag itself, 15440.
  auto* emptyCombo = Make<TComboBox>(15440, "", "h");

  // The group's caption takes the tag, which moves the rest by one: items 15441 and 15442, hint
  // 15443.
  auto* radio = Make<TRadioGroup>(15440, "design", "h");
  radio->Items()->Add("x");
  radio->Items()->Add("y");

  auto* status = Make<TStatusBar>(31960, "", "h");  // 31961 is empty
  for (int i = 0; i < 3; ++i) status->Panels()->Add()->SetText("p");
  // Same tag as the status bar, so item 1 meets the same empty text 31961 as panel 1, with a
  // different outcome.
  auto* comboWithGap = Make<TComboBox>(31960, "", "");
  comboWithGap->Items()->Add("keep0");
  comboWithGap->Items()->Add("keep1");

  auto* header = Make<THeaderControl>(15440, "", "h");
  header->Sections()->Add()->SetText("s0");
  header->Sections()->Add()->SetText("s1");
  // No sections, so the hint takes 15441 directly.
  auto* bareHeader = Make<THeaderControl>(15441, "", "h");

  ASSERT_EQ(TranslateComponents(form), 0);
  EXPECT_EQ(combo->Items()->Strings(0), "Invalid field specification");
  EXPECT_EQ(combo->Items()->Strings(1), "Item not found");
  EXPECT_EQ(combo->Items()->Strings(2), "Item name duplicated");
  EXPECT_EQ(combo->Hint(), "Invalid item");
  EXPECT_EQ(combo->Text(), "typed");
  EXPECT_EQ(emptyCombo->Hint(), "Invalid field specification");

  EXPECT_EQ(radio->Caption(), "Invalid field specification");
  EXPECT_EQ(radio->Items()->Strings(0), "Item not found");
  EXPECT_EQ(radio->Items()->Strings(1), "Item name duplicated");
  EXPECT_EQ(radio->Button(1)->text(), "Item name duplicated");
  EXPECT_EQ(radio->Hint(), "Invalid item");

  EXPECT_EQ(status->Panels()->Items(0)->Text(), QStringToAnsi("Updates libraries panel"));
  EXPECT_EQ(status->Panels()->Items(1)->Text(), "");  // an empty text empties a panel
  EXPECT_EQ(status->Panels()->Items(1)->Label()->text(), "");
  EXPECT_EQ(comboWithGap->Items()->Strings(1), "keep1");  // ... but keeps a combo item

  EXPECT_EQ(header->Sections()->Items(0)->Text(), "Invalid field specification");
  EXPECT_EQ(header->Sections()->Items(1)->Text(), "Item not found");
  EXPECT_EQ(header->HeaderView()->model()->headerData(1, Qt::Horizontal).toString(), "Item not found");
  EXPECT_EQ(header->Hint(), "Item name duplicated");
  EXPECT_EQ(bareHeader->Hint(), "Item not found");
}

TEST_F(Translate, AMissingTextIsReportedAndTheWalkGoesOn) {
  TDebugEventLogger* log = GetDebugLog()->Logger;
  TWindowTarget window;
  // The logger holds this local window's handle until it is detached below.
  log->SetNotifyWindow(window.Handle(), 51154);

  auto* first = Make<TLabel>(15440);
  auto* second = Make<TButton>(15441);
  auto* broken = new TComponent(form);  // a class outside the table, no message
  broken->Tag = 15432;
  // Owned by the broken component, not by the form: the walk must go down into a component whose
  // own tag failed.
  auto* owned = new TLabel(broken);
  owned->Tag = 15443;
  auto* after = Make<TLabel>(15442);
  auto* alsoBroken = Make<TLabel>(17042, "design");
  auto* last = Make<TCheckBox>(15444);

  // One missing message is enough for 15425, yet the components before and after it are
  // translated.
  EXPECT_EQ(TranslateComponents(form), 15425);
  EXPECT_EQ(first->Caption(), "Invalid field specification");
  EXPECT_EQ(second->Caption(), "Item not found");
  EXPECT_EQ(owned->Caption(), "Invalid item");
  EXPECT_EQ(after->Caption(), "Item name duplicated");
  EXPECT_EQ(alsoBroken->Caption(), "design");
  EXPECT_EQ(last->Caption(), "Fail to create item");

  std::vector<AnsiString> lines = FlushLines(log);
  // Detached before the ASSERT, which leaves the test on failure and would destroy the window
  // while the logger still held its handle.
  log->SetNotifyWindow(nullptr, 0);
  // One line for each missing message, in the order the walk met them: 15432, then 17042.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_NE(lines[0].find("15432"), AnsiString::npos);
  EXPECT_NE(lines[1].find("17042"), AnsiString::npos);
  ReleaseDebugLog();
}

}  // namespace
