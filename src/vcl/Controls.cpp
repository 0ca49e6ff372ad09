#include "vcl/Controls.h"

#include <QLayout>
#include <QWidget>
#include <algorithm>

#include "vcl/QtText.h"

// Qt tells a layout when its widget is resized; this one holds no items and
// only hands the new client rectangle to its control's Align placement.
class TAlignLayout : public QLayout {
public:
  TAlignLayout(QWidget* host, TWinControl* control) : QLayout(host), FControl(control) {
    setContentsMargins(0, 0, 0, 0);
  }
  void addItem(QLayoutItem* item) override { delete item; }
  int count() const override { return 0; }
  QLayoutItem* itemAt(int) const override { return nullptr; }
  QLayoutItem* takeAt(int) override { return nullptr; }
  QSize sizeHint() const override { return QSize(); }
  void setGeometry(const QRect& r) override {
    QLayout::setGeometry(r);
    FControl->AlignControls();
  }

private:
  TWinControl* FControl;
};

TControl::TControl(TComponent* AOwner) : TComponent(AOwner) {}

void TControl::SetAlign(TAlign Value) {
  FAlign = Value;
  RequestAlign();
}

void TControl::RequestAlign() {
  if (FParent) FParent->AlignControls();
}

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
  if (FAlign != alNone) RequestAlign();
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
  if (FAlign != alNone) RequestAlign();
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
  delete FAlignLayout;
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
  if (AControl->Align() != alNone) AlignControls();
}

void TWinControl::AlignControls() {
  QWidget* client = ClientWidget();
  if (!client) return;
  if (!FAlignLayout && client->layout()) return;  // the client is laid out by Qt
  bool any = false;
  for (TControl* c : FControls) any = any || c->Align() != alNone;
  if (!any) return;
  if (!FAlignLayout) {
    FAlignLayout = new TAlignLayout(client, this);
    QObject::connect(FAlignLayout, &QObject::destroyed, FAlignLayout, [this] { FAlignLayout = nullptr; });
  }
  QRect r = client->contentsRect();
  for (TAlign edge : {alTop, alBottom, alLeft, alRight}) {
    for (TControl* c : FControls) {
      if (c->Align() != edge || !c->Visible() || !c->Widget()) continue;
      switch (edge) {
        case alTop:
          c->Widget()->setGeometry(r.left(), r.top(), r.width(), c->Height());
          r.setTop(r.top() + c->Height());
          break;
        case alBottom:
          c->Widget()->setGeometry(r.left(), r.bottom() + 1 - c->Height(), r.width(), c->Height());
          r.setBottom(r.bottom() - c->Height());
          break;
        case alLeft:
          c->Widget()->setGeometry(r.left(), r.top(), c->Width(), r.height());
          r.setLeft(r.left() + c->Width());
          break;
        default:
          c->Widget()->setGeometry(r.right() + 1 - c->Width(), r.top(), c->Width(), r.height());
          r.setRight(r.right() - c->Width());
          break;
      }
    }
  }
  for (TControl* c : FControls)
    if (c->Align() == alClient && c->Visible() && c->Widget()) c->Widget()->setGeometry(r);
}
