// The watch list on its panel, offscreen: a project whose globals the
// catalogue knows, the watch service reading through a scripted device link,
// and the views, rows, menus and commands driven through their widgets.
#include <gtest/gtest.h>

#include "support/Waits.h"
#include "WatchGridClicks.h"
#include "editors/grid/GridKeyEditing.h"

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "code_items/IECResource.h"
#include "comm/device/DisplayFormats.h"
#include "comm/device/InspectionTestSupport.h"
#include "comm/device/VarsCatalogueTestSupport.h"
#include "comm/device/VarsInspector.h"
#include "core/AppActionRegistry.h"
#include "core/AppCommandTable.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "items/ItemHooks.h"
#include "core/MessageTexts.h"
#include "panels/monitor/WatchViewStore.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/monitor/ui/DataWatchEditor.h"
#include "panels/work/InfoPanels.h"
#include "sys/Messages.h"
#include "sys/UiServices.h"
#include "vcl/ComCtrls.h"
#include "vcl/DeferredRelease.h"
#include "vcl/Forms.h"
#include "vcl/Menus.h"
#include "vcl/QtTestSupport.h"

namespace {

using namespace cattest;

// Checking this action alone does not start or stop reading on an open page. Tests that want the
// switch to take effect follow SetDebugger with page->Op(8), the page's mode command.
constexpr int wl_kDebuggerMode = 0x10000026;

// Every test starts with a project holding the same five globals under RES1, a scripted device
// link and an empty shown form, but no page. A test stores views in the resource first if it needs
// them, then calls Open, which loads the page from whatever the resource holds at that moment.
class WatchListTest : public CatalogueTest {
 protected:
  void SetUp() override {
    CatalogueTest::SetUp();
    orvtest::EnsureQtApplication();
    previousMode_ = GetAppSupport()->Mode;
    previousLanguage_ = GetMessageLanguage();
    // The expected texts, such as "Variable not found", are those of message language 1. The
    // language is process-wide, so the previous one is kept for TearDown, as is the application
    // mode that some tests set to 1.
    SetMessageLanguage(1);
    appQueue_ = GetAppActionRegistry()->RegisterGroup(AppCommandTable);
    // Everything the catalogue should know has to be declared before Rebuild. A test that adds its
    // own types, variables or symbols after this point calls Rebuild again, before it watches
    // them.
    Struct("POINT_T", {{"x", "INT", "", "", "", ""}, {"y", "INT", "", "", "", ""}});
    Global("Pos", USER, "", "POINT_T");
    Global("Speed", INT_);
    Global("Count", DINT_);
    Global("Temp", REAL_);
    Global("Arr", INT_, "0..2");
    Rebuild();
    SetDeviceCommAddressHook([] { return 1; });
    auto link = std::make_unique<insptest::ScriptedLink>();
    // The raw pointer is taken before the link moves into the service, which owns it from then on.
    // It serves to inspect reads and writes and is gone once TearDown frees the inspector.
    link_ = link.get();
    // Each read request is answered entry by entry with e.count bytes from memory_, joined in
    // request order. An address nobody planted reads as 0, because the map's operator[] inserts a
    // zero. The script runs at every read, so changes to memory_ or failing_ show from the next
    // request on.
    link_->script = [this](const insptest::Bytes& request) {
      insptest::Bytes reply;
      for (const insptest::Entry& e : insptest::EntriesOf(request))
        for (std::uint32_t i = 0; i < e.count; ++i) reply.push_back(memory_[e.address + i]);
      // While failing_ is set the answer carries result 111 and no bytes, so a test can break and
      // mend the device in the middle of running cycles.
      return insptest::ScriptedLink::Answer{failing_ ? 111 : 0, failing_ ? insptest::Bytes{} : reply};
    };
    GetVarsInspector()->SetLink(std::move(link));
    // With no pause between cycles the next read follows at once, which keeps the tests that wait
    // for a changed value short.
    GetVarsInspector()->SetCyclePause(0);
    iec = dynamic_cast<TIECResource*>(resource);
    ASSERT_NE(iec, nullptr);
    form = new TForm(nullptr);
    // Clicks are aimed at the middle of a cell's visible rectangle, so the form gets a real size
    // and is shown before a page is laid out in it.
    form->SetBounds(0, 0, 1200, 500);
    form->Show();
  }
  // The page goes before the form it stands in, and queued messages are drained while the
  // inspector still exists, since they may concern its clients. Only then are the inspector, the
  // address hook and the command group taken away, in the reverse order of SetUp.
  void TearDown() override {
    Close();
    form->Free();
    Drain();
    FreeVarsInspector();
    SetDeviceCommAddressHook(nullptr);
    GetAppActionRegistry()->UnregisterGroup(appQueue_);
    GetAppSupport()->Mode = previousMode_;
    SetMessageLanguage(previousLanguage_);
    CatalogueTest::TearDown();
  }

  // The watch page as the info dock opens it for the resource.
  TDataVisualizer* Open() {
    // An earlier page is closed first, so calling Open again reloads the views from the resource.
    // Node, grid and view pointers from the earlier page must be fetched anew afterwards.
    Close();
    pages_ = new TPageControl(form);
    pages_->SetParent(form);
    pages_->SetAlign(alClient);
    auto* sheet = new TTabSheet(pages_);
    sheet->SetPageControl(pages_);
    page = new TPnDataVisualizer(sheet, nullptr, iec->Id, 10600, 1103);
    // The sheet gets its final size here, before the frame is fetched and any cell or tab is
    // clicked.
    form->AlignControls();
    frame = DataVisualizerOf(page);
    Drain();
    return frame;
  }
  // The page is deleted before the page control that holds its sheet. Closing also leaves the
  // views in the resource's watch vars, which the storing tests read back afterwards. Deleting
  // null does nothing, so a second call, or one before the first Open, is harmless.
  void Close() {
    delete page;
    page = nullptr;
    frame = nullptr;
    delete pages_;
    pages_ = nullptr;
  }
  // Qt's events and the program's own messages are two queues, and handling one can fill the
  // other, so both are run in turns until no message is pending. The limit of 50 rounds ends the
  // loop even when each message posts another, as running read cycles may do.
  void Drain() {
    for (int i = 0; i < 50; ++i) {
      QApplication::processEvents();
      if (!HasPendingMessages()) break;
      ProcessMessages();
    }
  }
  // The condition is tested before anything is pumped, so one that already holds returns true
  // without a single cycle. To prove that something new happened, compare with a count taken
  // beforehand, such as link_->reads.size(). Returns false once ms have passed; each wait for
  // messages lasts at most 2 ms.
  template <class Pred>
  bool PumpUntil(Pred done, int ms = orvtest::kHangMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > until) return false;
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 2);
      ProcessMessages();
      QApplication::processEvents();
    }
    return true;
  }
  void SetDebugger(bool on) { GetAppActionRegistry()->SetChecked(wl_kDebuggerMode, on); }
  TDataWatchEditor* Grid() { return frame->GetCurrentView()->Editor; }
  TDataWatchEditor* GridOf(const char* view) { return frame->FindViewByName(view)->Editor; }
  std::vector<std::string> Pages() {
    std::vector<std::string> out;
    for (int i = 0; i < frame->ViewList->Count(); ++i) out.push_back(frame->ViewList->Get(i)->Name);
    return out;
  }
  // Each row as "level|Ena.|Name|Type|Format|Value" in tree order.
  static std::vector<std::string> Rows(TDataWatchEditor* g) {
    std::vector<std::string> out;
    for (PVirtualNode n = g->tvlGrid->GetFirst(); n; n = g->tvlGrid->GetNext(n)) {
      std::string row = std::to_string(g->tvlGrid->GetNodeLevel(n));
      // The loop ends at the Value column, so the address is not part of the string even when the
      // grid shows it. A row whose variable was not found reads "0||RES1.Nothing|||Variable not
      // found".
      for (int c = 0; c <= wcValue; ++c) row += "|" + g->GetCellText(c, n);
      out.push_back(row);
    }
    return out;
  }
  // The index counts top-level rows, not lines of Rows. With Pos and its two members first, Speed
  // is Top(g, 1) but Rows(g)[3].
  static PVirtualNode Top(TDataWatchEditor* g, int index) { return g->tvlGrid->RootChild(static_cast<unsigned>(index)); }
  // The tab bar is clicked, rather than the view set by code, because a user's visit is what
  // enters the visit history; a view shown by AddView does not enter it at that moment.
  void ClickTab(const char* name) {
    QTabBar* bar = frame->pgViewers->TabWidget()->tabBar();
    const int index = frame->FindViewByName(name)->Sheet->PageIndex();
    QTest::mouseClick(bar, Qt::LeftButton, Qt::NoModifier, bar->tabRect(index).center());
    Drain();
  }
  static QModelIndex IndexOf(TDataWatchEditor* g, PVirtualNode n, int column) { return watch_test::IndexOf(g, n, column); }
  void ClickCell(TDataWatchEditor* g, PVirtualNode n, int column) {
    watch_test::ClickCell(g, n, column);
    Drain();
  }
  // Selects the cell, opens its editor with a second click and types the text.
  void TypeIntoCell(TDataWatchEditor* g, PVirtualNode n, int column, const QString& text) {
    ClickCell(g, n, column);
    // A cell that was already current may open its editor at the first click; a second click is
    // then left out.
    if (!g->tvlGrid->EditorWidget()) ClickCell(g, n, column);
    auto* edit = qobject_cast<QLineEdit*>(g->tvlGrid->EditorWidget());
    ASSERT_NE(edit, nullptr);
    // The editor opens with the cell's present text, which the typed text has to replace and not
    // extend.
    edit->selectAll();
    // A TAB cannot be typed into a line: it comes in as pasted text does.
    if (text.contains('\t')) edit->insert(text);
    else QTest::keyClicks(edit, text);
    // Return commits the text, and the drain lets whatever the commit posted finish before the
    // caller looks at the grid. The ASSERT above ends this helper alone; the calling test goes on
    // after it.
    QTest::keyClick(edit, Qt::Key_Return);
    Drain();
  }
  bool CommandEnabled(int action) {
    bool visible = false, enabled = false, checked = false;
    page->GetState(action, visible, enabled, checked);
    return enabled;
  }
  // Bytes go in ascending address order, so numbers are given low byte first: {0x39, 0x30} is
  // 0x3039, which a decimal INT row shows as 12345.
  void Plant(std::uint32_t address, std::vector<std::uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) memory_[address + static_cast<std::uint32_t>(i)] = bytes[i];
  }
  // Flattens the requests from index from onwards into one list of addresses. Pass an earlier
  // link_->reads.size() to see just what was read since then.
  std::vector<std::uint32_t> ReadAddresses(std::size_t from = 0) const {
    std::vector<std::uint32_t> out;
    for (std::size_t r = from; r < link_->reads.size(); ++r)
      for (const insptest::Entry& e : insptest::EntriesOf(link_->reads[r].request)) out.push_back(e.address);
    return out;
  }

  TIECResource* iec = nullptr;
  TForm* form = nullptr;
  TPnDataVisualizer* page = nullptr;
  TDataVisualizer* frame = nullptr;
  // Borrowed from the inspector; valid from SetUp until FreeVarsInspector.
  insptest::ScriptedLink* link_ = nullptr;
  // The device's memory as a sparse map from address to one byte.
  std::map<std::uint32_t, std::uint8_t> memory_;
  bool failing_ = false;

 private:
  TPageControl* pages_ = nullptr;
  TCommandQueue* appQueue_ = nullptr;
  std::int32_t previousMode_ = -1;
  int previousLanguage_ = 1;
};

// ---- views ----------------------------------------------------------------------------------

TEST_F(WatchListTest, NewViewsTakeTheFirstFreeName) {
  // A free name is the lowest VIEW_n not in use. With VIEW_1 and VIEW_3 stored the gap gives
  // VIEW_2, a name like Motor takes no number, and the comparison minds case: view_2 does not
  // occupy VIEW_2.
  struct Case {
    std::vector<const char*> stored;
    const char* added;
  } cases[] = {
      {{"VIEW_1", "VIEW_3"}, "VIEW_2"},
      {{"VIEW_1"}, "VIEW_2"},
      {{"Motor"}, "VIEW_1"},
      {{"view_2", "VIEW_1"}, "VIEW_2"},
  };
  for (const Case& c : cases) {
    // Closed before the clearing, since an open page keeps its views in these same watch vars and
    // could put the previous case's views back.
    Close();
    iec->ClearWatchVars();
    for (const char* name : c.stored) iec->AddWatchVar(0, name, "", "");
    Open();
    const std::size_t before = frame->VisitHistory->GetItems().size();
    TDataViewEntry* shownBefore = frame->GetCurrentView();
    frame->AddView();
    TDataViewEntry* added = frame->GetCurrentView();
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->Name, c.added);
    EXPECT_NE(added, shownBefore);
    // The new page goes to the end even when its name fills a gap, so VIEW_2 stands behind VIEW_3
    // in the first case.
    EXPECT_EQ(added->Sheet->PageIndex(), frame->pgViewers->PageCount() - 1);
    EXPECT_EQ(added->ClientStatus, 0);
    EXPECT_NE(GetVarsInspector()->Clients()->FindClient(added->ClientId), nullptr);
    // The added view is shown at once, yet the history keeps its size: adding is not counted as a
    // visit.
    EXPECT_EQ(frame->VisitHistory->GetItems().size(), before);
  }
}

TEST_F(WatchListTest, RepeatedStoredNamesGiveEachViewItsOwnPageAndRows) {
  iec->AddWatchVar(0, "A", "RES1.Speed", "");
  iec->AddWatchVar(0, "A", "RES1.Count", "");
  iec->OpenedViewName = "A";
  Open();
  // The first view named A keeps the name and the second gets the first free one. Each keeps the
  // rows stored with it, so a lookup by name cannot mix Speed with Count.
  EXPECT_EQ(Pages(), (std::vector<std::string>{"A", "VIEW_1"}));
  EXPECT_EQ(frame->GetCurrentView()->Name, "A");
  EXPECT_EQ(GridOf("A")->GetWatchedNames(), std::vector<AnsiString>{"RES1.Speed"});
  EXPECT_EQ(GridOf("VIEW_1")->GetWatchedNames(), std::vector<AnsiString>{"RES1.Count"});
}

TEST_F(WatchListTest, DeletingAViewReturnsToTheViewUsedBefore) {
  // Loaded A, B, C with A shown: the tab to the right.
  for (const char* name : {"A", "B", "C"}) iec->AddWatchVar(0, name, "", "");
  iec->OpenedViewName = "A";
  Open();
  frame->DeleteCurrentView();
  EXPECT_EQ(frame->GetCurrentView()->Name, "B");
  EXPECT_EQ(Pages(), (std::vector<std::string>{"B", "C"}));
  // The resource's opened view follows the deletion; a stale "A" here would name a view that is
  // gone at the next opening.
  EXPECT_EQ(iec->OpenedViewName, "B");

  // A loaded, B, C, D added; A, C, A clicked: the history decides, not the neighbour.
  Close();
  iec->ClearWatchVars();
  iec->AddWatchVar(0, "A", "", "");
  Open();
  // A is not a VIEW_n name, so the three added views become VIEW_1, VIEW_2 and VIEW_3, with VIEW_3
  // shown last.
  for (int i = 0; i < 3; ++i) frame->AddView();
  for (const char* name : {"VIEW_1", "VIEW_2", "VIEW_3"}) ASSERT_NE(frame->FindViewByName(name), nullptr);
  ClickTab("A");
  ClickTab("VIEW_2");
  ClickTab("A");
  ASSERT_EQ(frame->GetCurrentView()->Name, "A");
  TDataViewEntry* d = frame->FindViewByName("VIEW_3");
  TDataViewEntry* c = frame->FindViewByName("VIEW_2");
  frame->DeleteCurrentView();
  EXPECT_EQ(frame->GetCurrentView(), c);
  // The clicks led from VIEW_3 to A, VIEW_2 and A again. With A deleted its entries are gone and
  // VIEW_3 and VIEW_2 remain, the latest visit last, so VIEW_2 is shown. VIEW_1 was added but left
  // without a click and has no entry.
  EXPECT_EQ(frame->VisitHistory->GetItems(), (std::vector<TDataViewEntry*>{d, c}));

  // The last view stays, with its rows; only the history empties.
  while (frame->pgViewers->PageCount() > 1) frame->DeleteCurrentView();
  frame->AddWatchVariable("RES1.Speed");
  frame->DeleteCurrentView();
  EXPECT_EQ(frame->pgViewers->PageCount(), 1);
  EXPECT_EQ(Grid()->GetWatchedNames(), std::vector<AnsiString>{"RES1.Speed"});
  EXPECT_TRUE(frame->VisitHistory->GetItems().empty());
}

// ---- rows -----------------------------------------------------------------------------------

TEST_F(WatchListTest, AddedVariablesBecomeRowGroupsWithTheirOwnBlocks) {
  Open();
  EXPECT_EQ(frame->AddWatchVariable("RES1.Pos"), 0);
  frame->AddWatchVariable("RES1.Speed");
  EXPECT_EQ(page->Frame()->AddWatchVariable("RES1.Count"), 0);  // as the editors' "Add watch" reaches it
  // A name that is no variable keeps its row, and its caller is told.
  EXPECT_EQ(page->Frame()->AddWatchVariable("RES1.Nothing"), 43800);
  // An empty name adds no row, which the count of six below confirms: Pos with its two members,
  // Speed, Count and the row of the name not found.
  frame->AddWatchVariable("");
  EXPECT_EQ(link_->opens, 0);  // outside debugger mode nothing is read
  TDataWatchEditor* g = Grid();
  const auto rows = Rows(g);
  ASSERT_EQ(rows.size(), 6u) << ::testing::PrintToString(rows);
  EXPECT_EQ(rows[0], "0|0|RES1.Pos|POINT_T|DEFAULT|");
  EXPECT_EQ(rows[1].substr(0, 2), "1|");
  PVirtualNode pos = Top(g, 0);
  // A structure's own row has no block to read, hence id 0; its members carry the blocks. Ids
  // above 0 differ from row to row and lead back to the row through FindWatchRow.
  EXPECT_EQ(g->GetRowId(pos), 0);
  EXPECT_GT(g->GetRowId(g->tvlGrid->GetFirstChild(pos)), 0);
  EXPECT_GT(g->GetRowId(g->tvlGrid->GetLastChild(pos)), 0);
  const int first = g->GetRowId(Top(g, 1)), second = g->GetRowId(Top(g, 2));
  EXPECT_GT(first, 0);
  EXPECT_GT(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(g->FindWatchRow(second), Top(g, 2));

  PVirtualNode missing = Top(g, 3);
  EXPECT_EQ(rows[5], "0||RES1.Nothing|||Variable not found");
  // Nothing is read for this row, so it has no block, and every cell but the name is locked.
  // Typing another name is the way to repair it.
  EXPECT_EQ(g->GetRowId(missing), 0);
  EXPECT_TRUE(g->GetRowTick(missing));
  EXPECT_TRUE(g->IsCellInError(wcValue, missing));
  for (int c : {wcEnabled, wcType, wcFormat, wcValue}) EXPECT_FALSE(g->IsCellEditable(c, missing)) << c;
  EXPECT_TRUE(g->IsCellEditable(wcName, missing));
  // The grid's own call reports 35304 for the same name that the frame's command answered with
  // 43800.
  EXPECT_EQ(g->AddVariableRow("RES1.Nothing", true, true), 35304);

  // Deleting a group releases its members' blocks too.
  const int member = g->GetRowId(g->tvlGrid->GetFirstChild(pos));
  // DeleteWatchRow takes no row of its own but works on the current one, so the group is made
  // current first.
  g->SetCurrentRow(pos);
  frame->DeleteWatchRow();
  EXPECT_EQ(GetVarsInspector()->Clients()->FindBlockInfo(g->ClientId, member), nullptr);
  EXPECT_EQ(g->FindWatchRow(member), nullptr);
}

// A variable already in the view is not taken again, whether it comes from
// an editor's "Add watch" or is typed into a row's Name cell: the user is
// told and the row that has it becomes the current one.
TEST_F(WatchListTest, AVariableAlreadyWatchedIsRefusedWithAMessage) {
  TScriptedUiServices ui;
  ui.SetHasDisplay(true);
  SetUiServices(&ui);
  // The services pointer is global while ui lives on this stack. Declared after ui, the guard is
  // destroyed first and resets the pointer before ui goes, also when an ASSERT leaves the test
  // early.
  struct Restore {
    ~Restore() { SetUiServices(nullptr); }
  } restore;
  Open();
  TDataWatchEditor* g = Grid();
  for (const char* name : {"RES1.Speed", "RES1.Count"}) frame->AddWatchVariable(name);
  // The calls are not cleared in this test, so the box count accumulates: 1 after the first
  // refusal, then 2, 3 and 4, and 6 after the two in the loop.
  const auto boxes = [&] {
    std::vector<AnsiString> texts;
    for (const TUiCall& c : ui.Calls())
      if (c.Kind == TUiCallKind::MessageBox) texts.push_back(c.Text);
    return texts;
  };
  // The message repeats the name as it was asked for, not as the row spells it. That RES1.SPEED is
  // refused at all shows that names are matched without regard to case.
  const AnsiString told = "Variable RES1.SPEED is already in the list";
  page->Frame()->AddWatchVariable("RES1.SPEED");
  EXPECT_EQ(g->GetWatchedNames(), (std::vector<AnsiString>{"RES1.Speed", "RES1.Count"}));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_NE(boxes()[0].find(told), AnsiString::npos) << boxes()[0];
  EXPECT_EQ(g->CurrentNode, Top(g, 0));

  // Typed over another row's name: the row keeps the name it had.
  TypeIntoCell(g, Top(g, 1), wcName, "RES1.Speed");
  EXPECT_EQ(g->GetWatchedNames(), (std::vector<AnsiString>{"RES1.Speed", "RES1.Count"}));
  EXPECT_EQ(boxes().size(), 2u);
  // Retyping a row's own name, or a new one, says nothing.
  TypeIntoCell(g, Top(g, 1), wcName, "RES1.Temp");
  EXPECT_EQ(g->GetWatchedNames(), (std::vector<AnsiString>{"RES1.Speed", "RES1.Temp"}));
  EXPECT_EQ(boxes().size(), 2u);

  // The resource's variable by its short name is the same variable, added or typed.
  page->Frame()->AddWatchVariable("speed");
  EXPECT_EQ(g->GetWatchedNames(), (std::vector<AnsiString>{"RES1.Speed", "RES1.Temp"}));
  EXPECT_EQ(boxes().size(), 3u);
  TypeIntoCell(g, Top(g, 1), wcName, "Speed");
  EXPECT_EQ(g->GetWatchedNames(), (std::vector<AnsiString>{"RES1.Speed", "RES1.Temp"}));
  EXPECT_EQ(boxes().size(), 4u);

  // A row added for a name that is refused goes with the refusal; one that
  // watched something keeps what it watched.
  for (const char* typed : {"speed", "RES1.Temp"}) {
    SCOPED_TRACE(typed);
    // Row 1 is the last one, and a new row goes after a current last row, so it appears as Top(g,
    // 2). Outside debugger mode this click on Ena. selects the row without switching it.
    ClickCell(g, Top(g, 1), wcEnabled);
    frame->AddWatchRow();
    Drain();
    ASSERT_EQ(Rows(g).size(), 3u);
    ASSERT_EQ(g->GetCellText(wcName, Top(g, 2)), "");
    TypeIntoCell(g, Top(g, 2), wcName, typed);
    EXPECT_EQ(g->GetWatchedNames(), (std::vector<AnsiString>{"RES1.Speed", "RES1.Temp"}));
    // The refused name's owner becomes current: speed belongs to row 0 and RES1.Temp to row 1.
    EXPECT_EQ(g->CurrentNode, Top(g, typed[0] == 's' ? 0 : 1));
  }
  EXPECT_EQ(boxes().size(), 6u);
}

TEST_F(WatchListTest, ListsWhoseLevelsBreakTheOrderLoseNoElement) {
  Open();
  TDataWatchEditor* g = Grid();
  // A level deeper than the tree allows is pulled up to the nearest possible parent. In {0, 2, 1}
  // the 2 has no level 1 above it and lands on 1; in {1, 0} the first element has no parent and
  // becomes a top-level row. The number of elements stays the same each time.
  struct Case {
    std::vector<int> levels;
    std::vector<int> treeLevels;
  } cases[] = {
      {{0, 2, 1}, {0, 1, 1}},
      {{1, 0}, {0, 0}},
      {{0, 1, 3, 1}, {0, 1, 2, 1}},
  };
  for (const Case& c : cases) {
    g->DeleteAllRows();
    // LoadWatchRows fills an existing row with the list's first element and adds the others, so
    // each list needs one empty row to start from. Were it not used, the tree would hold one level
    // more than expected.
    g->AddRow(nullptr, 0);
    auto list = std::make_unique<TInspectVarSpecList>();
    for (std::size_t i = 0; i < c.levels.size(); ++i) {
      auto v = std::make_unique<::VarSpec>();
      v->level = static_cast<std::uint32_t>(c.levels[i]);
      v->path = v->symbol_name = ("E" + std::to_string(i)).c_str();
      v->iec_type = "INT";
      list->AddItem(g->ClientId, 0, std::move(v));
    }
    g->LoadWatchRows(list.get(), 1, false);
    std::vector<int> treeLevels;
    for (PVirtualNode n = g->tvlGrid->GetFirst(); n; n = g->tvlGrid->GetNext(n))
      treeLevels.push_back(g->tvlGrid->GetNodeLevel(n));
    EXPECT_EQ(treeLevels, c.treeLevels) << ::testing::PrintToString(c.levels);
    // The grid takes the list over, so the elements behind the rows outlive this pass of the loop.
    g->WatchLists.push_back(std::move(list));
  }
}

TEST_F(WatchListTest, FilledRowsShowElementsErrorsAndHiddenMembers) {
  // Has to be set before Open, as the grid decides about its address column when it is made.
  // TearDown puts the mode back.
  GetAppSupport()->Mode = 1;
  Open();
  TDataWatchEditor* g = Grid();
  ASSERT_TRUE(g->ShowAddress);
  frame->AddWatchVariable("RES1.Arr");
  // A plain address is watched like a variable: 16#4D2 is 4 * 256 + 13 * 16 + 2 = 1234, shown in
  // both notations in the address cell.
  frame->AddWatchVariable("16#4D2");
  const auto rows = Rows(g);
  ASSERT_GE(rows.size(), 5u);
  PVirtualNode arr = Top(g, 0);
  EXPECT_EQ(g->GetCellText(wcType, arr), "INT[3]");
  for (int c : {wcType, wcFormat, wcValue}) EXPECT_FALSE(g->IsCellEditable(c, arr)) << c;
  // The array runs from 0 to 2, so the running count is also the index expected in each element's
  // name, and it ends at 3, the number in INT[3].
  int k = 0;
  for (PVirtualNode n = g->tvlGrid->GetFirstChild(arr); n; n = g->tvlGrid->GetNextSibling(n), ++k) {
    const std::string name = g->GetCellText(wcName, n);
    EXPECT_NE(name.find("[" + std::to_string(k) + "]"), std::string::npos) << name;
    EXPECT_FALSE(g->IsCellEditable(wcName, n));
    EXPECT_FALSE(g->tvlGrid->Expanded(n));
  }
  EXPECT_EQ(k, 3);
  EXPECT_EQ(g->GetCellText(wcAddress, Top(g, 1)), "1234 ( 0x000004D2 )");

  // A hand-made list: an element that did not resolve, and a hidden inner one.
  g->AddRow(nullptr, 0);
  auto list = std::make_unique<TInspectVarSpecList>();
  auto head = std::make_unique<::VarSpec>();
  head->path = "Fb";
  head->is_compound = true;
  head->parent_type = "FB_T";
  list->AddItem(g->ClientId, 0, std::move(head));
  auto broken = std::make_unique<::VarSpec>();
  broken->level = 1;
  broken->path = "Fb.bad";
  // An error on an element puts that error's message into its Value cell and locks the row, while
  // the other elements of the group are still loaded.
  broken->error = 35304;
  list->AddItem(g->ClientId, 0, std::move(broken));
  auto hidden = std::make_unique<::VarSpec>();
  hidden->level = 1;
  hidden->path = "Fb.inner";
  // This mark hides the element's row but keeps its node in the tree, which is why GetNextSibling
  // still reaches it below.
  hidden->pou_marker = true;
  list->AddItem(g->ClientId, 0, std::move(hidden));
  g->LoadWatchRows(list.get(), 1, true);
  PVirtualNode fb = Top(g, 2);
  PVirtualNode bad = g->tvlGrid->GetFirstChild(fb);
  PVirtualNode inner = g->tvlGrid->GetNextSibling(bad);
  EXPECT_EQ(g->GetCellText(wcEnabled, bad), "0");
  EXPECT_EQ(g->GetCellText(wcValue, bad), GetMessageText(35304));
  EXPECT_TRUE(g->IsCellInError(wcValue, bad));
  for (int c : {wcEnabled, wcType, wcFormat, wcValue}) EXPECT_FALSE(g->IsCellEditable(c, bad)) << c;
  ASSERT_NE(inner, nullptr);
  EXPECT_FALSE(g->tvlGrid->IsVisible(inner));
  EXPECT_EQ(g->GetCellText(wcName, inner), "");
  g->WatchLists.push_back(std::move(list));
}

// ---- states and reading ---------------------------------------------------------------------

TEST_F(WatchListTest, RowCommandsFollowTheCurrentRow) {
  Open();
  TDataWatchEditor* g = Grid();
  // One digit per command in the order of the list, 1 for enabled. "111101" means that views and
  // variables can be added and deleted and the row can move down but not up.
  const auto states = [&] {
    std::string s;
    for (int action : {kWatchActAddView, kWatchActDelView, kWatchActAddVar, kWatchActDelVar, kWatchActMoveUp,
                       kWatchActMoveDown})
      s += CommandEnabled(action) ? '1' : '0';
    return s;
  };
  g->UpdateCommandStates(true);
  EXPECT_EQ(states(), "111000");
  frame->AddWatchVariable("RES1.Speed");
  // The single row is first and last at once: it can be deleted but moved in neither direction.
  EXPECT_EQ(states(), "111100");
  frame->AddWatchVariable("RES1.Arr");
  frame->AddWatchVariable("RES1.Count");
  ASSERT_EQ(g->GetWatchedNames(), (std::vector<AnsiString>{"RES1.Speed", "RES1.Arr", "RES1.Count"}));
  struct Case {
    PVirtualNode row;
    const char* expected;
  } cases[] = {
      {Top(g, 0), "111101"}, {Top(g, 1), "111111"}, {Top(g, 2), "111110"},
      {g->tvlGrid->GetFirstChild(Top(g, 1)), "111000"},
  };
  // Moving depends on the place among the top-level rows: the first cannot go up, the last cannot
  // go down. An array's element cannot be deleted or moved by itself, so its row leaves just the
  // first three commands.
  for (const Case& c : cases) {
    g->tvlGrid->ChangeFocus(c.row, wcName);
    Drain();
    EXPECT_EQ(states(), c.expected) << g->GetCellText(wcName, c.row);
  }
  // A view that is not shown leaves the row commands to the shown one.
  frame->AddView();
  g->tvlGrid->ChangeFocus(Top(g, 0), wcName);
  Drain();
  // The view just added is shown and has no rows. Had the hidden grid's focus counted, its first
  // row would have given "111101".
  EXPECT_EQ(states(), "111000");
}

TEST_F(WatchListTest, OnlyTheShownViewReadsAndOnlyInDebuggerMode) {
  // Three views watch the same variable, so a value that appears in V1 or V3 can only come from a
  // read made for a hidden view. The tabs in the last argument separate enabled flag, name, type,
  // format and option.
  for (const char* name : {"V1", "V2", "V3"}) iec->AddWatchVar(0, name, "RES1.Speed", "1\tSpeed\tINT\tDEC [ +/- ]\t0");
  iec->OpenedViewName = "V2";
  Plant(static_cast<std::uint32_t>(kBase + Offset("RES1.Speed")), {0x39, 0x30});
  Open();
  ASSERT_EQ(frame->GetCurrentView()->Name, "V2");
  // Outside debugger mode nothing opens the device, also for a variable added.
  frame->AddWatchVariable("RES1.Count");
  Drain();
  EXPECT_EQ(link_->opens, 0);
  SetDebugger(true);
  ASSERT_EQ(0, page->Op(8));
  // The Ena. flag is on in every view, shown or not; what sets the hidden views apart is that
  // their Value cells stay empty.
  for (const char* name : {"V1", "V2", "V3"}) EXPECT_EQ(GridOf(name)->GetCellText(wcEnabled, Top(GridOf(name), 0)), "1") << name;
  ASSERT_TRUE(PumpUntil([&] { return GridOf("V2")->GetCellText(wcValue, Top(GridOf("V2"), 0)) == "12345"; }));
  EXPECT_EQ(GridOf("V1")->GetCellText(wcValue, Top(GridOf("V1"), 0)), "");
  EXPECT_EQ(GridOf("V3")->GetCellText(wcValue, Top(GridOf("V3"), 0)), "");

  // Off and on again reads the same rows.
  SetDebugger(false);
  page->Op(8);
  EXPECT_EQ(GridOf("V2")->GetCellText(wcEnabled, Top(GridOf("V2"), 0)), "0");
  // Counted after the switch-off. Draining must then add no read, and the later wait for a larger
  // count proves that reading began again, where the old value in the cell would prove nothing.
  const std::size_t readsOff = link_->reads.size();
  Drain();
  EXPECT_EQ(link_->reads.size(), readsOff);
  SetDebugger(true);
  page->Op(8);
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() > readsOff; }));
  EXPECT_EQ(ReadAddresses(readsOff).front(), static_cast<std::uint32_t>(kBase + Offset("RES1.Speed")));

  // A failed read marks the last value once; the next good one clears it.
  failing_ = true;
  TDataWatchEditor* g = GridOf("V2");
  ASSERT_TRUE(PumpUntil([&] { return g->GetCellText(wcValue, Top(g, 0)) == "12345 ?"; }));
  const std::size_t marked = link_->reads.size();
  // Waits for at least two more failing reads. If each failure added its own mark, the cell would
  // read "12345 ? ?" by then.
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() > marked + 1; }));
  EXPECT_EQ(g->GetCellText(wcValue, Top(g, 0)), "12345 ?");
  // A value marked as not current cannot be typed over; the next good read unlocks the cell again.
  EXPECT_FALSE(g->IsCellEditable(wcValue, Top(g, 0)));
  failing_ = false;
  ASSERT_TRUE(PumpUntil([&] { return g->GetCellText(wcValue, Top(g, 0)) == "12345"; }));
  EXPECT_TRUE(g->IsCellEditable(wcValue, Top(g, 0)));
  SetDebugger(false);
  page->Op(8);
}

TEST_F(WatchListTest, RefreshKeepsNamesOrderAndCurrentRow) {
  Open();
  frame->AddWatchVariable("RES1.Speed");
  frame->AddWatchVariable("RES1.Count");
  frame->AddWatchVariable("RES1.Temp");
  TDataWatchEditor* g = Grid();
  g->AddNewRow();  // an empty row at the end
  g->SelectRowByIndex(2);
  // A refresh rebuilds the rows but is no change by the user, so the notification count has to be
  // the same afterwards.
  const int stored = g->ChangeNotifications;
  frame->RefreshViews();
  EXPECT_EQ(g->GetWatchedNames(), (std::vector<AnsiString>{"RES1.Speed", "RES1.Count", "RES1.Temp", ""}));
  EXPECT_EQ(g->CurrentRowIndex, 2);
  EXPECT_EQ(g->ChangeNotifications, stored);
  EXPECT_NE(g->GetRowId(Top(g, 0)), g->GetRowId(Top(g, 2)));
  EXPECT_EQ(g->GetCellText(wcEnabled, Top(g, 3)), "0");
}

TEST_F(WatchListTest, EnabledFlagsFollowTheRowAndTheService) {
  Open();
  TDataWatchEditor* g = Grid();
  frame->AddWatchVariable("RES1.Speed");
  frame->AddWatchVariable("RES1.Arr");
  PVirtualNode speed = Top(g, 0), arr = Top(g, 1);
  InspectVarSpec* item = g->RowItem(speed);
  // The four flags in the middle go to SetRowEnabled in this order. The first two cases differ in
  // debugger mode alone: without it Ena. shows 0 and is locked, while the value may still be
  // typed. The array's row can be switched, but it has no value of its own to edit.
  struct Case {
    bool debugger;
    PVirtualNode row;
    bool enable, sw, user, show;
    const char* ena;
    bool enaEditable, valueEditable;
  } cases[] = {
      {true, speed, true, true, true, true, "1", true, true},
      {false, speed, true, true, true, true, "0", false, true},
      {true, speed, true, true, true, false, "0", false, false},
      {true, arr, true, true, true, true, "1", true, false},
      {true, speed, false, true, true, false, "0", true, false},
  };
  for (const Case& c : cases) {
    SetDebugger(c.debugger);
    g->SetRowEnabled(c.row, c.enable, c.sw, c.user, c.show);
    const std::string what = g->GetCellText(wcName, c.row);
    EXPECT_EQ(g->GetCellText(wcEnabled, c.row), c.ena) << what;
    EXPECT_EQ(g->IsCellEditable(wcEnabled, c.row), c.enaEditable) << what;
    EXPECT_EQ(g->IsCellEditable(wcValue, c.row), c.valueEditable) << what;
  }
  // Without a user's choice a row switched off stays off.
  item->flag = false;
  g->SetRowEnabled(speed, true, true, false, true);
  EXPECT_EQ(g->GetCellText(wcEnabled, speed), "0");
  // A switch-off the service refuses leaves nothing on screen that is not read.
  SetDebugger(true);
  g->SetRowEnabled(speed, true, true, true, true);
  ASSERT_EQ(g->GetCellText(wcEnabled, speed), "1");
  // The block is removed from the service behind the grid's back, so the switch-off that follows
  // concerns a block the service no longer has. The row must show 0 all the same.
  GetVarsInspector()->UnregisterBlock(g->ClientId, g->GetRowId(speed));
  g->SetRowEnabled(speed, false, true, true, false);
  EXPECT_EQ(g->GetCellText(wcEnabled, speed), "0");
  EXPECT_FALSE(g->IsCellEditable(wcValue, speed));
  SetDebugger(false);
}

// ---- events, edits and menus ----------------------------------------------------------------

TEST_F(WatchListTest, EditsResolveWriteAndRefuseThroughTheCells) {
  Open();
  TDataWatchEditor* g = Grid();
  frame->AddWatchVariable("RES1.Pos");
  frame->AddWatchVariable("RES1.Speed");
  PVirtualNode pos = Top(g, 0), speed = Top(g, 1);
  // Noted before the rename, because the member's node disappears with it.
  const int member = g->GetRowId(g->tvlGrid->GetFirstChild(pos));

  // A new name resolves the row in place: the members and their blocks go.
  TypeIntoCell(g, pos, wcName, "RES1.Count");
  EXPECT_EQ(g->GetCellText(wcName, Top(g, 0)), "RES1.Count");
  EXPECT_EQ(g->tvlGrid->GetFirstChild(Top(g, 0)), nullptr);
  EXPECT_GT(g->GetRowId(Top(g, 0)), 0);
  EXPECT_EQ(GetVarsInspector()->Clients()->FindBlockInfo(g->ClientId, member), nullptr);

  // A TAB would split the stored line: the name stays as it was.
  TypeIntoCell(g, speed, wcName, "Spe\ted");
  EXPECT_EQ(g->GetCellText(wcName, speed), "RES1.Speed");

  // A value typed into a watched row is written; one of a group row is not.
  SetDebugger(true);
  page->Op(8);
  g->SetRowEnabled(speed, true, true, true, true);
  ASSERT_TRUE(g->IsCellEditable(wcValue, speed));
  TypeIntoCell(g, speed, wcValue, "1234");
  ASSERT_EQ(link_->writes.size(), 1u);
  const insptest::Bytes& w = link_->writes[0];
  ASSERT_GE(w.size(), 2u);
  // 1234 is 0x04D2, and the value closes the request low byte first, as D2 04.
  EXPECT_EQ((insptest::Bytes{w[w.size() - 2], w[w.size() - 1]}), (insptest::Bytes{0xD2, 0x04}));
  frame->AddWatchVariable("RES1.Arr");
  PVirtualNode arr = Top(g, 2);
  // An array's Value cell is normally locked. It is opened by force so that the text reaches the
  // edit handling, which then has to refuse the write by itself.
  g->SetCellEditable(wcValue, arr, true);
  TypeIntoCell(g, arr, wcValue, "5");
  EXPECT_EQ(link_->writes.size(), 1u);
  SetDebugger(false);
  page->Op(8);
}

TEST_F(WatchListTest, KeysOpenCommitAndCancelANameCell) {
  form->Window()->activateWindow();
  // Key presses need an active window, and activation arrives as an event, so the test waits for
  // it before it opens the page.
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == form->Window(); }));
  Open();
  TDataWatchEditor* g = Grid();
  frame->AddWatchVariable("RES1.Speed");
  // Row and text are passed as functions, so they are looked up afresh at each use and no node is
  // held across an edit that resolves the row anew.
  gridkeys::ExpectKeysEditTheCell(
      g, [&] { return Top(g, 0); }, wcName, "RES1.Count", [&] { return g->GetCellText(wcName, Top(g, 0)); },
      [&] { Drain(); });
  // The name typed in is the row's watch.
  EXPECT_EQ(g->GetWatchedNames(), std::vector<AnsiString>{"RES1.Count"});
}

// Add variable from the page's tool bar: the empty row goes where the list
// puts it and takes the keyboard in its Name cell, so the name typed next is
// that row's and no other.
TEST_F(WatchListTest, AddVariableTakesTheNameTypedNext) {
  // The main window's part: it runs the page's commands.
  TWindowTarget window([](UINT msg, WPARAM w, LPARAM l) -> LRESULT {
    // The tool bar's click posts its command to the item notice window. This target stands in for
    // that window; without it the click would add no row.
    TCommandQueue::HandleMessage(msg, w, l);
    return 0;
  });
  const HWND noticeWindow = ItemNoticeWindow();
  SetItemNoticeWindow(window.Handle());
  // Declared after window and so destroyed before it: notices go back to the former window while
  // the target still exists.
  struct Restore {
    HWND window;
    ~Restore() { SetItemNoticeWindow(window); }
  } restore{noticeWindow};
  form->Window()->activateWindow();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::activeWindow() == form->Window(); }));
  Open();
  TDataWatchEditor* g = Grid();
  for (const char* name : {"RES1.Speed", "RES1.Count", "RES1.Temp"}) frame->AddWatchVariable(name);
  QToolButton* add = nullptr;
  for (QToolButton* b : form->Window()->findChildren<QToolButton*>())
    if (b->objectName().endsWith("_MaAddDVar")) add = b;
  ASSERT_NE(add, nullptr);
  const struct {
    int current;  // the top-level row clicked first
    const char* typed;
    std::vector<AnsiString> watched;
  } cases[] = {
      // Before a current row that is not the last...
      {1, "RES1.Arr", {"RES1.Speed", "RES1.Arr", "RES1.Count", "RES1.Temp"}},
      // ... after the last one.
      {3, "RES1.Pos", {"RES1.Speed", "RES1.Arr", "RES1.Count", "RES1.Temp", "RES1.Pos"}},
  };
  // The cases build on each other. The first inserts Arr before Count, so the second finds four
  // rows and its index 3 is Temp, the last one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // The click goes to the Ena. column on purpose: the add command itself has to move the current
    // cell to the Name column, which is checked below.
    ClickCell(g, Top(g, c.current), wcEnabled);
    QTest::mouseClick(add, Qt::LeftButton);
    Drain();
    ASSERT_EQ(QApplication::focusWidget(), g->tvlGrid->View());
    EXPECT_EQ(g->CurrentColumn, wcName);
    // No editor is open yet, so the first letter goes to the grid, which opens the editor with it.
    // The remaining letters are sent to that editor.
    QTest::keyClicks(g->tvlGrid->View(), QString::fromLatin1(c.typed).left(1));
    auto* edit = qobject_cast<QLineEdit*>(g->tvlGrid->EditorWidget());
    ASSERT_NE(edit, nullptr);
    QTest::keyClicks(edit, QString::fromLatin1(c.typed).mid(1));
    QTest::keyClick(edit, Qt::Key_Return);
    Drain();
    EXPECT_EQ(g->GetWatchedNames(), c.watched);
  }
}

TEST_F(WatchListTest, AddressEditsMoveTheBlockOrComeBack) {
  GetAppSupport()->Mode = 1;
  Open();
  TDataWatchEditor* g = Grid();
  frame->AddWatchVariable("16#4D2");
  PVirtualNode row = Top(g, 0);
  g->SetCellEditable(wcAddress, row, true);
  // Neither zero nor a text that is no number is taken as an address; the cell falls back to the
  // one it had.
  for (const char* bad : {"0", "abc"}) {
    TypeIntoCell(g, row, wcAddress, bad);
    EXPECT_EQ(g->GetCellText(wcAddress, row), "1234 ( 0x000004D2 )") << bad;
  }
}

TEST_F(WatchListTest, TypeAndFormatMenusChangeOnlyHowTheRowIsRead) {
  Open();
  TDataWatchEditor* g = Grid();
  frame->AddWatchVariable("RES1.Count");
  frame->AddWatchVariable("RES1.Temp");
  PVirtualNode count = Top(g, 0), temp = Top(g, 1);
  const int countId = g->GetRowId(count);

  // The format menu: 13 formats, TIME before DATE, REAL with its places.
  ClickCell(g, temp, wcFormat);
  ClickCell(g, temp, wcFormat);
  ASSERT_EQ(g->PickListColumn, wcFormat);
  TMenuItem* root = g->PickListMenu->Items();
  ASSERT_EQ(root->Count(), 13);
  std::vector<std::string> captions;
  for (int i = 0; i < root->Count(); ++i) captions.push_back(root->Items(i)->Caption());
  EXPECT_EQ(captions, (std::vector<std::string>{"DEFAULT", "BOOLEAN", "DEC [ +/- ]", "DEC [ + ]", "HEXA", "BINARY",
                                                "ADDRESS", "TEXT", "REAL", "DATE/TIME", "TIME", "DATE", "DUMP"}));
  TMenuItem* real = root->Items(8);
  ASSERT_EQ(real->Count(), 6);
  // The option doubles with each entry of the submenu: the entry at index 1 gives 2, the one at
  // index 2 gives 4, and the last, at index 5, gives 32.
  EXPECT_EQ(real->Items(5)->Tag, 32);
  // Menus may put an ampersand into a caption as the keyboard mark. The pick has to work without
  // regard to it and write plain "REAL" into the cell.
  real->Items(2)->SetCaption("&3 decimal places");
  real->Items(2)->Click();
  EXPECT_EQ(g->GetCellText(wcFormat, temp), "REAL");
  EXPECT_EQ(g->RowItem(temp)->option, 4);
  root->Items(4)->SetCaption("HE&XA");
  root->Items(4)->Click();
  EXPECT_EQ(g->GetCellText(wcFormat, temp), "HEXA");
  // The decimal places belong to REAL, so choosing another format clears the option. The item
  // marked severalBytes below is the exception and keeps its 64.
  EXPECT_EQ(g->RowItem(temp)->option, 0);
  g->RowItem(temp)->severalBytes = true;
  g->RowItem(temp)->option = 64;
  root->Items(0)->Click();
  EXPECT_EQ(g->RowItem(temp)->option, 64);

  // A click on a Type cell replaces the format menu: one menu at a time.
  // Told by its items, not its address, which the new menu may reuse.
  ClickCell(g, count, wcType);
  ClickCell(g, count, wcType);
  ASSERT_EQ(g->PickListColumn, wcType);
  ASSERT_EQ(g->PickListMenu->Items()->Count(), 1);
  TMenuItem* natives = g->PickListMenu->Items()->Items(0);
  ASSERT_EQ(natives->Count(), 21);
  TMenuItem* intItem = nullptr;
  for (int i = 0; i < natives->Count(); ++i)
    if (natives->Items(i)->Caption() == "INT") intItem = natives->Items(i);
  ASSERT_NE(intItem, nullptr);

  // Picking INT changes the block's size, and nothing reaches the device but reads.
  SetDebugger(true);
  page->Op(8);
  intItem->SetCaption("&INT");
  intItem->Click();
  EXPECT_EQ(g->GetCellText(wcType, count), "INT");
  EXPECT_TRUE(link_->writes.empty());
  // Counted after the click, so the reads examined below were made with the new type. Count is a
  // DINT of four bytes and must now be asked for with two.
  const std::size_t before = link_->reads.size();
  ASSERT_TRUE(PumpUntil([&] { return link_->reads.size() > before; }));
  bool twoBytes = false;
  for (std::size_t r = before; r < link_->reads.size(); ++r)
    for (const insptest::Entry& e : insptest::EntriesOf(link_->reads[r].request))
      if (e.address == static_cast<std::uint32_t>(kBase + Offset("RES1.Count"))) twoBytes = e.count == 2;
  EXPECT_TRUE(twoBytes);
  // The changed size kept the block's id, so the row is still found by the id noted at the start.
  EXPECT_NE(g->FindWatchRow(countId), nullptr);
  SetDebugger(false);
  page->Op(8);

  // A type without a size is refused: the cell shows the type it had.
  g->SetCellText(wcType, count, "POINT_T");
  g->SetCellPreviousText(wcType, count, "INT");
  g->GridEvent(9, g->CurrentRowIndex);
  EXPECT_EQ(g->GetCellText(wcType, count), "INT");

  // A format the value cannot take leaves the row as it was, like a refused type.
  g->AddRow(nullptr, 0);
  auto list = std::make_unique<TInspectVarSpecList>();
  // Constants show their own text and need no device. The empty one has nothing to convert, so
  // HEXA is refused in both the cell and the item; 255 can be converted and its text changes.
  for (const char* value : {"", "255"}) {
    auto v = std::make_unique<::VarSpec>();
    v->path = value[0] ? "Full" : "Empty";
    v->iec_type = "INT";
    v->size = 2;
    v->is_constant = true;
    v->symbol_text = value;
    list->AddItem(g->ClientId, 0, std::move(v));
  }
  g->LoadWatchRows(list.get(), 1, false);
  PVirtualNode empty = g->FindRowByCellText(wcName, "Empty"), full = g->FindRowByCellText(wcName, "Full");
  ASSERT_NE(empty, nullptr);
  ASSERT_NE(full, nullptr);
  for (PVirtualNode row : {empty, full}) {
    ClickCell(g, row, wcFormat);
    ASSERT_EQ(g->CurrentNode, row);
    ASSERT_EQ(g->PickListColumn, wcFormat);
    g->PickListMenu->Items()->Items(4)->Click();  // HEXA
  }
  EXPECT_EQ(g->GetCellText(wcFormat, empty), "DEC [ +/- ]");
  EXPECT_EQ(g->RowItem(empty)->text, "DEC [ +/- ]");
  EXPECT_EQ(g->GetCellText(wcFormat, full), "HEXA");
  EXPECT_NE(g->GetCellText(wcValue, full), "255");
  g->WatchLists.push_back(std::move(list));
}

TEST_F(WatchListTest, EnaClicksToggleTopLevelRowsOnly) {
  SetDebugger(true);
  Open();
  page->Op(8);
  TDataWatchEditor* g = Grid();
  frame->AddWatchVariable("RES1.Pos");
  PVirtualNode pos = Top(g, 0), x = g->tvlGrid->GetFirstChild(pos);
  // The member's row has to be visible before it can be clicked.
  g->tvlGrid->SetExpanded(pos, true);
  Drain();
  ASSERT_EQ(g->GetCellText(wcEnabled, pos), "1");
  const int before = g->ChangeNotifications;
  ClickCell(g, pos, wcEnabled);
  EXPECT_EQ(g->GetCellText(wcEnabled, pos), "0");
  EXPECT_EQ(g->GetCellText(wcEnabled, x), "0");
  // One click on the group switches its members too, yet it counts as a single change. The click
  // on a member further down neither switches nor counts.
  EXPECT_EQ(g->ChangeNotifications, before + 1);
  ClickCell(g, x, wcEnabled);
  EXPECT_EQ(g->GetCellText(wcEnabled, x), "0");
  EXPECT_EQ(g->ChangeNotifications, before + 1);
  ClickCell(g, pos, wcEnabled);
  EXPECT_EQ(g->GetCellText(wcEnabled, x), "1");
  SetDebugger(false);
  page->Op(8);
}

// An enumerated variable is watched as what it is: its type by name, its
// Ena. box switched on and off as any value's, and its value by the name of
// the item it holds (a number no item has stays a number).
TEST_F(WatchListTest, AnEnumeratedVariableShowsItsTypeAndItsValueByName) {
  TDataType* state = Type("STATE_T", 2);
  state->Def.dt_enum_iec = INT_;
  // RUN has no number of its own and takes 1 from its place in the list, while STOP states 5. The
  // values 1, 5 and 7 planted below therefore read RUN, STOP and plain 7.
  state->Def.EnumItems = {{"IDLE", "", ""}, {"RUN", "", ""}, {"STOP", "5", ""}};
  Global("Mode", USER, "", "STATE_T");
  // A type whose base was never chosen in the editor is read as its INT.
  Type("FRESH_T", 2)->Def.EnumItems = {{"ONE", "", ""}};
  Global("Step", USER, "", "FRESH_T");
  TPOUElement* main = Pou(kProgramType, "Main");
  Var(main, "state", kLocal, USER, "", "STATE_T");
  // A program's variable is found through the address of its program's symbol, so MAIN.state needs
  // this entry before the Rebuild.
  Symbol("__MAIN", kBase + 0x100);
  Rebuild();
  const auto at = static_cast<std::uint32_t>(kBase + Offset("RES1.Mode"));
  ASSERT_NE(Offset("RES1.Mode"), -1);
  Plant(at, {1, 0});
  SetDebugger(true);
  Open();
  page->Op(8);
  TDataWatchEditor* g = Grid();
  frame->AddWatchVariable("RES1.Mode");
  PVirtualNode mode = Top(g, 0);
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ(g->GetCellText(wcType, mode), "STATE_T");
  // An enumeration is one value and no group: the row has no members and reads through its own
  // block.
  EXPECT_EQ(g->tvlGrid->GetFirstChild(mode), nullptr);
  ASSERT_GT(g->GetRowId(mode), 0) << "no block reads the variable";
  const auto shows = [&](const char* text) { return PumpUntil([&] { return g->GetCellText(wcValue, mode) == text; }); };
  EXPECT_TRUE(shows("RUN")) << g->GetCellText(wcValue, mode);
  Plant(at, {5, 0});
  EXPECT_TRUE(shows("STOP")) << g->GetCellText(wcValue, mode);
  Plant(at, {7, 0});
  EXPECT_TRUE(shows("7")) << g->GetCellText(wcValue, mode);
  // A PROGRAM's variable of the type alike; Ena. off and on again by clicks.
  frame->AddWatchVariable("MAIN.state");
  PVirtualNode local = Top(g, 1);
  ASSERT_NE(local, nullptr);
  EXPECT_EQ(g->GetCellText(wcType, local), "STATE_T");
  EXPECT_GT(g->GetRowId(local), 0);
  frame->AddWatchVariable("RES1.Step");
  PVirtualNode fresh = Top(g, 2);
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(g->GetCellText(wcType, fresh), "FRESH_T");
  for (PVirtualNode row : {mode, local, fresh}) {
    SCOPED_TRACE(g->GetCellText(wcName, row));
    ASSERT_EQ(g->GetCellText(wcEnabled, row), "1");
    ClickCell(g, row, wcEnabled);
    EXPECT_EQ(g->GetCellText(wcEnabled, row), "0");
    ClickCell(g, row, wcEnabled);
    EXPECT_EQ(g->GetCellText(wcEnabled, row), "1");
  }
  SetDebugger(false);
  page->Op(8);
}

// Typed values as the user types them into rows of each kind: a variable at
// an input is written and the warning says the next copy of the inputs
// replaces it; an enumeration takes its items' names and refuses other
// words naming its type and items; a BOOL takes TRUE, FALSE, 1 and 0 alone.
TEST_F(WatchListTest, TypedValuesReachTheDeviceOrAreRefusedInTheRowsOwnWords) {
  TScriptedUiServices ui;
  ui.SetHasDisplay(true);
  SetUiServices(&ui);
  struct Restore {
    ~Restore() { SetUiServices(nullptr); }
  } restore;
  Symbol("p_raw_io_data", kBase + 0x400, 64);
  Global("gIn", BOOL_, "", "", 0, "%IX0.1");
  Global("gFlag", BOOL_);
  TDataType* state = Type("STATE_T", 2);
  state->Def.EnumItems = {{"IDLE", "", ""}, {"RUN", "", ""}, {"STOP", "5", ""}};
  Global("Mode", USER, "", "STATE_T");
  Global("gText", STRING_, ":8");
  Rebuild();
  SetDebugger(true);
  Open();
  page->Op(8);
  TDataWatchEditor* g = Grid();
  for (const char* name : {"RES1.gIn", "RES1.Mode", "RES1.gFlag", "RES1.gText"}) frame->AddWatchVariable(name);
  // The cases run in order on the same four rows. The first shows that a message does not have to
  // mean a refusal: TRUE is written to the input and the user is warned as well. "stop" and
  // "False" show that names are taken in any case.
  const struct {
    int row;
    const char* typed;
    std::vector<std::uint8_t> written;  // empty: refused
    const char* said;                   // a part of the box's text, null for none
  } cases[] = {
      {0, "TRUE", {1}, "is at the input %IX0.1"},
      {1, "stop", {5, 0}, nullptr},
      {1, "RUN", {1, 0}, nullptr},
      {1, "GO", {}, "STATE_T: IDLE, RUN, STOP"},
      {2, "1", {1}, nullptr},
      {2, "False", {0}, nullptr},
      {2, "2", {}, "BOOL: FALSE, TRUE, 0, 1"},
      {2, "yes", {}, "BOOL: FALSE, TRUE, 0, 1"},
      // A STRING of its own length is written in its own bytes, whatever
      // the longest STRING takes.
      {3, "abc", {'a', 'b', 'c', 0, 0, 0, 0, 0, 0}, nullptr},
      {3, "abcdefghi", {}, "STRING: 0 .. 8 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    PVirtualNode row = Top(g, c.row);
    ASSERT_GT(g->GetRowId(row), 0);
    ASSERT_TRUE(g->IsCellEditable(wcValue, row)) << "the cell takes no typing";
    // Cleared for each case, so the boxes counted below belong to this value alone.
    ui.Clear();
    const std::size_t writes = link_->writes.size();
    TypeIntoCell(g, row, wcValue, c.typed);
    if (c.written.empty()) {
      EXPECT_EQ(link_->writes.size(), writes);
    } else {
      ASSERT_EQ(link_->writes.size(), writes + 1);
      // A write request starts with four bytes of address and one of length; the value begins at
      // byte 5. For a STRING of 8 characters that value is nine bytes, the text filled up with
      // zeros and its end included.
      EXPECT_EQ(insptest::Bytes(link_->writes.back().begin() + 5, link_->writes.back().end()), c.written);
    }
    std::vector<AnsiString> boxes;
    for (const TUiCall& call : ui.Calls())
      if (call.Kind == TUiCallKind::MessageBox) boxes.push_back(call.Text);
    if (!c.said) {
      EXPECT_TRUE(boxes.empty()) << (boxes.empty() ? AnsiString() : boxes[0]);
      continue;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(c.said), AnsiString::npos) << boxes[0];
  }
  SetDebugger(false);
  page->Op(8);
}

// Variables of array types whose elements are structures or arrays, in every
// place one can stand, added as the user adds them: each becomes a group
// whose rows are its elements' members, a member's row shows what the device
// holds at its place and a value typed into it is written there.
TEST_F(WatchListTest, ArrayTypesOfStructuresListEveryElementsMembers) {
  Struct("Recipe", {{"id", "BYTE", "", "", "", ""}, {"temp", "DINT", "", "", "", ""}});
  // Makes an array type in the given folder, the project's or the library's. Derivation 3 goes
  // with an element type and a range, as 4 does with a member list further down.
  const auto arrayType = [&](TCustomXItem* folder, const char* name, const char* element, const char* dim) {
    auto* t = dynamic_cast<TDataType*>(CreateXItem(10410, name, 0));
    folder->InsertChild(t);
    t->Def.dt_derivation = 3;
    t->Def.dt_array_type = element;
    t->Def.dt_array_dim = dim;
  };
  arrayType(types, "Recipes", "Recipe", "1..4");
  arrayType(types, "Row", "DINT", "1..3");
  arrayType(types, "Mat", "Row", "1..2");
  arrayType(types, "Grid", "Recipes", "1..2");
  Struct("Plant", {{"a", "BYTE", "", "", "", ""}, {"rs", "Recipes", "", "", "", ""}});
  TPOUElement* oven = Pou(kFunctionBlockType, "Oven");
  Var(oven, "On", kInput, BOOL_);
  Var(oven, "r", kLocal, USER, "", "Recipes");
  // A library's block naming its own array type bare.
  TCustomXItem* libTypes = nullptr;
  TCustomXItem* lib = NewProjectLibrary("DrvLib", "Drv", libTypes);
  ASSERT_NE(lib, nullptr);
  auto* box = dynamic_cast<TDataType*>(CreateXItem(10410, "Box", 0));
  libTypes->InsertChild(box);
  box->Def.dt_derivation = 4;
  box->Def.Members = {{"b", "BYTE", "", "", "", ""}, {"v", "DINT", "", "", "", ""}};
  arrayType(libTypes, "Boxes", "Box", "0..1");
  Var(NewPou(kFunctionBlockType, "Holder", lib), "bs", kLocal, USER, "", "Boxes");
  // Names that start with "Drv." in any case are looked up in the library without those four
  // characters, so Drv.Boxes is found as Boxes; other names are looked up in the project. The
  // lambda refers to locals of this test, so the guard below takes it out before they go.
  SetDataTypeFinder([&](const AnsiString& name) {
    const bool own = AnsiUpperCase(name).rfind("DRV.", 0) == 0;
    return own ? FindDataTypeBelow(libTypes, name.substr(4)) : FindDataTypeBelow(types, name);
  });
  struct Finder {
    ~Finder() { SetDataTypeFinder(nullptr); }
  } finder;
  TPOUElement* main = Pou(kProgramType, "Main");
  Var(main, "r", kLocal, USER, "", "Recipes");
  Var(main, "m", kLocal, USER, "", "Mat");
  Var(main, "g", kLocal, USER, "", "Grid");
  Var(main, "two", kLocal, USER, "0..1", "Recipes");
  Var(main, "p", kLocal, USER, "", "Plant");
  Var(main, "o", kLocal, USER, "", "Oven");
  Var(main, "h", kLocal, USER, "", "Drv.Holder");
  Symbol("__MAIN", kBase + 0x1000);
  // The library was added after the fixture's first Rebuild, so the library cache is dropped to
  // let the second one see it.
  TLibsCache::DiscardCurrent();
  Rebuild();
  SetDebugger(true);
  Open();
  page->Op(8);
  TDataWatchEditor* g = Grid();
  // The rows a variable's group holds below it, at any depth.
  const auto below = [&](PVirtualNode top) {
    // Collects in tree order until a row as high as top or higher turns up, which is where the
    // next variable begins.
    std::vector<PVirtualNode> out;
    const auto level = g->tvlGrid->GetNodeLevel(top);
    for (PVirtualNode n = g->tvlGrid->GetNext(top); n && g->tvlGrid->GetNodeLevel(n) > level;
         n = g->tvlGrid->GetNext(n))
      out.push_back(n);
    return out;
  };
  // Row counts are elements times members, plus a row for each nested group: MAIN.r has 4 * 2 = 8,
  // MAIN.m has 2 * 3 = 6 and MAIN.g has 2 * 4 * 2 = 16. MAIN.p adds a and the row of rs to its 8
  // and has 10. Nested arrays share one running index, which is how temp[6] exceeds the inner
  // range 1..4.
  const struct {
    const char* watched;
    std::size_t rows;    // below the variable
    const char* member;  // the row's name, as the grid shows it
    const char* path;    // the catalogue's entry behind it
  } cases[] = {
      {"MAIN.r", 8, "temp[1]", "MAIN.r.temp[1]"},
      {"MAIN.m", 6, "m[1][2]", "MAIN.m[1][2]"},
      {"MAIN.g", 16, "temp[6]", "MAIN.g.temp[6]"},
      {"MAIN.two", 16, "temp[5]", "MAIN.two.temp[5]"},
      {"MAIN.p", 10, "temp[3]", "MAIN.p.rs.temp[3]"},
      {"MAIN.o", 10, "temp[2]", "MAIN.o.r.temp[2]"},
      {"MAIN.h", 5, "v[1]", "MAIN.h.bs.v[1]"},
  };
  std::int32_t value = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.watched);
    EXPECT_EQ(frame->AddWatchVariable(c.watched), 0);
    PVirtualNode top = Top(g, static_cast<int>(g->tvlGrid->RootNodeCount()) - 1);
    ASSERT_NE(top, nullptr);
    const std::vector<PVirtualNode> rows = below(top);
    EXPECT_EQ(rows.size(), c.rows) << ::testing::PrintToString(Rows(g));
    PVirtualNode member = nullptr;
    for (PVirtualNode n : rows)
      if (g->GetCellText(wcName, n) == c.member) member = n;
    ASSERT_NE(member, nullptr) << ::testing::PrintToString(Rows(g));
    const ::VarSpec* entry = Entry(c.path);
    ASSERT_NE(entry, nullptr);
    // Another number for each case, 101 to 107, so no value left from an earlier one can pass.
    // Only the low byte is planted, so the number has to stay below 256.
    ++value;
    Plant(entry->address, {static_cast<std::uint8_t>(value), 0, 0, 0});
    EXPECT_TRUE(PumpUntil([&] { return g->GetCellText(wcValue, member) == std::to_string(value); }))
        << g->GetCellText(wcValue, member);
    const std::size_t writes = link_->writes.size();
    TypeIntoCell(g, member, wcValue, "-2");
    ASSERT_EQ(link_->writes.size(), writes + 1);
    const insptest::Bytes& w = link_->writes.back();
    ASSERT_EQ(w.size(), 9u);
    // Puts the address together from the request's first four bytes, low byte first. The highest
    // is cast to unsigned before the shift, since 24 places would otherwise push it into the sign
    // bit of an int. The nine bytes are address, length and a four-byte DINT, where -2 is FE FF FF
    // FF.
    EXPECT_EQ(w[0] | w[1] << 8 | w[2] << 16 | static_cast<std::uint32_t>(w[3]) << 24, entry->address);
    EXPECT_EQ(insptest::Bytes(w.begin() + 5, w.end()), (insptest::Bytes{0xFE, 0xFF, 0xFF, 0xFF}));
  }
  SetDebugger(false);
  page->Op(8);
}

// ---- storing and restoring ------------------------------------------------------------------

TEST_F(WatchListTest, ViewsComeBackAsTheyWereStored) {
  Open();
  frame->AddWatchVariable("RES1.Speed");
  frame->AddWatchVariable("RES1.Temp");
  TDataWatchEditor* g = Grid();
  PVirtualNode temp = Top(g, 1);
  ClickCell(g, temp, wcFormat);
  ClickCell(g, temp, wcFormat);
  // Entry 8 is REAL and its entry at index 1 has option 2, the number that ends Temp's line in the
  // stored configuration.
  g->PickListMenu->Items()->Items(8)->Items(1)->Click();
  frame->AddView();
  frame->AddWatchVariable("RES1.Pos");
  frame->AddView();
  frame->AddWatchVariable("RES1.Count");
  ClickTab("VIEW_1");
  GridOf("VIEW_1")->SelectRowByIndex(1);
  // Row indexes count members as well: Pos is this view's one variable, so index 2 is its second
  // member.
  GridOf("VIEW_2")->SelectRowByIndex(2);
  Close();
  ASSERT_EQ(iec->GetWatchVars().size(), 3u);
  EXPECT_EQ(iec->GetWatchVars()[0]->InsertedVars, "RES1.Speed\nRES1.Temp");
  EXPECT_EQ(iec->GetWatchVars()[0]->ViewConfig, "1\tRES1.Speed\tINT\tDEC [ +/- ]\t0\n1\tRES1.Temp\tREAL\tREAL\t2");
  EXPECT_EQ(iec->GetWatchVars()[0]->SelectedLine, 1);
  // Kept to compare after the reopening, which must not rewrite the configuration of a view that
  // is merely loaded.
  const auto stored = iec->GetWatchVars()[1]->ViewConfig;

  // Through the project file: the resource's element written and read back.
  {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr holder = xmlNewNode(nullptr, BAD_CAST "Holder");
    xmlDocSetRootElement(doc, holder);
    ASSERT_EQ(iec->SaveToXml(holder, 0x30, true), 0);
    xmlChar* text = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc, &text, &size);
    // The dump is a separate buffer, so the document can be freed here; the buffer has its own
    // xmlFree after parsing.
    xmlFreeDoc(doc);
    xmlDocPtr read = xmlReadMemory(reinterpret_cast<const char*>(text), size, nullptr, "UTF-8", 0);
    xmlFree(text);
    TIECResource back("R", 10600, 3);
    // xmlDocDumpMemory adds no indentation, so the root's first child is the resource's element
    // and not a blank text node.
    ASSERT_EQ(back.LoadFromXml(xmlDocGetRootElement(read)->children, 0x30), 0);
    xmlFreeDoc(read);
    ASSERT_EQ(back.GetWatchVars().size(), 3u);
    iec->ClearWatchVars();
    for (const auto& e : back.GetWatchVars()) iec->AddWatchVar(e->SelectedLine, e->ViewName, e->InsertedVars, e->ViewConfig);
    iec->OpenedViewName = back.OpenedViewName;
  }
  // Cleared just before opening, so a mark found afterwards would come from loading. The variable
  // added at the end shows that a real change still sets it.
  iec->SetModified(false);
  Open();
  EXPECT_EQ(Pages(), (std::vector<std::string>{"VIEW_1", "VIEW_2", "VIEW_3"}));
  EXPECT_EQ(frame->GetCurrentView()->Name, "VIEW_1");
  g = GridOf("VIEW_1");
  EXPECT_EQ(g->GetCellText(wcFormat, Top(g, 1)), "REAL");
  EXPECT_EQ(g->RowItem(Top(g, 1))->option, 2);
  EXPECT_EQ(g->CurrentRowIndex, 1);
  EXPECT_EQ(GridOf("VIEW_2")->CurrentRowIndex, 2);
  EXPECT_EQ(GridOf("VIEW_3")->GetWatchedNames(), std::vector<AnsiString>{"RES1.Count"});
  EXPECT_FALSE(iec->IsModified());
  EXPECT_EQ(iec->GetWatchVars()[1]->ViewConfig, stored);
  frame->AddWatchVariable("RES1.Count");
  EXPECT_TRUE(iec->IsModified());
}

TEST_F(WatchListTest, LeadingEmptyNamesKeepTheirLines) {
  Open();
  TDataWatchEditor* g = Grid();
  g->RequestAddRow();
  g->RequestAddRow();
  // The second empty row is the last one; with it current, the added variables go behind both
  // empty rows.
  g->SelectRowByIndex(1);
  frame->AddWatchVariable("RES1.Speed");
  frame->AddWatchVariable("RES1.Temp");
  ASSERT_EQ(g->GetWatchedNames(), (std::vector<AnsiString>{"", "", "RES1.Speed", "RES1.Temp"}));
  g->RowItem(Top(g, 3))->option = 8;
  g->SetCellText(wcFormat, Top(g, 3), "REAL");
  g->SetCellText(wcFormat, Top(g, 2), "HEXA");
  Close();
  Open();
  g = Grid();
  // Names and configuration lines are matched by position. If the empty names at the front were
  // dropped, HEXA and the option 8 would land on other rows.
  EXPECT_EQ(g->GetWatchedNames(), (std::vector<AnsiString>{"", "", "RES1.Speed", "RES1.Temp"}));
  EXPECT_EQ(g->GetCellText(wcFormat, Top(g, 2)), "HEXA");
  EXPECT_EQ(g->RowItem(Top(g, 3))->option, 8);
}

TEST_F(WatchListTest, AnyStoredWatchStateOpensAndStaysAsStored) {
  const std::string longName(10000, 'N');
  // Stored data at its limits: no text at all, the largest 16-bit line, repeated names, too few
  // and too many fields, numbers beyond 32 bits, control characters and a NUL inside a name, a
  // name of 10000 letters and bytes that are not UTF-8. Each entry has to open as a view of its
  // own.
  struct Entry {
    std::uint16_t line;
    std::string name, names, config;
  } entries[] = {
      {0, "", "", ""},
      {65535, "A", "RES1.Speed\n\nRES1.Nothing\n", "1\t@COLEMPTY@\t@COLEMPTY@\t@COLEMPTY@\tabc"},
      {7, "A", "RES1.Temp", "1\tx\tREAL\tREAL\t4294967296\t-1\t9\n0\n\n1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12"},
      {1, std::string("tab\tand\nline\0nul", 17), "16#0\n0xFFFFFFFF\n[3]\n" + std::string(300, 'v'), "x"},
      {2, longName, "RES1.Speed", "1\tRES1.Speed\tNOTYPE\tBOLEANO\t2147483648"},
      {3, "B", "\xe7\xe3o", "@COLEMPTY@\t@COLEMPTY@"},
  };
  for (const Entry& e : entries) iec->AddWatchVar(e.line, e.name, e.names, e.config);
  iec->OpenedViewName = "nowhere";
  GetAppSupport()->Mode = 1;
  iec->SetModified(false);
  Open();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->ViewList->Count(), static_cast<int>(std::size(entries)));
  // No view is called "nowhere", so the last one is shown.
  EXPECT_EQ(frame->GetCurrentView(), frame->ViewList->Get(frame->ViewList->Count() - 1));
  EXPECT_FALSE(iec->IsModified());
  ASSERT_EQ(iec->GetWatchVars().size(), std::size(entries));
  for (std::size_t i = 0; i < std::size(entries); ++i) {
    // The second view named A gets another name on screen, but the resource keeps the stored one:
    // opening alone writes nothing back.
    EXPECT_EQ(iec->GetWatchVars()[i]->ViewName, entries[i].name) << i;
    EXPECT_EQ(iec->GetWatchVars()[i]->ViewConfig, entries[i].config) << i;
  }
  // The stored type and format came back even where the service refused them.
  TDataWatchEditor* speed = frame->ViewList->Get(4)->Editor;
  EXPECT_EQ(speed->GetCellText(wcType, Top(speed, 0)), "NOTYPE");
  EXPECT_EQ(speed->GetCellText(wcFormat, Top(speed, 0)), "BOLEANO");
  // 2147483648 is one more than a signed 32-bit number holds, and the option comes back as 0.
  EXPECT_EQ(speed->RowItem(Top(speed, 0))->option, 0);
  TDataWatchEditor* mixed = frame->ViewList->Get(1)->Editor;
  // The empty line between the two names is a row of its own, whereas the line break at the end
  // starts no further row.
  EXPECT_EQ(mixed->GetWatchedNames(), (std::vector<AnsiString>{"RES1.Speed", "", "RES1.Nothing"}));
}

// ---- closing ----------------------------------------------------------------------------------

TEST_F(WatchListTest, APanelClosedDuringAWaitKeepsItsFrameUntilTheWaitEnds) {
  Open();
  frame->AddWatchVariable("RES1.Speed");
  // Close sets the fixture's frame to null, so the test needs its own pointer to look at the frame
  // during the wait.
  TDataVisualizer* kept = frame;
  const std::int32_t client = kept->GetCurrentView()->ClientId;
  {
    // While this scope lives, a release is put off: Close removes the page, but the frame stays in
    // the pending list with its client still registered. That lets code further up the stack, in
    // the middle of a wait, go on using it.
    TReleaseScope waiting;
    Close();
    EXPECT_TRUE(kept->Closing());
    EXPECT_EQ(PendingReleaseCount(), 1);
    // Still whole, and no longer reaching the panel that went.
    EXPECT_EQ(kept->EnableUpdates(true), 0);
    EXPECT_EQ(kept->Panel, nullptr);
    EXPECT_NE(GetVarsInspector()->Clients()->FindClient(client), nullptr);
  }
  // Leaving the scope permits the release, and the message loop carries it out. The client is then
  // gone from the service, so the frame must not be touched through kept any more.
  ASSERT_TRUE(PumpUntil([] { return PendingReleaseCount() == 0; }));
  EXPECT_EQ(GetVarsInspector()->Clients()->FindClient(client), nullptr);
  // The view reached the resource although its frame was released later than the page.
  ASSERT_EQ(iec->GetWatchVars().size(), 1u);
  EXPECT_EQ(iec->GetWatchVars()[0]->InsertedVars, "RES1.Speed");
}

}  // namespace
