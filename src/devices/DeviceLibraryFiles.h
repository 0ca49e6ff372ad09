// The device-family files on disk: seeding the application data folder from
// the copies staged beside the program, and the start-up load and check.
#pragma once

#include "sys/WinTypes.h"

// For every device-library file class (0 and 1), copies
// `stagedFolder`/<product><ext> into `targetFolder` when the target lacks it
// (SeedFile: a half-written copy is never taken for the library, and a second
// program seeding at once does no harm). An existing file is never
// overwritten. 0, or 35119 when a file is missing and has no staged copy, or
// 39200 naming the file and the reason when it cannot be written.
int SeedDeviceLibraryFiles(const AnsiString& stagedFolder, const AnsiString& targetFolder);
// Copies each firmware image of `stagedFolder`/<family>/ into
// `targetFolder`/<family>/ when the target lacks it, as SeedFile makes it;
// an existing file is never overwritten and a copy that fails is
// only logged. The number of images copied.
int SeedFirmwareImages(const AnsiString& stagedFolder, const AnsiString& targetFolder);
// The same for the files of the run-time library (`stagedFolder`, flat) into
// `targetFolder`, created when anything is copied. The number of files copied.
int SeedRuntimeLibrary(const AnsiString& stagedFolder, const AnsiString& targetFolder);
// The same between the program's Devices/ and the application data Devices/
// (created), then the firmware images of the program's firmwares/ into the
// application data firmwares/ and the run-time library of the program's
// cdef/ into the application data cdef/.
int SeedDeviceLibraryFiles();

// Loads the device-library files of `folder` into the loaded items, each in the
// form it is stored in (plain or packed). 0 or the first load's message id.
int LoadDeviceLibraryFiles(const AnsiString& folder);

// Start-up: seeds, loads, registers the library's look-ups and runs the check
// (CheckDeviceLibrary). 0 lets start-up go on; anything else is shown and ends
// the program.
int StartDeviceLibrary();
