// The grid of the global variables of the current resource, whatever item it
// was opened for. Its column widths and sort live in the environment profile.
#pragma once

#include "editors/grid/VarEditor.h"

class TGlobalVarEditor : public TVarEditor {
 public:
  TGlobalVarEditor(TComponent* owner, TCustomViewer* viewer, int ownerItemId, TWinControl* toolBarParent);
  ~TGlobalVarEditor() override;
  void Initialize() override;

  vargrid::Kind GridKind() const override { return vargrid::Kind::Global; }
  bool IsGlobalEditor() const override { return true; }
  TCustomXItem* GetVariablesItem(int ownerItemId) override;
  AnsiString GetVarDocText(int& code) override;
  int GenerateExportedDoc() override;
  void UpdateCommands() override;
  void LoadRows() override;
  // Proposes the next free address when an empty Address cell is edited.
  void EditingHook(PVirtualNode node, int column, bool& allowed) override;
  // Whether the stored variable of that name can sit at a direct address.
  bool IsAddressable(const AnsiString& name) const;
  // A new type may give the variable storage or take it away: the Address
  // cell follows.
  void TypesMenuClick(TMenuItem* item) override;
};
