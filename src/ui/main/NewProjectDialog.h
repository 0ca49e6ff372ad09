// The new-project dialog: the project's name, its own folder, the location
// it goes into and its four general parameters. The dialog itself makes
// nothing on disk; ExecuteNewProjectDialog shows it, makes the folder and
// fills the caller's record.
#pragma once

#include "core/MessageTexts.h"
#include "vcl/Forms.h"

class TBevel;
class TButton;
class TCheckBox;
class TEdit;
class TLabel;
class TOrvantaNewProject;

class TfmNewProject : public TForm {
 public:
  explicit TfmNewProject(TComponent* AOwner);

  TLabel* lbName;
  TEdit* edName;
  TLabel* lbFolder;
  TEdit* edFolder;
  TCheckBox* cbFolder;
  TLabel* lbPath;
  TEdit* edPath;
  TButton* btPath;
  TBevel* Bevel1;
  TLabel* Label2;
  TLabel* lbDesc;
  TEdit* edDesc;
  TLabel* lbResponsable;
  TEdit* edResponsable;
  TLabel* lbCompany;
  TEdit* edCompany;
  TLabel* lbVersion;
  TEdit* edVersion;
  TButton* btCancel;
  TButton* btConfirm;

  // Where the project goes, ending in a path delimiter. Only the caller and
  // the chooser set it: the location edit merely shows it.
  AnsiString LocationPath;

  void cbFolderClick(TObject* Sender);
  void edNameChange(TObject* Sender);
  void btPathClick(TObject* Sender);
  void edResponsableChange(TObject* Sender);
  void btConfirmClick(TObject* Sender);
};

// Shows the dialog over the main form with the proposals and, after Confirm,
// fills `params` (Name, FilePath, Company, Description, Responsible, Version)
// and makes the project's own folder when asked. `cancelled` tells whether
// the user gave up (the record is then untouched). 0, or 35011 when the
// project's folder could not be made (the record is filled all the same).
MessageId ExecuteNewProjectDialog(TOrvantaNewProject& params, const AnsiString& proposedName,
                                  const AnsiString& proposedLocation, bool& cancelled);
