// The program's own end, step by step. An ending signal (a logout, a CI
// job's time-out) may come at any moment of it, and must then leave the end
// as it was going: the work was already kept or closed, the status already
// decided, and what the steps before freed is not to be touched again.
//
// Each step of the end is passed by name, so that a test can hold the end
// there and send its signal exactly then: ORV_TEST_HOLD_EXIT names the steps
// (separated by commas) and ORV_TEST_HOLD_EXIT_FILE a file; at a named step
// the program appends "<step>\n" to that file and waits, the first time only,
// until an ending signal has come (at most a minute). Unset, a step costs a
// look at the environment.
#pragma once

// Passes the step `name` (a literal: it outlives every static object).
void PassExitStep(const char* name);
// An ending signal came; called from its handler, so async-signal-safe.
void CountEndingSignal();
// From the moment the end is decided (the close is past its questions) until
// the process is gone: what runs then only finishes.
void MarkExitUnderWay();
bool ExitUnderWay();
