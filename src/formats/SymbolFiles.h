// The symbol files a link leaves (functions ".fsy", data and script symbols
// ".osy"): lines "name = 0xADDRESS size", sorted by name in byte order, and
// the lookups over them as loaded into string lists.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

class TStrings;
class TStringList;

// Binary search by name (case-sensitive, byte order); -1 when absent, when a
// probed line is no symbol line or when the found line's value cannot be read.
std::int32_t FindSymbolAddress(const TStrings* list, const AnsiString& name);

// Reads "0xADDRESS size" after the line's first " = " (18 characters at most).
// 0 when at least the address was read (size 0 when it is missing, else its
// low 16 bits); -1 when the line holds no " = " (outputs untouched) or no address.
int ParseSymbolValue(const AnsiString& line, std::int32_t& address, std::uint16_t& size);

// The trimmed name before the first " = "; empty (address -1) without one.
// An unreadable value gives the name with address -1.
AnsiString SplitSymbolLine(const AnsiString& line, std::int32_t& address, std::uint16_t& size);

// Runs orv-symmap on the link map through a generated batch file beside it
// and loads the ".fsy" and ".osy" it writes into the two lists. 0, or with
// both lists untouched: the runner's 35016/35017/35018 (35017 naming
// orv-symmap when it could not be started), the batch file's refusal or
// write failure (SaveBatchFile), or 35003 naming a symbol file
// that cannot be read after the tool ended with 0.
int ExtractMapSymbols(AnsiString mapFile, TStringList* functionList, TStringList* objectList);

// Where ExtractMapSymbols finds orv-symmap: the program's folder unless a
// test names another path (empty restores the default).
void SetSymbolMapToolPath(const AnsiString& path);
