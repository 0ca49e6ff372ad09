#include "items/FixedText.h"

#include "sys/Encoding.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <unistd.h>
#include <unordered_map>

namespace {

// The texts held outside their fields, each once; never released, since a
// record is copied as plain bytes and cannot say when its last copy goes.
// A library the program loads carries its own copy of this code, yet reads
// the program's records (the server record is handed over byte for byte):
// the first copy publishes its store's address in the environment, with the
// process id so that a program it starts never trusts it, and every later
// copy uses that one. All access goes through virtuals, so only the
// publishing copy's code touches the data.
class THeldTexts {
 public:
  virtual std::uint32_t Hold(std::string_view text) = 0;
  virtual std::string_view Text(std::uint32_t number) = 0;

 protected:
  virtual ~THeldTexts() = default;
};

class TLocalHeldTexts final : public THeldTexts {
 public:
  std::uint32_t Hold(std::string_view text) override {
    std::lock_guard<std::mutex> hold(lock_);
    const auto [it, added] = numbers_.try_emplace(std::string(text), static_cast<std::uint32_t>(texts_.size()));
    if (added) texts_.push_back(&it->first);
    return it->second;
  }
  std::string_view Text(std::uint32_t number) override {
    std::lock_guard<std::mutex> hold(lock_);
    return number < texts_.size() ? std::string_view(*texts_[number]) : std::string_view();
  }

 private:
  std::mutex lock_;
  std::unordered_map<std::string, std::uint32_t> numbers_;
  std::vector<const std::string*> texts_;
};

constexpr const char* kHeldTextsVar = "ORV_HELD_FIELD_TEXTS";

THeldTexts* FindPublishedStore() {
  const char* v = std::getenv(kHeldTextsVar);
  if (!v) return nullptr;
  long pid = 0;
  std::uintptr_t address = 0;
  if (std::sscanf(v, "%ld:%" SCNxPTR, &pid, &address) != 2 || pid != static_cast<long>(getpid()) || !address)
    return nullptr;
  return reinterpret_cast<THeldTexts*>(address);
}

THeldTexts& Store() {
  static THeldTexts* store = [] {
    if (THeldTexts* found = FindPublishedStore()) return found;
    auto* own = new TLocalHeldTexts();  // lives as long as the process
    char text[64];
    std::snprintf(text, sizeof text, "%ld:%" PRIxPTR, static_cast<long>(getpid()),
                  reinterpret_cast<std::uintptr_t>(own));
    setenv(kHeldTextsVar, text, 1);
    return static_cast<THeldTexts*>(own);
  }();
  return *store;
}

// Published while the program starts, one thread running: a library loaded
// later finds it, and no thread reads the environment while it is written.
[[maybe_unused]] const bool g_published = (Store(), true);

}  // namespace

std::string_view HeldFieldText(const char* field, std::size_t bytes) {
  std::uint32_t number = 0;
  for (std::size_t at = 1; at < bytes && field[at]; ++at) {
    const char h = field[at];
    number = number * 16 + static_cast<std::uint32_t>(h <= '9' ? h - '0' : h - 'A' + 10);
  }
  return Store().Text(number);
}

void KeepFixedText(char* field, std::size_t bytes, std::string_view text) {
  const std::size_t n = text.size();
  if (n < bytes && (n == 0 || text[0] != kHeldOutside) && !std::memchr(text.data(), 0, n)) {
    std::memcpy(field, text.data(), n);
    std::memset(field + n, 0, bytes - n);
    return;
  }
  char number[16];
  const int written =
      std::snprintf(number, sizeof number, "%c%X", kHeldOutside, static_cast<unsigned>(Store().Hold(text)));
  std::memcpy(field, number, static_cast<std::size_t>(written));
  std::memset(field + written, 0, bytes - static_cast<std::size_t>(written));
}

std::size_t FixedTextCharacters(std::string_view text) { return TextCharacterCount(text.data(), text.size()); }

bool FitsPeerField(std::string_view text, std::size_t limit) {
  if (text.size() > limit) return false;
  for (const char c : text)
    if (c == 0 || c == kUnheldMark) return false;
  return true;
}

std::vector<AnsiString> FixedTextOverLimit(const AnsiString& item, const AnsiString& caption, std::string_view text,
                                           std::size_t limit) {
  const std::size_t characters = FixedTextCharacters(text);
  if (characters <= limit) return {};
  return {"'" + item + "'", caption, std::to_string(characters), std::to_string(limit)};
}

std::vector<AnsiString> PeerTextRefused(const AnsiString& item, const AnsiString& caption, std::string_view text,
                                        std::size_t limit) {
  if (FitsPeerField(text, limit)) return {};
  return {"'" + item + "'", caption, std::to_string(FixedTextCharacters(text)), std::to_string(limit)};
}
