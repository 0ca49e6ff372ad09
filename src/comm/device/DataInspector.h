// The data inspector: the inspection engine with a display format per block.
// Each delivered block becomes the text of its format and reaches the value
// callback of the client that registered it, with the result and the bytes.
// The watch list derives from it and is the program's single instance.
#pragma once

#include "comm/device/DataInspComm.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

// A block's value: the client, its display text, 0 or the failure (the text
// is then no value), the block, and the block's bytes (a 256-byte buffer, its
// first bytes the delivered ones, the rest zero). Valid during the call only.
using TInspectValueEvent = TBoundMethod<void(std::int32_t clientId, const AnsiString& text, std::int32_t result,
                                             std::int32_t blockId, const std::uint8_t* bytes)>;

struct ClientDataInfo {
  std::int32_t BlockId = 0;
  std::int32_t FormatId = 0;
  std::int32_t Options = 0;
};

struct ClientInfo {
  std::int32_t ClientId = 0;
  TInspectValueEvent OnValue;
  // In block id order (ids only grow, so registering appends): a delivery
  // finds its format by binary search, and a block costs no allocation.
  std::vector<ClientDataInfo> Blocks;
  // Deliveries come in block order: where the next look-up most likely succeeds.
  std::size_t Hint = 0;

  ClientDataInfo* FindBlock(std::int32_t blockId);
  void SetBlock(const ClientDataInfo& info);
  void EraseBlock(std::int32_t blockId);
};

class TClientsInfo {
public:
  ClientInfo* FindClient(std::int32_t clientId);
  ClientDataInfo* FindBlockInfo(std::int32_t clientId, std::int32_t blockId);
  void Notify(std::int32_t clientId, const AnsiString& text, std::int32_t result, std::int32_t blockId,
              const std::uint8_t* bytes);
  ClientInfo& Add(std::int32_t clientId, TInspectValueEvent onValue);
  void Remove(std::int32_t clientId);
  std::size_t Count() const { return m_clients.size(); }

private:
  std::vector<std::unique_ptr<ClientInfo>> m_clients;
};

class TDataInspector : public TDataInspComm {
public:
  TDataInspector();
  explicit TDataInspector(std::int32_t deviceAddress);
  ~TDataInspector() override;

  int RegisterClient(std::int32_t& clientId, TInspectValueEvent onValue);
  virtual int UnregisterClient(std::int32_t clientId);
  virtual int RegisterBlock(std::int32_t clientId, std::uint32_t address, std::uint16_t length,
                            std::int32_t& blockId, std::int32_t formatId, std::int32_t options);
  virtual int UnregisterBlock(std::int32_t clientId, std::int32_t blockId);
  virtual int SetBlockEnabled(std::int32_t clientId, std::int32_t blockId, bool enable);
  virtual int SetBlockFormat(std::int32_t clientId, std::int32_t blockId, std::int32_t formatId,
                             std::int32_t options);

  static AnsiString GetFormatName(std::int32_t formatId);
  static std::int32_t GetFormatId(const AnsiString& name);

  // The block notice of every client registered here.
  void OnBlockData(std::int32_t clientId, std::int32_t blockId, const std::uint8_t* data, std::uint8_t length,
                   std::int32_t result);

  TClientsInfo* Clients() { return m_clients.get(); }

private:
  std::unique_ptr<TClientsInfo> m_clients;
};
