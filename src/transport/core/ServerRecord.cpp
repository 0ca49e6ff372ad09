#include "transport/core/ServerRecord.h"

#include <algorithm>
#include <cstring>

namespace {

// Only the first 63 bytes: the last one is the terminator's slot and was
// never written by the library, so the record's bytes stay what peers saw.
void WriteText63(char (&field)[64], const char* text) {
  const std::size_t n = std::min<std::size_t>(std::strlen(text), 63);
  std::memcpy(field, text, n);
  std::memset(field + n, 0, 63 - n);
}

}  // namespace

std::int32_t InitServerRecord(ServerRecord* server, std::int32_t serverType) {
  if (!server) return -1;
  server->serverType = serverType;
  if (serverType != 2) return -1;
  server->enabled = 1;
  server->dynamicDriver = 0;
  WriteText63(server->ipHost, "localhost");
  server->port = 4500;
  server->timeout = 10000;
  server->reopenTime = 15000;
  WriteText63(server->userName, "");
  WriteText63(server->password, "");
  server->savePassword = 1;
  return 0;
}
