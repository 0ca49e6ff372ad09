#include "ui/main/NewProjectDialog.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>

#include <functional>
#include <iterator>
#include <memory>

#include "core/AppInfo.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/SharedDialogs.h"
#include "items/GroupFiles.h"
#include "sys/FileUtils.h"
#include "sys/UiServices.h"
#include "ui/main/NewProjectRecord.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace {

constexpr MessageId kFolderNotMade = 35011;
constexpr MessageId kBadName = 35107;
constexpr int kFieldLeft = 96;
constexpr int kFieldRight = 447;

template <class T>
T* Place(TfmNewProject* form, const char* name, int left, int top, int width, int height) {
  T* control = new T(form);
  control->SetName(name);
  control->SetParent(form);
  control->SetBounds(left, top, width, height);
  return control;
}

// Right-aligned up to its field, so a wider platform font grows it leftwards.
TLabel* PlaceFieldLabel(TfmNewProject* form, const char* name, const AnsiString& caption, int left, int fieldLeft,
                        int top) {
  TLabel* label = Place<TLabel>(form, name, left, top + 4, fieldLeft - 4 - left, 16);
  label->SetCaption(caption);
  if (label->Label()) label->Label()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

TEdit* PlaceEdit(TfmNewProject* form, const char* name, int left, int top, int width) {
  return Place<TEdit>(form, name, left, top, width, 24);
}

// The edits' change notice, also for texts set in code, as the dialog's
// set-up relies on.
void OnTextChange(TEdit* edit, std::function<void()> handler) {
  if (QLineEdit* line = edit->Edit())
    QObject::connect(line, &QLineEdit::textChanged, line, [handler] { VclGuarded(handler); });
}

}  // namespace

TfmNewProject::TfmNewProject(TComponent* AOwner) : TForm(AOwner) {
  SetName("fmNewProject");
  SetCaption(TextForLanguage("Novo projeto||New project"));
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  Position = poMainFormCenter;
  if (QMainWindow* w = Window()) {
    w->setFixedSize(463, 297);
    QFont font(QStringLiteral("Tahoma"));
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(13);
    w->setFont(font);
  }

  lbName = PlaceFieldLabel(this, "lbName", TextForLanguage("Nome:||Name:"), 4, kFieldLeft, 16);
  edName = PlaceEdit(this, "edName", kFieldLeft, 16, kFieldRight - kFieldLeft);
  lbFolder = PlaceFieldLabel(this, "lbFolder", TextForLanguage("Pasta:||Folder:"), 4, kFieldLeft, 48);
  edFolder = PlaceEdit(this, "edFolder", kFieldLeft, 48, 135);
  cbFolder = Place<TCheckBox>(this, "cbFolder", kFieldLeft + 145, 50, kFieldRight - kFieldLeft - 145, 20);
  cbFolder->SetCaption(TextForLanguage("Cria pasta para o projeto||Make a project folder"));
  cbFolder->SetChecked(true);
  lbPath = PlaceFieldLabel(this, "lbPath", TextForLanguage("Local:||Location:"), 4, kFieldLeft, 80);
  edPath = PlaceEdit(this, "edPath", kFieldLeft, 80, kFieldRight - 38 - kFieldLeft);
  // Only the chooser sets the location: typed text would never be used.
  if (QLineEdit* line = edPath->Edit()) line->setReadOnly(true);
  btPath = Place<TButton>(this, "btPath", kFieldRight - 32, 80, 32, 24);
  btPath->SetCaption("...");

  Bevel1 = Place<TBevel>(this, "Bevel1", 8, 128, 447, 2);
  Bevel1->SetShape(bsTopLine);
  Label2 = Place<TLabel>(this, "Label2", 0, 120, 463, 16);
  Label2->SetCaption(TextForLanguage("  Par\xE2metros gerais do projeto  ||  General project settings  "));
  if (QLabel* title = Label2->Label()) {
    // Opaque over the line, and only as wide as its text.
    title->setAutoFillBackground(true);
    const int width = title->sizeHint().width();
    Label2->SetBounds((463 - width) / 2, 120, width, 16);
  }

  lbDesc = PlaceFieldLabel(this, "lbDesc", TextForLanguage("Descri\xE7\xE3o:||Description:"), 4, kFieldLeft, 144);
  edDesc = PlaceEdit(this, "edDesc", kFieldLeft, 144, kFieldRight - kFieldLeft);
  lbResponsable = PlaceFieldLabel(this, "lbResponsable", TextForLanguage("Respons\xE1vel:||Responsible:"), 4, kFieldLeft, 176);
  edResponsable = PlaceEdit(this, "edResponsable", kFieldLeft, 176, kFieldRight - kFieldLeft);
  lbCompany = PlaceFieldLabel(this, "lbCompany", TextForLanguage("Empresa:||Company:"), 4, kFieldLeft, 208);
  edCompany = PlaceEdit(this, "edCompany", kFieldLeft, 208, 220);
  lbVersion = PlaceFieldLabel(this, "lbVersion", TextForLanguage("Vers\xE3o:||Version:"), kFieldLeft + 224, kFieldRight - 54, 208);
  edVersion = PlaceEdit(this, "edVersion", kFieldRight - 54, 208, 54);
  edVersion->SetText("1.0");

  btCancel = Place<TButton>(this, "btCancel", kFieldRight - 166, 258, 80, 27);
  btCancel->SetCaption(TextForLanguage("Cancela||Cancel"));
  btCancel->ModalResult = mrCancel;
  btConfirm = Place<TButton>(this, "btConfirm", kFieldRight - 80, 258, 80, 27);
  btConfirm->SetCaption(TextForLanguage("Confirma||Confirm"));
  btConfirm->ModalResult = mrOk;
  btConfirm->SetEnabled(false);
  // Enter in any field confirms once the parameters are in, as in every other dialog.
  btConfirm->SetDefault(true);

  cbFolder->OnClick = [this](TObject* s) { cbFolderClick(s); };
  btPath->OnClick = [this](TObject* s) { btPathClick(s); };
  btConfirm->OnClick = [this](TObject* s) { btConfirmClick(s); };
  OnTextChange(edName, [this] { edNameChange(edName); });
  OnTextChange(edPath, [this] { edNameChange(edPath); });
  // Confirm follows the four fields whatever order they are filled in.
  for (TEdit* field : {edDesc, edResponsable, edCompany, edVersion})
    OnTextChange(field, [this, field] { edResponsableChange(field); });

  // The location edit comes last, after the buttons.
  QWidget* order[] = {edName->Widget(),   edFolder->Widget(), cbFolder->Widget(),      btPath->Widget(),
                      edDesc->Widget(),   edResponsable->Widget(), edCompany->Widget(), edVersion->Widget(),
                      btCancel->Widget(), btConfirm->Widget(), edPath->Widget()};
  for (std::size_t i = 1; i < std::size(order); ++i) QWidget::setTabOrder(order[i - 1], order[i]);
}

void TfmNewProject::cbFolderClick(TObject*) {
  const bool own = cbFolder->Checked();
  edFolder->SetEnabled(own);
  lbFolder->SetEnabled(own);
  edFolder->SetText(own ? edName->Text() : AnsiString());
}

void TfmNewProject::edNameChange(TObject*) { edFolder->SetText(cbFolder->Checked() ? edName->Text() : AnsiString()); }

void TfmNewProject::btPathClick(TObject*) {
  TFileDialogOptions options(TFileDialog::NewProjectLocation);
  options.InitialDir = LocationPath;
  options.NoNewFolder = true;
  AnsiString chosen;
  if (!UiServices().SelectFolderDialog(options, chosen) || !DirectoryExists(chosen)) return;
  LocationPath = IncludeTrailingPathDelimiter(chosen);
  edPath->SetText(LocationPath);
}

void TfmNewProject::edResponsableChange(TObject*) {
  btConfirm->SetEnabled(!edVersion->Text().empty() && !edCompany->Text().empty() &&
                        !edResponsable->Text().empty() && !edDesc->Text().empty());
}

void TfmNewProject::btConfirmClick(TObject*) {
  // The name becomes a file name and the folder a folder inside the
  // location: neither may climb out of it or hold what a path cannot.
  if (CheckNameFormat(edName->Text()) == 0 && (!cbFolder->Checked() || CheckNameFormat(edFolder->Text()) == 0))
    return;
  SetModalResult(mrNone);
  ShowMessageById(kBadName);
}

MessageId ExecuteNewProjectDialog(TOrvantaNewProject& params, const AnsiString& proposedName,
                                  const AnsiString& proposedLocation, bool& cancelled) {
  MessageId result = 0;
  TComponent* owner = Application ? Application->MainForm() : nullptr;
  std::unique_ptr<TfmNewProject> dialog(new TfmNewProject(owner));
  dialog->LocationPath = proposedLocation;
  dialog->edName->SetText(proposedName);
  dialog->edCompany->SetText(GetAppInfo()->CompanyName);
  dialog->edPath->SetText(proposedLocation);
  dialog->edName->SetFocus();
  cancelled = dialog->ShowModal() == mrCancel;
  if (cancelled) return result;

  AnsiString filter;
  AnsiString extension;
  BuildFileFilter(filter, extension);
  params.Name = dialog->edName->Text();
  AnsiString path = dialog->LocationPath;
  if (dialog->cbFolder->Checked()) {
    const AnsiString folder = dialog->LocationPath + dialog->edFolder->Text();
    // Made in the location held as a save holds it: a link another user
    // planted on the way leads nowhere.
    std::shared_ptr<TFolderHold> location;
    MessageId refused = TProjectFileManager::HoldFolderOf(folder, location);
    if (refused == 0 && location) refused = TProjectFileManager::FolderMayBeMadeIn(*location, dialog->LocationPath);
    if (refused == kMsgFolderReplaceable)
      result = refused;
    else if (!CreateDir(folder))
      result = kFolderNotMade;
    path = folder + "/";
  }
  params.FilePath = path + params.Name + extension;
  params.Company = dialog->edCompany->Text();
  params.Description = dialog->edDesc->Text();
  params.Responsible = dialog->edResponsable->Text();
  params.Version = dialog->edVersion->Text();
  return result;
}
