/*
 * Maps random 64-bit tokens to payload pointers in one mutex-guarded table. Registry() finds that
 * table through an environment variable or creates and publishes it, and the payload_tokens
 * functions turn away null payloads and tokens with a zero upper half before calling it. An owned
 * flag splits the entries: Put pairs with Take, Lend with Borrow and Revoke, and neither side
 * resolves the other's tokens.
 */
#include "PayloadTokens.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <unistd.h>
#include <unordered_map>

static_assert(sizeof(WPARAM) == 8 && sizeof(LPARAM) == 8, "tokens travel in pointer-sized parameters");

namespace {

// Every access goes through virtuals, so only the publishing copy's code
// touches the map; payloads are destroyed through their virtual destructor.
class TTokenRegistry {
 public:
  // Another copy calls these by vtable slot, so their order and signatures must be the same in
  // every copy.
  virtual TPayloadToken Add(TPayload* payload, bool owned) = 0;
  virtual TPayload* Remove(TPayloadToken token, int kind, bool owned) = 0;
  virtual TPayload* Find(TPayloadToken token, int kind) = 0;
  virtual int Count() = 0;

 protected:
  virtual ~TTokenRegistry() = default;
};

class TLocalTokenRegistry final : public TTokenRegistry {
 public:
  TLocalTokenRegistry() : random_(std::random_device{}()) {}

  TPayloadToken Add(TPayload* payload, bool owned) override {
    std::lock_guard<std::mutex> lock(m_);
    TPayloadToken token;
    // Redraws until the upper half is nonzero and the token is unused: 0xFFFFFFFF is rejected,
    // 0x100000000 is the smallest that passes. Zero thus stays free to mean no token.
    do {
      token = random_();
    } while ((token >> 32) == 0 || entries_.count(token) != 0);
    entries_.emplace(token, Entry{payload, owned});
    return token;
  }
  TPayload* Remove(TPayloadToken token, int kind, bool owned) override {
    std::lock_guard<std::mutex> lock(m_);
    auto it = entries_.find(token);
    if (it == entries_.end() || it->second.Owned != owned) return nullptr;
    // A negative kind, as Revoke passes, skips this test, so the payload is not dereferenced.
    if (kind >= 0 && it->second.Payload->Kind != kind) return nullptr;
    TPayload* payload = it->second.Payload;
    entries_.erase(it);
    return payload;
  }
  TPayload* Find(TPayloadToken token, int kind) override {
    std::lock_guard<std::mutex> lock(m_);
    auto it = entries_.find(token);
    if (it == entries_.end() || it->second.Owned || it->second.Payload->Kind != kind) return nullptr;
    return it->second.Payload;
  }
  int Count() override {
    std::lock_guard<std::mutex> lock(m_);
    return static_cast<int>(entries_.size());
  }

 private:
  struct Entry {
    TPayload* Payload;
    bool Owned;
  };
  std::mutex m_;
  std::mt19937_64 random_;
  std::unordered_map<TPayloadToken, Entry> entries_;
};

constexpr const char* kRegistryVar = "ORV_SYS_PAYLOAD_TOKENS";

TTokenRegistry& Registry() {
  // The lookup runs once per copy; later calls reuse the pointer.
  static TTokenRegistry* registry = []() -> TTokenRegistry* {
    if (const char* v = getenv(kRegistryVar)) {
      long pid = 0;
      std::uintptr_t addr = 0;
      // A child process inherits the variable, but the address means nothing there. With
      // "4321:..." read in process 4400 the pids differ, so a new registry is made and setenv
      // overwrites the old entry.
      if (std::sscanf(v, "%ld:%" SCNxPTR, &pid, &addr) == 2 && pid == long(getpid()) && addr)
        return reinterpret_cast<TTokenRegistry*>(addr);
    }
    auto* own = new TLocalTokenRegistry();  // lives as long as the process
    char buf[64];
    std::snprintf(buf, sizeof buf, "%ld:%" PRIxPTR, long(getpid()), reinterpret_cast<std::uintptr_t>(own));
    setenv(kRegistryVar, buf, 1);
    return own;
  }();
  return *registry;
}

}  // namespace

namespace payload_tokens {

TPayloadToken Put(TPayload* payload) { return payload ? Registry().Add(payload, true) : 0; }

TPayload* Take(TPayloadToken token, int kind) {
  if ((token >> 32) == 0) return nullptr;
  return Registry().Remove(token, kind, true);
}

TPayloadToken Lend(TPayload* payload) { return payload ? Registry().Add(payload, false) : 0; }

TPayload* Borrow(TPayloadToken token, int kind) {
  if ((token >> 32) == 0) return nullptr;
  return Registry().Find(token, kind);
}

void Revoke(TPayloadToken token) {
  if ((token >> 32) != 0) Registry().Remove(token, -1, false);
}

// Counts owned and lent entries alike.
int LiveCount() { return Registry().Count(); }

}  // namespace payload_tokens
