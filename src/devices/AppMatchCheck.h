// Before online inspection reads the device at the addresses of an
// application code file's symbols, the file must describe the application
// the connected device runs, and the project must not have changed since.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

// The file's header against the device run information; 0 or the first
// difference (35169-35174, 35176), 35114, 35086 or the load error. `projectCrc`
// becomes the file's prj_crc on success, else 0.
int CompareAppCodeWithDevice(const AnsiString& fileName, std::int32_t& projectCrc);
// The same, then the project CRC against the project's current one (35175).
int CheckAppAgainstDevice(const AnsiString& fileName);
// Whether the caller may go on: differences of the program content are told
// and accepted, differences of the target or the project are asked about
// (No, and every difference when silent, stops), errors stop silently.
bool ConfirmAppMatchesDevice(const AnsiString& fileName, bool silent);
