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

// The key Software\company\package\version\installation\subName, asking
// the user in the selector where a level holds several entries
// (FindInstallationKey; a hidden run asks nobody and takes the last).
AnsiString SelectRegistryKey(const AnsiString& company, const AnsiString& package, const AnsiString& subName,
                             int& error, const AnsiString& saidGone = AnsiString());
