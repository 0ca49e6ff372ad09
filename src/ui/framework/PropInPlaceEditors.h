// The three controls the property grid lays over the value cell of its
// selected row: a drop-down list, a text box and a small button. They know
// nothing of rows or items; they show a value, let the user change it and ask
// their owner, through events, to take it or to move to another row.
#pragma once

#include <cstdint>
#include <functional>

#include "vcl/Buttons.h"
#include "vcl/StdCtrls.h"

// `moved` is true on entry; the owner sets whether it moved.
using TRowMoveEvent = std::function<void(bool& moved)>;
// Sees every key first; may change or clear it.
using TKeyPreviewEvent = std::function<void(WORD& key, TShiftState shift)>;
// `accept` is false on entry; the owner sets it to take the value.
using TValueAcceptEvent = std::function<void(bool& accept)>;

class TPropInPlaceButton : public TSpeedButton {
 public:
  explicit TPropInPlaceButton(TComponent* AOwner);
  // Up and Down ask for the previous or next row instead of reaching the button.
  void WndProc(TMessage& Message);

  TRowMoveEvent OnNextRow;
  TRowMoveEvent OnPrevRow;
};

class TPropInPlaceCBox : public TCustomComboBox {
 public:
  explicit TPropInPlaceCBox(TComponent* AOwner);
  // An index not below the item count selects nothing. The keyboard focus
  // stays where it is: the grid gives it to the box when the user is there.
  void ShowWithIndex(int index);
  int HideAndGetIndex();
  void KeyDown(WORD& Key, TShiftState Shift) override;

  TRowMoveEvent OnNextRow;
  TRowMoveEvent OnPrevRow;
  TKeyPreviewEvent OnKeyPreview;
};

// Value kinds of the text box.
enum : int { ivkText = 1, ivkInteger = 2, ivkHex = 3, ivkReal = 4, ivkPassword = 13 };

class TPropInPlaceEdit : public TCustomEdit {
 public:
  explicit TPropInPlaceEdit(TComponent* AOwner);

  void ShowTextValue(const AnsiString& text);
  void ShowPasswordValue(const AnsiString& text);
  void ShowIntValue(std::int32_t value);
  void ShowHexValue(std::int32_t value);
  void ShowFloatValue(double value);
  // Judges the text by the kind of the last show and offers a valid value to
  // OnAccept; a refused or invalid text goes back to the accepted one.
  void ApplyValue(bool& taken);

  void KeyDown(WORD& Key, TShiftState Shift) override;
  void KeyPress(char& Key) override;
  void DoExit() override;

  std::int32_t IntValue = 0;
  double FloatValue = 0;
  int ValueKind = ivkText;
  AnsiString AcceptedText;

  TValueAcceptEvent OnAccept;
  TRowMoveEvent OnNextRow;
  TRowMoveEvent OnPrevRow;
  TKeyPreviewEvent OnKeyPreview;

 private:
  void ShowAs(int kind, const AnsiString& text);
};
