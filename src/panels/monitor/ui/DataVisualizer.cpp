/*
 * Keeps the tabs of a resource's watch list in step with two other things: the records in ViewList
 * and the clients of the inspection service. The constructor builds the views from the resource's
 * stored entries, tab events move reading from one client to the next, and StoreViews writes all
 * views back. A rename goes the same way round: store the shown rows, rewrite the stored texts,
 * reload the rows. Calls on the inspection service may let messages run that close the panel, so
 * code after them checks FClosing, and TDataVisualizerPage wraps its commands in a release scope
 * that keeps the frame alive until they return.
 */
#include "panels/monitor/ui/DataVisualizer.h"

#include <QtGlobal>

#include "code_items/DataView.h"
#include "code_items/IECResource.h"
#include "comm/device/VarsInspector.h"
#include "core/AppActionRegistry.h"
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "items/LoadedItems.h"
#include "panels/monitor/WatchViewStore.h"
#include "panels/monitor/ui/DataWatchEditor.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/WorkPanels.h"
#include "vcl/ComCtrls.h"
#include "vcl/DeferredRelease.h"

namespace {

constexpr int kWatchPage = 1103;
// A name given to watch that names nothing to read, or comes with no view
// to take it.
constexpr MessageId kNotAVariableToWatch = 43800;
constexpr MessageId kNoViewForVariable = 43801;
constexpr int kDebuggerModeAction = 0x10000026;

// Asked of the registry at each use and not kept, so every tab switch sees the mode as it is then.
bool DebuggerMode() { return GetAppActionRegistry()->IsChecked(kDebuggerModeAction); }

}  // namespace

// ---- view list --------------------------------------------------------------------------------

TDataViewList::~TDataViewList() {
  while (!FItems.empty()) DeleteEntry(0);
}

// The list owns the blank record at once, with no page, grid or client yet. CreateViewPage goes
// through Append instead, which takes a finished one.
TDataViewEntry* TDataViewList::NewEntry() {
  FItems.push_back(new TDataViewEntry());
  return FItems.back();
}

// Ownership passes to the list, whose DeleteEntry or destructor frees the record. A null is
// dropped.
void TDataViewList::Append(std::unique_ptr<TDataViewEntry> entry) {
  if (entry) FItems.push_back(entry.release());
}

// Frees the record only: its client must be unregistered first, since the service holds the
// record's address, and the page is the caller's to delete. Later records move down, so with three
// views, deleting index 1 makes the old index 2 the new 1.
void TDataViewList::DeleteEntry(int index) {
  if (index < 0 || index >= Count()) return;
  delete FItems[static_cast<std::size_t>(index)];
  FItems.erase(FItems.begin() + index);
}

TDataViewEntry* TDataViewList::FindByName(const AnsiString& name) const {
  for (TDataViewEntry* e : FItems)
    if (e && e->Name == name) return e;
  return nullptr;
}

// Null for an index out of range, which lets callers ask again for a position after messages have
// run and compare the result.
TDataViewEntry* TDataViewList::Get(int index) const {
  return index >= 0 && index < Count() ? FItems[static_cast<std::size_t>(index)] : nullptr;
}

int TDataViewList::IndexOf(const TDataViewEntry* entry) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[static_cast<std::size_t>(i)] == entry) return i;
  return -1;
}

// ---- frame ------------------------------------------------------------------------------------

TDataVisualizer::TDataVisualizer(TComponent* owner, TCustomViewer* panel, TPopupMenu* containerMenu, int unused,
                                 int resourceId)
    : TFrame(owner), ContainerMenu(containerMenu), Panel(panel) {
  (void)unused;
  SetName("frDataVisualizer");
  SetBounds(0, 0, 400, 203);
  // The handlers are attached before any page exists, so they can run while views are loading and
  // must cope with a page that has no record yet.
  pgViewers = new TPageControl(this);
  pgViewers->SetName("pgViewers");
  pgViewers->SetParent(this);
  pgViewers->SetAlign(alClient);
  pgViewers->OnChanging = [this](TObject* sender, bool& allow) { pgViewersChanging(sender, allow); };
  pgViewers->OnChange = [this](TObject* sender) { pgViewersChange(sender); };
  // The id is kept beside the pointer because LiveResource looks the resource up again once the
  // frame is closing. Id 0, or an item of another type, leaves Resource null: the views then work
  // but are not stored.
  FResourceId = resourceId;
  Resource = dynamic_cast<TIECResource*>(resourceId ? FindItemById(resourceId) : nullptr);
  // Must exist before LoadViews, which appends each finished view to it.
  ViewList = std::make_unique<TDataViewList>();
  LoadViews();
  // At most the shown view reads: the others wait until they are shown.
  TDataViewEntry* shown = GetCurrentView();
  for (int i = 0; i < ViewList->Count(); ++i)
    if (TDataViewEntry* e = ViewList->Get(i); e && e != shown) SetViewReading(e, false);
  // Made last: while the views load, the history is still null and pgViewersChanging records no
  // visits.
  VisitHistory = std::make_unique<TWatchVisitHistory<TDataViewEntry>>();
}

TDataVisualizer::~TDataVisualizer() {
  // The order matters. FClosing comes first so that the tab handler and LiveResource see the
  // closing state; the clients go before the records whose addresses they hold; the views are
  // stored while the list still exists.
  FClosing = true;
  ReleaseViewClients();
  StoreViews();
  ViewList.reset();
  VisitHistory.reset();
}

int TDataVisualizer::BeforeClose() {
  PanelClosing();
  return 0;
}

void TDataVisualizer::DetachPanel() {
  FClosing = true;
  // Each editor was given its own copy of the panel pointer in CreateViewPage, so clearing the
  // frame's alone would leave the grids pointing at a panel that is gone.
  Panel = nullptr;
  if (ViewList)
    for (int i = 0; i < ViewList->Count(); ++i)
      if (TDataViewEntry* e = ViewList->Get(i); e && e->Editor) e->Editor->Panel = nullptr;
}

std::vector<AnsiString> TDataVisualizer::ViewNames() const {
  std::vector<AnsiString> names;
  if (ViewList)
    for (int i = 0; i < ViewList->Count(); ++i)
      if (TDataViewEntry* e = ViewList->Get(i)) names.push_back(e->Name);
  return names;
}

AnsiString TDataVisualizer::MakeViewName() const { return MakeWatchViewName(ViewNames()); }

// Nothing is stored here; the new view reaches the resource with the next StoreViews.
void TDataVisualizer::AddView() { CreateViewPage(MakeViewName()); }

void TDataVisualizer::ViewInspectionCallback(void* context, std::int32_t, const AnsiString& text,
                                             std::int32_t status, std::int32_t watchId, const std::uint8_t*) {
  // The context is the record passed to RegisterClient. A value that arrives before the grid has
  // been made finds Editor null and is dropped.
  auto* entry = static_cast<TDataViewEntry*>(context);
  if (entry && entry->Editor) entry->Editor->ApplyReadValue(status, watchId, text);
}

TDataViewEntry* TDataVisualizer::CreateViewPage(AnsiString name) {
  // The record joins the list only once its page, client and grid exist, so
  // every listed view is whole whatever fails on the way.
  auto entry = std::make_unique<TDataViewEntry>();
  entry->Name = name;
  TTabSheet* sheet = nullptr;
  bool registered = false;
  TVarsInspector* inspector = GetVarsInspector();
  try {
    sheet = new TTabSheet(pgViewers);
    sheet->SetPageControl(pgViewers);
    sheet->SetAlign(alClient);
    sheet->SetName(name);  // best effort: the view's name is the record's
    sheet->SetCaption(name);
    entry->Sheet = sheet;
    // The record is not listed yet, so GetCurrentView finds none for this page and a change
    // handler run from here returns early.
    pgViewers->SetActivePage(sheet);
    // The record's heap address serves as the callback context. It stays the same when ownership
    // moves to the list below.
    entry->ClientStatus = inspector->RegisterClient(
        entry->ClientId, TInspectValueEvent::Function(&TDataVisualizer::ViewInspectionCallback, entry.get()));
    // Set once the call has returned, whatever its status: a refused registration is also undone
    // if a later step throws.
    registered = true;
    // Nothing is read outside debugger mode, also before the page first shows.
    if (entry->ClientStatus == 0 && !DebuggerMode()) inspector->SetClientActive(entry->ClientId, false);
    entry->Editor = new TDataWatchEditor(sheet, Panel, ContainerMenu, 0, 0, entry->ClientId, Resource);
  } catch (...) {
    // The client has to go before the exception leaves this function, because unwinding frees the
    // record that its callback points to.
    if (registered) inspector->UnregisterClient(entry->ClientId);
    delete sheet;
    throw;
  }
  TDataViewEntry* added = entry.get();
  ViewList->Append(std::move(entry));
  return added;
}

TDataViewEntry* TDataVisualizer::GetCurrentView() const {
  TTabSheet* page = pgViewers ? pgViewers->ActivePage() : nullptr;
  if (!page || !ViewList) return nullptr;
  // Matched by page pointer, not by position, so a page whose record is not listed gives null
  // instead of a neighbour's view.
  for (int i = 0; i < ViewList->Count(); ++i)
    if (TDataViewEntry* e = ViewList->Get(i); e && e->Sheet == page) return e;
  return nullptr;
}

TDataViewEntry* TDataVisualizer::FindViewByName(const AnsiString& name) const {
  return ViewList ? ViewList->FindByName(name) : nullptr;
}

// ---- switching and deleting -------------------------------------------------------------------

void TDataVisualizer::pgViewersChanging(TObject*, bool&) {
  TReleaseScope scope;
  TDataViewEntry* entry = GetCurrentView();
  if (!entry) return;
  // The view being left stops reading before the other page is shown, which keeps at most one
  // client active.
  GetVarsInspector()->SetClientActive(entry->ClientId, false);
  if (VisitHistory) VisitHistory->Leave(entry);
}

void TDataVisualizer::pgViewersChange(TObject*) {
  TReleaseScope scope;
  TDataViewEntry* entry = GetCurrentView();
  if (!entry || FClosing) return;
  GetVarsInspector()->SetClientActive(entry->ClientId, DebuggerMode());
  // The call above may have let messages run and the panel close; the grid and the resource are
  // then left alone.
  if (FClosing) return;
  entry->Editor->UpdateCommandStates(true);
  if (Resource) {
    // LoadViews passes this name to ActivateView, so a rebuilt frame opens on the same tab.
    Resource->OpenedViewName = entry->Name;
    StoreViews();
  }
}

void TDataVisualizer::DeleteCurrentView() {
  // The last view is never deleted: the frame keeps at least one tab, and only the visit history
  // is emptied.
  if (pgViewers->PageCount() == 1) {
    if (VisitHistory) VisitHistory->Clear();
    return;
  }
  if (TDataViewEntry* entry = GetCurrentView()) {
    // Also a client whose registration was refused half-way: should it exist,
    // its values must not reach a view that is gone. An unknown id changes nothing.
    GetVarsInspector()->UnregisterClient(entry->ClientId);
    if (VisitHistory) VisitHistory->Forget(entry);
  }
  if (FClosing) return;
  TTabSheet* active = pgViewers->ActivePage();
  // Taken before the switch below, so it still names the page to delete. With three tabs and the
  // middle one active, t is 1, and DeleteView(1) removes that page although the neighbour is
  // active by then.
  const int t = active ? active->PageIndex() : 0;
  const int neighbour = WatchNeighbourTab(t, pgViewers->PageCount());
  if (TTabSheet* next = pgViewers->Pages(neighbour)) pgViewers->SetActivePage(next);
  DeleteView(t);
}

void TDataVisualizer::DeleteView(int position) {
  if (!ViewList) return;
  // One position serves both the pages and the records, so the two must stay in the same order.
  // CreateViewPage keeps this by adding to the end of both.
  TTabSheet* sheet = pgViewers->Pages(position);
  TDataViewEntry* entry = ViewList->Get(position);
  // The history holds plain pointers, so the record must leave it before being freed.
  // DeleteCurrentView has done this already, but its switch to the neighbour may have entered the
  // record again.
  if (entry && VisitHistory) VisitHistory->Forget(entry);
  ViewList->DeleteEntry(position);
  delete sheet;
  StoreViews();
  try {
    // Goes back to the view visited last. With no history the neighbour chosen by
    // DeleteCurrentView stays active, and a failed switch is dropped so that the steps below still
    // run.
    ReturnEntry = VisitHistory ? VisitHistory->Last() : nullptr;
    if (ReturnEntry && ReturnEntry->Sheet) pgViewers->SetActivePage(ReturnEntry->Sheet);
  } catch (...) {
    ReturnEntry = nullptr;
  }
  // Called directly so that the view now shown starts reading and its name is stored even if the
  // page control raised no event. The handler does not use the sender.
  pgViewersChange(nullptr);
}

void TDataVisualizer::ReleaseViewClients() {
  if (!ViewList) return;
  TVarsInspector* inspector = ExistingVarsInspector();
  if (!inspector) return;
  // The records stay in the list: the destructor still needs them for StoreViews.
  for (int i = 0; i < ViewList->Count(); ++i) {
    TDataViewEntry* e = ViewList->Get(i);
    if (!e) continue;
    inspector->SetClientActive(e->ClientId, false);
    inspector->UnregisterClient(e->ClientId);
  }
}

// ---- storing and loading ----------------------------------------------------------------------

TIECResource* TDataVisualizer::LiveResource() const {
  if (!FClosing || !Resource) return Resource;
  // While closing, the old pointer is only tested for null and never followed. A resource that has
  // gone gives null here, and StoreViews then does nothing.
  return dynamic_cast<TIECResource*>(FResourceId ? FindItemById(FResourceId) : nullptr);
}

void TDataVisualizer::StoreViews() {
  TIECResource* resource = LiveResource();
  if (!resource) return;
  // The stored entries are replaced as a whole, in list order, so deleted views vanish and
  // LoadViews rebuilds the tabs in the same order.
  resource->ClearWatchVars();
  if (!ViewList) return;
  for (int i = 0; i < ViewList->Count(); ++i) {
    TDataViewEntry* e = ViewList->Get(i);
    if (!e || !e->Editor) continue;
    WatchStoredGrid grid;
    e->Editor->CollectStoredGrid(grid);
    resource->AddWatchVar(StoredWatchSelectedLine(e->Editor->CurrentRowIndex), e->Name, BuildWatchNamesText(grid),
                          BuildWatchConfigText(grid));
  }
}

void TDataVisualizer::LoadViews() {
  // With no resource or nothing stored, one empty view is made, so the frame always starts with a
  // tab.
  if (!Resource || Resource->GetWatchVars().empty()) {
    CreateViewPage(MakeViewName());
    return;
  }
  struct Stored {
    std::uint16_t line = 0;
    AnsiString name, names, config;
  };
  // Everything is copied out first. If the page switch in ActivateView runs pgViewersChange,
  // StoreViews rewrites the resource's entries from grids that are still empty; the rows below
  // then come from these copies.
  std::vector<Stored> stored;
  for (int i = 0;; ++i) {
    Stored s;
    if (Resource->GetWatchVar(i, s.line, s.name, s.names, s.config) != 0) break;
    stored.push_back(std::move(s));
  }
  std::vector<TDataViewEntry*> views;
  for (const Stored& s : stored) {
    bool renamed = false;
    // ViewNames grows with each page made, so a name is checked against the views before it. If
    // two stored views are both called "A", the first keeps the name and the second gets another.
    const AnsiString name = UsableWatchViewName(s.name, ViewNames(), &renamed);
    if (renamed) qInfo("watch list: a stored view repeats the name \"%s\"; it shows as %s", s.name.c_str(), name.c_str());
    views.push_back(CreateViewPage(name));
  }
  // A name that matches no view changes nothing, and the page created last stays in front.
  ActivateView(Resource->OpenedViewName);
  // Views pair with their entries by position: a renamed view keeps its rows.
  for (std::size_t i = 0; i < stored.size(); ++i) {
    TDataViewEntry* e = views[i];
    if (!e || !e->Editor) continue;
    e->Editor->LoadRows(stored[i].names, stored[i].config);
    e->Editor->UpdateCommandStates(true);
    e->Editor->SelectRowByIndex(stored[i].line);
  }
}

void TDataVisualizer::ReloadViewRows() {
  TIECResource* resource = LiveResource();
  if (!resource || !ViewList) return;
  // Pairs by name, unlike LoadViews: the caller has just stored the views under the names they
  // show, so these match exactly. A view without a stored entry keeps its rows.
  for (const auto& stored : resource->GetWatchVars()) {
    TDataViewEntry* e = FindViewByName(stored->ViewName);
    if (!e || !e->Editor) continue;
    e->Editor->ReloadRows(stored->InsertedVars, stored->ViewConfig);
    e->Editor->UpdateCommandStates(true);
    e->Editor->SelectRowByIndex(stored->SelectedLine);
  }
}

void FollowProgramRenameIntoWatches(TDataVisualizer* open, TCustomXItem* program, const AnsiString& from,
                                    const AnsiString& to) {
  // A program is its resource's: another resource's paths name its own.
  FollowRenameIntoWatches(open, program ? program->FindParentOfType(kIECResourceType) : nullptr, AnsiString(), from, to,
                          true);
}

void FollowRenameIntoWatches(TDataVisualizer* open, TCustomXItem* owner, const AnsiString& through,
                             const AnsiString& from, const AnsiString& to, bool more) {
  // The empty type rule means that only paths change. Without an owner there is no name to build
  // the rule from, and nothing happens.
  if (owner) FollowRenameIntoWatches(open, owner, WatchedNameRule(owner->Name, through, from, to, more), {});
}

void FollowRenameIntoWatches(TDataVisualizer* open, TCustomXItem* owner, const TWatchPathRule& path,
                             const TWatchTypeRule& type) {
  auto* resource = dynamic_cast<TIECResource*>(owner);
  if (!resource) return;
  // The rows as shown are what the resource holds, down to the last edit.
  if (open && open->LiveResource() == resource) open->StoreViews();
  // Collected with |= and not ||, which would stop calling RenameWatchedPaths after the first hit
  // and leave the other views with the old name.
  bool renamed = false;
  for (const auto& view : resource->WatchVars) renamed |= RenameWatchedPaths(view->InsertedVars, view->ViewConfig, path, type);
  // The older form of the views, which a project file may still carry.
  for (int k = 0; k < resource->GetChildCount(); ++k)
    if (auto* views = dynamic_cast<TDataView*>(resource->GetChild(k))) {
      bool changed = false;
      // This older form has only a name for each variable, so an empty text takes the place of the
      // view configuration.
      AnsiString none;
      for (const auto& view : views->Views)
        for (const auto& var : view->Vars) changed |= RenameWatchedPaths(var->Name, none, path, {});
      if (changed) views->SetModified(true);
    }
  // Concerns the current form alone; containers of the older form were marked as modified above
  // and have no rows to reload.
  if (!renamed) return;
  resource->SetModified(true);
  // Without the reload the grids would keep the old names, and the next StoreViews would write
  // them back over the renamed entries.
  if (open && open->LiveResource() == resource) open->ReloadViewRows();
}

int TDataVisualizer::ActivateView(AnsiString name) {
  TDataViewEntry* entry = FindViewByName(name);
  if (!entry) return 0;
  pgViewers->SetActivePage(entry->Sheet);
  // Set here as well as in the tab handler, since activating a page that is already in front need
  // not raise a change. The result is 0 even for an unknown name.
  SetViewReading(entry, DebuggerMode());
  return 0;
}

// ---- reading ----------------------------------------------------------------------------------

int TDataVisualizer::RefreshViews() {
  if (!ViewList) return 0;
  for (int i = 0; i < ViewList->Count() && !FClosing; ++i)
    if (TDataViewEntry* e = ViewList->Get(i); e && e->Editor) e->Editor->RebuildRows();
  return 0;
}

int TDataVisualizer::EnableUpdates(bool on) {
  if (!ViewList) return 0;
  TDataViewEntry* current = GetCurrentView();
  for (int i = 0; i < ViewList->Count(); ++i) {
    TDataViewEntry* e = ViewList->Get(i);
    if (!e) continue;
    // Only the shown view reads, yet every grid learns the state. With three views, the second
    // shown and on true, the clients get false, true, false, while all three grids are set online.
    SetViewReading(e, on && e == current);
    // Switching a client may wait for a reply while messages run.
    if (FClosing || !ViewList || ViewList->Get(i) != e) return 0;
    if (e->Editor) e->Editor->SetRowsOnline(on);
  }
  return 0;
}

void TDataVisualizer::MarkValuesStale(bool stale) {
  if (!ViewList) return;
  for (int i = 0; i < ViewList->Count(); ++i)
    if (TDataViewEntry* e = ViewList->Get(i); e && e->Editor) e->Editor->SetValuesStale(stale);
}

int TDataVisualizer::SetViewReading(TDataViewEntry* entry, bool active) {
  // Does not look at debugger mode itself; callers pass a value that already takes it into
  // account.
  if (entry) GetVarsInspector()->SetClientActive(entry->ClientId, active);
  return 0;
}

// ---- rows of the shown view -------------------------------------------------------------------

int TDataVisualizer::AddWatchVariable(const AnsiString& name) {
  // DataVisualizerOf hands out this frame directly, so the call may arrive without the scope that
  // TDataVisualizerPage opens.
  TReleaseScope scope;
  TDataViewEntry* e = GetCurrentView();
  if (!e || !e->Editor) return kNoViewForVariable;
  // Checked before the row is added, so a refused duplicate leaves the grid as it was.
  if (e->Editor->RefuseDuplicate(name, nullptr)) return kFailureReported;
  // A name that is no variable of the project keeps its row, which says
  // so and may be edited into one; the caller learns that nothing is read.
  return e->Editor->AddVariableRow(name, true, true) == 0 ? 0 : kNotAVariableToWatch;
}

void TDataVisualizer::AddWatchRow() {
  // Like the row commands below, acts on the shown view's grid and does nothing when there is
  // none.
  if (TDataViewEntry* e = GetCurrentView(); e && e->Editor) e->Editor->RequestAddRow();
}

void TDataVisualizer::DeleteWatchRow() {
  if (TDataViewEntry* e = GetCurrentView(); e && e->Editor) e->Editor->DeleteWatchRow();
}

void TDataVisualizer::MoveWatchRowUp() {
  if (TDataViewEntry* e = GetCurrentView(); e && e->Editor) e->Editor->RequestMoveRowUp();
}

void TDataVisualizer::MoveWatchRowDown() {
  if (TDataViewEntry* e = GetCurrentView(); e && e->Editor) e->Editor->RequestMoveRowDown();
}

// ---- the panel's frame ------------------------------------------------------------------------

TDataVisualizerPage::TDataVisualizerPage(TComponent* owner, TCustomViewer* panel, TPopupMenu* containerMenu,
                                         int resourceId)
    : TFrame(owner), FFrame(new TDataVisualizer(this, panel, containerMenu, 0, resourceId)) {
  FFrame->SetParent(this);
  FFrame->SetAlign(alClient);
}

TDataVisualizerPage::~TDataVisualizerPage() {
  // Below a call that lets messages run, the frame is still in use: it goes
  // once that call has returned, its views stored then.
  if (FFrame && InReleaseScope()) {
    // Detaching comes first so that the call still running finds FClosing set and no panel.
    // Outside a release scope this branch is skipped and the frame goes with the page that owns
    // it.
    FFrame->DetachPanel();
    ReleaseLater(FFrame);
  }
  FFrame = nullptr;
}

void TDataVisualizerPage::AddView() {
  // Makes InReleaseScope true for the destructor if a message closes the panel during the call.
  // The page itself may be gone when the call returns, so nothing after it may touch a member; the
  // same holds for the commands below.
  TReleaseScope scope;
  FFrame->AddView();
}
void TDataVisualizerPage::DeleteView() {
  TReleaseScope scope;
  FFrame->DeleteCurrentView();
}
void TDataVisualizerPage::AddWatchRow() {
  TReleaseScope scope;
  FFrame->AddWatchRow();
}
void TDataVisualizerPage::DeleteWatchRow() {
  TReleaseScope scope;
  FFrame->DeleteWatchRow();
}
void TDataVisualizerPage::MoveWatchRowUp() {
  TReleaseScope scope;
  FFrame->MoveWatchRowUp();
}
void TDataVisualizerPage::MoveWatchRowDown() {
  TReleaseScope scope;
  FFrame->MoveWatchRowDown();
}
int TDataVisualizerPage::EnableUpdates(bool on) {
  TReleaseScope scope;
  return FFrame->EnableUpdates(on);
}
int TDataVisualizerPage::RefreshViews() {
  TReleaseScope scope;
  return FFrame->RefreshViews();
}
int TDataVisualizerPage::BeforeClose() { return FFrame->BeforeClose(); }
int TDataVisualizerPage::AddWatchVariable(const AnsiString& name) {
  TReleaseScope scope;
  return FFrame->AddWatchVariable(name);
}

TDataVisualizer* DataVisualizerOf(TCustomViewer* panel) {
  // Each step passes null on: a panel of another kind, one without a frame, or a frame of another
  // type all give null.
  auto* page = dynamic_cast<TPnDataVisualizer*>(panel);
  auto* holder = page ? dynamic_cast<TDataVisualizerPage*>(page->Frame()) : nullptr;
  return holder ? holder->Visualizer() : nullptr;
}

namespace {

// The initialiser runs during static initialisation, so the factory is known before any panel asks
// for it; the value itself carries no information.
const bool registered = [] {
  RegisterPanelFrame(kWatchPage, [](TPnCustomPanel& panel, TWinControl* host, TPopupMenu* popup) -> IPanelFrame* {
    // The panel's ItemId becomes the resource id that the frame looks up and later stores to. The
    // host owns the new frame.
    auto* frame = new TDataVisualizerPage(host, &panel, popup, panel.ItemId);
    frame->SetParent(host);
    frame->SetAlign(alClient);
    return frame;
  });
  return true;
}();

}  // namespace

// Kept in every link of the program (see src/CMakeLists.txt).
extern "C" const bool orv_data_visualizer_installed = registered;
