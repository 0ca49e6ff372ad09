// A scripted link for the inspection engine: it records every request and
// answers it later, through the message loop of the test's thread, from a
// memory image or as the script says.
#pragma once

#include "support/Waits.h"
#include "comm/device/DataInspComm.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "sys/Waits.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace insptest {

using Bytes = std::vector<std::uint8_t>;

// The byte the scripted device holds at an address.
inline std::uint8_t MemoryByte(std::uint32_t address) { return static_cast<std::uint8_t>(address * 7 + 1); }

struct Entry {
  std::uint32_t address;
  std::uint8_t count;
  bool operator==(const Entry&) const = default;
};

inline std::vector<Entry> EntriesOf(const Bytes& request) {
  std::vector<Entry> entries;
  for (std::size_t k = 0; k + 5 <= request.size(); k += 5)
    entries.push_back({static_cast<std::uint32_t>(request[k] | request[k + 1] << 8 | request[k + 2] << 16 |
                                                  static_cast<std::uint32_t>(request[k + 3]) << 24),
                       request[k + 4]});
  return entries;
}

// The bytes a device answers to a request.
inline Bytes MemoryReply(const Bytes& request) {
  Bytes reply;
  for (const Entry& e : EntriesOf(request))
    for (std::uint32_t i = 0; i < e.count; ++i) reply.push_back(MemoryByte(e.address + i));
  return reply;
}

class ScriptedLink : public IDataInspLink {
public:
  struct Answer {
    std::int32_t status = 0;
    Bytes data;
    bool hold = false;  // kept until Release
  };
  struct SentRead {
    Bytes request;
    int handle;
  };

  ScriptedLink() {
    m_window.SetHandler([this](UINT msg, WPARAM wParam, LPARAM) -> LRESULT {
      if (msg == WM_USER) Deliver(static_cast<int>(wParam));
      return 0;
    });
  }

  int Open(std::int32_t) override {
    ++opens;
    if (openResult == 0) isOpen = true;
    return openResult;
  }
  void Close() override {
    ++closes;
    isOpen = false;
  }
  int Read(std::int32_t, const std::uint8_t* request, int length, TCommandComplete completion) override {
    if (readResult != 0) return readResult;
    const int handle = --m_lastHandle;
    reads.push_back({Bytes(request, request + length), handle});
    Answer a = script ? script(reads.back().request) : Answer{0, MemoryReply(reads.back().request)};
    m_pending[handle] = {completion, a};
    if (!a.hold) m_window.Post(WM_USER, static_cast<WPARAM>(handle), 0);
    return handle;
  }
  int Write(std::int32_t, const std::uint8_t* request, int length) override {
    writes.emplace_back(request, request + length);
    return writeResult;
  }
  int ReplyTimeoutMs() const override { return timeoutMs; }
  // The device's status record, its state word as `stateWord` gives it;
  // none without one.
  int ReadStatus(std::int32_t, TCommandComplete completion) override {
    if (!stateWord) return -1;
    ++statusReads;
    const int handle = --m_lastHandle;
    m_pending[handle] = {completion, Answer{0, StatusRecord()}};
    if (holdStatus)
      heldStatus.push_back(handle);
    else
      m_window.Post(WM_USER, static_cast<WPARAM>(handle), 0);
    return handle;
  }

  // The same record at once, as a write asks for it first.
  int ReadStatusNow(std::int32_t, std::uint8_t* record) override {
    if (!stateWord) return -1;
    ++statusReadsNow;
    const Bytes now = StatusRecord();
    std::copy(now.begin(), now.end(), record);
    return 0;
  }
  // The status record: the state word, and the program's CRC and identifier
  // as `program` gives them (zeros without).
  Bytes StatusRecord() const {
    Bytes record(kDeviceStatusLength, 0);
    const std::uint32_t word = stateWord();
    for (int i = 0; i < 4; ++i) record[20 + i] = static_cast<std::uint8_t>(word >> (8 * i));
    if (program) {
      const auto [id, crc] = program();
      record[60] = static_cast<std::uint8_t>(crc), record[61] = static_cast<std::uint8_t>(crc >> 8);
      record[64] = static_cast<std::uint8_t>(id), record[65] = static_cast<std::uint8_t>(id >> 8);
    }
    return record;
  }

  // Answers a held request through the message loop (the next pump delivers it).
  void Release(int handle) { m_window.Post(WM_USER, static_cast<WPARAM>(handle), 0); }
  // Answers it once more, as a duplicate or late reply would come.
  void Repeat(int handle, const Answer& a, TCommandComplete completion) {
    m_pending[handle] = {completion, a};
    Release(handle);
  }
  TCommandComplete CompletionOf(int handle) const { return m_completions.at(handle); }

  std::function<Answer(const Bytes& request)> script;
  std::function<std::uint32_t()> stateWord;
  std::function<std::pair<std::uint16_t, std::uint16_t>()> program;  // identifier, CRC
  int statusReads = 0;
  int statusReadsNow = 0;
  // Status reads kept unanswered (a device gone silent) until Release.
  bool holdStatus = false;
  std::vector<int> heldStatus;
  std::vector<SentRead> reads;
  std::vector<Bytes> writes;
  int openResult = 0;
  int readResult = 0;
  int writeResult = 0;
  int timeoutMs = 200;
  int opens = 0, closes = 0;
  bool isOpen = false;

private:
  void Deliver(int handle) {
    const auto it = m_pending.find(handle);
    if (it == m_pending.end()) return;
    auto [completion, answer] = it->second;
    m_pending.erase(it);
    m_completions[handle] = completion;
    CommandReply reply;
    reply.status = answer.status;
    reply.transactionId = handle;
    reply.data = answer.data.empty() ? nullptr : answer.data.data();
    reply.length = static_cast<std::uint32_t>(answer.data.size());
    completion(reply);
  }

  TWindowTarget m_window;
  int m_lastHandle = -1;
  std::map<int, std::pair<TCommandComplete, Answer>> m_pending;
  std::map<int, TCommandComplete> m_completions;
};

// Runs the thread's messages until `done` holds or the time is up.
inline bool PumpUntil(const std::function<bool()>& done, int ms = orvtest::kHangMs) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 5);
    ProcessMessages();
  }
  return true;
}

// What a client's block notice received.
struct BlockNotices {
  struct Notice {
    std::int32_t client, block;
    Bytes data;
    bool hasData;
    std::int32_t result;
  };
  std::vector<Notice> notices;
  std::function<void(const Notice&)> also;

  void OnBlock(std::int32_t client, std::int32_t block, const std::uint8_t* data, std::uint8_t length,
               std::int32_t result) {
    Notice n{client, block, data ? Bytes(data, data + length) : Bytes{}, data != nullptr, result};
    notices.push_back(n);
    if (also) also(n);
  }
  TDIBlockDataEvent Event() { return TDIBlockDataEvent::Bind<&BlockNotices::OnBlock>(this); }
  std::vector<Notice> Of(std::int32_t block) const {
    std::vector<Notice> out;
    for (const Notice& n : notices)
      if (n.block == block) out.push_back(n);
    return out;
  }
};

inline Bytes MemoryAt(std::uint32_t address, std::uint32_t length) {
  Bytes b;
  for (std::uint32_t i = 0; i < length; ++i) b.push_back(MemoryByte(address + i));
  return b;
}

}  // namespace insptest
