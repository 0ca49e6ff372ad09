/*
 * Checks isCustom before each read of the descriptor's union, since the elementary code and the
 * item id share storage.
 */
#include "compiler/iec/symbols/TypeDescriptor.h"

#include <stdexcept>

CustomTypeRef TypeDescriptor::CustomType() const {
  // Latin-1 text, as every message of the system is kept.
  if (!isCustom) throw std::logic_error("Tentando acessar tipo customizado a partir de um tipo padr\xE3o.");
  return customType;
}

int TypeDescriptor::IecType() const {
  if (isCustom) throw std::logic_error("Tentando acessar tipo padr\xE3o a partir de um tipo customizado.");
  return iecType;
}

bool TypeDescriptor::operator==(const TypeDescriptor& other) const {
  // Elementary code 5 and item id 5 hold the same bytes, so the flags must match first.
  if (dimensions != other.dimensions || isCustom != other.isCustom) return false;
  if (isCustom) return customType.kind == other.customType.kind && customType.itemId == other.customType.itemId;
  return iecType == other.iecType;
}

bool TypeDescriptor::IsPou() const {
  // An array of FBs is no POU, though its ElementType(), with dimensions 0, is one.
  if (!isCustom || dimensions != 0) return false;
  return customType.kind == PROGRAM || customType.kind == FB || customType.kind == FUNCTION;
}
