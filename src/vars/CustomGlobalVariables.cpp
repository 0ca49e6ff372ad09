#include "vars/CustomGlobalVariables.h"

#include "compiler/iec/IECDataDef.h"
#include "items/XmlValues.h"
#include "vars/DataTypeLookup.h"
#include "vars/VarRecord.h"

namespace {
constexpr int kMsgInvalidAddressValue = 35207;
}

TCustomGlobalVariables::TCustomGlobalVariables(const AnsiString& name, int typeId, int idClass)
    : TVariables(name, typeId, idClass) {
  ApplyListSettings(kGlobalVariablesType, false);
  TCustomGlobalVariables::ResetDefaults(-1);
}

TCustomGlobalVariables::~TCustomGlobalVariables() = default;

int TCustomGlobalVariables::LoadAttributes(_xmlNode* element, int mask) {
  const int result = TVariables::LoadAttributes(element, mask);
  if (result != 0) return result;
  if (mask & 0x10) XmlReadStringAttr(element, "x", AuxText);
  return result;
}

int TCustomGlobalVariables::SaveAttributes(_xmlNode* element, int mask) {
  const int result = TVariables::SaveAttributes(element, mask);
  if (result != 0) return result;
  if (mask & 0x10) XmlWriteStringAttr(element, "x", AuxText);
  return 0;
}

void* TCustomGlobalVariables::GetDataBlock(int) { return &AuxText; }

void TCustomGlobalVariables::ResetDefaults(int mask) { TVariables::ResetDefaults(mask); }

bool TCustomGlobalVariables::IsOfType(int typeId) {
  return typeId == kGlobalVariablesType || TVariables::IsOfType(typeId);
}

int TCustomGlobalVariables::CalcVarSize(const AnsiString& typeName, const AnsiString& dimension,
                                        std::uint32_t& elementSize, std::int32_t& typeCode,
                                        std::uint32_t& totalSize) {
  int count = TIECDataDef::ArrayElementCount(dimension);
  if (count == 0) count = 1;
  const int code = TIECDataDef::TypeCode(typeName);
  typeCode = code;
  // A range written downwards counts no elements and gets no storage.
  if (count < 0) return kMsgInvalidAddressValue;
  if (code != 0) {
    std::uint32_t element = 0;
    std::uint64_t total = 0;
    switch (code) {
      case 1: case 3: case 4: case 5: case 7: case 8: case 9: case 10:
      case 12: case 13: case 14: case 15: case 18: case 19: case 20:
        element = static_cast<std::uint32_t>(TIECDataDef::StorageOf(code).size);
        total = static_cast<std::uint64_t>(element) * static_cast<std::uint32_t>(count);
        break;
      case 16: {
        element = 1;
        int length = 0;
        if (TIECDataDef::ParseStringLength(dimension, length) == 0)
          total = static_cast<std::uint64_t>(count) * static_cast<std::uint32_t>(length + 2);
        break;
      }
      default:
        break;
    }
    // A size beyond 32 bits fits no area; it is refused like a size of 0.
    if (total == 0 || total > UINT32_MAX) return kMsgInvalidAddressValue;
    elementSize = element;
    totalSize = static_cast<std::uint32_t>(total);
    return 0;
  }
  TIECUserTypeInfo info;
  if (!LookupDataType(typeName, info)) return kMsgInvalidAddressValue;
  typeCode = kUserTypeCode;
  std::uint16_t alignment = 0;
  std::uint32_t size = 0;
  const int error = DataTypeStorage(typeName, count, alignment, size);
  if (error != 0) return error;
  if (size == 0) return -1;
  elementSize = alignment;
  totalSize = size * static_cast<std::uint32_t>(count);
  return 0;
}
