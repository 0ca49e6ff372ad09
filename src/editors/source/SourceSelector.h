// The New POU dialog: the name of a new program, function or function block
// and the language of its code body (1 ladder, 2 ST, 3 C).
#pragma once

#include "vcl/Forms.h"

class TButton;
class TComboBox;
class TEdit;
class TLabel;

class TfmSourceSelector : public TForm {
 public:
  // `pouType` chooses the title (11510 program, 11610 function, 11620
  // function block, none otherwise); `name` is proposed in the name field.
  TfmSourceSelector(TComponent* AOwner, int pouType, const AnsiString& name);

  // Takes the name and the language as the dialog closes, however it closes;
  // the caller reads them only after Confirma.
  void FormCloseQuery(TObject* Sender, bool& CanClose);

  TLabel* Label1 = nullptr;
  TComboBox* ComboBox1 = nullptr;
  TButton* BitBtn1 = nullptr;  // Confirma
  TButton* BitBtn2 = nullptr;  // Cancela
  TButton* BitBtn3 = nullptr;  // Help, without action
  TLabel* Label2 = nullptr;
  TEdit* Edit1 = nullptr;
  // Shown while LD is chosen: a ladder body cannot be opened or edited here.
  TLabel* LabelLadder = nullptr;
  // Why Confirma is greyed (empty while the name can be taken).
  TLabel* LabelReason = nullptr;

  AnsiString ChosenName;
  int ChosenLanguage = 2;

 private:
  // A POU needs a name it can be declared by: Confirma waits for one.
  void NameChanged();
};

// Why `name` cannot name a new POU, as the dialog says it; empty when it can
// (or is empty).
AnsiString PouNameRefusal(const AnsiString& name);

// Shows the dialog modally over the main form: the language code with the
// chosen name in `name`, or 0 with `name` untouched.
int SelectPouSource(int pouType, AnsiString& name);
