// Window timers as Windows has them: SetTimer posts WM_TIMER (wParam the
// timer's id) to a window every `elapse` milliseconds until KillTimer, and
// setting an id again restarts it. One thread of this layer, started on first
// use, keeps the due times; the window's own thread handles the message, so a
// model object that must act later needs no thread of its own.
#pragma once

#include "WinTypes.h"

using UINT_PTR = std::uintptr_t;

// The id, or 0 for a null window or a callback (only posted timers are kept).
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapseMs, void* timerProc);
// FALSE when no such timer runs.
BOOL KillTimer(HWND window, UINT_PTR id);
// The program's end: the timer thread stops and every timer goes with it.
void StopWindowTimers();
