// Application actions: every registered command table becomes a group of
// actions, one per row, with a command queue of its own. Any subsystem enables,
// shows or checks a command by its id; the action pushes the state to every
// menu item and tool button bound to it. GUI thread only.
#pragma once

#include "core/CommandTable.h"
#include "core/ShortCuts.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <utility>
#include <vector>

class TCommandQueue;
// The GUI's components (src/vcl); the registry holds plain pointers to them.
class TComponent;
class TMenuItem;

enum class TActionState { Enabled, Visible, Checked };

// How the registry reaches bound controls. The GUI installs its implementation
// (menu items and tool buttons); without one, states are kept but not pushed.
class IActionControls {
 public:
  virtual ~IActionControls() = default;
  // Sets the state on a menu item (Enabled, Visible, Checked) or a tool button
  // (Enabled, Visible, Down); any other component is left alone.
  virtual void ApplyState(TComponent* control, TActionState state, bool value) = 0;
  virtual int SubItemCount(TMenuItem* menu) = 0;
  virtual TComponent* SubItem(TMenuItem* menu, int index) = 0;
  virtual AnsiString ComponentName(TComponent* component) = 0;
};
void SetActionControls(IActionControls* controls);

class TCustomAppAction {
 public:
  TCustomAppAction(const CommandTableRow& row, TCommandQueue* queue);
  // Unbinds its controls, so that none is later thought bound to it.
  virtual ~TCustomAppAction();
  TCustomAppAction(const TCustomAppAction&) = delete;
  TCustomAppAction& operator=(const TCustomAppAction&) = delete;

  // Binds a control (again, if it is already bound) and gives it the action's states.
  void AddControl(TComponent* control);
  // Unbinds the first entry of the control.
  void RemoveControl(TComponent* control);
  void SetEnabled(bool value);
  void SetVisible(bool value);
  void SetChecked(bool value);

  TCommandQueue* Queue;  // the group's; not owned
  std::vector<TComponent*> Controls;
  bool Enabled = true;
  bool Visible = true;
  bool Checked = false;
  int ImageIndex = -1;
  TShortCut ShortCut = 0;
  int HelpContext = -1;
  int HintId = 0;
  int CaptionId = 0;
  int ShortCaptionId = 0;
  int CommandId = 0;
  AnsiString CommandName;

 private:
  void Push(TActionState state, bool value);
};

struct TAppActionGroup {
  const CommandTableRow* Table = nullptr;  // the caller's table; must outlive the group
  std::vector<TCustomAppAction*> Actions;
  TCommandQueue* Queue = nullptr;
};

class TAppActionRegistry {
 public:
  TAppActionRegistry() = default;
  ~TAppActionRegistry();
  TAppActionRegistry(const TAppActionRegistry&) = delete;
  TAppActionRegistry& operator=(const TAppActionRegistry&) = delete;

  // The new group's queue, or null for a table that is only its end row.
  TCommandQueue* RegisterGroup(const CommandTableRow* table);
  void UnregisterGroup(TCommandQueue* queue);

  // First match in registration and row order; `index` is the row in its group, -1 when none.
  TCustomAppAction* FindAction(int commandId, int& index) const;
  // Names compared without case (Windows-1252 letters).
  TCustomAppAction* FindActionByName(const AnsiString& name) const;
  TCustomAppAction* FindGroupActionByName(TCommandQueue* queue, const AnsiString& name) const;
  // The group of a queue; null for none.
  const TAppActionGroup* GroupOf(TCommandQueue* queue) const;

  void SetEnabled(int commandId, bool value);
  void SetVisible(int commandId, bool value);
  void SetChecked(int commandId, bool value);
  bool IsEnabled(int commandId) const;
  bool IsVisible(int commandId) const;
  bool IsChecked(int commandId) const;

  // Unbinds the direct sub-items of `menu` from the actions named in their
  // component names ("c00012_MaPackProject").
  void UnbindMenuItems(TMenuItem* menu);

  std::vector<TAppActionGroup*> Groups;

 private:
  TCustomAppAction* Find(int commandId) const;
  void IndexGroup(const TAppActionGroup* group);
  // Every action of each id with its row, by registration and row order:
  // the availability refresh looks up dozens of ids on every item notice,
  // and a page's groups come and go while hundreds of others stay.
  std::unordered_map<int, std::map<std::pair<std::uint64_t, int>, TCustomAppAction*>> byId_;
  std::unordered_map<TCommandQueue*, std::pair<TAppActionGroup*, std::uint64_t>> byQueue_;
  std::uint64_t registered_ = 0;
};

TAppActionRegistry* GetAppActionRegistry();
// Unbinds a control that is being destroyed from every action of the registry,
// so that no action keeps a pointer to it.
void ForgetBoundControl(TComponent* control);
// Forgets the registry. Groups still registered (the main window's) stay alive
// until the process ends: their queues may still be in use.
void ReleaseAppActionRegistry();
