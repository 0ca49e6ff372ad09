// What a code body needs of the C-generation block of its POU. The build's
// block implements it.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

class TCustomXItem;

class ICompBlock {
 public:
  virtual ~ICompBlock() = default;
  // The POU's C prototype, built anew from its current declarations.
  virtual AnsiString GetCPrototype() = 0;
  // The POU's C name ("_<namespace>_" in front inside a library with a namespace).
  virtual AnsiString GetPouName() = 0;
  // The POU item the block belongs to.
  virtual TCustomXItem* GetPouItem() = 0;
  // The C declarations of the POU's temporary variables, one per line.
  virtual std::vector<AnsiString> GetTempVarDeclarations() = 0;
  // The C output of the build.
  virtual void AppendOutput(const AnsiString& text) = 0;
  virtual int OutputLineCount() = 0;
  virtual void SetCodeLines(int startLine, int endLine) = 0;
};
