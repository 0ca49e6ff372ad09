#include "transport/core/NetAddress.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <ifaddrs.h>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <strings.h>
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

std::uint32_t SystemLookUp(const char* name) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(name, nullptr, &hints, &res) != 0 || !res) return 0;
  const std::uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(res->ai_addr)->sin_addr.s_addr);
  freeaddrinfo(res);
  return a;
}

std::mutex& LookUpLock() {
  static std::mutex lock;
  return lock;
}

THostLookUp& LookUp() {
  static THostLookUp lookUp = SystemLookUp;
  return lookUp;
}

THostLookUp CurrentLookUp() {
  std::lock_guard<std::mutex> guard(LookUpLock());
  return LookUp();
}

// The name is `domain` or one below it ("a.b.localhost"), a final dot allowed.
bool NameIs(const AnsiString& name, const char* domain) {
  std::string n = name;
  if (!n.empty() && n.back() == '.') n.pop_back();
  const std::string d = domain;
  if (n.size() < d.size() || strcasecmp(n.c_str() + (n.size() - d.size()), d.c_str()) != 0) return false;
  return n.size() == d.size() || n[n.size() - d.size() - 1] == '.';
}

bool ReadOwnName(AnsiString& name) {
  char buffer[256] = {};
  if (gethostname(buffer, 255) != 0) return false;
  name = buffer;
  return true;
}

// Many machines (containers, minimal installs, CI runners) have a name that no
// resolver knows; their addresses are still on their interfaces. A routable
// address comes before a link-local one, and loopback is the last resort.
std::uint32_t FirstInterfaceAddress() {
  const std::vector<std::uint32_t> own = OwnInterfaceAddresses();
  for (std::uint32_t a : own)
    if ((a >> 16) != 0xA9FEu) return a;
  return own.empty() ? 0x7F000001u : own.front();
}
}  // namespace

THostLookUp SetHostLookUpHook(THostLookUp hook) {
  std::lock_guard<std::mutex> guard(LookUpLock());
  THostLookUp previous = LookUp();
  LookUp() = hook ? std::move(hook) : THostLookUp(SystemLookUp);
  return previous;
}

std::vector<std::uint32_t> OwnInterfaceAddresses() {
  std::vector<std::uint32_t> addresses;
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return addresses;
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET || !(i->ifa_flags & IFF_UP) ||
        (i->ifa_flags & IFF_LOOPBACK))
      continue;
    const std::uint32_t a = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
    if (a == 0 || (a >> 24) == 127) continue;
    bool seen = false;
    for (std::uint32_t b : addresses) seen = seen || b == a;
    if (!seen) addresses.push_back(a);
  }
  freeifaddrs(list);
  return addresses;
}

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
  if (hostName.empty()) return 0;
  // A dotted text needs no resolver, so it never waits on one.
  in_addr dotted{};
  if (inet_pton(AF_INET, hostName.c_str(), &dotted) == 1) return ntohl(dotted.s_addr);
  // Names that are loopback or nothing by definition are answered here: no
  // resolver file or network is asked about them.
  if (NameIs(hostName, "localhost")) return 0x7F000001u;
  const bool invalid = NameIs(hostName, "invalid");
  const std::uint32_t found = invalid ? 0 : CurrentLookUp()(hostName.c_str());
  if (found != 0) return found;
  AnsiString own;
  if (ReadOwnName(own) && !own.empty() && strcasecmp(own.c_str(), hostName.c_str()) == 0)
    return FirstInterfaceAddress();
  return 0;
}

std::int32_t GetLocalHostAddress(AnsiString& hostName, std::uint32_t& address) {
  AnsiString name;
  if (!ReadOwnName(name)) return kHostNameError;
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
