// Menu items: each a Qt action; an item with sub-items carries a Qt menu.
#pragma once

#include <vector>

#include "core/ShortCuts.h"
#include "vcl/Classes.h"
#include "vcl/Hints.h"

class QAction;
class QMenu;

class TMenuItem : public TComponent, public THintProperty {
 public:
  explicit TMenuItem(TComponent* AOwner);
  ~TMenuItem() override;

  const AnsiString& Caption() const { return FCaption; }
  void SetCaption(const AnsiString& Value);
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  bool Visible() const { return FVisible; }
  void SetVisible(bool Value);
  bool Checked() const { return FChecked; }
  void SetChecked(bool Value);
  TShortCut ShortCut() const { return FShortCut; }
  void SetShortCut(TShortCut Value);
  int ImageIndex = -1;
  int HelpContext = 0;

  TNotifyEvent OnClick;
  // Fires OnClick (what choosing the item in its menu does).
  virtual void Click();

  // Sub-items, in menu order.
  int Count() const { return static_cast<int>(FItems.size()); }
  TMenuItem* Items(int Index) const;
  TMenuItem* Parent() const { return FParent; }
  void Add(TMenuItem* Item);
  void Insert(int Index, TMenuItem* Item);
  void Remove(TMenuItem* Item);
  int IndexOf(TMenuItem* Item) const;

  QAction* Action() const { return FAction; }
  // The menu of the sub-items; null while there are none.
  QMenu* SubMenu() const { return FMenu; }

 protected:
  void HintChanged() override;

 private:
  AnsiString FCaption;
  bool FEnabled = true;
  bool FVisible = true;
  bool FChecked = false;
  TShortCut FShortCut = 0;
  TMenuItem* FParent = nullptr;
  std::vector<TMenuItem*> FItems;
  QAction* FAction;
  QMenu* FMenu = nullptr;
};

// The Qt key sequence of a VCL shortcut.
class QKeySequence;
QKeySequence ShortCutToKeySequence(TShortCut ShortCut);
