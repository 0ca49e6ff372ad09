// The environment context file: the user's environment preferences (the root
// of type 100100) in the application-data folder, named after the product.
// The main form's model layer offers these under its own names
// (GetEnvironmentFileName, LoadEnvironmentContext); they touch no form.
#pragma once

#include "core/MessageTexts.h"

#include <ctime>

class TAppProfileModel;

// The loaded environment preferences (the root of type 100100), or null.
TAppProfileModel* EnvironmentPreferences();

// The full path of the context file: the application-data folder, the product
// name with blanks as underscores and the extension of the preferences' file
// class; "" when the folder cannot be obtained.
AnsiString EnvironmentContextFileName();

// Brings the preferences into the loaded-items list: -1 when already there;
// 0 loaded, or created and written when the file was missing; 15222 when the
// file cannot be read or its root is not the preferences (nothing is kept);
// 15471 with an empty name (defaults in memory only); otherwise the write
// error of the new file, the defaults staying in memory.
MessageId LoadEnvironmentContextFile(AnsiString fileName);

// Writes the loaded preferences to the context file; 0, 15471 without a file
// name or preferences, or the write error.
MessageId SaveEnvironmentContextFile();

// The environment's server list as its first start lays it out (the default
// server and its drivers), made and written when the preferences hold none;
// later starts read it from the file. Whatever needs the list before the
// start is done (the port switch) lays it out here first, as the start would.
void LayOutEnvironmentServers();

// The name a refused (damaged) context is set aside under:
// "<name>.damaged-<YYYYMMDD-HHMMSS>", numbered when that is taken.
AnsiString DamagedContextName(const AnsiString& fileName, std::time_t when);

// Starting over after a refused context: the refused file is set aside under
// DamagedContextName (its name in `keptAs`) rather than deleted, and the
// defaults are created and written. The load's result; the rename's failure
// is logged and the old file then stays where it is untouched.
MessageId RecreateEnvironmentContextFile(const AnsiString& fileName, AnsiString* keptAs = nullptr);

// The start-up step: loads the context and, when the file is refused, asks
// (naming the file) whether to start over with the defaults, Yes being the
// default that a hidden start takes; then says where the damaged file was
// kept. 0 to go on (a context that could not be written is logged and the
// defaults stay in memory); -1 when the start must end, after the refusal
// naming the file (39218) has been shown.
int StartEnvironmentContext();
