// The main menu and the main window's tool groups, as command names: the menu
// part up to the first empty text, then the tool-group part up to the next.
// "MaExportCodeFile" names no command and so builds nothing.
#pragma once

extern const char* const MenuLayoutTable[];
// The tool-group part: the entry after the menu part's end.
const char* const* MenuLayoutToolGroups();
