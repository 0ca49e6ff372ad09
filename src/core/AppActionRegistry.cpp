#include "core/AppActionRegistry.h"

#include "core/BrowserHelp.h"
#include "core/CommandQueue.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <cstring>

namespace {

IActionControls* g_controls = nullptr;
TAppActionRegistry* g_registry = nullptr;

AnsiString RowText(const char* field, std::size_t size) { return AnsiString(field, strnlen(field, size)); }

// The actions each control is bound to, once for each binding: a control
// that goes unbinds from its own actions, not from every page's.
std::unordered_map<TComponent*, std::vector<TCustomAppAction*>>& BoundActions() {
  static auto* bound = new std::unordered_map<TComponent*, std::vector<TCustomAppAction*>>;
  return *bound;
}

void ForgetBinding(TComponent* control, TCustomAppAction* action) {
  auto& bound = BoundActions();
  const auto it = bound.find(control);
  if (it == bound.end()) return;
  const auto at = std::find(it->second.begin(), it->second.end(), action);
  if (at != it->second.end()) it->second.erase(at);
  if (it->second.empty()) bound.erase(it);
}

}  // namespace

void SetActionControls(IActionControls* controls) { g_controls = controls; }

// ---- actions ------------------------------------------------------------------

TCustomAppAction::TCustomAppAction(const CommandTableRow& row, TCommandQueue* queue)
    : Queue(queue),
      ShortCut(TextToShortCut(RowText(row.ShortCut, sizeof row.ShortCut))),
      HintId(row.HintId),
      CaptionId(row.CaptionId),
      ShortCaptionId(row.ShortCaptionId),
      CommandId(row.CommandId),
      CommandName(RowText(row.CommandName, sizeof row.CommandName)) {
  if (CaptionId != 0 || ShortCaptionId != 0) HelpContext = GetBrowserHelp()->RegisterTopic(CommandName);
}

TCustomAppAction::~TCustomAppAction() {
  for (TComponent* c : Controls) ForgetBinding(c, this);
}

void TCustomAppAction::Push(TActionState state, bool value) {
  if (!g_controls) return;
  for (TComponent* c : Controls) {
    if (c) g_controls->ApplyState(c, state, value);
  }
}

void TCustomAppAction::SetEnabled(bool value) {
  Enabled = value;
  Push(TActionState::Enabled, value);
}

void TCustomAppAction::SetVisible(bool value) {
  Visible = value;
  Push(TActionState::Visible, value);
}

void TCustomAppAction::SetChecked(bool value) {
  Checked = value;
  Push(TActionState::Checked, value);
}

void TCustomAppAction::AddControl(TComponent* control) {
  Controls.push_back(control);
  BoundActions()[control].push_back(this);
  SetEnabled(Enabled);
  SetVisible(Visible);
  SetChecked(Checked);
}

void TCustomAppAction::RemoveControl(TComponent* control) {
  auto it = std::find(Controls.begin(), Controls.end(), control);
  if (it == Controls.end()) return;
  Controls.erase(it);
  ForgetBinding(control, this);
}

// ---- registry -----------------------------------------------------------------

TAppActionRegistry::~TAppActionRegistry() {
  // Only ReleaseAppActionRegistry destroys the registry, and it takes the groups first.
}

TCommandQueue* TAppActionRegistry::RegisterGroup(const CommandTableRow* table) {
  if (!table || table[0].CommandId == CommandTableEnd) return nullptr;
  auto* group = new TAppActionGroup;
  group->Table = table;
  group->Queue = new TCommandQueue;
  Groups.push_back(group);
  for (const CommandTableRow* row = table; row->CommandId != CommandTableEnd; ++row) {
    group->Actions.push_back(new TCustomAppAction(*row, group->Queue));
  }
  byQueue_[group->Queue] = {group, ++registered_};
  IndexGroup(group);
  return group->Queue;
}

void TAppActionRegistry::UnregisterGroup(TCommandQueue* queue) {
  const auto at = byQueue_.find(queue);
  if (at == byQueue_.end()) return;
  auto [group, order] = at->second;
  byQueue_.erase(at);
  Groups.erase(std::find(Groups.begin(), Groups.end(), group));
  for (std::size_t i = 0; i < group->Actions.size(); ++i) {
    const auto id = byId_.find(group->Actions[i]->CommandId);
    if (id == byId_.end()) continue;
    id->second.erase({order, static_cast<int>(i)});
    if (id->second.empty()) byId_.erase(id);
  }
  for (TCustomAppAction* a : group->Actions) delete a;
  delete group->Queue;
  delete group;
}

void TAppActionRegistry::IndexGroup(const TAppActionGroup* group) {
  const std::uint64_t order = byQueue_.at(group->Queue).second;
  for (std::size_t i = 0; i < group->Actions.size(); ++i)
    byId_[group->Actions[i]->CommandId].emplace(std::make_pair(order, static_cast<int>(i)), group->Actions[i]);
}

TCustomAppAction* TAppActionRegistry::FindAction(int commandId, int& index) const {
  const auto it = byId_.find(commandId);
  if (it == byId_.end()) {
    index = -1;
    return nullptr;
  }
  const auto& [where, action] = *it->second.begin();
  index = where.second;
  return action;
}

const TAppActionGroup* TAppActionRegistry::GroupOf(TCommandQueue* queue) const {
  const auto it = byQueue_.find(queue);
  return it == byQueue_.end() ? nullptr : it->second.first;
}

TCustomAppAction* TAppActionRegistry::Find(int commandId) const {
  int index;
  return FindAction(commandId, index);
}

TCustomAppAction* TAppActionRegistry::FindActionByName(const AnsiString& name) const {
  const AnsiString wanted = AnsiLowerCase(name);
  for (TAppActionGroup* g : Groups) {
    for (TCustomAppAction* a : g->Actions) {
      if (AnsiLowerCase(a->CommandName) == wanted) return a;
    }
  }
  return nullptr;
}

TCustomAppAction* TAppActionRegistry::FindGroupActionByName(TCommandQueue* queue, const AnsiString& name) const {
  const TAppActionGroup* g = GroupOf(queue);
  if (!g) return nullptr;
  const AnsiString wanted = AnsiLowerCase(name);
  for (TCustomAppAction* a : g->Actions)
    if (AnsiLowerCase(a->CommandName) == wanted) return a;
  return nullptr;
}

void TAppActionRegistry::SetEnabled(int commandId, bool value) {
  if (TCustomAppAction* a = Find(commandId)) a->SetEnabled(value);
}

void TAppActionRegistry::SetVisible(int commandId, bool value) {
  if (TCustomAppAction* a = Find(commandId)) a->SetVisible(value);
}

void TAppActionRegistry::SetChecked(int commandId, bool value) {
  if (TCustomAppAction* a = Find(commandId)) a->SetChecked(value);
}

bool TAppActionRegistry::IsEnabled(int commandId) const {
  TCustomAppAction* a = Find(commandId);
  return a && a->Enabled;
}

bool TAppActionRegistry::IsVisible(int commandId) const {
  TCustomAppAction* a = Find(commandId);
  return a && a->Visible;
}

bool TAppActionRegistry::IsChecked(int commandId) const {
  TCustomAppAction* a = Find(commandId);
  return a && a->Checked;
}

void TAppActionRegistry::UnbindMenuItems(TMenuItem* menu) {
  if (!menu || !g_controls) return;
  for (int i = 0; i < g_controls->SubItemCount(menu); ++i) {
    TComponent* item = g_controls->SubItem(menu, i);
    if (!item) continue;
    const AnsiString name = g_controls->ComponentName(item);
    const std::size_t bar = name.find('_');
    if (bar == AnsiString::npos) continue;
    if (TCustomAppAction* a = FindActionByName(name.substr(bar + 1, 50))) a->RemoveControl(item);
  }
}

TAppActionRegistry* GetAppActionRegistry() {
  if (!g_registry) g_registry = new TAppActionRegistry;
  return g_registry;
}

void ForgetBoundControl(TComponent* control) {
  if (!control) return;
  const auto it = BoundActions().find(control);
  if (it == BoundActions().end()) return;
  const std::vector<TCustomAppAction*> actions = std::move(it->second);
  BoundActions().erase(it);
  for (TCustomAppAction* a : actions) std::erase(a->Controls, control);
}

void ReleaseAppActionRegistry() {
  if (!g_registry) return;
  // Groups still registered outlive the registry (the main window keeps using
  // its queue); they stay reachable here until the process ends.
  static auto* retired = new std::vector<TAppActionGroup*>;
  retired->insert(retired->end(), g_registry->Groups.begin(), g_registry->Groups.end());
  g_registry->Groups.clear();
  delete g_registry;
  g_registry = nullptr;
}
