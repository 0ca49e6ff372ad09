#include "vcl/StdCtrls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QWheelEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QPushButton>

#include "sys/SysUtils.h"
#include "vcl/Forms.h"
#include "vcl/QtText.h"

void THintProperty::ApplyToolTip(QWidget* W) const {
  if (W) W->setToolTip(AnsiToQString(FHint));
}

namespace {
// A QLabel has no click of its own; a label's OnClick hears the left button's release.
class TLabelClickFilter : public QObject {
 public:
  TLabelClickFilter(QObject* parent, TCustomLabel* label) : QObject(parent), FLabel(label) {}
  bool eventFilter(QObject*, QEvent* e) override {
    // A label given its place in pixels before its font is known.
    if (e->type() == QEvent::Show || e->type() == QEvent::FontChange || e->type() == QEvent::Resize) {
      FLabel->FitCaption();
      return false;
    }
    if (e->type() != QEvent::MouseButtonRelease || static_cast<QMouseEvent*>(e)->button() != Qt::LeftButton ||
        !FLabel->OnClick)
      return false;
    FLabel->Click();
    return true;
  }

 private:
  TCustomLabel* FLabel;
};
}  // namespace

TCustomLabel::TCustomLabel(TComponent* AOwner) : TControl(AOwner) {
  auto* label = new QLabel;
  SetWidget(label);
  label->installEventFilter(new TLabelClickFilter(label, this));
}

// Shaping a caption is most of a label's cost, and pages loaded again and
// again set the same captions: the width is measured anew only for a new text
// or font.
struct TCustomLabel::TCaptionWidth {
  QString text;
  QFont font;
  int advance = 0;
};

TCustomLabel::~TCustomLabel() = default;

QLabel* TCustomLabel::Label() const { return static_cast<QLabel*>(Widget()); }

void TCustomLabel::CaptionChanged() {
  if (Label()) Label()->setText(AnsiToQString(Caption()));
  FitCaption();
}

void TCustomLabel::FitCaption() {
  QLabel* label = Label();
  if (!AutoSize || !label || label->wordWrap() || label->textFormat() == Qt::RichText) return;
  QString text = label->text();
  text.remove('&');
  const QFont& font = label->font();
  if (!FMeasured || FMeasured->text != text || FMeasured->font != font) {
    if (!FMeasured) FMeasured = std::make_unique<TCaptionWidth>();
    FMeasured->advance = label->fontMetrics().horizontalAdvance(text);
    FMeasured->text = std::move(text);
    FMeasured->font = font;
  }
  const QMargins margins = label->contentsMargins();
  const int needed = FMeasured->advance + margins.left() + margins.right() + 2 * label->margin() + 1;
  if (label->width() >= needed) return;
  // A label grows to show its whole caption, as it keeps its place: a
  // right-aligned one towards its left, any other towards its right.
  if (label->parentWidget() && label->parentWidget()->layout() &&
      label->parentWidget()->layout()->indexOf(label) >= 0) {
    label->setMinimumWidth(needed);
    return;
  }
  const QRect at = label->geometry();
  const int left = (label->alignment() & Qt::AlignRight) ? at.right() + 1 - needed : at.left();
  label->setGeometry(left, at.top(), needed, at.height());
}

TCustomButton::TCustomButton(TComponent* AOwner) : TWinControl(AOwner) {
  auto* b = new QPushButton;
  SetWidget(b);
  QObject::connect(b, &QPushButton::clicked, b, [this] { Click(); });
}

QPushButton* TCustomButton::Button() const { return static_cast<QPushButton*>(Widget()); }

void TCustomButton::SetDefault(bool Value) {
  FDefault = Value;
  if (Button()) Button()->setDefault(Value);
}

void TCustomButton::Click() {
  // The button's result is set before OnClick runs, so a handler that finds
  // the input wanting can set mrNone and keep the form open.
  if (ModalResult != 0) {
    for (TControl* c = Parent(); c; c = c->Parent()) {
      if (auto* form = dynamic_cast<TForm*>(c)) {
        form->SetModalResult(ModalResult);
        break;
      }
    }
  }
  TWinControl::Click();
}

void TCustomButton::CaptionChanged() {
  if (Button()) Button()->setText(AnsiToQString(Caption()));
}

TCustomCheckBox::TCustomCheckBox(TComponent* AOwner) : TWinControl(AOwner) {
  auto* b = new QCheckBox;
  SetWidget(b);
  QObject::connect(b, &QCheckBox::clicked, b, [this] { Click(); });
}

QCheckBox* TCustomCheckBox::CheckBox() const { return static_cast<QCheckBox*>(Widget()); }

bool TCustomCheckBox::Checked() const { return CheckBox() && CheckBox()->isChecked(); }

void TCustomCheckBox::SetChecked(bool Value) {
  if (!CheckBox() || CheckBox()->isChecked() == Value) return;
  CheckBox()->setChecked(Value);
  Click();
}

void TCustomCheckBox::CaptionChanged() {
  if (CheckBox()) CheckBox()->setText(AnsiToQString(Caption()));
}

// ---- edit and static text ----------------------------------------------------

namespace {

TShiftState ShiftOfKeys(Qt::KeyboardModifiers m) {
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= ssShift;
  if (m & Qt::AltModifier) s |= ssAlt;
  if (m & Qt::ControlModifier) s |= ssCtrl;
  return s;
}

// The character a key event types in the 8-bit text form; 0 for none, and
// for a letter that form has no byte for: a handler told '?' would take it
// for a question mark, while the widget types the letter itself.
char TypedChar(const QKeyEvent* e) {
  if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) return '\r';
  if (e->key() == Qt::Key_Escape) return 27;
  const AnsiString text = QStringToKeptAnsi(e->text());
  return text.size() == 1 ? text[0] : '\0';
}

// The masking character of a password edit is a style hint in Qt.
class TPasswordCharStyle : public QProxyStyle {
 public:
  explicit TPasswordCharStyle(char c) : FChar(c) {}
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* ret) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return static_cast<unsigned char>(FChar);
    return QProxyStyle::styleHint(hint, option, widget, ret);
  }

 private:
  char FChar;
};

// Hands a key to the control's OnKeyDown; a handler that clears the key takes
// it from the widget.
template <typename Control>
bool KeyDownConsumed(Control* owner, QKeyEvent* e) {
  WORD key = QtKeyToVirtualKey(e->key());
  if (key == 0) return false;
  VclGuarded([&] { owner->KeyDown(key, ShiftOfKeys(e->modifiers())); });
  if (key != 0) return false;
  e->accept();
  return true;
}

class TEditWidget : public QLineEdit {
 public:
  explicit TEditWidget(TCustomEdit* Owner) : FOwner(Owner) {}

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (KeyDownConsumed(FOwner, e)) return;
    char c = TypedChar(e);
    if (c != '\0') {
      VclGuarded([&] { FOwner->KeyPress(c); });
      if (c == '\0') {
        e->accept();
        return;
      }
    }
    QLineEdit::keyPressEvent(e);
  }
  void focusInEvent(QFocusEvent* e) override {
    QLineEdit::focusInEvent(e);
    if (FOwner->AutoSelect) selectAll();
  }
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    VclGuarded([this] { FOwner->DoExit(); });
  }

 private:
  TCustomEdit* FOwner;
};

class TComboWidget : public QComboBox {
 public:
  explicit TComboWidget(TCustomComboBox* Owner) : FOwner(Owner) {}

 protected:
  // A closed list changes its choice only on a key that says so: Alt+Down
  // (or F4) opens it, and Enter there takes an entry. A bare arrow is a key
  // meant to move on; it stays with the owner (a grid's next row) and never
  // turns the choice over on the way.
  void keyPressEvent(QKeyEvent* e) override {
    const bool closed = !view()->isVisible();
    const Qt::KeyboardModifiers mods = e->modifiers() & ~Qt::KeypadModifier;
    const bool opens = (mods == Qt::AltModifier && (e->key() == Qt::Key_Down || e->key() == Qt::Key_Up)) ||
                       (mods == Qt::NoModifier && e->key() == Qt::Key_F4);
    if (closed && opens) {
      e->accept();
      showPopup();
      return;
    }
    if (KeyDownConsumed(FOwner, e)) return;
    if (closed && TurnsTheChoice(e)) {
      e->ignore();
      return;
    }
    QComboBox::keyPressEvent(e);
  }
  void wheelEvent(QWheelEvent* e) override {
    // Scrolling past a closed list scrolls what holds it.
    if (!view()->isVisible()) {
      e->ignore();
      return;
    }
    QComboBox::wheelEvent(e);
  }

 private:
  bool TurnsTheChoice(QKeyEvent* e) const {
    switch (e->key()) {
      case Qt::Key_Up: case Qt::Key_Down: case Qt::Key_PageUp: case Qt::Key_PageDown: return true;
      // An editable list's Home and End move in its text.
      case Qt::Key_Home: case Qt::Key_End: return !isEditable();
      default: return false;
    }
  }

  TCustomComboBox* FOwner;
};

}  // namespace

TCustomEdit::TCustomEdit(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new TEditWidget(this)); }

void TCustomEdit::SetPasswordChar(char Value) {
  FPasswordChar = Value;
  QLineEdit* e = Edit();
  if (!e) return;
  if (Value == '\0') {
    e->setEchoMode(QLineEdit::Normal);
    return;
  }
  auto* style = new TPasswordCharStyle(Value);
  style->setParent(e);  // styles are not owned by the widgets that use them
  e->setStyle(style);
  e->setEchoMode(QLineEdit::Password);
}

int TCustomEdit::MaxLength() const {
  // Qt's "no limit" is its own large default.
  return Edit() && Edit()->maxLength() < 32767 ? Edit()->maxLength() : 0;
}

void TCustomEdit::SetMaxLength(int Value) {
  if (Edit()) Edit()->setMaxLength(Value > 0 ? Value : 32767);
}

bool TCustomEdit::Modified() const { return Edit() && Edit()->isModified(); }

void TCustomEdit::SetModified(bool Value) {
  if (Edit()) Edit()->setModified(Value);
}

void TCustomEdit::SelectAll() {
  if (Edit()) Edit()->selectAll();
}

void TCustomEdit::KeyDown(WORD& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

void TCustomEdit::KeyPress(char& Key) {
  if (OnKeyPress) OnKeyPress(this, Key);
}

void TCustomEdit::DoExit() {
  if (OnExit) OnExit(this);
}

void TCustomEdit::CommitPendingEdit() {
  if (Modified()) DoExit();
}

QLineEdit* TCustomEdit::Edit() const { return static_cast<QLineEdit*>(Widget()); }

// What the user typed, each character without an 8-bit form kept as its mark.
AnsiString TCustomEdit::Text() const { return Edit() ? QStringToKeptAnsi(Edit()->text()) : AnsiString(); }

void TCustomEdit::SetText(const AnsiString& Value) {
  QLineEdit* e = Edit();
  if (!e) return;
  const QString text = AnsiToQString(Value);
  // Pages that show a device's values again after each read mostly write the
  // same texts: laying out an unchanged text again is most of such a read.
  if (!e->isModified() && e->text() == text) return;
  e->setText(text);
}

TCustomStaticText::TCustomStaticText(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new QLabel); }

QLabel* TCustomStaticText::Label() const { return static_cast<QLabel*>(Widget()); }

void TCustomStaticText::CaptionChanged() {
  if (Label()) Label()->setText(AnsiToQString(Caption()));
}

// ---- combo box ------------------------------------------------------------------

QComboBox* TComboBoxStrings::Box() const { return FOwner->ComboBox(); }

int TComboBoxStrings::Count() const { return Box() ? Box()->count() : 0; }

AnsiString TComboBoxStrings::Strings(int Index) const {
  CheckIndex(Index, Count() - 1);
  return QStringToKeptAnsi(Box()->itemText(Index));
}

void TComboBoxStrings::SetStrings(int Index, const AnsiString& S) {
  CheckIndex(Index, Count() - 1);
  Box()->setItemText(Index, AnsiToQString(S));
}

void* TComboBoxStrings::Objects(int Index) const {
  CheckIndex(Index, Count() - 1);
  return reinterpret_cast<void*>(static_cast<quintptr>(Box()->itemData(Index).toULongLong()));
}

void TComboBoxStrings::SetObjects(int Index, void* Obj) {
  CheckIndex(Index, Count() - 1);
  Box()->setItemData(Index, QVariant::fromValue(static_cast<qulonglong>(reinterpret_cast<quintptr>(Obj))));
}

void TComboBoxStrings::Insert(int Index, const AnsiString& S) {
  CheckIndex(Index, Count());
  Box()->insertItem(Index, AnsiToQString(S));
}

void TComboBoxStrings::Delete(int Index) {
  CheckIndex(Index, Count() - 1);
  Box()->removeItem(Index);
}

void TComboBoxStrings::Clear() {
  if (Box()) Box()->clear();
}

TCustomComboBox::TCustomComboBox(TComponent* AOwner) : TWinControl(AOwner) {
  auto* box = new TComboWidget(this);
  box->setEditable(true);
  QObject::connect(box, QOverload<int>::of(&QComboBox::activated), box, [this](int) {
    if (OnChange) VclGuarded([this] { OnChange(this); });
  });
  // Items do not change the edit text by themselves, as in the VCL.
  box->setInsertPolicy(QComboBox::NoInsert);
  SetWidget(box);
  FItems = new TComboBoxStrings(this);
}

TCustomComboBox::~TCustomComboBox() { delete FItems; }

QComboBox* TCustomComboBox::ComboBox() const { return static_cast<QComboBox*>(Widget()); }

// Read back as an edit's text is: a letter outside Windows-1252 that the
// list shows comes back as the text it was given, not as '?'.
AnsiString TCustomComboBox::Text() const {
  return ComboBox() ? QStringToKeptAnsi(ComboBox()->currentText()) : AnsiString();
}

void TCustomComboBox::SetText(const AnsiString& Value) {
  if (ComboBox()) ComboBox()->setEditText(AnsiToQString(Value));
}

int TCustomComboBox::ItemIndex() const { return ComboBox() ? ComboBox()->currentIndex() : -1; }

void TCustomComboBox::SetItemIndex(int Value) {
  if (ComboBox()) ComboBox()->setCurrentIndex(Value < 0 ? -1 : Value);
}

void TCustomComboBox::SetStyle(TComboBoxStyle Value) {
  FStyle = Value;
  if (ComboBox()) ComboBox()->setEditable(Value == csDropDown);
}

bool TCustomComboBox::DroppedDown() const { return ComboBox() && ComboBox()->view()->isVisible(); }

void TCustomComboBox::SetDroppedDown(bool Value) {
  if (!ComboBox()) return;
  if (Value)
    ComboBox()->showPopup();
  else
    ComboBox()->hidePopup();
}

void TCustomComboBox::KeyDown(WORD& Key, TShiftState Shift) {
  if (OnKeyDown) OnKeyDown(this, Key, Shift);
}

// ---- list box -------------------------------------------------------------------

QListWidget* TListBoxStrings::List() const { return FOwner->ListWidget(); }

int TListBoxStrings::Count() const { return List() ? List()->count() : 0; }

AnsiString TListBoxStrings::Strings(int Index) const {
  CheckIndex(Index, Count() - 1);
  return QStringToKeptAnsi(List()->item(Index)->text());
}

void TListBoxStrings::SetStrings(int Index, const AnsiString& S) {
  CheckIndex(Index, Count() - 1);
  List()->item(Index)->setText(AnsiToQString(S));
}

void TListBoxStrings::Insert(int Index, const AnsiString& S) {
  CheckIndex(Index, Count());
  const TCustomListBox::TSelectionByCode byCode(FOwner);
  List()->insertItem(Index, AnsiToQString(S));
}

void TListBoxStrings::Delete(int Index) {
  CheckIndex(Index, Count() - 1);
  const TCustomListBox::TSelectionByCode byCode(FOwner);
  delete List()->takeItem(Index);
}

void TListBoxStrings::Clear() {
  const TCustomListBox::TSelectionByCode byCode(FOwner);
  if (List()) List()->clear();
}

TCustomListBox::TCustomListBox(TComponent* AOwner) : TWinControl(AOwner) {
  auto* list = new QListWidget;
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  SetWidget(list);
  FItems = new TListBoxStrings(this);
  QObject::connect(list, &QListWidget::itemDoubleClicked, list, [this](QListWidgetItem*) {
    if (OnDblClick) VclGuarded([this] { OnDblClick(this); });
  });
  // A selection the user changes, by mouse or keyboard, is reported as a
  // click; one set through ItemIndex or by editing the items is not.
  QObject::connect(list, &QListWidget::itemSelectionChanged, list, [this] {
    if (FSettingSelection == 0) VclGuarded([this] { Click(); });
  });
}

TCustomListBox::~TCustomListBox() {
  // The list widget outlives this part of the control and may report its
  // selection cleared as it goes; nothing of this control may hear it.
  if (QListWidget* l = ListWidget()) QObject::disconnect(l, nullptr, l, nullptr);
  delete FItems;
}

QListWidget* TCustomListBox::ListWidget() const { return static_cast<QListWidget*>(Widget()); }

int TCustomListBox::ItemIndex() const {
  QListWidget* l = ListWidget();
  if (!l || l->selectedItems().isEmpty()) return -1;
  return l->row(l->selectedItems().first());
}

void TCustomListBox::SetItemIndex(int Value) {
  QListWidget* l = ListWidget();
  if (!l) return;
  const TSelectionByCode byCode(this);
  if (Value < 0 || Value >= l->count()) {
    l->clearSelection();
    l->setCurrentRow(-1);
  } else {
    l->setCurrentRow(Value);
  }
}

namespace {
// The check state last seen, so that a change of text is not taken for a check.
constexpr int kShownCheck = Qt::UserRole + 1;
}  // namespace

TCheckListBox::TCheckListBox(TComponent* AOwner) : TCustomListBox(AOwner) {
  QListWidget* list = ListWidget();
  // Every item takes its check box as it is added.
  QObject::connect(list->model(), &QAbstractItemModel::rowsInserted, list, [this](const QModelIndex&, int first, int last) {
    ++FCheckingByCode;
    for (int i = first; i <= last; ++i)
      if (QListWidgetItem* item = ListWidget()->item(i)) {
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
        item->setData(kShownCheck, false);
      }
    --FCheckingByCode;
  });
  // A new text changes the item too; only a new check state is a check click.
  QObject::connect(list, &QListWidget::itemChanged, list, [this](QListWidgetItem* item) {
    const bool checked = item->checkState() == Qt::Checked;
    if (item->data(kShownCheck).toBool() == checked) return;
    item->setData(kShownCheck, checked);
    if (FCheckingByCode == 0 && OnClickCheck) VclGuarded([this] { OnClickCheck(this); });
  });
}

bool TCheckListBox::Checked(int Index) const {
  QListWidgetItem* item = ListWidget() ? ListWidget()->item(Index) : nullptr;
  return item && item->checkState() == Qt::Checked;
}

void TCheckListBox::SetChecked(int Index, bool Value) {
  QListWidgetItem* item = ListWidget() ? ListWidget()->item(Index) : nullptr;
  if (!item) return;
  ++FCheckingByCode;
  item->setCheckState(Value ? Qt::Checked : Qt::Unchecked);
  item->setData(kShownCheck, Value);
  --FCheckingByCode;
}

// ---- group box ------------------------------------------------------------------

TCustomGroupBox::TCustomGroupBox(TComponent* AOwner) : TWinControl(AOwner) { SetWidget(new QGroupBox); }

QGroupBox* TCustomGroupBox::GroupBox() const { return static_cast<QGroupBox*>(Widget()); }

void TCustomGroupBox::CaptionChanged() {
  if (GroupBox()) GroupBox()->setTitle(AnsiToQString(Caption()));
}
