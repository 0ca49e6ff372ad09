/*
 * Reads the environment variable afresh on each call and splits it at its last colon; host and
 * port are written only after the port passes its range check, so a caller's defaults survive a
 * bad value.
 */
#include "comm/config/SearchTarget.h"

#include <cstdlib>

bool SearchTargetOverride(AnsiString& host, std::uint16_t& port, bool& valid) {
  valid = false;
  const char* env = std::getenv("ORVANTA_SEARCH_TARGET");
  if (!env || !*env) return false;
  const AnsiString text = env;
  const auto colon = text.rfind(':');
  if (colon == AnsiString::npos) return true;
  char* end = nullptr;
  const long p = std::strtol(text.c_str() + colon + 1, &end, 10);
  // "box:70000", "box:80x" and "box:" all end here.
  if (*end != 0 || p <= 0 || p > 65535) return true;
  host = text.substr(0, colon);
  port = static_cast<std::uint16_t>(p);
  valid = true;
  return true;
}

std::uint16_t DeviceSearchPort() {
  AnsiString host;
  std::uint16_t port = kDeviceSearchPort;
  bool valid = false;
  return SearchTargetOverride(host, port, valid) && valid ? port : kDeviceSearchPort;
}
