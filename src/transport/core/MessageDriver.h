// Cuts a received byte stream back into command packs and their extended data.
#pragma once

#include <cstdint>

#include "transport/core/CommandPack.h"

class TDebugEventLogger;
struct MessagePlug;
struct PoolMessage;

// Ring buffer of bytes; the size is a power of two.
class TDataQueue {
public:
  explicit TDataQueue(std::int32_t size);
  ~TDataQueue();
  TDataQueue(const TDataQueue&) = delete;
  TDataQueue& operator=(const TDataQueue&) = delete;

  // length in: bytes offered/wanted; out: bytes stored/taken.
  void Write(const void* bytes, std::int32_t& length);
  void Read(void* destination, std::int32_t& length);
  void Clear();
  std::int32_t Count() const { return m_count; }
  std::int32_t Size() const { return m_size; }

private:
  std::uint8_t* m_buffer;
  std::int32_t m_size;
  std::int32_t m_write = 0;
  std::int32_t m_read = 0;
  std::int32_t m_count = 0;
};

// Result of Feed when the stream broke.
constexpr std::int32_t InvalidDataBlockSize = 20223;
// Largest extended-data block a received pack may announce; a larger (or a
// negative) length is taken as a broken stream before anything is allocated.
constexpr std::int32_t MaxExtendedDataLength = 64 * 1024 * 1024;

class TMessageDriver {
public:
  using Callback = std::int32_t (*)(void* data, std::int32_t index, TCommandPack* pack);

  TMessageDriver();
  virtual ~TMessageDriver();
  TMessageDriver(const TMessageDriver&) = delete;
  TMessageDriver& operator=(const TMessageDriver&) = delete;

  // 0, or 20223 when an invalid pack was met (the driver has reset itself).
  std::int32_t Feed(std::int32_t index, const void* bytes, std::int32_t length);
  // One complete pack; its extended data is ExtendedData() at that moment,
  // valid only during the call (it may lie in the bytes being fed). 0 means
  // taken over: the extended block then goes with DetachExtendedData or
  // MessageFromPack, which hand out a block of the caller's own.
  virtual std::int32_t ProcessIncomingMessage(std::int32_t index, TCommandPack* pack);
  void Reset();
  // A message of the plug's pool holding the pack and the driver's extended block.
  PoolMessage* MessageFromPack(const TCommandPack* pack, MessagePlug* plug);

  void SetCallback(Callback callback, void* data) {
    m_callback = callback;
    m_callbackData = data;
  }
  std::uint8_t* ExtendedData() const { return m_extendedData; }
  std::int32_t ExtendedLength() const { return m_extendedLength; }
  // Hands the extended block over to the caller (array delete frees it).
  std::uint8_t* DetachExtendedData();

  TDebugEventLogger* Logger = nullptr;

private:
  enum class Step { NeedMore, Continue, Invalid };
  Step PackStep(std::int32_t index);
  Step StartPack(std::int32_t index);
  bool ValidPack();
  void LendExtended(std::int32_t index, const std::uint8_t* extended, std::int32_t length);
  // The extended block as one the caller may keep: a lent one is copied.
  std::uint8_t* OwnedExtendedData();
  void FinishExtended(std::int32_t index);
  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A fixed line, with nothing done at all when no logger is set: a callback
  // that keeps its packs answers non-zero pack after pack.
  void LogText(const char* text) {
    if (Logger) LogLine(text);
  }
  void LogLine(const char* text);

  Callback m_callback = nullptr;
  void* m_callbackData = nullptr;
  TDataQueue m_queue;
  alignas(8) std::uint8_t m_pack[CommandPackSize];
  std::int32_t m_extendedPending = 0;
  std::uint8_t* m_extendedData = nullptr;
  bool m_extendedLent = false;  // m_extendedData points into the bytes being fed
  // A block the last callback did not take over, kept for the next pack's
  // extended data (small ones only: a stream of packs then allocates nothing).
  std::uint8_t* m_spareBlock = nullptr;
  std::int32_t m_spareSize = 0;
  std::int32_t m_extendedCapacity = 0;  // of m_extendedData
  std::int32_t m_extendedLength = 0;
  std::int32_t m_extendedPosition = 0;
};
