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

AnsiString FieldText(const char* field, std::size_t capacity) { return AnsiString(FieldView(field, capacity)); }

// The texts held outside their records, each once; never released, since a
// record is copied as plain bytes and cannot say when its last copy goes. Only
// a text whose marks outgrow its field comes here.
struct TSpilledTexts {
  std::mutex lock;
  std::unordered_map<std::string, std::uint32_t> numbers;
  std::vector<const std::string*> texts;
};

TSpilledTexts& Spilled() {
  static TSpilledTexts* held = new TSpilledTexts();  // outlives every record
  return *held;
}

std::uint32_t SpillText(std::string_view text) {
  TSpilledTexts& s = Spilled();
  std::lock_guard<std::mutex> hold(s.lock);
  const auto [it, added] = s.numbers.try_emplace(std::string(text), static_cast<std::uint32_t>(s.texts.size()));
  if (added) s.texts.push_back(&it->first);
  return it->second;
}

// Copies the text whole and zero-fills up to the limit; the bytes past the
// limit are never written, so they keep the terminator of creation. A text is
// never cut: one whose bytes do not fit (its letters held as marks, or more
// characters than the field holds, as a file another program wrote may give)
// is held outside and the field names it, and the checks that judge the
// field's limit in characters refuse it by name.
void BoundedCopy(char* field, std::size_t limit, const AnsiString& s) {
  const std::size_t n = strnlen(s.c_str(), s.size());
  if (n <= limit && (n == 0 || s[0] != kSpilledText)) {
    std::memcpy(field, s.data(), n);
    std::memset(field + n, 0, limit - n);
    return;
  }
  char number[16];
  const int written = std::snprintf(number, sizeof number, "%c%X", kSpilledText,
                                    static_cast<unsigned>(SpillText(std::string_view(s.data(), n))));
  std::memcpy(field, number, static_cast<std::size_t>(written));
  std::memset(field + written, 0, limit - static_cast<std::size_t>(written));
}

std::uint64_t g_varNamesGeneration = 1;

}  // namespace

std::string_view SpilledFieldText(const char* field, std::size_t capacity) {
  std::uint32_t number = 0;
  for (std::size_t at = 1; at < capacity && field[at]; ++at) {
    const char h = field[at];
    number = number * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : h - 'A' + 10);
  }
  TSpilledTexts& s = Spilled();
  std::lock_guard<std::mutex> hold(s.lock);
  return number < s.texts.size() ? std::string_view(*s.texts[number]) : std::string_view();
}

std::uint64_t VarNamesGeneration() { return g_varNamesGeneration; }
void NoteVarNamesChanged() { ++g_varNamesGeneration; }

AnsiString TVarRecord::GetName() const { return AnsiString(NameView()); }
AnsiString TVarRecord::GetUpperName() const { return AnsiUpperCase(GetName()); }
AnsiString TVarRecord::GetAddress() const { return FieldText(Address, sizeof Address); }
AnsiString TVarRecord::GetDesc() const { return FieldText(Desc, sizeof Desc); }
AnsiString TVarRecord::GetInitialValue() const { return FieldText(InitialValue, sizeof InitialValue); }
AnsiString TVarRecord::GetUserTypeName() const { return AnsiString(UserTypeView()); }
AnsiString TVarRecord::GetDimension() const { return AnsiString(DimensionView()); }
AnsiString TVarRecord::GetModule() const { return FieldText(Module, sizeof Module); }
AnsiString TVarRecord::GetChannelClass() const { return FieldText(ChannelClass, sizeof ChannelClass); }

void TVarRecord::SetName(const AnsiString& s) {
  BoundedCopy(Name, 31, s);
  NoteVarNamesChanged();
}
void TVarRecord::SetAddress(const AnsiString& s) { BoundedCopy(Address, 15, Trim(s)); }
void TVarRecord::SetDesc(const AnsiString& s) { BoundedCopy(Desc, 127, s); }
void TVarRecord::SetInitialValue(const AnsiString& s) { BoundedCopy(InitialValue, 255, s); }
void TVarRecord::SetUserTypeName(const AnsiString& s) { BoundedCopy(UserTypeName, 63, s); }
void TVarRecord::SetDimension(const AnsiString& s) { BoundedCopy(Dimension, 127, s); }
void TVarRecord::SetModule(const AnsiString& s) { BoundedCopy(Module, 15, s); }
void TVarRecord::SetChannelClass(const AnsiString& s) { BoundedCopy(ChannelClass, 15, s); }

std::int32_t TVarRecord::GetBaseTypeCode(const TVarRecord* rec, const TCustomXItem* where) {
  if (!rec) return 0;
  std::int32_t code = rec->GetTypeCode();
  if (code == kUserTypeCode) code = TIECDataDef::ResolveTypeCode(ScopedItemName(where, rec->GetUserTypeName()));
  return code == 0 ? kUserTypeCode : code;
}

AnsiString TVarRecord::GetInitText(const TVarRecord* rec, const TCustomXItem* where) {
  if (!rec) return AnsiString();
  if (rec->HasInitialValue()) return rec->GetInitialValue();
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

std::int32_t TVarRecord::GetByteSize(const TVarRecord* rec) {
  const std::int32_t code = rec->GetTypeCode();
  if (code == 16) {
    int length = 0;
    if (TIECDataDef::ParseStringLength(rec->GetDimension(), length) != 0) return 0;
    return length + 2;
  }
  return TIECDataDef::TypeByteSize(code);
}

const std::vector<TVarTextField>& VarTextFields() {
  static const std::vector<TVarTextField> fields = {
      {"v_name", 38212, sizeof TVarRecord::Name - 1, &TVarRecord::GetName, &TVarRecord::SetName},
      {"desc", 38217, sizeof TVarRecord::Desc - 1, &TVarRecord::GetDesc, &TVarRecord::SetDesc},
      {"dimension", 38219, sizeof TVarRecord::Dimension - 1, &TVarRecord::GetDimension, &TVarRecord::SetDimension},
      {"addr", 38214, sizeof TVarRecord::Address - 1, &TVarRecord::GetAddress, &TVarRecord::SetAddress},
      {"user_type_name", 38218, sizeof TVarRecord::UserTypeName - 2, &TVarRecord::GetUserTypeName,
       &TVarRecord::SetUserTypeName},
      {"initial_value", 38215, sizeof TVarRecord::InitialValue - 1, &TVarRecord::GetInitialValue,
       &TVarRecord::SetInitialValue},
      {"module", 38220, sizeof TVarRecord::Module - 1, &TVarRecord::GetModule, &TVarRecord::SetModule},
      {"channel_class", 38222, sizeof TVarRecord::ChannelClass - 1, &TVarRecord::GetChannelClass,
       &TVarRecord::SetChannelClass},
  };
  return fields;
}

const TVarTextField* VarTextFieldOfColumn(std::int32_t caption) {
  for (const TVarTextField& field : VarTextFields())
    if (field.Caption == caption) return &field;
  return nullptr;
}

std::vector<AnsiString> VarFieldOverLimit(const AnsiString& varName, const TVarTextField& field,
                                          const AnsiString& text) {
  const std::size_t characters = TextCharacterCount(text.data(), strnlen(text.c_str(), text.size()));
  if (characters <= field.Limit) return {};
  return {"'" + varName + "'", GetMessageText(field.Caption), std::to_string(characters), std::to_string(field.Limit)};
}

AnsiString VarFieldRefusal(const AnsiString& varName, const TVarTextField& field, const AnsiString& text,
                           std::int32_t messageId) {
  const std::vector<AnsiString> over = VarFieldOverLimit(varName, field, text);
  return over.empty() ? AnsiString() : MessageTextWith(messageId, over);
}

AnsiString VarFieldsRefusal(const AnsiString& name, const AnsiString& desc, const AnsiString& address,
                            const AnsiString& userTypeName, const AnsiString& dimension,
                            const AnsiString& initialValue) {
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
    const int code = TIECDataDef::TypeCode(current);
    if (code != 0) return code;
    TIECUserTypeInfo info;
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
