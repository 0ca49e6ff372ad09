#include "lua/MemorySpec.h"

#include "lua/CommCodeNames.h"

#include <cctype>
#include <climits>

namespace {

constexpr int kInvalidParameters = 20006;

AnsiString Upper(AnsiString text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A whole text as a signed 32-bit decimal, sign allowed.
bool ReadInt(const AnsiString& text, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  long long v = 0;
  for (; i < text.size(); ++i) {
    if (!IsDigit(text[i])) return false;
    v = v * 10 + (text[i] - '0');
    if (v > static_cast<long long>(INT_MAX) + 1) return false;
  }
  if (negative) v = -v;
  if (v > INT_MAX || v < INT_MIN) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

std::uint32_t ReadHex(const AnsiString& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  if (i + 1 < text.size() && text[i] == '0' && text[i + 1] == 'X') i += 2;
  std::uint32_t v = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int d;
    if (IsDigit(c)) d = c - '0';
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else break;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  return v;
}

int ParseBlocks(const AnsiString& source, std::uint8_t* buffer, int capacity, int& bytes, int entrySize) {
  const AnsiString text = Upper(source);
  bytes = 0;
  std::size_t at = 0;
  for (;;) {
    const std::size_t colon = text.find(':', at);
    if (colon == AnsiString::npos) return -1;
    const std::uint32_t address = ReadHex(text.substr(at, colon - at));
    const std::size_t comma = text.find(',', colon + 1);
    std::size_t i = colon + 1;
    int length = 0, digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
      if (length <= kMaxMemoryBlockLength) length = length * 10 + (text[i] - '0');
      ++digits;
    }
    if (digits == 0 || length < 1 || length > kMaxMemoryBlockLength) return kInvalidParameters;
    if (bytes + entrySize > capacity) return kInvalidParameters;
    std::uint8_t* p = buffer + bytes;
    p[0] = static_cast<std::uint8_t>(address);
    p[1] = static_cast<std::uint8_t>(address >> 8);
    if (entrySize == 5) {
      p[2] = static_cast<std::uint8_t>(address >> 16);
      p[3] = static_cast<std::uint8_t>(address >> 24);
    }
    p[entrySize - 1] = static_cast<std::uint8_t>(length);
    bytes += entrySize;
    if (comma == AnsiString::npos) return 0;
    at = comma + 1;
  }
}

}  // namespace

int ParseDataOperand(lua_State* L, const AnsiString& source, std::uint32_t& area, std::int32_t& address,
                     std::int32_t& count) {
  const AnsiString text = Upper(source);
  std::size_t start = 0;
  while (start < text.size() && !IsDigit(text[start]) && text[start] != '-') ++start;
  if (start == text.size()) return kInvalidParameters;
  const AnsiString name = text.substr(0, start);
  area = static_cast<std::uint32_t>(LookupCodeValue(L, name.c_str(), ccgMemoryArea, CommCodeNameCount, CommCodeNames));
  const AnsiString rest = text.substr(start);
  const std::size_t colon = rest.find(':');
  int result = 0;
  count = 0;
  if (colon != AnsiString::npos) {
    std::int32_t n = 0;
    if (!ReadInt(rest.substr(colon + 1, 10), n) || n < 1) result = kInvalidParameters;
    else count = n;
  }
  std::int32_t a = 0;
  if (!ReadInt(rest.substr(0, colon), a) || a == 0x7FFFF) result = kInvalidParameters;
  else address = a;
  return result;
}

int ParseMemorySpec(const AnsiString& text, std::uint8_t* buffer, int capacity, int& bytes) {
  return ParseBlocks(text, buffer, capacity, bytes, 5);
}

int ParseVirtualMemorySpec(const AnsiString& text, std::uint8_t* buffer, int capacity, int& bytes) {
  return ParseBlocks(text, buffer, capacity, bytes, 3);
}
