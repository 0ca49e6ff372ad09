// The names the run-time library's headers give C at file scope: a
// variable, POU or member spelled as one of them (upper case, as a project's
// names are in the generated C) would be read as the library's macro,
// function or type, and so would a name the build makes of a project's name
// (a data type's __INIT_<name>). Listed at build time from the headers
// themselves.
#pragma once

#include "sys/WinTypes.h"

#include <string_view>

class TCustomXItem;

// Whether `cName`, a name as the generated C spells it, is one of them.
bool IsRunTimeLibraryName(std::string_view cName);

// The build's message (38481) for a name of a POU (`pou`) or of a variable
// or member that the generated C would spell as a library name; empty for
// any other name.
AnsiString LibraryNameText(const TCustomXItem* item, std::string_view name, bool pou);

// Reports, as a build's message on `item`, a name of a POU (`pou`: its C
// function's name, with its library's namespace) or of a variable or member
// that the generated C would spell as a library name; whether it did.
bool ReportedLibraryName(const TCustomXItem* item, std::string_view name, bool pou);
