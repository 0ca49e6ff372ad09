// The property viewer: the dock form that shows the properties of the item
// shown last in a property grid on one tab, and keeps per item type how the
// grid was left (name column width, focused row, open groups) in the
// environment profile, so the next item of that type opens the same way.
//
// Other names in use: IsShowingItem is also ShowsItem, RefreshEditor
// ReloadEditor; ItemSelected is ShowItem, ItemRefreshed ItemRenamed,
// PhaseClosing AppClosing, PhaseProjectOpened ProjectOpened,
// PhaseProjectClosed UpdatePages; EditorRemoved is the panel's OnRemoveEditor.
//
// The main window creates one TPropertyViewer (owner: itself, with the
// loaded-items list), docks it into its property panel and re-posts the item
// messages and project phases to it like to the other dock viewers.
#pragma once

#include <memory>

#include "ui/framework/DockForm.h"
#include "ui/framework/PropertyPanel.h"
#include "vcl/KeyCodes.h"

class TDynamicPViewEditor;
class TItfProfile;
class TLoadedItems;
class TPropertyPanel;
class TPropertyXItem;
class TTabSheet;

constexpr int PropertyViewerCaptionId = 28230;
constexpr int EnvironmentProfileTypeId = 100100;

class TPropertyModelViewer : public TDockForm {
 public:
  TPropertyModelViewer(TComponent* AOwner, TLoadedItems* loadedList);
  ~TPropertyModelViewer() override;

  TPropertyPanel* Panel() const { return FPanel.get(); }
  TLoadedItems* LoadedList() const { return FLoadedList; }

  // The panel's hooks and the grid's key event.
  virtual void EditorActivated(TDynamicPViewEditor* editor, TPropertyXItem* item);
  virtual TDynamicPViewEditor* CreateEditor(TTabSheet* sheet, ItemId item);
  virtual void EditorRemoved(TDynamicPViewEditor* editor, int typeId);
  virtual void EditorKeyDown(WORD& key, TShiftState shift);

  // Shows the item (as the show-item message does); false when it is not loaded.
  bool ShowItemById(ItemId item);
  // Focuses the row of the field id in the shown grid and opens its editor.
  void SelectField(int fieldId);
  bool IsShowingItem(ItemId item) const;
  // With `rebuild` the rows are made again, else only the values re-read.
  void RefreshEditor(bool rebuild);
  TDynamicPViewEditor* ActiveEditor() const;

  void ItemModified(TMessage& Message) override;
  void ItemRefreshed(TMessage& Message) override;
  void ItemDeleting(TMessage& Message) override;
  void ItemSelected(TMessage& Message) override;
  void PhaseClosing(TMessage& Message) override;
  void PhaseProjectOpened(TMessage& Message) override;
  void PhaseProjectClosing(TMessage& Message) override;
  void PhaseProjectClosed(TMessage& Message) override;
  void GetHelpKeyword(AnsiString& keyword) override;

  void FormActivate(TObject* Sender);

 private:
  TItfProfile* Profile() const;
  // Shows the item's tab with the row its type kept selected. The keyboard
  // follows into the new grid only with `keepFocus`: a selection made in
  // another viewer leaves the focus there.
  void ShowWithSettings(int typeId, ItemId item, bool keepFocus);

  std::unique_ptr<TPropertyPanel> FPanel;
  // While the viewer follows an item another one chose: a tab that comes to
  // the front then is the viewer's own doing, not the user's.
  bool FFollowing = false;
  TLoadedItems* FLoadedList;
  // The rows exist only once the panel has loaded the item, so the kept
  // field is selected after that.
  int FPendingFocusField = 0;
};

class TPropertyViewer : public TPropertyModelViewer {
 public:
  using TPropertyModelViewer::TPropertyModelViewer;
  // The item's own help topic, else the class name of its type.
  void GetHelpKeyword(AnsiString& keyword) override;
};
