// Common controls: tool buttons, header controls, status bars and page
// controls with their tab sheets, each a Qt widget.
#pragma once

#include <vector>

#include "vcl/Controls.h"
#include "vcl/Hints.h"

class QToolButton;
class QHeaderView;
class QStandardItemModel;
class QStatusBar;
class QLabel;
class QTabWidget;

class TToolButton : public TControl, public THintProperty {
 public:
  explicit TToolButton(TComponent* AOwner);
  ~TToolButton() override;
  // Pressed in (a checked command).
  bool Down() const;
  void SetDown(bool Value);
  int ImageIndex = -1;
  QToolButton* ToolButton() const;

 protected:
  void CaptionChanged() override;
  void HintChanged() override { ApplyToolTip(Widget()); }
};

class THeaderControl;

class THeaderSection {
 public:
  const AnsiString& Text() const { return FText; }
  void SetText(const AnsiString& Value);
  int Index() const { return FIndex; }

 private:
  friend class THeaderSections;
  THeaderSection(THeaderControl* Header, int Index) : FHeader(Header), FIndex(Index) {}
  THeaderControl* FHeader;
  int FIndex;
  AnsiString FText;
};

class THeaderSections {
 public:
  explicit THeaderSections(THeaderControl* Header) : FHeader(Header) {}
  ~THeaderSections();
  int Count() const { return static_cast<int>(FItems.size()); }
  THeaderSection* Items(int Index) const;
  THeaderSection* Add();
  void Clear();

 private:
  THeaderControl* FHeader;
  std::vector<THeaderSection*> FItems;
};

class THeaderControl : public TWinControl, public THintProperty {
 public:
  explicit THeaderControl(TComponent* AOwner);
  ~THeaderControl() override;
  THeaderSections* Sections() const { return FSections; }
  QHeaderView* HeaderView() const;

 protected:
  void HintChanged() override { ApplyToolTip(Widget()); }

 private:
  friend class THeaderSection;
  friend class THeaderSections;
  void SectionsChanged();
  QStandardItemModel* FModel;
  THeaderSections* FSections;
};

class TCustomStatusBar;

class TStatusPanel {
 public:
  const AnsiString& Text() const { return FText; }
  void SetText(const AnsiString& Value);
  QLabel* Label() const;

 private:
  friend class TStatusPanels;
  TStatusPanel(TCustomStatusBar* Bar, int Index) : FBar(Bar), FIndex(Index) {}
  TCustomStatusBar* FBar;
  int FIndex;
  AnsiString FText;
};

class TStatusPanels {
 public:
  explicit TStatusPanels(TCustomStatusBar* Bar) : FBar(Bar) {}
  ~TStatusPanels();
  int Count() const { return static_cast<int>(FItems.size()); }
  TStatusPanel* Items(int Index) const;
  TStatusPanel* Add();

 private:
  TCustomStatusBar* FBar;
  std::vector<TStatusPanel*> FItems;
};

class TCustomStatusBar : public TWinControl, public THintProperty {
 public:
  explicit TCustomStatusBar(TComponent* AOwner);
  ~TCustomStatusBar() override;
  TStatusPanels* Panels() const { return FPanels; }
  QStatusBar* StatusBar() const;

 protected:
  void HintChanged() override { ApplyToolTip(Widget()); }

 private:
  friend class TStatusPanel;
  friend class TStatusPanels;
  TStatusPanels* FPanels;
  std::vector<QLabel*> FLabels;
};
class TStatusBar : public TCustomStatusBar {
 public:
  using TCustomStatusBar::TCustomStatusBar;
};

class TTabSheet;

class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;
  int PageCount() const { return static_cast<int>(FPages.size()); }
  TTabSheet* Pages(int Index) const;
  TTabSheet* ActivePage() const;
  void SetActivePage(TTabSheet* Page);
  QTabWidget* TabWidget() const;

 private:
  friend class TTabSheet;
  void AddPage(TTabSheet* Page);
  void RemovePage(TTabSheet* Page);
  std::vector<TTabSheet*> FPages;
};

class TTabSheet : public TWinControl, public THintProperty {
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return FPageControl; }
  // Places the sheet as the last page of the page control (null takes it out).
  void SetPageControl(TPageControl* Value);
  int PageIndex() const;

 protected:
  void CaptionChanged() override;
  void HintChanged() override;

 private:
  friend class TPageControl;
  TPageControl* FPageControl = nullptr;
};
