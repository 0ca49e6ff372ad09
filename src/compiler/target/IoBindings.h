// A program's variables that a direct address puts on I/O points of the
// device's mapping.
//
// The program works on its own copy of each point, as a controller's scan
// does: the inputs are copied into its data object before each of its cycles
// and the outputs out of it after the cycle, so an input keeps one value
// through a cycle, an output is delivered whatever way the cycle ends (a
// RETURN included), and a watch of the variable reads what the program saw.
// Only a program has a data object that lives from cycle to cycle and is
// called from the entry code alone; a direct address anywhere else, or one
// that names no point, is refused before anything is compiled.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

class TCompBlockList;
class TCustomXItem;

struct TIoBinding {
  AnsiString member;  // the variable's member of the program's data object
  AnsiString point;   // the point's accessor in the I/O header
  bool output = false;
};

// The bound variables of a program, in declaration order.
std::vector<TIoBinding> ProgramIoBindings(TCustomXItem* program);

// Registers a compile message, on the variable's list and naming it, for
// every variable of the build's POUs whose direct address cannot be bound;
// 0 when there is none, else the "registered" failure.
int CheckIoBindings(TCompBlockList& list);

// The statements that copy the inputs into the data object `data` ahead of
// the program's call, and the outputs out of it after the call; each line
// begins with `indent`.
AnsiString IoCopyIn(const std::vector<TIoBinding>& bindings, const AnsiString& data, const char* indent);
AnsiString IoCopyOut(const std::vector<TIoBinding>& bindings, const AnsiString& data, const char* indent);
