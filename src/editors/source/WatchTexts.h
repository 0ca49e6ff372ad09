// The texts of the debuggers' watches, kept apart from any widget: the
// expression under the mouse in a line of source, the lines of a watch hint
// and the number format the Lua watch tree applies.
#pragma once

#include "sys/WinTypes.h"

// The number format typed by the user when it is one floating-point
// conversion (%[flags][width][.precision] and f, e, g, E or G) with plain text
// around it ("%%" included); any other text gives "%.2f", so no text can
// make the formatting read an argument that is not there.
AnsiString SafeNumberFormat(const AnsiString& format);
// `value` through SafeNumberFormat(format).
AnsiString FormatWatchNumber(const AnsiString& format, double value);

// The longest identifier the watch takes from a line; a longer name is no
// variable of a program.
constexpr int kMaxWatchName = 255;

// The dotted and indexed expression that the character at `column` (from 1)
// of `line` belongs to, up to the end of the name under the mouse: on "c" of
// "x := a.b.c + 1" it is "a.b.c", on "i" of "arr[i]" it is "arr[i]". Empty
// when no identifier is there, when a bracket does not close, or when a name
// is longer than kMaxWatchName.
AnsiString WatchExpressionAt(const AnsiString& line, int column);

// One line of a watch hint: "name = value  [ type ]".
AnsiString WatchHintLine(const AnsiString& name, const AnsiString& value, const AnsiString& type);

// How a watched name is asked of the device: a variable of the POU
// "POU.name", a global of the resource "<Resource>.name", an I/O variable by
// its own name. Members and indexes stay as they were typed.
enum class TWatchScope { Pou, Resource, IO };
AnsiString QualifyWatchName(TWatchScope scope, const AnsiString& ownerName, const AnsiString& expression);
