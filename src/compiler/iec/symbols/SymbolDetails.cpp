/*
 * Copies details through the base class: each override passes its own fields to its class's
 * ordinary constructor, which sets detailsKind anew, so a field not passed on there is lost in the
 * copy.
 */
#include "compiler/iec/symbols/SymbolDetails.h"

std::unique_ptr<SymbolDetails> NamespaceDetails::clone() const {
  return std::make_unique<NamespaceDetails>(id, namespaceName);
}
std::unique_ptr<SymbolDetails> TypeDefDetails::clone() const { return std::make_unique<TypeDefDetails>(id); }
std::unique_ptr<SymbolDetails> EnumDetails::clone() const { return std::make_unique<EnumDetails>(id, baseType); }
std::unique_ptr<SymbolDetails> StructDetails::clone() const { return std::make_unique<StructDetails>(id); }
std::unique_ptr<SymbolDetails> FbDetails::clone() const { return std::make_unique<FbDetails>(id); }
std::unique_ptr<SymbolDetails> FunctionDetails::clone() const { return std::make_unique<FunctionDetails>(id); }
std::unique_ptr<SymbolDetails> EnumItemDetails::clone() const { return std::make_unique<EnumItemDetails>(name, enumId); }
std::unique_ptr<SymbolDetails> VarDetails::clone() const {
  // The four flags are all bool, so swapping two would still compile; without the last argument
  // the copy's place would silently become -1.
  return std::make_unique<VarDetails>(isInOut, isRetain, isExternal, isConstant, type, text, ownerId, place);
}
