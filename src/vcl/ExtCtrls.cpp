#include "vcl/ExtCtrls.h"

#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include "vcl/QtText.h"

AnsiString TRadioGroupStrings::Strings(int Index) const {
  CheckIndex(Index, Count() - 1);
  return FTexts[static_cast<size_t>(Index)];
}

void TRadioGroupStrings::SetStrings(int Index, const AnsiString& S) {
  CheckIndex(Index, Count() - 1);
  FTexts[static_cast<size_t>(Index)] = S;
  if (QRadioButton* b = FOwner->Button(Index)) b->setText(AnsiToQString(S));
}

void TRadioGroupStrings::Insert(int Index, const AnsiString& S) {
  CheckIndex(Index, Count());
  FTexts.insert(FTexts.begin() + Index, S);
  FOwner->Rebuild(FTexts);
}

void TRadioGroupStrings::Delete(int Index) {
  CheckIndex(Index, Count() - 1);
  FTexts.erase(FTexts.begin() + Index);
  FOwner->Rebuild(FTexts);
}

void TRadioGroupStrings::Clear() {
  FTexts.clear();
  FOwner->Rebuild(FTexts);
}

TCustomRadioGroup::TCustomRadioGroup(TComponent* AOwner) : TCustomGroupBox(AOwner) {
  FLayout = new QVBoxLayout(GroupBox());
  FItems = new TRadioGroupStrings(this);
}

TCustomRadioGroup::~TCustomRadioGroup() { delete FItems; }

QRadioButton* TCustomRadioGroup::Button(int Index) const {
  if (Index < 0 || Index >= static_cast<int>(FButtons.size()) || !Widget()) return nullptr;
  return FButtons[static_cast<size_t>(Index)];
}

void TCustomRadioGroup::Rebuild(const std::vector<AnsiString>& Texts) {
  if (!Widget()) return;
  const int checked = ItemIndex();
  for (QRadioButton* b : FButtons) delete b;
  FButtons.clear();
  for (const AnsiString& t : Texts) {
    auto* b = new QRadioButton(AnsiToQString(t), GroupBox());
    FLayout->addWidget(b);
    FButtons.push_back(b);
  }
  if (checked >= 0 && checked < static_cast<int>(FButtons.size())) FButtons[static_cast<size_t>(checked)]->setChecked(true);
}

int TCustomRadioGroup::ItemIndex() const {
  if (!Widget()) return -1;
  for (size_t i = 0; i < FButtons.size(); ++i) {
    if (FButtons[i]->isChecked()) return static_cast<int>(i);
  }
  return -1;
}

void TCustomRadioGroup::SetItemIndex(int Value) {
  if (QRadioButton* b = Button(Value)) b->setChecked(true);
}

// ---- panel ----------------------------------------------------------------------

TCustomPanel::TCustomPanel(TComponent* AOwner) : TWinControl(AOwner) {
  auto* l = new QLabel;
  l->setFrameStyle(QFrame::Panel | QFrame::Raised);
  l->setAlignment(Qt::AlignCenter);
  SetWidget(l);
}

QLabel* TCustomPanel::Label() const { return static_cast<QLabel*>(Widget()); }

void TCustomPanel::CaptionChanged() {
  if (Label()) Label()->setText(AnsiToQString(Caption()));
}
