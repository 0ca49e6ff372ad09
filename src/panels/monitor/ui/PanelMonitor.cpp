/*
 * Shows the panels of a data monitor as tabs, each with a grid fed by its own client of the shared
 * variable monitor. One record per tab ties panel id, tab sheet, grid and client together: values
 * arrive at the record and go on to its grid, while cycle results arrive at the frame and end in
 * counters and the status bar. A client is registered before its grid is made and released before
 * its record is freed. Some calls can let messages run that destroy the frame, so callers hold a
 * weak pointer and test it before touching members again.
 */
#include "panels/monitor/ui/PanelMonitor.h"

#include "comm/device/VarsMonitor.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "model/AppItemServices.h"
#include "panels/monitor/ui/PanelMonitorEditor.h"
#include "project/DataMonitor.h"
#include "sys/WinMessages.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/DeferredRelease.h"

#include <algorithm>

namespace {

// The page's commands, by their row in its table.
enum : int {
  // These values are passed as they stand to EnableCommand and SetActionChecked, so they must stay
  // equal to the rows of the page's table.
  cmdAddVar = 1, cmdRefresh = 2, cmdDeleteView = 3, cmdDeleteVar = 4, cmdMonitoring = 5, cmdAddView = 6,
  cmdMoveDown = 7, cmdMoveUp = 8,
};

constexpr std::int32_t kBadProtocol = 20410;

// The type is compared before the cast, so an unknown id or an item of another kind gives null.
// Callers look the panel up afresh each time instead of keeping the pointer.
TDataMonitorGroup* PanelOf(int panelId) {
  TCustomXItem* item = FindItemById(panelId);
  return item && item->TypeId == kMonitorPanelType ? static_cast<TDataMonitorGroup*>(item) : nullptr;
}

}  // namespace

// ---- page records --------------------------------------------------------------------

void TDataMonitorTab::OnMonitorValue(std::int32_t, std::int32_t varId, std::int32_t status, const AnsiString& text) {
  // The grid is made after its client: reads before that have no row to show in.
  if (Editor) Editor->ShowVarValue(status, varId, text);
}

// Frees the records only; by then the frame has released their clients, whose callbacks point at
// them.
TDataMonitorPanelList::~TDataMonitorPanelList() {
  while (!FItems.empty()) DeleteTab(0);
}

// An index outside 0..Count()-1 gives null.
TDataMonitorTab* TDataMonitorPanelList::Items(int index) const {
  return index >= 0 && index < Count() ? FItems[static_cast<std::size_t>(index)] : nullptr;
}

// The list owns the record. Each is allocated on its own, so its address stays the same when the
// vector grows; AddView relies on this when it binds callbacks to the record and passes the
// address of its ClientId.
TDataMonitorTab* TDataMonitorPanelList::AddTab() {
  FItems.push_back(new TDataMonitorTab);
  return FItems.back();
}

// Frees the record but does nothing about its tab sheet or client, which the caller deals with. An
// index out of range is ignored.
void TDataMonitorPanelList::DeleteTab(int index) {
  if (index < 0 || index >= Count()) return;
  TDataMonitorTab* record = FItems[static_cast<std::size_t>(index)];
  FItems.erase(FItems.begin() + index);
  delete record;
}

// On a miss the result is null and index, if given, becomes Count(), which is no valid position.
TDataMonitorTab* TDataMonitorPanelList::FindByGroupId(std::int32_t groupId, int* index) const {
  for (int i = 0; i < Count(); ++i)
    if (FItems[static_cast<std::size_t>(i)]->GroupId == groupId) {
      if (index) *index = i;
      return FItems[static_cast<std::size_t>(i)];
    }
  if (index) *index = Count();
  return nullptr;
}

// Compares with the caption the sheet shows now, so RenameView has no second copy of the name to
// update. Records that have no sheet yet are passed over.
TDataMonitorTab* TDataMonitorPanelList::FindByCaption(const AnsiString& caption) const {
  for (TDataMonitorTab* r : FItems)
    if (r->TabSheet && r->TabSheet->Caption() == caption) return r;
  return nullptr;
}

// ---- the frame -------------------------------------------------------------------------

TPanelMonitor::TPanelMonitor(TComponent* owner, TCustomViewer* viewer, void* host, int, int dataMonitorId)
    : TFrame(owner), Host(host), Viewer(viewer), FAlive(std::make_shared<bool>(true)) {
  pgViewers = new TPageControl(this);
  pgViewers->SetName("pgViewers");
  pgViewers->SetParent(this);
  pgViewers->SetAlign(alClient);
  // Both handlers are in place before Pages exists, which is why they test it for null.
  pgViewers->OnChanging = [this](TObject* sender, bool& allow) { pgViewersChanging(sender, allow); };
  pgViewers->OnChange = [this](TObject* sender) { pgViewersChange(sender); };
  sbStatus = new TStatusBar(this);
  sbStatus->SetName("sbStatus");
  sbStatus->SetParent(this);
  sbStatus->SetAlign(alBottom);
  // ShowLinkState and ShowCycleError write into panel 0, so it has to exist before the link is
  // checked at the end of the constructor.
  sbStatus->Panels()->Add();
  sbStatus->SetVisible(false);
  TCustomXItem* item = FindItemById(dataMonitorId);
  // An id that is unknown or belongs to another kind of item leaves Monitor null, and the frame
  // then opens without tabs.
  Monitor = item && item->TypeId == kDataMonitorType ? static_cast<TDataMonitor*>(item) : nullptr;
  Pages = std::make_unique<TDataMonitorPanelList>();
  EnableCommand(cmdRefresh, false);
  // An imported monitor is looked at, not edited.
  if (TDataMonitor::GetInstance())
    for (int code : {cmdAddVar, cmdDeleteVar, cmdDeleteView, cmdAddView, cmdMoveUp, cmdMoveDown})
      EnableCommand(code, false);
  if (Monitor) AddViews(Monitor);
  // AddView brings each new tab to the front, so after the loop the last one is showing; this goes
  // back to the first.
  if (pgViewers->PageCount() > 0) pgViewers->SetActivePage(pgViewers->Pages(0));
  // A page that can show no value says so as it opens, not after a silent wait.
  ShowLinkState(true);
}

TPanelMonitor::~TPanelMonitor() {
  *FAlive = false;
  // This is the only shared owner, so the weak pointers held by SetMonitoring, pgViewersChange and
  // WndProc expire here. A call of theirs still on the stack then returns without touching the
  // frame.
  FAlive.reset();
  // The clients go before any grid, so that no read reaches a grid being freed.
  StopAllClients();
  if (pgViewers && InReleaseScope()) {
    // Closed while a read lets messages run: a grid may be below on the
    // stack. The pages outlive the frame until that read has returned, cut
    // off from the page whose commands they switched.
    pgViewers->OnChanging = nullptr;
    pgViewers->OnChange = nullptr;
    for (int i = 0; i < Pages->Count(); ++i)
      if (TPanelMonitorEditor* grid = Pages->Items(i)->Editor) grid->Viewer = nullptr;
    ReleaseLater(pgViewers);
    // From here on the page control belongs to the deferred release, and GetCurrentPage answers
    // null.
    pgViewers = nullptr;
  }
  // The records may go only now that no client can call them. History holds plain pointers to the
  // same records and owns none.
  Pages.reset();
  History.clear();
}

// Switches each client off, releases it and tells its grid, but leaves the records and tabs in
// place. Without a list there is nothing to stop.
void TPanelMonitor::StopAllClients() {
  if (!Pages) return;
  TVarsMonitor* monitor = GetVarsMonitor();
  for (int i = 0; i < Pages->Count(); ++i) {
    TDataMonitorTab* r = Pages->Items(i);
    monitor->SetClientActive(r->ClientId, false);
    monitor->ReleaseClient(r->ClientId);
    if (r->Editor) r->Editor->ClientReleased();
  }
}

// Does nothing when there is no viewer or the viewer has no first queue.
void TPanelMonitor::EnableCommand(int code, bool on) {
  if (Viewer && Viewer->Queue(0)) Viewer->SetActionEnabled(Viewer->Queue(0), code, on);
}

// ---- views ---------------------------------------------------------------------------------

void TPanelMonitor::AddPanelView(int panelId) {
  if (TDataMonitorGroup* group = PanelOf(panelId)) AddView(group->Name, panelId);
}

// Builds a tab in a fixed order: record, sheet, client, grid. The grid comes last because its
// constructor takes the client id that AddClient writes into the record. The registration's result
// is kept in the record, and the tab is made whatever it was.
TDataMonitorTab* TPanelMonitor::AddView(const AnsiString& name, int panelId) {
  TDataMonitorTab* record = Pages->AddTab();
  record->GroupId = panelId;
  auto* tab = new TTabSheet(pgViewers);
  tab->SetParent(pgViewers);
  tab->SetAlign(alClient);
  tab->SetCaption(name);
  record->TabSheet = tab;
  // In front without the user's page-change handling: the page that was in
  // front before keeps its client running.
  pgViewers->SetActivePage(tab);
  TDataMonitorGroup* group = PanelOf(panelId);
  // Values are bound to the record, so they reach their own grid even when another tab is in
  // front; the end of a cycle is bound to the frame. A panel that cannot be found registers with
  // communication id 0.
  record->AddClientResult = GetVarsMonitor()->AddClient(
      group ? group->settings.comm_id : 0, &record->ClientId,
      TMdbBlockTextEvent::Bind<&TDataMonitorTab::OnMonitorValue>(record),
      TMdbCycleDoneEvent::Bind<&TPanelMonitor::OnMonitorStatus>(this));
  record->Editor = new TPanelMonitorEditor(tab, Viewer, Host, 0, panelId, record->ClientId);
  return record;
}

void TPanelMonitor::AddViews(TDataMonitor* monitor) {
  if (!monitor) return;
  for (int i = 0; i < monitor->GetChildCount(); ++i)
    if (TCustomXItem* child = monitor->GetChild(i)) AddView(child->Name, child->Id);
}

// Takes a view out and returns to the page visited before it. An unknown id changes nothing.
void TPanelMonitor::RemoveView(int panelId) {
  int index = 0;
  TDataMonitorTab* record = Pages->FindByGroupId(panelId, &index);
  if (!record) return;
  // Even a client whose registration reported a failure goes: its callbacks
  // name the record freed below.
  GetVarsMonitor()->ReleaseClient(record->ClientId);
  if (record->Editor) record->Editor->ClientReleased();
  // A page is entered each time it is left, so it can stand here several times and all its entries
  // must go. With A, B, A in the history, removing A leaves B, which then comes to the front.
  History.erase(std::remove(History.begin(), History.end(), record), History.end());
  if (RestoredPage == record) RestoredPage = nullptr;
  // Taken out of the record first, as DeleteTab frees the record.
  TTabSheet* tab = record->TabSheet;
  Pages->DeleteTab(index);
  // Inside a read that lets messages run, the grid may still be on the stack.
  ReleaseLater(tab);
  if (Monitor) Monitor->SetModified(true);
  if (!History.empty()) {
    RestoredPage = History.back();
    if (RestoredPage && RestoredPage->TabSheet) pgViewers->SetActivePage(RestoredPage->TabSheet);
  } else {
    RestoredPage = nullptr;
  }
  // Setting the active page in code does not run the change handler, so it is called by hand to
  // apply the monitoring state to the page now in front. It also runs when the history is empty,
  // to bring the refresh command up to date.
  pgViewersChange(nullptr);
}

void TPanelMonitor::RenameView(int panelId) {
  TDataMonitorGroup* group = PanelOf(panelId);
  TDataMonitorTab* record = Pages->FindByGroupId(panelId);
  if (group && record && record->TabSheet) record->TabSheet->SetCaption(group->Name);
}

void TPanelMonitor::MoveView(int panelId, int delta) {
  TDataMonitorTab* record = Pages->FindByGroupId(panelId);
  if (!record || !record->TabSheet) return;
  // The sum is made in 64 bits so that a large delta cannot overflow, then held to the valid
  // positions. With four pages, index 2 and delta 5 give 7, which becomes 3; index 1 and delta -3
  // give -2, which becomes 0.
  const long long to = static_cast<long long>(record->TabSheet->PageIndex()) + delta;
  record->TabSheet->SetPageIndex(static_cast<int>(std::clamp<long long>(to, 0, pgViewers->PageCount() - 1)));
}

void TPanelMonitor::ActivateView(int panelId) {
  TDataMonitorTab* record = Pages->FindByGroupId(panelId);
  if (record && record->TabSheet) pgViewers->SetActivePage(record->TabSheet);
}

// ---- page switches and monitoring -----------------------------------------------------------

TDataMonitorTab* TPanelMonitor::GetCurrentPage() const {
  // The result is null when the page control has been given up, no sheet is active or no record
  // matches, so every caller tests it.
  TTabSheet* active = pgViewers ? pgViewers->ActivePage() : nullptr;
  if (!active || !Pages) return nullptr;
  return Pages->FindByCaption(active->Caption());
}

// Runs while the old page is still in front: its client is paused, not released, and the page is
// noted in History for RemoveView to return to.
void TPanelMonitor::pgViewersChanging(TObject*, bool&) {
  if (!Pages) return;
  if (TDataMonitorTab* current = GetCurrentPage()) {
    GetVarsMonitor()->SetClientActive(current->ClientId, false);
    History.push_back(current);
  }
}

// Applies the current state to the page that has come to the front, then reads it once if its
// panel asks for that.
void TPanelMonitor::pgViewersChange(TObject*) {
  std::weak_ptr<bool> alive = FAlive;
  if (pgViewers->ActivePage() && Pages && GetCurrentPage()) {
    // Passing the present value does not count as switching on, so the link is not reported again;
    // the call sets the new page's client interval and its grid's monitoring.
    SetMonitoring(Monitoring);
    if (alive.expired()) return;
    // Whatever ran meanwhile may have changed the pages: the current one is looked up again.
    if (TDataMonitorTab* current = GetCurrentPage()) {
      // The id goes through an unsigned 32-bit type so that it is not sign-extended when LPARAM is
      // 64 bits wide.
      SendToMainWindow(WM_SHOW_ITEM, 0, static_cast<LPARAM>(static_cast<std::uint32_t>(current->GroupId)));
      if (alive.expired()) return;
      current = GetCurrentPage();
      TDataMonitorGroup* group = current ? PanelOf(current->GroupId) : nullptr;
      // The single read is for panels that do not refresh by themselves but are set to update when
      // selected, and only while monitoring is on.
      if (current && current->Editor && Monitoring && group && group->settings.auto_refresh == 0 &&
          group->settings.update_on_select != 0) {
        current->Editor->RefreshOnce();
        if (alive.expired()) return;
      }
    }
  }
  UpdateRefreshCommand(Monitoring);
}

// Returns whether the link can serve. The status bar is shown with the reason when it cannot, and
// emptied and hidden when it can; report additionally sends the reason to the message output.
bool TPanelMonitor::ShowLinkState(bool report) {
  AnsiString reason;
  const bool serves = GetVarsMonitor()->CheckLink(reason) == 0;
  sbStatus->Panels()->Items(0)->SetText(serves ? AnsiString() : reason);
  sbStatus->SetVisible(!serves);
  if (!serves && report) AppItemServices().ReportText(reason, true);
  return serves;
}

void TPanelMonitor::SetMonitoring(bool on) {
  std::weak_ptr<bool> alive = FAlive;
  // Switched on, the page tells again why no value will come.
  const bool switchedOn = on && on != Monitoring;
  if (switchedOn) ShowLinkState(true);
  Monitoring = on;
  if (Viewer && Viewer->Queue(0)) Viewer->SetActionChecked(Viewer->Queue(0), cmdMonitoring, on);
  if (TDataMonitorTab* current = GetCurrentPage()) {
    if (TDataMonitorGroup* group = PanelOf(current->GroupId))
      GetVarsMonitor()->SetClientInterval(current->ClientId, group->settings.refresh_time);
    if (current->Editor) current->Editor->SetMonitoring(on);
    // Setting the grid's monitoring may have closed the frame, so the test must come before
    // GetCurrentPage uses any member.
    if (alive.expired()) return;
    // A panel that does not refresh by itself still answers the switch: one
    // read shows its values, or the reason none can come.
    current = GetCurrentPage();
    if (switchedOn && current && current->Editor) {
      current->Editor->RefreshOnce();
      if (alive.expired()) return;
    }
  }
  UpdateRefreshCommand(on);
}

// Manual refresh is offered only while monitoring is on and the panel in front does not refresh by
// itself. With no page in front the monitoring state alone decides.
void TPanelMonitor::UpdateRefreshCommand(bool on) {
  bool enabled = on;
  if (TDataMonitorTab* current = GetCurrentPage())
    if (TDataMonitorGroup* group = PanelOf(current->GroupId); group && group->settings.auto_refresh != 0)
      enabled = false;
  EnableCommand(cmdRefresh, enabled);
}

// Called at the end of a client's read cycle. The error reaches the status bar only if the client
// belongs to the page in front.
void TPanelMonitor::OnMonitorStatus(std::int32_t clientId, std::int32_t error) {
  TDataMonitorTab* current = GetCurrentPage();
  if (!current || !current->Editor) return;
  std::int32_t ok = 0, nok = 0;
  GetVarsMonitor()->GetClientCounters(clientId, &ok, &nok);
  current->Editor->ShowCounters(ok, nok);
  if (current->ClientId == clientId) ShowCycleError(error);
}

void TPanelMonitor::ShowCycleError(std::int32_t error) {
  // A lasting error comes back with each cycle, so only a change is shown. Of the results 20410,
  // 20410, 0, the second does nothing and the third checks the link again and hides the bar if it
  // serves.
  if (error == FShownError) return;
  FShownError = error;
  if (error == 0) {
    ShowLinkState(false);
    return;
  }
  // A refused protocol is the driver's: the link's own words say which would serve.
  if (error == kBadProtocol && !ShowLinkState(true)) return;
  const AnsiString text = GetMessageText(error);
  sbStatus->Panels()->Items(0)->SetText(text);
  sbStatus->SetVisible(true);
  AppItemServices().ReportText(text, true);
}

// ---- commands -----------------------------------------------------------------------------

void TPanelMonitor::RefreshCurrentPage() {
  // Like the four commands below, this does nothing when no page is in front or its grid has not
  // been made yet.
  if (TDataMonitorTab* current = GetCurrentPage(); current && current->Editor) current->Editor->RefreshOnce();
}

void TPanelMonitor::AddVariable() {
  if (TDataMonitorTab* current = GetCurrentPage(); current && current->Editor) current->Editor->RequestAddRow(0);
}

void TPanelMonitor::DeleteVariable() {
  if (TDataMonitorTab* current = GetCurrentPage(); current && current->Editor) current->Editor->DeleteCurrentVar();
}

void TPanelMonitor::MoveVariableUp() {
  if (TDataMonitorTab* current = GetCurrentPage(); current && current->Editor) current->Editor->RequestMoveUp(0);
}

void TPanelMonitor::MoveVariableDown() {
  if (TDataMonitorTab* current = GetCurrentPage(); current && current->Editor) current->Editor->RequestMoveDown(0);
}

// ---- a panel's settings changed ------------------------------------------------------------

void TPanelMonitor::WndProc(TMessage& Message) {
  // Posted, so they act on whatever page is in front when they arrive.
  const auto value = static_cast<int>(static_cast<std::int32_t>(Message.WParam));
  // The three settings messages end here; everything else goes on to the base class.
  switch (Message.Msg) {
    case WM_MONITOR_REFRESH_TIME:
      if (TDataMonitorTab* current = GetCurrentPage(); current && current->Editor)
        current->Editor->ApplyRefreshTime(value);
      return;
    case WM_MONITOR_AUTO_REFRESH: {
      std::weak_ptr<bool> alive = FAlive;
      if (TDataMonitorTab* current = GetCurrentPage(); current && current->Editor)
        current->Editor->ApplyAutoRefresh(Message.WParam != 0);
      // The panel's automatic refresh decides whether the manual command is offered, so that is
      // worked out again, provided the frame outlived the call above.
      if (!alive.expired()) UpdateRefreshCommand(Monitoring);
      return;
    }
    case WM_MONITOR_COMM_ADDRESS:
      if (TDataMonitorTab* current = GetCurrentPage(); current && current->Editor)
        current->Editor->ApplyCommAddress(value);
      return;
    default: break;
  }
  TFrame::WndProc(Message);
}
