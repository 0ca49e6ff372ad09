// The directory chooser: a list of names filled by its caller, of which the
// user picks one; the answer is the base path with that name appended.
#pragma once

#include "vcl/Forms.h"

class TListBox;
class TPanel;
class TButton;

class TfmDirList : public TForm {
 public:
  explicit TfmDirList(TComponent* AOwner);

  TListBox* ListBox1;
  TPanel* GridPanel1;
  TButton* btCancel;
  TButton* btConfirm;

  // Put in front of the chosen entry as it stands: a separator, if one is
  // wanted, belongs at its end.
  AnsiString BasePath;
  // Set only when the user confirms an entry.
  AnsiString SelectedPath;

  void ListBox1Click(TObject* Sender);
  void btConfirmClick(TObject* Sender);
};
