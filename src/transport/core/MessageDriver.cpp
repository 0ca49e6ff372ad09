#include "transport/core/MessageDriver.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "transport/core/MessagesManager.h"
#include "transport/core/TransportHooks.h"

namespace {
constexpr std::int32_t kLogCategory = 64;
constexpr std::int32_t kMaxSpareBlock = 64 * 1024;
}

TDataQueue::TDataQueue(std::int32_t size) : m_buffer(new std::uint8_t[static_cast<std::size_t>(size)]), m_size(size) {}

TDataQueue::~TDataQueue() { delete[] m_buffer; }

void TDataQueue::Write(const void* bytes, std::int32_t& length) {
  std::int32_t n = length < 0 ? 0 : length;
  if (m_count + static_cast<std::int64_t>(n) >= m_size) n = m_size - m_count;
  length = n;
  if (n == 0) return;
  const auto* src = static_cast<const std::uint8_t*>(bytes);
  const std::int32_t first = n < m_size - m_write ? n : m_size - m_write;
  std::memcpy(m_buffer + m_write, src, static_cast<std::size_t>(first));
  std::memcpy(m_buffer, src + first, static_cast<std::size_t>(n - first));
  m_write = (m_write + n) & (m_size - 1);
  m_count += n;
}

void TDataQueue::Read(void* destination, std::int32_t& length) {
  std::int32_t n = length < 0 ? 0 : length;
  if (n > m_count) n = m_count;
  length = n;
  if (n == 0) return;
  auto* dst = static_cast<std::uint8_t*>(destination);
  const std::int32_t first = n < m_size - m_read ? n : m_size - m_read;
  std::memcpy(dst, m_buffer + m_read, static_cast<std::size_t>(first));
  std::memcpy(dst + first, m_buffer, static_cast<std::size_t>(n - first));
  m_read = (m_read + n) & (m_size - 1);
  m_count -= n;
}

void TDataQueue::Clear() { m_write = m_read = m_count = 0; }

TMessageDriver::TMessageDriver() : m_queue(8192) { std::memset(m_pack, 0, sizeof m_pack); }

TMessageDriver::~TMessageDriver() {
  delete[] m_extendedData;
  delete[] m_spareBlock;
}

void TMessageDriver::Log(const char* format, ...) {
  if (!TransportLogEnabled(Logger, kLogCategory)) return;
  char line[256];
  va_list ap;
  va_start(ap, format);
  std::vsnprintf(line, sizeof line, format, ap);
  va_end(ap);
  TransportLog(Logger, line, kLogCategory);
}

void TMessageDriver::LogLine(const char* text) {
  if (TransportLogEnabled(Logger, kLogCategory)) TransportLog(Logger, text, kLogCategory);
}

std::int32_t TMessageDriver::Feed(std::int32_t index, const void* bytes, std::int32_t length) {
  const auto* src = static_cast<const std::uint8_t*>(bytes);
  std::int32_t offered = length < 0 ? 0 : length;
  // Packs are cut straight out of the received bytes; only a header split
  // between two chunks waits in the queue for its rest.
  while (offered > 0) {
    Step s;
    if (m_extendedPending > 0) {
      const std::int32_t n = m_extendedPending < offered ? m_extendedPending : offered;
      std::memcpy(m_extendedData + m_extendedPosition, src, static_cast<std::size_t>(n));
      src += n;
      offered -= n;
      m_extendedPending -= n;
      m_extendedPosition += n;
      if (m_extendedPending == 0) FinishExtended(index);
      continue;
    }
    if (m_queue.Count() == 0 && offered >= CommandPackSize) {
      std::memcpy(m_pack, src, CommandPackSize);
      src += CommandPackSize;
      offered -= CommandPackSize;
      const std::int32_t ext = AsCommandPack(m_pack)->extendedLength;
      if (ext > 0 && ext <= offered && ValidPack()) {
        // The whole pack lies in the received bytes: its extended data is
        // handed out where it lies instead of being copied into a block.
        LendExtended(index, src, ext);
        src += ext;
        offered -= ext;
        continue;
      }
      s = StartPack(index);
    } else {
      std::int32_t n = CommandPackSize - m_queue.Count();
      if (n > offered) n = offered;
      m_queue.Write(src, n);
      if (n == 0) {
        Log("Block bigger than DataQueue: (%d bytes)", length);
        Reset();
        return InvalidDataBlockSize;
      }
      src += n;
      offered -= n;
      s = PackStep(index);
    }
    if (s == Step::Invalid) {
      Reset();
      return InvalidDataBlockSize;
    }
  }
  return 0;
}

TMessageDriver::Step TMessageDriver::PackStep(std::int32_t index) {
  if (m_queue.Count() < CommandPackSize) return Step::NeedMore;
  std::int32_t n = CommandPackSize;
  m_queue.Read(m_pack, n);
  if (n != CommandPackSize) LogText("DataPack read fail");
  return StartPack(index);
}

bool TMessageDriver::ValidPack() {
  const TCommandPack* pack = AsCommandPack(m_pack);
  const std::int32_t version = pack->version;
  const std::int32_t len = pack->length;
  if (version / 100 > 15 || len != CommandPackSize) {
    Log("Received invalid pack len = %d", len);
    return false;
  }
  const std::int32_t ext = pack->extendedLength;
  if (ext < 0 || ext > MaxExtendedDataLength) {
    Log("Received invalid extended data len = %d", ext);
    return false;
  }
  return true;
}

void TMessageDriver::LendExtended(std::int32_t index, const std::uint8_t* extended, std::int32_t length) {
  // Read only by the callback; DetachExtendedData and MessageFromPack copy it.
  m_extendedData = const_cast<std::uint8_t*>(extended);
  m_extendedLength = length;
  m_extendedLent = true;
  if (ProcessIncomingMessage(index, AsCommandPack(m_pack)) != 0) LogText("ProcessIncomingMessage(2) FAIL");
  if (m_extendedLent) {
    m_extendedData = nullptr;
    m_extendedLength = 0;
    m_extendedLent = false;
  }
}

std::uint8_t* TMessageDriver::OwnedExtendedData() {
  if (!m_extendedLent || !m_extendedData) return m_extendedData;
  auto* copy = new std::uint8_t[static_cast<std::size_t>(m_extendedLength)];
  std::memcpy(copy, m_extendedData, static_cast<std::size_t>(m_extendedLength));
  m_extendedLent = false;
  return copy;
}

TMessageDriver::Step TMessageDriver::StartPack(std::int32_t index) {
  TCommandPack* pack = AsCommandPack(m_pack);
  if (!ValidPack()) return Step::Invalid;
  const std::int32_t ext = pack->extendedLength;
  if (ext != 0) {
    if (m_spareBlock && m_spareSize >= ext) {
      m_extendedData = m_spareBlock;
      m_extendedCapacity = m_spareSize;
      m_spareBlock = nullptr;
    } else {
      m_extendedData = new (std::nothrow) std::uint8_t[static_cast<std::size_t>(ext)];
      m_extendedCapacity = ext;
    }
    if (!m_extendedData) {
      Log("Received invalid extended data len = %d", ext);
      return Step::Invalid;
    }
    m_extendedPending = ext;
    m_extendedLength = ext;
    m_extendedPosition = 0;
  } else if (ProcessIncomingMessage(index, pack) != 0) {
    LogText("ProcessIncomingMessage(1) FAIL");
  }
  return m_queue.Count() > 0 ? Step::Continue : Step::NeedMore;
}

void TMessageDriver::FinishExtended(std::int32_t index) {
  if (ProcessIncomingMessage(index, AsCommandPack(m_pack)) != 0) {
    LogText("ProcessIncomingMessage(2) FAIL");
    // Not taken over (and still the driver's: the callback did not detach it).
    if (m_extendedData && !m_spareBlock && m_extendedCapacity <= kMaxSpareBlock) {
      m_spareBlock = m_extendedData;
      m_spareSize = m_extendedCapacity;
    } else {
      delete[] m_extendedData;
    }
  }
  m_extendedData = nullptr;
  m_extendedLength = 0;
  m_extendedPosition = 0;
}

std::int32_t TMessageDriver::ProcessIncomingMessage(std::int32_t index, TCommandPack* pack) {
  if (!m_callback) return -1;
  return m_callback(m_callbackData, index, pack);
}

void TMessageDriver::Reset() {
  if (!m_extendedLent) delete[] m_extendedData;
  m_extendedLent = false;
  m_extendedData = nullptr;
  m_extendedPending = 0;
  m_extendedLength = 0;
  m_extendedPosition = 0;
  m_queue.Clear();
}

std::uint8_t* TMessageDriver::DetachExtendedData() {
  std::uint8_t* d = OwnedExtendedData();
  m_extendedData = nullptr;
  m_extendedLength = 0;
  return d;
}

PoolMessage* TMessageDriver::MessageFromPack(const TCommandPack* pack, MessagePlug* plug) {
  if (!pack || !plug || plug->manager->MessageSize() < CommandPackSize) return nullptr;
  PoolMessage* m = TMessagesManager::NewMessage(plug, pack->priority, 0);
  if (!m) return nullptr;
  m->priority = pack->priority;
  std::memcpy(m->Payload(), pack, CommandPackSize);
  m->payloadLength = CommandPackSize;
  if (m_extendedData) {
    m->extendedData = OwnedExtendedData();
    m->extendedLength = pack->extendedLength;
    m_extendedData = nullptr;
    m_extendedLength = 0;
  }
  return m;
}
