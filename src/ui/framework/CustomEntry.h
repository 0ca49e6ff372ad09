// The one-line value entry dialog (passwords and the like).
#pragma once

#include "vcl/Forms.h"

class TEdit;
class TLabel;
class TButton;

class TfmCustomEntry : public TForm {
 public:
  explicit TfmCustomEntry(TComponent* AOwner);
  TEdit* edValue;
  TLabel* lbDesc;
  TButton* Button1;
  TButton* Button2;
};

// Flag 1 shows `value` in the field, flag 2 masks the input with "#". True
// with the typed text in `value` when confirmed; `value` is untouched otherwise.
bool ShowEntryDialog(const AnsiString& caption, const AnsiString& prompt, int flags, AnsiString& value);
