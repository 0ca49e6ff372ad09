/*
 * Builds one modeless Qt dialog that serves both searching and replacing; a constructor flag adds
 * the replacement line, its buttons and the selection check box. The widgets hold the texts and
 * search settings, while FOptions is read back only for the button pressed last. A press goes
 * through ButtonPressed, which records the button before firing OnFind or OnReplace, so the
 * handler can read the texts and Options from the dialog. No searching happens here.
 */
#include "vcl/Dialogs.h"

#include <QCheckBox>
#include <QDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "core/MessageTexts.h"
#include "vcl/QtText.h"

namespace {

// An empty message text counts as missing and gives way to the English fallback.
QString Text(int id, const char* fallback) {
  const AnsiString t = GetMessageText(id);
  return AnsiToQString(t.empty() ? AnsiString(fallback) : t);
}

}  // namespace

TFindDialog::TFindDialog(TComponent* AOwner) : TFindDialog(AOwner, false) {}

TFindDialog::TFindDialog(TComponent* AOwner, bool WithReplace) : TComponent(AOwner), FDialog(new QDialog) {
  FDialog->setObjectName(WithReplace ? "ReplaceDialog" : "FindDialog");
  FDialog->setWindowTitle(WithReplace ? Text(38702, "Replace") : Text(38701, "Find"));
  FDialog->setModal(false);
  auto* grid = new QGridLayout(FDialog);
  FFind = new QLineEdit;
  FFind->setObjectName("FindText");
  grid->addWidget(new QLabel(Text(38703, "Find what:")), 0, 0);
  grid->addWidget(FFind, 0, 1);
  int row = 1;
  if (WithReplace) {
    FReplace = new QLineEdit;
    FReplace->setObjectName("ReplaceText");
    grid->addWidget(new QLabel(Text(38704, "Replace with:")), row, 0);
    grid->addWidget(FReplace, row++, 1);
  }
  FMatchCase = new QCheckBox(Text(38705, "Match case"));
  FMatchCase->setObjectName("MatchCase");
  FWholeWord = new QCheckBox(Text(38706, "Whole word only"));
  FWholeWord->setObjectName("WholeWord");
  grid->addWidget(FWholeWord, row++, 0, 1, 2);
  grid->addWidget(FMatchCase, row++, 0, 1, 2);
  if (WithReplace) {
    FSelectionOnly = new QCheckBox(Text(38715, "Selection only"));
    FSelectionOnly->setObjectName("SelectionOnly");
    grid->addWidget(FSelectionOnly, row++, 0, 1, 2);
  }
  auto* direction = new QGroupBox(Text(38707, "Direction"));
  auto* dl = new QVBoxLayout(direction);
  FUp = new QRadioButton(Text(38708, "Up"));
  FUp->setObjectName("Up");
  FDown = new QRadioButton(Text(38709, "Down"));
  FDown->setObjectName("Down");
  FDown->setChecked(true);
  dl->addWidget(FUp);
  dl->addWidget(FDown);
  grid->addWidget(direction, row++, 0, 1, 2);
  auto* buttons = new QVBoxLayout;
  auto add = [&](const char* name, QString caption, TFindOptions what) {
    auto* b = new QPushButton(caption);
    b->setObjectName(name);
    // Push buttons in a QDialog are auto-default, so a focused one would take over Enter; with
    // this off, Enter stays with Find Next.
    b->setAutoDefault(false);
    buttons->addWidget(b);
    QObject::connect(b, &QPushButton::clicked, FDialog, [this, what] {
      // Close passes 0, so it hides the dialog and fires no event.
      if (what) ButtonPressed(what);
      else FDialog->hide();
    });
    return b;
  };
  add("FindNext", Text(38710, "Find Next"), frFindNext)->setDefault(true);
  if (WithReplace) {
    add("Replace", Text(38711, "Replace"), frReplace);
    add("ReplaceAll", Text(38712, "Replace All"), frReplaceAll);
  }
  add("Close", Text(38713, "Close"), 0);
  buttons->addStretch();
  // By now row counts the rows used, 4 for find and 6 for replace, so the buttons span the full
  // height.
  grid->addLayout(buttons, 0, 2, row, 1);
}

// The dialog has no Qt parent, so it must be freed here; its child widgets go with it.
TFindDialog::~TFindDialog() { delete FDialog; }

// Returns at once with the dialog still open; results arrive through the events. Each call puts
// the direction back to Down, while the check boxes keep their state.
bool TFindDialog::Execute() {
  SetOptions(Options() | frDown);
  if (!Title.empty()) FDialog->setWindowTitle(AnsiToQString(Title));
  FDialog->show();
  FDialog->raise();
  FDialog->activateWindow();
  FFind->setFocus();
  FFind->selectAll();
  return true;
}

void TFindDialog::CloseDialog() { FDialog->hide(); }

// What the user typed, every letter kept: a search or a replacement in
// Russian or Chinese finds and writes those letters, never a run of "?".
AnsiString TFindDialog::FindText() const { return QStringToKeptAnsi(FFind->text()); }
void TFindDialog::SetFindText(const AnsiString& Value) { FFind->setText(AnsiToQString(Value)); }

TFindOptions TFindDialog::Options() const {
  // Just the button bits come from FOptions: the user may have changed the other settings since
  // SetOptions.
  TFindOptions o = FOptions & (frFindNext | frReplace | frReplaceAll);
  if (FDown->isChecked()) o |= frDown;
  if (FMatchCase->isChecked()) o |= frMatchCase;
  if (FWholeWord->isChecked()) o |= frWholeWord;
  if (FSelectionOnly && FSelectionOnly->isChecked()) o |= frSelectionOnly;
  return o;
}

void TFindDialog::SetOptions(TFindOptions Value) {
  FOptions = Value;
  FDown->setChecked(Value & frDown);
  // Needed for Up: Qt ignores unchecking the checked button of an exclusive pair, so Down is
  // cleared only by checking Up.
  FUp->setChecked(!(Value & frDown));
  FMatchCase->setChecked(Value & frMatchCase);
  FWholeWord->setChecked(Value & frWholeWord);
  if (FSelectionOnly) FSelectionOnly->setChecked(Value & frSelectionOnly);
}

void TFindDialog::ButtonPressed(TFindOptions Button) {
  // Old button bits go first: Find Next after Replace All leaves frFindNext alone. Both replace
  // buttons share OnReplace, whose handler tells them apart by these bits.
  FOptions = (FOptions & ~(frFindNext | frReplace | frReplaceAll)) | Button;
  if (Button == frFindNext) {
    if (OnFind) OnFind(this);
  } else if (auto* r = dynamic_cast<TReplaceDialog*>(this); r && r->OnReplace) {
    r->OnReplace(this);
  }
}

// Passing true creates FReplace, which the two methods below use without a null test.
TReplaceDialog::TReplaceDialog(TComponent* AOwner) : TFindDialog(AOwner, true) {}

AnsiString TReplaceDialog::ReplaceText() const { return QStringToKeptAnsi(FReplace->text()); }
void TReplaceDialog::SetReplaceText(const AnsiString& Value) { FReplace->setText(AnsiToQString(Value)); }
