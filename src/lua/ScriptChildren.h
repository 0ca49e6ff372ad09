// The programs a script starts (os.execute, io.popen) run in process groups
// of their own, started and waited for by the host rather than by the C
// library's system() and popen(): system() ignores SIGINT in the whole
// program while its child runs, and neither can be cut short. A script asked
// to stop (the program's end, Lua Stop) ends its programs' groups, so that
// the script's wait for them, or its read from them, ends with them.
//
// Each runs below a keeper of its own, a subreaper that outlives this
// program by the moment it takes to kill everything below it: whatever a
// script's program starts, in its group, in a session of its own or left in
// the background, ends with the program, however the program ends (kill -9
// too); until then it may outlive the script.
#pragma once

struct lua_State;

// Replaces os.execute and io.popen in `L` by the host's own, which keep the
// Lua library's arguments and answers, and os.setlocale by one that leaves
// the locale every script shares with the program as it stands.
void InstallScriptProcessFunctions(lua_State* L);
// Ends the groups of every program the scripts of thread `owner` (a
// pthread_t) started and have not waited for yet: SIGTERM now, SIGKILL from
// the waits that follow if they outlast a short grace.
void EndScriptChildrenOf(unsigned long owner);
// Kills every script's programs at once, for an end that waits for nothing.
void EndScriptChildren();
