// The pages of the variable grids: panel 2103 (the global variables of the
// current resource) and the Variables page of the POU editor.
#pragma once

void RegisterVariablePanels();
