// The watch list of an IEC resource: one or more watch views, each a tab of
// the page control and each holding one watch grid. Each view is one client
// of the inspection service; only the shown view's client reads, and only in
// debugger mode. The views and their rows live in the resource's watch
// entries and come back whenever the frame is built again.
//
// Other names in use: StoreViews is also called SaveViews, DeleteView(int)
// DeleteViewAt, TDataViewList::NewEntry/DeleteEntry AddView/DeleteView.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "panels/monitor/WatchViewStore.h"
#include "panels/work/PanelFrames.h"
#include "vcl/Memo.h"

class TCustomViewer;
class TCustomXItem;
class TDataWatchEditor;
class TIECResource;
class TPageControl;
class TPopupMenu;
class TTabSheet;
template <class Entry>
class TWatchVisitHistory;

// One view: its page, its grid, its inspection client and the result of
// registering that client (0 registered).
struct TDataViewEntry {
  TTabSheet* Sheet = nullptr;
  TDataWatchEditor* Editor = nullptr;
  std::int32_t ClientId = 0;
  std::int32_t ClientStatus = 0;
  // The view's name, compared exactly; the sheet's component name follows it
  // where the component rules allow (they compare without case).
  AnsiString Name;
};

// The views in page order; it owns the records, not their pages or clients.
class TDataViewList {
 public:
  TDataViewList() = default;
  ~TDataViewList();
  TDataViewList(const TDataViewList&) = delete;
  TDataViewList& operator=(const TDataViewList&) = delete;

  TDataViewEntry* NewEntry();
  // Takes a complete record in at the end.
  void Append(std::unique_ptr<TDataViewEntry> entry);
  void DeleteEntry(int index);
  TDataViewEntry* FindByName(const AnsiString& name) const;
  int Count() const { return static_cast<int>(FItems.size()); }
  TDataViewEntry* Get(int index) const;
  int IndexOf(const TDataViewEntry* entry) const;

 private:
  std::vector<TDataViewEntry*> FItems;
};

class TDataVisualizer : public TFrame, public IDataVisualizerFrame {
 public:
  TDataVisualizer(TComponent* owner, TCustomViewer* panel, TPopupMenu* containerMenu, int unused,
                  int resourceId);
  ~TDataVisualizer() override;

  TPageControl* pgViewers = nullptr;
  TPopupMenu* ContainerMenu = nullptr;
  TIECResource* Resource = nullptr;
  TDataViewEntry* ReturnEntry = nullptr;
  std::unique_ptr<TWatchVisitHistory<TDataViewEntry>> VisitHistory;
  std::unique_ptr<TDataViewList> ViewList;
  TCustomViewer* Panel = nullptr;

  // ---- views ----
  void AddView() override;
  TDataViewEntry* CreateViewPage(AnsiString name);
  AnsiString MakeViewName() const;
  TDataViewEntry* GetCurrentView() const;
  TDataViewEntry* FindViewByName(const AnsiString& name) const;
  void DeleteCurrentView();
  void DeleteView(int position);
  void pgViewersChanging(TObject* sender, bool& allowChange);
  void pgViewersChange(TObject* sender);
  void ReleaseViewClients();
  void StoreViews();
  void LoadViews();
  int ActivateView(AnsiString name);
  // Each view's rows made again from what the resource stores for it, as a
  // reopen makes them.
  void ReloadViewRows();

  // ---- reading ----
  int RefreshViews() override;
  int EnableUpdates(bool on) override;
  void MarkValuesStale(bool stale) override;
  int SetViewReading(TDataViewEntry* entry, bool active);
  int PanelClosing() { return 0; }

  // ---- rows of the shown view ----
  int AddWatchVariable(const AnsiString& name) override;
  void AddWatchRow() override;
  void DeleteWatchRow() override;
  void MoveWatchRowUp() override;
  void MoveWatchRowDown() override;

  // ---- the panel's view of the frame ----
  TControl* Control() override { return this; }
  void DeleteView() override { DeleteCurrentView(); }
  int BeforeClose() override;
  bool Closing() const { return FClosing; }
  // The panel is going while a call below still runs: nothing reaches it any more.
  void DetachPanel();
  // The resource, asked for again once the panel has gone (the project may have gone too).
  TIECResource* LiveResource() const;

 private:
  static void ViewInspectionCallback(void* context, std::int32_t clientId, const AnsiString& text,
                                     std::int32_t status, std::int32_t watchId, const std::uint8_t* bytes);
  std::vector<AnsiString> ViewNames() const;
  bool FClosing = false;
  int FResourceId = 0;
};

// What the panel holds: the frame, which outlives it while a call that runs
// pending messages is still under way in the frame (the panel may be closed
// by such a message).
class TDataVisualizerPage : public TFrame, public IDataVisualizerFrame {
 public:
  TDataVisualizerPage(TComponent* owner, TCustomViewer* panel, TPopupMenu* containerMenu, int resourceId);
  ~TDataVisualizerPage() override;
  TDataVisualizer* Visualizer() const { return FFrame; }

  TControl* Control() override { return this; }
  void AddView() override;
  void DeleteView() override;
  void AddWatchRow() override;
  void DeleteWatchRow() override;
  void MoveWatchRowUp() override;
  void MoveWatchRowDown() override;
  int EnableUpdates(bool on) override;
  int RefreshViews() override;
  int BeforeClose() override;
  int AddWatchVariable(const AnsiString& name) override;
  void MarkValuesStale(bool stale) override { FFrame->MarkValuesStale(stale); }

 private:
  TDataVisualizer* FFrame;
};

// The watch list of the panel that shows it; null when the panel has none.
TDataVisualizer* DataVisualizerOf(TCustomViewer* panel);

// `program` renamed from `from` to `to`: every watch path through it follows,
// in the views its resource stores and in the rows of `open`, the watch list
// shown (null for none), whose next store then keeps the new name.
void FollowProgramRenameIntoWatches(TDataVisualizer* open, TCustomXItem* program, const AnsiString& from,
                                    const AnsiString& to);
// The same for a name of the resource `owner` (a global, an I/O point) or of
// its program `through` (a variable): see RenameWatchedName.
void FollowRenameIntoWatches(TDataVisualizer* open, TCustomXItem* owner, const AnsiString& through,
                             const AnsiString& from, const AnsiString& to, bool more);
// Any rename's rules for the paths and the types the views of the resource
// `owner` store: see RenameWatchedPaths.
void FollowRenameIntoWatches(TDataVisualizer* open, TCustomXItem* owner, const TWatchPathRule& path,
                             const TWatchTypeRule& type);
