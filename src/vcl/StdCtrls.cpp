#include "vcl/StdCtrls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "sys/SysUtils.h"
#include "vcl/QtText.h"

void THintProperty::ApplyToolTip(QWidget* W) const {
  if (W) W->setToolTip(AnsiToQString(FHint));
}

TCustomLabel::TCustomLabel(TComponent* AOwner) : TControl(AOwner) { SetWidget(new QLabel); }

QLabel* TCustomLabel::Label() const { return static_cast<QLabel*>(Widget()); }

void TCustomLabel::CaptionChanged() {
  if (Label()) Label()->setText(AnsiToQString(Caption()));
}

TCustomButton::TCustomButton(TComponent* AOwner) : TWinControl(AOwner) {
  auto* b = new QPushButton;
  SetWidget(b);
  QObject::connect(b, &QPushButton::clicked, b, [this] { Click(); });
}

QPushButton* TCustomButton::Button() const { return static_cast<QPushButton*>(Widget()); }

void TCustomButton::CaptionChanged() {
  if (Button()) Button()->setText(AnsiToQString(Caption()));
}

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
  auto* b = new QCheckBox;
  SetWidget(b);
  QObject::connect(b, &QCheckBox::clicked, b, [this] { Click(); });
}

QCheckBox* TCustomCheckBox::CheckBox() const { return static_cast<QCheckBox*>(Widget()); }

bool TCustomCheckBox::Checked() const { return CheckBox() && CheckBox()->isChecked(); }

void TCustomCheckBox::SetChecked(bool Value) {
  if (CheckBox()) CheckBox()->setChecked(Value);
}

void TCustomCheckBox::CaptionChanged() {
  if (CheckBox()) CheckBox()->setText(AnsiToQString(Caption()));
}

// ---- edit and static text ----------------------------------------------------

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new QLineEdit); }

QLineEdit* TCustomEdit::Edit() const { return static_cast<QLineEdit*>(Widget()); }

AnsiString TCustomEdit::Text() const { return Edit() ? QStringToAnsi(Edit()->text()) : AnsiString(); }

void TCustomEdit::SetText(const AnsiString& Value) {
  if (Edit()) Edit()->setText(AnsiToQString(Value));
}

TCustomStaticText::TCustomStaticText(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new QLabel); }

QLabel* TCustomStaticText::Label() const { return static_cast<QLabel*>(Widget()); }

void TCustomStaticText::CaptionChanged() {
  if (Label()) Label()->setText(AnsiToQString(Caption()));
}

// ---- combo box ------------------------------------------------------------------

QComboBox* TComboBoxStrings::Box() const { return FOwner->ComboBox(); }

int TComboBoxStrings::Count() const { return Box() ? Box()->count() : 0; }

AnsiString TComboBoxStrings::Strings(int Index) const {
  CheckIndex(Index, Count() - 1);
  return QStringToAnsi(Box()->itemText(Index));
}

void TComboBoxStrings::SetStrings(int Index, const AnsiString& S) {
  CheckIndex(Index, Count() - 1);
  Box()->setItemText(Index, AnsiToQString(S));
}

void TComboBoxStrings::Insert(int Index, const AnsiString& S) {
  CheckIndex(Index, Count());
  Box()->insertItem(Index, AnsiToQString(S));
}

void TComboBoxStrings::Delete(int Index) {
  CheckIndex(Index, Count() - 1);
  Box()->removeItem(Index);
}

void TComboBoxStrings::Clear() {
  if (Box()) Box()->clear();
}

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TWinControl(AOwner) {
  auto* box = new QComboBox;
  box->setEditable(true);
  // Items do not change the edit text by themselves, as in the VCL.
  box->setInsertPolicy(QComboBox::NoInsert);
  SetWidget(box);
  FItems = new TComboBoxStrings(this);
}

TCustomComboBox::~TCustomComboBox() { delete FItems; }

QComboBox* TCustomComboBox::ComboBox() const { return static_cast<QComboBox*>(Widget()); }

AnsiString TCustomComboBox::Text() const {
  return ComboBox() ? QStringToAnsi(ComboBox()->currentText()) : AnsiString();
}

void TCustomComboBox::SetText(const AnsiString& Value) {
  if (ComboBox()) ComboBox()->setEditText(AnsiToQString(Value));
}

int TCustomComboBox::ItemIndex() const { return ComboBox() ? ComboBox()->currentIndex() : -1; }

void TCustomComboBox::SetItemIndex(int Value) {
  if (ComboBox()) ComboBox()->setCurrentIndex(Value);
}

// ---- group box ------------------------------------------------------------------

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new QGroupBox); }

QGroupBox* TCustomGroupBox::GroupBox() const { return static_cast<QGroupBox*>(Widget()); }

void TCustomGroupBox::CaptionChanged() {
  if (GroupBox()) GroupBox()->setTitle(AnsiToQString(Caption()));
}
