// A resource's global variables (type 10310): the one list whose declarations
// may sit at direct addresses of area M, so it parses those addresses, checks
// them against the declared types and against each other, and validates itself
// in the project walk.
#pragma once

#include "vars/CustomGlobalVariables.h"

#include <cstdint>
#include <memory>
#include <vector>

class TStringList;

// One occupied unit (a bit, or a 16-bit word) of an address map.
struct TAddressInfo {
  AnsiString Address;  // the address under which the occupying declaration was found
  AnsiString Name;
  std::int32_t Area = 0;
  std::int32_t TypeSizeClass = 0;  // of the declaration's elementary type, 0 for a user type
  bool Continuation = false;       // set on every unit but the declaration's first
  std::int32_t TypeCode = 0;
  std::uint8_t UnitBytes = 0;
  std::int32_t Offset = 0;
};

using TAddressInfoList = std::vector<TAddressInfo*>;

// Deletes every entry and empties the list (which stays the caller's); null
// is handed back as null.
TAddressInfoList* FreeAddressInfoList(TAddressInfoList* list);

// Orders a string list of decimal offsets by value; a key that is not a
// number compares equal to anything.
int CompareOffsetKeys(TStringList& list, int index1, int index2);

class TGlobalVariables : public TCustomGlobalVariables {
 public:
  TGlobalVariables(const AnsiString& name, int typeId, int idClass);
  ~TGlobalVariables() override;

  void PropagatePath(const AnsiString& path) override;
  // The run keeps the address maps of its list, which does not change meanwhile.
  int ValidateVariables() override;
  void OpenInWorkPanel(const TItemEvent* event) override;
  // Well formed, in area M, of the type's size, storable, not another
  // declaration's text, aligned to the element and not inside two others.
  bool CheckVarAddress(const std::vector<TVarRecord*>& vars, const AnsiString& name, int typeCode,
                       const AnsiString& userTypeName, const AnsiString& dimension, const AnsiString& address,
                       AnsiString& description) override;
  // Whether a declaration with another name carries exactly this address text.
  virtual bool IsAddressUsed(const std::vector<TVarRecord*>& vars, const AnsiString& name,
                             const AnsiString& address);

  // "%", area M/I/Q, size letter (V with its width letter X or other), then
  // at most ten offset digits. 0 or 35200..35202, 35207; the outputs are
  // written as far as the parse got (offset -1 when it is no number).
  static int ParseDirectAddress(const AnsiString& text, std::int32_t& sizeClass, std::int32_t& area,
                                char& sizeLetter, std::uint16_t& bitWidth, std::int32_t& offset);

 private:
  struct TRunCache;
  std::unique_ptr<TRunCache> RunCache;  // only during ValidateVariables
};
