// The stored part of an I/O mapping (type 10700): a variable list plus the
// family, model and module names its variables were last generated for, and
// the documentation table of the device that the mapping's editor copies out.
#pragma once

#include "vars/Variables.h"

#include <array>

constexpr int kIOMappingSlotCount = 24;

struct TIOMappingTarget {
  AnsiString FamilyName;
  AnsiString ModelName;
  std::array<AnsiString, kIOMappingSlotCount> ModuleNames;
};

class TCustomIOMapping : public TVariables {
 public:
  TCustomIOMapping(const AnsiString& name, int typeId, int idClass);
  ~TCustomIOMapping() override;

  TIOMappingTarget Target;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override;
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;
  // The walk validates the mapping's names after its children.
  void PropagatePath(const AnsiString& path) override;

  // A text block diagram of the device: inputs as pins on the left of a box,
  // outputs on the right, in the channel classes' order, each line starting
  // with `indent` spaces and ending with a line feed. Empty when the device
  // library has no channel classes.
  AnsiString GenDocTable(int indent);
};
