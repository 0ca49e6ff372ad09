// The memory table and identification lines that end a successful build in
// the Console panel.
#pragma once

#include "sys/WinTypes.h"

struct TCompilerInfo;

// Reports the table (four columns with addresses and sizes in full mode, the
// two application percentages otherwise), then the vendor and project CRC in
// full mode, the program identifier and CRC, the application line and the
// name of the generated file (the last part of `codeFileBasePath`), unless
// the build stood and `written` is false. The bootloader counts as fully
// used: its `used` is set to its `avail`.
void WriteCompileReport(TCompilerInfo& info, const AnsiString& codeFileBasePath, bool written = true);
