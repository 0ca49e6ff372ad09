#include "project/Program.h"

#include "items/ItemTypes.h"

TCustomProgram::TCustomProgram(const AnsiString& name, int typeId, int idClass) : TPOUElement(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kProgramType);
  AllowDuplicateNames = false;
  ChildNameFormat = "_%02d";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TCustomProgram::ResetDefaults(-1);
}

TCustomProgram::~TCustomProgram() = default;

TProgram::TProgram(const AnsiString& name, int typeId, int idClass) : TCustomProgram(name, typeId, idClass) {}

TProgram::~TProgram() = default;
