// Standard controls: labels, buttons, check boxes, combo boxes and group
// boxes, each a Qt widget.
#pragma once

#include "sys/StringList.h"

#include "vcl/Controls.h"
#include "vcl/Hints.h"

class QLabel;
class QPushButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

class TCustomLabel : public TControl, public THintProperty {
 public:
  explicit TCustomLabel(TComponent* AOwner);
  QLabel* Label() const;

 protected:
  void CaptionChanged() override;
  void HintChanged() override { ApplyToolTip(Widget()); }
};
class TLabel : public TCustomLabel {
 public:
  using TCustomLabel::TCustomLabel;
};

class TCustomButton : public TWinControl, public THintProperty {
 public:
  explicit TCustomButton(TComponent* AOwner);
  QPushButton* Button() const;

 protected:
  void CaptionChanged() override;
  void HintChanged() override { ApplyToolTip(Widget()); }
};
class TButton : public TCustomButton {
 public:
  using TCustomButton::TCustomButton;
};

class TCustomCheckBox : public TWinControl, public THintProperty {
 public:
  explicit TCustomCheckBox(TComponent* AOwner);
  bool Checked() const;
  void SetChecked(bool Value);
  QCheckBox* CheckBox() const;

 protected:
  void CaptionChanged() override;
  void HintChanged() override { ApplyToolTip(Widget()); }
};
class TCheckBox : public TCustomCheckBox {
 public:
  using TCustomCheckBox::TCustomCheckBox;
};

// A one-line edit field.
class TCustomEdit : public TWinControl, public THintProperty {
 public:
  explicit TCustomEdit(TComponent* AOwner);
  AnsiString Text() const;
  void SetText(const AnsiString& Value);
  QLineEdit* Edit() const;

 protected:
  void HintChanged() override { ApplyToolTip(Widget()); }
};
class TEdit : public TCustomEdit {
 public:
  using TCustomEdit::TCustomEdit;
};

// A label that is a window of its own.
class TCustomStaticText : public TWinControl, public THintProperty {
 public:
  explicit TCustomStaticText(TComponent* AOwner);
  QLabel* Label() const;

 protected:
  void CaptionChanged() override;
  void HintChanged() override { ApplyToolTip(Widget()); }
};
class TStaticText : public TCustomStaticText {
 public:
  using TCustomStaticText::TCustomStaticText;
};

class TCustomComboBox;

// The items of a combo box, kept in the Qt widget itself.
class TComboBoxStrings : public TStrings {
 public:
  explicit TComboBoxStrings(TCustomComboBox* Owner) : FOwner(Owner) {}
  int Count() const override;
  AnsiString Strings(int Index) const override;
  void SetStrings(int Index, const AnsiString& S) override;
  void Insert(int Index, const AnsiString& S) override;
  void Delete(int Index) override;
  void Clear() override;

 private:
  QComboBox* Box() const;
  TCustomComboBox* FOwner;
};

class TCustomComboBox : public TWinControl, public THintProperty {
 public:
  explicit TCustomComboBox(TComponent* AOwner);
  ~TCustomComboBox() override;
  TStrings* Items() const { return FItems; }
  // The text in the edit field.
  AnsiString Text() const;
  void SetText(const AnsiString& Value);
  int ItemIndex() const;
  void SetItemIndex(int Value);
  QComboBox* ComboBox() const;

 protected:
  void HintChanged() override { ApplyToolTip(Widget()); }

 private:
  TComboBoxStrings* FItems;
};
class TComboBox : public TCustomComboBox {
 public:
  using TCustomComboBox::TCustomComboBox;
};

class TCustomGroupBox : public TWinControl, public THintProperty {
 public:
  explicit TCustomGroupBox(TComponent* AOwner);
  QGroupBox* GroupBox() const;

 protected:
  void CaptionChanged() override;
  void HintChanged() override { ApplyToolTip(Widget()); }
};
class TGroupBox : public TCustomGroupBox {
 public:
  using TCustomGroupBox::TCustomGroupBox;
};
