// The base of the dockable tool windows: a form that docks into the main
// window's sites and floats, answers help requests with its keyword, and turns
// the project-state and item messages the main window passes on into virtual
// operations that derived forms fill.
//
// Other names in use: Translate is also TranslateForm, OnMessage52185
// ItemsLoaded, ProjectCloseRequested CloseProjectPages, ItemRefreshed
// ItemRenamed, ItemAdded ItemCreated, ItemSelected ShowItem, ItemEnterPressed
// ItemEntered, ItemOpen OpenItem, ProjectState ProjectStateChanged, PhaseStart
// AppStarted, PhaseClosing AppClosing, PhaseProjectOpened ProjectOpened,
// PhaseProjectSaved ProjectSaved, PhaseProjectClosing ProjectClosing,
// PhaseProjectClosed UpdatePages, Phase700 ProjectPhase700.
#pragma once

#include <functional>

#include "sys/WinMessages.h"
#include "vcl/Forms.h"

// Opens a help topic; the default is ShowHelpTopic. Tests record the keys.
using TDockHelpHook = std::function<void(const AnsiString& key)>;
void SetDockFormHelpHook(TDockHelpHook hook);

class TDockForm : public TForm {
 public:
  // The owner must be a windowed control (the main form): derived forms post to its window.
  explicit TDockForm(TComponent* AOwner);

  HWND ownerWindow = nullptr;
  // Where the main window's layout docked the form and on which side; kept by the layout code.
  TWinControl* DockSite = nullptr;
  TAlign DockAlign = alNone;
  // 1 after a drag out of a site, 0 after a drop into one (written by the layout code).
  unsigned char FloatingFlag = 0;

  // Translates the form and what it owns by component tag; shows and returns
  // the message id of a failure, else 0.
  virtual int Translate();
  virtual void OnMessage52185(TMessage& Message) {}
  virtual void ProjectCloseRequested(TMessage& Message) {}
  virtual void ItemModified(TMessage& Message) {}
  virtual void ItemRefreshed(TMessage& Message) {}
  virtual void ItemMoved(TMessage& Message) {}
  virtual void ItemAdded(TMessage& Message) {}
  virtual void ItemDeleting(TMessage& Message) {}
  virtual void ItemDeleted(TMessage& Message) {}
  virtual void ItemSelected(TMessage& Message) {}
  virtual void ItemDeselected(TMessage& Message) {}
  virtual void ItemEnterPressed(TMessage& Message) {}
  virtual void ItemOpen(TMessage& Message) {}
  virtual void ItemImageChanged(TMessage& Message) {}
  // Calls the operation of the phase in wParam; other phases call nothing.
  virtual void ProjectState(TMessage& Message);
  virtual void PhaseStart(TMessage& Message) {}
  virtual void PhaseClosing(TMessage& Message) {}
  virtual void PhaseProjectOpened(TMessage& Message) {}
  virtual void PhaseProjectSaved(TMessage& Message) {}
  virtual void PhaseProjectClosing(TMessage& Message) {}
  virtual void PhaseProjectClosed(TMessage& Message) {}
  virtual void Phase700(TMessage& Message) {}
  virtual void GetHelpKeyword(AnsiString& keyword) { keyword.clear(); }
  // Whether a WM_SHOW_ITEM leaves this form as the user has it: the window's
  // own work chose the item (a fill's selection, the end of an open) while
  // the keyboard focus is in here. Only the user's own choice moves the
  // page they work in, or ends what they type there.
  bool KeepsUsersPlace(const TMessage& Show) const;

  // WM_HELP opens the form's keyword ("home" without one) and goes no further.
  void WndProc(TMessage& Message) override;

  BEGIN_MESSAGE_MAP
    VCL_MESSAGE_HANDLER(WM_PROJECT_LOADED, TMessage, OnMessage52185)
    VCL_MESSAGE_HANDLER(WM_PROJECT_CLOSE, TMessage, ProjectCloseRequested)
    VCL_MESSAGE_HANDLER(WM_ITEM_CHANGED, TMessage, ItemModified)
    VCL_MESSAGE_HANDLER(WM_ITEM_RENAMED, TMessage, ItemRefreshed)
    VCL_MESSAGE_HANDLER(WM_ITEM_MOVED, TMessage, ItemMoved)
    VCL_MESSAGE_HANDLER(WM_ITEM_ADDED, TMessage, ItemAdded)
    VCL_MESSAGE_HANDLER(WM_ITEM_DELETING, TMessage, ItemDeleting)
    VCL_MESSAGE_HANDLER(WM_ITEM_DELETED, TMessage, ItemDeleted)
    VCL_MESSAGE_HANDLER(WM_SHOW_ITEM, TMessage, ItemSelected)
    VCL_MESSAGE_HANDLER(WM_ITEM_DESELECTED, TMessage, ItemDeselected)
    VCL_MESSAGE_HANDLER(WM_ITEM_ENTER, TMessage, ItemEnterPressed)
    VCL_MESSAGE_HANDLER(WM_ITEM_OPEN_REQUEST, TMessage, ItemOpen)
    VCL_MESSAGE_HANDLER(WM_ITEM_IMAGE_CHANGED, TMessage, ItemImageChanged)
    VCL_MESSAGE_HANDLER(WM_PROJECT_STATE, TMessage, ProjectState)
  END_MESSAGE_MAP(TForm)

 protected:
  // Closing a dock form hides it; it is never freed that way.
  void DoClose(TCloseAction& Action) override;
};
