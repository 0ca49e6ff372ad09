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
  SetEnabled(Enabled);
  SetVisible(Visible);
  SetChecked(Checked);
}

void TCustomAppAction::RemoveControl(TComponent* control) {
  auto it = std::find(Controls.begin(), Controls.end(), control);
  if (it != Controls.end()) Controls.erase(it);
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
  IndexGroup(group);
  return group->Queue;
}

void TAppActionRegistry::UnregisterGroup(TCommandQueue* queue) {
  auto it = std::find_if(Groups.begin(), Groups.end(), [queue](TAppActionGroup* g) { return g->Queue == queue; });
  if (it == Groups.end()) return;
  TAppActionGroup* group = *it;
  Groups.erase(it);
  for (TCustomAppAction* a : group->Actions) delete a;
  delete group->Queue;
  delete group;
  // An id the removed group held may still be in a later one.
  byId_.clear();
  for (const TAppActionGroup* g : Groups) IndexGroup(g);
}

void TAppActionRegistry::IndexGroup(const TAppActionGroup* group) {
  for (std::size_t i = 0; i < group->Actions.size(); ++i)
    byId_.emplace(group->Actions[i]->CommandId, std::make_pair(group->Actions[i], int(i)));
}

TCustomAppAction* TAppActionRegistry::FindAction(int commandId, int& index) const {
  const auto it = byId_.find(commandId);
  if (it == byId_.end()) {
    index = -1;
    return nullptr;
  }
  index = it->second.second;
  return it->second.first;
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
  if (!queue) return nullptr;
  const AnsiString wanted = AnsiLowerCase(name);
  for (TAppActionGroup* g : Groups) {
    if (g->Queue != queue) continue;
    for (TCustomAppAction* a : g->Actions) {
      if (AnsiLowerCase(a->CommandName) == wanted) return a;
    }
    return nullptr;
  }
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
  if (!g_registry || !control) return;
  for (TAppActionGroup* g : g_registry->Groups) {
    for (TCustomAppAction* a : g->Actions) std::erase(a->Controls, control);
  }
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
