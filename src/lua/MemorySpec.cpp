#include "lua/MemorySpec.h"

#include "lua/CommCodeNames.h"
#include "sys/SysUtils.h"

namespace {

constexpr int kInvalidParameters = 20006;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
  const AnsiString text = UpperCase(source);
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
  const AnsiString text = UpperCase(source);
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
    int n = 0;
    if (!TryStrToInt(rest.substr(colon + 1, 10), n) || n < 1) result = kInvalidParameters;
    else count = n;
  }
  int a = 0;
  if (!TryStrToInt(rest.substr(0, colon), a) || a == 0x7FFFF) result = kInvalidParameters;
  else address = a;
  return result;
}

int ParseMemorySpec(const AnsiString& text, std::uint8_t* buffer, int capacity, int& bytes) {
  return ParseBlocks(text, buffer, capacity, bytes, 5);
}

int ParseVirtualMemorySpec(const AnsiString& text, std::uint8_t* buffer, int capacity, int& bytes) {
  return ParseBlocks(text, buffer, capacity, bytes, 3);
}
