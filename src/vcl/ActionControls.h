// Connects the application action registry to the menu items and tool
// buttons bound to its actions.
#pragma once

// Installs the adapter (once); menu items and tool buttons call it when made.
void InstallActionControls();
