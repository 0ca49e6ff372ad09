// The constant tables of the work panels (the work viewer's pages, 2101 to
// 2112) and the info panels (the information viewer's pages, 1101 to 1106),
// with the look-ups the program makes in them.
//
// Other names in use: WorkPanelTable is also WorkPanelDefs, InfoPanelTable
// InfoPanelDefs, ActionNameForPanelId WorkPanelActionName.
#pragma once

#include "ui/framework/FormContainer.h"

// Twelve rows and the end row.
extern const PanelDef WorkPanelTable[13];
// Six rows and the end row.
extern const PanelDef InfoPanelTable[7];

// The panel that shows items of the type; 0 when no row lists it.
int WorkPanelIdForItemType(int typeId);
// The row's action-set name (exact copy); empty when no row has the id.
AnsiString ActionNameForPanelId(int panelId);
// The row whose action-set name equals the text, compared with case; 0 when none.
int PanelIdForActionName(const AnsiString& name);
// The row of a panel id in either table; null when none.
const PanelDef* FindPanelDef(int panelId);

// Makes the project model's panel look-up answer from the work-panel table.
void InstallWorkPanelLookup();
