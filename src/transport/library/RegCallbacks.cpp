#include "transport/library/RegCallbacks.h"

#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"

std::int32_t TCustomRegCallback::KeyOf(PoolMessage* message) const {
  return AsCommandPack(message->Payload())->commandType;
}

std::int32_t TCustomRegCallback::Dispatch(PoolMessage* message) {
  if (!message) return NotHandled;
  const RegisteredCallback pair = Find(KeyOf(message));
  if (!pair.function) return NotHandled;
  // Called without any table lock: the callback may change the table.
  return pair.function(pair.context, message);
}

std::int32_t TCustomRegCallback::Register(std::int32_t key, std::int32_t, MessageCallback function, void* context) {
  if (key > RegCallbackMaxKey) return InvalidParameters;
  std::lock_guard<std::mutex> g(m_lock);
  m_table[key] = RegisteredCallback{function, context};
  return 0;
}

std::int32_t TCustomRegCallback::Remove(std::int32_t key) {
  std::lock_guard<std::mutex> g(m_lock);
  return static_cast<std::int32_t>(m_table.erase(key));
}

RegisteredCallback TCustomRegCallback::Find(std::int32_t key) {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_table.find(key);
  return it == m_table.end() ? RegisteredCallback{} : it->second;
}

std::int32_t TCustomRegCallback::IsRegistered(MessageCallback function, void* context) {
  std::lock_guard<std::mutex> g(m_lock);
  for (const auto& [key, pair] : m_table)
    if (pair.function == function && pair.context == context) return 1;
  return 0;
}

std::int32_t TCustomRegCallbackList::Register(std::int32_t key, std::int32_t, MessageCallback function,
                                              void* context) {
  if (key > RegCallbackMaxKey) return InvalidParameters;
  std::lock_guard<std::mutex> g(m_listLock);
  m_records.push_back(CallbackRecord{key, function, context, 0, 0});
  return 0;
}

std::int32_t TCustomRegCallbackList::Remove(std::int32_t key) {
  std::lock_guard<std::mutex> g(m_listLock);
  for (auto it = m_records.begin(); it != m_records.end(); ++it) {
    if (it->key == key) {
      m_records.erase(it);
      return 1;
    }
  }
  return 0;
}

RegisteredCallback TCustomRegCallbackList::Find(std::int32_t key) {
  std::lock_guard<std::mutex> g(m_listLock);
  RegisteredCallback found;
  for (const CallbackRecord& r : m_records)
    if (r.key == key) found = RegisteredCallback{r.function, r.context};
  return found;
}

std::int32_t TCustomRegCallbackTransactionId::KeyOf(PoolMessage* message) const {
  return AsCommandPack(message->Payload())->transactionId;
}

std::int32_t TCustomRegCallbackTransactionId::Register(std::int32_t key, std::int32_t timeoutMs,
                                                       MessageCallback function, void* context) {
  return RegisterRequest(key, timeoutMs, function, context, 0);
}

std::int32_t TCustomRegCallbackTransactionId::RegisterRequest(std::int32_t key, std::int32_t timeoutMs,
                                                              MessageCallback function, void* context,
                                                              std::int32_t commandType) {
  std::lock_guard<std::mutex> g(m_listLock);
  m_records.push_back(CallbackRecord{key, function, context, timeoutMs, commandType});
  return 0;
}

void TCustomRegCallbackTransactionId::Tick(std::int32_t elapsedMs) {
  std::lock_guard<std::mutex> g(m_listLock);
  for (CallbackRecord& r : m_records) r.remainingMs -= elapsedMs;
}

std::vector<CallbackRecord> TCustomRegCallbackTransactionId::Expire() {
  std::vector<CallbackRecord> expired;
  std::lock_guard<std::mutex> g(m_listLock);
  for (auto it = m_records.begin(); it != m_records.end();) {
    if (it->remainingMs < 0) {
      expired.push_back(*it);
      it = m_records.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}

TCustomRegMsgPlug::~TCustomRegMsgPlug() {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto& [id, record] : m_table) delete record;
  m_table.clear();
}

std::int32_t TCustomRegMsgPlug::Register(std::int32_t transactionId, std::int32_t receiverId,
                                         std::int32_t messageType, std::int32_t timeoutMs,
                                         std::int32_t commandType) {
  auto* record = new PlugRecord{transactionId, receiverId, messageType, timeoutMs, commandType};
  std::lock_guard<std::mutex> g(m_lock);
  PlugRecord*& slot = m_table[transactionId];
  delete slot;
  slot = record;
  return 0;
}

std::int32_t TCustomRegMsgPlug::Remove(std::int32_t transactionId) {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_table.find(transactionId);
  if (it == m_table.end()) return 0;
  delete it->second;
  m_table.erase(it);
  return 1;
}

PlugRecord* TCustomRegMsgPlug::Find(std::int32_t transactionId) {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_table.find(transactionId);
  return it == m_table.end() ? nullptr : it->second;
}

PlugRecord* TCustomRegMsgPlug::Take(std::int32_t transactionId) {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_table.find(transactionId);
  if (it == m_table.end()) return nullptr;
  PlugRecord* record = it->second;
  m_table.erase(it);
  return record;
}

std::int32_t TCustomRegMsgPlug::Contains(std::int32_t transactionId) {
  std::lock_guard<std::mutex> g(m_lock);
  return m_table.count(transactionId) ? 1 : 0;
}

void TCustomRegMsgPlug::Tick(std::int32_t elapsedMs) {
  std::lock_guard<std::mutex> g(m_lock);
  for (auto& [id, record] : m_table) record->remainingMs -= elapsedMs;
}

std::vector<PlugRecord> TCustomRegMsgPlug::Expire() {
  std::vector<PlugRecord> expired;
  std::lock_guard<std::mutex> g(m_lock);
  for (auto it = m_table.begin(); it != m_table.end();) {
    if (it->second->remainingMs <= 0) {
      expired.push_back(*it->second);
      delete it->second;
      it = m_table.erase(it);
    } else {
      ++it;
    }
  }
  return expired;
}
