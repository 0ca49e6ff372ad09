/*
 * Implements the button, the drop-down list and the text box that edit a value in place. Keys go
 * to OnKeyPreview first in the two boxes, then either ask the owner for another row or fall
 * through to the base control. The text box keeps the last accepted text beside the typed one:
 * ApplyValue parses the typed text, asks OnAccept, and restores the accepted text when either
 * refuses. The Modified flag tells whether there is anything to apply, so leaving an untouched box
 * commits nothing.
 */
#include "ui/framework/PropInPlaceEditors.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>

#include "core/MessageTexts.h"
#include "sys/WinMessages.h"
#include "ui/framework/PropValueTexts.h"

namespace {

constexpr int kEllipsisCaption = 28022;

QFont InPlaceFont() { return QFont("Tahoma", 9); }

// The speed button has no window procedure of its own; its key presses are
// turned into the key-down message here.
class TInPlaceButtonKeys : public QObject {
 public:
  TInPlaceButtonKeys(TPropInPlaceButton* Owner, QObject* Parent) : QObject(Parent), FOwner(Owner) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    TMessage m;
    m.Msg = WM_KEYDOWN;
    m.WParam = QtKeyToVirtualKey(static_cast<QKeyEvent*>(event)->key());
    // WndProc clears WParam to say that it used the key. A key without a virtual code starts at 0
    // and must not be mistaken for a used one.
    const WPARAM original = m.WParam;
    VclGuarded([&] { FOwner->WndProc(m); });
    return original != 0 && m.WParam == 0;
  }

 private:
  TPropInPlaceButton* FOwner;
};

}  // namespace

// ---- button ------------------------------------------------------------------

TPropInPlaceButton::TPropInPlaceButton(TComponent* AOwner) : TSpeedButton(AOwner) {
  SetCaption(GetMessageText(kEllipsisCaption));
  SetVisible(false);
  if (QToolButton* b = Button()) {
    b->setFixedWidth(30);
    b->setFocusPolicy(Qt::StrongFocus);
    // The filter is a child of the button's widget, so Qt deletes both together.
    b->installEventFilter(new TInPlaceButtonKeys(this, b));
  }
}

// Marks a used key by setting WParam to 0, even when the owner found no row to move to; otherwise
// the button would act on it as well.
void TPropInPlaceButton::WndProc(TMessage& Message) {
  if (Message.Msg != WM_KEYDOWN) return;
  bool moved = true;
  if (Message.WParam == VK_UP && OnPrevRow) {
    OnPrevRow(moved);
    Message.WParam = 0;
  } else if (Message.WParam == VK_DOWN && OnNextRow) {
    OnNextRow(moved);
    Message.WParam = 0;
  }
}

// ---- drop-down list ----------------------------------------------------------

TPropInPlaceCBox::TPropInPlaceCBox(TComponent* AOwner) : TCustomComboBox(AOwner) {
  if (ComboBox()) ComboBox()->setFont(InPlaceFont());
  SetVisible(false);
}

void TPropInPlaceCBox::ShowWithIndex(int index) {
  // An index past the end can come from a stored value that no longer fits the list.
  if (index >= Items()->Count()) index = -1;
  SetItemIndex(index);
  SetVisible(true);
}

int TPropInPlaceCBox::HideAndGetIndex() {
  SetVisible(false);
  return ItemIndex();
}

// While the list is dropped down, Enter, Up and Down are left to the base class, which moves in
// the list or picks from it; closed, they change rows. Left and Right open the list. A key cleared
// by the preview matches no case.
void TPropInPlaceCBox::KeyDown(WORD& Key, TShiftState Shift) {
  if (OnKeyPreview) OnKeyPreview(Key, Shift);
  bool moved = true;
  switch (Key) {
    case VK_RETURN:
    case VK_DOWN:
      if (!DroppedDown() && OnNextRow) {
        OnNextRow(moved);
        Key = 0;
      }
      break;
    case VK_UP:
      if (!DroppedDown() && OnPrevRow) {
        OnPrevRow(moved);
        Key = 0;
      }
      break;
    case VK_LEFT:
    case VK_RIGHT:
      SetDroppedDown(true);
      Key = 0;
      break;
    default:
      break;
  }
  TCustomComboBox::KeyDown(Key, Shift);
}

// ---- text box ----------------------------------------------------------------

TPropInPlaceEdit::TPropInPlaceEdit(TComponent* AOwner) : TCustomEdit(AOwner) {
  if (Edit()) Edit()->setFont(InPlaceFont());
  SetVisible(false);
  AutoSelect = false;
}

void TPropInPlaceEdit::ShowAs(int kind, const AnsiString& text) {
  ValueKind = kind;
  SetPasswordChar('\0');
  SetText(text);
  // Read back from the control instead of taken from the argument, so that it is the text as the
  // control holds it.
  AcceptedText = Text();
  SetModified(false);
  SetVisible(true);
}

void TPropInPlaceEdit::ShowTextValue(const AnsiString& text) { ShowAs(ivkText, text); }

void TPropInPlaceEdit::ShowPasswordValue(const AnsiString& text) {
  ShowAs(ivkText, text);
  // After ShowAs, which sets the kind it was given and removes the password character.
  ValueKind = ivkPassword;
  SetPasswordChar('#');
}

void TPropInPlaceEdit::ShowIntValue(std::int32_t value) {
  ShowAs(ivkInteger, IntValueText(value));
  IntValue = value;
}

void TPropInPlaceEdit::ShowHexValue(std::int32_t value) {
  ShowAs(ivkHex, HexValueText(value));
  IntValue = value;
}

void TPropInPlaceEdit::ShowFloatValue(double value) { ShowAs(ivkReal, RealValueText(value)); }

// On return `taken` tells whether the value was accepted. IntValue or FloatValue is filled before
// OnAccept runs, because the owner reads the parsed number from there.
void TPropInPlaceEdit::ApplyValue(bool& taken) {
  taken = false;
  // Cleared before OnAccept: should the handler move the focus, DoExit then finds nothing modified
  // and starts no second commit.
  SetModified(false);
  const AnsiString text = Text();
  // An empty text is no number, so it leaves `taken` false and the old number returns.
  if (ValueKind != ivkText && !text.empty()) {
    if (ValueKind == ivkInteger) {
      taken = ParseIntValueText(text, IntValue);
    } else if (ValueKind == ivkHex) {
      taken = ParseHexValueText(text, IntValue);
    } else if (ValueKind == ivkReal) {
      taken = ParseRealValueText(text, FloatValue);
    }
  }
  // Texts and passwords need no parsing and may be empty.
  if (ValueKind == ivkText || ValueKind == ivkPassword) taken = true;
  // Without a handler a valid value counts as accepted.
  if (taken && OnAccept) {
    taken = false;
    OnAccept(taken);
  }
  if (taken) {
    AcceptedText = text;
  } else {
    SetText(AcceptedText);
  }
}

void TPropInPlaceEdit::KeyDown(WORD& Key, TShiftState Shift) {
  if (OnKeyPreview) OnKeyPreview(Key, Shift);
  if (Key == VK_UP || Key == VK_DOWN) {
    bool go = true;
    // A refused value keeps the user on this row: `go` becomes false and neither move is asked
    // for, yet the key is still used up.
    if (Modified()) ApplyValue(go);
    bool moved = true;
    if (go && Key == VK_UP && OnPrevRow) OnPrevRow(moved);
    if (go && Key == VK_DOWN && OnNextRow) OnNextRow(moved);
    Key = 0;
  }
  TCustomEdit::KeyDown(Key, Shift);
}

void TPropInPlaceEdit::KeyPress(char& Key) {
  if (Key == '\r') {
    bool go = true;
    if (Modified()) ApplyValue(go);
    bool moved = true;
    if (go && OnNextRow) OnNextRow(moved);
  } else if (Key == 27) {
    // Escape drops the typed text and shows the last accepted one.
    SetText(AcceptedText);
    SelectAll();
    Key = 0;
  }
  TCustomEdit::KeyPress(Key);
}

// The result is not needed here, since ApplyValue has already put the accepted text back after a
// refusal.
void TPropInPlaceEdit::DoExit() {
  if (Modified()) {
    bool taken = false;
    ApplyValue(taken);
  }
  TCustomEdit::DoExit();
}
