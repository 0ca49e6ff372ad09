// The script files the script command runs and the packing command writes:
// plain Lua text, or the ".lcf" form, in which the whole file is one
// scrambled text.
#pragma once

#include "sys/WinTypes.h"

#include <string>

// True for a path whose extension is ".lcf", in any case.
bool IsPackedScriptFile(const AnsiString& path);

// The script a file's bytes hold. The ".lcf" form counts the bytes before the
// first zero and descrambles them (bytes that are no scrambled text give an
// empty script); plain text is UTF-8 unless a byte-order mark says otherwise
// or its bytes are no UTF-8 (then 1252), each line then followed by CR LF.
AnsiString ScriptFileText(const std::string& bytes, bool packed);
// The first line (from 1) of a plain UTF-8 script with letters the program's
// texts (Windows-1252) cannot hold, which ScriptFileText gives as "?"; 0 for
// none, and for bytes that are no UTF-8.
std::size_t FirstLineOfUnheldLetters(const std::string& bytes);

// The ".lcf" bytes of a script, which ScriptFileText reads back to it.
std::string PackedScriptFile(const AnsiString& text);
