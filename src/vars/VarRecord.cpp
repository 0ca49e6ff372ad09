/*
 * Reads and writes the texts of a variable record, answers what its type implies, and checks texts
 * against their field limits. The getters and setters go through the fixed-size fields, and a name
 * change also moves a global generation counter that caches compare. One static table describes
 * the text fields, and the limit checks take captions and limits from it. The type rules start
 * from the stored type code and turn to the data type definitions for a user type or a string
 * length.
 */
#include "vars/VarRecord.h"

#include "compiler/iec/IECDataDef.h"
#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "sys/SysUtils.h"
#include "vars/DataTypeLookup.h"
#include "vars/NamedItem.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Starts at 1, so a reader whose remembered generation is 0 finds it moved on the first
// comparison.
std::uint64_t g_varNamesGeneration = 1;

}  // namespace

std::uint64_t VarNamesGeneration() { return g_varNamesGeneration; }
void NoteVarNamesChanged() { ++g_varNamesGeneration; }

AnsiString TVarRecord::GetName() const { return AnsiString(NameView()); }
AnsiString TVarRecord::GetUpperName() const { return AnsiUpperCase(GetName()); }
AnsiString TVarRecord::GetAddress() const { return Address.Get(); }
AnsiString TVarRecord::GetDesc() const { return Desc.Get(); }
AnsiString TVarRecord::GetInitialValue() const { return InitialValue.Get(); }
AnsiString TVarRecord::GetUserTypeName() const { return AnsiString(UserTypeView()); }
AnsiString TVarRecord::GetDimension() const { return AnsiString(DimensionView()); }
AnsiString TVarRecord::GetModule() const { return Module.Get(); }
AnsiString TVarRecord::GetChannelClass() const { return ChannelClass.Get(); }

// The counter moves even when the new text equals the old one, and only after the text is stored,
// so a reader that sees the new number also finds the new name.
void TVarRecord::SetName(const AnsiString& s) {
  Name.Set(s);
  NoteVarNamesChanged();
}
// An address of blanks alone is stored empty, so HasAddress then answers false.
void TVarRecord::SetAddress(const AnsiString& s) { Address.Set(Trim(s)); }
void TVarRecord::SetDesc(const AnsiString& s) { Desc.Set(s); }
void TVarRecord::SetInitialValue(const AnsiString& s) { InitialValue.Set(s); }
void TVarRecord::SetUserTypeName(const AnsiString& s) { UserTypeName.Set(s); }
void TVarRecord::SetDimension(const AnsiString& s) { Dimension.Set(s); }
void TVarRecord::SetModule(const AnsiString& s) { Module.Set(s); }
void TVarRecord::SetChannelClass(const AnsiString& s) { ChannelClass.Set(s); }

std::int32_t TVarRecord::GetBaseTypeCode(const TVarRecord* rec, const TCustomXItem* where) {
  // A missing record gives 0, which stays distinct from an existing record whose type can't be
  // resolved: that one gives 50.
  if (!rec) return 0;
  std::int32_t code = rec->GetTypeCode();
  if (code == kUserTypeCode) code = TIECDataDef::ResolveTypeCode(ScopedItemName(where, rec->GetUserTypeName()));
  return code == 0 ? kUserTypeCode : code;
}

AnsiString TVarRecord::GetInitText(const TVarRecord* rec, const TCustomXItem* where) {
  if (!rec) return AnsiString();
  if (rec->HasInitialValue()) return rec->GetInitialValue();
  // The default follows the resolved code: a user type that resolves to 10 shows 0.0, while one
  // left at 50 has no literal and gives an empty text.
  switch (GetBaseTypeCode(rec, where)) {
    case 1: return "FALSE";
    case 2: case 3: case 4: case 5: case 6: case 7: case 8: case 9: return "0";
    case 10: case 11: return "0.0";
    case 12: return "T#0ms";
    case 13: return "DATE#2000-01-01";
    case 14: return "TOD#00:00:00";
    case 15: return "DT#2000-01-01-00:00:00.0";
    case 16: case 21: return "''";
    case 17: case 18: case 19: case 20: return "16#0";
    default: return AnsiString();
  }
}

// The record must not be null here, unlike in the two functions above. The declared code is used
// as it stands, so a user type isn't followed to its base.
std::int32_t TVarRecord::GetByteSize(const TVarRecord* rec) {
  const std::int32_t code = rec->GetTypeCode();
  if (code == 16) {
    int length = 0;
    // For code 16 the dimension text holds the length: a parsed length of 80 gives 82 bytes, and a
    // text that doesn't parse gives 0.
    if (TIECDataDef::ParseStringLength(rec->GetDimension(), length) != 0) return 0;
    return length + 2;
  }
  return TIECDataDef::TypeByteSize(code);
}

const std::vector<TVarTextField>& VarTextFields() {
  // Each row's limit, place and bytes from its field's type.
#define ORV_VAR_TEXT(member, key, caption, get, set)                                                   \
  TVarTextField {                                                                                     \
    key, caption, decltype(TVarRecord::member)::kLimit, &TVarRecord::get, &TVarRecord::set,           \
        offsetof(TVarRecord, member), decltype(TVarRecord::member)::kBytes                            \
  }
  // Built on the first call and kept until the program ends, so pointers to its rows stay valid.
  // The order of the first six rows is relied on by VarFieldsRefusal, which pairs them with its
  // texts by position.
  static const std::vector<TVarTextField> fields = {
      ORV_VAR_TEXT(Name, "v_name", 38212, GetName, SetName),
      ORV_VAR_TEXT(Desc, "desc", 38217, GetDesc, SetDesc),
      ORV_VAR_TEXT(Dimension, "dimension", 38219, GetDimension, SetDimension),
      ORV_VAR_TEXT(Address, "addr", 38214, GetAddress, SetAddress),
      ORV_VAR_TEXT(UserTypeName, "user_type_name", 38218, GetUserTypeName, SetUserTypeName),
      ORV_VAR_TEXT(InitialValue, "initial_value", 38215, GetInitialValue, SetInitialValue),
      ORV_VAR_TEXT(Module, "module", 38220, GetModule, SetModule),
      ORV_VAR_TEXT(ChannelClass, "channel_class", 38222, GetChannelClass, SetChannelClass),
  };
#undef ORV_VAR_TEXT
  return fields;
}

const TVarTextField* VarTextFieldOfColumn(std::int32_t caption) {
  for (const TVarTextField& field : VarTextFields())
    if (field.Caption == caption) return &field;
  // Reached for a column without a text field in the table, such as the class column 38213.
  return nullptr;
}

std::vector<AnsiString> VarFieldOverLimit(const AnsiString& varName, const TVarTextField& field,
                                          const AnsiString& text) {
  return FixedTextOverLimit(varName, GetMessageText(field.Caption), text, field.Limit);
}

AnsiString VarFieldRefusal(const AnsiString& varName, const TVarTextField& field, const AnsiString& text,
                           std::int32_t messageId) {
  const std::vector<AnsiString> over = VarFieldOverLimit(varName, field, text);
  return over.empty() ? AnsiString() : MessageTextWith(messageId, over);
}

AnsiString VarFieldsRefusal(const AnsiString& name, const AnsiString& desc, const AnsiString& address,
                            const AnsiString& userTypeName, const AnsiString& dimension,
                            const AnsiString& initialValue) {
  // Same order as the first six table rows, not the parameter order: address is the third
  // parameter but the fourth text. A mismatch would check a text against another field's limit and
  // name the wrong column. The module and channel class rows lie past the end of this array and
  // aren't checked.
  const AnsiString* texts[] = {&name, &desc, &dimension, &address, &userTypeName, &initialValue};
  const std::vector<TVarTextField>& fields = VarTextFields();
  for (std::size_t i = 0; i < std::size(texts); ++i)
    if (AnsiString refused = VarFieldRefusal(name, fields[i], *texts[i]); !refused.empty()) return refused;
  return AnsiString();
}

std::int32_t ResolveDerivedTypeCode(const AnsiString& name) {
  std::set<AnsiString> visited;
  AnsiString current = name;
  for (;;) {
    // Elementary names are tried before user types, which is how a chain normally ends. If A is an
    // array of B and B derives directly from an elementary type, the third round returns that
    // type's code.
    const int code = TIECDataDef::TypeCode(current);
    if (code != 0) return code;
    TIECUserTypeInfo info;
    // A name that is neither elementary nor a known data type ends the chain with 0.
    if (!LookupDataType(current, info)) return 0;
    // A derivation that loops back would never reach a base type.
    if (!visited.insert(AnsiUpperCase(current)).second) return 0;
    switch (info.Derivation) {
      case 0: current = info.DirectIec; break;
      case 1: return info.SubIec;
      case 2: return 7;
      case 3: current = info.ArrayType; break;
      case 4: return kUserTypeCode;
      default: return 0;
    }
  }
}
