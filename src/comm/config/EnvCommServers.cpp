/*
 * Reports success with zero servers, overwriting whatever count the caller passed.
 */
#include "comm/config/EnvCommServers.h"

int CreateEnvCommServers(int& created) {
  created = 0;
  return 0;
}
