// Each POU's stack frame on the device, as the target's compiler measured it
// (-fstack-usage: a "<unit stem>.su" beside each object, a line per
// function, "file:line:column:function<TAB>bytes<TAB>kind"), against the
// device's stack. A FUNCTION takes its array and structure inputs by value,
// as copies on its own stack: a large one overruns a small device's stack
// with no word from the compiler.
#pragma once

#include "compiler/target/ToolOutput.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <vector>

class TCompBlockList;

// Reports, as the build's messages on the POU, each POU function whose frame
// is larger than `stackBytes` (38482, an error) or than half of it (38483, a
// warning: the calls around it need the rest), naming the POU and both
// sizes. A task's program and its calls share one stack: the deepest path
// of calls from each program is judged alike by the sum of its frames,
// naming the chain ("Main -> F1 -> F2"), where that sum says more than the
// frames on it said one by one. 0, or kFailureReported after an error. A
// stack of 0 bytes (not known) or a unit without its record checks nothing.
int CheckStackFrames(const AnsiString& buildFolder, const std::vector<TUnitLines>& units, std::int32_t stackBytes,
                     TCompBlockList& blocks);
