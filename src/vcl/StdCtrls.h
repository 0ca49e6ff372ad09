// Standard controls: labels, buttons, check boxes, combo boxes and group
// boxes, each a Qt widget.
#pragma once

#include "sys/StringList.h"

#include "vcl/Controls.h"
#include "vcl/Hints.h"
#include "vcl/KeyCodes.h"

class QLabel;
class QListWidget;
class QPushButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

class TCustomLabel : public TControl, public THintProperty {
 public:
  explicit TCustomLabel(TComponent* AOwner);
  ~TCustomLabel() override;
  QLabel* Label() const;
  // On, the label is never narrower than its caption.
  bool AutoSize = true;
  void FitCaption();

 protected:
  void CaptionChanged() override;
  void HintChanged() override { ApplyToolTip(Widget()); }

 private:
  struct TCaptionWidth;
  std::unique_ptr<TCaptionWidth> FMeasured;
};
class TLabel : public TCustomLabel {
 public:
  using TCustomLabel::TCustomLabel;
};

class TCustomButton : public TWinControl, public THintProperty {
 public:
  explicit TCustomButton(TComponent* AOwner);
  QPushButton* Button() const;
  // A non-zero result ends the modal showing of the button's form with it.
  int ModalResult = 0;
  // Pressed by Enter (Default) or Escape (Cancel) anywhere in its form.
  bool Default() const { return FDefault; }
  void SetDefault(bool Value);
  bool Cancel = false;
  void Click() override;

 protected:
  void CaptionChanged() override;
  void HintChanged() override { ApplyToolTip(Widget()); }

 private:
  bool FDefault = false;
};
class TButton : public TCustomButton {
 public:
  using TCustomButton::TCustomButton;
};

// A push button that may carry a picture beside its caption; without one it
// is an ordinary button.
class TBitBtn : public TButton {
 public:
  using TButton::TButton;
};


class TCustomCheckBox : public TWinControl, public THintProperty {
 public:
  explicit TCustomCheckBox(TComponent* AOwner);
  bool Checked() const;
  // A change of state made here clicks the box, as the user's click does.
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
  // Setting the text clears Modified, as in the VCL.
  void SetText(const AnsiString& Value);
  QLineEdit* Edit() const;

  // '\0' shows the text in clear; any other character masks every character.
  char PasswordChar() const { return FPasswordChar; }
  void SetPasswordChar(char Value);
  int MaxLength() const;  // 0: no limit
  void SetMaxLength(int Value);
  // Whether the user changed the text since it was last set.
  bool Modified() const;
  void SetModified(bool Value);
  bool AutoSelect = true;  // select the whole text when the focus arrives
  void SelectAll();

  TKeyEvent OnKeyDown;
  TKeyPressEvent OnKeyPress;
  TNotifyEvent OnExit;

  // Every key reaches KeyDown first; a key left non-zero that types a
  // character then reaches KeyPress, and a character left non-zero reaches
  // the edit box.
  virtual void KeyDown(WORD& Key, TShiftState Shift);
  virtual void KeyPress(char& Key);
  virtual void DoExit();
  // Typed text reaches whoever takes it on leaving the field.
  void CommitPendingEdit() override;

 protected:
  void HintChanged() override { ApplyToolTip(Widget()); }

 private:
  char FPasswordChar = '\0';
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
  void* Objects(int Index) const override;
  void SetObjects(int Index, void* Obj) override;
  void Insert(int Index, const AnsiString& S) override;
  void Delete(int Index) override;
  void Clear() override;

 private:
  QComboBox* Box() const;
  TCustomComboBox* FOwner;
};

enum TComboBoxStyle { csDropDown, csDropDownList };

class TCustomComboBox : public TWinControl, public THintProperty {
 public:
  explicit TCustomComboBox(TComponent* AOwner);
  ~TCustomComboBox() override;
  TStrings* Items() const { return FItems; }
  // The text in the edit field.
  AnsiString Text() const;
  void SetText(const AnsiString& Value);
  int ItemIndex() const;
  // Any negative index selects nothing.
  void SetItemIndex(int Value);
  QComboBox* ComboBox() const;

  // csDropDownList: no edit field, only the items can be chosen.
  TComboBoxStyle Style() const { return FStyle; }
  void SetStyle(TComboBoxStyle Value);
  bool DroppedDown() const;
  void SetDroppedDown(bool Value);

  // Fired when the user chooses an item, not when the program sets one.
  TNotifyEvent OnChange;
  TKeyEvent OnKeyDown;
  // Every key reaches KeyDown first; a key left at 0 goes no further.
  virtual void KeyDown(WORD& Key, TShiftState Shift);

 protected:
  void HintChanged() override { ApplyToolTip(Widget()); }

 private:
  TComboBoxStrings* FItems;
  TComboBoxStyle FStyle = csDropDown;
};
class TComboBox : public TCustomComboBox {
 public:
  using TCustomComboBox::TCustomComboBox;
};

class TCustomListBox;

// The items of a list box, kept in the Qt widget itself.
class TListBoxStrings : public TStrings {
 public:
  explicit TListBoxStrings(TCustomListBox* Owner) : FOwner(Owner) {}
  int Count() const override;
  AnsiString Strings(int Index) const override;
  void SetStrings(int Index, const AnsiString& S) override;
  void Insert(int Index, const AnsiString& S) override;
  void Delete(int Index) override;
  void Clear() override;

 private:
  QListWidget* List() const;
  TCustomListBox* FOwner;
};

// A single-selection list of texts.
class TCustomListBox : public TWinControl, public THintProperty {
 public:
  explicit TCustomListBox(TComponent* AOwner);
  ~TCustomListBox() override;
  TStrings* Items() const { return FItems; }
  int ItemIndex() const;  // -1: nothing selected
  void SetItemIndex(int Value);
  QListWidget* ListWidget() const;
  TNotifyEvent OnDblClick;

  // While one lives, selection changes are the program's, not the user's.
  class TSelectionByCode {
   public:
    explicit TSelectionByCode(TCustomListBox* Box) : FBox(Box) { ++FBox->FSettingSelection; }
    ~TSelectionByCode() { --FBox->FSettingSelection; }
    TSelectionByCode(const TSelectionByCode&) = delete;
    TSelectionByCode& operator=(const TSelectionByCode&) = delete;

   private:
    TCustomListBox* FBox;
  };

 protected:
  void HintChanged() override { ApplyToolTip(Widget()); }

 private:
  TListBoxStrings* FItems;
  int FSettingSelection = 0;
};
class TListBox : public TCustomListBox {
 public:
  using TCustomListBox::TCustomListBox;
};

// A list box whose items each carry a check box. Only the user's checking
// fires OnClickCheck; Checked set here, and items added, fire nothing.
class TCheckListBox : public TCustomListBox {
 public:
  explicit TCheckListBox(TComponent* AOwner);
  bool Checked(int Index) const;
  void SetChecked(int Index, bool Value);
  TNotifyEvent OnClickCheck;

 private:
  int FCheckingByCode = 0;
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
