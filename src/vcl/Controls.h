// Visual controls: components that wrap a Qt widget. New controls derive from
// TControl (or TWinControl when they hold other controls), create their widget
// in their constructor and hand it over with SetWidget.
#pragma once

#include <vector>

#include "vcl/Classes.h"

class QWidget;
class TWinControl;
class TAlignLayout;

// Aligned controls fill an edge of their parent (top, bottom, left and right
// edges in the order the controls were parented, then the client area with
// what is left); hidden ones take no room.
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };

class TControl : public TComponent {
public:
  explicit TControl(TComponent* AOwner);
  ~TControl() override;

  // The Qt widget behind the control; null once Qt has destroyed it.
  QWidget* Widget() const { return FWidget; }

  TWinControl* Parent() const { return FParent; }
  virtual void SetParent(TWinControl* AParent);

  // Also the widget's object name, so that tests and tools find controls by name.
  bool SetName(const AnsiString& NewName) override;

  virtual AnsiString Caption() const { return FCaption; }
  virtual void SetCaption(const AnsiString& Value);

  bool Visible() const { return FVisible; }
  virtual void SetVisible(bool Value);
  void Show() { SetVisible(true); }
  void Hide() { SetVisible(false); }

  bool Enabled() const { return FEnabled; }
  virtual void SetEnabled(bool Value);

  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetBounds(int ALeft, int ATop, int AWidth, int AHeight);
  void SetLeft(int Value) { SetBounds(Value, Top(), Width(), Height()); }
  void SetTop(int Value) { SetBounds(Left(), Value, Width(), Height()); }
  void SetWidth(int Value) { SetBounds(Left(), Top(), Value, Height()); }
  void SetHeight(int Value) { SetBounds(Left(), Top(), Width(), Value); }

  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign Value);

  TNotifyEvent OnClick;
  // Fires OnClick when it is set (controls call this from their widget's signal).
  virtual void Click();

protected:
  friend class TWinControl;
  void RequestAlign();
  // Takes ownership of the widget: it is deleted with the control.
  void SetWidget(QWidget* W);
  // Applies the caption to the widget; controls with text override it.
  virtual void CaptionChanged() {}

  QWidget* FWidget = nullptr;
  TWinControl* FParent = nullptr;
  AnsiString FCaption;
  bool FVisible = true;
  bool FEnabled = true;
  TAlign FAlign = alNone;
};

class TWinControl : public TControl {
public:
  explicit TWinControl(TComponent* AOwner);
  ~TWinControl() override;

  // The widget that child controls are placed on.
  virtual QWidget* ClientWidget() const;

  int ControlCount() const { return static_cast<int>(FControls.size()); }
  TControl* Controls(int Index) const;

  // Child controls call these when their parent changes.
  virtual void InsertControl(TControl* AControl);
  virtual void RemoveControl(TControl* AControl);

  // Places the aligned children within the client area.
  void AlignControls();

private:
  friend class TAlignLayout;
  std::vector<TControl*> FControls;
  TAlignLayout* FAlignLayout = nullptr;  // owned by the client widget
};
