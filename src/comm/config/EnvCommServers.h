// The communication servers the environment preferences describe. No server
// item exists yet, so creating them creates nothing and succeeds.
#pragma once

// 0; the number of servers created goes to `created`.
int CreateEnvCommServers(int& created);
