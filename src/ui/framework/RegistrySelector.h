// Finds the registry key of one installation of an installed package, asking
// the user to choose where several versions or installations are registered.
#pragma once

#include "vcl/Forms.h"

class TButton;
class TListBox;
class TPanel;
class TStrings;

class TfmRegistrySelector : public TForm {
 public:
  // The entries are copied; the last one is selected.
  TfmRegistrySelector(TComponent* AOwner, const AnsiString& caption, const TStrings& entries);
  // The selected entry; `entry` is untouched when nothing is selected.
  void GetSelectedEntry(AnsiString& entry) const;

  TListBox* ListBox1;
  TPanel* Panel1;
  TButton* Button1;
  TButton* Button2;

 private:
  void FormClose(TObject* Sender, TCloseAction& Action);
  void ListBox1DblClick(TObject* Sender);
};

// The key Software\company\package\version\installation\subName. `error`:
// 0; 15011 without the package (message parameter 0 = package); 15351 a key
// that cannot be listed; 15352 no version or installation; 15010 a cancelled
// choice; -1 when the result key is missing (its path is still returned).
AnsiString SelectRegistryKey(const AnsiString& company, const AnsiString& package, const AnsiString& subName,
                             int& error);
