#include "ui/framework/RegistrySelector.h"

#include <QMainWindow>

#include <cstdio>
#include <memory>
#include <vector>

#include "core/InstallKeys.h"
#include "core/MessageTexts.h"
#include "sys/StringList.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"

namespace {

constexpr int kVersionCaption = 28263;
constexpr int kInstallationCaption = 28264;
constexpr int kPackageMissing = 15011;
constexpr int kNoRegisteredEntry = 15352;
constexpr int kChoiceCancelled = 15010;

// The caption's one "%s" takes the package name; any other conversion in a
// translated text is shown as it stands instead of reading a missing argument.
AnsiString FormatChoiceCaption(int messageId, const AnsiString& package) {
  const AnsiString format = GetMessageText(messageId);
  const std::size_t at = format.find("%s");
  if (at == AnsiString::npos) return format;
  return format.substr(0, at) + package + format.substr(at + 2);
}

// "" when the user cancelled.
AnsiString ChooseEntry(int captionId, const AnsiString& package, TStrings& entries) {
  auto form = std::make_unique<TfmRegistrySelector>(nullptr, FormatChoiceCaption(captionId, package), entries);
  form->ShowModal();
  AnsiString chosen;
  form->GetSelectedEntry(chosen);
  return chosen;
}

// One level: the only entry, a choice among several, or an error.
int PickLevel(int captionId, const AnsiString& package, TStringList& entries, AnsiString& picked) {
  if (entries.Count() == 0) return kNoRegisteredEntry;
  if (entries.Count() == 1) {
    picked = entries.Strings(0);
    entries.Clear();
    return 0;
  }
  picked = ChooseEntry(captionId, package, entries);
  return picked.empty() ? kChoiceCancelled : 0;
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
                             int& error) {
  error = 0;
  const AnsiString packageKey = "Software\\" + company + "\\" + package;
  if (RegistryKeyExists(HKEY_LOCAL_MACHINE, packageKey) != 0) {
    SetMessageParam(0, package, false);
    error = kPackageMissing;
    return {};
  }
  TStringList entries;
  error = ListRegistrySubkeys(company, package, &entries);
  if (error != 0) return {};
  AnsiString version, installation;
  error = PickLevel(kVersionCaption, package, entries, version);
  if (error == 0) error = ListRegistrySubkeysOf(company, package, version, &entries);
  if (error == 0) error = PickLevel(kInstallationCaption, package, entries, installation);
  if (error != 0) return {};
  const AnsiString key = MakeRegistryKey(company, package, version, installation, subName);
  error = RegistryKeyExists(HKEY_LOCAL_MACHINE, key);
  return key;
}
