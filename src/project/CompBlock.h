// What a code body and a POU need of the C generation of a build: the block of
// one POU and the build's list of blocks. The build implements both.
#pragma once

#include "items/CustomXItem.h"
#include "project/SourceLineMark.h"
#include "sys/WinTypes.h"

#include <vector>

class ICompBlock {
 public:
  virtual ~ICompBlock() = default;
  // The POU's C prototype, built anew from its current declarations.
  virtual AnsiString GetCPrototype() = 0;
  // The head of an ST body's definition of it: the prototype, with the
  // inputs the body copies named apart from its copies.
  virtual AnsiString GetCDefinitionHead() { return GetCPrototype(); }
  // The head of a C body's definition of it: the prototype, with a FUNCTION's
  // parameters named as the POU declares them wherever C takes that name.
  virtual AnsiString GetCBodyHead() { return GetCPrototype(); }
  // The upper-case spellings of those parameters, which C bodies written
  // before read, declared as copies of them, one a line; empty when none
  // differs.
  virtual AnsiString WriteParameterAliases() { return AnsiString(); }
  // The declarations and copies of those inputs, one statement a line (line
  // feeds); `error` 0 or a message id.
  virtual AnsiString WriteInputCopies(int& error) {
    error = 0;
    return AnsiString();
  }
  // The POU's C name ("_<namespace>_" in front inside a library with a namespace).
  virtual AnsiString GetPouName() = 0;
  // The POU item the block belongs to.
  virtual TCustomXItem* GetPouItem() = 0;
  // The POU's variable list item: failures of its declarations are reported there.
  virtual TCustomXItem* GetVarListItem() = 0;
  // The C declarations of the POU's variables of `scopeMask`, one per line;
  // `error` becomes 0 or a message id.
  virtual AnsiString WriteVarMembers(int scopeMask, int& error) = 0;
  // The C output of the build; every write advances its line counter.
  virtual void AppendOutput(const AnsiString& text) = 0;
  virtual int OutputLineCount() = 0;
  // Each stores the output line counter plus `offset`.
  virtual void SetCodeStartLine(int offset) = 0;
  virtual void SetCodeEndLine(int offset) = 0;
  // Where the lines of the text about to be appended came from in the body's
  // source, each mark's line counted from the output line counter; a block
  // that maps no compiler lines back ignores them.
  virtual void SetSourceLines(const std::vector<TSourceLineMark>& /*marks*/) {}
};

class ICompBlockList {
 public:
  virtual ~ICompBlockList() = default;
  virtual void AddBlock(ItemId codeBodyId, int options) = 0;
  // The same for a body the caller holds: the list need not find it by id.
  virtual void AddBodyBlock(TCustomXItem* codeBody, int options) { AddBlock(codeBody ? codeBody->Id : 0, options); }
  // The blocks of the build in list order; none outside 0..Count()-1.
  virtual int Count() { return 0; }
  virtual ICompBlock* GetBlock(int) { return nullptr; }
};

// The build's block list, or null while no build has installed one (then no
// block is added).
ICompBlockList* CompBlockList();
void SetCompBlockList(ICompBlockList* list);
