// The resource selector of the main form: the list of the configuration's
// resources and its label. The core knows neither control; it reaches them
// through the main window's hook, and without a main form it does nothing.
#include "core/AppSupport.h"

#include "core/MessageTexts.h"
#include "items/CustomXItem.h"

namespace {

constexpr int kCurrentResourceLabel = 38027;
constexpr int kStructuredText = 2;

}  // namespace

void TAppSupport::FillResourceCombo(AnsiString currentName) {
  const TMainWindowHook& hook = MainWindowHook();
  int candidate = -1;
  if (!hook.ResourceListIndex || !hook.SetResourceList || !hook.ResourceListIndex(candidate)) return;
  std::vector<AnsiString> names;
  if (TCustomXItem* configuration = GetConfiguration()) {
    for (int i = 0; i < configuration->GetChildCount(); ++i) {
      TCustomXItem* child = configuration->GetChild(i);
      if (!child || child->TypeId != ResourceItemType) continue;
      names.push_back(child->Name);
      // A later resource of the same name wins.
      if (child->Name == currentName) candidate = static_cast<int>(names.size()) - 1;
    }
  }
  hook.SetResourceList(names, candidate < static_cast<int>(names.size()) ? candidate : -1);
}

void TAppSupport::ShowCurrentResource() {
  const TMainWindowHook& hook = MainWindowHook();
  if (hook.SetResourceLabel) hook.SetResourceLabel(GetMessageText(kCurrentResourceLabel));
  int index = -1;
  if (hook.ResourceListIndex && hook.SetResourceList && hook.ResourceListIndex(index)) hook.SetResourceList({}, -1);
}

int TAppSupport::SelectSource(int pouType, AnsiString& name) {
  const TMainWindowHook& hook = MainWindowHook();
  if (!hook.SelectSource) return kStructuredText;
  AnsiString chosen = name;
  const int language = hook.SelectSource(pouType, chosen);
  if (language != 0) name = chosen;
  return language;
}
