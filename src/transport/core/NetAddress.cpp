#include "transport/core/NetAddress.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <netdb.h>
#include <unistd.h>

#include "items/Checksums.h"
#include "sys/WinSock.h"

namespace {
constexpr std::int32_t kHostNameError = 20061;

// Reads an integer as "%d" would: blanks, an optional sign, digits; the rest ignored.
bool ScanInt(const std::string& s, long long& value) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r' || s[i] == '\f' || s[i] == '\v'))
    ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t start = i;
  long long v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    if (v < 1000000) v = v * 10 + (s[i] - '0');
    ++i;
  }
  if (i == start) return false;
  value = negative ? -v : v;
  return true;
}
}  // namespace

AnsiString IpToText(std::uint32_t a) {
  char text[16];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u", a >> 24, (a >> 16) & 0xFF, (a >> 8) & 0xFF, a & 0xFF);
  return text;
}

std::int32_t TextToIp(const AnsiString& text, std::uint32_t& address) {
  std::string s = text;
  address = 0;
  for (int i = 0; i < 4; ++i) {
    const std::size_t dot = s.rfind('.');
    if (dot == std::string::npos && i < 3) return -1;
    std::string part = dot == std::string::npos ? s : s.substr(dot + 1);
    if (dot != std::string::npos) s.erase(dot);
    long long v = 0;
    if (!ScanInt(part, v) || v < 0 || v > 255) return -1;
    address |= static_cast<std::uint32_t>(v) << (8 * i);
  }
  return 0;
}

std::uint32_t TextToIpNetOrder(const std::u16string& text) {
  // The edit text is Latin-1 at most for an address; anything else cannot be a digit or dot.
  AnsiString narrow;
  for (char16_t c : text) narrow += c < 0x100 ? static_cast<char>(c) : '?';
  std::uint32_t a = 0;
  if (TextToIp(narrow, a) != 0) return 0;
  return Swap32(a);
}

AnsiString MacToText(const std::uint8_t* m) {
  char text[18];
  std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return text;
}

std::uint32_t ResolveHostAddress(const AnsiString& hostName) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (hostName.empty() || getaddrinfo(hostName.c_str(), nullptr, &hints, &res) != 0 || !res) return 0;
  const auto* in = reinterpret_cast<const sockaddr_in*>(res->ai_addr);
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  freeaddrinfo(res);
  std::uint32_t a = 0;
  TextToIp(text, a);
  return a;
}

std::int32_t GetLocalHostAddress(AnsiString& hostName, std::uint32_t& address) {
  char name[256] = {};
  if (gethostname(name, 255) != 0) return kHostNameError;
  hostName = name;
  address = ResolveHostAddress(name);
  return address != 0 ? 0 : kHostNameError;
}

bool IsLocalHost(const char* hostName) {
  WSADATA data;
  if (WSAStartup(MakeWord(2, 0), &data) != 0) return false;
  const std::uint32_t a = ResolveHostAddress(hostName ? hostName : "");
  bool local = a == 0x7F000001u;
  if (!local && a != 0) {
    AnsiString name;
    std::uint32_t own = 0;
    local = GetLocalHostAddress(name, own) == 0 && own == a;
  }
  WSACleanup();
  return local;
}
