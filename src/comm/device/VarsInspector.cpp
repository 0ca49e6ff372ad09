/*
 * Turns watch expressions into rows that are read from device memory in registered blocks, and
 * turns typed text back into bytes to write there. AddWatch takes either a literal address or a
 * name looked up in the catalogue, registers blocks for the readable rows and returns a record
 * owning the rows. A value passed by reference needs a second step: a block of the inspector's own
 * client reads the pointer, and OnPointerRead then moves the row's block to the target. m_refReads
 * and each waiting item's pendingOn point at each other, so removing a row, a block, a client or
 * the inspector has to clear both sides. Writing runs from WriteVarFromText through
 * EncodeValueText, which checks type and range before a request is built.
 */
#include "comm/device/VarsInspector.h"

#include "comm/device/DisplayFormats.h"
#include "comm/device/GetVarsInfo.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IECMessages.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// Results handed to callers in place of 0, which means success; AddLiteralItems also stores them
// in a row's error.
constexpr int kInvalidValue = 35307;
constexpr int kTypeNotCompatible = 35306;
constexpr int kInvalidAddress = 35309;
constexpr int kInvalidBufferSize = 35310;
constexpr int kFormatNotCompatible = 35305;
// Type codes in the numbering of TIECDataDef::TypeCode. DefaultFormatForType shows 17 as hex and 8
// as unsigned decimal.
constexpr int kByteCode = 17;
constexpr int kUdintCode = 8;
// Most bytes one literal watch may span: 240 is taken, 241 gives kInvalidBufferSize.
constexpr int kLiteralCountMax = 240;
// The integer the value texts of earlier versions used to mean "no number";
// callers still see it refused.
constexpr std::int64_t kNotANumber = -2147483648LL;

// Created by the first GetVarsInspector call and owned here until FreeVarsInspector. A later
// GetVarsInspector call makes a new one, so pointers must not be kept across the free.
TVarsInspector* g_inspector = nullptr;

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decimal digits with an optional sign, or hexadecimal digits after "0x",
// "0X" or "$" (the sign before the prefix). The magnitude up to 2^64 - 1.
bool ParseInteger(const AnsiString& text, bool& negative, std::uint64_t& magnitude) {
  const char* p = text.c_str();
  const char* end = p + text.size();
  negative = false;
  magnitude = 0;
  if (p < end && (*p == '+' || *p == '-')) negative = *p++ == '-';
  int base = 10;
  if (p < end && *p == '$') {
    base = 16;
    ++p;
  } else if (end - p >= 2 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
    base = 16;
    p += 2;
  }
  // Refuses an empty text, a lone sign and a bare prefix such as "0x". A plain "0" gets past,
  // because the prefix test needs two characters.
  if (p == end) return false;
  for (; p < end; ++p) {
    const int d = HexDigit(*p);
    if (d < 0 || d >= base) return false;
    // Tests before multiplying, so that the product cannot wrap. In base 10 with magnitude
    // 1844674407370955161, a next digit 5 still fits and gives 2^64 - 1, while 6 lowers the limit
    // to ...160 and is refused.
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - static_cast<unsigned>(d)) / base) return false;
    magnitude = magnitude * base + static_cast<unsigned>(d);
  }
  return true;
}

// The value as a signed 64-bit number, when it is one.
bool ParseInt64(const AnsiString& text, std::int64_t& value) {
  bool negative = false;
  std::uint64_t magnitude = 0;
  if (!ParseInteger(text, negative, magnitude)) return false;
  // The negative side reaches one further than the positive. Magnitude 2^63 has no positive int64
  // to negate, so it maps straight to the minimum.
  if (negative) {
    if (magnitude > 0x8000000000000000ULL) return false;
    value = magnitude == 0x8000000000000000ULL ? std::numeric_limits<std::int64_t>::min()
                                                : -static_cast<std::int64_t>(magnitude);
  } else {
    if (magnitude > 0x7FFFFFFFFFFFFFFFULL) return false;
    value = static_cast<std::int64_t>(magnitude);
  }
  return true;
}

// Appends the low count bytes, lowest first: 0x1234 with count 2 adds 34 12. Higher bytes are
// dropped, so callers check the range beforehand.
void PutLittleEndian(std::vector<std::uint8_t>& bytes, std::uint64_t value, int count) {
  for (int i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

AnsiString UpperHex(std::uint32_t value) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%X", value);
  return AnsiString(buffer);
}

bool IsResourceOrProgram(const AnsiString& name) {
  // The catalogue keeps one item per resource and per PROGRAM, under its name.
  TGetVarsInfo* info = GetVarsInfo();
  // A dotted name is a path to something inside an item, so it is refused without a lookup.
  if (!info || name.empty() || name.find('.') != AnsiString::npos) return false;
  return info->Items.FindItem(name) != nullptr;
}

}  // namespace

// ---- items and records ----

InspectVarSpec::~InspectVarSpec() {
  // Withdraws a pointer read still waiting for this item; otherwise OnPointerRead would later
  // write through a dangling pointer.
  if (pendingOn) pendingOn->ForgetItem(this);
}

const VarSpec* InspectVarSpec::Entry() const {
  // An array element carries just the first element's spec and its index until somebody asks for
  // the full entry. It is built once and kept, so large arrays cost little while their rows go
  // unused.
  if (!m_entry && m_first) {
    auto made = std::make_shared<VarSpec>();
    TGetVarsInfo::ArrayElementSpec(*m_first, m_element, *made);
    m_entry = std::move(made);
  }
  return m_entry.get();
}

std::uint32_t InspectVarSpec::Address() const {
  // Works the address out without building the entry: first element at 1000, size 4, element 3
  // gives 1012. An address of 0 means there is none and has to stay 0, or element 3 would appear
  // to live at address 12.
  if (m_entry) return m_entry->address;
  if (!m_first) return 0;
  return m_first->address == 0 ? 0 : m_first->address + m_element * m_first->size;
}

std::uint32_t InspectVarSpec::Level() const {
  if (m_entry) return m_entry->level;
  return m_first ? m_first->level : 0;
}

std::int32_t InspectVarSpec::Error() const {
  // Elements of a run share the first element's error until they have an entry of their own.
  if (m_entry) return m_entry->error;
  return m_first ? m_first->error : 0;
}

// Replaces whatever the item stood for. The element link is cleared too, so that after a null
// entry Entry() returns null instead of rebuilding the old element.
void InspectVarSpec::SetEntry(std::shared_ptr<const VarSpec> entry) {
  m_entry = std::move(entry);
  m_first = nullptr;
  m_element = 0;
}

// Gives an entry that may be changed, or null if the item has none. An entry shared with the
// catalogue or another row is copied first, so the change stays with this item.
VarSpec* InspectVarSpec::MutableEntry() {
  if (!Entry()) return nullptr;
  if (m_entry.use_count() > 1) m_entry = std::make_shared<VarSpec>(*m_entry);
  // Not shared (any longer): the entry was made as a plain VarSpec.
  return const_cast<VarSpec*>(m_entry.get());
}

// Items are allocated in chunks that never move or shrink while the list lives. m_refReads and
// callers hold plain pointers to items, which a growing vector of items would invalidate.
InspectVarSpec* TInspectVarSpecList::NewItem(std::int32_t clientId, std::int32_t blockId) {
  if (m_chunkUsed == kChunk) {
    m_chunks.push_back(std::make_unique<InspectVarSpec[]>(kChunk));
    m_chunkUsed = 0;
  }
  InspectVarSpec* item = &m_chunks.back()[m_chunkUsed++];
  item->clientId = clientId;
  item->blockId = blockId;
  m_items.push_back(item);
  return item;
}

InspectVarSpec* TInspectVarSpecList::AddItem(std::int32_t clientId, std::int32_t blockId,
                                             std::shared_ptr<const VarSpec> entry) {
  InspectVarSpec* item = NewItem(clientId, blockId);
  item->m_entry = std::move(entry);
  return item;
}

// Adds one element of an array run. Element 0 is the first entry itself; the others keep a raw
// pointer to it, so m_firstElements must hold a reference for as long as the list lives. Elements
// of a run arrive one after another, so comparing with the last kept entry is enough to store it
// once.
InspectVarSpec* TInspectVarSpecList::AddElementItem(std::int32_t clientId, std::int32_t blockId,
                                                    const std::shared_ptr<const VarSpec>& first, std::uint32_t index) {
  if (index == 0) return AddItem(clientId, blockId, first);
  if (m_firstElements.empty() || m_firstElements.back() != first) m_firstElements.push_back(first);
  InspectVarSpec* item = NewItem(clientId, blockId);
  item->m_first = first.get();
  item->m_element = index;
  return item;
}

// Takes the row out of the list and ignores an index out of range. Pointers to the other items
// stay valid, since no item moves.
void TInspectVarSpecList::DeleteSpec(int index) {
  if (index < 0 || index >= Count()) return;
  InspectVarSpec* item = m_items[static_cast<std::size_t>(index)];
  m_items.erase(m_items.begin() + index);
  // What the destructor would do now; the slot itself goes with its chunk.
  if (item->pendingOn) item->pendingOn->ForgetItem(item);
  item->pendingOn = nullptr;
  item->SetEntry(nullptr);
  item->text = AnsiString();
}

// ---- the inspector ----

TVarsInspector::TVarsInspector() {
  // The inspector is a client of its own, apart from the clients that show values, so the texts of
  // pointer blocks arrive at OnPointerRead.
  RegisterClient(m_ownClientId, TInspectValueEvent::Bind<&TVarsInspector::OnPointerRead>(this));
}

TVarsInspector::TVarsInspector(std::int32_t deviceAddress) : TDataInspector(deviceAddress) {
  RegisterClient(m_ownClientId, TInspectValueEvent::Bind<&TVarsInspector::OnPointerRead>(this));
}

TVarsInspector::~TVarsInspector() {
  // Records outlive the inspector; their items must not call back into it.
  for (InspectVarRef& r : m_refReads)
    if (r.item) r.item->pendingOn = nullptr;
  m_refReads.clear();
}

TVarsInspector* GetVarsInspector() {
  if (!g_inspector) g_inspector = new TVarsInspector();
  return g_inspector;
}

// Unlike GetVarsInspector this creates nothing and returns null when there is no inspector.
TVarsInspector* ExistingVarsInspector() { return g_inspector; }

void FreeVarsInspector() {
  delete g_inspector;
  g_inspector = nullptr;
}

// Returns false just when the text does not begin with a digit, which tells AddWatch to treat it
// as a name. True means it is meant as an address, even a malformed one, and error then says
// whether it can be used. For "0x1000[4]-L" the address is 4096, count 4, syntax lasHex0x and list
// true. The list flag is never set to false here, so the caller has to initialise it.
bool TVarsInspector::ParseLiteralAddress(AnsiString expression, bool& list, std::uint16_t& count,
                                         std::uint16_t& syntax, std::uint32_t& address, std::int32_t& error) {
  std::string text;
  text.reserve(expression.size());
  for (char c : expression)
    if (c != ' ') text.push_back(c);
  if (text.empty() || text[0] < '0' || text[0] > '9') {
    error = -1;
    return false;
  }
  // Without brackets the count stays 0, which AddLiteralItems takes as one byte.
  std::string countText = "0";
  std::string addressText = text;
  const auto open = text.find('[');
  const auto close = text.find(']');
  if (open != std::string::npos && close != std::string::npos) {
    addressText = text.substr(0, open);
    // Empty brackets, or a closing one before the opening one, leave an empty count that fails to
    // parse below and is reported as an invalid address.
    countText = close > open ? text.substr(open + 1, close - open - 1) : std::string();
    const auto dash = text.find('-');
    if (dash != std::string::npos && dash + 1 < text.size() && (text[dash + 1] == 'L' || text[dash + 1] == 'l'))
      list = true;
  }
  if (addressText.empty()) {
    error = kInvalidAddress;
    return true;
  }
  bool iec = false;
  // The IEC prefix counts only when a hex digit or an underscore follows it.
  for (std::size_t at = addressText.find("16#"); at != std::string::npos && !iec; at = addressText.find("16#", at + 1))
    iec = at + 3 < addressText.size() && (HexDigit(addressText[at + 3]) >= 0 || addressText[at + 3] == '_');
  if (iec) {
    syntax = lasHexIec;
    std::string stripped;
    for (std::size_t i = 0; i < addressText.size();) {
      if (addressText.compare(i, 3, "16#") == 0) {
        i += 3;
        continue;
      }
      stripped.push_back(addressText[i++]);
    }
    // Keeps the first stretch of hex digits and underscores, then rewrites it with a prefix
    // ParseInteger knows: "16#20_00" becomes "0x2000", which is 8192.
    std::size_t from = 0;
    while (from < stripped.size() && HexDigit(stripped[from]) < 0 && stripped[from] != '_') ++from;
    std::size_t to = from;
    while (to < stripped.size() && (HexDigit(stripped[to]) >= 0 || stripped[to] == '_')) ++to;
    // IEC groups digits with underscores; they are no part of the number.
    std::string digits;
    for (std::size_t i = from; i < to; ++i)
      if (stripped[i] != '_') digits.push_back(stripped[i]);
    // Underscores alone leave no digits. The text stays empty then, instead of a bare "0x", and is
    // refused just below.
    addressText = digits.empty() ? std::string() : "0x" + digits;
  } else {
    syntax = text.find("0x") != std::string::npos ? lasHex0x : lasDecimal;
  }
  if (addressText.empty()) {
    error = kInvalidAddress;
    return true;
  }
  bool negative = false;
  std::uint64_t magnitude = 0;
  // Device addresses are 32 bits wide, so anything above 0xFFFFFFFF is refused instead of being
  // cut to its low half.
  if (!ParseInteger(AnsiString(addressText.c_str()), negative, magnitude) || negative || magnitude > 0xFFFFFFFFULL) {
    error = kInvalidAddress;
    return true;
  }
  address = static_cast<std::uint32_t>(magnitude);
  std::int64_t countValue = 0;
  if (!ParseInt64(AnsiString(countText.c_str()), countValue) || countValue < std::numeric_limits<std::int32_t>::min() ||
      countValue > std::numeric_limits<std::int32_t>::max()) {
    error = kInvalidAddress;
    return true;
  }
  count = static_cast<std::uint16_t>(countValue & 0xFFFF);
  // The address and count are set even when the count is too large, so the row that shows the
  // error still carries them.
  error = count > kLiteralCountMax ? kInvalidBufferSize : 0;
  return true;
}

// Picks how a value is shown when no format was chosen. Codes not listed here, including the 0 of
// an unknown type name, fall back to dfDefault.
std::int32_t TVarsInspector::DefaultFormatForType(std::int32_t typeCode) {
  switch (typeCode) {
    case 1: return dfBoolean;
    case 2: case 3: case 4: case 5: return dfDecSigned;
    case 6: case 7: case 8: case 9: return dfDecUnsigned;
    case 10: case 11: return dfReal;
    case 12: return dfTime;
    case 13: return dfDate;
    case 14: return dfTimeOfDay;
    case 15: return dfDateTime;
    case 16: return dfText;
    case 17: case 18: case 19: case 20: return dfHex;
    default: return dfDefault;
  }
}

int TVarsInspector::SetVarFormat(std::int32_t clientId, std::int32_t blockId, std::int32_t options,
                                 const AnsiString& formatName) {
  return SetBlockFormat(clientId, blockId, GetFormatId(formatName), options);
}

int TVarsInspector::FormatVarValue(const AnsiString& raw, const AnsiString& formatName, AnsiString& out,
                                   std::uint8_t size, std::int32_t options) {
  // An empty raw value has nothing to convert and is refused before the format name is looked up.
  if (raw.empty()) return kFormatNotCompatible;
  return ApplyDisplayFormat(raw, GetFormatId(formatName), options, out, size);
}

// ---- watches ----

void TVarsInspector::AddLiteralItems(TInspectVarSpecList& record, const AnsiString& expression,
                                     std::int32_t clientId, bool list, std::uint16_t count, std::uint16_t syntax,
                                     std::uint32_t address, std::int32_t error) {
  // A literal address has no declared type, so its memory is treated as bytes and shown in hex.
  const std::int32_t format = DefaultFormatForType(kByteCode);
  if (count == 0) count = 1;
  const std::int32_t options = count > 1 ? doByteList : 0;
  const AnsiString byteType = TIECDataDef::TypeName(kByteCode);
  const std::uint32_t byteSize = static_cast<std::uint32_t>(TIECDataDef::StorageOf(kByteCode).size);
  // A refused list makes one row of its error, not one per byte.
  if (!list || count == 1 || error != 0) {
    // One row covers the whole range with a single block of count bytes. An address already
    // refused is not registered; its row keeps block 0 and the error.
    auto entry = std::make_shared<VarSpec>();
    entry->size = count;
    entry->alignment = byteSize;
    entry->type_name = entry->iec_type = byteType;
    entry->address = address;
    entry->symbol_name = entry->path = expression;
    entry->error = error;
    std::int32_t block = 0;
    if (error == 0) {
      const int r = RegisterBlock(clientId, address, count, block, format, options);
      if (r != 0) {
        entry->error = r;
        block = 0;
      }
    }
    InspectVarSpec* item = record.AddItem(clientId, block, std::move(entry));
    item->option = options;
    item->severalBytes = count > 1;
    return;
  }
  // A list gets one row and one block per byte, named in the syntax the user typed: "16#10[3]-L"
  // gives 16#10, 16#11 and 16#12.
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t at = address + i;
    AnsiString name = syntax == lasHex0x    ? "0x" + UpperHex(at)
                      : syntax == lasHexIec ? "16#" + UpperHex(at)
                                            : AnsiString(std::to_string(at).c_str());
    auto entry = std::make_shared<VarSpec>();
    entry->size = byteSize;
    entry->alignment = byteSize;
    entry->type_name = entry->iec_type = byteType;
    entry->address = at;
    entry->symbol_name = entry->path = name;
    std::int32_t block = 0;
    const int r = RegisterBlock(clientId, at, static_cast<std::uint16_t>(byteSize), block, format, options);
    // A byte whose block is refused keeps its row and shows the error, whereas AddWatch leaves out
    // named variables that fail to register.
    if (r != 0) {
      entry->error = r;
      block = 0;
    }
    record.AddItem(clientId, block, std::move(entry));
  }
}

// Builds the record for one expression and passes its ownership to the caller. A name the
// catalogue has no specs for gives null, while a literal address always gives a record, if need be
// with an error row.
std::unique_ptr<TInspectVarSpecList> TVarsInspector::AddWatch(const AnsiString& expression, std::int32_t clientId) {
  auto record = std::make_unique<TInspectVarSpecList>();
  // Text starting with a digit is taken as an address in mode 1 alone; otherwise it goes to the
  // catalogue like any name.
  if (GetAppSupport()->Mode == 1) {
    bool list = false;
    std::uint16_t count = 0, syntax = 0;
    std::uint32_t address = 0;
    std::int32_t error = 0;
    if (ParseLiteralAddress(expression, list, count, syntax, address, error)) {
      AddLiteralItems(*record, expression, clientId, list, count, syntax, address, error);
      return record;
    }
  }
  TGetVarsInfo* info = GetVarsInfo();
  record->namesResourceOrProgram = IsResourceOrProgram(expression);
  std::unique_ptr<TVarsSpecInfoList> specs(info ? info->GetWatchSpecs(expression) : nullptr);
  if (!specs || specs->Count() == 0) return nullptr;
  std::vector<std::uint32_t> runs;
  std::size_t rows = static_cast<std::size_t>(specs->Count());
  // A spec with a run length stands for that many consecutive array elements. Lengths 1, 100 and 1
  // make 3 + 99 = 102 rows. They are read here because TakeAll moves the entries out of the list
  // afterwards.
  if (specs->HasRuns()) {
    runs.resize(rows);
    for (int i = 0; i < specs->Count(); ++i) {
      runs[static_cast<std::size_t>(i)] = specs->RunLength(i);
      rows += runs[static_cast<std::size_t>(i)] - 1;
    }
  }
  // The list goes with this call; its entries move into the items, shared
  // with the catalogue where it holds them unchanged.
  std::vector<std::shared_ptr<VarSpec>> entries = specs->TakeAll();
  record->Reserve(rows);
  // The elements of an array share one type: its code is looked up once per
  // run of equal type names, not once per element.
  const AnsiString* lastType = nullptr;
  std::int32_t lastTypeCode = 0;
  for (std::size_t k = 0; k < entries.size(); ++k) {
    std::shared_ptr<VarSpec>& entry = entries[k];
    if (!entry) continue;
    if (!runs.empty() && runs[k] > 1) {
      AddElementRun(*record, clientId, std::move(entry), runs[k]);
      continue;
    }
    // Such a variable still gets its row, so that the user sees it and its error, but block 0
    // means nothing is read for it.
    const bool unreadable = entry->HasNoValue() || entry->address == 0 ||
                            (entry->pou_marker && !entry->is_parameter) || entry->error != 0;
    if (unreadable) {
      record->AddItem(clientId, 0, std::move(entry));
      continue;
    }
    if (!lastType || *lastType != entry->iec_type) lastTypeCode = TIECDataDef::TypeCode(entry->iec_type);
    // The pointer stays valid in the next rounds: the entry lives on in the record, or in the
    // entries vector if its row was left out.
    lastType = &entry->iec_type;
    std::int32_t format = DefaultFormatForType(lastTypeCode);
    std::int32_t block = 0;
    int r = 0;
    // An entry of size 0 registers nothing and keeps block 0, yet its row is added.
    if (!entry->by_reference) {
      if (entry->size != 0)
        r = RegisterBlock(clientId, entry->address, static_cast<std::uint16_t>(std::min<std::uint32_t>(entry->size, 0xFFFF)),
                          block, format, 0);
    } else {
      // For a value passed by reference, alignment holds the size of the value at the target.
      // Until the pointer is resolved, entry->address is where the pointer itself lies, so the
      // block starts there and OnPointerRead moves it. The unsigned decimal format also serves the
      // pointer block below, whose text OnPointerRead parses as an integer.
      format = DefaultFormatForType(kUdintCode);
      if (entry->alignment != 0)
        r = RegisterBlock(clientId, entry->address,
                          static_cast<std::uint16_t>(std::min<std::uint32_t>(entry->alignment, 0xFFFF)), block, format,
                          0);
    }
    if (r != 0) continue;
    // Both values must be taken before the next statement moves the entry into the item and leaves
    // this pointer null.
    const bool follow = entry->by_reference && !entry->ref_resolved;
    const std::uint32_t pointerAddress = entry->address;
    InspectVarSpec* item = record->AddItem(clientId, block, std::move(entry));
    if (!follow || block == 0) continue;
    // A second block, owned by the inspector's client, reads the four bytes of the pointer. It is
    // needed only if the row has a block that can later be moved.
    std::int32_t refBlock = 0;
    if (RegisterBlock(m_ownClientId, pointerAddress, 4, refBlock, format, 0) != 0) continue;
    if (SetClientActive(m_ownClientId, true) != 0) continue;
    if (SetBlockEnabled(m_ownClientId, refBlock, true) != 0) continue;
    // The two links belong together: the record in m_refReads leads the reading back to the item,
    // and pendingOn lets the item withdraw it when it goes first.
    m_refReads.push_back({m_ownClientId, refBlock, item});
    item->pendingOn = this;
  }
  return record;
}

void TVarsInspector::AddElementRun(TInspectVarSpecList& record, std::int32_t clientId,
                                   std::shared_ptr<const VarSpec> first, std::uint32_t count) {
  // The first element answers for the whole run, since all elements share its type, size and
  // error.
  const bool unreadable = first->HasNoValue() || first->address == 0 || (first->pou_marker && !first->is_parameter) ||
                          first->error != 0;
  const std::int32_t format = DefaultFormatForType(TIECDataDef::TypeCode(first->iec_type));
  const auto size = static_cast<std::uint16_t>(std::min<std::uint32_t>(first->size, 0xFFFF));
  // Element j lies j sizes after the first: with the first at 0x2000 and size 2, element 3 is at
  // 0x2006. If its block is refused only that row is left out, and the others keep their true
  // index. In an unreadable run every row gets block 0.
  for (std::uint32_t j = 0; j < count; ++j) {
    std::int32_t block = 0;
    if (!unreadable && size != 0 &&
        RegisterBlock(clientId, first->address + j * first->size, size, block, format, 0) != 0)
      continue;
    record.AddElementItem(clientId, block, first, j);
  }
}

// The one place where a waiting pointer read ends, so that m_refReads, pendingOn, the pointer
// block and the state of the own client change together.
void TVarsInspector::DropPending(std::size_t index, bool removeRefBlock) {
  // Copied, not referenced, because the erase below would leave a reference on the next record or
  // past the end.
  const InspectVarRef r = m_refReads[index];
  m_refReads.erase(m_refReads.begin() + static_cast<std::ptrdiff_t>(index));
  if (r.item) r.item->pendingOn = nullptr;
  if (removeRefBlock) TDataInspector::UnregisterBlock(r.ownClientId, r.refBlockId);
  // Other pointers may still wait: the own client stays on for them.
  if (m_refReads.empty()) SetClientActive(m_ownClientId, false);
}

// Called by an item that is going away. AddWatch records an item at most once, so the search stops
// at the first match.
void TVarsInspector::ForgetItem(InspectVarSpec* item) {
  for (std::size_t i = 0; i < m_refReads.size(); ++i)
    if (m_refReads[i].item == item) {
      DropPending(i, true);
      return;
    }
}

int TVarsInspector::RemoveBlock(std::int32_t clientId, std::int32_t blockId) {
  // Pointer reads waiting to move this block must go first, or OnPointerRead would later try to
  // move a block that no longer exists. The index stays put after a drop, because the next record
  // slides into its place.
  for (std::size_t i = 0; i < m_refReads.size();) {
    InspectVarSpec* item = m_refReads[i].item;
    if (item && item->clientId == clientId && item->blockId == blockId && clientId != m_ownClientId)
      DropPending(i, true);
    else
      ++i;
  }
  const int r = TDataInspComm::RemoveBlock(clientId, blockId);
  // The client's own list of blocks follows only when the removal succeeded, so the two keep
  // agreeing.
  if (r == 0)
    if (ClientInfo* c = Clients() ? Clients()->FindClient(clientId) : nullptr) c->EraseBlock(blockId);
  return r;
}

int TVarsInspector::RemoveClient(std::int32_t clientId) {
  // Drops the pointer reads of all rows of this client before the client goes, for the same reason
  // as in RemoveBlock.
  if (clientId != m_ownClientId)
    for (std::size_t i = 0; i < m_refReads.size();) {
      if (m_refReads[i].item && m_refReads[i].item->clientId == clientId)
        DropPending(i, true);
      else
        ++i;
    }
  return TDataInspComm::RemoveClient(clientId);
}

// Receives the text of a pointer block and moves the waiting row's block to where the pointer
// leads. For the text "8192" and an array parameter with pos_array 3 and element_size 4 the block
// goes to 8192 + 12 = 8204. Text that is no integer counts as 0 and moves nothing.
void TVarsInspector::OnPointerRead(std::int32_t clientId, const AnsiString& text, std::int32_t, std::int32_t blockId,
                                   const std::uint8_t*) {
  std::int64_t number = 0;
  if (!ParseInt64(text, number)) number = 0;
  std::uint32_t target = static_cast<std::uint32_t>(number);
  for (std::size_t i = 0; i < m_refReads.size(); ++i) {
    const InspectVarRef& r = m_refReads[i];
    if (r.ownClientId != clientId || r.refBlockId != blockId || !r.item) continue;
    // A pointer of 0 points nowhere: the watch stays where it was.
    if (number != 0) {
      InspectVarSpec* item = r.item;
      VarSpec* entry = item->MutableEntry();
      // The block is off while its address changes and is switched on again even if the change was
      // refused.
      if (SetBlockEnabled(item->clientId, item->blockId, false) == 0) {
        // The pointer leads to the start of the array, so the element's offset is added. Position
        // 0 is the start itself and needs none.
        if (entry && entry->ref_array && entry->pos_array > 0)
          target += static_cast<std::uint32_t>(entry->pos_array) * entry->element_size;
        if (SetBlockAddress(item->clientId, item->blockId, target) == 0 && entry) {
          entry->address = target;
          // With this mark and the target address stored, a later AddWatch on this entry registers
          // the target directly and does not follow the pointer again.
          entry->ref_resolved = true;
          if (TGetVarsInfo* info = GetVarsInfo()) info->StoreSpec(entry);
        }
        SetBlockEnabled(item->clientId, item->blockId, true);
      }
    }
    // Read once: the pointer block goes whatever happened.
    DropPending(i, true);
    return;
  }
  // A read of a block no record waits for: it is not read again.
  SetBlockEnabled(clientId, blockId, false);
  TDataInspector::UnregisterBlock(clientId, blockId);
  if (m_refReads.empty()) SetClientActive(m_ownClientId, false);
}

// ---- writing ----

namespace {
// The integers a type code takes: its width in bytes, whether it is signed,
// and whether it is a bit string (which also takes its bits written as a
// negative number); 0 for no integer type.
struct TIntegerKind {
  int width;
  bool isSigned, bitString;
};
// Used by the range text, the encoder and the subrange check alike, so a change here alters all
// three. Width 0 sends booleans, reals, times and strings to their own handling.
TIntegerKind IntegerKind(std::int32_t typeCode) {
  switch (typeCode) {
    case 2: return {1, true, false};
    case 3: return {2, true, false};
    case 4: return {4, true, false};
    case 5: return {8, true, false};
    case 6: return {1, false, false};
    case 7: return {2, false, false};
    case 8: return {4, false, false};
    case 9: return {8, false, false};
    case 17: return {1, false, true};
    case 18: return {2, false, true};
    case 19: return {4, false, true};
    case 20: return {8, false, true};
    default: return {0, false, false};
  }
}
}  // namespace

// Describes the values a type accepts: code 2 gives "-128 .. 127", code 7 "0 .. 65535", and a
// string of size 81 "0 .. 80 characters", one byte being kept for the terminating zero. Types
// without a simple range give an empty text.
AnsiString ValueRangeText(std::int32_t typeCode, std::uint32_t size) {
  if (typeCode == 1) return "FALSE, TRUE, 0, 1";
  if (typeCode == 16) return size > 0 ? "0 .. " + std::to_string(size - 1) + " characters" : AnsiString();
  const TIntegerKind kind = IntegerKind(typeCode);
  if (kind.width == 0) return {};
  const int bits = kind.width * 8;
  if (kind.isSigned) {
    // 64 bits are handled apart because the shift would leave the range of the type. Writing the
    // low end as -high - 1 reaches the minimum without overflow.
    const std::int64_t high = bits == 64 ? std::numeric_limits<std::int64_t>::max() : (std::int64_t{1} << (bits - 1)) - 1;
    return std::to_string(-high - 1) + " .. " + std::to_string(high);
  }
  const std::uint64_t high = bits == 64 ? std::numeric_limits<std::uint64_t>::max() : (std::uint64_t{1} << bits) - 1;
  return "0 .. " + std::to_string(high);
}

// Turns typed text into the little-endian bytes the device stores. Returns 0 with bytes filled, or
// an error code with bytes empty, since the buffer is cleared first and filled only once the value
// has been accepted.
int EncodeValueText(const AnsiString& text, std::int32_t typeCode, std::uint32_t size, bool realFormat,
                    std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  std::int64_t number = 0;
  bool isNumber = ParseInt64(text, number) && number != kNotANumber;
  // ULINT and LWORD reach up to 2^64 - 1, beyond the signed reading.
  bool negative = false;
  std::uint64_t magnitude = 0;
  const bool isUnsigned64 = ParseInteger(text, negative, magnitude) && !negative;
  auto integer = [&](int width, bool isSigned, bool bitString) -> int {
    // For codes 9 and 20, "18446744073709551615" does not fit ParseInt64 but is written here as
    // eight FF bytes. A negative text goes on to the signed check, where code 9 refuses it and
    // code 20 takes it.
    if (width == 8 && (typeCode == 9 || typeCode == 20) && isUnsigned64) {
      PutLittleEndian(bytes, magnitude, 8);
      return 0;
    }
    if (!isNumber) return kInvalidValue;
    const int bits = width * 8;
    std::int64_t lo = 0, hi = 0;
    if (bits == 64) {
      lo = isSigned || bitString ? std::numeric_limits<std::int64_t>::min() : 0;
      hi = std::numeric_limits<std::int64_t>::max();
    } else {
      // A bit string accepts both readings of its bits. One byte of code 17 takes -128 to 255, so
      // "-1" and "255" both store FF, while code 2 stops at 127.
      const std::int64_t half = std::int64_t{1} << (bits - 1);
      lo = isSigned || bitString ? -half : 0;
      hi = isSigned ? half - 1 : (std::int64_t{1} << bits) - 1;
    }
    if (number < lo || number > hi) return kInvalidValue;
    // The cast keeps the two's complement bits, so -2 in two bytes becomes FE FF.
    PutLittleEndian(bytes, static_cast<std::uint64_t>(number), width);
    return 0;
  };
  auto real = [&](bool single) -> int {
    double value = 0;
    if (!TextToFloat(text, value)) return kInvalidValue;
    if (single) {
      const float f = static_cast<float>(value);
      // Checked after narrowing: 1e39 is finite as a double but becomes infinity as a single,
      // which is refused.
      if (!std::isfinite(f)) return kInvalidValue;
      std::uint32_t raw = 0;
      std::memcpy(&raw, &f, 4);
      PutLittleEndian(bytes, raw, 4);
    } else {
      if (!std::isfinite(value)) return kInvalidValue;
      std::uint64_t raw = 0;
      std::memcpy(&raw, &value, 8);
      PutLittleEndian(bytes, raw, 8);
    }
    return 0;
  };
  // With realFormat a four-byte integer type skips this and reaches the switch, where "1.5" is
  // stored as 00 00 C0 3F. Other widths ignore the flag.
  if (const TIntegerKind kind = IntegerKind(typeCode); kind.width != 0 && !(realFormat && kind.width == 4))
    return integer(kind.width, kind.isSigned, kind.bitString);
  switch (typeCode) {
    case 1: {
      // The four words the refusal names (ValueRangeText), and no other: a
      // 2 taken for TRUE would write what the user never typed.
      AnsiString upper = Trim(text);
      // The cast to unsigned char is needed because std::toupper is undefined for negative values,
      // which a plain char above 127 can have.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      int value = -1;
      if (upper == "TRUE" || upper == "1") value = 1;
      else if (upper == "FALSE" || upper == "0") value = 0;
      if (value < 0) return kInvalidValue;
      bytes.push_back(static_cast<std::uint8_t>(value));
      return 0;
    }
    // A 32-bit integer type read as an IEEE single.
    case 4: case 8: case 19: return real(true);
    case 10: return real(true);
    case 11: return real(false);
    // Times and dates are all stored as eight bytes of microseconds. The parser's own error code
    // is passed on, so the user learns what is wrong with the literal.
    case 12: case 13: case 14: case 15: {
      std::int64_t micro = 0;
      const int r = TIECDataDef::TemporalLiteralToMicroseconds(text, micro);
      // A date before the device's first is said naming it.
      if (r == kMsgDateBeforeFirst) SetMessageParam(0, text);
      if (r != 0) return r;
      PutLittleEndian(bytes, static_cast<std::uint64_t>(micro), 8);
      return 0;
    }
    case 16: {
      // The run-time string keeps its terminating zero inside the size.
      if (size == 0 || text.size() > size - 1) return kInvalidValue;
      bytes.assign(size, 0);
      std::memcpy(bytes.data(), text.c_str(), text.size());
      return 0;
    }
    default: return kInvalidValue;
  }
}

namespace {
// The item a value names as a body does: alone, by its type (Mode#Idle),
// and for a library's type (Drv.Mode) also by its namespace (Drv.Idle,
// Drv.Mode#Idle). Both texts upper case; another qualifier is left in, so
// that the text names no item.
AnsiString EnumItemWritten(const AnsiString& value, const AnsiString& type) {
  const std::size_t dot = type.rfind('.');
  const AnsiString bare = dot == AnsiString::npos ? type : type.substr(dot + 1);
  // The longest qualifier has to come first. For type DRV.MODE, "DRV.MODE#IDLE" loses "DRV.MODE#"
  // and leaves IDLE; if "DRV." were tried first, MODE#IDLE would remain and match no item. A
  // prefix with nothing after it is not removed.
  std::vector<AnsiString> prefixes = {type + "#", bare + "#"};
  if (dot != AnsiString::npos) prefixes.push_back(type.substr(0, dot) + ".");
  for (const AnsiString& prefix : prefixes)
    if (!type.empty() && value.size() > prefix.size() && value.compare(0, prefix.size(), prefix) == 0)
      return Trim(value.substr(prefix.size()));
  return value;
}
}  // namespace

// Encodes the typed text for the entry's type, checks subrange bounds and sends one write request.
// Any refusal returns before WriteBlock, so the device keeps its old value.
int TVarsInspector::WriteVarFromText(std::int32_t clientId, std::int32_t blockId, const AnsiString& text,
                                     const VarSpec& entry) {
  const std::int32_t code = TIECDataDef::TypeCode(entry.iec_type.empty() ? entry.type_name : entry.iec_type);
  // A parameter passed by reference is written at its target, in the size of
  // the value there, not of the pointer.
  const std::uint32_t size = entry.by_reference ? entry.alignment : entry.size;
  // Only strings can outgrow a request, as the other types encode to eight bytes at most. Refusing
  // here keeps the copy below from cutting a string short.
  if (code == 16 && size > static_cast<std::uint32_t>(MemoryWriteDataMax)) return 35289;
  std::vector<std::uint8_t> value;
  // An enumeration takes its items' names, as the watch shows them, and
  // their numbers; the integer underneath takes the numbers.
  AnsiString typed = text;
  // If no item matches, the text stays as typed and is read as a number. The comparison ignores
  // case and the spaces around the text.
  if (entry.enum_names) {
    const AnsiString wanted = EnumItemWritten(AnsiUpperCase(Trim(text)), AnsiUpperCase(entry.type_name));
    for (const auto& [number, name] : *entry.enum_names)
      if (AnsiUpperCase(name) == wanted) typed = std::to_string(number);
  }
  const int r = EncodeValueText(typed, code, size, false, value);
  if (r != 0) return r;
  // A subrange's value keeps within its bounds, as every store of the
  // program keeps it.
  if (const TIntegerKind kind = IntegerKind(code); entry.bounded && kind.width > 0) {
    // Rebuilds the number from the encoded bytes, so the bounds are checked against what would
    // really be stored. For code 3, "-3" is FD FF, or 65533; its top bit is set, so 65536 is
    // subtracted and -3 remains.
    std::uint64_t bits = 0;
    for (std::size_t i = 0; i < value.size() && i < 8; ++i) bits |= static_cast<std::uint64_t>(value[i]) << (8 * i);
    // 128 bits hold both the signed and the unsigned 64-bit range, so neither the subtraction nor
    // the comparison can overflow.
    __int128 number = bits;
    if (const int width = kind.width * 8; kind.isSigned && (bits >> (width - 1) & 1))
      number -= static_cast<__int128>(1) << width;
    if (number < entry.low || number > entry.high) return kInvalidValue;
  }
  // The request starts with the address in four bytes, lowest first, and the size in the fifth;
  // the value follows at MemoryEntrySize and the rest stays zero.
  std::uint8_t request[MemoryRequestMax] = {};
  for (int i = 0; i < 4; ++i) request[i] = static_cast<std::uint8_t>(entry.address >> (8 * i));
  request[4] = static_cast<std::uint8_t>(size);
  std::memcpy(request + MemoryEntrySize, value.data(), std::min<std::size_t>(value.size(), MemoryWriteDataMax));
  return WriteBlock(clientId, blockId, request);
}

// Gives the bytes to read when the user picks a type, or 0 for an unknown one. If the entry
// already has that type its own size is used, so a string keeps its declared length. That does not
// hold for a parameter by reference, whose size is the pointer's.
std::uint32_t TVarsInspector::PickedTypeSize(const AnsiString& typeName, const VarSpec* entry) {
  const int code = TIECDataDef::TypeCode(typeName);
  if (code == 0) return 0;
  if (entry && !entry->by_reference && entry->size > 0 && TIECDataDef::TypeCode(entry->iec_type) == code)
    return entry->size;
  // Raised to 0 first, as a negative size would turn into a huge unsigned one.
  return static_cast<std::uint32_t>(std::max(0, TIECDataDef::StorageOf(code).size));
}

int TVarsInspector::SetVarType(std::int32_t clientId, std::int32_t blockId, const AnsiString& typeName,
                               const VarSpec* entry) {
  const std::uint32_t size = PickedTypeSize(typeName, entry);
  // Catches unknown types and types without storage, so that no block is set to length 0.
  if (size < 1) return kTypeNotCompatible;
  return SetBlockLength(clientId, blockId, static_cast<std::uint16_t>(size));
}

int TVarsInspector::SetVarAddress(std::int32_t clientId, std::int32_t blockId, const AnsiString& addressText) {
  std::int64_t value = 0;
  // Accepts decimal or hex text. A negative 32-bit number is taken as the same bits unsigned, so
  // "-1" means 0xFFFFFFFF. Zero is refused because address 0 stands for no address throughout.
  if (!ParseInt64(addressText, value) || value == 0 || value < std::numeric_limits<std::int32_t>::min() ||
      value > 0xFFFFFFFFLL)
    return -1;
  return SetBlockAddress(clientId, blockId, static_cast<std::uint32_t>(value));
}
