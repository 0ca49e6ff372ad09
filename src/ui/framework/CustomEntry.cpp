/*
 * Builds a fixed-size, one-line entry dialog and runs it modally; ShowEntryDialog fills the
 * controls first and reads the text back only after OK.
 */
#include "ui/framework/CustomEntry.h"

#include <QLabel>
#include <QMainWindow>

#include <memory>

#include "vcl/StdCtrls.h"

TfmCustomEntry::TfmCustomEntry(TComponent* AOwner) : TForm(AOwner) {
  SetName("fmCustomEntry");
  // No close box: OK or Enter confirm; Cancel or Escape give up.
  SetBorderStyle(bsDialog);
  SetBorderIcons(0);
  Position = poMainFormCenter;
  if (QMainWindow* w = Window()) w->setFixedSize(337, 100);

  edValue = new TEdit(this);
  edValue->SetName("edValue");
  edValue->SetParent(this);
  edValue->SetBounds(137, 21, 188, 24);

  lbDesc = new TLabel(this);
  lbDesc->SetName("lbDesc");
  lbDesc->SetParent(this);
  // Right-aligned to x = 132 so that a long prompt grows to the left.
  lbDesc->SetBounds(0, 24, 132, 16);
  if (lbDesc->Label()) lbDesc->Label()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(this);
  Button1->SetBounds(144, 64, 75, 25);
  Button1->SetCaption("OK");
  Button1->ModalResult = mrOk;
  Button1->SetDefault(true);

  Button2 = new TButton(this);
  Button2->SetName("Button2");
  Button2->SetParent(this);
  Button2->SetBounds(245, 64, 75, 25);
  Button2->SetCaption("Cancel");
  Button2->ModalResult = mrCancel;
}

bool ShowEntryDialog(const AnsiString& caption, const AnsiString& prompt, int flags, AnsiString& value) {
  TComponent* owner = Application ? Application->MainForm() : nullptr;
  // The unique_ptr frees the form on every way out, even when it also has an owner.
  std::unique_ptr<TfmCustomEntry> form(new TfmCustomEntry(owner));
  // The flags are separate bits: 3 shows the old value masked, and without bit 1 the field is not
  // given the old value.
  if (flags & 1) form->edValue->SetText(value);
  if (flags & 2) form->edValue->SetPasswordChar('#');
  form->lbDesc->SetCaption(prompt);
  form->SetCaption(caption);
  form->edValue->SetFocus();
  const bool ok = form->ShowModal() == mrOk;
  // A confirmed empty field counts as an answer: the result is true and `value` becomes empty.
  if (ok) value = form->edValue->Text();
  return ok;
}
