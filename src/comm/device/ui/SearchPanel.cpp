// The page keeps the message loop running while a search collects replies,
// so a click or a posted 51623 may arrive in the middle of one; they are
// refused until it ends rather than run on the list it is filling.
#include "comm/device/ui/SearchPanel.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <functional>

#include "comm/device/CommN7DeviceSearch.h"
#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/device/DeviceIdent.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/TransportPool.h"
#include "core/AppSupport.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "model/AppItemServices.h"
#include "model/DeviceLibraryHooks.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/NetAddress.h"
#include "ui/framework/CustomViewer.h"
#include "vcl/ActnList.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/Grids.h"
#include "vcl/Menus.h"
#include "vcl/ProgressBar.h"
#include "vcl/ResizeWatcher.h"
#include "vcl/StdCtrls.h"
#include "vcl/Translate.h"

namespace {

constexpr int kPanelId = 2109;
constexpr int kNoDevicesFound = 20577;

struct Column {
  int Width;
  int HeaderId;
};
// ORDER: the cells AddDeviceRow writes.
constexpr Column kColumns[7] = {{85, 16282}, {140, 16278}, {60, 16272}, {65, 16270},
                                {130, 16281}, {110, 16271}, {0, 16277}};


// Paints and handles input while the search waits.
void PumpGui() {
  if (Application) {
    Application->ProcessMessages();
  } else {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    ProcessMessages();
  }
}

}  // namespace

TfrSearchPanel::TfrSearchPanel(TComponent* AOwner, TPopupMenu* popupMenu, TCustomViewer* hostViewer)
    : TFrame(AOwner), FHostViewer(hostViewer) {
  SetName("frSearchPanel");
  SetBounds(0, 0, 492, 282);
  SetAlign(alClient);

  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetBounds(0, 0, 492, 22);
  ToolBar1->SetAlign(alTop);
  ToolBar1->SetShowCaptions(true);
  pnN4R = new TPanel(this);
  pnN4R->SetName("pnN4R");
  pnN4R->SetParent(ToolBar1);
  pnN4R->SetBounds(0, 0, 150, 22);
  pnN4R->SetCaption("");
  cbN4R = new TCheckBox(this);
  cbN4R->SetName("cbN4R");
  cbN4R->SetParent(pnN4R);
  cbN4R->SetCaption("Firmware N4R_N7");
  cbN4R->SetBounds(4, 2, 140, 18);
  cbN4R->OnClick = [this](TObject* s) { cbN4RClick(s); };
  ToolButton1 = new TToolButton(this);
  ToolButton1->SetName("ToolButton1");
  ToolButton1->SetParent(ToolBar1);
  ToolButton1->SetImageIndex(0);
  pBar = new TProgressBar(this);
  pBar->SetName("pBar");
  pBar->SetParent(ToolBar1);
  pBar->SetBounds(0, 0, 57, 22);
  pBar->SetAlign(alLeft);
  pBar->SetVisible(false);

  stInfo = new TStaticText(this);
  stInfo->SetName("stInfo");
  stInfo->SetParent(this);
  stInfo->SetBounds(0, 262, 492, 20);
  stInfo->SetAlign(alBottom);
  stInfo->Label()->setAlignment(Qt::AlignCenter);
  stInfo->SetVisible(false);

  sgDev = new TStringGrid(this);
  sgDev->SetName("sgDev");
  sgDev->SetParent(this);
  sgDev->SetAlign(alClient);
  sgDev->SetRowCount(2);
  sgDev->SetFixedRows(1);
  sgDev->Options |= goRowSelect;
  sgDev->SetDefaultRowHeight(18);

  auto action = [this](const char* name, int tag, const char* caption, TNotifyEvent handler) {
    auto* a = new TAction(this);
    a->SetName(name);
    a->Tag = tag;
    a->SetCaption(caption);
    a->OnExecute = std::move(handler);
    return a;
  };
  acBuzzerDevice = action("acBuzzerDevice", 17043, "Sinaliza o equipamento",
                          [this](TObject* s) { acBuzzerDeviceExecute(s); });
  acViewSetup = action("acViewSetup", 17189, "Visualiza/Edita base de comunica\347\343o", nullptr);
  acRefresh = action("acRefresh", 0, "Atualiza", [this](TObject* s) { acRefreshExecute(s); });
  acClose = action("acClose", 0, "", nullptr);
  acConnectTo = action("acConnectTo", 0, "", [this](TObject* s) { acConnectToExecute(s); });
  PopupMenu1 = new TPopupMenu(this);
  PopupMenu1->SetName("PopupMenu1");

  // The grid's menu is the frame's own: the host's popup is shared by every
  // page of its container, which rebuilds it for the page in front.
  PopupMenu1->OnPopup = [this](TObject* s) { BuildPopupMenu(s); };
  sgDev->SetPopupMenu(PopupMenu1);
  TranslateSelf();
  sgDev->SetColCount(7);
  for (int c = 0; c < 7; ++c) {
    if (c < 6) sgDev->SetColWidths(c, kColumns[c].Width);
    sgDev->SetCells(c, 0, GetMessageText(kColumns[c].HeaderId));
  }
  new TResizeWatcher(sgDev->Widget(), [this] { FrameResize(this); });
  FrameResize(this);

  FSearch = std::make_unique<TCommN7DeviceSearch>(kDeviceSearchPort);
  FSearch->OnProgress = SearchProgressCallback::Bind<&TfrSearchPanel::OnSearchProgress>(this);
  FSearch->PumpMessages = PumpGui;
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  if (ResolveSearchTarget(SearchAddressSetting(), kDeviceSearchPort, address, port)) FSearch->SetTarget(address, port);

  pnN4R->SetVisible(GetAppSupport()->Mode != -1);
  cbN4R->SetChecked(GetCommResourceManager()->N4RMode);
}

TfrSearchPanel::~TfrSearchPanel() {
  *FAlive = false;
  if (Searching()) FSearch.release()->Abandon();
  FSearch.reset();
  ClearDeviceList();
}

void TfrSearchPanel::TranslateSelf() {
  if (const int r = TranslateComponents(this); r != 0) ShowMessageById(r);
}

bool TfrSearchPanel::Searching() const { return FSearch && FSearch->Busy(); }

void TfrSearchPanel::WndProc(TMessage& Message) {
  if (Message.Msg == WM_START_DEVICE_SEARCH) {
    RefreshDevices();
    return;
  }
  TFrame::WndProc(Message);
}

void TfrSearchPanel::acRefreshExecute(TObject*) { RefreshDevices(); }

void TfrSearchPanel::RefreshDevices() {
  if (Searching()) return;
  pBar->SetMax(100);
  pBar->SetPosition(0);
  if (TWinControl* parent = Parent()) pBar->SetWidth(parent->Width() - pBar->Left() - 6);
  pBar->SetVisible(true);
  if (FHostViewer) FHostViewer->SetEnabled(0, false);
  acRefresh->SetEnabled(false);
  stInfo->SetVisible(false);
  sgDev->SetRowCount(2);
  for (int c = 0; c < 7; ++c) sgDev->SetCells(c, 1, "");
  ClearDeviceList();

  std::vector<DeviceIdentRecord> found;
  const std::shared_ptr<bool> alive = FAlive;
  FSearch->Search(found, cbN4R->Checked());
  if (!*alive) return;
  FDevices = std::move(found);
  for (std::size_t i = 0; i < FDevices.size(); ++i) AddDeviceRow(static_cast<int>(i), FDevices[i]);

  if (FHostViewer) FHostViewer->SetEnabled(0, true);
  acRefresh->SetEnabled(true);
  sgDev->SetEnabled(true);
  pBar->SetVisible(false);
  if (FDevices.empty()) {
    stInfo->SetCaption(GetMessageText(kNoDevicesFound));
    stInfo->SetVisible(true);
  }
}

void TfrSearchPanel::AddDeviceRow(int index, DeviceIdentRecord& record) {
  if (index >= sgDev->RowCount() - 1) sgDev->SetRowCount(index + 2);
  MapLegacyDeviceIds(record);
  const int row = index + 1;
  AnsiString family;
  if (GetFamilyNameById(record.deviceId(), family) != 0) family.clear();
  AnsiString firmware;
  FirmwareIdToName(record.firmwareId(), ".", firmware);
  sgDev->SetCells(0, row, family);
  sgDev->SetCells(1, row, firmware);
  sgDev->SetCells(2, row, FormatVersionNumber(record.firmwareVersion()));
  sgDev->SetCells(3, row, std::to_string(record.deviceAddress()));
  sgDev->SetCells(4, row, MacToText(record.data() + 2));
  sgDev->SetCells(5, row, IpToText(IdentIpAddress(record)));
  sgDev->SetCells(6, row, IdentText(record));
  // A found device is listed, not chosen: the user picks the row to connect to.
  sgDev->SetSelection({-1, -1, -1, -1});
}

void TfrSearchPanel::ClearDeviceList() { FDevices.clear(); }

void TfrSearchPanel::OnSearchProgress(int step, int total) {
  if (total > 0) pBar->SetPosition(step * 100 / total);
}

void TfrSearchPanel::FrameResize(TObject*) {
  int used = 0;
  for (int c = 0; c < 6; ++c) used += sgDev->ColWidths(c) + 1;
  // The grid's own width: its viewport follows only after the resize.
  auto* area = static_cast<QAbstractScrollArea*>(sgDev->Widget());
  const int rest = area->width() - 2 * area->frameWidth() - used;
  sgDev->SetColWidths(6, rest > 0 ? rest : 0);
}

void TfrSearchPanel::cbN4RClick(TObject*) { GetCommResourceManager()->N4RMode = cbN4R->Checked(); }

const DeviceIdentRecord* TfrSearchPanel::SelectedDevice() const {
  const int t = sgDev->Row();
  if (t < 1 || static_cast<std::size_t>(t) > FDevices.size()) return nullptr;
  return &FDevices[static_cast<std::size_t>(t - 1)];
}

void TfrSearchPanel::BuildPopupMenu(TObject* Sender) {
  auto* menu = dynamic_cast<TPopupMenu*>(Sender);
  if (!menu) menu = PopupMenu1;
  TMenuItem* root = menu->Items();
  while (root->Count() > 0) {
    TMenuItem* item = root->Items(0);
    root->Remove(item);
    delete item;
  }
  const bool selected = sgDev->Row() > 0 && !Searching();
  auto add = [&](const AnsiString& caption, int tag, TNotifyEvent click) {
    auto* item = new TMenuItem(menu);
    item->SetCaption(caption);
    item->Tag = tag;
    item->OnClick = std::move(click);
    item->SetEnabled(selected);
    root->Insert(0, item);
  };
  add(GetMessageText(16284), 0, [this](TObject* s) { acBuzzerDeviceExecute(s); });
  add("-", 0, nullptr);
  add(GetMessageText(16289), 2, [this](TObject* s) { acConnectToExecute(s); });
  add(GetMessageText(16288), 1, [this](TObject* s) { acConnectToExecute(s); });
  add(GetMessageText(16287), 0, [this](TObject* s) { acConnectToExecute(s); });
}

void TfrSearchPanel::acBuzzerDeviceExecute(TObject*) {
  if (Searching()) return;
  const DeviceIdentRecord* device = SelectedDevice();
  if (!device) return;
  const DeviceIdentRecord copy = *device;
  const std::shared_ptr<bool> alive = FAlive;
  const int r = FSearch->SignalDevice(copy, cbN4R->Checked());
  if (*alive && r != 0) ShowMessageById(r);
}

void TfrSearchPanel::acConnectToExecute(TObject* Sender) {
  if (Searching()) return;
  const DeviceIdentRecord* device = SelectedDevice();
  if (!device) return;
  const auto* component = dynamic_cast<TComponent*>(Sender);
  const int tag = component ? component->Tag : 0;
  if (SelectDriverFor(*device, tag) != 0) return;
  PostToMainWindow(WM_APP_RECONNECT, 0, 0);
  PostToMainWindow(WM_CLOSE_PANEL, kPanelId, 0);
}

int TfrSearchPanel::SelectDriverFor(const DeviceIdentRecord& device, int tag) {
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  if (!server) return error;
  const AnsiString ip = IpToText(IdentIpAddress(device));
  int result = 0;
  if (tag == 0) result = server->SelectUdpDriver(ip, kDeviceSearchPort);
  else if (tag == 1) result = server->SelectTcpDriver(ip, 502);
  else result = server->SelectSerialDriver(5, 0, 1, 0);  // 38400 baud, no parity, 8 data bits, 1 stop bit
  if (result == 0)
    if (auto* servers = dynamic_cast<TCommServers*>(server->Parent)) servers->SetDeviceComId(device.deviceAddress());
  return result;
}
