#include "ui/framework/RegistrySelector.h"

#include <QMainWindow>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/HeadlessEcho.h"
#include "core/InstallKeys.h"
#include "core/MessageTexts.h"
#include "sys/StringList.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace {

// The caption's one "%s" takes the package name; any other conversion in a
// translated text is shown as it stands instead of reading a missing argument.
AnsiString FormatChoiceCaption(int messageId, const AnsiString& package) {
  const AnsiString format = GetMessageText(messageId);
  const std::size_t at = format.find("%s");
  if (at == AnsiString::npos) return format;
  return format.substr(0, at) + package + format.substr(at + 2);
}

// The chosen entry's index, or -1 when the user cancelled.
int ChooseEntry(int captionId, const AnsiString& package, const TStrings& entries) {
  auto form = std::make_unique<TfmRegistrySelector>(nullptr, FormatChoiceCaption(captionId, package), entries);
  form->ShowModal();
  // The list holds the entries in their order; a cancel clears its selection.
  return form->ListBox1->ItemIndex();
}

}  // namespace

TfmRegistrySelector::TfmRegistrySelector(TComponent* AOwner, const AnsiString& caption, const TStrings& entries)
    : TForm(AOwner) {
  SetName("fmRegistrySelector");
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  Position = poOwnerFormCenter;
  if (QMainWindow* w = Window()) w->setFixedSize(411, 104);
  SetCaption(caption);
  OnClose = [this](TObject* s, TCloseAction& a) { FormClose(s, a); };

  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetBounds(293, 0, 118, 104);
  Panel1->SetAlign(alRight);

  ListBox1 = new TListBox(this);
  ListBox1->SetName("ListBox1");
  ListBox1->SetParent(this);
  ListBox1->SetBounds(0, 0, 293, 104);
  ListBox1->SetAlign(alClient);
  ListBox1->OnDblClick = [this](TObject* s) { ListBox1DblClick(s); };

  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(Panel1);
  Button1->SetBounds(14, 57, 95, 37);
  Button1->SetCaption("Seleciona");
  Button1->ModalResult = mrOk;
  Button1->SetDefault(true);

  Button2 = new TButton(this);
  Button2->SetName("Button2");
  Button2->SetParent(Panel1);
  Button2->SetBounds(14, 11, 95, 37);
  Button2->SetCaption("Cancela");
  Button2->ModalResult = mrCancel;
  Button2->Cancel = true;

  for (int i = 0; i < entries.Count(); ++i) ListBox1->Items()->Add(entries.Strings(i));
  ListBox1->SetItemIndex(entries.Count() - 1);
}

void TfmRegistrySelector::GetSelectedEntry(AnsiString& entry) const {
  const int index = ListBox1->ItemIndex();
  if (index >= 0) entry = ListBox1->Items()->Strings(index);
}

void TfmRegistrySelector::FormClose(TObject*, TCloseAction&) {
  if (ModalResult() == mrCancel) ListBox1->SetItemIndex(-1);
}

void TfmRegistrySelector::ListBox1DblClick(TObject*) { SetModalResult(mrOk); }

AnsiString SelectRegistryKey(const AnsiString& company, const AnsiString& package, const AnsiString& subName,
                             int& error, const AnsiString& saidGone) {
  // A hidden run has nobody to ask: the last entry is taken, and said.
  return FindInstallationKey(company, package, subName, error,
                             RunsHeadless() ? TRegistryEntryChooser() : TRegistryEntryChooser(&ChooseEntry), saidGone);
}
