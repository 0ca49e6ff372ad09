// The start-up switches of the main window, walked once at the start phase.
// Each layer walks the whole argument list for its own switches and hands on
// to the layer below only when it found nothing wrong, so the model layer's
// walk runs last. `args[0]` is the program and is never examined.
#pragma once

#include "core/MessageTexts.h"

#include <vector>

class TDebugEventLogger;

// The model layer: -R registers this installation, -U removes the
// registration (both set `closeAfterStart`), -S names the start-up script of
// the preferences, -X "Name: v1; v2;" posts a command to the main command
// queue, -G and -P pass; any other switch is 40302. The first error ends the
// walk and is logged in the errors category.
MessageId ProcessModelCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart,
                                  TDebugEventLogger* log);

// The communication layer: "-p <port>" with a port of 1..65535 starts the
// server link; until the link exists no server is selected (20606). A missing,
// non-numeric or out-of-range port is 40302. Clears `closeAfterStart` and runs
// the model layer's walk when it has nothing to report.
MessageId ProcessCommCommandLine(const std::vector<AnsiString>& args, bool& closeAfterStart,
                                 TDebugEventLogger* log);
