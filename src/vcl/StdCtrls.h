// Standard controls: labels, buttons, check boxes, combo boxes and group
// boxes, each a Qt widget.
#pragma once

#include "vcl/Controls.h"
#include "vcl/Hints.h"

class QLabel;
class QPushButton;
class QCheckBox;
class QComboBox;
class QGroupBox;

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

// The item texts of a list control (combo box, radio group), with the string
// list operations the system's code uses on them. Its own small base: the
// system layer's TStrings brings a TNotifyEvent that differs from the VCL's.
class TItemStrings {
 public:
  TItemStrings() = default;
  TItemStrings(const TItemStrings&) = delete;
  TItemStrings& operator=(const TItemStrings&) = delete;
  virtual ~TItemStrings() = default;

  virtual int Count() const = 0;
  virtual AnsiString Strings(int Index) const = 0;
  virtual void SetStrings(int Index, const AnsiString& S) = 0;
  virtual void Insert(int Index, const AnsiString& S) = 0;
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;
  int Add(const AnsiString& S) {
    Insert(Count(), S);
    return Count() - 1;
  }
  int IndexOf(const AnsiString& S) const;
  AnsiString operator[](int Index) const { return Strings(Index); }

 protected:
  // Raises EStringListError for an index outside 0..Limit-1.
  void CheckIndex(int Index, int Limit) const;
};

class TCustomComboBox;

// The items of a combo box, kept in the Qt widget itself.
class TComboBoxStrings : public TItemStrings {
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
  TItemStrings* Items() const { return FItems; }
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
