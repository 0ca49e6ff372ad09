#include "vars/VarsMan.h"

#include "compiler/iec/CLiterals.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "items/Checksums.h"
#include "items/CustomXItem.h"
#include "items/ItemsPlatform.h"
#include "items/TaskProgress.h"
#include "items/XmlValues.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"

#include <libxml/tree.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string_view>

namespace {

struct TBitText {
  std::uint16_t Bit;
  MessageId Text;
};

// Tokens in the order they are written and tried: by bit, not by message id.
constexpr TBitText kAttrTokens[] = {{0x1, 38237},  {0x2, 38231},  {0x4, 38232},  {0x8, 38233},
                                    {0x10, 38234}, {0x20, 38235}, {0x40, 38236}, {0x100, 38238}};
constexpr TBitText kScopeNames[] = {{0x1, 38247},  {0x2, 38248},  {0x4, 38249},  {0x8, 38250},
                                    {0x10, 38251}, {0x20, 38252}, {0x40, 38253}, {0x80, 38254}};

struct TFlagAttr {
  const char* Name;
  std::uint16_t Bit;
};

// Document order of the flag attributes, which is not bit order.
constexpr TFlagAttr kAttrFlagAttrs[] = {{"nonretain", 0x2}, {"retain", 0x4},     {"constant", 0x1},
                                        {"dummy", 0x100},   {"public", 0x8},     {"protected", 0x10},
                                        {"private", 0x20},  {"internal", 0x40}};
constexpr TFlagAttr kReadAttrFlagAttrs[] = {{"nonretain", 0x2}, {"retain", 0x4},     {"constant", 0x1},
                                            {"dummy", 0x100},   {"public", 0x8},     {"protected", 0x10},
                                            {"private", 0x20},  {"internal", 0x40},  {"has_i_val", 0x80}};
constexpr TFlagAttr kScopeAttrs[] = {{"input", 0x1},    {"output", 0x2}, {"inout", 0x4}, {"external", 0x8},
                                     {"iovar", 0x80},   {"local", 0x10}, {"temp", 0x20}, {"global", 0x40}};

AnsiString AttrText(_xmlNode* element, const char* name) {
  AnsiString value;
  XmlReadStringAttr(element, name, value);
  return value;
}

// A start value, a comment or a name: its characters come back whole on a save.
AnsiString KeptAttrText(_xmlNode* element, const char* name) {
  AnsiString value;
  XmlReadKeptTextAttr(element, name, value);
  return value;
}

// An I/O number into its field of the record, read as every number of a file
// is: one the field cannot take is said naming the variable, and the field
// keeps its zero, never a narrowed value (slot 257 read as 1 mapped the
// variable to another module's slot).
// The I/O type is written signed (0xFFFFFFFF as -1): both forms of its bits read.
template <class T>
void ReadIoNumber(_xmlNode* element, const char* name, const AnsiString& shown, TVarRecord* rec,
                  void (TVarRecord::*set)(T)) {
  constexpr bool kBits32 = sizeof(T) == 4;
  const __int128 lo = kBits32 ? static_cast<__int128>(INT32_MIN) : static_cast<__int128>(std::numeric_limits<T>::min());
  __int128 v = 0;
  if (XmlReadNumberAttr(element, name, lo, std::numeric_limits<T>::max(), v, shown) == TNumberRead::Read)
    (rec->*set)(static_cast<T>(static_cast<std::int64_t>(v)));
}

bool IsVarElement(xmlNodePtr node) {
  return node->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(node->name), "VAR") == 0;
}

}  // namespace

TVarsMan::TVarsMan() : Names(std::make_unique<TStringList>()) {}

TVarsMan::~TVarsMan() { Clear(&Records); }

// ---- scan

void TVarsMan::BeginScan(std::int32_t typeCode, std::uint16_t attrMask, std::uint16_t scopeMask) {
  ScanTypeCode = typeCode;
  ScanAttrMask = attrMask;
  ScanScopeMask = scopeMask;
  ScanPos = -1;
}

TVarRecord* TVarsMan::NextVar() {
  for (;;) {
    ++ScanPos;
    if (ScanPos >= Count()) {
      ScanPos = Count();
      return nullptr;
    }
    TVarRecord* rec = Records[ScanPos];
    if (!rec) continue;
    const bool typeOk = ScanTypeCode == 0 || rec->GetTypeCode() == ScanTypeCode;
    const std::uint16_t attr = rec->GetAttributeFlags();
    const bool attrOk = ScanAttrMask == 0xff || (attr & ScanAttrMask) != 0 || (attr == 0 && ScanAttrMask == 0);
    const bool scopeOk = ScanScopeMask == 0xff || (rec->GetScopeFlags() & ScanScopeMask) != 0;
    if (typeOk && attrOk && scopeOk) return rec;
  }
}

void TVarsMan::GetVars(std::int32_t typeCode, std::uint16_t attrMask, std::uint16_t scopeMask, TVarList& list) {
  BeginScan(typeCode, attrMask, scopeMask);
  while (TVarRecord* rec = NextVar()) list.push_back(rec);
}

// ---- lookups

TVarRecord* TVarsMan::GetVar(int index) const {
  if (index < 0 || index >= Count()) return nullptr;
  return Records[index];
}

TVarRecord* TVarsMan::FindVar(const char* name, bool ignoreCase) const {
  if (!name) return nullptr;
  const AnsiString key = ignoreCase ? AnsiUpperCase(name) : AnsiString(name);
  for (TVarRecord* rec : Records) {
    if (!rec) continue;
    if ((ignoreCase ? rec->GetUpperName() : rec->GetName()) == key) return rec;
  }
  return nullptr;
}

TVarRecord* TVarsMan::FindVarByAddress(const TVarList& list, const char* address) {
  if (!address) return nullptr;
  const AnsiString key = AnsiUpperCase(address);
  for (TVarRecord* rec : list)
    if (rec && AnsiUpperCase(rec->GetAddress()) == key) return rec;
  return nullptr;
}

// ---- records

TVarRecord* TVarsMan::NewVar(const AnsiString& name, const AnsiString& desc, const AnsiString& address,
                             std::uint16_t attrFlags, std::uint8_t scopeFlags, std::int32_t typeCode,
                             const AnsiString& userTypeName, const AnsiString& dimension,
                             const AnsiString& initialValue) {
  auto* rec = new TVarRecord();  // value-initialised: every byte zero
  rec->SetAttributeFlags(attrFlags);
  rec->SetTypeCode(typeCode);
  rec->SetScopeFlags(scopeFlags);
  rec->SetName(name);
  rec->SetUserTypeName(userTypeName);
  rec->SetDimension(dimension);
  rec->SetDesc(desc);
  rec->SetAddress(address);
  rec->SetInitialValue(initialValue);
  return rec;
}

TVarRecord* TVarsMan::AddVar(const AnsiString& name, const AnsiString& desc, const AnsiString& address,
                             std::uint16_t attrFlags, std::uint8_t scopeFlags, std::int32_t typeCode,
                             const AnsiString& userTypeName, const AnsiString& dimension,
                             const AnsiString& initialValue) {
  TVarRecord* rec = NewVar(name, desc, address, attrFlags, scopeFlags, typeCode, userTypeName, dimension, initialValue);
  try {
    Records.push_back(rec);
  } catch (...) {
    delete rec;
    throw;
  }
  NoteVarNamesChanged();
  return rec;
}

int TVarsMan::MoveVar(TVarRecord* rec, int target) {
  const auto it = std::find(Records.begin(), Records.end(), rec);
  if (it == Records.end()) return kMsgInvalidVarIndex;
  const int index = static_cast<int>(it - Records.begin());
  target = std::clamp(target, 0, Count());
  if (index == target) return 0;
  if (index < target) --target;
  Records.erase(it);
  Records.insert(Records.begin() + target, rec);
  NoteVarNamesChanged();
  return 0;
}

int TVarsMan::DeleteVar(TVarRecord* rec) {
  const auto it = std::find(Records.begin(), Records.end(), rec);
  if (it == Records.end()) return kMsgInvalidVarIndex;
  Records.erase(it);
  delete rec;
  NoteVarNamesChanged();
  return 0;
}

void TVarsMan::Clear(TVarList* list) {
  if (!list) return;
  for (TVarRecord* rec : *list) delete rec;
  list->clear();
  NoteVarNamesChanged();
}

void TVarsMan::SetModified(bool value) {
  // Every editor marks the list it changed.
  if (value) NoteVarNamesChanged();
  if (Loading) return;
  Modified = value;
  if (OnModified) OnModified(value);
}

// ---- texts

AnsiString TVarsMan::FormatAttrFlags(std::uint16_t bits) {
  AnsiString text;
  for (const auto& row : kAttrTokens)
    if (bits & row.Bit) text += "-" + GetMessageText(row.Text, -1);
  if (!text.empty()) text.erase(0, 1);
  return text;
}

std::uint16_t TVarsMan::ParseAttrFlags(AnsiString text, int& error) {
  TStringList parts;
  SplitString(&parts, text, "-");
  error = 0;
  std::uint16_t bits = 0;
  for (int i = 0; i < parts.Count(); ++i) {
    const AnsiString part = Trim(AnsiLowerCase(parts.Strings(i)));
    if (part.empty()) continue;
    bool found = false;
    for (const auto& row : kAttrTokens) {
      if (AnsiLowerCase(GetMessageText(row.Text, -1)) == part) {
        bits |= row.Bit;
        found = true;
        break;
      }
    }
    if (!found) error = -1;
  }
  return bits;
}

AnsiString TVarsMan::FormatScopeFlags(std::uint8_t bits) {
  for (const auto& row : kScopeNames)
    if (bits & row.Bit) return GetMessageText(row.Text, -1);
  return AnsiString();
}

std::uint8_t TVarsMan::ParseScope(AnsiString name, int& error) {
  error = 0;
  const AnsiString key = Trim(AnsiLowerCase(name));
  for (const auto& row : kScopeNames)
    if (AnsiLowerCase(GetMessageText(row.Text, -1)) == key) return static_cast<std::uint8_t>(row.Bit);
  error = -1;
  return 0;
}

AnsiString TVarsMan::ScopeText(const TVarRecord* rec) {
  return FormatScopeFlags(static_cast<std::uint8_t>(rec->GetScopeFlags()));
}

AnsiString TVarsMan::AttrFlagsText(const TVarRecord* rec) { return FormatAttrFlags(rec->GetAttributeFlags()); }

void TVarsMan::ListUserTypes(TStrings* list) {
  TVarList all;
  GetVars(0, 255, 255, all);
  for (const TVarRecord* rec : all) {
    const AnsiString name = rec->GetUserTypeName();
    if (name.empty()) continue;
    bool known = false;
    for (int i = 0; i < list->Count() && !known; ++i) known = list->Strings(i) == name;
    if (!known) list->Add(name);
  }
}

// ---- stored form

int TVarsMan::WriteXml(_xmlNode* element) {
  if (Names->Count() > 0) {
    AnsiString text;
    for (int i = 0; i < Names->Count(); ++i) {
      if (i > 0) text += ",";
      text += Names->Strings(i);
    }
    _xmlNode* names = TCustomXItem::NewXmlChild(element, "VAR_NAMES_LIST");
    if (!names) return kMsgFailLoadItemField;
    XmlAddText(names, text);
  }
  // One list of tens of thousands of globals is one item of the save: its
  // progress goes on, and the window paints, between its records.
  std::size_t written = 0;
  for (const TVarRecord* rec : Records) {
    PrefetchAhead(Records, written);
    if (++written % 64 == 0) {
      KeepProgressGoing();
      PaintWhileBusy();
    }
    if (!rec) continue;
    _xmlNode* var = TCustomXItem::NewXmlChild(element, "VAR");
    if (!var) return kMsgFailLoadItemField;
    // Every record of the project is written at each save: its texts are
    // read where they stand, not copied first, and go out a row at a time.
    const std::string_view typeName = TIECDataDef::TypeNameView(rec->GetTypeCode());
    const AnsiString genericType = typeName.empty() ? TIECDataDef::GenericTypeName(rec->GetTypeCode()) : AnsiString();
    TXmlTextAttr row[32];
    std::size_t n = 0;
    row[n++] = {"v_name", rec->NameView()};
    row[n++] = {"desc", rec->DescView()};
    row[n++] = {"dimension", rec->DimensionView()};
    row[n++] = {"addr", rec->AddressView()};
    row[n++] = {"v_type", typeName.empty() ? std::string_view(genericType) : typeName};
    row[n++] = {"user_type_name", rec->UserTypeView()};
    row[n++] = {"initial_value", rec->InitialValueView()};
    for (const auto& flag : kAttrFlagAttrs)
      if (rec->GetAttributeFlags() & flag.Bit) row[n++] = {flag.Name, "yes"};
    // has_i_val follows the text, never the stored bit.
    if (rec->HasInitialValue()) row[n++] = {"has_i_val", "yes"};
    for (const auto& flag : kScopeAttrs)
      if (rec->GetScopeFlags() & flag.Bit) row[n++] = {flag.Name, "yes"};
    AnsiString module, channelClass;
    char numbers[6][12];
    std::size_t numbered = 0;
    if (rec->IsIOVar()) {
      module = rec->GetModule();
      channelClass = rec->GetChannelClass();
      const auto number = [&](const char* name, std::int32_t value) {
        char* text = numbers[numbered++];
        row[n++] = {name, std::string_view(text, static_cast<std::size_t>(std::to_chars(text, text + 12, value).ptr - text))};
      };
      number("slot", rec->GetSlot());
      number("channel", rec->GetChannel());
      number("channel_mod", rec->GetChannelMod());
      number("offset", rec->GetOffset());
      row[n++] = {"module", module};
      row[n++] = {"channel_class", channelClass};
      number("io_type", static_cast<std::int32_t>(rec->GetIOType()));
      number("start_channel", rec->GetStartChannel());
    }
    XmlWriteTextAttrs(var, row, n);
  }
  SetModified(false);
  return 0;
}

namespace {

// A file another program wrote (or edited by hand) may give a field more
// characters than it holds: the text is kept whole, for a save to write back,
// and the user is told which variable and field to shorten, since an edit
// that leaves it longer is refused.
void ReportOpenedOverLimit(const TVarList& records, const AnsiString& pou) {
  for (const TVarRecord* rec : records) {
    if (!rec || !rec->HoldsTextOutside()) continue;
    const AnsiString shown = pou.empty() ? rec->GetName() : pou + "/" + rec->GetName();
    for (const TVarTextField& field : VarTextFields())
      if (std::vector<AnsiString> over = VarFieldOverLimit(shown, field, (rec->*field.Get)()); !over.empty())
        items_platform::ReportLoadWarning(kVarFieldOpenedOverLimit, over);
  }
}

}  // namespace

int TVarsMan::ReadXml(_xmlNode* element, const AnsiString& pou) {
  Loading = true;
  Clear(&Records);
  Names->Clear();
  if (_xmlNode* names = TCustomXItem::FindXmlChild(element, "VAR_NAMES_LIST")) {
    AnsiString text;
    XmlReadElementText(names, text);
    if (!text.empty()) SplitString(Names.get(), text, ",");
  }
  for (xmlNodePtr child = element ? element->children : nullptr; child; child = child->next) {
    if (!IsVarElement(child)) continue;
    const AnsiString dimension = AttrText(child, "dimension");
    // A name too: one the texts cannot hold is refused by the checks as
    // written, never passed on as another name with '?' in its place.
    const AnsiString name = KeptAttrText(child, "v_name");
    const AnsiString desc = KeptAttrText(child, "desc");
    const AnsiString addr = AttrText(child, "addr");
    const AnsiString typeName = AttrText(child, "v_type");
    const AnsiString userType = AttrText(child, "user_type_name");
    const AnsiString initial = KeptAttrText(child, "initial_value");
    std::int32_t typeCode = TIECDataDef::TypeCode(typeName);
    if (typeCode == 0) typeCode = TIECDataDef::GenericTypeCode(typeName);
    if (typeCode == 0 && !userType.empty()) typeCode = kUserTypeCode;
    std::uint16_t attr = 0;
    for (const auto& flag : kReadAttrFlagAttrs)
      if (!AttrText(child, flag.Name).empty()) attr |= flag.Bit;
    std::uint16_t scope = 0;
    for (const auto& flag : kScopeAttrs)
      if (!AttrText(child, flag.Name).empty()) scope |= flag.Bit;
    TVarRecord* rec = AddVar(name, desc, addr, attr, static_cast<std::uint8_t>(scope), typeCode, userType,
                             dimension, initial);
    if (!rec->IsIOVar()) continue;
    const AnsiString shown = pou.empty() ? rec->GetName() : pou + "/" + rec->GetName();
    ReadIoNumber(child, "slot", shown, rec, &TVarRecord::SetSlot);
    ReadIoNumber(child, "channel", shown, rec, &TVarRecord::SetChannel);
    ReadIoNumber(child, "channel_mod", shown, rec, &TVarRecord::SetChannelMod);
    ReadIoNumber(child, "offset", shown, rec, &TVarRecord::SetOffset);
    rec->SetModule(AttrText(child, "module"));
    rec->SetChannelClass(AttrText(child, "channel_class"));
    ReadIoNumber(child, "io_type", shown, rec, &TVarRecord::SetIOType);
    ReadIoNumber(child, "start_channel", shown, rec, &TVarRecord::SetStartChannel);
  }
  ReportOpenedOverLimit(Records, pou);
  Loading = false;
  SetModified(false);
  return 0;
}

// ---- services to the build

int TVarsMan::GetConstInfo(const TVarRecord* rec, AnsiString prefix, AnsiString& symbol, AnsiString& value,
                           AnsiString& typeName) {
  if (!rec->IsConstant()) return kMsgNotAConstant;
  symbol = prefix + "." + rec->GetUpperName();
  int error = 0;
  value = TIECDataDef::LiteralToCInit(rec->GetTypeCode(), rec->GetInitialValue(), !rec->HasInitialValue(), error);
  if (error != 0) return error;
  typeName = TIECDataDef::TypeName(rec->GetTypeCode());
  if (rec->GetTypeCode() == kUserTypeCode) typeName = AnsiUpperCase(rec->GetUserTypeName());
  return 0;
}

namespace {
// The records' fields as GetListText runs them together, into the plain
// text (or a sum of it), the identity's, or both at once: each field is read
// from its record once whichever texts take it.
template <class Plain>
void AppendListTexts(const TVarList& records, Plain* plain, AnsiString* identity) {
  const auto field = [&](std::string_view value) {
    if (plain) plain->append(value);
    if (identity) {
      identity->append(value);
      *identity += '\0';
    }
  };
  char buffer[16];
  const auto digits = [&buffer](auto n) {
    return std::string_view(buffer, static_cast<std::size_t>(std::to_chars(buffer, buffer + sizeof buffer, n).ptr - buffer));
  };
  for (const TVarRecord* rec : records) {
    if (!rec) continue;
    field(rec->NameView());
    field(digits(static_cast<unsigned short>(rec->GetScopeFlags())));
    field(digits(static_cast<int>(rec->GetTypeCode())));
    field(TIECDataDef::TypeNameView(rec->GetTypeCode()));
    field(rec->AddressView());
    field(rec->InitialValueView());
    field(rec->DimensionView());
    // For the identity the mark of a start value follows its text, as the
    // file writes it: a record made by a road that left the mark out (an
    // import) reads back with it. The sum keeps the mark as it stands.
    const std::uint16_t attributes = rec->GetAttributeFlags();
    std::uint16_t marked = attributes & static_cast<std::uint16_t>(~VarAttr::HasInitValue);
    if (rec->HasInitialValue()) marked |= VarAttr::HasInitValue;
    if (plain) plain->append(digits(attributes));
    if (identity) {
      identity->append(digits(marked));
      *identity += '\0';
    }
    field(rec->UserTypeView());
  }
}

// The plain text summed as it comes, never joined: the identity asks the sum
// of every list a build reaches.
struct TSummedText {
  TModbusCrc16 crc;
  void append(std::string_view bytes) { crc.Add(bytes.data(), static_cast<std::uint32_t>(bytes.size())); }
};
}  // namespace

std::uint16_t TVarsMan::GetListCrc() const {
  TSummedText text;
  AppendListTexts(Records, &text, static_cast<AnsiString*>(nullptr));
  return text.crc.Value();
}

std::uint16_t TVarsMan::GetListCrcAndText(AnsiString& identityText) const {
  TSummedText text;
  identityText.clear();
  AppendListTexts(Records, &text, &identityText);
  return text.crc.Value();
}

AnsiString TVarsMan::GetListText(bool forIdentity) const {
  AnsiString text;
  AppendListTexts(Records, forIdentity ? nullptr : &text, forIdentity ? &text : nullptr);
  return text;
}

bool TVarsMan::IsNameDuplicated(AnsiString name, int index) const {
  const AnsiString key = AnsiUpperCase(name);
  int matches = 0;
  for (int i = 0; i < Count(); ++i) {
    const TVarRecord* rec = Records[i];
    if (!rec) continue;
    if (index < 0) {
      if (rec->GetUpperName() == key && ++matches >= 2) return true;
    } else if (i != index && rec->GetUpperName() == key) {
      return true;
    }
  }
  return false;
}

AnsiString TVarsMan::CInitText(const TVarRecord* rec) {
  int error = 0;
  AnsiString text = CLiteralOf(rec->GetTypeCode(), rec->GetInitialValue(), !rec->HasInitialValue(), error);
  return error != 0 ? AnsiString() : text;
}
