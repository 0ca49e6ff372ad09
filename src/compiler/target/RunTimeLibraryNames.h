// The names the run-time library's headers give C at file scope, as a
// project's names are spelled in the generated C (upper case): a variable,
// POU or member of that spelling would be read as the library's macro,
// function or type. Listed at build time from the headers themselves.
#pragma once

#include "sys/WinTypes.h"

#include <string_view>
#include <vector>

class TCustomXItem;

// Whether `cName`, a name as the generated C spells it, is one of them.
bool IsRunTimeLibraryName(std::string_view cName);

// Reports, as the build's messages, each name of the build's POUs, of their
// variables, of the resource's global variables and of the members of its
// structure types that the generated C would spell as a library name; the
// number reported.
int ReportRunTimeLibraryNameClashes(const std::vector<TCustomXItem*>& pous, const std::vector<TCustomXItem*>& types);
