// Access to an application data folder that the start-up has just created.
#pragma once

#include "sys/WinTypes.h"

// Makes `folder` writable for the data it will hold: 0 on success, else -1;
// the start-up turns a failure into 15361 ("Fail initializing application
// folders") and stops.
//
// On Linux the data folders belong to the user who runs the program; they are
// never opened to other users. The folder must be a directory (not a symbolic
// link) owned by the current user; its owner gets read, write and search
// rights, and group and world write rights are taken away. A folder already in
// that state is left as it is.
int GrantUsersFolderAccess(const AnsiString& folder);
