// Where the application code file of the current resource lives: the open
// project's folder, "<resource><version>[<device>_F<firmware>].dbc" and a
// suffix ("K": the device snapshot that online inspection reads, so that the
// next build can overwrite the file itself meanwhile).
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

// The full path for `firmwareVersion`; empty without a current resource.
AnsiString BuildAppCodeFileName(std::uint32_t firmwareVersion, const AnsiString& suffix);
// The same for the firmware version of the device run information (read from
// the device, else the project's target firmware); empty when there is none.
AnsiString GetAppCodeFileName(const AnsiString& suffix);
// The file the last build wrote: for the run information there is (the
// device the build built for), else for the project's target firmware, as
// the build names it. Asks no device, so needs no server.
AnsiString GetBuiltAppCodeFileName(const AnsiString& suffix);
// Copies the application code file to its name + suffix. False when the file
// is missing or the copy fails; a failed copy leaves no snapshot of that name
// (an older one would describe another build).
bool BackupAppCodeFile(const AnsiString& suffix);
