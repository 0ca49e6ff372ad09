// The grid of the parameters and local variables of one POU, the Variables
// page of the POU editor.
#pragma once

#include "editors/grid/VarEditor.h"

class TPOUElement;

class TLocalVarEditor : public TVarEditor {
 public:
  TLocalVarEditor(TComponent* owner, TCustomViewer* viewer, int pouItemId, TWinControl* toolBarParent);
  ~TLocalVarEditor() override;
  void Initialize() override;

  vargrid::Kind GridKind() const override { return vargrid::Kind::Local; }
  TVarRecord* AddVarFromRow(const std::vector<AnsiString>& cells, const TVarRecord* previous, int& result) override;
  AnsiString GetVarDocText(int& code) override;
  AnsiString GetPouLayoutText(int& code) override;
  void UpdateCommands() override;
};
