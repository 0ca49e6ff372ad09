// Loading a shared library at run time under the Windows names. A name ending
// in ".dll" stands for "lib<stem>.so" in the same folder, so stored settings
// that name the Windows file keep working.
#pragma once

#include "sys/WinTypes.h"

struct TModule;
using HMODULE = TModule*;
using FARPROC = void*;

// The shared-object path a library name loads: "x/Name.dll" -> "x/libName.so";
// other names are used as given.
AnsiString LibraryFileName(const AnsiString& name);
// Loads the library with every symbol bound now and kept local to it; null on
// failure (LibraryLoadError() then says why).
HMODULE LoadLibrary(const char* name);
FARPROC GetProcAddress(HMODULE module, const char* symbol);
BOOL FreeLibrary(HMODULE module);
// The loader's text for the calling thread's last failed LoadLibrary.
AnsiString LibraryLoadError();
