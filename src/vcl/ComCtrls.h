// Common controls: tool buttons, header controls, status bars and page
// controls with their tab sheets, each a Qt widget.
#pragma once

#include <vector>

#include "vcl/Controls.h"
#include "vcl/Hints.h"
#include "sys/StringList.h"

class QToolButton;
class TCustomImageList;
class QHeaderView;
class QStandardItemModel;
class QStatusBar;
class QLabel;
class QString;
class QTabWidget;

enum TToolButtonStyle { tbsButton, tbsDivider };

class TToolBar;

// On a tool bar the button is placed by the bar, shows the bar's picture of its
// ImageIndex and its caption only when the bar shows captions.
class TToolButton : public TControl, public THintProperty {
 public:
  explicit TToolButton(TComponent* AOwner);
  ~TToolButton() override;
  // Pressed in (a checked command).
  bool Down() const;
  void SetDown(bool Value);
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  TToolButtonStyle Style() const { return FStyle; }
  void SetStyle(TToolButtonStyle Value);
  int HelpContext = 0;
  QToolButton* ToolButton() const;
  void SetParent(TWinControl* AParent) override;
  void SetVisible(bool Value) override;
  TToolBar* ToolBar() const;
  // Whether the button shows its caption alone (it has no picture).
  bool ShowsTextOnly() const;

 protected:
  friend class TToolBar;
  void CaptionChanged() override;
  void HintChanged() override { ApplyToolTip(Widget()); }
  void UpdateLook();
  void UpdateLook(TToolBar* bar);

 private:
  int FImageIndex = -1;
  // The width the button had before its caption widened it; 0 when not widened.
  int FNarrowWidth = 0;
  TToolButtonStyle FStyle = tbsButton;
};

enum TEdgeBorder { ebLeft = 1, ebTop = 2, ebRight = 4, ebBottom = 8 };

// A row of tool buttons laid out by the bar itself, in button order; a newly
// parented button goes in front of those the bar holds, as in the VCL. Not a
// QToolBar: its layout would override the widths the builders fix.
class TToolBar : public TWinControl, public THintProperty {
 public:
  explicit TToolBar(TComponent* AOwner);
  int ButtonWidth = 23;
  int ButtonHeight = 22;
  bool Flat = false;
  bool ShowHint = false;
  int EdgeBorders = ebTop;
  bool ShowCaptions() const { return FShowCaptions; }
  void SetShowCaptions(bool Value);
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  // The buttons in their order on the bar.
  int ButtonCount() const { return static_cast<int>(FButtons.size()); }
  TToolButton* Buttons(int Index) const;
  void InsertControl(TControl* AControl) override;
  void RemoveControl(TControl* AControl) override;
  void ArrangeButtons();
  // The lines the buttons take (more than one on a bar its band wraps).
  int LineCount() const { return FLines; }

 protected:
  void HintChanged() override { ApplyToolTip(Widget()); }

 private:
  friend class TControlBar;
  // On a band: the bar is as wide as its buttons, and those past `width`
  // go down a line, `pitch` apart.
  void WrapAt(int width, int pitch);

  std::vector<TToolButton*> FButtons;
  TCustomImageList* FImages = nullptr;
  bool FShowCaptions = false;
  bool FOnBand = false;
  int FWrapWidth = 0;
  int FLinePitch = 0;
  int FLines = 1;
};

// The band that holds tool bars. Like a tool bar with its buttons, it puts a
// newly parented bar in front of those it holds and lines the visible ones up
// from x = 1, in rows of RowSize: a bar that would pass the band's edge
// starts the next row, and one wider than the band wraps its own buttons, so
// that every button stays on the band however narrow it is. With AutoSize
// the band is as tall as its rows.
class TControlBar : public TWinControl {
 public:
  explicit TControlBar(TComponent* AOwner);
  int BorderWidth = 0;
  int RowSize = 26;
  bool AutoSize = false;
  // The tool bars in their order on the band.
  int BarCount() const { return static_cast<int>(FBars.size()); }
  TToolBar* Bars(int Index) const;
  void InsertControl(TControl* AControl) override;
  void RemoveControl(TControl* AControl) override;
  void ArrangeBars();
  int RowCount() const { return FRows; }
  // Changes to many bars at once: the band is arranged once, at EndUpdate.
  void BeginUpdate() { ++FUpdating; }
  void EndUpdate();

 private:
  std::vector<TToolBar*> FBars;
  bool FArranging = false;
  int FUpdating = 0;
  int FRows = 1;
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
  // The panel's fixed width in pixels; 0 until set.
  int Width() const { return FWidth; }
  void SetWidth(int Value);
  // The width the panel needs to show its text whole in its font, the
  // bar's space before the next panel included; 0 with no widget.
  int TextWidth() const;
  // The text as the panel draws it: cut to its width, "..." at the end.
  QString ShownText() const;

 private:
  friend class TStatusPanels;
  int FWidth = 0;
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
  // A panel's width holds its label and the space the bar keeps between two
  // labels, so that panels laid side by side by their widths fill the bar
  // as they would abut, and no text runs into the next panel.
  void ApplyPanelWidths();
  // The space the bar's layout keeps between two of its labels.
  int PanelGap() const;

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
class TPageControlWatcher;

enum TTabPosition { tpTop, tpBottom, tpLeft, tpRight };
using TTabChangingEvent = std::function<void(TObject* Sender, bool& AllowChange)>;

// Pages with tabs. A hidden tab (TabVisible false) keeps its page. Choosing a
// tab with the mouse asks OnChanging first (a veto keeps the old tab), then
// fires OnChange; setting ActivePage in code fires neither.
class TPageControl : public TWinControl {
 public:
  explicit TPageControl(TComponent* AOwner);
  ~TPageControl() override;
  int PageCount() const { return static_cast<int>(FPages.size()); }
  TTabSheet* Pages(int Index) const;
  TTabSheet* ActivePage() const { return FActive; }
  void SetActivePage(TTabSheet* Page);
  QTabWidget* TabWidget() const;
  TTabPosition TabPosition() const { return FTabPosition; }
  void SetTabPosition(TTabPosition Value);
  TCustomImageList* Images() const { return FImages; }
  void SetImages(TCustomImageList* Value);
  // The next (or previous) page after `CurPage` in tab order, wrapping round;
  // with CheckTabVisible only pages whose tab shows. Null when there is none.
  TTabSheet* FindNextPage(TTabSheet* CurPage, bool GoForward, bool CheckTabVisible) const;
  TTabChangingEvent OnChanging;
  TNotifyEvent OnChange;
  TNotifyEvent OnResize;
  // The focus left the page control and everything on it.
  TNotifyEvent OnExit;

 private:
  friend class TTabSheet;
  friend class TPageControlWatcher;
  void AddPage(TTabSheet* Page);
  void RemovePage(TTabSheet* Page);
  void MovePage(TTabSheet* Page, int To);
  void CurrentChanged(int Index);
  // Runs a change of the tab widget made in code and takes up its result.
  template <class F>
  void Quietly(F&& f);
  void UpdateTabIcon(TTabSheet* Page);
  std::vector<TTabSheet*> FPages;
  TPageControlWatcher* FWatcher = nullptr;  // a child of the widget
  TTabSheet* FActive = nullptr;
  TTabPosition FTabPosition = tpTop;
  TCustomImageList* FImages = nullptr;
  bool FQuiet = false;
};

class TTabControl;
class TTabControlWidget;
class QTabBar;

// The captions of a tab control's tabs.
class TTabControlStrings : public TStrings {
 public:
  explicit TTabControlStrings(TTabControl* Owner) : FOwner(Owner) {}
  int Count() const override;
  AnsiString Strings(int Index) const override;
  void SetStrings(int Index, const AnsiString& S) override;
  void Insert(int Index, const AnsiString& S) override;
  void Delete(int Index) override;
  void Clear() override;

 private:
  TTabControl* FOwner;
};

// A row of tabs over one client area: the controls on it stay the same
// whatever tab is selected, and the owner shows the selected tab's data in
// them. Choosing a tab with the mouse asks OnChanging first (a veto keeps the
// old tab), then fires OnChange; changing the tabs or TabIndex in code fires
// neither.
class TTabControl : public TWinControl {
 public:
  explicit TTabControl(TComponent* AOwner);
  ~TTabControl() override;
  TStrings* Tabs() const { return FTabs; }
  // The selected tab, -1 for none.
  int TabIndex() const { return FIndex; }
  void SetTabIndex(int Value);
  QTabBar* TabBar() const { return FBar; }
  // The side the tabs sit on; the client area keeps its coordinates.
  TTabPosition TabPosition() const { return FTabPosition; }
  void SetTabPosition(TTabPosition Value);
  TTabChangingEvent OnChanging;
  TNotifyEvent OnChange;

 private:
  friend class TTabControlStrings;
  template <class F>
  void Quietly(F&& f);
  void CurrentChanged(int Index);
  TTabControlStrings* FTabs;
  QTabBar* FBar = nullptr;  // a child of the widget
  int FIndex = -1;
  bool FQuiet = false;
  TTabPosition FTabPosition = tpTop;
};

class TTabSheet : public TWinControl, public THintProperty {
 public:
  explicit TTabSheet(TComponent* AOwner);
  ~TTabSheet() override;
  TPageControl* PageControl() const { return FPageControl; }
  // Places the sheet as the last page of the page control (null takes it out).
  void SetPageControl(TPageControl* Value);
  // On a page control the sheet becomes one of its pages.
  void SetParent(TWinControl* AParent) override;
  int PageIndex() const;
  // Moves the sheet's tab to that position (clamped to the pages there are).
  void SetPageIndex(int Value);
  bool TabVisible() const { return FTabVisible; }
  void SetTabVisible(bool Value);
  // The picture of the tab from the page control's Images; -1 for none.
  int ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int Value);
  // The page control shows its current page; a sheet keeps the flag only.
  void SetVisible(bool Value) override { FVisible = Value; }

 protected:
  void CaptionChanged() override;
  void HintChanged() override;

 private:
  friend class TPageControl;
  TPageControl* FPageControl = nullptr;
  bool FTabVisible = true;
  int FImageIndex = -1;
};
