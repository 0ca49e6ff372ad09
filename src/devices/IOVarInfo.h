// One entry of an application image's constants or I/O references: the symbol,
// its IEC type name and a value (a constant's C initialiser, an I/O offset, or
// an absolute address in the copies handed to online inspection).
#pragma once

#include "sys/WinTypes.h"

#include <vector>

struct TIOVarInfo {
  AnsiString symbolName;
  AnsiString typeName;
  AnsiString value;
};

using TIOVarInfos = std::vector<TIOVarInfo>;
