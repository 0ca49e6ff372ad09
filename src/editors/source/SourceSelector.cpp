/*
 * Builds a modal dialog in code that asks for a POU name and a language, and hands both back to
 * its caller. Each change of the name field runs the name check again, which enables the
 * confirming button or shows a reason. As the form closes, the current field values are copied
 * into public members. SelectPouSource reads those members only after an mrOk result, before the
 * form is freed.
 */
#include "editors/source/SourceSelector.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QValidator>
#include <QWidget>

#include <memory>

#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "devices/BuildNames.h"
#include "vars/Variables.h"
#include "vcl/QtText.h"
#include "vcl/StdCtrls.h"

namespace {

constexpr int kNameNotIdentifier = 38840;
constexpr int kNameTooLong = 39880;
// Room to type past the limit, so that the reason shows instead of keys
// that go nowhere.
constexpr int kMaxTypedLength = 255;
// The reason's two lines under the name push the rest down.
constexpr int kReasonHeight = 34;
constexpr int kFullMode = 1;
// List positions, tied to the order in which the constructor adds the items; FormCloseQuery adds 1
// to get the language code.
constexpr int kLadderIndex = 0;
constexpr int kStructuredTextIndex = 1;
constexpr int kLadderNotEditable = 39766;

// Letters become capitals as they are typed, pasted or set.
class TUpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  // Rewrites the text in place and refuses nothing; whether the name is usable is decided in
  // NameChanged.
  State validate(QString& input, int&) const override {
    input = input.toUpper();
    return Acceptable;
  }
};

const char* TitleOf(int pouType) {
  switch (pouType) {
    case 11510: return "POU-Program";
    case 11610: return "POU-Function";
    case 11620: return "POU-Function Block";
    default: return "";
  }
}

}  // namespace

// Creates the controls first, then connects the name field, and only then sets the proposed name,
// so that the name passes through the validator and the check like typed text.
TfmSourceSelector::TfmSourceSelector(TComponent* AOwner, int pouType, const AnsiString& name) : TForm(AOwner) {
  SetName("fmSourceSelector");
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  Position = poOwnerFormCenter;
  if (QMainWindow* w = Window()) {
    w->setFixedSize(377, 205 + kReasonHeight);
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(13);
    w->setFont(font);
    QPalette palette = w->palette();
    palette.setColor(QPalette::Window, Qt::white);
    w->setPalette(palette);
    w->setAutoFillBackground(true);
  }

  auto label = [this](const char* n, int left, int top, int width, const char* caption) {
    auto* l = new TLabel(this);
    l->SetName(n);
    l->SetParent(this);
    l->SetBounds(left, top, width, 16);
    l->SetCaption(caption);
    return l;
  };
  auto button = [this](const char* n, int left, int width, const char* caption, int result) {
    auto* b = new TButton(this);
    b->SetName(n);
    b->SetParent(this);
    b->SetBounds(left, 156 + kReasonHeight, width, 33);
    b->SetCaption(caption);
    b->ModalResult = result;
    return b;
  };
  Label1 = label("Label1", 18, 64 + kReasonHeight, 231, "Selecione a linguagem de programa\xE7\xE3o ");
  ComboBox1 = new TComboBox(this);
  ComboBox1->SetName("ComboBox1");
  ComboBox1->SetParent(this);
  ComboBox1->SetBounds(18, 86 + kReasonHeight, 343, 24);
  ComboBox1->SetStyle(csDropDownList);
  for (const char* item : {"LD - LADDER DIAGRAM", "ST - STRUCTURED TEXT", "C - ANSI C LANGUAGE"})
    ComboBox1->Items()->Add(item);
  ComboBox1->SetItemIndex(kStructuredTextIndex);
  // The program has no ladder editor: where LD is offered, it says so.
  const AnsiString ladderNote = GetMessageText(kLadderNotEditable);
  if (QComboBox* combo = ComboBox1->ComboBox())
    combo->setItemData(kLadderIndex, AnsiToQString(ladderNote), Qt::ToolTipRole);
  LabelLadder = label("LabelLadder", 18, 114 + kReasonHeight, 343, ladderNote.c_str());
  // The helper made the label 16 high, one line; a fixed height of 36 leaves room for the wrapped
  // note.
  LabelLadder->AutoSize = false;
  LabelLadder->SetBounds(18, 114 + kReasonHeight, 343, 36);
  if (QLabel* l = LabelLadder->Label()) l->setWordWrap(true);
  LabelLadder->SetVisible(false);
  ComboBox1->OnChange = [this](TObject*) { LabelLadder->SetVisible(ComboBox1->ItemIndex() == kLadderIndex); };
  BitBtn1 = button("BitBtn1", 264, 97, "Confirma", mrOk);
  BitBtn1->SetDefault(true);
  BitBtn2 = button("BitBtn2", 144, 97, "Cancela", mrCancel);
  BitBtn3 = button("BitBtn3", 18, 103, "Help", mrNone);
  Label2 = label("Label2", 18, 24, 84, "Nome da POU:");
  Edit1 = new TEdit(this);
  Edit1->SetName("Edit1");
  Edit1->SetParent(this);
  // Right of its caption in the font the dialog has here, ending with the list below.
  Edit1->SetBounds(Label2->Left() + Label2->Width() + 6, 21, 0, 24);
  // Ends at the list's right edge, 18 + 343 = 361: a field starting at 108 becomes 253 wide.
  Edit1->SetWidth(ComboBox1->Left() + ComboBox1->Width() - Edit1->Left());
  Edit1->SetMaxLength(kMaxTypedLength);
  // Why Confirma is greyed, where the user looks: a hint of a disabled
  // button never shows.
  LabelReason = label("LabelReason", 18, 50, 343, "");
  LabelReason->AutoSize = false;
  LabelReason->SetBounds(18, 50, 343, kReasonHeight);
  if (QLabel* l = LabelReason->Label()) {
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
    l->setPalette(palette);
  }
  if (QLineEdit* line = Edit1->Edit()) {
    // The line edit does not own a validator by being given one; as its parent it frees it.
    line->setValidator(new TUpperCaseValidator(line));
    QObject::connect(line, &QLineEdit::textChanged, line, [this] { NameChanged(); });
  }
  // Tab follows the layout from name to list to buttons, not the order in which the controls were
  // created.
  QWidget::setTabOrder(Edit1->Widget(), ComboBox1->Widget());
  QWidget::setTabOrder(ComboBox1->Widget(), BitBtn1->Widget());
  QWidget::setTabOrder(BitBtn1->Widget(), BitBtn2->Widget());
  QWidget::setTabOrder(BitBtn2->Widget(), BitBtn3->Widget());

  Edit1->SetText(name);
  Edit1->SelectAll();
  // Setting an empty name on an empty field emits no textChanged, so without this call the button
  // would stay enabled.
  NameChanged();
  ChosenName = Edit1->Text();
  SetCaption(TitleOf(pouType));
  // In other modes the list stays on ST, so the dialog returns 2.
  ComboBox1->SetEnabled(GetAppSupport()->Mode == kFullMode);
  OnCloseQuery = [this](TObject* Sender, bool& CanClose) { FormCloseQuery(Sender, CanClose); };
  // A modal form that ends by its result closes without asking: the choice
  // is taken here as well.
  OnClose = [this](TObject* Sender, TCloseAction&) {
    bool canClose = true;
    FormCloseQuery(Sender, canClose);
  };
  Edit1->SetFocus();
}

// List index 0, 1 or 2 becomes code 1, 2 or 3. CanClose is left alone, so closing is not held up
// here, and a second run in the same closing just reads the fields again.
void TfmSourceSelector::FormCloseQuery(TObject*, bool&) {
  ChosenLanguage = ComboBox1->ItemIndex() + 1;
  ChosenName = Edit1->Text();
}

// Form is tested before length, so a name failing both gets only the first reason. A name exactly
// at the limit passes.
AnsiString PouNameRefusal(const AnsiString& name) {
  if (name.empty()) return AnsiString();
  if (!TVariables::IsIdentifierForm(name)) return GetMessageText(kNameNotIdentifier);
  // The build's own limit, so that the dialog takes every name a build does.
  if (name.size() > PouNameLimit())
    return MessageTextWith(kNameTooLong, {std::to_string(PouNameLimit()), std::to_string(name.size())});
  return AnsiString();
}

void TfmSourceSelector::NameChanged() {
  const AnsiString name = Edit1->Text();
  const AnsiString reason = PouNameRefusal(name);
  // An empty name has no reason to show but must still keep the button disabled, hence both tests.
  const bool valid = !name.empty() && reason.empty();
  BitBtn1->SetEnabled(valid);
  BitBtn1->SetHint(reason);
  if (LabelReason) LabelReason->SetCaption(reason);
}

// Language codes start at 1, so 0 can stand for a dialog that was not confirmed.
int SelectPouSource(int pouType, AnsiString& name) {
  TComponent* owner = Application ? Application->MainForm() : nullptr;
  std::unique_ptr<TfmSourceSelector> form(new TfmSourceSelector(owner, pouType, name));
  if (form->ShowModal() != mrOk) return 0;
  name = form->ChosenName;
  return form->ChosenLanguage;
}
