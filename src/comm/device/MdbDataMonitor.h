// The register monitor: per client, the register variables a panel shows,
// each given by an IEC direct address (%MW10, %IX3:8) that becomes one block
// of the client's polling; each block's data reaches the panel as the text of
// the variable's display format. GUI thread only.
#pragma once

#include "comm/device/MdbDataMonitorComm.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

using TMdbBlockTextEvent =
    TBoundMethod<void(std::int32_t clientId, std::int32_t blockId, std::int32_t status, const AnsiString& text)>;

enum MdbAccessMode : std::int32_t {
  amRead = 0,
  amWrite = 1,
  amReadWrite = 2,
  amReadOnce = 3,
  amReadOnceWrite = 4,
};

struct TMDBVarInfo {
  std::int32_t TypeCode = 0;
  AnsiString AuxText;
  std::int32_t VarId = 0;
  AnsiString AddressText;
  std::int32_t Options = 0;
  std::int32_t FormatId = 0;
  std::int32_t Access = 0;
  std::uint8_t Area = 0;
  std::int32_t StartAddress = 0;
  std::uint16_t Count = 0;
  std::uint16_t ElementSize = 0;
};
using TMdbMonitorVar = TMDBVarInfo;

// What a direct address of the monitor says (a bit address %IX2.5 counts
// sixteen bits to the word). 0, -1 when the text holds no
// direct address, 38620 for a byte address, 38621 for an address or quantity
// Modbus cannot carry.
int ParseRegisterAddress(const AnsiString& text, TMDBVarInfo& out);

class TClientsMDBDataInfo {
public:
  std::int32_t ClientId = 0;
  TMdbBlockTextEvent OnBlockText;

  int Count() const { return static_cast<int>(m_vars.size()); }
  TMDBVarInfo* Get(int index) const { return m_vars[static_cast<std::size_t>(index)].get(); }
  TMDBVarInfo* FindVar(std::int32_t varId) const;
  void DeleteAt(int index);
  void DeleteVar(std::int32_t varId);
  // Appends the record of the first direct address in the text; null (with
  // the parser's result in `error`) when there is none to add.
  TMDBVarInfo* AddAddressVar(const AnsiString& text, int* error = nullptr);

private:
  std::vector<std::unique_ptr<TMDBVarInfo>> m_vars;
  // Where the next look-up starts: the place after the last one found.
  mutable std::size_t m_next = 0;
};

class TMDBClientsInfo {
public:
  int Count() const { return static_cast<int>(m_entries.size()); }
  TClientsMDBDataInfo* Get(int index) const { return m_entries[static_cast<std::size_t>(index)].get(); }
  TClientsMDBDataInfo* FindByClient(std::int32_t clientId) const;
  TMDBVarInfo* FindBlockInfo(std::int32_t clientId, std::int32_t blockId) const;
  void DeleteAt(int index);
  void DeleteByClient(std::int32_t clientId);
  void NotifyBlockText(std::int32_t clientId, std::int32_t blockId, std::int32_t status, const AnsiString& text);
  TClientsMDBDataInfo* Add(std::int32_t clientId, TMdbBlockTextEvent onBlockText);

private:
  std::vector<std::unique_ptr<TClientsMDBDataInfo>> m_entries;
};

class TMDBDataMonitor : public TMDBDataMonitorComm {
public:
  TMDBDataMonitor();
  ~TMDBDataMonitor() override;

  int AddClient(std::int32_t address, std::int32_t* clientId, TMdbBlockTextEvent onBlockText,
                TMdbCycleDoneEvent onCycleDone);
  virtual int ReleaseClient(std::int32_t clientId);
  virtual int RegisterVar(std::int32_t clientId, const AnsiString& address, std::int32_t typeCode,
                          std::int32_t formatId, std::int32_t options, std::int32_t access, std::int32_t* varId);
  virtual int UnregisterVar(std::int32_t clientId, std::int32_t varId);
  virtual int SetVarPolled(std::int32_t clientId, std::int32_t varId, bool polled);
  virtual int ApplyVarFormat(std::int32_t clientId, std::int32_t varId, std::int32_t formatId, std::int32_t options);
  TClientsMDBDataInfo* FindClientInfo(std::int32_t clientId) const;
  TMDBClientsInfo* ClientsInfo() const { return m_info.get(); }

  // The panels' operations.
  int AddVar(std::int32_t clientId, const AnsiString& address, std::int32_t typeCode, std::int32_t formatId,
             std::int32_t options, std::int32_t access, std::int32_t* varId);
  TMdbMonitorVar* GetVar(std::int32_t clientId, std::int32_t varId) const;
  int ForgetVar(std::int32_t clientId, std::int32_t varId);
  int SetVarFormat(std::int32_t clientId, std::int32_t varId, std::int32_t options, const AnsiString& formatName);
  int WriteVarFromText(std::int32_t clientId, std::int32_t varId, const AnsiString& text, const TMdbMonitorVar& var);

  void OnBlockData(std::int32_t clientId, std::int32_t blockId, const std::uint8_t* data, std::uint8_t length,
                   std::int32_t status);

  static AnsiString GetFormatName(std::int32_t formatId);
  static std::int32_t GetFormatId(const AnsiString& name);
  static AnsiString GetAccessName(std::int32_t accessId);
  static std::int32_t GetAccessId(const AnsiString& name);

private:
  std::unique_ptr<TMDBClientsInfo> m_info;
};

// The default display format of an IEC type code; the watch's own table.
std::int32_t MdbDefaultFormatForType(std::int32_t typeCode);
