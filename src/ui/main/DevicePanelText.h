// What the status bar's device panel says: the device's own text, and over
// it the state of the connection to it or of its program, each in its
// words. One place forms them, so that whatever shows the panel (the bar,
// the tests of its layout) has every state's text.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

enum class TDevicePanelState { Online, Offline, Downloading, Stopped, OtherProgram, Reading };

// The reasons a stop is said with where the device gives no words of its own.
enum : int { kStopByWatchdog = 39684, kStopByFault = 39685, kStopByCommand = 39686, kStopNoProgram = 39687 };

// Every state and every reason, for whatever shows them all.
const std::vector<TDevicePanelState>& DevicePanelStates();
const std::vector<int>& ProgramStopReasons();
// The panel's text for `device` in `state`; `reason` is the stop's (Stopped alone).
AnsiString DevicePanelText(TDevicePanelState state, const AnsiString& device, const AnsiString& reason = AnsiString());
