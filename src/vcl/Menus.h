// Menu items: each a Qt action; an item with sub-items carries a Qt menu. A
// main menu (a Qt menu bar) and a popup menu (a Qt menu) show the sub-items of
// their root item. A "-" caption makes a separator.
#pragma once

#include <QRect>
#include <functional>
#include <vector>

#include "core/ShortCuts.h"
#include "vcl/Classes.h"
#include "vcl/Hints.h"

class QAction;
class QMenu;
class QMenuBar;
class QWidget;
class TCustomImageList;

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
  // The keys shown beside the caption for an entry whose keys another
  // control takes (Ctrl+Z is the focused editor's undo): shown, not bound.
  void SetShownShortCut(TShortCut Value);
  int ImageIndex() const { return FImageIndex; }
  // Shows the picture of that index from the images of the menu or parent item.
  void SetImageIndex(int Value);
  int HelpContext = 0;
  // The images of the sub-items; null: those of the menu (or of the parent item).
  TCustomImageList* SubMenuImages() const { return FSubMenuImages; }
  void SetSubMenuImages(TCustomImageList* Value);
  // The images the item's picture comes from.
  TCustomImageList* GetImageList() const;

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
  // Makes the sub-items show in `host` (a menu bar or a menu) instead of a
  // menu of the item's own; for the root items of main and popup menus.
  void SetActionHost(QWidget* host, TCustomImageList* const* images);
  // Letters the entries of every menu below whose entries changed since; a
  // menu does it itself as it shows and when the event loop next runs.
  void UpdateAccessKeys();

 protected:
  void HintChanged() override;

 private:
  friend class TMainMenu;
  friend class TPopupMenu;
  void UpdateIcon();
  // The entries of a main menu get each an access letter of their caption,
  // unique within their menu, unless the caption names its own with '&'.
  bool TakesAccessKeys() const;
  TMenuItem* Root();
  // The entries changed: their letters are chosen again later, once.
  void LettersChanged();
  void AssignAccessKeys();
  void ShowToolTip();
  void ShowCaption();

  AnsiString FCaption;
  int FAccessKeyAt = -1;  // where the '&' goes into the caption as shown
  bool FAccessKeys = false;  // set on the root of a main or popup menu
  bool FLettersStale = false;  // the entries wait for their letters
  bool FStaleBelow = false;  // a menu below waits for its letters
  bool FLettersPosted = false;  // on the root: a lettering waits for the event loop
  int FImageIndex = -1;
  TCustomImageList* FSubMenuImages = nullptr;
  QWidget* FHost = nullptr;
  TCustomImageList* const* FMenuImages = nullptr;  // the menu's Images, for a root item
  bool FEnabled = true;
  bool FVisible = true;
  bool FChecked = false;
  TShortCut FShortCut = 0;
  TShortCut FShownShortCut = 0;
  TMenuItem* FParent = nullptr;
  std::vector<TMenuItem*> FItems;
  QAction* FAction;
  QMenu* FMenu = nullptr;
};

// Adds `entries` to `menu` in their order. Past kMenuGroupEntries they go in
// groups of that many, each a sub-menu (owned by `owner`, with the menu's
// Tag) captioned with its first and last entry: a menu of thousands of entries, scrolled one at a
// time, is no use, and a Qt menu pays for each entry added with a walk of all
// those before it.
constexpr int kMenuGroupEntries = 250;
void AddMenuEntries(TMenuItem* menu, const std::vector<TMenuItem*>& entries, TComponent* owner);

class TMainMenu : public TComponent {
 public:
  // On a form, the menu becomes the form's menu bar.
  explicit TMainMenu(TComponent* AOwner);
  ~TMainMenu() override;
  TMenuItem* Items() const { return FItems; }
  TCustomImageList* Images = nullptr;
  QMenuBar* MenuBar() const { return FBar; }

 private:
  QMenuBar* FBar;
  TMenuItem* FItems;
};

class TPopupMenu : public TComponent {
 public:
  explicit TPopupMenu(TComponent* AOwner);
  ~TPopupMenu() override;
  TMenuItem* Items() const { return FItems; }
  TCustomImageList* Images = nullptr;
  // Shows the menu at a screen position. Opened by a key, its checked entry
  // (else its first that can be chosen) is the current one, for the arrows
  // and Enter.
  void Popup(int X, int Y, bool ByKeyboard = false);
  TNotifyEvent OnPopup;  // just before the menu shows
  // A press beside the shown menu closes it and goes on to what it was
  // pressed on, except inside this screen rectangle (the place that opened
  // the menu, where a press only closes it). Empty: every press goes on.
  QRect KeepPressRect;
  // Set, a character typed while the menu (or one of its sub-menus) shows is
  // no entry's letter: the menu closes and the text goes here, as the start
  // of a name the user types in place of a choice.
  std::function<void(const QString&)> OnTypedText;
  QMenu* Menu() const { return FMenu; }
  // The shortcuts the entries show act while the keyboard focus is inside
  // `scope` (a control the menu belongs to), ahead of the window's own keys:
  // a popup is not on the screen when its key is pressed.
  void BindShortCuts(QWidget* scope);
  // The enabled, visible entry (in enabled, visible sub-menus) whose shortcut
  // is `shortCut`; null when none.
  TMenuItem* FindShortCutItem(TShortCut shortCut) const;

 private:
  QMenu* FMenu;
  TMenuItem* FItems;
  QObject* FShortCutFilter = nullptr;
};

// The keys of an area of a window (a page with its tool bar and every control
// in it): a key runs its command wherever the focus is inside `scope`, unless
// the focused control or one between it and the scope takes the key itself
// (a text's own keys, an editor's popup). Inside the scope its keys win over
// the window's shortcuts of the same key. `find` answers whether the area has
// an enabled command for the key; `run` runs it.
void BindScopeShortCuts(QWidget* scope, std::function<bool(TShortCut)> find, std::function<void(TShortCut)> run);

// The Qt key sequence of a VCL shortcut.
class QKeySequence;
QKeySequence ShortCutToKeySequence(TShortCut ShortCut);
// The VCL shortcut of a Qt key and its modifiers; 0 for a key no shortcut names.
TShortCut KeyToShortCut(int key, int modifiers);
