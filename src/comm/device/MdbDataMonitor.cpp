/*
 * Turns direct address texts such as %MW10 into Modbus blocks and each block's bytes back into
 * display text. RegisterVar parses the text into a record, has the communication base add a block
 * for it and keeps the block's id in the record. By that shared id OnBlockData, bound as the
 * client's data callback, finds the format to apply before the text goes out through the client's
 * own callback. The records live in lists beside the base's clients and blocks, so adding and
 * releasing touch both; on release the client or block goes first, its record after.
 */
#include "comm/device/MdbDataMonitor.h"

#include "comm/device/DisplayFormats.h"
#include "comm/device/VarsInspector.h"
#include "core/MessageTexts.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

constexpr int kInvalidClient = 35290;
constexpr int kInvalidValue = 35307;
constexpr int kByteAddress = 38620;
constexpr int kOutOfRange = 38621;
constexpr int kAccessRows[][2] = {{amRead, 38204}, {amWrite, 38205}, {amReadWrite, 38206}, {amReadOnce, 38207},
                                  {amReadOnceWrite, 38208}};
// What one Modbus read carries: 2000 coils or inputs, 125 registers.
constexpr int kMaxBits = 2000;
constexpr int kMaxRegisters = 125;
constexpr long long kMaxAddress = 65535;
constexpr int kStringCode = 16;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at `p`; false when there are none or they exceed `limit`.
bool ReadNumber(const std::string& s, std::size_t& p, long long limit, long long& value, bool& tooBig) {
  // Digits past the limit are still consumed, so the caller's position and AddressText cover the
  // whole number, but they are no longer added up, so a long run of digits cannot overflow. With
  // limit 15, "16" sets tooBig and still returns true: the caller must test both.
  const std::size_t from = p;
  value = 0;
  tooBig = false;
  while (p < s.size() && IsDigit(s[p])) {
    if (!tooBig) {
      value = value * 10 + (s[p] - '0');
      if (value > limit) tooBig = true;
    }
    ++p;
  }
  return p > from;
}

}  // namespace

// Takes the first '%' that begins a complete address and ignores the text around it. `out` is
// untouched when the result is -1; for a refused address it is reset and keeps AddressText, while
// StartAddress and Count stay 0.
int ParseRegisterAddress(const AnsiString& text, TMDBVarInfo& out) {
  std::string s = text;
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (std::size_t at = s.find('%'); at != std::string::npos; at = s.find('%', at + 1)) {
    // Fewer than two characters follow, and a later '%' would have fewer still.
    if (at + 2 >= s.size()) break;
    const char type = s[at + 1], len = s[at + 2];
    if (type != 'I' && type != 'Q' && type != 'M') continue;
    if (std::string("XBWDL").find(len) == std::string::npos) continue;
    std::size_t p = at + 3;
    // The sign is read so that %MW-1 is reported as out of range instead of being passed over as
    // no address.
    const bool negative = p < s.size() && s[p] == '-';
    if (negative) ++p;
    long long address = 0;
    bool addressTooBig = false;
    if (!ReadNumber(s, p, kMaxAddress, address, addressTooBig)) continue;
    // A bit address names the bit of a word (%IX2.5 is bit 37): without it
    // every bit of a word would read the word's first bit.
    bool bitTooBig = false;
    // Only bit addresses take a part after the dot: %MW3.5 is read as %MW3 and the search ends
    // there.
    if (len == 'X' && p + 1 < s.size() && s[p] == '.' && IsDigit(s[p + 1])) {
      ++p;
      long long bit = 0;
      ReadNumber(s, p, 15, bit, bitTooBig);
      address = address * 16 + bit;
    }
    long long count = 1;
    bool countTooBig = false;
    bool hasCount = false;
    if (p < s.size() && s[p] == ':') {
      ++p;
      long long q = 0;
      // A colon without digits leaves the count at 1, while an explicit :0 is refused below.
      if (ReadNumber(s, p, 0xFFFF, q, countTooBig)) {
        hasCount = true;
        count = q;
      }
    }
    out = TMDBVarInfo();
    out.AddressText = s.substr(at, p - at);
    if (len == 'B') return kByteAddress;
    const bool memory = type == 'M';
    // Only %M addresses land in coils or holding registers, the two areas
    // TDMIClientData::WriteBlock accepts.
    out.Area = len == 'X' ? (memory ? maCoils : maDiscreteInputs) : (memory ? maHoldingRegisters : maInputRegisters);
    out.ElementSize = len == 'X' ? 1 : len == 'W' ? 2 : len == 'D' ? 4 : 8;
    if (negative || addressTooBig || bitTooBig || countTooBig || (hasCount && count == 0)) return kOutOfRange;
    // Modbus counts registers, not elements: %MD4:3 has three 4-byte elements, so 3 * (4 / 2) = 6
    // registers, 4 to 9. The last address counts too: %MD65535 would reach 65536 and is refused,
    // %MW65535 is not.
    const long long quantity = len == 'X' ? count : count * (out.ElementSize / 2);
    if (quantity > (len == 'X' ? kMaxBits : kMaxRegisters) || address + quantity - 1 > kMaxAddress) return kOutOfRange;
    out.StartAddress = static_cast<std::int32_t>(address);
    out.Count = static_cast<std::uint16_t>(count);
    return 0;
  }
  return -1;
}

// ---- the lists ----

TMDBVarInfo* TClientsMDBDataInfo::FindVar(std::int32_t varId) const {
  // A cycle answers the blocks in the order they were added: the one after
  // the last found is asked first, so that a page's look-ups are not a search
  // of the page each. A variable without its block's id yet (0) is searched.
  const std::size_t count = m_vars.size();
  // The id is compared as well as the bound, so a place left stale by a deletion only costs a
  // search.
  if (varId != 0 && m_next < count && m_vars[m_next]->VarId == varId) return m_vars[m_next++].get();
  for (std::size_t i = 0; i < count; ++i)
    if (m_vars[i]->VarId == varId) {
      m_next = i + 1;
      return m_vars[i].get();
    }
  return nullptr;
}

void TClientsMDBDataInfo::DeleteAt(int index) {
  if (index >= 0 && index < Count()) m_vars.erase(m_vars.begin() + index);
}

void TClientsMDBDataInfo::DeleteVar(std::int32_t varId) {
  for (int i = 0; i < Count(); ++i)
    if (m_vars[static_cast<std::size_t>(i)]->VarId == varId) {
      DeleteAt(i);
      return;
    }
}

TMDBVarInfo* TClientsMDBDataInfo::AddAddressVar(const AnsiString& text, int* error) {
  TMDBVarInfo parsed;
  const int r = ParseRegisterAddress(text, parsed);
  if (error) *error = r;
  if (r != 0) return nullptr;
  // Held by pointer, so records handed out earlier stay valid as the list grows.
  m_vars.push_back(std::make_unique<TMDBVarInfo>(parsed));
  return m_vars.back().get();
}

TClientsMDBDataInfo* TMDBClientsInfo::FindByClient(std::int32_t clientId) const {
  for (const auto& e : m_entries)
    if (e->ClientId == clientId) return e.get();
  return nullptr;
}

TMDBVarInfo* TMDBClientsInfo::FindBlockInfo(std::int32_t clientId, std::int32_t blockId) const {
  TClientsMDBDataInfo* e = FindByClient(clientId);
  return e ? e->FindVar(blockId) : nullptr;
}

void TMDBClientsInfo::DeleteAt(int index) {
  if (index >= 0 && index < Count()) m_entries.erase(m_entries.begin() + index);
}

void TMDBClientsInfo::DeleteByClient(std::int32_t clientId) {
  for (int i = 0; i < Count(); ++i)
    if (m_entries[static_cast<std::size_t>(i)]->ClientId == clientId) {
      DeleteAt(i);
      return;
    }
}

void TMDBClientsInfo::NotifyBlockText(std::int32_t clientId, std::int32_t blockId, std::int32_t status,
                                      const AnsiString& text) {
  TClientsMDBDataInfo* e = FindByClient(clientId);
  if (e && e->OnBlockText) e->OnBlockText(clientId, blockId, status, text);
}

TClientsMDBDataInfo* TMDBClientsInfo::Add(std::int32_t clientId, TMdbBlockTextEvent onBlockText) {
  auto entry = std::make_unique<TClientsMDBDataInfo>();
  entry->ClientId = clientId;
  entry->OnBlockText = onBlockText;
  m_entries.push_back(std::move(entry));
  return m_entries.back().get();
}

// ---- the monitor ----

TMDBDataMonitor::TMDBDataMonitor() : m_info(std::make_unique<TMDBClientsInfo>()) {}

TMDBDataMonitor::~TMDBDataMonitor() {
  // The polling part goes first: data it still delivers meanwhile finds the
  // records, and none arrives after they are gone.
  CloseCommResource();
  while (!m_clients.empty()) RemoveClient(m_clients.front()->ClientId);
  m_info.reset();
}

int TMDBDataMonitor::AddClient(std::int32_t address, std::int32_t* clientId, TMdbBlockTextEvent onBlockText,
                               TMdbCycleDoneEvent onCycleDone) {
  std::int32_t id = 0;
  // The client comes back inactive, so no block data can arrive before its record is added below.
  const int r = CreateClient(address, &id, TMdbBlockDataEvent::Bind<&TMDBDataMonitor::OnBlockData>(this), onCycleDone);
  if (clientId) *clientId = id;
  if (r == 0 && m_info) m_info->Add(id, onBlockText);
  return r;
}

int TMDBDataMonitor::ReleaseClient(std::int32_t clientId) {
  const int r = DeleteClient(clientId);
  if (r == 0 && m_info) m_info->DeleteByClient(clientId);
  return r;
}

// Parses first, so that an unusable address adds neither a record nor a block. AddBlock writes the
// new block's id straight into the record's VarId, and that id is what the caller gets to name the
// variable later.
int TMDBDataMonitor::RegisterVar(std::int32_t clientId, const AnsiString& address, std::int32_t typeCode,
                                 std::int32_t formatId, std::int32_t options, std::int32_t access,
                                 std::int32_t* varId) {
  TClientsMDBDataInfo* entry = FindClientInfo(clientId);
  if (!entry) return kInvalidClient;
  int error = 0;
  TMDBVarInfo* var = entry->AddAddressVar(address, &error);
  if (!var) return error;
  var->FormatId = formatId;
  var->Options = options;
  var->Access = access;
  var->TypeCode = typeCode;
  // Write-only variables get a block too, so that each has its own id and a
  // write reaches it; it is never polled.
  const int r = TMDBDataMonitorComm::AddBlock(clientId, var->Area, var->StartAddress, var->Count, var->ElementSize,
                                              &var->VarId);
  if (varId) *varId = var->VarId;
  return r;
}

int TMDBDataMonitor::UnregisterVar(std::int32_t clientId, std::int32_t varId) {
  const int r = DeleteBlock(clientId, varId);
  if (TClientsMDBDataInfo* e = FindClientInfo(clientId)) e->DeleteVar(varId);
  return r;
}

int TMDBDataMonitor::SetVarPolled(std::int32_t clientId, std::int32_t varId, bool polled) {
  // Write-only variables report success without touching the block, whichever way they are
  // switched; an id without a record goes on to SetBlockActive, which decides on it.
  if (const TMDBVarInfo* v = m_info ? m_info->FindBlockInfo(clientId, varId) : nullptr)
    if (v->Access == amWrite) return 0;
  return SetBlockActive(clientId, varId, polled);
}

int TMDBDataMonitor::ApplyVarFormat(std::int32_t clientId, std::int32_t varId, std::int32_t formatId,
                                    std::int32_t options) {
  TMDBVarInfo* v = m_info ? m_info->FindBlockInfo(clientId, varId) : nullptr;
  if (!v) return 0;
  v->FormatId = formatId;
  v->Options = options;
  // Shows the last data in the new format now rather than at the next poll; RepeatBlockData does
  // nothing when the block is not polled or has no data length.
  RepeatBlockData(clientId, varId);
  return 0;
}

TClientsMDBDataInfo* TMDBDataMonitor::FindClientInfo(std::int32_t clientId) const {
  return m_info ? m_info->FindByClient(clientId) : nullptr;
}

int TMDBDataMonitor::AddVar(std::int32_t clientId, const AnsiString& address, std::int32_t typeCode,
                            std::int32_t formatId, std::int32_t options, std::int32_t access, std::int32_t* varId) {
  if (!HasClient(clientId)) return kInvalidClient;
  return RegisterVar(clientId, address, typeCode, formatId, options, access, varId);
}

TMdbMonitorVar* TMDBDataMonitor::GetVar(std::int32_t clientId, std::int32_t varId) const {
  return m_info ? m_info->FindBlockInfo(clientId, varId) : nullptr;
}

// Drops the record only: the block stays with the client, and OnBlockData then formats its data
// with format and options 0.
int TMDBDataMonitor::ForgetVar(std::int32_t clientId, std::int32_t varId) {
  TClientsMDBDataInfo* e = FindClientInfo(clientId);
  if (!e) return kInvalidClient;
  e->DeleteVar(varId);
  return 0;
}

// Takes the options before the format, the reverse of ApplyVarFormat.
int TMDBDataMonitor::SetVarFormat(std::int32_t clientId, std::int32_t varId, std::int32_t options,
                                  const AnsiString& formatName) {
  return ApplyVarFormat(clientId, varId, GetFormatId(formatName), options);
}

int TMDBDataMonitor::WriteVarFromText(std::int32_t clientId, std::int32_t varId, const AnsiString& text,
                                      const TMdbMonitorVar& var) {
  if (var.TypeCode == kStringCode) return kInvalidValue;
  std::vector<std::uint8_t> value;
  const int r = EncodeValueText(text, var.TypeCode, var.ElementSize, var.FormatId == dfReal, value);
  if (r != 0) return r;
  // A value wider than its register would lose its upper bytes.
  if (value.size() > var.ElementSize) return kInvalidValue;
  // Zero-filled, so a value shorter than the register leaves the remaining bytes 0: a 1-byte value
  // 5 for a %MW is passed on as 05 00, least significant byte first, and WriteBlock swaps it for
  // the wire. WriteBlock copies the block's full element size from here.
  std::uint8_t buffer[MdbReplyMax] = {};
  std::memcpy(buffer, value.data(), value.size());
  return WriteBlock(clientId, varId, buffer);
}

// Formats the block element by element and joins the texts with commas: count 3 of size 2 reads
// offsets 0, 2 and 4 and may give "7, 8, 9". Bit blocks arrive unpacked to one byte per element,
// so they take the same path. On a failing status nothing more is formatted, and the status is
// passed on with whatever text was gathered before it.
void TMDBDataMonitor::OnBlockData(std::int32_t clientId, std::int32_t blockId, const std::uint8_t* data,
                                  std::uint8_t, std::int32_t status) {
  if (!m_info) return;
  const TMDBVarInfo* v = m_info->FindBlockInfo(clientId, blockId);
  const std::int32_t formatId = v ? v->FormatId : 0;
  const std::int32_t options = v ? v->Options : 0;
  TDMIClientData* client = FindClient(clientId);
  TDMIBlock* block = client ? client->FindBlock(blockId) : nullptr;
  AnsiString text;
  if (block) {
    for (int i = 0; i < block->count && status == 0; ++i) {
      const std::size_t from = static_cast<std::size_t>(i) * block->size;
      // Stops before reading past the block's buffer, as FormatRawValue gets only a pointer and a
      // one-byte size.
      if (!data || block->size > 255 || from + block->size > sizeof block->data) {
        status = -1;
        break;
      }
      AnsiString element;
      status = FormatRawValue(data + from, formatId, options, element, static_cast<std::uint8_t>(block->size));
      if (status == 0) {
        text += element;
        if (i < block->count - 1) text += ", ";
      }
    }
  }
  m_info->NotifyBlockText(clientId, blockId, status, text);
}

// The `::` is needed: inside the class the bare name would call this same method without end.
AnsiString TMDBDataMonitor::GetFormatName(std::int32_t formatId) { return ::GetFormatName(formatId); }
std::int32_t TMDBDataMonitor::GetFormatId(const AnsiString& name) { return ::GetFormatId(name); }

AnsiString TMDBDataMonitor::GetAccessName(std::int32_t accessId) {
  for (const auto& row : kAccessRows)
    if (row[0] == accessId) return GetMessageText(row[1]);
  return "?";
}

// Compares with the text GetMessageText gives; a name that matches no row counts as plain reading.
std::int32_t TMDBDataMonitor::GetAccessId(const AnsiString& name) {
  for (const auto& row : kAccessRows)
    if (GetMessageText(row[1]) == name) return row[0];
  return amRead;
}

std::int32_t MdbDefaultFormatForType(std::int32_t typeCode) { return TVarsInspector::DefaultFormatForType(typeCode); }
