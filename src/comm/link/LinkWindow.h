// Where the link's transports post their traffic, and the waits that let it
// arrive: the main window on the GUI thread, or in a process without one (the
// check tool, tests) a window of the thread that waits.
#pragma once

#include <functional>

#include "sys/WinTypes.h"

HWND LinkWindow();
// Null returns to the main window.
void SetLinkWindow(HWND window);

// Handles this thread's pending window messages, waiting for them up to
// `waitMs` instead of sleeping, and lets the window paint (PaintWhileBusy).
void ProcessLinkMessages(int waitMs);
// Handles window messages until `done` holds or `timeoutMs` passed; the last
// answer of `done`.
bool WaitLinkMessages(int timeoutMs, const std::function<bool()>& done);
