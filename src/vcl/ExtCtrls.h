// Extra controls: the radio group and the panel.
#pragma once

#include <vector>

#include "vcl/Graphics.h"
#include "vcl/StdCtrls.h"

class QRadioButton;
class QTextEdit;
class QTimer;
class QGridLayout;
class TCustomRadioGroup;

// The items of a radio group: one radio button each.
class TRadioGroupStrings : public TStrings {
 public:
  explicit TRadioGroupStrings(TCustomRadioGroup* Owner) : FOwner(Owner) {}
  int Count() const override { return static_cast<int>(FTexts.size()); }
  AnsiString Strings(int Index) const override;
  void SetStrings(int Index, const AnsiString& S) override;
  void Insert(int Index, const AnsiString& S) override;
  void Delete(int Index) override;
  void Clear() override;

 private:
  TCustomRadioGroup* FOwner;
  std::vector<AnsiString> FTexts;
};

class TCustomRadioGroup : public TCustomGroupBox {
 public:
  explicit TCustomRadioGroup(TComponent* AOwner);
  ~TCustomRadioGroup() override;
  TStrings* Items() const { return FItems; }
  // The checked item, -1 for none.
  int ItemIndex() const;
  void SetItemIndex(int Value);
  // The radio button of an item (for tests and tools); null outside the items.
  QRadioButton* Button(int Index) const;
  // The items fill the columns one after the other, top to bottom.
  int Columns() const { return FColumns; }
  void SetColumns(int Value);

 private:
  friend class TRadioGroupStrings;
  void Rebuild(const std::vector<AnsiString>& Texts);
  TRadioGroupStrings* FItems;
  std::vector<QRadioButton*> FButtons;
  QGridLayout* FLayout;
  int FColumns = 1;
};
class TRadioGroup : public TCustomRadioGroup {
 public:
  using TCustomRadioGroup::TCustomRadioGroup;
};

enum TBevelCut { bvNone, bvLowered, bvRaised, bvSpace };

// A panel: a framed area for other controls, with its caption in the middle;
// its children are placed by their Align.
class TCustomPanel : public TWinControl, public THintProperty {
 public:
  explicit TCustomPanel(TComponent* AOwner);
  QLabel* Label() const;
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelOuter(TBevelCut Value);

 private:
  TBevelCut FBevelOuter = bvRaised;

 protected:
  void CaptionChanged() override;
  void HintChanged() override { ApplyToolTip(Widget()); }
};
class TPanel : public TCustomPanel {
 public:
  using TCustomPanel::TCustomPanel;
};

// An area that scrolls what it holds once its view is smaller than the
// room its controls need (SetContentSize); larger, its aligned controls
// fill the view.
class TScrollBox : public TWinControl {
 public:
  explicit TScrollBox(TComponent* AOwner);
  QWidget* ClientWidget() const override { return FContent; }
  void SetContentSize(int Width, int Height);

 private:
  QWidget* FContent = nullptr;
};

// A thin bar between aligned controls: dragging it resizes the control it
// borders on its Align side (the one whose edge touches it); the client area
// takes the rest. With AutoSnap a size below MinSize collapses to 0,
// otherwise it stops at MinSize.
class TSplitter : public TControl {
 public:
  explicit TSplitter(TComponent* AOwner);
  bool AutoSnap = true;
  int MinSize = 30;
  TNotifyEvent OnMoved;
  // The control the splitter resizes; null when none borders it.
  TControl* ResizedControl() const;
  // What a drag by `Delta` pixels (right or down positive) does.
  void MoveBy(int Delta);

 protected:
  // A splitter is as thin across its side as it was along the other.
  void AlignChanged() override;
};

// Fires OnTimer every Interval milliseconds while Enabled, on the GUI thread.
class TTimer : public TComponent {
 public:
  explicit TTimer(TComponent* AOwner);
  ~TTimer() override;
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  unsigned Interval() const { return FInterval; }
  void SetInterval(unsigned Value);
  TNotifyEvent OnTimer;

 private:
  void Update();
  QTimer* FTimer;
  bool FEnabled = true;
  unsigned FInterval = 1000;
};

// A filled rectangle with an optional one-pixel frame inside its bounds.

class TShape : public TControl, public THintProperty {
 public:
  explicit TShape(TComponent* AOwner);
  TColor BrushColor = clWhite;
  TBrushStyle BrushStyle = bsSolid;
  TColor PenColor = clBlack;
  TPenStyle PenStyle = psSolid;
  // Repaints after the fields above changed.
  void Changed();
  TMouseEvent OnMouseDown;

 protected:
  void HintChanged() override { ApplyToolTip(Widget()); }
};

// A picture: loading a file that cannot be read leaves it empty.
class TImage : public TControl {
 public:
  explicit TImage(TComponent* AOwner);
  bool Center = false;
  bool Stretch = false;
  // Reads a .bmp file (any picture Qt reads); false with the picture emptied
  // when the file is missing or unreadable.
  bool LoadFromFile(const AnsiString& FileName);
  bool Empty() const;
  QLabel* Label() const;
};

// A line or a box drawn in the 3D style.
enum TBevelShape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine, bsSpacer };
class TBevel : public TControl {
 public:
  explicit TBevel(TComponent* AOwner);
  TBevelShape Shape() const { return FShape; }
  void SetShape(TBevelShape Value);

 private:
  TBevelShape FShape = bsBox;
};

// A read-only text box for long texts (credits, licences), always with a
// vertical scroll bar.
class TRichEdit : public TWinControl {
 public:
  explicit TRichEdit(TComponent* AOwner);
  // The file's text; a rich-text file is shown as its text. False (text
  // emptied) when the file cannot be read.
  bool LoadFromFile(const AnsiString& FileName);
  AnsiString Text() const;
  QTextEdit* Edit() const;
};
