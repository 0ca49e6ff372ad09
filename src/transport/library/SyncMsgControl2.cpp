#include "transport/library/SyncMsgControl2.h"

#include <cerrno>
#include <memory>
#include <new>

#include "sys/SyncObjs.h"

namespace {
constexpr std::int32_t SyncTimeout = 20002;
}

TSyncMsgControl2::TSyncMsgControl2() : TDualMultiFifos(1) {
  CreatePool(0, SlotCount, static_cast<int>(sizeof(SyncSlot)));
  try {
    for (int n = 1; n <= SlotCount; ++n) {
      FifoPack* pack = Take(0, false);
      if (!pack) break;
      SyncSlot* slot = new (FifoPackData(pack)) SyncSlot{};
      slot->key = n;
      slot->signalCount = 0;
      slot->answerDest = nullptr;
      // Made by the slot's first use: a transport rarely waits on more than
      // one or two at once, and an event a slot was a descriptor each, 32 a
      // transport, which a table of 32 transports could not hold within an
      // ordinary user's 1024 open files.
      slot->event = nullptr;
      Give(0, pack);
    }
  } catch (...) {
    for (int n = 0; n < SlotCount; ++n) {
      FifoPack* pack = Take(0, false);
      if (!pack) break;
      delete SlotOf(pack)->event;
      SlotOf(pack)->event = nullptr;
      Give(0, pack);
    }
    throw;
  }
}

TSyncMsgControl2::~TSyncMsgControl2() {
  while (FifoPack* used = TakeUsed(0, nullptr)) Give(0, used);
  for (int n = 0; n < SlotCount; ++n) {
    FifoPack* pack = Take(0, false);
    if (!pack) break;
    SyncSlot* slot = SlotOf(pack);
    delete slot->event;
    slot->event = nullptr;
    Give(0, pack);
  }
}

FifoPack* TSyncMsgControl2::TakeSlot(std::int32_t key, PoolMessage** answer) {
  FifoPack* pack = Take(0, false);
  if (!pack) return nullptr;
  SyncSlot* slot = SlotOf(pack);
  if (!slot->event) {
    auto event = std::make_unique<TEvent>(false, false);
    if (event->fd() < 0) {
      const int error = errno;
      Give(0, pack);
      errno = error;
      return nullptr;
    }
    slot->event = event.release();
  }
  slot->signalCount = 0;
  slot->key = key;
  slot->answerDest = answer;
  PutUsed(0, pack);
  return pack;
}

std::int32_t TSyncMsgControl2::ReleaseSlot(FifoPack* pack) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  SyncSlot* slot = SlotOf(pack);
  const std::int32_t result = (slot->answerDest && *slot->answerDest) ? 0 : SyncTimeout;
  slot->signalCount = 0;
  // A signal that came after the waiter's last wait must not wake the next taker.
  slot->event->ResetEvent();
  TakeUsed(0, pack);
  Give(0, pack);
  return result;
}

void TSyncMsgControl2::WakeAll() {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  IterateBegin(m_usedHeads[0], 0);
  while (FifoPack* pack = IterateNext()) SlotOf(pack)->event->SetEvent();
}

SyncSlot* TSyncMsgControl2::FindSlot(std::int32_t key) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  IterateBegin(m_usedHeads[0], 0);
  while (FifoPack* pack = IterateNext()) {
    SyncSlot* slot = SlotOf(pack);
    if (slot->key == key) return slot;
  }
  return nullptr;
}

std::int32_t TSyncMsgControl2::SignalSlot(std::int32_t key, PoolMessage* answer) {
  std::lock_guard<std::recursive_mutex> g(m_lock);
  SyncSlot* slot = FindSlot(key);
  if (!slot) return -1;
  if (answer) {
    if (slot->answerDest) *slot->answerDest = answer;
    slot->event->SetEvent();
  }
  slot->signalCount.fetch_add(1);
  return 0;
}
