// The request objects of the managed asynchronous driver requests: each knows
// what its reply must carry and where the data go, checks and copies the
// reply on the socket thread and then tells its caller.
#pragma once

#include <cstdint>

#include "comm/link/DriverServices.h"

// What a reply must carry: 0 nothing (the return code is the result),
// 1 `expected` bytes, 2..5 `expected` elements of 1, 2, 4, 4 bytes.
enum : std::int32_t { arkStatus = 0, arkBytes = 1, arkVarR = 2, arkVarM = 3, arkVarD = 4, arkVarL = 5 };

class TAsyncWLPacks {
 public:
  // Enters the object into the program-wide list, which owns it from then on
  // (finished objects are collected there, not by the caller).
  TAsyncWLPacks(std::int32_t replyKind, void* buffer, TAsyncDone onDone, std::int32_t expected,
                TDriverServices* owner);
  virtual ~TAsyncWLPacks();
  TAsyncWLPacks(const TAsyncWLPacks&) = delete;
  TAsyncWLPacks& operator=(const TAsyncWLPacks&) = delete;

  // Interprets the reply; clearing `keep` suppresses the caller's callback.
  virtual std::int32_t OnReply(PoolMessage* reply, bool& keep) = 0;

  // The context that the transport hands back: a number, not the object's
  // address, so a reply for an object gone meanwhile finds nothing.
  void* Context() const;
  bool Done() const { return m_done; }
  std::int32_t ReplyKind() const { return m_replyKind; }
  std::int32_t Expected() const { return m_expected; }
  TDriverServices* Owner() const { return m_owner; }

  // The transport callback of every managed request, on the socket thread.
  static std::int32_t AsyncRequestDone(void* context, PoolMessage* reply);
  // Marks a request whose send failed as finished, without a callback.
  static void Abandon(void* context);
  // Destroys the owner's request objects without calling back (its transport
  // is gone, so none can complete any more).
  static void CancelRequestsOf(const TDriverServices* owner);
  // Completes the owner's unanswered requests with `result` (its connection
  // went down: no reply will come, and the library's own time-out answer
  // would keep the caller waiting for half a minute). A reply that still
  // arrives later finds them finished.
  static void FailRequestsOf(const TDriverServices* owner, std::int32_t result);
  // Objects in the list, finished ones not yet collected included.
  static int Count();

 protected:
  bool m_done = false;
  bool m_running = false;
  std::int32_t m_replyKind;
  std::int32_t m_expected;
  void* m_buffer;
  TAsyncDone m_onDone;
  TDriverServices* m_owner;
  std::uintptr_t m_id = 0;
};

class TAsyncDriverServices : public TAsyncWLPacks {
 public:
  using TAsyncWLPacks::TAsyncWLPacks;
  ~TAsyncDriverServices() override;
  std::int32_t OnReply(PoolMessage* reply, bool& keep) override;
};
