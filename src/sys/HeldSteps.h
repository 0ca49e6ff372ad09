// Named moments of the program's work where an ending signal (a logout, a
// CI job's time-out) may come: each step of the program's own end, a build
// under way, a download between two sectors, a controller command's
// question, an open before its question about a left run and once its files
// are written, a recovery once it has staged the kept changes. Whatever the moment, the
// signal must end the program as its table says (docs/endings.md), and
// during the end leave it as it was going: the work already kept or closed,
// the status decided, and nothing the steps before freed touched again.
//
// So that a test can send its signal exactly at one of them, each is passed
// by name: ORV_TEST_HOLD_AT names the steps to hold at (separated by commas)
// and ORV_TEST_HOLD_FILE a file; at a named step the program appends
// "<step>\n" to that file and waits, the first time only, until an ending
// signal has come or the test lets it go by making "<file>.<step>.go" (at
// most a minute). Unset, a step costs a look at the environment.
//
// So that a benchmark can time the program's own roads between two of them
// (the build command's start and its last unit's C), ORV_TEST_STEP_TIMES
// names a file to which every step passed appends "<step> <cpu> <wall>\n":
// the process's CPU seconds (all its threads) and the monotonic clock's.
#pragma once

// ORV_TEST_STUCK_AT names steps where the thread stops answering instead, as
// a thread waiting for a reply that never comes does: it waits for its go
// file alone (at most a minute), whatever signal comes, and the ending must
// end the program without it. ORV_TEST_FILL_AT names steps where the
// open-files table is made full, as a leak elsewhere in the process makes
// it, before the step goes on.
//
// Passes the step `name` (a literal: it outlives every static object).
void PassStep(const char* name);
// Whether a step holds the program for a test now (ORV_TEST_HOLD_AT): the
// ending's bound waits for it, as for a pause of the test's own.
bool StepHeld();
// Every step held again the next time it comes, as in a new process: for a
// test that runs the same work in its own process more than once, while no
// other thread passes a step.
void ArmHeldSteps();
// An ending signal came; called from its handler, so async-signal-safe.
void CountEndingSignal();
// Whether an ending signal came at all: a close of the program's own is no
// ending signal, whatever it asked of the questions left open.
bool EndingSignalCame();
// How many ending signals came so far.
unsigned EndingSignalCount();
// From the moment the end is decided (the close is past its questions) until
// the process is gone: what runs then only finishes.
void MarkExitUnderWay();
bool ExitUnderWay();
