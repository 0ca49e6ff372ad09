// Page objects of the info and work viewers, made by panel id. A panel's own
// subsystem registers its creator; until it does, the panel gets a stand-in
// page: the text pages (1104 to 1106) a memo frame with the container's
// popup, every other panel a read-only note that it is not available yet.
// The popup entries of each panel come from one table.
#pragma once

#include <functional>

#include "ui/framework/FormContainer.h"

class TCustomViewer;
class TSimpleMemo;
class TTabSheet;
class TMemo;
class TControl;
class TWinControl;

using TPanelCreator =
    std::function<TCustomViewer*(const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup)>;

// Replaces any creator of that panel; an empty one restores the stand-in.
void RegisterPanelCreator(int panelId, TPanelCreator creator);
// Forgets every creator, as before the main form registered them: each panel
// is its stand-in again.
void ReleasePanelCreators();
// The registered creator's page, or the stand-in; null for an id in neither table.
TCustomViewer* CreatePanelPage(int panelId, int itemId, TTabSheet* sheet, TPopupMenu* popup);
// The memo frame of a text page, or null when the page shows no program text.
TSimpleMemo* PageMemo(const TCustomViewer* page);
// The note of a stand-in page, or null for a page of the panel's own making.
TMemo* PlaceholderText(const TCustomViewer* page);
// The read-only note of a panel whose frame is not there yet, owned by and on `host`.
TControl* MakePlaceholderNote(int panelId, int itemId, TWinControl* host, TPopupMenu* popup);
// Adds the panel's popup entries (clear and close the active page) to the container.
void FillPanelPopup(TFormContainer* container, int panelId);
