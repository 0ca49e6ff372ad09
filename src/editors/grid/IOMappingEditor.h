// The grid of a device's I/O mapping: one row per generated channel variable,
// of which only the name and the description are the user's to change.
#pragma once

#include "editors/grid/VarEditor.h"

class TIOMappingEditor : public TVarEditor {
 public:
  TIOMappingEditor(TComponent* owner, TCustomViewer* viewer, int mappingItemId, TWinControl* toolBarParent);
  void Initialize() override;

  vargrid::Kind GridKind() const override { return vargrid::Kind::IOMapping; }
  TCustomXItem* GetVariablesItem(int ownerItemId) override;
  AnsiString GetVarCellText(const TVarRecord* rec, int position) override;
  void LoadRows() override;
  // Names and descriptions only, into the record each row was loaded from;
  // an empty name keeps the stored one.
  void UpdateVarDeclList() override;
  // The records change in place and the rows are the device's channels, a
  // few hundred at most: every row.
  void StoreEditedRows() override { UpdateVarDeclList(); }
  AnsiString GetVarDocText(int& code) override;
  AnsiString GetPouLayoutText(int& code) override;
  void UpdateCommands() override;
  void MouseDownHook(TMouseButton, TShiftState, int, int) override {}
};

// "chan_id [c_pin]" of the module's channel of that order, or "?".
AnsiString IOChannelText(const AnsiString& moduleName, int channelOrder);
