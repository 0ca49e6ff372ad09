#include "vcl/Menus.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <functional>
#include <iterator>
#include <vector>

#include "core/AppActionRegistry.h"
#include "vcl/ActionControls.h"
#include "vcl/Forms.h"
#include "vcl/ImgList.h"
#include "vcl/QtText.h"

TMenuItem::TMenuItem(TComponent* AOwner) : TComponent(AOwner), FAction(new QAction) {
  InstallActionControls();
  QObject::connect(FAction, &QAction::triggered, FAction, [this] { Click(); });
}

TMenuItem::~TMenuItem() {
  // An action still bound to the item must not push states to freed memory.
  ForgetBoundControl(this);
  // The sub-menu goes first: an action taken out of a menu one by one costs
  // a walk of the menu's whole list, each of a long menu's entries.
  delete FMenu;
  FMenu = nullptr;
  // Sub-items go with their parent, as in the VCL.
  while (!FItems.empty()) delete FItems.back();
  if (FParent) FParent->Remove(this);
  delete FAction;
}

namespace {

// Where a caption names its own access letter ("&File"), or npos.
std::size_t OwnAccessKey(const AnsiString& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') continue;
    if (caption[i + 1] != '&') return i;
    ++i;  // "&&" is an ampersand shown as such
  }
  return AnsiString::npos;
}

bool IsAccessLetter(char c) {
  const auto u = static_cast<unsigned char>(c);
  return u < 0x80 && std::isalnum(u);
}

}  // namespace

void TMenuItem::SetCaption(const AnsiString& Value) {
  FCaption = Value;
  FAction->setSeparator(Value == "-");
  // A new caption may lose its letter or take a sibling's: the menu chooses
  // again, and until then the caption shows without one.
  FAccessKeyAt = -1;
  ShowCaption();
  ShowToolTip();
  if (FParent) FParent->LettersChanged();
}

void TMenuItem::ShowCaption() {
  // Qt draws a separator's text as a section heading: a separator has none.
  if (FCaption == "-") {
    FAction->setText(QString());
    return;
  }
  AnsiString shown = FCaption;
  if (FAccessKeyAt >= 0 && static_cast<std::size_t>(FAccessKeyAt) < shown.size())
    shown.insert(static_cast<std::size_t>(FAccessKeyAt), 1, '&');
  // A menu shows what follows a tab where it shows an entry's keys.
  if (FShownShortCut && !FMenu) shown += "\t" + ShortCutToText(FShownShortCut);
  FAction->setText(AnsiToQString(shown));
  if (FMenu) FMenu->setTitle(AnsiToQString(shown));
}

TMenuItem* TMenuItem::Root() {
  TMenuItem* root = this;
  while (root->FParent) root = root->FParent;
  return root;
}

bool TMenuItem::TakesAccessKeys() const { return const_cast<TMenuItem*>(this)->Root()->FAccessKeys; }

void TMenuItem::LettersChanged() {
  TMenuItem* root = Root();
  if (!root->FAccessKeys) return;
  // Lettering a menu weighs every entry against the others: done after each
  // insert, a menu of n entries cost n of them. The menu is marked instead,
  // and lettered once when it shows or the event loop next runs.
  FLettersStale = true;
  for (TMenuItem* p = FParent; p && !p->FStaleBelow; p = p->FParent) p->FStaleBelow = true;
  if (root->FLettersPosted) return;
  root->FLettersPosted = true;
  QMetaObject::invokeMethod(
      root->FAction,
      [root] {
        root->FLettersPosted = false;
        root->UpdateAccessKeys();
      },
      Qt::QueuedConnection);
}

void TMenuItem::UpdateAccessKeys() {
  if (FLettersStale) {
    FLettersStale = false;
    AssignAccessKeys();
  }
  if (!FStaleBelow) return;
  FStaleBelow = false;
  for (TMenuItem* item : FItems)
    if (item->FLettersStale || item->FStaleBelow) item->UpdateAccessKeys();
}

void TMenuItem::AssignAccessKeys() {
  // Letters the captions name themselves are taken first. The others are
  // matched to the entries so that as many entries as the letters allow get
  // one: each tries the letters that start its words, then its other letters,
  // and an entry holding a letter another needs moves to another of its own.
  constexpr int kFixed = -2, kFree = -1;
  int owner[128];
  std::fill(std::begin(owner), std::end(owner), kFree);
  const int n = Count();
  std::vector<std::vector<int>> wanted(static_cast<std::size_t>(n));
  for (int k = 0; k < n; ++k) {
    const AnsiString& c = FItems[static_cast<std::size_t>(k)]->FCaption;
    if (const std::size_t at = OwnAccessKey(c); at != AnsiString::npos) {
      if (IsAccessLetter(c[at + 1])) owner[std::tolower(static_cast<unsigned char>(c[at + 1]))] = kFixed;
      continue;
    }
    if (c == "-") continue;
    auto& w = wanted[static_cast<std::size_t>(k)];
    for (int pass = 0; pass < 2; ++pass)
      for (std::size_t i = 0; i < c.size(); ++i) {
        const bool wordStart = i == 0 || !IsAccessLetter(c[i - 1]);
        if (!IsAccessLetter(c[i]) || wordStart != (pass == 0)) continue;
        const int letter = std::tolower(static_cast<unsigned char>(c[i]));
        if (std::find(w.begin(), w.end(), letter) == w.end()) w.push_back(letter);
      }
  }
  // Past the point where every letter some entry wants is taken, no entry
  // can get one: a long menu stops looking there.
  bool wantedAtAll[128] = {};
  for (const auto& w : wanted)
    for (int letter : w) wantedAtAll[letter] = true;
  int freeWanted = 0;
  for (int letter = 0; letter < 128; ++letter) freeWanted += wantedAtAll[letter] && owner[letter] == kFree;
  std::vector<int> chosen(static_cast<std::size_t>(n), -1);
  bool seen[128];
  std::function<bool(int)> place = [&](int k) {
    const auto take = [&](int letter) {
      if (owner[letter] == kFree) --freeWanted;
      owner[letter] = k;
      chosen[static_cast<std::size_t>(k)] = letter;
      return true;
    };
    // A free letter first: others are moved only when none is left.
    for (int letter : wanted[static_cast<std::size_t>(k)])
      if (owner[letter] == kFree) return take(letter);
    for (int letter : wanted[static_cast<std::size_t>(k)]) {
      if (seen[letter] || owner[letter] == kFixed) continue;
      seen[letter] = true;
      if (place(owner[letter])) return take(letter);
    }
    return false;
  };
  for (int k = 0; k < n && freeWanted > 0; ++k) {
    std::fill(std::begin(seen), std::end(seen), false);
    place(k);
  }
  for (int k = 0; k < n; ++k) {
    TMenuItem* item = FItems[static_cast<std::size_t>(k)];
    item->FAccessKeyAt = -1;
    const int letter = chosen[static_cast<std::size_t>(k)];
    const AnsiString& c = item->FCaption;
    // The letter where it starts a word, else its first place.
    for (int pass = 0; letter >= 0 && pass < 2 && item->FAccessKeyAt < 0; ++pass)
      for (std::size_t i = 0; i < c.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(c[i])) == letter &&
            (pass == 1 || i == 0 || !IsAccessLetter(c[i - 1]))) {
          item->FAccessKeyAt = static_cast<int>(i);
          break;
        }
    item->ShowCaption();
  }
}

void TMenuItem::HintChanged() {
  FAction->setStatusTip(AnsiToQString(Hint()));
  ShowToolTip();
}

void TMenuItem::ShowToolTip() {
  // A menu shows an entry's hint where it says more than the caption: two
  // commands of one caption are told apart by it, and an entry whose hint
  // only repeats its caption shows no tip.
  AnsiString caption = FCaption;
  caption.erase(std::remove(caption.begin(), caption.end(), '&'), caption.end());
  FAction->setToolTip(Hint() == caption ? QString() : AnsiToQString(Hint()));
}

void TMenuItem::SetEnabled(bool Value) {
  FEnabled = Value;
  FAction->setEnabled(Value);
}

void TMenuItem::SetVisible(bool Value) {
  FVisible = Value;
  FAction->setVisible(Value);
}

void TMenuItem::SetChecked(bool Value) {
  FChecked = Value;
  if (Value) FAction->setCheckable(true);
  FAction->setChecked(Value);
}

void TMenuItem::SetShortCut(TShortCut Value) {
  FShortCut = Value;
  FAction->setShortcut(ShortCutToKeySequence(Value));
}

void TMenuItem::SetShownShortCut(TShortCut Value) {
  FShownShortCut = Value;
  ShowCaption();
}

void TMenuItem::SetImageIndex(int Value) {
  FImageIndex = Value;
  UpdateIcon();
}

void TMenuItem::SetSubMenuImages(TCustomImageList* Value) {
  FSubMenuImages = Value;
  for (TMenuItem* item : FItems) item->UpdateIcon();
}

TCustomImageList* TMenuItem::GetImageList() const {
  for (const TMenuItem* p = FParent; p; p = p->FParent) {
    if (p->FSubMenuImages) return p->FSubMenuImages;
    if (p->FMenuImages) return *p->FMenuImages;
  }
  return nullptr;
}

void TMenuItem::UpdateIcon() {
  TCustomImageList* images = GetImageList();
  FAction->setIcon(images && FImageIndex >= 0 ? images->GetIcon(FImageIndex) : QIcon());
}

void TMenuItem::SetActionHost(QWidget* host, TCustomImageList* const* images) {
  FHost = host;
  FMenuImages = images;
}

void TMenuItem::Click() {
  if (OnClick) OnClick(this);
}

TMenuItem* TMenuItem::Items(int Index) const {
  if (Index < 0 || Index >= Count()) return nullptr;
  return FItems[static_cast<size_t>(Index)];
}

int TMenuItem::IndexOf(TMenuItem* Item) const {
  return static_cast<int>(IndexFromEitherEnd(FItems, static_cast<const TMenuItem*>(Item)));
}

void TMenuItem::Add(TMenuItem* Item) { Insert(Count(), Item); }

void TMenuItem::Insert(int Index, TMenuItem* Item) {
  if (!Item || Item == this) return;
  if (Item->FParent) Item->FParent->Remove(Item);
  Index = std::clamp(Index, 0, Count());
  if (!FMenu && !FHost) {
    FMenu = new QMenu(AnsiToQString(FCaption));
    FMenu->setToolTipsVisible(true);
    FAction->setMenu(FMenu);
    ShowCaption();
    QObject::connect(FMenu, &QMenu::aboutToShow, FMenu, [this] { Root()->UpdateAccessKeys(); });
  }
  QAction* before = Index < Count() ? FItems[static_cast<size_t>(Index)]->FAction : nullptr;
  (FHost ? FHost : static_cast<QWidget*>(FMenu))->insertAction(before, Item->FAction);
  FItems.insert(FItems.begin() + Index, Item);
  Item->FParent = this;
  Item->UpdateIcon();
  if (TakesAccessKeys()) {
    // A sub-menu brought in whole has its own entries to letter.
    std::function<void(TMenuItem*)> letter = [&](TMenuItem* menu) {
      if (menu->FItems.empty()) return;
      menu->LettersChanged();
      for (TMenuItem* sub : menu->FItems) letter(sub);
    };
    LettersChanged();
    letter(Item);
  }
}

void TMenuItem::Remove(TMenuItem* Item) {
  const int i = IndexOf(Item);
  if (i < 0) return;
  FItems.erase(FItems.begin() + i);
  if (FHost) FHost->removeAction(Item->FAction);
  else if (FMenu) FMenu->removeAction(Item->FAction);
  Item->FParent = nullptr;
  Item->FAccessKeyAt = -1;
  Item->ShowCaption();
}

void AddMenuEntries(TMenuItem* menu, const std::vector<TMenuItem*>& entries, TComponent* owner) {
  if (!menu) return;
  const std::size_t size = static_cast<std::size_t>(kMenuGroupEntries);
  if (entries.size() <= size) {
    for (TMenuItem* entry : entries) menu->Add(entry);
    return;
  }
  for (std::size_t first = 0; first < entries.size(); first += size) {
    const std::size_t end = std::min(entries.size(), first + size);
    auto* group = new TMenuItem(owner);
    // A group stands for its menu: an entry's parent tells what it is by its Tag.
    group->Tag = menu->Tag;
    group->SetCaption(entries[first]->Caption() + " - " + entries[end - 1]->Caption());
    menu->Add(group);
    for (std::size_t i = first; i < end; ++i) group->Add(entries[i]);
  }
}

// ---- main and popup menus ----

TMainMenu::TMainMenu(TComponent* AOwner) : TComponent(AOwner), FBar(new QMenuBar), FItems(new TMenuItem(this)) {
  FItems->SetActionHost(FBar, &Images);
  FItems->FAccessKeys = true;
  if (auto* form = dynamic_cast<TForm*>(AOwner)) form->Window()->setMenuBar(FBar);  // the window owns it now
  else FBar->setParent(nullptr);
}

TMainMenu::~TMainMenu() {
  delete FItems;
  // The form's window deletes its own menu bar; a bar of no form is ours.
  if (!dynamic_cast<TForm*>(Owner()) || !Owner()->Destroying()) delete FBar;
}

namespace {

// A press beside an open popup closes it, and the press goes on to what it
// was pressed on: a click on another row of a grid selects that row. Qt
// hands such a press on only when its grab of the pointer succeeded, which
// an X server may refuse at the moment the popup maps; so the menu decides
// here, the same way on every platform, and Qt's own replay is off.
class TPopupPressReplay : public QObject {
 public:
  TPopupPressReplay(TPopupMenu* menu, QMenu* qmenu) : QObject(qmenu), FMenu(menu) {
    qmenu->setAttribute(Qt::WA_NoMouseReplay);
    QObject::connect(qmenu, &QMenu::aboutToShow, this, [this] { qApp->installEventFilter(this); });
    QObject::connect(qmenu, &QMenu::aboutToHide, this, [this] { qApp->removeEventFilter(this); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) return TypedText(watched, static_cast<QKeyEvent*>(e));
    if (e->type() != QEvent::MouseButtonPress) return false;
    // The window the platform gave the press to comes first, then the popup
    // it is passed on to.
    if (auto* window = qobject_cast<QWindow*>(watched)) {
      FPressWindow = window;
      return false;
    }
    if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->window()->windowType() != Qt::Popup) return false;
    auto* press = static_cast<QMouseEvent*>(e);
    const QPoint global = press->globalPosition().toPoint();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->windowType() == Qt::Popup && top->isVisible() && top->geometry().contains(global)) return false;
    // Without a grab the press came through the window it was made on; with
    // one, through the popup's, and the window is the one under the pointer.
    QWidget* top = nullptr;
    if (FPressWindow && FPressWindow->type() != Qt::Popup)
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == FPressWindow) top = w;
    QPointer<QWidget> target;
    if (top) {
      const QPoint at = top->mapFromGlobal(global);
      target = top->childAt(at);
      if (!target && top->rect().contains(at)) target = top;
    } else {
      target = QApplication::widgetAt(global);
    }
    FPressWindow = nullptr;
    if (FMenu->KeepPressRect.contains(global)) target = nullptr;
    // Each close takes the top popup; a popup that stays would loop.
    for (int i = 0; i < 16; ++i) {
      QWidget* popup = QApplication::activePopupWidget();
      if (!popup) break;
      popup->close();
    }
    if (!target || QApplication::activePopupWidget()) return true;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && target->window() != modal) return true;
    QWindow* window = target->window()->windowHandle();
    if (!window) return true;
    // What the platform's press does before the control sees it.
    for (QWidget* w = target; w; w = w->parentWidget()) {
      if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
        w->setFocus(Qt::MouseFocusReason);
        break;
      }
      if (w->isWindow()) break;
    }
    const QPointF local = window->mapFromGlobal(global);
    QMouseEvent again(QEvent::MouseButtonPress, local, local, press->globalPosition(), press->button(),
                      press->buttons(), press->modifiers(), press->pointingDevice());
    QCoreApplication::sendEvent(window, &again);
    return true;
  }

  // A character typed into the shown menu, for a menu that takes typed text.
  bool TypedText(QObject* watched, QKeyEvent* key) {
    if (!FMenu->OnTypedText || !qobject_cast<QMenu*>(watched)) return false;
    if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint() || text.at(0).isSpace()) return false;
    for (int i = 0; i < 16; ++i) {
      QWidget* popup = QApplication::activePopupWidget();
      if (!popup) break;
      popup->close();
    }
    const auto typed = FMenu->OnTypedText;
    VclGuarded([&] { typed(text); });
    return true;
  }

 private:
  TPopupMenu* FMenu;
  QPointer<QWindow> FPressWindow;
};

}  // namespace

TPopupMenu::TPopupMenu(TComponent* AOwner) : TComponent(AOwner), FMenu(new QMenu), FItems(new TMenuItem(this)) {
  FMenu->setToolTipsVisible(true);
  FItems->SetActionHost(FMenu, &Images);
  // A popup's entries are chosen by letter as the main menu's are.
  FItems->FAccessKeys = true;
  QObject::connect(FMenu, &QMenu::aboutToShow, FMenu, [this] {
    if (OnPopup) OnPopup(this);
    // After OnPopup, which may change the entries.
    FItems->UpdateAccessKeys();
  });
  new TPopupPressReplay(this, FMenu);
}

TPopupMenu::~TPopupMenu() {
  delete FItems;
  delete FMenu;
}

void TPopupMenu::Popup(int X, int Y, bool ByKeyboard) {
  FMenu->popup(QPoint(X, Y));
  if (!ByKeyboard) return;
  // The entry the menu stands on (its checked one, or the group holding it)
  // is where the arrows start, as in a combo; else the first one.
  const auto holdsChecked = [](const auto& self, QAction* action) -> bool {
    if (action->isChecked()) return true;
    if (QMenu* sub = action->menu())
      for (QAction* inner : sub->actions())
        if (self(self, inner)) return true;
    return false;
  };
  QAction* first = nullptr;
  for (QAction* action : FMenu->actions()) {
    if (!action->isVisible() || !action->isEnabled() || action->isSeparator()) continue;
    if (!first) first = action;
    if (holdsChecked(holdsChecked, action)) {
      first = action;
      break;
    }
  }
  if (!first) return;
  if (!first->menu()) {
    FMenu->setActiveAction(first);
    return;
  }
  // Made current by setActiveAction, a group would open at once over the
  // menu; the arrows make it current as the user's own do, closed.
  const int steps = static_cast<int>(FMenu->actions().size());
  for (int i = 0; i < steps && FMenu->activeAction() != first; ++i) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    QCoreApplication::sendEvent(FMenu, &down);
  }
}

namespace {

TMenuItem* FindShortCutIn(const TMenuItem* parent, TShortCut shortCut) {
  for (int i = 0; i < parent->Count(); ++i) {
    TMenuItem* item = parent->Items(i);
    if (!item->Visible() || !item->Enabled()) continue;
    if (item->Count() > 0) {
      if (TMenuItem* inner = FindShortCutIn(item, shortCut)) return inner;
    } else if (item->ShortCut() == shortCut) {
      return item;
    }
  }
  return nullptr;
}

// Claims the key of an entry before the window's shortcuts see it (the
// override) and runs the entry when the key itself arrives.
class TPopupShortCuts : public QObject {
 public:
  TPopupShortCuts(TPopupMenu* menu, QObject* parent) : QObject(parent), FMenu(menu) {}

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    const TShortCut shortCut = KeyToShortCut(key->key(), static_cast<int>(key->modifiers()));
    TMenuItem* item = shortCut ? FMenu->FindShortCutItem(shortCut) : nullptr;
    if (!item) return false;
    key->accept();
    if (e->type() == QEvent::KeyPress) item->Action()->trigger();
    return true;
  }

 private:
  TPopupMenu* FMenu;
};

}  // namespace

namespace {

// The key's override comes up from the focused control to the scope only when
// no control on the way claimed it; the scope claims it then, which keeps the
// window's shortcut of that key from running, and runs its command when the
// key itself arrives, before the focused control sees it.
class TScopeShortCuts : public QObject {
 public:
  TScopeShortCuts(QWidget* scope, std::function<bool(TShortCut)> find, std::function<void(TShortCut)> run)
      : QObject(scope), FScope(scope), FFind(std::move(find)), FRun(std::move(run)) {
    scope->installEventFilter(this);
  }
  ~TScopeShortCuts() override { Disarm(); }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override {
    if (e->type() == QEvent::ShortcutOverride && watched == FScope) {
      auto* key = static_cast<QKeyEvent*>(e);
      const TShortCut shortCut = KeyToShortCut(key->key(), static_cast<int>(key->modifiers()));
      if (!shortCut || !FFind(shortCut)) return false;
      key->accept();
      Arm(shortCut);
      return true;
    }
    // The platform hands the key to the window first, which passes it on to
    // the focused control: only a control's press decides.
    if (e->type() == QEvent::KeyPress && FArmed && watched->isWidgetType()) {
      auto* key = static_cast<QKeyEvent*>(e);
      const TShortCut shortCut = KeyToShortCut(key->key(), static_cast<int>(key->modifiers()));
      const TShortCut armed = FArmed;
      Disarm();
      auto* target = qobject_cast<QWidget*>(watched);
      if (shortCut != armed || !target || (target != FScope && !FScope->isAncestorOf(target))) return false;
      FRun(shortCut);
      return true;
    }
    return false;
  }

 private:
  void Arm(TShortCut shortCut) {
    if (!FArmed) qApp->installEventFilter(this);
    FArmed = shortCut;
  }
  void Disarm() {
    if (FArmed) qApp->removeEventFilter(this);
    FArmed = 0;
  }

  QWidget* FScope;
  std::function<bool(TShortCut)> FFind;
  std::function<void(TShortCut)> FRun;
  TShortCut FArmed = 0;
};

}  // namespace

void BindScopeShortCuts(QWidget* scope, std::function<bool(TShortCut)> find, std::function<void(TShortCut)> run) {
  if (scope && find && run) new TScopeShortCuts(scope, std::move(find), std::move(run));
}

void TPopupMenu::BindShortCuts(QWidget* scope) {
  if (!scope) return;
  if (!FShortCutFilter) FShortCutFilter = new TPopupShortCuts(this, FMenu);
  scope->installEventFilter(FShortCutFilter);
}

TMenuItem* TPopupMenu::FindShortCutItem(TShortCut shortCut) const {
  return shortCut ? FindShortCutIn(FItems, shortCut) : nullptr;
}

namespace {
// The virtual keys a shortcut names besides letters, digits and F-keys.
constexpr std::pair<int, int> kNamedKeys[] = {
    {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},          {0x0D, Qt::Key_Return},     {0x1B, Qt::Key_Escape},
    {0x20, Qt::Key_Space},     {0x21, Qt::Key_PageUp},       {0x22, Qt::Key_PageDown},   {0x23, Qt::Key_End},
    {0x24, Qt::Key_Home},      {0x25, Qt::Key_Left},         {0x26, Qt::Key_Up},         {0x27, Qt::Key_Right},
    {0x28, Qt::Key_Down},      {0x2D, Qt::Key_Insert},       {0x2E, Qt::Key_Delete},     {0xBA, Qt::Key_Semicolon},
    {0xBB, Qt::Key_Equal},     {0xBC, Qt::Key_Comma},        {0xBD, Qt::Key_Minus},      {0xBE, Qt::Key_Period},
    {0xBF, Qt::Key_Slash},     {0xC0, Qt::Key_QuoteLeft},    {0xDB, Qt::Key_BracketLeft},
    {0xDC, Qt::Key_Backslash}, {0xDD, Qt::Key_BracketRight}, {0xDE, Qt::Key_Apostrophe},
    {0x6B, Qt::Key_Plus},      {0x6D, Qt::Key_Minus},        {0x6A, Qt::Key_Asterisk},   {0x6F, Qt::Key_Slash},
};
}  // namespace

TShortCut KeyToShortCut(int key, int modifiers) {
  int vk = 0;
  if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) vk = key;
  else if (key >= Qt::Key_F1 && key <= Qt::Key_F24) vk = 0x70 + (key - Qt::Key_F1);
  else
    for (const auto& k : kNamedKeys)
      if (k.second == key) {
        vk = k.first;
        break;
      }
  if (!vk) return 0;
  TShortCut shortCut = static_cast<TShortCut>(vk);
  if (modifiers & Qt::ShiftModifier) shortCut |= scShift;
  if (modifiers & Qt::ControlModifier) shortCut |= scCtrl;
  if (modifiers & Qt::AltModifier) shortCut |= scAlt;
  return shortCut;
}

QKeySequence ShortCutToKeySequence(TShortCut ShortCut) {
  const int vk = ShortCut & 0xFF;
  int key = 0;
  if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) key = vk;  // Qt::Key_0.., Qt::Key_A..
  else if (vk >= 0x70 && vk <= 0x87) key = Qt::Key_F1 + (vk - 0x70);
  else
    for (const auto& k : kNamedKeys)
      if (k.first == vk) key = k.second;
  if (!key) return QKeySequence();
  Qt::KeyboardModifiers mods;
  if (ShortCut & scShift) mods |= Qt::ShiftModifier;
  if (ShortCut & scCtrl) mods |= Qt::ControlModifier;
  if (ShortCut & scAlt) mods |= Qt::AltModifier;
  return QKeySequence(QKeyCombination(mods, static_cast<Qt::Key>(key)));
}
