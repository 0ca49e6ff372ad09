// The modeless find and replace dialogs. They stay open while the user works
// in the text; every press of Find Next, Replace or Replace All fires the
// dialog's event with the dialog's text and options as they stand. Controls
// carry object names (FindText, ReplaceText, Up, Down, MatchCase, WholeWord,
// SelectionOnly, FindNext, Replace, ReplaceAll, Close) for tests and
// accessibility.
#pragma once

#include "vcl/Classes.h"

class QDialog;
class QLineEdit;
class QCheckBox;
class QRadioButton;
class QPushButton;

// A set of these bits.
enum : unsigned {
  frDown = 0x1,
  frFindNext = 0x8,
  frMatchCase = 0x4,
  frWholeWord = 0x2,
  frReplace = 0x10,
  frReplaceAll = 0x20,
  // The replace dialog's own: Replace All stays inside the selection.
  frSelectionOnly = 0x40,
};
using TFindOptions = unsigned;

class TFindDialog : public TComponent {
 public:
  explicit TFindDialog(TComponent* AOwner);
  ~TFindDialog() override;
  // Shows the dialog (modeless) and returns at once; the options get frDown.
  bool Execute();
  void CloseDialog();
  AnsiString FindText() const;
  void SetFindText(const AnsiString& Value);
  TFindOptions Options() const;
  void SetOptions(TFindOptions Value);
  QDialog* Dialog() const { return FDialog; }
  AnsiString Title;
  TNotifyEvent OnFind;

 protected:
  TFindDialog(TComponent* AOwner, bool WithReplace);
  void ButtonPressed(TFindOptions Button);

  QDialog* FDialog;
  QLineEdit* FFind;
  QLineEdit* FReplace = nullptr;
  QRadioButton* FUp;
  QRadioButton* FDown;
  QCheckBox* FMatchCase;
  QCheckBox* FWholeWord;
  QCheckBox* FSelectionOnly = nullptr;
  TFindOptions FOptions = frDown;
};

class TReplaceDialog : public TFindDialog {
 public:
  explicit TReplaceDialog(TComponent* AOwner);
  AnsiString ReplaceText() const;
  void SetReplaceText(const AnsiString& Value);
  TNotifyEvent OnReplace;
};
