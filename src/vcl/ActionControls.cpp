/*
 * Turns the state changes of actions into setter calls on menu items and tool buttons, behind the
 * IActionControls interface. ApplyState finds the control's class at run time; a component of
 * another class, or a null pointer, is left alone.
 */
#include "vcl/ActionControls.h"

#include "core/AppActionRegistry.h"
#include "vcl/ComCtrls.h"
#include "vcl/Menus.h"

namespace {

class TVclActionControls : public IActionControls {
 public:
  void ApplyState(TComponent* control, TActionState state, bool value) override {
    if (auto* item = dynamic_cast<TMenuItem*>(control)) {
      switch (state) {
        case TActionState::Enabled: item->SetEnabled(value); break;
        case TActionState::Visible: item->SetVisible(value); break;
        case TActionState::Checked: item->SetChecked(value); break;
      }
    } else if (auto* button = dynamic_cast<TToolButton*>(control)) {
      switch (state) {
        case TActionState::Enabled: button->SetEnabled(value); break;
        case TActionState::Visible: button->SetVisible(value); break;
        // Checked maps to the pressed look here; setting it runs no command, since Qt emits
        // clicked only for real clicks.
        case TActionState::Checked: button->SetDown(value); break;
      }
    }
  }
  int SubItemCount(TMenuItem* menu) override { return menu->Count(); }
  TComponent* SubItem(TMenuItem* menu, int index) override { return menu->Items(index); }
  AnsiString ComponentName(TComponent* component) override { return component->Name(); }
};

}  // namespace

void InstallActionControls() {
  // Built at the first call and kept until the program ends, so the pointer handed over stays
  // valid.
  static TVclActionControls controls;
  SetActionControls(&controls);
}
