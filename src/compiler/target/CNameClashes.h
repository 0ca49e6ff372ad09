// The names a build's C spells at file scope from the project's names: the
// POUs, their instance types, data objects and constants, the data types with
// their macros, functions and enumeration items, the resource's globals and
// the accessors of the I/O points. IEC tells names apart that C cannot (a
// POU POINT and a data type Point, a program named like the resource, a
// project POU _Hyd_Valve and the POU Valve of library Hyd), and some spell
// as a name of the run-time library (a data type Vector as its __INIT_VECTOR)
// or of the generated code itself: each would fail the C compile in gcc's
// words far from the name, or give one object two meanings.
#pragma once

#include "code_items/RenameUses.h"
#include "sys/WinTypes.h"

#include <string_view>
#include <vector>

class TCustomXItem;
class TVarRecord;

// Reports, as a build's message on `item`, a name (`shown` as the message
// gives it) that a body would read as an ST keyword or literal (38565): a
// point TRUE would be read as the literal wherever it is named, a local IF
// as a statement. Whether it did.
bool ReportedKeywordName(const TCustomXItem* item, std::string_view name, std::string_view shown);

// The build's word on the new name of a rename, by the rules above that read
// one name alone: an ST keyword or literal (38565), a name the generated C
// would spell as the run-time library's (38481); empty when it takes it.
AnsiString BuildRefusesName(const TRenamed& what);

// Reports, on the later item, every two names of the build spelled as one
// (38552), and every name spelled as one of the run-time library's (38481)
// or of the generated code's own (38553), and every POU, data type, global
// and I/O point named alike in any letter case (38558), as are two members of
// one structure and two items of one enumeration; data types, their
// enumeration items and the points named like a keyword (ReportedKeywordName).
// The POUs' function names are the library check's (ReportedLibraryName). Reads the build's data types as
// TCompDataTypes holds them. Whether it reported any. `lists`, when given,
// holds each POU's variables list (null: none), as the caller found them.
// `constants`, when given, holds each POU's constants that are C defines
// (IsDefinedConstant, none external) in its list's order, as the caller's
// walk of the lists found them: POU i's are records [first[i], first[i + 1]).
struct TPouConstants {
  std::vector<const TVarRecord*> records;
  std::vector<std::size_t> first;
};
bool ReportedCNameClashes(const std::vector<TCustomXItem*>& pous, const std::vector<TCustomXItem*>* lists = nullptr,
                          const TPouConstants* constants = nullptr);
