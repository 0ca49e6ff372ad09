// Puts the C, ST and documentation editors on the POU editor's pages in place
// of its read-only stand-ins; the main window calls it once at start-up.
#pragma once

void RegisterPouPageEditors();
