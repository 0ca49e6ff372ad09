// One declared variable as it is stored and sent: a flat 676-byte record with
// fixed-size texts (items/FixedText.h). A field's limit is in characters (the
// name 31, the description 127, the start value 255, ...); setters keep a
// text whole, even one whose bytes outgrow its field. The entry checks refuse
// a text over its limit before (VarFieldRefusal), and the open says one it
// kept (41121).
#pragma once

#include "items/FixedText.h"
#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

namespace VarAttr {
constexpr std::uint16_t Constant = 0x1;
constexpr std::uint16_t NonRetain = 0x2;
constexpr std::uint16_t Retain = 0x4;
constexpr std::uint16_t Public = 0x8;
constexpr std::uint16_t Protected = 0x10;
constexpr std::uint16_t Private = 0x20;
constexpr std::uint16_t Internal = 0x40;
constexpr std::uint16_t HasInitValue = 0x80;
constexpr std::uint16_t Dummy = 0x100;
}  // namespace VarAttr

namespace VarScope {
constexpr std::uint8_t Input = 0x1;
constexpr std::uint8_t Output = 0x2;
constexpr std::uint8_t InOut = 0x4;
constexpr std::uint8_t External = 0x8;
constexpr std::uint8_t Local = 0x10;
constexpr std::uint8_t Temp = 0x20;
constexpr std::uint8_t Global = 0x40;
constexpr std::uint8_t IOVar = 0x80;
}  // namespace VarScope

// Type code of a variable of a user data type.
constexpr std::int32_t kUserTypeCode = 50;

// Moves at every change a variable's name, or the records of a list, may have
// had: what is derived from every list's names (the symbol caches) is read
// again only when it moved, since a pass over the names of a large project
// waits on each record. Whoever writes a record's Name other than by SetName,
// or changes a list's Records other than through TVarsMan, calls
// NoteVarNamesChanged.
std::uint64_t VarNamesGeneration();
void NoteVarNamesChanged();

class TCustomXItem;

struct TVarRecord {
  TFixedText<32> Name;
  TFixedText<16> Address;
  TFixedText<128> Desc;
  TFixedText<256> InitialValue;
  std::int32_t TypeCode;
  std::uint16_t AttributeFlags;
  std::uint8_t ScopeFlags;
  TFixedText<65, 63> UserTypeName;
  TFixedText<128> Dimension;
  std::uint8_t Slot;
  std::uint8_t Channel;
  std::uint8_t ChannelMod;
  std::uint8_t Reserved;
  std::uint16_t StartChannel;
  std::uint16_t Offset;
  TFixedText<16> Module;
  TFixedText<16> ChannelClass;
  std::uint32_t IOType;

  // ---- texts
  // Whether a text field is held outside the record: only such a text can be
  // over its field's limit in characters.
  bool HoldsTextOutside() const {
    return Name.HeldOutside() || Address.HeldOutside() || Desc.HeldOutside() || InitialValue.HeldOutside() ||
           UserTypeName.HeldOutside() || Dimension.HeldOutside() || Module.HeldOutside() ||
           ChannelClass.HeldOutside();
  }
  AnsiString GetName() const;
  // The name without a copy, valid while the record is.
  std::string_view NameView() const { return Name.View(); }
  AnsiString GetUpperName() const;
  AnsiString GetAddress() const;
  AnsiString GetDesc() const;
  AnsiString GetInitialValue() const;
  // The same without a copy, valid while the record is.
  std::string_view AddressView() const { return Address.View(); }
  std::string_view DescView() const { return Desc.View(); }
  std::string_view InitialValueView() const { return InitialValue.View(); }
  AnsiString GetUserTypeName() const;
  // The same without a copy, valid while the record is.
  std::string_view UserTypeView() const { return UserTypeName.View(); }
  AnsiString GetDimension() const;
  // The same without a copy, valid while the record is.
  std::string_view DimensionView() const { return Dimension.View(); }
  // Asks the processor for what the checks and writers read of a record (its
  // name, its initial value, its type and flags, its type name and its
  // dimension). Records are allocated one by one, so a pass over a list long
  // out of the cache waited on each record in turn; a pass asks for a record
  // some places ahead of the one it reads.
  void Prefetch() const {
    const char* p = reinterpret_cast<const char*>(this);
    __builtin_prefetch(p);
    __builtin_prefetch(p + offsetof(TVarRecord, InitialValue));
    __builtin_prefetch(p + offsetof(TVarRecord, ScopeFlags));
    __builtin_prefetch(p + offsetof(TVarRecord, Dimension));
  }
  AnsiString GetModule() const;
  AnsiString GetChannelClass() const;

  void SetName(const AnsiString& s);
  void SetAddress(const AnsiString& s);  // trimmed first
  void SetDesc(const AnsiString& s);
  void SetInitialValue(const AnsiString& s);
  void SetUserTypeName(const AnsiString& s);
  void SetDimension(const AnsiString& s);
  void SetModule(const AnsiString& s);
  void SetChannelClass(const AnsiString& s);

  bool HasAddress() const { return !Address.Empty(); }
  bool HasInitialValue() const { return !InitialValue.Empty(); }
  bool HasUserType() const { return !UserTypeName.Empty(); }
  bool IsArray() const {
    const std::string_view d = Dimension.View();
    return !d.empty() && d[0] != ':';
  }

  // ---- attribute and scope bits
  bool IsConstant() const { return (AttributeFlags & VarAttr::Constant) != 0; }
  bool IsNonRetain() const { return (AttributeFlags & VarAttr::NonRetain) != 0; }
  bool IsRetain() const { return (AttributeFlags & VarAttr::Retain) != 0; }
  bool IsPublic() const { return (AttributeFlags & VarAttr::Public) != 0; }
  bool IsProtected() const { return (AttributeFlags & VarAttr::Protected) != 0; }
  bool IsPrivate() const { return (AttributeFlags & VarAttr::Private) != 0; }
  bool IsInternal() const { return (AttributeFlags & VarAttr::Internal) != 0; }
  bool IsDummy() const { return (AttributeFlags & VarAttr::Dummy) != 0; }
  bool IsInput() const { return (ScopeFlags & VarScope::Input) != 0; }
  bool IsOutput() const { return (ScopeFlags & VarScope::Output) != 0; }
  bool IsInOut() const { return (ScopeFlags & VarScope::InOut) != 0; }
  bool IsExternal() const { return (ScopeFlags & VarScope::External) != 0; }
  bool IsLocal() const { return (ScopeFlags & VarScope::Local) != 0; }
  bool IsTemp() const { return (ScopeFlags & VarScope::Temp) != 0; }
  bool IsGlobal() const { return (ScopeFlags & VarScope::Global) != 0; }
  bool IsIOVar() const { return (ScopeFlags & VarScope::IOVar) != 0; }

  // ---- numbers
  std::int32_t GetTypeCode() const { return TypeCode; }
  void SetTypeCode(std::int32_t v) { TypeCode = v; }
  std::uint16_t GetAttributeFlags() const { return AttributeFlags; }
  void SetAttributeFlags(std::uint16_t v) { AttributeFlags = v; }
  std::uint16_t GetScopeFlags() const { return ScopeFlags; }
  void SetScopeFlags(std::uint16_t v) { ScopeFlags = static_cast<std::uint8_t>(v); }
  std::uint8_t GetSlot() const { return Slot; }
  void SetSlot(std::uint8_t v) { Slot = v; }
  std::uint8_t GetChannel() const { return Channel; }
  void SetChannel(std::uint8_t v) { Channel = v; }
  std::uint8_t GetChannelMod() const { return ChannelMod; }
  void SetChannelMod(std::uint8_t v) { ChannelMod = v; }
  std::uint16_t GetStartChannel() const { return StartChannel; }
  void SetStartChannel(std::uint16_t v) { StartChannel = v; }
  std::uint8_t GetOffset() const { return static_cast<std::uint8_t>(Offset); }
  void SetOffset(std::uint8_t v) { Offset = v; }
  std::uint32_t GetIOType() const { return IOType; }
  void SetIOType(std::uint32_t v) { IOType = v; }

  // ---- type rules; the record is passed so that a missing one can be answered
  // The effective code: a user type followed one level, unresolved gives 50.
  // The type is read where `where` (the record's list, or null for the
  // project) declares it: a library's bare name is its own item.
  static std::int32_t GetBaseTypeCode(const TVarRecord* rec, const TCustomXItem* where);
  // The record's own initial value, else the default literal of its type.
  static AnsiString GetInitText(const TVarRecord* rec, const TCustomXItem* where);
  // Bytes of one value; array ranges are not multiplied in.
  static std::int32_t GetByteSize(const TVarRecord* rec);
};

static_assert(sizeof(TVarRecord) == 676);
static_assert(offsetof(TVarRecord, Name) == 0);
static_assert(offsetof(TVarRecord, Address) == 32);
static_assert(offsetof(TVarRecord, Desc) == 48);
static_assert(offsetof(TVarRecord, InitialValue) == 176);
static_assert(offsetof(TVarRecord, TypeCode) == 432);
static_assert(offsetof(TVarRecord, AttributeFlags) == 436);
static_assert(offsetof(TVarRecord, ScopeFlags) == 438);
static_assert(offsetof(TVarRecord, UserTypeName) == 439);
static_assert(offsetof(TVarRecord, Dimension) == 504);
static_assert(offsetof(TVarRecord, Slot) == 632);
static_assert(offsetof(TVarRecord, Channel) == 633);
static_assert(offsetof(TVarRecord, ChannelMod) == 634);
static_assert(offsetof(TVarRecord, StartChannel) == 636);
static_assert(offsetof(TVarRecord, Offset) == 638);
static_assert(offsetof(TVarRecord, Module) == 640);
static_assert(offsetof(TVarRecord, ChannelClass) == 656);
static_assert(offsetof(TVarRecord, IOType) == 672);

// The text fields of a record, with their limits in characters, for the
// entry checks and the messages that name them.
struct TVarTextField {
  const char* Name;      // the attribute a save writes it under
  std::int32_t Caption;  // the message id of the column that shows it
  std::size_t Limit;     // characters
  AnsiString (TVarRecord::*Get)() const;
  void (TVarRecord::*Set)(const AnsiString&);
  std::size_t Offset;    // where it lies, and its bytes, as its type has them
  std::size_t Bytes;
  TRecordTextField Text() const { return {Name, Caption, Offset, Bytes, Limit}; }
};
// Every text field of a record.
const std::vector<TVarTextField>& VarTextFields();
// The field a grid column (by its caption id) shows; null for none.
const TVarTextField* VarTextFieldOfColumn(std::int32_t caption);
// Empty when `text` fits the field; else the refusal (41120, or the message
// given, of the same four parameters) naming the variable, the field, the
// text's characters and the field's limit.
constexpr std::int32_t kVarFieldOverLimit = 41120;
// Those four parameters; empty when the text fits.
std::vector<AnsiString> VarFieldOverLimit(const AnsiString& varName, const TVarTextField& field,
                                          const AnsiString& text);
constexpr std::int32_t kVarFieldOpenedOverLimit = 41121;
AnsiString VarFieldRefusal(const AnsiString& varName, const TVarTextField& field, const AnsiString& text,
                           std::int32_t messageId = kVarFieldOverLimit);
// The first refusal among a new record's texts, by the field order above.
AnsiString VarFieldsRefusal(const AnsiString& name, const AnsiString& desc, const AnsiString& address,
                            const AnsiString& userTypeName, const AnsiString& dimension,
                            const AnsiString& initialValue);

// The code a declared type name stands for, following user data types through
// their derivations to the end (an enumeration counts as UINT here). A chain
// that comes back to a type already visited gives 0.
std::int32_t ResolveDerivedTypeCode(const AnsiString& name);
