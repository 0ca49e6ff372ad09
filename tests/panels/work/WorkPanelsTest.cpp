// The work pages on fake frames: tables and commands, the questions the
// commands ask, the item hooks of the register monitor and the editors'
// close questions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMainWindow>
#include <QTreeView>

#include <deque>
#include <memory>

#include "core/AppActionRegistry.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "panels/work/EditorPanels.h"
#include "panels/work/PanelFactory.h"
#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "panels/work/PanelFrames.h"
#include "panels/work/SearchDevicePanel.h"
#include "panels/work/WorkPanels.h"
#include "ui/framework/FormContainerSupport.h"
#include "ui/main/InfoViewer.h"
#include "editors/grid/VarEditor.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/VirtualTrees.h"
#include "vcl/Memo.h"

using namespace containertest;

namespace {

// Stands in for the message services: questions take their answers from a queue, and the ids and
// texts are kept for the tests to compare.
class TScriptedServices : public IAppItemServices {
 public:
  std::deque<int> Answers;  // 0 Yes, -1 No; Yes when empty
  std::vector<int> Asked, Reported;
  std::vector<AnsiString> Params;
  int ShowMessageById(int id) override {
    Asked.push_back(id);
    // With nothing scripted the answer is Yes, so a command that asks goes ahead unless the test
    // queues a -1.
    if (Answers.empty()) return 0;
    const int a = Answers.front();
    Answers.pop_front();
    return a;
  }
  void ReportMessage(int id, int) override { Reported.push_back(id); }
  void SetMessageParam(int, const AnsiString& text, bool) override { Params.push_back(text); }
};

// Every frame the tests hand the pages: records the calls, answers scripted results.
class TFakeFrame : public TFrame,
                   public IDevCommSetupFrame,
                   public IMdbAsciiTerminalFrame,
                   public IModuleDiagnosticFrame,
                   public IPanelMonitorFrame {
 public:
  explicit TFakeFrame(TComponent* owner) : TFrame(owner) {}
  // The counter is static because it has to be read after the frame itself is gone.
  ~TFakeFrame() override { ++Destroyed; }
  TControl* Control() override { return this; }
  std::vector<std::string> Calls;
  int Result = 0;
  // Every transfer returns the same Result, so a test sets it once and sees whether the command
  // passes it on. The void methods drop it and leave only their name.
  int Call(const char* what) {
    Calls.push_back(what);
    return Result;
  }
  static int Destroyed;
  // set-up
  int RunInfo = 0;
  bool Boot = false;
  int RunInfoResult() const override { return RunInfo; }
  bool InBootLoader() const override { return Boot; }
  int ReadFSetup(int) override { return Call("ReadFSetup"); }
  int ReadRSetup(int) override { return Call("ReadRSetup"); }
  int WriteSetup(int) override { return Call("WriteSetup"); }
  int RestoreDefault(int) override { return Call("RestoreDefault"); }
  int ReadASetup() override { return Call("ReadASetup"); }
  int WriteASetup() override { return Call("WriteASetup"); }
  // terminal
  int SendData() override { return Call("SendData"); }
  int SendFile() override { return Call("SendFile"); }
  void ClearReplies() override { Call("ClearReplies"); }
  // module
  bool ConfigRead = true, CalRead = true;
  // The fake logs the call whatever ConfigRead and CalRead say. An empty log after a save
  // therefore means the command held back, not the frame.
  int ReadConfigBase() override { return Call("ReadConfigBase"); }
  int SaveConfigBase() override { return Call("SaveConfigBase"); }
  int RestoreConfigBase() override { return Call("RestoreConfigBase"); }
  int ReadCalibrationBase() override { return Call("ReadCalibrationBase"); }
  int SaveCalibrationBase() override { return Call("SaveCalibrationBase"); }
  int RestoreCalibrationBase() override { return Call("RestoreCalibrationBase"); }
  int SetFactoryCalibrationBase() override { return Call("SetFactoryCalibrationBase"); }
  bool ConfigBaseRead() const override { return ConfigRead; }
  bool CalibrationBaseRead() const override { return CalRead; }
  // monitor
  bool Comm = false;
  int ViewItem = 0;
  bool CommEnabled() const override { return Comm; }
  // Only stored, not logged: the tests see the switch through Comm.
  void SetCommEnabled(bool on) override { Comm = on; }
  void RefreshView() override { Call("RefreshView"); }
  void AddVariable(int) override { Call("AddVariable"); }
  void DeleteVariable(int) override { Call("DeleteVariable"); }
  void MoveVariableUp(int) override { Call("MoveVariableUp"); }
  void MoveVariableDown(int) override { Call("MoveVariableDown"); }
  int CurrentViewItemId() const override { return ViewItem; }
  // The item calls log their id with the verb, so id 12 gives "Show12" and a test can tell which
  // item reached which frame.
  void ShowItemView(int id) override { Calls.push_back("Show" + std::to_string(id)); }
  void AddItemView(int id) override { Calls.push_back("Add" + std::to_string(id)); }
  void MoveItemView(int id, int) override { Calls.push_back("Move" + std::to_string(id)); }
  void RenameItemView(int id) override { Calls.push_back("Rename" + std::to_string(id)); }
  void RemoveItemView(int id) override { Calls.push_back("Remove" + std::to_string(id)); }
};
int TFakeFrame::Destroyed = 0;

// The main window of the tests, running what the pages post to their queues.
class TQueueHost : public THostForm {
 public:
  using THostForm::THostForm;
  void WndProc(TMessage& m) override {
    // Messages of a command queue run their command here and go no further; the rest reach the
    // base form.
    if (TCommandQueue::HandleMessage(m.Msg, m.WParam, m.LParam)) return;
    THostForm::WndProc(m);
  }
};

// Each test builds its pages on sheets of one page control, with fake frames from the registered
// factories and the scripted services in place.
class WorkPanels : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    host = std::make_unique<TQueueHost>(nullptr);
    pages = new TPageControl(host.get());
    pages->SetParent(host.get());
    // Set before any page exists, because a page can ask a question while it is being constructed.
    SetAppItemServices(&services);
    // One factory serves all four panels. It copies runInfo and boot at the moment a page is
    // built, so a test must set them before constructing the page.
    for (int id : {2101, 2110, 2111, 2112})
      RegisterPanelFrame(id, [this](TPnCustomPanel&, TWinControl* h, TPopupMenu*) -> IPanelFrame* {
        last = new TFakeFrame(h);
        last->RunInfo = runInfo;
        last->Boot = boot;
        // The fake has four frame interfaces as bases; the cast names the one through which it is
        // returned as an IPanelFrame.
        return static_cast<IDevCommSetupFrame*>(last);
      });
  }
  void TearDown() override {
    // The factories hold a pointer to this fixture and the services are its member, so both are
    // withdrawn before it goes. Mode is global and returns to -1 for the next test.
    for (int id : {2101, 2110, 2111, 2112}) RegisterPanelFrame(id, nullptr);
    SetAppItemServices(nullptr);
    host.reset();
    GetAppSupport()->Mode = -1;
  }
  TTabSheet* Sheet() {
    // The page control owns the sheet, and the host owns the page control, so host.reset() frees
    // the sheets.
    auto* s = new TTabSheet(pages);
    s->SetPageControl(pages);
    return s;
  }
  // Runs row `row` of the page's table as a click would, with its result.
  int Run(TPnCustomPanel& page, int row) {
    // Commands are numbered from the base the page has in its queue, so base + row picks the table
    // row. Visibility is not looked at: a hidden row runs too. -99 marks a row without a command.
    std::unique_ptr<ICommand> c(page.CreateCommand(page.GetCommandBase(page.CommandQueue()) + row, ""));
    return c ? c->Execute() : -99;
  }
  std::vector<Posted> Closes() {
    // Two rounds: a queued command posts its close while the first one runs.
    std::vector<Posted> all = host->Take(), more = host->Take(), r;
    all.insert(all.end(), more.begin(), more.end());
    // Only the close messages are kept, in posting order. Tests call Take() beforehand to drop
    // what earlier steps posted.
    for (const Posted& p : all)
      if (p.Msg == WM_CLOSE_PANEL) r.push_back(p);
    return r;
  }
  bool Visible(TPnCustomPanel& page, int row) {
    bool v, e, c;
    // GetState fills all three flags; only the first matters here.
    page.GetState(row, v, e, c);
    return v;
  }
  TScriptedServices services;
  std::unique_ptr<THostForm> host;
  TPageControl* pages = nullptr;
  // The frame made most recently. Each new page replaces it, so a test with two pages has to save
  // the pointer after each one.
  TFakeFrame* last = nullptr;
  int runInfo = 0;
  bool boot = false;
};

TEST_F(WorkPanels, SetUpCommandsCallTheirTransferAndReturnItsResult) {
  TPnDevCommSetupPanel page(Sheet(), nullptr, 0, 0);
  ASSERT_EQ(page.Frame(), last);
  // The page opens by reading the device's running base.
  host->Take();
  EXPECT_EQ(last->Calls, (std::vector<std::string>{"ReadRSetup"}));
  struct Case {
    int row;
    const char* call;
  };
  // A value other than 0 shows that the command returns the frame's result and not a plain
  // success.
  last->Result = 35294;
  // Row 3 is left out here because it closes the page and calls no transfer; it is run further
  // down.
  for (Case k : {Case{0, "WriteASetup"}, {1, "ReadFSetup"}, {2, "ReadASetup"}, {4, "WriteSetup"},
                 {5, "RestoreDefault"}, {6, "ReadRSetup"}}) {
    last->Calls.clear();
    EXPECT_EQ(Run(page, k.row), 35294) << k.call;
    EXPECT_EQ(last->Calls, (std::vector<std::string>{k.call}));
  }
  // Of the six rows only 5 asked. The empty answer queue said Yes, which is why RestoreDefault was
  // reached in the loop.
  EXPECT_EQ(services.Asked, (std::vector<int>{38860}));
  // Factory set-up declined: nothing reaches the device.
  last->Calls.clear();
  services.Answers = {-1};
  // The declined command returns its own code; the frame would still have given 35294.
  EXPECT_EQ(Run(page, 5), 35085);
  EXPECT_TRUE(last->Calls.empty());
  host->Take();
  EXPECT_EQ(Run(page, 3), 0);
  EXPECT_EQ(Closes(), (std::vector<Posted>{{WM_CLOSE_PANEL, 2110, 0}}));
  // The table has rows 0 to 6, so 7 is the first index past its end.
  EXPECT_EQ(page.CreateCommand(page.GetCommandBase(page.CommandQueue()) + 7, ""), nullptr);
}

TEST_F(WorkPanels, SetUpPageInBootLoaderOrWithoutRunInformation) {
  boot = true;
  {
    TPnDevCommSetupPanel page(Sheet(), nullptr, 0, 0);
    std::vector<bool> shown;
    for (int row = 0; row < 7; ++row) shown.push_back(Visible(page, row));
    // In the boot loader rows 0, 2 and 5 are hidden, which are WriteASetup, ReadASetup and
    // RestoreDefault. Reading the F and R set-ups, WriteSetup and close stay.
    EXPECT_EQ(shown, (std::vector<bool>{false, true, false, true, true, false, true}));
  }
  // A result other than 0 is shown as a message under that same id, and the page then skips its
  // opening read.
  runInfo = 35114;
  TPnDevCommSetupPanel page(Sheet(), nullptr, 0, 0);
  EXPECT_EQ(services.Asked, (std::vector<int>{35114}));
  EXPECT_EQ(Closes(), (std::vector<Posted>{{WM_CLOSE_PANEL, 2110, 0}}));  // it closes itself
  EXPECT_TRUE(last->Calls.empty());
}

TEST_F(WorkPanels, WithoutAFrameCommandsSayThePanelIsNotThere) {
  // With no factory registered the pages are built without a frame and show a placeholder instead.
  for (int id : {2101, 2110, 2111, 2112}) RegisterPanelFrame(id, nullptr);
  TPnDevCommSetupPanel setup(Sheet(), nullptr, 0, 0);
  EXPECT_EQ(setup.CommandQueue()->PendingCountForTest(), 0);  // nothing read, no self-close
  EXPECT_NE(PlaceholderText(&setup), nullptr);
  TPnMdbAsciiTerminal terminal(Sheet(), nullptr, 0, 0);
  TPnModuleDiagnostic module(Sheet(), nullptr, 0, 0);
  TPnPanelMonitor monitor(Sheet(), nullptr, 0, 0);
  // Row 3 is missing from the list because it is the close command, which needs no frame.
  for (int row : {0, 1, 2, 4, 5, 6}) EXPECT_EQ(Run(setup, row), 35216);
  for (int row : {0, 1, 2}) EXPECT_EQ(Run(terminal, row), 35216);
  for (int row = 1; row < 8; ++row) EXPECT_EQ(Run(module, row), 35216);
  EXPECT_EQ(Run(monitor, 1), 35216);
  // One report for each failed command: 6 set-up, 3 terminal, 7 module and 1 monitor make 17.
  EXPECT_EQ(services.Reported.size(), 17u);
  EXPECT_EQ(Run(terminal, 3), 0);  // close works anyway
}

TEST_F(WorkPanels, TerminalReturnsWhatTheFrameGaveButNoAnswer) {
  TPnMdbAsciiTerminal page(Sheet(), nullptr, 0, 0);
  struct Case {
    int result, row, expected;
  };
  // 111 comes back as 0 from both sends, while 20016 and 15202 pass through unchanged. Row 2
  // clears the replies, a call without a result, so the 7 is ignored and 0 returned.
  for (Case k : {Case{0, 0, 0}, {111, 0, 0}, {20016, 0, 20016}, {15202, 1, 15202}, {111, 1, 0}, {7, 2, 0}}) {
    last->Result = k.result;
    EXPECT_EQ(Run(page, k.row), k.expected) << k.result << " row " << k.row;
  }
}

TEST_F(WorkPanels, ASendStillQueuedWhenItsPageClosesTouchesNothing) {
  auto page = std::make_unique<TPnMdbAsciiTerminal>(Sheet(), nullptr, 0, 0);
  // Created but not executed, like a command still waiting in the queue when the page goes.
  std::unique_ptr<ICommand> send(page->CreateCommand(page->GetCommandBase(page->CommandQueue()), ""));
  // The count is static and grows through the whole run, so only the difference is compared.
  const int destroyed = TFakeFrame::Destroyed;
  page.reset();
  EXPECT_EQ(TFakeFrame::Destroyed, destroyed + 1);
  // The command outlives both page and frame. It has to notice that and return -1 rather than
  // reach for the deleted frame.
  EXPECT_EQ(send->Execute(), -1);
}

TEST_F(WorkPanels, ModuleBasesAskBeforeOverwritingAndRefuseUnreadSaves) {
  GetAppSupport()->Mode = -1;
  {
    TPnModuleDiagnostic restricted(Sheet(), nullptr, 0, 0);
    std::vector<bool> shown;
    for (int row = 0; row < 8; ++row) shown.push_back(Visible(restricted, row));
    // With Mode at -1 only rows 0, 3 and 4 are shown; the reads, the saves and the factory
    // calibration are hidden.
    EXPECT_EQ(shown, (std::vector<bool>{true, false, false, true, true, false, false, false}));
  }
  GetAppSupport()->Mode = 1;
  TPnModuleDiagnostic page(Sheet(), nullptr, 0, 0);
  struct Case {
    int row;
    int answer;  // 0 Yes, -1 No, 1 no question
    bool configRead, calRead;
    int frameResult;
    int expected;
    std::vector<std::string> calls;
  };
  // Rows 3, 4 and 7 overwrite a base and ask first; No gives 0 and no call. Rows 1 and 2 save and
  // ask nothing, but return 38862 without a call when their own base has not been read: row 2
  // looks at the configuration, row 1 at the calibration.
  const Case cases[] = {
      {3, -1, true, true, 0, 0, {}},
      {3, 0, true, true, 20016, 20016, {"RestoreConfigBase"}},
      {4, -1, true, true, 0, 0, {}},
      {4, 0, true, true, 0, 0, {"RestoreCalibrationBase"}},
      {7, -1, true, true, 0, 0, {}},
      {7, 0, true, true, 0, 0, {"SetFactoryCalibrationBase"}},
      {2, 1, false, true, 0, 38862, {}},
      {1, 1, true, false, 0, 38862, {}},
      {2, 1, true, true, 16, 16, {"SaveConfigBase"}},
      {5, 1, true, true, -1, -1, {"ReadConfigBase"}},
      {6, 1, true, true, 7, 7, {"ReadCalibrationBase"}},
  };
  for (const Case& k : cases) {
    last->Calls.clear();
    services.Asked.clear();
    services.Reported.clear();
    services.Answers.clear();
    // For 1 the queue stays empty. An unexpected question would get a Yes, but the count of Asked
    // would show it.
    if (k.answer != 1) services.Answers = {k.answer};
    last->ConfigRead = k.configRead;
    last->CalRead = k.calRead;
    last->Result = k.frameResult;
    EXPECT_EQ(Run(page, k.row), k.expected) << "row " << k.row;
    EXPECT_EQ(last->Calls, k.calls) << "row " << k.row;
    EXPECT_EQ(services.Asked.size(), k.answer != 1 ? 1u : 0u) << "row " << k.row;
    // A declined question reports nothing.
    EXPECT_EQ(services.Reported.empty(), k.answer == -1) << "row " << k.row;
  }
  // The restore question names the base it overwrites, as the user reads it.
  struct Question {
    int language, row;
    const char* text;
  };
  const Question questions[] = {
      {0, 3, "Sobrescreve a base de configuração do módulo com os valores padrão?"},
      {0, 4, "Sobrescreve a base de calibração do módulo com os valores padrão?"},
      {1, 3, "Overwrite the module's configuration base with the default values?"},
      {1, 4, "Overwrite the module's calibration base with the default values?"},
  };
  for (const Question& q : questions) {
    SetMessageLanguage(q.language);
    services.Params.clear();
    // Declining is enough, since the text is set before the question is asked, and no base is
    // overwritten.
    services.Answers = {-1};
    Run(page, q.row);
    // Fatal on purpose: the next line reads the first element.
    ASSERT_EQ(services.Params.size(), 1u) << q.text;
    // The scripted services only recorded the text, so the test puts it into the message table
    // itself before reading the full sentence.
    SetMessageParam(0, services.Params[0]);
    // The literals are UTF-8 while message texts are in the ANSI encoding, so the expected side is
    // converted.
    EXPECT_EQ(GetMessageText(38861), Utf8ToAnsi(q.text));
  }
  // The language is global; it goes back to 0 for the tests that follow.
  SetMessageLanguage(0);
}

// A data monitor with its panels, as the register monitor pages see them.
class TItem : public TCustomXItem {
 public:
  TItem(const AnsiString& name, int type) : TCustomXItem(name, type, 0) {}
  void ResetDefaults(int) override {}
};

TEST_F(WorkPanels, MonitorHooksAndDeletionStayWithTheirOwnMonitor) {
  auto* monitorA = new TItem("MA", 5288);
  auto* monitorB = new TItem("MB", 5288);
  // Both groups are called "G" on purpose: a lookup by name could not tell them apart.
  auto* groupA = new TItem("G", 5296);
  auto* groupB = new TItem("G", 5296);
  auto* other = new TItem("X", 5290);
  monitorA->InsertChild(groupA);
  monitorB->InsertChild(groupB);
  monitorA->InsertChild(other);
  for (TCustomXItem* root : {static_cast<TCustomXItem*>(monitorA), static_cast<TCustomXItem*>(monitorB)})
    LoadedItems().Add(root->Id);

  TPnPanelMonitor pageA(Sheet(), nullptr, monitorA->Id, 5288);
  // Saved now, because building pageB replaces last.
  TFakeFrame* frameA = last;
  TPnPanelMonitor pageB(Sheet(), nullptr, monitorB->Id, 5288);
  TFakeFrame* frameB = last;
  // Four ids go to both pages: the group of each monitor, a child of MA with another type, and an
  // id no item has. Each page may pass on only its own group, so pageA ignores X although it lies
  // under MA.
  for (int id : {groupA->Id, groupB->Id, other->Id, 99999}) {
    pageA.ItemAdded(id);
    pageB.ItemSelected(id);
  }
  EXPECT_EQ(frameA->Calls, (std::vector<std::string>{"Add" + std::to_string(groupA->Id)}));
  EXPECT_EQ(frameB->Calls, (std::vector<std::string>{"Show" + std::to_string(groupB->Id)}));

  // Deleting asks first and takes the view's own item, not the first of its name.
  frameB->ViewItem = groupB->Id;
  // Copied because the deletion below frees groupB, and its Id could not be read afterwards.
  const int idA = groupA->Id, idB = groupB->Id;
  services.Answers = {-1};
  // Declining also returns 0, so only the lookup after it shows whether the item was kept.
  EXPECT_EQ(Run(pageB, 3), 0);
  EXPECT_NE(FindItemById(idB), nullptr);
  EXPECT_EQ(services.Asked, (std::vector<int>{38865}));
  EXPECT_EQ(services.Params.back(), "G");
  services.Answers = {0};
  EXPECT_EQ(Run(pageB, 3), 0);
  EXPECT_EQ(FindItemById(idB), nullptr);
  EXPECT_NE(FindItemById(idA), nullptr);

  // Row 5 toggles communication: the first run switches it on, the second off again.
  EXPECT_EQ(Run(pageA, 5), 0);
  EXPECT_TRUE(frameA->Comm);
  EXPECT_EQ(Run(pageA, 5), 0);
  EXPECT_FALSE(frameA->Comm);
  FreeLoadedItems();
}

TEST_F(WorkPanels, EditorTablesAndStepModeRows) {
  TPnCEditor c(Sheet(), nullptr, 0, 0);
  TPnSTEditor st(Sheet(), nullptr, 0, 0);
  const int cBase = c.GetCommandBase(c.CommandQueue());
  const int stBase = st.GetCommandBase(st.CommandQueue());
  // The probe is a null pointer that only carries the class to test for. The lambda owns the
  // command it is given, so each one is freed after the check.
  auto is = [](ICommand* made, auto* probe) {
    std::unique_ptr<ICommand> owned(made);
    return dynamic_cast<decltype(probe)>(owned.get()) != nullptr;
  };
  EXPECT_TRUE(is(c.CreateCommand(cBase, ""), static_cast<TCmdMaCEditorClose*>(nullptr)));
  EXPECT_TRUE(is(c.CreateCommand(cBase + 1, ""), static_cast<TCmdMaCStepMode*>(nullptr)));
  EXPECT_TRUE(is(c.CreateCommand(cBase + 2, ""), static_cast<TCmdMaCStepCycle*>(nullptr)));
  EXPECT_EQ(c.CreateCommand(cBase + 3, ""), nullptr);
  // The same kinds of command sit in other rows than in the C table: close is row 0 there and row
  // 1 here, step mode 1 and 2, step cycle 2 and 0.
  EXPECT_TRUE(is(st.CreateCommand(stBase, ""), static_cast<TCmdMaSTStepCycle*>(nullptr)));
  EXPECT_TRUE(is(st.CreateCommand(stBase + 1, ""), static_cast<TCmdMaSTEditorClose*>(nullptr)));
  EXPECT_TRUE(is(st.CreateCommand(stBase + 2, ""), static_cast<TCmdMaSTStepMode*>(nullptr)));

  // One setting drives both editors, so row 1 of the C page and row 2 of the ST page must change
  // together. The step cycle row stays unchecked.
  SetEditorStepModeChecked(true);
  bool v, e, checked;
  c.GetState(1, v, e, checked);
  EXPECT_TRUE(checked);
  st.GetState(2, v, e, checked);
  EXPECT_TRUE(checked);
  st.GetState(0, v, e, checked);
  EXPECT_FALSE(checked);
  SetEditorStepModeChecked(false);
  c.GetState(1, v, e, checked);
  EXPECT_FALSE(checked);

  // Nothing unsaved: each close button closes its own page without a question.
  host->Take();
  EXPECT_EQ(Run(c, 0), 0);
  EXPECT_EQ(Run(st, 1), 0);
  EXPECT_EQ(Closes(), (std::vector<Posted>{{WM_CLOSE_PANEL, 2104, c.ItemId}, {WM_CLOSE_PANEL, 2105, st.ItemId}}));
  EXPECT_TRUE(services.Asked.empty());
}

// A page whose close question the test answers; counts how often it was asked.
class TAskingPage : public TCustomViewer {
 public:
  using TCustomViewer::TCustomViewer;
  // Static because the viewer builds the pages through the creator, and the test has no object of
  // its own to script.
  static inline std::deque<bool> Answers;
  static inline int Asked = 0;
  bool QueryClose() override {
    ++Asked;
    if (Answers.empty()) return true;
    const bool a = Answers.front();
    Answers.pop_front();
    return a;
  }
};

TEST_F(WorkPanels, UserClosesAskThePageAndProgramClosesDoNot) {
  // The host owns the viewer, which is freed with it in TearDown.
  auto* viewer = new TInfoViewer(host.get());
  for (int id : {1103, 1105})
    RegisterPanelCreator(id, [](const PanelDef& row, int itemId, TTabSheet* sheet, TPopupMenu* popup) {
      return new TAskingPage(sheet, popup, row.Id, 0, itemId);
    });
  auto* item = new TItem("Res", 5288);
  LoadedItems().Add(item->Id);
  struct Case {
    const char* path;
    std::deque<bool> answers;
    int asked;
    bool stays;
  };
  const Case cases[] = {
      {"popup item, kept", {false}, 1, true},
      {"popup item, closed", {true}, 1, false},
      {"project close", {false}, 1, false},  // it is asked, but cannot keep the page
      {"item deleted", {}, 0, false},
      {"shutdown", {}, 0, false},
  };
  for (const Case& k : cases) {
    const std::string path = k.path;
    // The log page closes at shutdown; the watch page with the project.
    const int panel = path == "shutdown" ? 1105 : 1103;
    viewer->CreatePage(panel, nullptr, item->Id);
    // The page has to be the active one, since the popup cases close whatever page is active.
    viewer->ShowPage(panel, item->Id);
    // Both statics are set again for each case, so neither answers nor counts carry over from the
    // one before.
    TAskingPage::Answers = k.answers;
    TAskingPage::Asked = 0;
    if (path.rfind("popup", 0) == 0)
      viewer->CloseActivePage();
    else if (path == "project close")
      SendMessage(viewer->Handle(), WM_PROJECT_CLOSE, 0, 0);
    else if (path == "item deleted")
      SendMessage(viewer->Handle(), WM_ITEM_DELETING, 0, item->Id);
    else
      SendMessage(viewer->Handle(), WM_PROJECT_STATE, 200, 0);
    // Asked and stays are checked apart because they differ for the project close: the page says
    // No, the count is 1, and it still goes.
    EXPECT_EQ(TAskingPage::Asked, k.asked) << k.path;
    EXPECT_EQ(viewer->FindPage(panel, item->Id) != nullptr, k.stays) << k.path;
    // Removes the page that was kept, so the next case starts without one for the same panel and
    // item.
    viewer->ClosePage(panel, item->Id);
  }
  for (int id : {1103, 1105}) RegisterPanelCreator(id, nullptr);
  FreeLoadedItems();
}

TEST_F(WorkPanels, GlobalVariableGridOffersItsPlaceEachTimeItIsEntered) {
  std::vector<std::string> links;
  // The hook refers to a local vector, so it has to be removed before the test returns.
  SetWorkNavigationHook([&links](int kind, int panel, int item, const AnsiString& text) {
    links.push_back(std::to_string(kind) + "," + std::to_string(panel) + "," + std::to_string(item) + "," + text);
  });
  TPnGlobalVarEditor page(Sheet(), nullptr, 0, 0);
  EXPECT_EQ(page.CommandQueue(), nullptr);
  ASSERT_NE(page.Grid(), nullptr);
  auto* elsewhere = new TPanel(host.get());  // a focusable control beside the pages
  elsewhere->SetParent(host.get());
  elsewhere->Widget()->setFocusPolicy(Qt::StrongFocus);
  host->Show();
  // Focus events need a shown and active window, and processEvents delivers them before the focus
  // moves start.
  host->Window()->activateWindow();
  QApplication::processEvents();
  QWidget* grid = page.Grid()->tvlGrid->View();
  // The expected link has the hook's format: kind 0, panel 2103, item 0, then the grid's current
  // position.
  const std::string place = "0,2103,0," + page.Grid()->PositionText();
  host->Take();
  // Focus has to leave the grid before it can enter again, so each round goes to the panel first.
  // Two entries must give two links, even though the place is the same.
  for (int round = 0; round < 2; ++round) {
    elsewhere->Widget()->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
    grid->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
  }
  EXPECT_EQ(links, (std::vector<std::string>{place, place}));
  int updates = 0;
  // The comparison counts as 0 or 1, so the sum is the number of update messages, one for each
  // entry.
  for (const Posted& p : host->Take()) updates += p.Msg == WM_UPDATE_COMMANDS;
  EXPECT_EQ(updates, 2);
  SetWorkNavigationHook(nullptr);
}

TEST_F(WorkPanels, SearchPageClosesItselfNotTheFirstSearchPage) {
  TPnSearchDevicePanel first(Sheet(), nullptr, 0);
  // Both pages have the same panel id and differ only in the item, 0 against 5. The close message
  // must carry the 5, or it would name the first page.
  TPnSearchDevicePanel second(Sheet(), nullptr, 5);
  EXPECT_NE(second.Frame, nullptr);
  EXPECT_EQ(second.ControlBar(), nullptr);
  host->Take();
  EXPECT_EQ(Run(second, 3), 0);
  EXPECT_EQ(Closes(), (std::vector<Posted>{{WM_CLOSE_PANEL, 2109, 5}}));
  // Row 3 is the last of the table, so row 4 makes no command.
  EXPECT_EQ(second.CreateCommand(second.GetCommandBase(second.CommandQueue()) + 4, ""), nullptr);
}

}  // namespace
