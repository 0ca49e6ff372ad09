// The main window's caption: product title and version, the open project and,
// while serving remote clients, the listen port; an error state replaces all
// of it with the error's text.
#pragma once

#include "core/MessageTexts.h"

// `projectName` null or empty: no project shown. `errorState` 0: no error.
AnsiString ComposeMainCaption(const char* projectName, MessageId errorState);
