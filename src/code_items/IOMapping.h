// The I/O mapping of the device: one variable per signal of every channel of
// the modules in the device's slots, generated from the device-family
// specification, and the lookups other parts use to reach those variables.
#pragma once

#include "code_items/CustomIOMapping.h"

class TStrings;


// How a slot's variable is bound: by type (bit or word) and direction.
enum IOChannelKind : int {
  ickBitInput = 0,
  ickBitOutput = 1,
  ickWordInput = 2,
  ickWordOutput = 3,
  ickNoDirection = 4,
};

class TIOMapping : public TCustomIOMapping {
 public:
  TIOMapping(const AnsiString& name, int typeId, int idClass);
  ~TIOMapping() override;

  // Shows the item, then the device's product selector page positioned on
  // what the compile message points at.
  void OpenInWorkPanel(const TItemEvent* event) override;

  // Rebuilds the variables for `family`, `model` and the module of each slot
  // (entry j: slot j; empty: no module). 0, or a message id with message
  // parameter 0 (and 1 for 38440) set; a failure changes nothing. In a slot
  // whose module is unchanged the user's names and descriptions are kept.
  int GenerateModuleVars(AnsiString family, AnsiString model, const TStrings& modules);

  // The current device's I/O mapping, or null.
  static TIOMapping* GetCurrent();
  // Appends "NAME,channel,start+channel,description" for each variable of
  // `slot` of `kind`. 0; 35167 without a mapping; 35277 at a variable of the
  // slot that is neither BOOL, WORD nor DWORD (the lines before it stay).
  static int GetSlotChannelVars(TStrings* list, int kind, int slot);
};
