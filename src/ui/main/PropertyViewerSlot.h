// The property viewer's place in the main window. The main window asks this
// one function for the dock form it docks into its property site; until the
// property viewer itself is built, the form made here is an empty dock form
// that says so.
#pragma once

class TComponent;
class TDockForm;

// A new property viewer owned by `owner` (the main form).
TDockForm* CreatePropertyViewer(TComponent* owner);
