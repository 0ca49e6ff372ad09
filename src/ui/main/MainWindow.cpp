#include "ui/main/MainWindow.h"

#include "comm/device/DataInspComm.h"
#include "comm/device/VarsInspector.h"
#include "comm/device/VarsMonitor.h"

#include "ui/main/NavigationManager.h"

#include <cxxabi.h>

#include <QMenu>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QMainWindow>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include "core/AppActionRegistry.h"
#include "core/AppActions.h"
#include "core/AppCommandTable.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/BrowserHelp.h"
#include "core/CommandQueue.h"
#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/HeadlessEcho.h"
#include "core/WriteFailures.h"
#include "core/KeptTexts.h"
#include "core/MessageBoxes.h"
#include "core/ProjectFileManager.h"
#include "core/ProjectOpenFiles.h"
#include "sys/OpenFilesReserve.h"
#include "ui/main/TerminationSignals.h"
#include "core/TextHelpers.h"
#include "sys/Encoding.h"
#include "sys/HeldSteps.h"
#include "compiler/target/BuildProcess.h"
#include "devices/DeviceLibraryFiles.h"
#include "editors/source/CompileMessages.h"
#include "editors/source/DocEditorCustom.h"
#include "editors/source/IECCustomEditor.h"
#include "editors/source/SEditor.h"
#include "editors/source/PouPageEditors.h"
#include "devices/DeviceStatusInfo.h"
#include "items/CustomXItem.h"
#include "items/GroupFiles.h"
#include "items/FileClassTypes.h"
#include "items/TaskProgress.h"
#include "items/ItemHooks.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "lua/LuaHost.h"
#include "lua/ScriptThread.h"
#include "model/AppCustomXItem.h"
#include "model/AppItemServices.h"
#include "comm/device/DeviceAccessInstall.h"
#include "panels/monitor/ui/DataVisualizer.h"
#include "panels/work/SelectFromList.h"
#include "panels/work/InfoPanels.h"
#include "panels/work/WorkPanels.h"
#include "panels/work/SourcePanels.h"
#include "panels/work/VariablePanels.h"
#include "project/AppProfile.h"
#include "project/CodeImplem.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/StringList.h"
#include "sys/UiServices.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/SocketStatus.h"
#include "ui/framework/CustomEntry.h"
#include "ui/framework/CustomViewer.h"
#include "ui/framework/DockForm.h"
#include "core/MessageTexts.h"
#include "ui/framework/FocusUndo.h"
#include "ui/framework/FormContainer.h"
#include "ui/framework/ImageLists.h"
#include "ui/framework/MenuBuilder.h"
#include "ui/framework/StateIndicator.h"
#include "ui/main/EnvironmentContext.h"
#include "ui/main/HelpViewer.h"
#include "ui/main/InfoViewer.h"
#include "ui/main/MainFormServices.h"
#include "ui/main/MainCaption.h"
#include "ui/main/ProjectCommandStates.h"
#include "ui/main/ProjectViewer.h"
#include "vcl/ImgList.h"
#include "vcl/TrayIcon.h"
#include "ui/main/PropertyViewer.h"
#include "ui/main/PropertyViewerSlot.h"
#include "ui/main/StatusPanelLayout.h"
#include "ui/main/TaskProgressBar.h"
#include "ui/main/WindowPlacement.h"
#include "ui/main/WorkViewer.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/ImgList.h"
#include "vcl/Menus.h"
#include "vcl/QtText.h"
#include "vcl/StdCtrls.h"
#include "vcl/Translate.h"

TfmMain* fmMain = nullptr;

namespace {

// Constant-initialised: the commands install it before any other initialiser.
TMainWindowCommands gCommands;


constexpr int kMaRestoreApp = 0x1000000E;
constexpr MessageId kChangesKeptHidden = 38587;
constexpr MessageId kChangesLostHidden = 38588;
constexpr int kMaHelp = 0x10000019;
constexpr int kMaInfoPanel = 0x1000006E;
constexpr int kMaPropPanel = 0x10000040;
constexpr int kMaProjPanel = 0x10000045;
constexpr int kFooterPanels = 8;

// The window layout lives in the environment preferences.
TAppProfileModel* LayoutProfile() { return EnvironmentPreferences(); }

// The main window's side of the item services: what the items ask of the
// viewers and of the window.
class TMainWindowItemServices : public IAppItemServices {
 public:
  explicit TMainWindowItemServices(TfmMain* form) : FForm(form) {}
  HWND MainWindow() override { return FForm->Handle(); }
  bool HasWorkViewer() override { return FForm->GetWorkViewer() != nullptr; }
  bool HasOpenFrame(ItemId itemId) override { return OpenFrame(itemId) != nullptr; }
  bool ShowEntryDialog(const AnsiString& caption, const AnsiString& prompt, int flags, AnsiString& value) override {
    return ::ShowEntryDialog(caption, prompt, flags, value);
  }
  bool SelectLibrary(TCustomXItem* item, ItemId& libraryId, ItemId& targetId) override {
    return SelectLibraryFromList(FForm, item, libraryId, targetId);
  }
  std::vector<ItemId> WorkViewerItemIds() override {
    std::vector<ItemId> ids;
    if (TWorkViewer* work = FForm->GetWorkViewer())
      for (int i = 0; i < work->PageCount(); ++i)
        if (TCustomViewer* page = work->Pages(i)) ids.push_back(page->ItemId);
    return ids;
  }
  bool PostViewerCommand(ItemId itemId, int command, const AnsiString& parameter) override {
    TCustomViewer* page = OpenFrame(itemId);
    if (!page) return false;
    if (parameter.empty())
      page->ExecuteCommand(command);
    else
      page->ExecuteCommandWithText(command, parameter);
    return true;
  }
  bool GoToPageMessage(int panelId, ItemId keyItemId, const TItemEvent& event) override {
    TWorkViewer* work = FForm->GetWorkViewer();
    return work && work->GoToPageMessage(panelId, keyItemId, event.Value3, event.Text1, event.Text2);
  }
  void SelectPropertyRow(int captionId) override {
    if (auto* viewer = dynamic_cast<TPropertyModelViewer*>(FForm->GetPropertyViewer())) viewer->SelectField(captionId);
  }
  bool PostToWorkPage(int panelId, ItemId keyItemId, UINT msg, WPARAM wParam, LPARAM lParam) override {
    TWorkViewer* work = FForm->GetWorkViewer();
    TCustomViewer* page = work ? work->FindPage(panelId, keyItemId) : nullptr;
    auto* form = page ? dynamic_cast<TWinControl*>(page->Content) : nullptr;
    return form && PostMessage(form->Handle(), msg, wParam, lParam);
  }
  // The resource's compile-messages page of the info viewer.
  void ResetCompileMessagesPage(ItemId resourceId) override {
    if (TfrCompileMessages* f = CompileMessages(resourceId)) f->ClearMessages();
  }
  bool HasCompileMessagesPage(ItemId resourceId) override { return CompileMessages(resourceId) != nullptr; }
  bool AddCompileMessagesRecord(ItemId resourceId, const AnsiString& record) override {
    TfrCompileMessages* f = CompileMessages(resourceId);
    return f && f->AddMessage(record) == 0;
  }
  // The POU editor pages of the work viewer.
  bool HasWorkPage(int panelId, ItemId itemId) override {
    TWorkViewer* work = FForm->GetWorkViewer();
    return work && work->FindPage(panelId, itemId) != nullptr;
  }
  int StoreOpenEditors() override {
    TAppSupport* support = GetAppSupport();
    return support ? support->SaveOpenPOUEditors() : 0;
  }
  void ReopenPageEditors(int panelId, ItemId itemId) override {
    if (TfrIECCustomEditor* f = PouEditor(panelId, itemId)) {
      f->OpenInPageEditor(0);
      f->OpenInPageEditor(2);
    }
  }
  void SelectCodePage(int panelId, ItemId itemId) override {
    if (TfrIECCustomEditor* f = PouEditor(panelId, itemId)) f->SelectPage(0);
  }
  void GoToPagePosition(int panelId, ItemId itemId, int line, int column) override {
    if (TfrIECCustomEditor* f = PouEditor(panelId, itemId)) f->GotoTextPos(column, line);
  }
  bool GetDocEditorState(ItemId pouId, int& topLine, int& leftCol, int& caretLine, int& caretCol) override {
    TfrIECCustomEditor* f = PouEditorOfItem(pouId);
    if (!f || !f->DocEditor) return false;
    int zoom = 0;
    f->GetDocEditorState(zoom, topLine, leftCol, caretLine, caretCol);
    return true;
  }
  bool ShowBodyEdit(TCodeImplem* body) override {
    TfrIECCustomEditor* f = body && body->Parent ? PouEditorOfItem(body->Parent->Id) : nullptr;
    auto* editor = f && f->CodeItem == body ? dynamic_cast<TDocEditorCustom*>(f->CEditor ? f->CEditor : f->STEditor) : nullptr;
    if (!editor) return false;
    editor->ShowChangeAsEdit(body);
    return true;
  }
  void FollowRenameIntoWatches(TCustomXItem* resource, const TWatchPathRule& path, const TWatchTypeRule& type) override {
    TInfoViewer* info = FForm->GetInfoViewer();
    ::FollowRenameIntoWatches(info ? DataVisualizerOf(info->FindPage(1103, 0)) : nullptr, resource, path, type);
  }
  void UpdateEditorState(TCodeImplem* body) override {
    TfrIECCustomEditor* f = body && body->Parent ? PouEditorOfItem(body->Parent->Id) : nullptr;
    if (!f || f->CodeItem != body) return;
    TCodeEditorState& s = body->EditorState;
    f->GetCodeEditorState(s.Zoom, s.TopLine, s.LeftCol, s.CursorLine, s.CursorCol);
  }

 private:
  TfrCompileMessages* CompileMessages(ItemId resourceId) {
    TFormContainer* info = FForm->GetInfoViewer();
    return info ? CompileMessagesOf(info->FindPage(1101, resourceId)) : nullptr;
  }
  TfrIECCustomEditor* PouEditor(int panelId, ItemId itemId) {
    TWorkViewer* work = FForm->GetWorkViewer();
    return work ? PouEditorOf(work->FindPage(panelId, itemId)) : nullptr;
  }
  TfrIECCustomEditor* PouEditorOfItem(ItemId itemId) {
    int key = 0;
    TWorkViewer* work = FForm->GetWorkViewer();
    return work ? PouEditorOf(work->FindPageOfItem(itemId, key)) : nullptr;
  }
  // The page showing the item in the work viewer, else in the info viewer.
  TCustomViewer* OpenFrame(ItemId itemId) {
    if (itemId == 0) return nullptr;
    int key = 0;
    TFormContainer* containers[] = {FForm->GetWorkViewer(), FForm->GetInfoViewer()};
    for (TFormContainer* c : containers)
      if (TCustomViewer* page = c ? c->FindPageOfItem(itemId, key) : nullptr) return page;
    return nullptr;
  }
  TfmMain* FForm;
};

std::unique_ptr<TMainWindowItemServices> gItemServices;

// Lays the status panels out again whenever the window changes its width.
class TResizeWatch : public QObject {
 public:
  TResizeWatch(QObject* parent, TfmMain* form) : QObject(parent), FForm(form) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Resize) FForm->FormResize();
    return QObject::eventFilter(watched, event);
  }

 private:
  TfmMain* FForm;
};

}  // namespace

void SetMainWindowCommands(const TMainWindowCommands& commands) { gCommands = commands; }

// ---------------------------------------------------------------------------
// Construction

TfmMain::TfmMain(TComponent* AOwner)
    : TAppHandlers(AOwner),
      FTextsKeptBefore(TfrSEditor::TextsKeptAtEnding()),
      FTextsLostBefore(TfrSEditor::TextsLostAtEnding()) {
  fmMain = this;
  SetName("fmMain");
  RegisterPouPageEditors();
  RegisterVariablePanels();
  RegisterInfoPanels();
  RegisterWorkPanels();
  // The watch page's debugger mode: switching off makes no inspector.
  SetWatchInspectorSwitch([](bool on) {
    if (TVarsInspector* inspector = on ? GetVarsInspector() : ExistingVarsInspector()) inspector->SetActive(on);
  });
  SetInfoPageLookup([](int key, int itemId) -> TCustomViewer* {
    TInfoViewer* info = GetMainFormServices()->GetInfoViewer();
    return info ? info->FindPage(key, itemId) : nullptr;
  });
  SetWorkNavigationHook([](int kind, int panelId, int itemId, const AnsiString& text) {
    if (TNavigationManager* m = GetNavigationManager()) m->AddLink(kind, panelId, itemId, text);
  });
  InstallDeviceAccess();
  SetNavigationPointHook([](int kind, int panelId, int itemId, const AnsiString& text) {
    if (TNavigationManager* m = GetNavigationManager()) m->AddLink(kind, panelId, itemId, text);
  });
  BuildComponents();
  OnCreate = [this](TObject* Sender) { FormCreate(Sender); };
  if (QWidget* w = Widget()) w->installEventFilter(new TResizeWatch(w, this));
}

TfmMain::~TfmMain() {
  // A window dropped without its close leaves no connection behind.
  if (TVarsInspector* inspector = ExistingVarsInspector(); inspector && inspector->WatchesStatus())
    inspector->SetStatusWatch(false);
  if (!FClosed) DestroyViewers();
  SetInfoReportHook(nullptr);
  SetAppItemServices(nullptr);
  SetDelayedActionHook({});
  SetDeviceRunStateHook({});
  SetProgramGateHook({});
  gItemServices.reset();
  if (ItemNoticeWindow() == Handle()) SetItemNoticeWindow(nullptr);
  if (GetProjectFileManager()->MainWindow == Handle()) GetProjectFileManager()->MainWindow = nullptr;
  ReleaseMenuBuilder();
  FreeImageLists();
  delete FLogLines;
  FLogLines = nullptr;
  if (fmMain == this) fmMain = nullptr;
}

void TfmMain::BuildComponents() {
  auto panel = [this](const char* name, TWinControl* parent, TAlign align) {
    auto* p = new TPanel(this);
    p->SetName(name);
    p->SetCaption("");
    p->SetParent(parent);
    p->SetAlign(align);
    return p;
  };
  auto splitter = [this](const char* name, TWinControl* parent, TAlign align, int tag) {
    auto* s = new TSplitter(this);
    s->SetName(name);
    s->SetParent(parent);
    s->SetAlign(align);
    s->AutoSnap = false;
    s->Tag = tag;
    s->OnMoved = [this](TObject* Sender) { spPPMoved(Sender); };
    return s;
  };

  ControlBar1 = new TControlBar(this);
  ControlBar1->SetName("ControlBar1");
  ControlBar1->SetParent(this);
  ControlBar1->RowSize = 30;
  ControlBar1->AutoSize = true;
  ControlBar1->SetHeight(ControlBar1->RowSize);
  ControlBar1->SetAlign(alTop);
  ControlBar1->SetDragKind(dkDock);
  ControlBar1->SetVisible(false);
  ControlBar1->OnDockOver = [this](TObject* S, TDragDockObject* Src, int X, int Y, TDragState St, bool& A) {
    ControlBar1DockOver(S, Src, X, Y, St, A);
  };
  pnResource = new TPanel(this);
  pnResource->SetName("pnResource");
  pnResource->SetCaption("");
  lbResource = new TLabel(this);
  lbResource->SetName("lbResource");
  lbResource->SetParent(pnResource);
  cbResourceList = new TComboBox(this);
  cbResourceList->SetName("cbResourceList");
  cbResourceList->SetParent(pnResource);

  SbFooter = new TStatusBar(this);
  SbFooter->SetName("SbFooter");
  SbFooter->SetParent(this);
  SbFooter->SetHeight(22);
  SbFooter->SetAlign(alBottom);
  for (int i = 0; i < kFooterPanels; ++i) SbFooter->Panels()->Add();
  FTaskProgress = std::make_unique<TTaskProgressBar>(SbFooter);

  pnPP = panel("pnPP", this, alLeft);
  pnPP->SetWidth(232);
  pnPJ = panel("pnPJ", pnPP, alTop);
  pnPJ->SetHeight(457);
  spPP = splitter("spPP", pnPP, alTop, 2);
  spPP->SetHeight(4);
  pnPT = panel("pnPT", pnPP, alClient);
  spPW = splitter("spPW", this, alLeft, 3);
  spPW->SetWidth(5);
  pnIW = panel("pnIW", this, alClient);
  pnWO = panel("pnWO", pnIW, alClient);
  // Bottom-aligned controls stack upwards in the order they are made: the
  // information site first, so that its splitter lies above it, on the border
  // it moves, and not under it at the window's edge where it grabs nothing.
  pnIN = panel("pnIN", pnIW, alBottom);
  pnIN->SetHeight(150);
  spIW = splitter("spIW", pnIW, alBottom, 1);
  spIW->SetHeight(4);
  spIW->SetVisible(false);
  for (TPanel* site : {pnWO, pnIN, pnPT, pnPJ}) {
    site->SetDockSite(true);
    site->SetDragKind(dkDock);
    site->UseDockManager = true;
    site->OnGetSiteInfo = [this](TObject* S, TControl* C, TRect& R, TPoint P, bool& Can) {
      SiteGetSiteInfo(S, C, R, P, Can);
    };
    site->OnDockOver = [this](TObject* S, TDragDockObject* Src, int X, int Y, TDragState St, bool& A) {
      SiteDockOver(S, Src, X, Y, St, A);
    };
    site->OnDockDrop = [this](TObject* S, TDragDockObject* Src, int X, int Y) { SiteDockDrop(S, Src, X, Y); };
    site->OnUnDock = [this](TObject* S, TControl* C, TWinControl* T, bool& Allow) { SiteUnDock(S, C, T, Allow); };
  }
  pnIW->UseDockManager = false;

  ILTray = new TImageList(this);
  ILTray->SetName("ILTray");
  ILTray->Width = 20;
  ILTray->Height = 20;
  pmTrayIcon = new TPopupMenu(this);
  pmTrayIcon->SetName("pmTrayIcon");
  // The window may be hidden in the tray while its menu is open: the entries
  // queue the commands of the main menu, or bring the window back.
  const auto queued = [](const char* command) {
    return [command](TObject*) {
      if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(FindAppCommandId(command), "");
    };
  };
  const struct {
    const char* name;
    int tag;
    const char* caption;
    const char* hint;
    TShortCut shortCut;
    TNotifyEvent click;
  } trayEntries[] = {
      {"Informaosobreoproduto1", 50014, "Informa\xe7\xf5" "es sobre o produto||Product information",
       "Apresenta informa\xe7\xf5" "es sobre o ambiente||Shows information about the environment", 0, queued("MaInfo")},
      {"Restore1", 50061, "Abre Interface||Open interface", "Abre interface de usu\xe1rio||Opens the user interface", 0,
       [this](TObject*) { RestoreFromTray(); }},
      {"Abrir1", 0, "Abre projeto ...||Open project ...",
       "Solicita do usu\xe1rio a defini\xe7\xe3o de um projeto para ser aberto||Asks the user for a project to open",
       TextToShortCut("CTRL+O"), queued("MaSelectAndOpenProject")},
      {"N3", 0, "-", "", 0, nullptr},
      {"EncerraAplicao1", 50029, "Encerra aplica\xe7\xe3o||Exit application", "Fecha o ambiente||Closes the environment",
       0, queued("MaCloseApp")},
  };
  for (const auto& entry : trayEntries) {
    auto* item = new TMenuItem(this);
    item->SetName(entry.name);
    item->Tag = entry.tag;
    item->SetCaption(TextForLanguage(entry.caption));
    if (*entry.hint) item->SetHint(TextForLanguage(entry.hint));
    item->SetShortCut(entry.shortCut);
    item->OnClick = entry.click;
    pmTrayIcon->Items()->Add(item);
    if (item->Name() == "Restore1") Restore1 = item;
    if (item->Name() == "N3") N3 = item;
  }
  // The menu pops up over whatever has the focus: the window comes to the
  // front with it, so that a dialog an entry opens is not hidden behind.
  pmTrayIcon->OnPopup = [this](TObject*) {
    if (Visible() && Window()) Window()->activateWindow();
  };
  FCommandStates = std::make_unique<TProjectCommandStates>();
  // The application layer reads both locks while it refreshes.
  FCommandStates->RefreshOthers = [this](int busy) {
    FCommandsBusy = busy;
    FMonitorState = GetAppInfo()->MonitorState ? 1 : 0;
    TAppHandlers::UpdateCommandStates(busy);
  };
}

void TfmMain::AddUndoToEditMenu() {
  TMenuItem* edit = nullptr;
  for (int i = 0; i < MainMenu1->Items()->Count() && !edit; ++i)
    if (MainMenu1->Items()->Items(i)->Caption() == TextForLanguage("Edita||Edit")) edit = MainMenu1->Items()->Items(i);
  if (!edit) return;
  FollowFocusForUndo();
  constexpr int kUndoCaption = 42510, kRedoCaption = 42511;
  // No shortcut of their own: Ctrl+Z and Ctrl+Y stay the focused widget's
  // keys, which these items press for it; the items show them all the same.
  TMenuItem* items[2] = {};
  for (const bool redo : {false, true}) {
    auto* item = new TMenuItem(this);
    item->SetName(redo ? "EditRedo" : "EditUndo");
    item->SetCaption(GetMessageText(redo ? kRedoCaption : kUndoCaption));
    item->SetShownShortCut(static_cast<TShortCut>(scCtrl | (redo ? 'Y' : 'Z')));
    item->OnClick = [redo](TObject*) { UndoAtFocus(redo); };
    edit->Insert(redo ? 1 : 0, item);
    items[redo ? 1 : 0] = item;
  }
  auto* line = new TMenuItem(this);
  line->SetCaption("-");
  edit->Insert(2, line);
  if (QMenu* menu = edit->SubMenu())
    QObject::connect(menu, &QMenu::aboutToShow, menu, [undo = items[0], redo = items[1]] {
      undo->SetEnabled(CanUndoAtFocus(false));
      redo->SetEnabled(CanUndoAtFocus(true));
    });
}

void TfmMain::BuildMenuAndToolBars() {
  TAppInfo* info = GetAppInfo();
  TImageLists* images = GetImageLists();
  TAppActionRegistry* registry = GetAppActionRegistry();
  if (info->GuiMode) {
    int err = 0;
    images->CreateList(TImageLists::ActionImages, nullptr, 20, 20, TAppPaths().GetExeSubfolder("imgs\\actions", err, false));
    for (const CommandTableRow* row = AppCommandTable; row->CommandId != CommandTableEnd; ++row) {
      if (!row->CaptionId && !row->ShortCaptionId) continue;
      const int index = images->GetImageIndex(TImageLists::ActionImages, row->CommandName);
      if (TCustomAppAction* action = registry->FindActionByName(row->CommandName)) action->ImageIndex = index;
    }
  }
  GetMenuBuilder();
  if (!info->GuiMode) return;
  TCommandQueue* queue = GetCommandQueue()->Queue;
  if (info->MainMenuVisible) {
    MainMenu1 = new TMainMenu(this);
    MainMenu1->SetName("MainMenu1");
    MainMenu1->Images = images->GetImageList(TImageLists::ActionImages);
    if (gCommands.MenuLayout) GetMenuBuilder()->BuildMenu(queue, gCommands.MenuLayout, MainMenu1->Items());
    AddUndoToEditMenu();
  }
  ControlBar1->SetVisible(info->ToolBarVisible);
  if (info->ToolBarVisible && gCommands.ToolGroups)
    GetMenuBuilder()->BuildToolGroups(gCommands.ToolGroups(), ControlBar1,
                                      images->GetImageList(TImageLists::ActionImages), queue);
}

void TfmMain::FormCreate(TObject* Sender) {
  TAppInfo* info = GetAppInfo();
  // Every step is guarded: an exception shows its text and fails the start
  // in order (phase 100 then closes the window) instead of leaving a
  // half-built window behind.
  auto step = [this](const std::function<void()>& body) {
    if (FStartupFailed) return;
    try {
      body();
    } catch (const std::exception& e) {
      if (Application)
        Application->ShowException(e);
      else
        ShowMessageString(ExceptionText(e));
      FExitStatus = 1;
      SetStartupFailed();
    }
  };
  bool contextLoaded = false;
  step([&] {
    LoadWindowIcon();
    SetItemNoticeWindow(Handle());
    GetProjectFileManager()->MainWindow = Handle();
    gItemServices = std::make_unique<TMainWindowItemServices>(this);
    SetAppItemServices(gItemServices.get());
    // The device pages' delayed actions wait on the event loop instead of
    // running at once inside the handler that asked for them; on this
    // window's timers, so that one still waiting when the window goes is
    // dropped with it rather than run against whatever comes next.
    SetDelayedActionHook([this](int delayMs, std::function<void()> action) {
      if (QMainWindow* window = Window())
        QTimer::singleShot(delayMs, window, std::move(action));
      else
        action();
    });
    // The watch's status reads tell the window of the device's program.
    SetDeviceRunStateHook([this](std::int32_t condition, std::uint32_t stateWord) {
      NoteDeviceRunState(condition, stateWord);
    });
    SetProgramGateHook([this](MessageId refusal) { NoteProgramGate(refusal); });
    const HWND window = Handle();
    SetInfoReportHook([window](int pageKey, const AnsiString& text, bool stamped, bool activate) {
      auto* payload = new TTextPayload(pkPanelText, stamped ? TModelInfoViewer::StampedText(text) : text);
      payload->Activate = activate;
      const TPayloadToken token = payload_tokens::Put(payload);
      // A post that fails takes its text back, so nothing is left behind.
      if (!PostMessage(window, WM_POST_TEXT, static_cast<WPARAM>(pageKey), TokenToLParam(token)))
        delete payload_tokens::Take(token, pkPanelText);
    });
    if (info->GuiMode) {
      SetCaption(info->ProductName);
      if (Application) Application->SetTitle(info->ProductName);
    }
    TranslateComponents(this);
    MessagesManager()->CreatePool(info->MsgPriorities, info->MsgPoolSize, 384, "MainMsgMan");
    FDebugLog = GetDebugLog()->Logger;
    MessagesManager()->Logger = FDebugLog;
    if (gCommands.RegisterClasses) gCommands.RegisterClasses();
    TCommandQueue* queue = GetAppActionRegistry()->RegisterGroup(AppCommandTable);
    GetCommandQueue()->Queue = queue;
    TAppActions* provider = GetAppActions();
    queue->Factory = [provider](int code, const AnsiString& params) { return provider->CreateCommand(code, params); };
    if (gCommands.HoldsCommand) queue->Holds = gCommands.HoldsCommand;
    if (!info->GuiMode) GetAppActionRegistry()->SetVisible(kMaRestoreApp, false);
    if (info->BrowserHelp) GetAppActionRegistry()->SetVisible(kMaHelp, true);
    BuildMenuAndToolBars();
  });
  step([&] {
    if (StartEnvironmentContext() != 0) {
      FExitStatus = 1;
      SetStartupFailed();
      return;
    }
    contextLoaded = true;
  });
  if (contextLoaded) {
    step([&] {
      TAppProfileModel* profile = LayoutProfile();
      if (profile) PostMessage(Handle(), WM_LOG_CONTROL, static_cast<WPARAM>(profile->settings.log_enable), 0);
      if (info->GuiMode) {
        CreateViewers(Sender);
        if (profile) {
          const TPanelsParms& p = profile->Panels;
          SetBounds(p.main_left, p.main_top, p.main_width, p.main_height);
          int sw = 0;
          int sh = 0;
          ScreenSize(sw, sh);
          const TWindowPlacement kept = KeepPlacementOnScreen({Left(), Top(), Width(), Height()}, sw, sh);
          SetBounds(kept.Left, kept.Top, kept.Width, kept.Height);
          if (p.appMaximized != 0 && Widget()) Widget()->showMaximized();
        }
      }
    });
    step([&] {
      if (!info->BrowserHelp) return;
      TBrowserHelp* help = GetBrowserHelp();
      help->AddMapFile(GetExeFolder() + "HelpMap.txt");
      help->SetHomeTopic("home");
      help->SubFolder = "br";
      TAppProfileModel* profile = LayoutProfile();
      if (!profile) return;
      help->SetLocalFolder(profile->settings.local_help_folder);
      // The online address defaults to the documentation's; kept in the preferences from then on.
      if (profile->settings.online_help_url.empty()) profile->settings.online_help_url = info->OnlineDocumentationUrl;
      help->OnlineBaseUrl = profile->settings.online_help_url;
      help->HelpMode = profile->settings.help_mode;
      if (info->GuiMode) SetHelpPageViewer([this](const AnsiString& address) { return ShowHelpPage(Widget(), address); });
    });
    step([&] {
      // Device library: the application data copies are seeded from the ones
      // shipped beside the program, loaded in whichever form they are stored
      // (a shipped copy is plain, a packed one is the pack command's), and
      // checked. Nothing in the environment works without a sound library, so
      // a failed check ends the start.
      if (const int rc = StartDeviceLibrary()) {
        ShowMessageById(rc);
        FExitStatus = 1;
        SetStartupFailed();
      }
    });
    step([&] {
      DoFormCreated(Sender);
      PumpMessages();
    });
  }
  FormResize();
  PostMessage(Handle(), WM_PROJECT_STATE, kProjectPhaseMainUp, 0);
}

void TfmMain::LoadWindowIcon() {
  // A missing or unreadable icon costs the window its picture, nothing more:
  // it is logged and the start goes on.
  const AnsiString file = IncludeTrailingPathDelimiter(GetExeFolder()) + GetAppInfo()->MakeProductFileName(".ico");
  const QIcon icon(AnsiPathToQString(file));
  if (icon.isNull() || icon.availableSizes().isEmpty()) {
    if (TDebugEventLogger* log = GetDebugLog()->Logger) log->Log("Window icon not loaded: " + file, lcWarning);
    return;
  }
  if (QMainWindow* w = Window()) w->setWindowIcon(icon);
  QGuiApplication::setWindowIcon(icon);
}

void TfmMain::ScreenSize(int& width, int& height) {
  if (ScreenOverride.X > 0) {
    width = ScreenOverride.X;
    height = ScreenOverride.Y;
    return;
  }
  width = 1920;
  height = 1080;
  if (QScreen* s = QGuiApplication::primaryScreen()) {
    width = s->geometry().width();
    height = s->geometry().height();
  }
}

TPoint TfmMain::ScreenOverride;

// ---------------------------------------------------------------------------
// Viewers

AnsiString TfmMain::ViewerClassName(const TObject* viewer) {
  if (!viewer) return {};
  const char* mangled = typeid(*viewer).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  AnsiString name = status == 0 && plain ? plain : mangled;
  std::free(plain);
  return name;
}

bool TfmMain::IsDocked(const TControl* viewer) { return viewer && !viewer->Floating() && viewer->Visible(); }

void TfmMain::CreateViewers(TObject*) {
  TAppInfo* info = GetAppInfo();
  Constraints.MinWidth = 200;
  Constraints.MinHeight = 200;
  Constraints.MaxWidth = 0;
  Constraints.MaxHeight = 0;
  TStateIndicator** indicators[] = {&ServerLinkIndicator, &ServerStateIndicator, &SocketIndicator};
  for (int bit = 0; bit < 3; ++bit) {
    if (!(info->Indicators & (1u << bit))) continue;
    auto* indicator = new TStateIndicator(this);
    *indicators[bit] = indicator;
    indicator->SetParent(SbFooter);
    if (info->IndicatorHints) {
      // The socket lamp starts as an idle socket; the others as not yet known.
      AnsiString hint;
      if (bit == 2)
        SocketStatusText(0, hint);
      else
        hint = GetMessageText(bit == 0 ? 26200 : 26210);
      indicator->SetHint(hint);
      indicator->SetShowHint(true);
    }
    indicator->SetTop((SbFooter->Height() - indicator->Height()) / 2 + 1);
    indicator->SetState(1);
  }
  if (!info->MainMenuVisible && MainMenu1)
    for (int i = 0; i < MainMenu1->Items()->Count(); ++i) MainMenu1->Items()->Items(i)->SetVisible(false);
  TAppProfileModel* profile = LayoutProfile();
  if (!profile) return;
  TPanelsParms& p = profile->Panels;

  // Item pictures: a type without one gets -1, also over an index it had.
  int err = 0;
  TImageLists* images = GetImageLists();
  images->CreateList(TImageLists::ItemImages, nullptr, 22, 20, TAppPaths().GetExeSubfolder("imgs\\items", err, false));
  TItemTypes& types = ItemTypes();
  for (int index = TItemTypes::FirstIndex();;) {
    const int typeId = types.NextTypeId(index);
    if (typeId == 0) break;
    AnsiString name = types.GetClassName(typeId);
    if (!name.empty()) name.erase(0, 1);
    for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const int image = images->GetImageIndex(TImageLists::ItemImages, name);
    if (TCustomAppAction* action = GetAppActionRegistry()->FindActionByName(name)) action->ImageIndex = image;
    types.SetImageIndex(typeId, image);
  }

  const bool infoDocked = p.infoVisible && !p.infoFloating;
  const bool propertyDocked = p.propertyVisible && !p.propertyFloating;
  const bool projectDocked = p.projectVisible && !p.projectFloating;
  pnIN->SetHeight(infoDocked ? p.pnINHeight : 0);
  pnPP->SetWidth(propertyDocked || projectDocked ? p.pnPPWidth : 0);
  if (projectDocked) {
    if (propertyDocked) {
      pnPJ->SetHeight(p.pnPJHeight);
    } else {
      pnPT->SetAlign(alBottom);
      pnPJ->SetAlign(alClient);
      pnPT->SetHeight(0);
    }
  } else {
    pnPJ->SetHeight(0);
    if (!propertyDocked) spPW->SetVisible(false);
  }

  auto install = [this](TDockForm* viewer) {
    viewer->OnClose = [this](TObject* Sender, TCloseAction& Action) { ViewerClose(Sender, Action); };
    viewer->OnShow = [this](TObject* Sender) { ViewerShow(Sender); };
  };
  auto place = [](TDockForm* viewer, TWinControl* site, TAlign align, int width, int height, int left, int top,
                  bool floating) {
    viewer->UndockWidth = width;
    viewer->UndockHeight = height;
    viewer->SetLeft(left);
    viewer->SetTop(top);
    viewer->DockSite = site;
    viewer->DockAlign = align;
    viewer->FloatingFlag = floating ? 1 : 0;
    if (!floating) viewer->ManualDock(site, nullptr, align);
  };
  FWorkViewer = new TWorkViewer(this);
  install(FWorkViewer);
  FWorkViewer->SetBounds(p.workDockLeft, p.workDockTop, p.workDockWidth, p.workDockHeight);
  FWorkViewer->DockSite = pnWO;
  FWorkViewer->DockAlign = alClient;
  FWorkViewer->FloatingFlag = 0;
  FWorkViewer->ManualDock(pnWO, nullptr, alClient);

  FInfoViewer = new TInfoViewer(this);
  install(FInfoViewer);
  place(FInfoViewer, pnIN, alBottom, p.infoDockWidth, p.infoDockHeight, p.infoDockLeft, p.infoDockTop,
        p.infoFloating != 0);

  // The property viewer's slot: whichever dock form CreatePropertyViewer makes.
  FPropertyViewer = CreatePropertyViewer(this);
  FPropertyViewerClass = ViewerClassName(FPropertyViewer);
  install(FPropertyViewer);
  place(FPropertyViewer, pnPT, alClient, p.propertyDockWidth, p.propertyDockHeight, p.propertyDockLeft,
        p.propertyDockTop, p.propertyFloating != 0);

  FProjectViewer = new TProjectViewer(this);
  install(FProjectViewer);
  place(FProjectViewer, pnPJ, alTop, p.projectDockWidth, p.projectDockHeight, p.projectDockLeft, p.projectDockTop,
        p.projectFloating != 0);

  // Forms start hidden; the profile decides below which ones show.
  for (TDockForm* viewer : {static_cast<TDockForm*>(FInfoViewer), FPropertyViewer,
                            static_cast<TDockForm*>(FProjectViewer)})
    viewer->Hide();
  FWorkViewer->Show();
  const bool showInfo = p.infoVisible != 0;
  const bool showProperty = p.propertyVisible != 0;
  const bool showProject = p.projectVisible != 0;
  if (showInfo) {
    ToggleInfoViewer();
    FocusIfPossible(FInfoViewer);
  }
  if (showProperty) {
    TogglePropertyViewer();
    FocusIfPossible(FPropertyViewer);
  }
  if (showProject) {
    ToggleProjectViewer();
    FocusIfPossible(FProjectViewer);
  }
  TogglePropertyViewer();
  TogglePropertyViewer();
}

std::vector<TControl*> TfmMain::TabAreas() const {
  return {FProjectViewer, FPropertyViewer, FWorkViewer, FInfoViewer};
}

void TfmMain::FocusIfPossible(TDockForm* viewer) {
  if (viewer && viewer->CanFocus()) viewer->SetFocus();
}

void TfmMain::ToggleViewer(TDockForm* viewer, int showChange, bool leftColumn) {
  if (!viewer) return;
  if (!viewer->Visible()) {
    if (viewer->FloatingFlag == 0) {
      if (leftColumn)
        ArrangeProjectPropertyPanels(showChange);
      else
        ArrangeWorkInfoPanels(showChange);
    }
    viewer->Show();
  } else {
    viewer->Close();
  }
}

void TfmMain::ToggleInfoViewer() { ToggleViewer(FInfoViewer, 4, false); }
void TfmMain::TogglePropertyViewer() { ToggleViewer(FPropertyViewer, 8, true); }
void TfmMain::ToggleProjectViewer() { ToggleViewer(FProjectViewer, 7, true); }

void TfmMain::ViewerClose(TObject* Sender, TCloseAction& Action) {
  if (FStartupFailed || FClosed) return;
  TAppProfileModel* profile = LayoutProfile();
  if (!profile) return;
  TPanelsParms& p = profile->Panels;
  const AnsiString name = ViewerClassName(Sender);
  TAppActionRegistry* registry = GetAppActionRegistry();
  if (name == "TProjectViewer") {
    ArrangeProjectPropertyPanels(5);
    registry->SetChecked(kMaProjPanel, false);
    p.projectVisible = 0;
  } else if (name == FPropertyViewerClass) {
    ArrangeProjectPropertyPanels(6);
    registry->SetChecked(kMaPropPanel, false);
    p.propertyVisible = 0;
  } else if (name == "TInfoViewer") {
    ArrangeWorkInfoPanels(2);
    registry->SetChecked(kMaInfoPanel, false);
    p.infoVisible = 0;
  } else if (name == "TWorkViewer") {
    Action = caNone;
    p.workVisible = 0;
  }
}

void TfmMain::ViewerShow(TObject* Sender) {
  TAppProfileModel* profile = LayoutProfile();
  if (!profile) return;
  TPanelsParms& p = profile->Panels;
  const AnsiString name = ViewerClassName(Sender);
  TAppActionRegistry* registry = GetAppActionRegistry();
  if (name == "TProjectViewer") {
    registry->SetChecked(kMaProjPanel, true);
    p.projectVisible = 1;
  } else if (name == FPropertyViewerClass) {
    registry->SetChecked(kMaPropPanel, true);
    p.propertyVisible = 1;
  } else if (name == "TInfoViewer") {
    registry->SetChecked(kMaInfoPanel, true);
    p.infoVisible = 1;
  } else if (name == "TWorkViewer") {
    p.workVisible = 1;
  }
}

void TfmMain::SaveViewerLayout() {
  TAppProfileModel* profile = LayoutProfile();
  if (!profile) return;
  TPanelsParms& p = profile->Panels;
  if (FWorkViewer) {
    p.workVisible = FWorkViewer->Visible() ? 1 : 0;
    p.workFloating = FWorkViewer->Floating() ? 1 : 0;
    p.workDockWidth = FWorkViewer->UndockWidth ? FWorkViewer->UndockWidth : FWorkViewer->Width();
    p.workDockHeight = FWorkViewer->UndockHeight ? FWorkViewer->UndockHeight : FWorkViewer->Height();
    if (FWorkViewer->Floating()) {
      p.workDockLeft = FWorkViewer->Left();
      p.workDockTop = FWorkViewer->Top();
    }
  }
  auto store = [](TDockForm* v, std::int32_t& visible, std::int32_t& floating, std::int32_t& width,
                  std::int32_t& height, std::int32_t& left, std::int32_t& top) {
    if (!v) return;
    visible = v->Visible() ? 1 : 0;
    floating = v->Floating() ? 1 : 0;
    width = v->Width();
    height = v->Height();
    if (v->Floating()) {
      left = v->Left();
      top = v->Top();
    }
  };
  store(FInfoViewer, p.infoVisible, p.infoFloating, p.infoDockWidth, p.infoDockHeight, p.infoDockLeft, p.infoDockTop);
  store(FPropertyViewer, p.propertyVisible, p.propertyFloating, p.propertyDockWidth, p.propertyDockHeight,
        p.propertyDockLeft, p.propertyDockTop);
  store(FProjectViewer, p.projectVisible, p.projectFloating, p.projectDockWidth, p.projectDockHeight,
        p.projectDockLeft, p.projectDockTop);
  QWidget* w = Widget();
  const bool maximized = w && w->isMaximized();
  const bool minimized = w && w->isMinimized();
  if (!maximized && !minimized) {
    p.main_left = Left();
    p.main_top = Top();
    p.main_width = Width();
    p.main_height = Height();
  }
  p.appMaximized = maximized ? 1 : 0;
  GetProjectFileManager()->SaveLoadedFile(GetEnvironmentFileName(), FileClassTypes().FindByRootType(kAppProfileType),
                                          false, -1);
}

void TfmMain::DestroyViewers() {
  TDockForm* viewers[] = {FPropertyViewer, FInfoViewer, FProjectViewer, FWorkViewer};
  FPropertyViewer = nullptr;
  FInfoViewer = nullptr;
  FProjectViewer = nullptr;
  FWorkViewer = nullptr;
  for (TDockForm* viewer : viewers) delete viewer;
  if (GetAppInfo()->BrowserHelp && FClosed) ReleaseBrowserHelp();
}

// ---------------------------------------------------------------------------
// Dock sites and columns

void TfmMain::RealignSite(TPanel* site, TAlign align, TControl* viewer) {
  if (site->Align() == align) return;
  site->SetAlign(align);
  // A viewer filling its column lies across it; one at a side stands along it.
  if (viewer) viewer->DockOrientation = align == alClient ? doHorizontal : doVertical;
}

void TfmMain::ArrangeWorkInfoPanels(int change) {
  TAppProfileModel* profile = LayoutProfile();
  if (!profile) return;
  TPanelsParms& p = profile->Panels;
  bool work = IsDocked(FWorkViewer);
  bool info = IsDocked(FInfoViewer);
  if (change == 1) work = false;
  if (change == 2) info = false;
  if (change == 4) info = true;
  if (!work && !info) {
    spPW->SetVisible(false);
    pnIW->SetAlign(alRight);
    pnIW->SetWidth(0);
    pnPP->SetAlign(alClient);
    return;
  }
  if (pnIW->Width() == 0) {
    pnPP->SetAlign(alLeft);
    pnPP->SetWidth(p.pnPPWidth);
    pnIW->SetAlign(alClient);
    spPW->SetVisible(true);
    spPW->SetLeft(pnPP->Width());
  }
  if (work && info) {
    RealignSite(pnIN, alBottom, FInfoViewer);
    pnIN->SetHeight(p.pnINHeight);
    pnWO->SetAlign(alClient);
    spIW->SetVisible(true);
    spIW->SetTop(pnWO->Top() + pnWO->Height());
  } else if (info) {
    RealignSite(pnIN, alClient, FInfoViewer);
    pnWO->SetAlign(alTop);
    pnWO->SetHeight(0);
    spIW->SetVisible(false);
  } else {
    pnWO->SetAlign(alClient);
    RealignSite(pnIN, alBottom, FInfoViewer);
    pnIN->SetHeight(0);
    spIW->SetVisible(false);
  }
}

void TfmMain::ArrangeProjectPropertyPanels(int change) {
  TAppProfileModel* profile = LayoutProfile();
  if (!profile) return;
  TPanelsParms& p = profile->Panels;
  bool property = IsDocked(FPropertyViewer);
  bool project = IsDocked(FProjectViewer);
  if (change == 6) property = false;
  if (change == 8) property = true;
  if (change == 5) project = false;
  if (change == 7) project = true;
  if (!property && !project) {
    spPW->SetVisible(false);
    pnPP->SetAlign(alLeft);
    pnPP->SetWidth(0);
    pnIW->SetAlign(alClient);
    return;
  }
  if (pnPP->Width() == 0) {
    pnPP->SetWidth(p.pnPPWidth);
    spPW->SetVisible(true);
    spPW->SetLeft(pnPP->Width());
  }
  if (property && project) {
    RealignSite(pnPJ, alTop, FProjectViewer);
    // Until the window is laid out its client area has no height to keep to;
    // clamping against it then would throw the stored height away.
    QWidget* client = ClientWidget();
    const int clientHeight = client ? client->height() : Height();
    if (client && client->isVisible() && clientHeight > 30 && p.pnPJHeight >= clientHeight - 30)
      p.pnPJHeight = clientHeight - 30;
    pnPJ->SetHeight(p.pnPJHeight);
    pnPT->SetAlign(alClient);
    spPP->SetVisible(true);
    spPP->SetTop(pnPJ->Height());
  } else if (project) {
    RealignSite(pnPJ, alClient, FProjectViewer);
    pnPT->SetAlign(alBottom);
    pnPT->SetHeight(0);
    spPP->SetVisible(false);
  } else {
    pnPT->SetAlign(alClient);
    RealignSite(pnPJ, alTop, FProjectViewer);
    pnPJ->SetHeight(0);
    spPP->SetVisible(false);
  }
}

TDockForm* TfmMain::ViewerOfSite(const TObject* site, AnsiString& className) {
  if (site == pnWO) {
    className = "TWorkViewer";
    return FWorkViewer;
  }
  if (site == pnIN) {
    className = "TInfoViewer";
    return FInfoViewer;
  }
  if (site == pnPT) {
    className = FPropertyViewerClass.empty() ? AnsiString("TPropertyViewer") : FPropertyViewerClass;
    return FPropertyViewer;
  }
  if (site == pnPJ) {
    className = "TProjectViewer";
    return FProjectViewer;
  }
  className.clear();
  return nullptr;
}

void TfmMain::ArrangeColumnOfSite(const TObject* site, bool undock) {
  if (site == pnWO) ArrangeWorkInfoPanels(undock ? 1 : 0);
  if (site == pnIN) ArrangeWorkInfoPanels(undock ? 2 : 0);
  if (site == pnPT) ArrangeProjectPropertyPanels(undock ? 6 : 0);
  if (site == pnPJ) ArrangeProjectPropertyPanels(undock ? 5 : 0);
}

TRect TfmMain::SiteRect(TWinControl* site) {
  TRect r;
  TAppProfileModel* profile = LayoutProfile();
  if (!profile) return r;
  const TPanelsParms& p = profile->Panels;
  int ox = 0;
  int oy = 0;
  if (QWidget* client = ClientWidget()) {
    const QPoint origin = client->mapToGlobal(QPoint(0, 0));
    ox = origin.x();
    oy = origin.y();
  }
  const int T = ControlBar1->Visible() ? ControlBar1->Height() : 0;
  const int W = ClientWidget() ? ClientWidget()->width() : Width();
  const int H = ClientWidget() ? ClientWidget()->height() : Height();
  const int F = SbFooter->Height();
  const bool rightOpen = pnIW->Width() != 0;
  const bool leftOpen = pnPP->Width() != 0;
  const int a = rightOpen ? pnPP->Width() : p.pnPPWidth;
  const int b = rightOpen ? pnIW->Height() - p.pnINHeight : pnIW->Height();
  const int c = rightOpen ? pnIW->Height() - p.pnINHeight : 0;
  const int d = leftOpen ? pnPP->Width() : p.pnPPWidth;
  const int e = leftOpen ? p.pnPJHeight : pnPP->Height();
  const int g = leftOpen ? p.pnPJHeight : 0;
  if (site == pnWO) r = {a, T, W, T + b};
  if (site == pnIN) r = {a, T + c, W, H - F};
  if (site == pnPJ) r = {0, T, d, T + e};
  if (site == pnPT) r = {0, T + g, d, T + pnPP->Height()};
  r.Left += ox;
  r.Right += ox;
  r.Top += oy;
  r.Bottom += oy;
  return r;
}

void TfmMain::SiteGetSiteInfo(TObject* Sender, TControl* DockClient, TRect& InfluenceRect, TPoint, bool& CanDock) {
  if (!LayoutProfile()) return;
  AnsiString accepted;
  ViewerOfSite(Sender, accepted);
  if (ViewerClassName(DockClient) == accepted)
    InfluenceRect = SiteRect(static_cast<TWinControl*>(Sender));
  else
    CanDock = false;
}

void TfmMain::SiteDockOver(TObject* Sender, TDragDockObject* Source, int, int, TDragState, bool& Accept) {
  if (!LayoutProfile() || !Source) return;
  AnsiString accepted;
  ViewerOfSite(Sender, accepted);
  if (ViewerClassName(Source->Control) == accepted)
    Source->DockRect = SiteRect(static_cast<TWinControl*>(Sender));
  else
    Accept = false;
}

void TfmMain::SiteDockDrop(TObject* Sender, TDragDockObject* Source, int, int) {
  if (!Source) return;
  AnsiString accepted;
  TDockForm* viewer = ViewerOfSite(Sender, accepted);
  if (ViewerClassName(Source->Control) != accepted) return;
  if (viewer && viewer->Visible()) ArrangeColumnOfSite(Sender, false);
  if (auto* dock = dynamic_cast<TDockForm*>(Source->Control)) dock->FloatingFlag = 0;
}

void TfmMain::SiteUnDock(TObject* Sender, TControl* Client, TWinControl*, bool&) {
  AnsiString accepted;
  ViewerOfSite(Sender, accepted);
  if (ViewerClassName(Client) != accepted) return;
  ArrangeColumnOfSite(Sender, true);
  if (auto* dock = dynamic_cast<TDockForm*>(Client)) dock->FloatingFlag = 1;
}

void TfmMain::ControlBar1DockOver(TObject*, TDragDockObject* Source, int, int, TDragState, bool& Accept) {
  Accept = !(Source && dynamic_cast<TDockForm*>(Source->Control));
}

void TfmMain::spPPMoved(TObject* Sender) {
  TAppProfileModel* profile = LayoutProfile();
  auto* splitter = dynamic_cast<TSplitter*>(Sender);
  if (!profile || !splitter) return;
  switch (splitter->Tag) {
    case 3: profile->Panels.pnPPWidth = pnPP->Width(); break;
    case 2: profile->Panels.pnPJHeight = pnPJ->Height(); break;
    case 1: profile->Panels.pnINHeight = pnIN->Height(); break;
    default: break;
  }
}

void TfmMain::FormResize() {
  std::vector<int> widths;
  for (TStateIndicator* indicator : {ServerLinkIndicator, ServerStateIndicator, SocketIndicator})
    if (indicator) widths.push_back(indicator->Width());
  TStatusPanel* device = SbFooter->Panels()->Items(2);
  FDeviceTextWidth = device ? device->TextWidth() : 0;
  const TStatusPanelLayout layout =
      LayoutStatusPanels(Width(), SbFooter->Width(), GetAppInfo()->Indicators != 0, widths, FDeviceTextWidth);
  for (std::size_t i = 0; i < layout.Widths.size() && i < static_cast<std::size_t>(kFooterPanels); ++i)
    SbFooter->Panels()->Items(static_cast<int>(i))->SetWidth(layout.Widths[i]);
  std::size_t next = 0;
  for (TStateIndicator* indicator : {ServerLinkIndicator, ServerStateIndicator, SocketIndicator})
    if (indicator && next < layout.IndicatorLefts.size()) indicator->SetLeft(layout.IndicatorLefts[next++]);
}

// ---------------------------------------------------------------------------
// Caption, footer, states

void TfmMain::UpdateTitle(const char* projectName) {
  SetCaption(ComposeMainCaption(projectName, FTitleMessageId));
  if (Application) Application->SetTitle(GetAppInfo()->ProductName);
}

// 0 clears the error state: the title and the tray icon tell the project
// and the listen port again.
void TfmMain::ShowFailureInTitle(MessageId id) {
  FTitleMessageId = id;
  if (id != 0 && FDebugLog) FDebugLog->LogMessageId(id, 64);
  const AnsiString name = ProjectFileNames(GetProjectFileManager()->ProjectFileName).BaseName;
  UpdateTitle(GetProjectFileManager()->ProjectOpen ? name.c_str() : nullptr);
  UpdateServerState();
}

namespace {
// One picture per listen state, in the order of TListenDisplay: gray off,
// green listening, blue with clients, red failed.
void AddListenStatePictures(TImageList* images) {
  const QColor colours[] = {QColor(128, 128, 128), QColor(0, 160, 0), QColor(0, 90, 210), QColor(210, 0, 0)};
  const QColor mask(255, 0, 255);
  for (const QColor& colour : colours) {
    QImage image(images->Width, images->Height, QImage::Format_RGB32);
    image.fill(mask);
    QPainter painter(&image);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawEllipse(2, 2, images->Width - 4, images->Height - 4);
    painter.end();
    TBitmap picture;
    picture.SetImage(image);
    images->AddMasked(&picture, clFuchsia);
  }
}
}  // namespace

// The tray icon tells the state of the listen port, so it exists whenever
// the user switched the port on (or asked for the tray), in a shown window.
// The environment's own error state outweighs the port's: the icon then
// shows the failure and says which it is.
void TfmMain::UpdateServerState() {
  if (!GetAppInfo()->GuiMode) return;
  const TListenDisplay state = FTitleMessageId != 0 ? TListenDisplay::Failed : ListenServer().DisplayState();
  auto* tray = static_cast<TTrayIconQX*>(FTrayIcon);
  if (!tray) {
    if (state == TListenDisplay::Off && !GetAppInfo()->TrayIcon) return;
    if (ILTray->Count() == 0) AddListenStatePictures(ILTray);
    tray = new TTrayIconQX(this);
    tray->SetImages(ILTray);
    tray->SetPopupMenu(pmTrayIcon);
    // Shown for the listen port alone, the icon only tells: minimising stays
    // an ordinary minimise, and the window never hides into it.
    if (!GetAppInfo()->TrayIcon) tray->OnMinimize = [](TObject*) {};
    // The desktop is handed the picture with the entry, never an empty one.
    tray->SetIconIndex(static_cast<int>(state));
    tray->SetVisible(true);
    FTrayIcon = tray;
  }
  tray->SetIconIndex(static_cast<int>(state));
  // With the port off the hint stays the window's title.
  if (FTitleMessageId != 0)
    tray->SetHint(GetMessageText(FTitleMessageId));
  else if (state != TListenDisplay::Off)
    tray->SetHint(ListenServer().DisplayHint());
}

void TfmMain::RestoreFromTray() {
  if (auto* tray = static_cast<TTrayIconQX*>(FTrayIcon)) tray->DoRestore();
  ShowMainWindow(true);
  if (QWidget* w = Window()) {
    w->showNormal();
    w->raise();
    w->activateWindow();
  }
}

void TfmMain::SetFooterText(int panel, const AnsiString& text) {
  if (panel >= 0 && panel < SbFooter->Panels()->Count()) SbFooter->Panels()->Items(panel)->SetText(text);
  // The device's panel grows to its state; on a window too narrow for it
  // the bar's tip holds the whole line.
  if (panel == 2) {
    SbFooter->SetHint(text);
    if (TStatusPanel* device = SbFooter->Panels()->Items(2); device && device->TextWidth() != FDeviceTextWidth)
      FormResize();
  }
}

void TfmMain::UpdateCommandStates(int code) {
  if (FCommandStates) {
    FCommandStates->Update(code, Handle());
    FCommandsBusy = FCommandStates->BusyFlag;
    FMonitorState = GetAppInfo()->MonitorState ? 1 : 0;
  }
}

int TfmMain::StartDebugLog(WPARAM wParam) {
  const int r = TAppHandlers::StartDebugLog(wParam);
  if (r != 0) return r;
  TAppProfileModel* profile = LayoutProfile();
  if (profile && profile->settings.log_enable && GetAppInfo()->GuiMode && FInfoViewer &&
      profile->Panels.panel_log_enable && FInfoViewer->CreatePage(kLogPanelId, nullptr, 0)) {
    // A fresh list: lines from an earlier run of the page are not shown again.
    delete FLogLines;
    FLogLines = new TStringList;
    FInfoViewer->ShowPage(kLogPanelId, 0);
  }
  if (FDebugLog) {
    AnsiString line = GetMessageText(28210);
    const std::size_t at = line.find("%s");
    if (at != AnsiString::npos) line.replace(at, 2, GetMessageText(63030));
    FDebugLog->LogString(line, lcInfo);
  }
  return 0;
}

int TfmMain::StopDebugLog() {
  TAppHandlers::StopDebugLog();
  if (GetAppInfo()->GuiMode && FInfoViewer && !GetProjectFileManager()->Closing) FInfoViewer->ClosePage(kLogPanelId, 0);
  delete FLogLines;
  FLogLines = nullptr;
  return 0;
}

int TfmMain::HandleStartPhase() {
  TAppInfo* info = GetAppInfo();
  if (info->GuiMode) {
    VersionText = FormatVersionNumber(info->EnvVersion) + " ";
    SetFooterText(6, VersionText);
    SetFooterText(5, info->CompanyName);
  }
  const int result = TAppHandlers::HandleStartPhase();
  // Said at the start, so that a kept text is found even before its page is
  // next opened.
  if (const std::size_t kept = AllKeptTexts().size())
    ReportKeptText(MessageTextWith(kKeptTextsWaiting, {std::to_string(kept), KeptTextsFolder()}), info->GuiMode);
  return result;
}

// ---------------------------------------------------------------------------
// Closing

int TfmMain::BaseLoopLevel = 1;

namespace {
constexpr MessageId kCloseWaitsForDevice = 39403;
}  // namespace

void TfmMain::SignalClose() {
  // Nobody is left to answer: open boxes, dialogs and menus back out, and
  // later ones answer so at once, so that the loops they run end and the
  // operation behind them finishes with its cancel answer.
  SetTerminationRequested(true);
  CancelModalWindows();
  // The close is past its questions: the work was kept or closed and the
  // status decided, and what the close has freed so far is not to be
  // touched again. The end goes on as it was going.
  if (FEnding) return;
  // A box, a dialog or a project operation is still running: act once it is over.
  // A build ends by itself at its next step once it sees the request. So does
  // any work that pumps events while it waits (the start-up, a command), or
  // that lets the window repaint while it opens or saves the project: it
  // goes on after this call, on the objects the close would free.
  // So does the window's busy work (a close meanwhile would be held for its
  // end and come as the window's own close, which asks its questions), and
  // so do the keys typed during work that ended a moment ago: they reach
  // their editor first, to be kept with its text (the retry below may come
  // before them).
  if (GetProjectFileManager()->Closing || QThread::currentThread()->loopLevel() > BaseLoopLevel ||
      TCplProcess::IsBuildRunning() || TaskProgressRunning() || OpeningProject() ||
      (Application && Application->Pumping()) || FBusyCount > 0 || TypedKeysWaiting()) {
    if (!FSignalPending) {
      FSignalPending = true;
      QTimer::singleShot(50, Widget(), [this] {
        FSignalPending = false;
        SignalClose();
      });
    }
    return;
  }
  FSignalClosing = true;
  // Pages of files outside the project have no working copy: their texts are
  // kept while the window still stands to say where.
  KeepWorkAtEnding(true);
  Close();
  FSignalClosing = false;
}

TfmMain::TKept TfmMain::KeepWorkAtEnding(bool windowStands) {
  if (FKept != TKept::NotYet) return FKept;
  // The ending's own thread keeps it: this one answered too late, and is
  // not to write beside it.
  if (!ClaimEndingKeep()) HoldForTheEnding();
  // The table may be full, whoever filled it: the keep's own descriptors
  // are let go for it.
  ReleaseEndingDescriptors();
  const TKept kept = KeepWorkNow(windowStands);
  EndingKeepDone(FExitStatus, static_cast<int>(WorkAtEnding()));
  return kept;
}

TfmMain::TKept TfmMain::KeepWorkNow(bool windowStands) {
  SetTerminationRequested(true);
  TfrSEditor::KeepAllTextsAtEnding(windowStands);
  TProjectFileManager* files = GetProjectFileManager();
  // Decided before the working copy is written, which clears the items' changes.
  if (!files->ProjectOpen || files->Closing || !HasUnsavedWork()) return FKept = TKept::NothingUnsaved;
  // Kept for the recovery offered at the next open; the project file itself
  // is the user's and is written only when asked.
  const TWriteFailureWatch writes;
  const MessageId r = NamedWriteFailure(KeepChangesForRecovery(), writes);
  if (r == 0) {
    // Kept elsewhere than their marker beside the project would name (the
    // project's folder took no write since the open), or only where a
    // restart takes them: whoever ended the program learns where they are.
    if (const AnsiString notice = KeptChangesNotice(); !notice.empty()) ReportKeptText(notice, windowStands);
    return FKept = TKept::Kept;
  }
  // The changes exist nowhere else: whoever ended the program must learn it,
  // where and why, and the status says it too.
  const AnsiString reason = GetMessageText(r);
  const AnsiString said = MessageTextWith(
      kChangesLostHidden, {files->ProjectFileName, files->WorkFolder.empty() ? AnsiString("-") : files->WorkFolder, reason});
  if (FDebugLog) FDebugLog->LogString(said, lcErrors);
  WriteStderrLines(said);
  FExitStatus = 1;
  return FKept = TKept::NotKept;
}

TfmMain::TKept TfmMain::WorkAtEnding() const {
  if (FKept == TKept::NotKept || TfrSEditor::TextsLostAtEnding() > FTextsLostBefore) return TKept::NotKept;
  if (FKept == TKept::Kept || TfrSEditor::TextsKeptAtEnding() > FTextsKeptBefore) return TKept::Kept;
  return FKept;
}

TfmMain::TKept TfmMain::KeepWorkWithoutDisplay() {
  TProjectFileManager* files = GetProjectFileManager();
  if (KeepWorkAtEnding(false) != TKept::NothingUnsaved || !files) return WorkAtEnding();
  // Nothing unsaved: what a close would leave is what a signal's close
  // leaves, no backup, no marker and no working folder, so that the next
  // start finds no run to recover. So too when the display goes while the
  // project opens (the window is up before the open has finished, its files
  // on disk already) or while a close frees it (its items going update the
  // window). Files only: the items stay as they are (freeing them would
  // update windows on a display that is gone).
  if ((files->ProjectOpen || files->Closing || OpeningProject()) && LeaveWhatACloseLeaves()) FKept = TKept::Kept;
  return WorkAtEnding();
}

void TfmMain::DoClose(TCloseAction& Action) {
  TAppHandlers::DoClose(Action);
  if (FStartupFailed || FClosed) return;
  if (FBusyCount > 0) {
    // A device operation waiting on its device lets the window paint, and
    // this close came meanwhile: the program's end would free the link and
    // the connection it works on beneath it. The close is asked again when
    // the operation is over. A build is not waited out: it is cancelled at
    // once, its tools ended, and its own answer says so.
    // Said once: a close that is held without a word looks like one that was lost.
    if (TCplProcess::IsBuildRunning())
      CancelBuild();
    else if (!FCloseWhenIdle)
      GetAppSupport()->ReportMessage(kCloseWaitsForDevice, -1);
    FCloseWhenIdle = true;
    Action = caNone;
    return;
  }
  TProjectFileManager* files = GetProjectFileManager();
  TAppInfo* info = GetAppInfo();
  if (files->Closing) {
    Action = caNone;
    return;
  }
  // Without a window nobody can answer the save question, and its answer
  // would stop the end: unsaved changes are kept for the next open as on a
  // signal, and the project file is written only by a save.
  const bool unanswered = FSignalClosing || !info->GuiMode;
  if (unanswered && FKept == TKept::NotYet) {
    const AnsiString project = files->ProjectFileName;
    if (KeepWorkAtEnding(false) == TKept::Kept) {
      SetMessageParam(0, project);
      EchoHeadless(GetMessageText(kChangesKeptHidden));
    }
  }
  if (!unanswered) {
    if (info->ConfirmClose && ShowMessageById(28009) != 0) {
      Action = caNone;
      return;
    }
    if (QueryCloseVeto()) {
      Action = caNone;
      return;
    }
    SendMessage(Handle(), WM_PROJECT_SAVE, 3, 0);
    const MessageId saved = files->LastResult;
    if (saved != 0) {
      if (saved > 0) ShowMessageById(saved);
      Action = caNone;
      return;
    }
    // The pages' own texts are asked about while the close can still stop:
    // a Yes whose save did not happen (its file dialog cancelled) keeps the
    // program, the page and its text.
    if (!TfrSEditor::AskAllBeforeClose()) {
      Action = caNone;
      return;
    }
    SendMessage(Handle(), WM_PROJECT_CLOSE, 0, 0);
  } else if (FKept == TKept::NothingUnsaved) {
    // Nothing unsaved: closed as the close button would, backup and marker
    // gone. Kept or not, changes leave everything on disk as it is: what a
    // keep wrote is the only copy, and so is the working folder of a keep
    // that failed.
    SendMessage(Handle(), WM_PROJECT_CLOSE, 0, 0);
  }
  // From here on the program ends, whatever comes: an ending signal, or the
  // display's loss, finds its work done.
  FEnding = true;
  MarkExitUnderWay();
  EndUnderWay(FExitStatus);
  // Nothing turns the close down now: a script still running would go on
  // acting on the project, the pages and the links the close frees beneath
  // it until the very end. A script that closed the program itself is given
  // its moment to reach its own end.
  if (TLuaHost* scripts = CurrentLuaHost(); scripts && !scripts->ScriptsMayEndThemselves()) scripts->Pool()->StopRuns();
  PassStep("closing");
  PumpMessages();
  if (FWorkViewer) FWorkViewer->CloseAllPages();
  if (FInfoViewer) FInfoViewer->CloseAllPages();
  PumpMessages();
  PassStep("pages-closed");
  PostMessage(Handle(), WM_PROJECT_STATE, kProjectPhaseAppClosing, 0);
  for (int round = 0; !FCommShutdownDone && round < 1000; ++round) PumpMessages();
  if (!FCommShutdownDone) HandleClosingPhase();
  PassStep("shut-down");
  if (info->GuiMode) SaveViewerLayout();
  FClosed = true;
  ReleaseSingletons(this);
  PassStep("released");
  for (int i = 0; i < 50; ++i) PumpMessages();
  // A page's text the ending could not keep (said on stderr) exists nowhere.
  if (TfrSEditor::TextsLostAtEnding() > FTextsLostBefore) FExitStatus = 1;
  EndUnderWay(FExitStatus);
}

void TfmMain::ReleaseSingletons(TObject* Sender) {
  SetHelpPageViewer(nullptr);
  ReleaseLayerResources();
  if (GetAppInfo()->GuiMode) DestroyViewers();
  // After the pages: their editors hand their watches back to it.
  FreeVarsInspector();
  FreeVarsMonitor();
  ReleaseMenuBuilder();
  GetCommandQueue()->Queue = nullptr;
  ReleaseAppActionRegistry();
  FreeImageLists();
  FreeMessagesManager();
  // The device roots go with the window that loaded them.
  TFileClassTypes& classes = FileClassTypes();
  for (int index = 0;;) {
    const int id = classes.NextId(index);
    if (id < 0) break;
    if (!classes.HasFlag2(id)) continue;
    const int rootType = classes.GetRootType(id);
    if (LoadedItems().FindRootIdOfType(rootType) == 0) continue;
    TCustomXItem* root = FindItemById(LoadedItems().FindRootIdOfType(rootType));
    LoadedItems().RemoveType(rootType);
    delete root;
  }
  if (ReleasesModel) {
    ReleaseItemTypes();
    FreeLoadedItems();
  }
}

bool TfmMain::ReleasesModel = true;
