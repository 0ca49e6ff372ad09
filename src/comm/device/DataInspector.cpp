/*
 * Turns the raw bytes the cycle engine reads into text for each client. Registration goes to the
 * base engine first, which hands out the ids, and then a matching record here keeps the client's
 * callback and its blocks' formats. When a block's bytes or a read error arrive, OnBlockData looks
 * up that record, formats the bytes and calls the client. Both sides must stay in step, so a
 * record is added or dropped only after the engine has accepted the change.
 */
#include "comm/device/DataInspector.h"

#include "comm/device/DisplayFormats.h"

#include <algorithm>
#include <cstring>

namespace {

// Binary search for the first block whose id is not below the key. It relies on the list staying
// sorted by id, and the result may be the end or another block, so callers compare the id.
std::vector<ClientDataInfo>::iterator BlockPosition(std::vector<ClientDataInfo>& blocks, std::int32_t blockId) {
  return std::lower_bound(blocks.begin(), blocks.end(), blockId,
                          [](const ClientDataInfo& b, std::int32_t key) { return b.BlockId < key; });
}

}  // namespace

// Tries up to eight entries from Hint on before the binary search, since a cycle asks for blocks
// in list order. With ids 3, 5, 9 and Hint 1, looking for 9 passes 5, matches at index 2 and sets
// Hint to 3; looking for 3 next skips the loop and is found by the search. A Hint left stale by an
// insertion or erasure costs only that search.
ClientDataInfo* ClientInfo::FindBlock(std::int32_t blockId) {
  const std::size_t n = Blocks.size();
  for (std::size_t i = Hint, end = std::min(n, Hint + 8); i < end && Blocks[i].BlockId <= blockId; ++i)
    if (Blocks[i].BlockId == blockId) {
      Hint = i + 1;
      return &Blocks[i];
    }
  const auto it = BlockPosition(Blocks, blockId);
  if (it == Blocks.end() || it->BlockId != blockId) return nullptr;
  Hint = static_cast<std::size_t>(it - Blocks.begin()) + 1;
  return &*it;
}

// Adds or overwrites a record while keeping the id order. Growing ids take the append path;
// pointers from FindBlock may dangle after an insertion.
void ClientInfo::SetBlock(const ClientDataInfo& info) {
  if (Blocks.empty() || Blocks.back().BlockId < info.BlockId) {
    Blocks.push_back(info);
    return;
  }
  const auto it = BlockPosition(Blocks, info.BlockId);
  if (it != Blocks.end() && it->BlockId == info.BlockId)
    *it = info;
  else
    Blocks.insert(it, info);
}

void ClientInfo::EraseBlock(std::int32_t blockId) {
  const auto it = BlockPosition(Blocks, blockId);
  if (it != Blocks.end() && it->BlockId == blockId) Blocks.erase(it);
}

ClientInfo* TClientsInfo::FindClient(std::int32_t clientId) {
  for (const auto& c : m_clients)
    if (c->ClientId == clientId) return c.get();
  return nullptr;
}

ClientDataInfo* TClientsInfo::FindBlockInfo(std::int32_t clientId, std::int32_t blockId) {
  ClientInfo* c = FindClient(clientId);
  return c ? c->FindBlock(blockId) : nullptr;
}

void TClientsInfo::Notify(std::int32_t clientId, const AnsiString& text, std::int32_t result, std::int32_t blockId,
                          const std::uint8_t* bytes) {
  ClientInfo* c = FindClient(clientId);
  if (c && c->OnValue) c->OnValue(clientId, text, result, blockId, bytes);
}

// Does not check for duplicates: FindClient would return the older record. The reference holds
// until Remove, as each record is its own allocation.
ClientInfo& TClientsInfo::Add(std::int32_t clientId, TInspectValueEvent onValue) {
  auto info = std::make_unique<ClientInfo>();
  info->ClientId = clientId;
  info->OnValue = onValue;
  m_clients.push_back(std::move(info));
  return *m_clients.back();
}

void TClientsInfo::Remove(std::int32_t clientId) {
  const auto it = std::find_if(m_clients.begin(), m_clients.end(),
                               [clientId](const auto& c) { return c->ClientId == clientId; });
  if (it != m_clients.end()) m_clients.erase(it);
}

TDataInspector::TDataInspector() : m_clients(std::make_unique<TClientsInfo>()) {}

TDataInspector::TDataInspector(std::int32_t deviceAddress)
    : TDataInspComm(deviceAddress), m_clients(std::make_unique<TClientsInfo>()) {}

TDataInspector::~TDataInspector() {
  // The engine's close may still deliver a reply: it finds no record and
  // reaches nobody.
  m_clients.reset();
}

int TDataInspector::RegisterClient(std::int32_t& clientId, TInspectValueEvent onValue) {
  const int r = AddClient(clientId, TDIBlockDataEvent::Bind<&TDataInspector::OnBlockData>(this));
  if (r != 0) return r;
  if (!m_clients) return -1;
  m_clients->Add(clientId, onValue);
  return 0;
}

int TDataInspector::UnregisterClient(std::int32_t clientId) {
  const int r = RemoveClient(clientId);
  if (r == 0 && m_clients) m_clients->Remove(clientId);
  return r;
}

int TDataInspector::RegisterBlock(std::int32_t clientId, std::uint32_t address, std::uint16_t length,
                                  std::int32_t& blockId, std::int32_t formatId, std::int32_t options) {
  const int r = AddBlock(clientId, address, length, blockId);
  if (r != 0) return r;
  ClientInfo* c = m_clients ? m_clients->FindClient(clientId) : nullptr;
  if (!c) return -1;
  c->SetBlock(ClientDataInfo{blockId, formatId, options});
  return 0;
}

int TDataInspector::UnregisterBlock(std::int32_t clientId, std::int32_t blockId) {
  const int r = RemoveBlock(clientId, blockId);
  if (r == 0 && m_clients)
    if (ClientInfo* c = m_clients->FindClient(clientId)) c->EraseBlock(blockId);
  return r;
}

int TDataInspector::SetBlockEnabled(std::int32_t clientId, std::int32_t blockId, bool enable) {
  return EnableBlock(clientId, blockId, enable);
}

// Touches only the local record, so the next data delivered uses the new format. An unknown client
// or block is ignored and still gives 0.
int TDataInspector::SetBlockFormat(std::int32_t clientId, std::int32_t blockId, std::int32_t formatId,
                                   std::int32_t options) {
  if (m_clients)
    if (ClientDataInfo* b = m_clients->FindBlockInfo(clientId, blockId)) {
      b->FormatId = formatId;
      b->Options = options;
    }
  return 0;
}

// The leading :: reaches the free function; without it the member would call itself.
AnsiString TDataInspector::GetFormatName(std::int32_t formatId) { return ::GetFormatName(formatId); }

std::int32_t TDataInspector::GetFormatId(const AnsiString& name) { return ::GetFormatId(name); }

void TDataInspector::OnBlockData(std::int32_t clientId, std::int32_t blockId, const std::uint8_t* data,
                                 std::uint8_t length, std::int32_t result) {
  // Zero-filled, so that no rule ever sees bytes of an earlier block.
  std::uint8_t work[256] = {};
  // The length is one byte, at most 255, so the copy fits the 256-byte buffer.
  if (result == 0 && data) std::memcpy(work, data, length);
  // One look-up of the client serves the format and the callback: nothing
  // between them can add or remove clients.
  ClientInfo* client = m_clients ? m_clients->FindClient(clientId) : nullptr;
  const ClientDataInfo* info = client ? client->FindBlock(blockId) : nullptr;
  const std::int32_t formatId = info ? info->FormatId : 0;
  const std::int32_t options = info ? info->Options : 0;
  AnsiString text;
  // A formatting error replaces the result the client receives. After a failed read the text stays
  // empty and the client gets zeroed bytes, not null.
  if (result == 0) result = FormatRawValue(work, formatId, options, text, length);
  if (client && client->OnValue) client->OnValue(clientId, text, result, blockId, work);
}
