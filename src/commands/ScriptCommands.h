// What the script commands offer besides their command classes.
#pragma once

#include "sys/WinTypes.h"

#include <functional>

// The clock that times a script run, in milliseconds; empty: the monotonic
// clock. Tests set their own.
using TScriptClock = std::function<double()>;
void SetScriptClock(TScriptClock clock);

// The duration line of a run: "Script "<name>", executado em M:SS.mmm".
AnsiString FormatScriptDuration(const AnsiString& scriptPath, double milliseconds);
