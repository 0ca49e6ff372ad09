#include "transport/core/ServerRecord.h"

std::int32_t InitServerRecord(ServerRecord* server, std::int32_t serverType) {
  if (!server) return -1;
  server->serverType = serverType;
  if (serverType != 2) return -1;
  server->enabled = 1;
  server->dynamicDriver = 0;
  server->ipHost.Set("localhost");
  server->port = 4500;
  server->timeout = 10000;
  server->reopenTime = 15000;
  server->userName.Set("");
  server->password.Set("");
  server->savePassword = 1;
  return 0;
}
