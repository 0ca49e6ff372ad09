// The base of a resource's global variables (type 10310): a variable list with
// one free text stored as "x", and the storage a declaration takes in area M.
#pragma once

#include "vars/Variables.h"

#include <cstdint>
#include <vector>

struct TAddressInfo;

class TCustomGlobalVariables : public TVariables {
 public:
  TCustomGlobalVariables(const AnsiString& name, int typeId, int idClass);
  ~TCustomGlobalVariables() override;

  AnsiString AuxText;  // stored as "x"; nothing interprets it

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int block) override;
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;

  // Element size (also the alignment), type code and total bytes of a
  // declaration in area M. 0; 35207 for a type that gets no storage there
  // (SINT, USINT, LREAL, BYTE, WSTRING, unknown names, bad string lengths);
  // -1 for a user type of size 0; or the data type's own error. The element
  // size and total outputs are left alone on failure.
  static int CalcVarSize(const AnsiString& typeName, const AnsiString& dimension, std::uint32_t& elementSize,
                         std::int32_t& typeCode, std::uint32_t& totalSize);

  // Appends one entry per unit that the addressed declarations of `vars`
  // occupy in `area` (0 M, 1 I, 2 Q): the bit domain for size class 1, the
  // word domain for 2 to 5; declarations in ascending start offset. 0; the
  // first address or storage failure (nothing appended); or 35216 when a
  // declaration was not found again under its start address (it gets no entry).
  static int BuildAddressMap(const std::vector<TVarRecord*>& vars, std::vector<TAddressInfo*>& map, int area,
                             int sizeClass);
  // The first free %M address of the declaration's domain that suits its
  // alignment and span, or the empty text (no storage, no address letter, or
  // a map that cannot be built).
  static AnsiString NextFreeAddress(const std::vector<TVarRecord*>& vars, const AnsiString& typeName,
                                    const AnsiString& dimension);
};
