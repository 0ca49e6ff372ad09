// What the program adds to every script state beyond the host's own globals:
// the host-function table for the states that run scripts, and the user-panel
// functions, which the GUI provides when there is one.
#pragma once

#include "lua/LuaHost.h"

// The GUI's registrar of openUserPanel, getUserPanelStatus and closeUserPanel.
void SetUserPanelRegistrar(TLuaGlobalsExtension registrar);
