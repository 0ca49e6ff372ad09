#include "vcl/Controls.h"

#include <QWidget>
#include <algorithm>

#include "vcl/QtText.h"

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

TControl::~TControl() {
  if (FParent) FParent->RemoveControl(this);
  delete FWidget;  // its destroyed() handler clears FWidget
}

void TControl::SetWidget(QWidget* W) {
  if (W == FWidget) return;
  delete FWidget;
  FWidget = W;
  if (!W) return;
  QObject::connect(W, &QObject::destroyed, W, [this] { FWidget = nullptr; });
  W->setObjectName(AnsiToQString(Name()));
  W->setEnabled(FEnabled);
}

bool TControl::SetName(const AnsiString& NewName) {
  if (!TComponent::SetName(NewName)) return false;
  if (FWidget) FWidget->setObjectName(AnsiToQString(NewName));
  return true;
}

void TControl::SetParent(TWinControl* AParent) {
  if (AParent == FParent) return;
  if (FParent) FParent->RemoveControl(this);
  FParent = AParent;
  if (FParent) FParent->InsertControl(this);
  if (FWidget) {
    QWidget* host = FParent ? FParent->ClientWidget() : nullptr;
    FWidget->setParent(host);
    // setParent hides the widget; a visible control stays visible on its new parent.
    if (host) FWidget->setVisible(FVisible);
  }
}

void TControl::SetCaption(const AnsiString& Value) {
  FCaption = Value;
  CaptionChanged();
}

void TControl::SetVisible(bool Value) {
  FVisible = Value;
  // A control without a parent widget would pop up as a window of its own;
  // forms override this to show theirs.
  if (FWidget && (FWidget->parentWidget() || !Value)) FWidget->setVisible(Value);
}

void TControl::SetEnabled(bool Value) {
  FEnabled = Value;
  if (FWidget) FWidget->setEnabled(Value);
}

int TControl::Left() const { return FWidget ? FWidget->x() : 0; }
int TControl::Top() const { return FWidget ? FWidget->y() : 0; }
int TControl::Width() const { return FWidget ? FWidget->width() : 0; }
int TControl::Height() const { return FWidget ? FWidget->height() : 0; }

void TControl::SetBounds(int ALeft, int ATop, int AWidth, int AHeight) {
  if (FWidget) FWidget->setGeometry(ALeft, ATop, AWidth, AHeight);
}

void TControl::Click() {
  if (OnClick) OnClick(this);
}

TWinControl::TWinControl(TComponent* AOwner) : TControl(AOwner) {}

TWinControl::~TWinControl() {
  // Owned components go first, then the children that other owners left here,
  // while this control's widget still exists.
  DestroyComponents();
  while (!FControls.empty()) {
    TControl* c = FControls.back();
    RemoveControl(c);
    c->Free();
  }
}

QWidget* TWinControl::ClientWidget() const { return Widget(); }

TControl* TWinControl::Controls(int Index) const {
  if (Index < 0 || Index >= ControlCount()) return nullptr;
  return FControls[static_cast<size_t>(Index)];
}

void TWinControl::InsertControl(TControl* AControl) {
  if (std::find(FControls.begin(), FControls.end(), AControl) == FControls.end())
    FControls.push_back(AControl);
}

void TWinControl::RemoveControl(TControl* AControl) {
  auto it = std::find(FControls.begin(), FControls.end(), AControl);
  if (it == FControls.end()) return;
  FControls.erase(it);
  if (AControl->Parent() == this) AControl->FParent = nullptr;
}
