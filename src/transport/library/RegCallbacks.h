// The tables a transport routes received messages through: callbacks by
// command type, callbacks by the transaction id of a pending request, and
// receivers that the answer of a request is posted to. Each table locks
// itself and never calls out while it holds its lock.
#pragma once

#include <cstdint>
#include <list>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "transport/library/ZelInterfaces.h"

constexpr std::int32_t RegCallbackMaxKey = 0x10000;
constexpr std::int32_t NotHandled = 20004;
constexpr std::int32_t InvalidParameters = 20006;

struct RegisteredCallback {
  MessageCallback function = nullptr;
  void* context = nullptr;
};

// One callback per command type; a later registration replaces the earlier.
class TCustomRegCallback {
public:
  TCustomRegCallback() = default;
  virtual ~TCustomRegCallback() = default;
  TCustomRegCallback(const TCustomRegCallback&) = delete;
  TCustomRegCallback& operator=(const TCustomRegCallback&) = delete;

  // 20004 when nothing (or a null function) is registered for the message's key.
  virtual std::int32_t Dispatch(PoolMessage* message);
  // 20006 for a key above 0x10000; the time-out is not used.
  virtual std::int32_t Register(std::int32_t key, std::int32_t timeoutMs, MessageCallback function, void* context);
  virtual std::int32_t Remove(std::int32_t key);
  virtual RegisteredCallback Find(std::int32_t key);
  virtual std::int32_t IsRegistered(MessageCallback function, void* context);

protected:
  virtual std::int32_t KeyOf(PoolMessage* message) const;

private:
  std::mutex m_lock;
  std::unordered_map<std::int32_t, RegisteredCallback> m_table;
};

struct CallbackRecord {
  std::int32_t key;
  MessageCallback function;
  void* context;
  std::int32_t remainingMs;
  // Command type of the request, for the time-out answer of an expired one.
  std::int32_t commandType;
};

// Any number of records per key, in registration order; the last one answers.
class TCustomRegCallbackList : public TCustomRegCallback {
public:
  std::int32_t Register(std::int32_t key, std::int32_t timeoutMs, MessageCallback function, void* context) override;
  // Removes the first record of the key: 1, or 0 when there is none.
  std::int32_t Remove(std::int32_t key) override;
  RegisteredCallback Find(std::int32_t key) override;
  std::int32_t IsRegistered(MessageCallback function, void* context) override { return 0; }

protected:
  std::mutex m_listLock;
  std::list<CallbackRecord> m_records;
};

// Pending requests keyed by transaction id, aged by the transport's sweep.
class TCustomRegCallbackTransactionId : public TCustomRegCallbackList {
public:
  // Any key; the time-out becomes the record's remaining time. Always 0.
  std::int32_t Register(std::int32_t key, std::int32_t timeoutMs, MessageCallback function, void* context) override;
  std::int32_t RegisterRequest(std::int32_t key, std::int32_t timeoutMs, MessageCallback function, void* context,
                               std::int32_t commandType);
  void Tick(std::int32_t elapsedMs);
  // Drops the records whose remaining time is below zero and hands them back,
  // so that their owners can be told.
  std::vector<CallbackRecord> Expire();

protected:
  std::int32_t KeyOf(PoolMessage* message) const override;
};

struct PlugRecord {
  std::int32_t transactionId;
  std::int32_t receiverId;
  std::int32_t messageType;
  std::int32_t remainingMs;
  std::int32_t commandType;
};

// Requests whose answer goes to a receiver, keyed by transaction id.
class TCustomRegMsgPlug {
public:
  TCustomRegMsgPlug() = default;
  virtual ~TCustomRegMsgPlug();
  TCustomRegMsgPlug(const TCustomRegMsgPlug&) = delete;
  TCustomRegMsgPlug& operator=(const TCustomRegMsgPlug&) = delete;

  virtual std::int32_t Register(std::int32_t transactionId, std::int32_t receiverId, std::int32_t messageType,
                                std::int32_t timeoutMs, std::int32_t commandType = 0);
  virtual std::int32_t Remove(std::int32_t transactionId);
  // Stays owned by the table.
  virtual PlugRecord* Find(std::int32_t transactionId);
  // Handed to the caller, who deletes it.
  virtual PlugRecord* Take(std::int32_t transactionId);
  virtual std::int32_t Contains(std::int32_t transactionId);
  void Tick(std::int32_t elapsedMs);
  // Drops the records at or below zero remaining time and hands them back.
  std::vector<PlugRecord> Expire();

private:
  std::mutex m_lock;
  std::unordered_map<std::int32_t, PlugRecord*> m_table;
};
