/*
 * Edits a device's communication set-up on three pages and moves it between the pages, the device
 * and the open project. FWorkingBase is the record where all paths meet: a read or project build
 * fills it, LoadPages shows it, StorePages and the tab handlers write the controls back, and it is
 * validated before it is sent or stored. FLoadResult guards it, since pages blanked by a failed
 * load must not be stored. The GUI runs during a transfer, so FBusy refuses a second one and
 * FAlive tells whether the frame still exists afterwards.
 */
#include "panels/monitor/ui/DevCommSetup.h"

#include "comm/device/N7ApiModbus.h"
#include "core/AppSupport.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "devices/DeviceRunInfo.h"
#include "items/Checksums.h"
#include "panels/monitor/SetupBaseFields.h"
#include "panels/monitor/SetupNumbers.h"
#include "panels/monitor/SetupValidation.h"
#include "panels/monitor/ui/SetupDeviceLink.h"
#include "sys/SysUtils.h"
#include "transport/core/ComProtocolType.h"
#include "transport/core/NetAddress.h"
#include "transport/core/TransportProtocolType.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/QtText.h"
#include "vcl/StdCtrls.h"

#include <QLabel>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The transfer and store methods return 0 for success or a message id, so these numbers double as
// result codes for their callers. kMsgTextStoredAs is the exception here: it is the template that
// StoredAsText fills.
constexpr MessageId kMsgNoBaseLoaded = 38960;
constexpr MessageId kMsgSecondHalfFailed = 38961;
constexpr MessageId kMsgTextStoredAs = 38962;
constexpr MessageId kMsgBadDelay = 38963;
constexpr MessageId kMsgTransferRunning = 38964;
constexpr MessageId kMsgBadAddress = 35022;
constexpr std::uint8_t kCmdRestoreDefaults = 10;

// Marks the frame busy for one transfer: connecting lets the GUI run, so the
// user can start a second one meanwhile, or close the frame.
class TBusy {
 public:
  // The flag is a reference to a member of the frame, while the alive mark is shared. The
  // destructor can therefore test the mark after the frame has gone and leave the dangling flag
  // untouched.
  TBusy(bool& flag, std::shared_ptr<bool> alive) : FFlag(flag), FAlive(std::move(alive)) { FFlag = true; }
  ~TBusy() {
    if (*FAlive) FFlag = false;
  }
  // False once the frame was destroyed while the GUI ran.
  bool Alive() const { return *FAlive; }

 private:
  bool& FFlag;
  std::shared_ptr<bool> FAlive;
};

// The argument is a 32-bit number, so 0, negative values and 65536 are refused here before a link
// is attempted.
bool ValidAddress(std::int32_t address) { return address >= 1 && address <= 65535; }

// The owner is the frame throughout, while the parent is the page, tab control or panel the
// control sits on. The coordinates are relative to that parent.
template <class T>
T* Make(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width, int height) {
  auto* c = new T(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  return c;
}

// Unlike the controls from Make, a label gets no name. Its height is fixed at 16, and callers keep
// the pointer just where the label must later be enabled or disabled with its box.
TLabel* AddLabel(TComponent* owner, TWinControl* parent, const char* text, int left, int top, int width = 190) {
  auto* l = new TLabel(owner);
  l->SetParent(parent);
  l->SetCaption(text);
  l->SetBounds(left, top, width, 16);
  return l;
}

// The drop-down style allows no free typing, so an item index of -1 is the sole form of "no
// choice". The store methods rely on this to decide whether to keep the record's own bits.
TComboBox* List(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width) {
  TComboBox* c = Make<TComboBox>(owner, parent, name, left, top, width, 22);
  c->SetStyle(csDropDownList);
  return c;
}

// A headed group of a page, top to bottom: each heading stands over a line,
// each value has its caption right-aligned on the left of its control and,
// where it has one, its unit on the right.
class TGroup {
 public:
  // FTop is the cursor of the group: rows are placed at it and then move it down, so the order of
  // calls is the order on the screen. A first heading at 8 draws its line at 25 and leaves 32; an
  // edit there leaves 60; a second heading then starts at 66.
  TGroup(TComponent* owner, TWinControl* parent) : FOwner(owner), FParent(parent) {}
  void Heading(const char* text) {
    // The cursor starts at 8, so the first heading gets no extra gap and later ones stand 6 pixels
    // clear of the row above.
    if (FTop > 8) FTop += 6;
    AddLabel(FOwner, FParent, text, 8, FTop, kWidth);
    auto* line = Make<TBevel>(FOwner, FParent, "", 8, FTop + 17, kWidth, 2);
    line->SetShape(bsTopLine);
    FTop += 24;
  }
  // A unit after the box ends where the group does.
  TEdit* Edit(const char* caption, const char* name, const char* unit = nullptr, TLabel** captionLabel = nullptr,
              TLabel** unitLabel = nullptr, int boxWidth = 110) {
    TLabel* label = Caption(caption);
    auto* edit = Make<TEdit>(FOwner, FParent, name, kControlLeft, FTop, boxWidth, 22);
    // With the usual box of 110 the unit starts at 330 and has 78 pixels; with a box of 60 it
    // starts at 280 and has 128. In both cases it ends at 408, where the heading's line ends.
    const int unitLeft = kControlLeft + boxWidth + 6;
    TLabel* after = unit ? AddLabel(FOwner, FParent, unit, unitLeft, FTop + 3, 8 + kWidth - unitLeft) : nullptr;
    // Without a unit the caller's unit pointer is set to null, so it must not be used unless a
    // unit was given.
    if (captionLabel) *captionLabel = label;
    if (unitLabel) *unitLabel = after;
    FTop += 28;
    return edit;
  }
  TComboBox* List(const char* caption, const char* name) {
    Caption(caption);
    // The leading :: is needed, because inside the class the member List hides the free function
    // of the same name. The width comes to 194, which ends the list at 408 like the heading.
    TComboBox* list = ::List(FOwner, FParent, name, kControlLeft, FTop, kWidth + 8 - kControlLeft);
    FTop += 28;
    return list;
  }
  // A list whose items are sentences: its caption on a line of its own, the
  // list below it across the group.
  TComboBox* WideList(const char* caption, const char* name) {
    AddLabel(FOwner, FParent, caption, 8, FTop + 3, kWidth);
    FTop += 22;
    TComboBox* list = ::List(FOwner, FParent, name, 8, FTop, kWidth);
    FTop += 28;
    return list;
  }
  // Check boxes share a row: NextRow ends it.
  TCheckBox* CheckBox(const char* caption, const char* name, int left) {
    // The given left counts from the group's margin of 8, and the cursor stays where it is so that
    // a second box can share the row. Without a NextRow afterwards the next control would lie on
    // top of the boxes.
    auto* box = Make<TCheckBox>(FOwner, FParent, name, 8 + left, FTop, 190, 20);
    box->SetCaption(caption);
    return box;
  }
  void NextRow() { FTop += 28; }
  // Gives 206, to which CheckBox adds the margin of 8 again, so a box placed with it lines up with
  // the edits and lists at 214.
  static int ControlLeft() { return kControlLeft - 8; }

 private:
  static constexpr int kWidth = 400;
  static constexpr int kControlLeft = 214;
  TLabel* Caption(const char* text) {
    // The caption runs from 8 to 208, which leaves 6 pixels before the control. It is set 3 pixels
    // lower than the cursor to sit level with the text in a box 22 high.
    TLabel* label = AddLabel(FOwner, FParent, text, 8, FTop + 3, kControlLeft - 14);
    label->Label()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
  }
  TComponent* FOwner;
  TWinControl* FParent;
  int FTop = 8;
};

// The wide parameter holds any unsigned 32-bit value as well as negative ones. It also makes the
// 8-bit character fields print as numbers and not as characters.
AnsiString Decimal(long long value) { return std::to_string(value); }

// The record keeps addresses in network byte order, and the swap brings them into the order that
// IpToText expects.
AnsiString AddressText(std::uint32_t field) { return IpToText(Swap32(field)); }

// Ports of the Ethernet page and the sockets are in network order too: port 502 is 01F6 in hex,
// read from the record as F601 and swapped back here. The listening port of a cluster link is not
// swapped and must not go through this function.
AnsiString PortText(std::uint16_t field) { return Decimal(Swap16(field)); }

AnsiString ProtocolText(std::int32_t code) { return ProtocolTypeText(code); }

// The reverse of AddressText, except that the result is already in network order. StoreIp
// therefore stores it as it is, whereas ports are swapped where they are stored.
std::uint32_t ParseIpText(const AnsiString& text) { return TextToIpNetOrder(AnsiToQString(text).toStdU16String()); }

AnsiString HexText(unsigned value) {
  // Seven digits and the terminator fit; snprintf cuts a longer text instead of writing past the
  // buffer.
  char text[8];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// "%X" as the C library scans it: blanks, a sign, an optional 0x, then hex
// digits up to the first other character; false when no digit was read.
bool ScanHex(const AnsiString& text, unsigned& value) {
  unsigned v = 0;
  char rest = 0;
  // The result is 1 for a bare number and 2 when another character follows, and both are accepted:
  // "1Bh" gives 27. Empty text yields a negative result and a text such as "xyz" yields 0, and
  // then the caller's value stays untouched.
  if (std::sscanf(text.c_str(), "%X%c", &v, &rest) < 1) return false;
  value = v;
  return true;
}

// The message text with its three placeholders filled.
AnsiString StoredAsText(const AnsiString& field, const AnsiString& text, const AnsiString& value) {
  // The raw message holds the text in several languages. The current language is tried first, and
  // language 0 stands in when that part is empty.
  AnsiString raw = LoadMessageRawText(kMsgTextStoredAs);
  MessageKind kind = mkNone;
  AnsiString part = GetLanguagePart(raw, GetMessageLanguage(), kind);
  if (part.empty()) part = GetLanguagePart(raw, 0, kind);
  const std::pair<const char*, AnsiString> fills[] = {{"@0@", field}, {"@1@", text}, {"@2@", value}};
  for (const auto& [mark, fill] : fills)
    if (const auto at = part.find(mark); at != AnsiString::npos) part.replace(at, 3, fill);
  // Each mark was replaced at its first occurrence, the 3 being the length of a mark such as
  // "@0@". A mark that the translation lacks is passed over.
  return part;
}

// Shared by all frames of the program. While it is null, the constructor asks GetDeviceRunInfo
// instead.
TSetupRunInfoSource runInfoSource = nullptr;

}  // namespace

// Has to be called before a frame is created, because the source is consulted in the constructor
// and nowhere later.
void SetSetupRunInfoSource(TSetupRunInfoSource source) { runInfoSource = source; }

// ---- construction ---------------------------------------------------------------

TDevCommSetup::TDevCommSetup(TComponent* AOwner, TPopupMenu* popupMenu, void* hostPanel)
    : TFrame(AOwner), FHostPanel(hostPanel) {
  (void)popupMenu;
  // The form comes first: the title and ApplyOffer below work on controls that exist once it has
  // been built.
  BuildForm();
  lbTitle->SetCaption(GetMessageText(38177, -1));
  int error = 0;
  TDeviceRunInfo* runInfo = runInfoSource ? runInfoSource() : GetDeviceRunInfo(error);
  if (!runInfo) {
    // A load result other than 0 makes the write and the project store refuse, and StorePages
    // skip, until a read or project build succeeds. ApplyOffer is not reached on this path, so
    // there are no port or socket tabs either.
    FLoadResult = kMsgNoDeviceRunInfo;
    return;
  }
  FLoadResult = 0;
  if (runInfo->Data.bootloaderActive != 0) {
    // A device in its boot loader reports no resources; everything can be set.
    FBootLoader = true;
    ApplyOffer(BootLoaderSetup());
    return;
  }
  DeviceCommResources resources;
  // A failed read is not reported. FCommResources then keeps its initial contents, and the offer
  // is made from those.
  if (ReadCommResources(runInfo->Data.deviceAddress, resources) == 0) FCommResources = resources;
  ApplyOffer(OfferedSetup(FCommResources));
}

// The mark outlives the frame, because methods still waiting in a transfer hold their own
// reference to it. On seeing false they return without touching a member.
TDevCommSetup::~TDevCommSetup() { *FAlive = false; }

// Builds the controls in code with fixed positions, then connects the events. It fills just the
// lists whose items are the same for all devices; those that depend on the device are filled by
// ApplyOffer.
void TDevCommSetup::BuildForm() {
  SetName("DevCommSetup");
  SetBounds(0, 0, 883, 460);
  SetAlign(alClient);
  PageControl1 = Make<TPageControl>(this, this, "PageControl1", 0, 0, 883, 460);
  PageControl1->SetAlign(alClient);
  // Serves both the outer page control and the nested one of the Ethernet page. The frame owns the
  // sheet, and SetPageControl is what puts it among the tabs.
  auto page = [this](TPageControl* control, const char* name, const char* caption) {
    auto* sheet = new TTabSheet(this);
    sheet->SetName(name);
    sheet->SetPageControl(control);
    sheet->SetCaption(caption);
    return sheet;
  };
  tsGeneral = page(PageControl1, "tsGeneral", "GENERAL");
  tsETHERNET = page(PageControl1, "tsETHERNET", "ETHERNET");
  tsSERIAL = page(PageControl1, "tsSERIAL", "SERIAL");

  // GENERAL
  lbTitle = Make<TLabel>(this, tsGeneral, "lbTitle", 8, 4, 860, 18);
  // Accented letters are single bytes written as octal escapes. An octal escape ends after three
  // digits, whereas a hex one would read on: in "Endere\347amento" the letter a after the escape
  // is a hex digit as well.
  AddLabel(this, tsGeneral, "Revis\343o da Base :", 8, 30, 110);
  edBRev = Make<TEdit>(this, tsGeneral, "edBRev", 120, 28, 50, 22);
  // The user cannot change the revision, yet StorePages reads it back from this box, so the text
  // shown here is what goes into the record.
  edBRev->SetEnabled(false);
  AddLabel(this, tsGeneral, "Nome do equipamento na aplica\347\343o:", 190, 30, 250);
  edName = Make<TEdit>(this, tsGeneral, "edName", 444, 28, 300, 22);
  for (TEdit* e : {edBRev, edName}) e->SetMaxLength(31);
  AddLabel(this, tsGeneral, "   Recursos de comunica\347\343o   ", 8, 58, 300);
  // The table holds the addresses of the members, so that the loop can create the boxes and assign
  // the pointers. They are disabled because they report what the device has and are no settings.
  const std::pair<TCheckBox**, const char*> boxes[] = {
      {&cb232, "Serial RS232-C"}, {&cb485, "Serial RS485"}, {&cbEther, "Ethernet"}, {&cbUSB, "USB"},
      {&cbWIFI, "WIFI"},          {&cb3G, "3G/4G/NB-IOT"},  {&cbVREX, "VREX"}};
  int left = 8;
  for (const auto& [box, text] : boxes) {
    *box = Make<TCheckBox>(this, tsGeneral, text, left, 78, 118, 20);
    (*box)->SetCaption(text);
    (*box)->SetEnabled(false);
    left += 122;
  }
  cbExtAddr = Make<TCheckBox>(this, tsGeneral, "cbExtAddr", 8, 106, 200, 20);
  cbExtAddr->SetCaption("Endere\347amento estendido");
  AddLabel(this, tsGeneral, "Endere\347o de comunica\347\343o :", 212, 108, 182);
  edCommAddr = Make<TEdit>(this, tsGeneral, "edCommAddr", 396, 106, 66, 22);
  AddLabel(this, tsGeneral, "Tempo para sinaliza\347\343o offline:", 470, 108, 200);
  edOffline = Make<TEdit>(this, tsGeneral, "edOffline", 670, 106, 80, 22);
  AddLabel(this, tsGeneral, "seg", 756, 108, 30);
  for (TEdit* e : {edCommAddr, edOffline}) e->SetMaxLength(31);

  AddLabel(this, tsGeneral, "   Clusters de comunica\347\343o   ", 8, 140, 300);
  AddLabel(this, tsGeneral, "Endere\347o inicial do Cluster:", 8, 164, 180);
  edClusterSId = Make<TEdit>(this, tsGeneral, "edClusterSId", 190, 162, 70, 22);
  AddLabel(this, tsGeneral, "Endere\347o final do Cluster:", 280, 164, 170);
  edClusterEId = Make<TEdit>(this, tsGeneral, "edClusterEId", 450, 162, 70, 22);
  AddLabel(this, tsGeneral, "Especifique 0 para desabilitar o recurso", 530, 164, 300);
  // A tab control has one set of children for all its tabs, unlike a page control with a sheet per
  // tab. The boxes below therefore serve both links, and their contents must be stored before a
  // tab change and loaded after it.
  tcPPEChans = Make<TTabControl>(this, tsGeneral, "tcPPEChans", 8, 192, 860, 230);
  tcPPEChans->Tabs()->Add("LINK 1");
  tcPPEChans->Tabs()->Add("LINK 2");
  tcPPEChans->SetTabIndex(0);
  AddLabel(this, tcPPEChans, "Canal A", 8, 30, 100);
  // Side A takes several channels, of which the record holds up to seven, while side B takes a
  // single one from its list.
  clChannelA = Make<TCheckListBox>(this, tcPPEChans, "clChannelA", 8, 48, 180, 170);
  AddLabel(this, tcPPEChans, "Canal B", 200, 30, 100);
  cbChannelB = List(this, tcPPEChans, "cbChannelB", 200, 48, 150);
  cbChannEna = Make<TCheckBox>(this, tcPPEChans, "cbChannEna", 370, 48, 120, 20);
  cbChannEna->SetCaption("Habilitado");
  AddLabel(this, tcPPEChans, "Atraso na resposta (ms)", 370, 80, 160);
  edRespDelay = Make<TEdit>(this, tcPPEChans, "edRespDelay", 530, 78, 70, 22);
  AddLabel(this, tcPPEChans, "Porta Ethernet de escuta", 370, 110, 160);
  edServerPort = Make<TEdit>(this, tcPPEChans, "edServerPort", 530, 108, 70, 22);
  AddLabel(this, tcPPEChans, "Zero desabilita o recurso", 610, 110, 200);

  // ETHERNET
  pcSockets = Make<TPageControl>(this, tsETHERNET, "pcSockets", 0, 0, 875, 430);
  pcSockets->SetTabPosition(tpLeft);
  pcSockets->SetAlign(alClient);
  tsEthGlobals = page(pcSockets, "tsEthGlobals", "GLOBAL");
  tsSockets = page(pcSockets, "tsSockets", "SOCKETS");
  // GLOBAL: four headed groups in a grid of two by two.
  auto cell = [this](const char* name, int column, int row) {
    // The cells repeat every 430 by 190 pixels and are 420 by 180 in size, which leaves gaps of
    // 10. Column 1, row 1 starts at 434, 194.
    return Make<TPanel>(this, tsEthGlobals, name, 4 + column * 430, 4 + row * 190, 420, 180);
  };
  TGroup device(this, cell("pnEthDevice", 0, 0));
  device.Heading(" Parametros Ethernet do equipamento ");
  edIP = device.Edit("Endere\347o IP:", "edIP");
  edSubmask = device.Edit("M\341scara de subrede:", "edSubmask");
  edGateway = device.Edit("Endere\347o IP do gateway:", "edGateway");
  TGroup remote(this, cell("pnEthRemote", 1, 0));
  remote.Heading(" Cliente remoto default ");
  edRIP = remote.Edit("Endere\347o IP:", "edRIP");
  edRPort = remote.Edit("Porta:", "edRPort");
  TGroup firewall(this, cell("pnEthFirewall", 0, 1));
  firewall.Heading(" Par\342metros de firewall  ");
  edFIP = firewall.Edit("Endere\347o IP:", "edFIP");
  edFPort = firewall.Edit("Porta:", "edFPort");
  TGroup extra(this, cell("pnEthExtra", 1, 1));
  extra.Heading(" Par\342metros adicionas ");
  cbDHCP = extra.CheckBox("Habilita DHCP", "cbDHCP", 0);
  cbDNS = extra.CheckBox("Suporte DNS", "cbDNS", 200);
  extra.NextRow();
  edHostName = extra.Edit("HostName:", "edHostName");
  edDNS = extra.Edit("Servidor DNS:", "edDNS");

  // SOCKETS: the settings of the socket whose tab is shown.
  tcSockets = Make<TTabControl>(this, tsSockets, "tcSockets", 0, 0, 860, 420);
  tcSockets->SetTabPosition(tpBottom);
  pnEth1 = Make<TPanel>(this, tcSockets, "pnEth1", 4, 30, 420, 330);
  pnEth2 = Make<TPanel>(this, tcSockets, "pnEth2", 430, 30, 420, 330);
  TGroup socket(this, pnEth1);
  socket.Heading(" Par\342metros gerais do socket ethernet ");
  edTmoInativ = socket.Edit("Timeout de inatividade:", "edTmoInativ", "seg.");
  edTmoInativ->SetMaxLength(31);
  edSPort = socket.Edit("Porta de conex\343o:", "edSPort");
  // The caption and the unit are kept as well, so that they can be greyed together with the box
  // when the device has no cache.
  edEthCache = socket.Edit("Cache de dados:", "edEthCache", "bytes", &lbEthCache, &lbEthCacheBytes);
  socket.Heading(" Par\342metros do protocolo  A S C I I ");
  edSOF = socket.Edit("Caractere de in\355cio (SOF):", "edSOF");
  edEOF = socket.Edit("Caractere de fim (EOF):", "edEOF");
  TGroup transport(this, pnEth2);
  transport.Heading(" Camada de Transporte (TCP/UDP)  ");
  cbAutoConnect = transport.CheckBox("Habilita autoconex\343o", "cbAutoConnect", transport.ControlLeft());
  transport.NextRow();
  cbRouteMode = transport.List("Modo de Roteamento:", "cbRouteMode");
  // The item's position is the value kept in the record's routing bits: SERVER is 0 and CLIENT is
  // 1. Reordering the items would change the meaning of stored set-ups.
  for (const char* t : {"SERVER", "CLIENT"}) cbRouteMode->Items()->Add(t);
  cbFirewall = transport.WideList("Regra de conex\343o:", "cbFirewall");
  // Here too the position is the stored value, 0 to 3. LoadSocketTab tests against the number 4,
  // so adding a rule means changing that test as well.
  for (const char* t : {"Aceita conex\343o de qualquerIP e Porta", "Aceita conex\343o de IP espec\355fico",
                        "Aceita conex\343o de Porta espec\355fica", "Aceita conex\343o de IP e Porta espec\355fica"})
    cbFirewall->Items()->Add(t);
  cbTransportProtocol = transport.List("Protocolo de transporte:", "cbTransportProtocol");
  // These items are found by text, not by position: loading looks up what TransportTypeText gives
  // for the code, and storing turns the chosen text back into a code. Their order is free, but
  // their spelling has to agree with those functions.
  for (const char* t : {"TCP/IP", "UDP", "UDB broadcast", "UDP (Receive Broadcast)", "UDP (Send Broadcast)",
                        "UDP (Rec/Send Broadcast)"})
    cbTransportProtocol->Items()->Add(t);
  transport.Heading(" Camada de Aplica\347\343o  ");
  cbEthApplicProtocol = transport.List("Protocolo de aplica\347\343o:", "cbEthApplicProtocol");

  // SERIAL: the settings of the port whose tab is shown.
  tcSerial = Make<TTabControl>(this, tsSERIAL, "tcSerial", 0, 0, 875, 430);
  tcSerial->SetTabPosition(tpBottom);
  pnSer1 = Make<TPanel>(this, tcSerial, "pnSer1", 4, 30, 420, 360);
  pnSer2 = Make<TPanel>(this, tcSerial, "pnSer2", 430, 30, 420, 360);
  TGroup serial(this, pnSer1);
  serial.Heading(" Par\342metros gerais do canal serial ");
  cbBaud = serial.List("Baud rate:", "cbBaud");
  cbDataBits = serial.List("Data bits:", "cbDataBits");
  cbStop = serial.List("Stop bits:", "cbStop");
  cbParity = serial.List("Paridade:", "cbParity");
  serial.Heading(" Par\342metros adicionais  ");
  cbFlow = serial.List("Controle de Fluxo:", "cbFlow");
  edDelayTX = serial.Edit("Atraso para in\355cio de transmiss\343o:", "edDelayTX", "ms");
  edDelayRTSOff = serial.Edit("Atraso para remover RTS:", "edDelayRTSOff", "ms");
  edSerCache = serial.Edit("Chache de dados:", "edSerCache", "bytes", &lbSerCache, &lbSerCacheBytes);
  TGroup protocol(this, pnSer2);
  protocol.Heading("  Protocolo de aplica\347\343o ");
  cbProtocol = protocol.List("Tipo de Protocolo:", "cbProtocol");
  cbProtMode = protocol.List("Modo de opera\347\343o:", "cbProtMode");
  edInterchar = protocol.Edit("Timeout entre caracteres:", "edInterchar", "ms");
  edExtraTmo = protocol.Edit("Timeout adicional para resposta:", "edExtraTmo", "ms");
  protocol.Heading("  Par\342metros do protocolo A S C I I  ");
  // A character's code needs a narrow box, which leaves its unit the room it needs.
  edCOMSOF = protocol.Edit("Caractere de in\355cio (SOF):", "edCOMSOF", "(valor em hexa)", nullptr, nullptr, 60);
  edCOMEOF = protocol.Edit("Caractere de fim (EOF):", "edCOMEOF", "(valor em hexa)", nullptr, nullptr, 60);
  // A data cache is offered only by the devices that report one.
  for (TControl* c : std::initializer_list<TControl*>{edEthCache, lbEthCache, lbEthCacheBytes, edSerCache,
                                                      lbSerCache, lbSerCacheBytes})
    c->SetEnabled(false);

  // Chosen after all sheets exist, so that the frame opens on the general page and its Ethernet
  // page on the global settings.
  PageControl1->SetActivePage(tsGeneral);
  pcSockets->SetActivePage(tsEthGlobals);

  // Events
  tcPPEChans->OnChanging = [this](TObject* s, bool& a) { tcPPEChansChanging(s, a); };
  tcPPEChans->OnChange = [this](TObject* s) { tcPPEChansChange(s); };
  cbChannEna->OnClick = [this](TObject* s) { cbChannEnaClick(s); };
  // Shares the handler of the link's enable box. A click here therefore also empties the channel
  // lists if the shown link is disabled, and then validates.
  cbExtAddr->OnClick = [this](TObject* s) { cbChannEnaClick(s); };
  tcSockets->OnChanging = [this](TObject* s, bool& a) { tcSocketsChanging(s, a); };
  tcSockets->OnChange = [this](TObject* s) { tcSocketsChange(s); };
  tcSerial->OnChanging = [this](TObject* s, bool& a) { tcSerialChanging(s, a); };
  tcSerial->OnChange = [this](TObject* s) { tcSerialChange(s); };
  // One handler serves all the plain fields: it checks the record and reports, and stores nothing
  // itself.
  auto validate = [this](TObject* s) { cbBaudChange(s); };
  for (TEdit* e : {edBRev, edCommAddr, edOffline, edRespDelay, edServerPort, edIP, edSubmask, edGateway, edRIP, edRPort,
                   edFIP, edFPort, edHostName, edDNS, edTmoInativ, edSPort, edSOF, edEOF, edEthCache, edDelayTX,
                   edDelayRTSOff, edInterchar, edExtraTmo, edCOMSOF, edCOMEOF, edSerCache})
    e->OnExit = validate;
  for (TComboBox* c : {cbChannelB, cbTransportProtocol, cbEthApplicProtocol, cbRouteMode, cbFirewall, cbBaud,
                       cbDataBits, cbStop, cbParity, cbFlow, cbProtocol, cbProtMode})
    c->OnChange = validate;
  for (TCheckBox* c : {cbDHCP, cbDNS, cbAutoConnect}) c->OnClick = validate;
  clChannelA->OnClickCheck = validate;
}

// Fits the form to what the device offers. It adds to the lists and tabs without clearing them, so
// it may run once per frame; the constructor calls it on one of two exclusive paths.
void TDevCommSetup::ApplyOffer(const SetupOffer& offer) {
  FSerialPorts = offer.SerialPorts;
  FSockets = offer.Sockets;
  for (std::uint8_t code : offer.Channels) {
    // Both lists get the same names, and the tabs are loaded by looking these names up. The
    // channel codes themselves are not kept in the controls.
    cbChannelB->Items()->Add(ChannelNameByCode(code));
    clChannelA->Items()->Add(ChannelNameByCode(code));
  }
  cb485->SetChecked(offer.Rs485);
  cbEther->SetChecked(offer.Ethernet);
  cb232->SetChecked(offer.Rs232);
  cbWIFI->SetChecked(offer.Wifi);
  cb3G->SetChecked(offer.Cellular);
  cbVREX->SetChecked(offer.ExpansionBus);
  // Each tab names the port or socket it edits: a device with ports 0 and 2
  // shows COM 1 and COM 3.
  char text[32];
  for (int port : FSerialPorts) {
    std::snprintf(text, sizeof text, " COM %d ", port + 1);
    tcSerial->Tabs()->Add(text);
  }
  // Socket captions show the number as it is, from 0, whereas the serial captions above add 1. The
  // added number is for display: FSerialPorts still holds the port's index in the record.
  for (int socket : FSockets) {
    std::snprintf(text, sizeof text, " SOCKET %d ", socket);
    tcSockets->Tabs()->Add(text);
  }
  if (!FSerialPorts.empty()) tcSerial->SetTabIndex(0);
  if (!FSockets.empty()) tcSockets->SetTabIndex(0);
  // From here to the protocol modes, the position in a list is the value of the matching bits in
  // the record. The order of these message texts is thus part of the stored format.
  GetAppSupport()->AddMessageTextList(26110, cbBaud->Items());
  GetAppSupport()->AddMessageTextList(26150, cbDataBits->Items());
  GetAppSupport()->AddMessageTextList(26190, cbStop->Items());
  GetAppSupport()->AddMessageTextList(26155, cbParity->Items());
  GetAppSupport()->AddMessageTextList(26195, cbFlow->Items());
  GetAppSupport()->AddMessageTextList(26160, cbProtMode->Items());
  // Just the offered protocols are listed. A record that holds another one shows an empty choice,
  // and storing then keeps its bits.
  for (std::int32_t code : offer.SerialProtocols) cbProtocol->Items()->Add(ProtocolText(code));
  for (std::int32_t code : offer.EthernetProtocols) cbEthApplicProtocol->Items()->Add(ProtocolText(code));
  for (TControl* c : std::initializer_list<TControl*>{edSerCache, lbSerCache, lbSerCacheBytes, edEthCache, lbEthCache,
                                                      lbEthCacheBytes})
    c->SetEnabled(offer.Caches);
}

// Turns a tab's position into the port's index in the record. With ports 0 and 2, tab 1 gives 2
// and tab 2 gives -1. The -1 also covers a control without tabs, and callers take it as nothing to
// load or store.
int TDevCommSetup::SerialPortOfTab(int tab) const {
  return tab >= 0 && tab < static_cast<int>(FSerialPorts.size()) ? FSerialPorts[tab] : -1;
}

// The same mapping for sockets. The result indexes comm_eth_sockets directly, so callers test for
// a negative one first.
int TDevCommSetup::SocketOfTab(int tab) const {
  return tab >= 0 && tab < static_cast<int>(FSockets.size()) ? FSockets[tab] : -1;
}

// ---- transfers ------------------------------------------------------------------

int TDevCommSetup::ReadCommResources(std::int32_t address, DeviceCommResources& resources) {
  if (!ValidAddress(address)) return kMsgBadAddress;
  TSetupDeviceLink link(address);
  // Without an interface to the device the answer is -1, which is no message id but still differs
  // from 0 and so counts as a failure.
  if (!link.Api()) return -1;
  std::uint8_t buffer[kCommResourcesSize] = {};
  const int result = link.Api()->ReadCommArea(address, buffer, 0, kCommResourcesSize);
  if (result != 0) return result;
  // The copy is made after success alone, so a failed or partial read leaves the caller's
  // resources as they were.
  std::memcpy(resources.Bytes, buffer, sizeof buffer);
  return 0;
}

// The common part of both reads; `running` is handed on to the device call and picks which set-up
// is read. The caller has already checked the address and holds the busy mark, as nothing here
// prevents a second transfer.
int TDevCommSetup::ReadDeviceBase(std::int32_t address, bool running, MessageId title) {
  int result = -1;
  // A local reference is needed because FAlive is itself a member and disappears with the frame.
  const std::shared_ptr<bool> alive = FAlive;
  {
    // Connecting may let the user close the frame, hence the test right after it. The enclosing
    // block ends the link before the pages are loaded.
    TSetupDeviceLink link(address);
    if (!*alive) return -1;
    if (link.Api()) {
      // The transfer fills a local copy, since the frame and its record may be destroyed while it
      // runs. The copy starts from the working record, so bytes that the device does not deliver
      // keep their old values.
      DeviceSetupBase read = FWorkingBase;
      result = link.Api()->ReadSetupBase(address, read.Bytes(), running);
      if (!*alive) return -1;
      // A second half that failed leaves the first half in, beside the old second.
      FWorkingBase = read;
      if (result == 0) {
        // FDeviceBase remembers what the device holds. WriteDeviceSetup compares against it to
        // avoid sending an unchanged set-up.
        FDeviceBase = FWorkingBase;
        FDeviceBaseKnown = true;
        // The comparison with the project belongs to the first successful read of the running
        // set-up with a project open. FCheckProjectLink is cleared afterwards, so later reads do
        // not ask again.
        if (running && FCheckProjectLink && GetAppSupport()->GetProjectRoot()) {
          if (CompareDeviceSetupBase(FWorkingBase.Bytes()) == 35111) {
            // The pages are filled before the question, so that the user sees the values being
            // asked about. The load result is set first because the handlers that loading can
            // trigger go by it.
            FLoadResult = 0;
            LoadPages(0, title, FWorkingBase);
            // An answer of 0 from the message box counts as consent, here as in StoreProjectSetup.
            if (ShowMessageById(35296) == 0) GetAppSupport()->ReportMessage(StoreDeviceSetupBase(FWorkingBase.Bytes()), -1);
          }
          FCheckProjectLink = false;
        }
      }
    }
  }
  // After a failure this value makes LoadPages blank the controls, and it also keeps StorePages
  // from writing those blanks into the record.
  FLoadResult = result;
  LoadPages(result, title, FWorkingBase);
  return result;
}

int TDevCommSetup::ReadProgrammedSetup(std::int32_t address) {
  // Tested before anything else: the GUI runs during a transfer, so this method can be entered
  // again from a click while an earlier call is still waiting.
  if (FBusy) return kMsgTransferRunning;
  if (!ValidAddress(address)) return kMsgBadAddress;
  TBusy busy(FBusy, FAlive);
  return ReadDeviceBase(address, false, 38180);
}

int TDevCommSetup::ReadCurrentSetup(std::int32_t address) {
  if (FBusy) return kMsgTransferRunning;
  if (!ValidAddress(address)) return kMsgBadAddress;
  // The mark is taken after the checks and given back on every way out, including the early
  // returns inside ReadDeviceBase.
  TBusy busy(FBusy, FAlive);
  return ReadDeviceBase(address, true, 38179);
}

// The steps build on each other: the pages go into the record, the record is validated, compared
// with what the device holds, and only then is a link made. A failure before the link means that
// nothing has been sent.
int TDevCommSetup::WriteDeviceSetup(std::int32_t address) {
  if (FBusy) return kMsgTransferRunning;
  // A base that no read filled holds blanked pages, not the device's set-up.
  if (FLoadResult != 0) return kMsgNoBaseLoaded;
  if (!ValidAddress(address)) return kMsgBadAddress;
  TBusy busy(FBusy, FAlive);
  if (const int r = StorePages(); r != 0) return r;
  if (const MessageId v = ValidateBase(); v != 0) return v;
  // Compares the whole record byte by byte, which works because it is packed and has no padding.
  // Without a known device state the test is skipped and the set-up is sent in any case.
  if (FDeviceBaseKnown && std::memcmp(&FWorkingBase, &FDeviceBase, sizeof FWorkingBase) == 0) return 35294;
  int result = -1;
  bool written = false;
  {
    TSetupDeviceLink link(address);
    if (!busy.Alive()) return -1;
    if (link.Api()) {
      // Edits made while the connection was being made are sent too.
      if (const int r = StorePages(); r != 0) return r;
      // The record travels in two halves, and 1 names the second. If that one fails, the known
      // device state is dropped; otherwise a retry might be compared with a state the device no
      // longer has and be turned away as unchanged.
      int failedHalf = -1;
      result = link.Api()->WriteSetupBase(address, FWorkingBase.Bytes(), &failedHalf);
      if (!busy.Alive()) return -1;
      if (result == 0) {
        FDeviceBase = FWorkingBase;
        FDeviceBaseKnown = true;
        written = true;
      } else if (failedHalf == 1) {
        // The device now holds the new first half beside its old second one.
        FDeviceBaseKnown = false;
        result = kMsgSecondHalfFailed;
      }
    }
  }
  // Shown after the block, so the link is not held open while the message waits for the user.
  if (written) ShowMessageById(35295);
  return result;
}

int TDevCommSetup::RestoreFactoryDefaults(std::int32_t address) {
  if (FBusy) return kMsgTransferRunning;
  if (!ValidAddress(address)) return kMsgBadAddress;
  int result = -1;
  {
    // The block matters: it ends the link and the busy mark before the set-up is read again.
    // Inside it, ReadProgrammedSetup would find FBusy set and answer that a transfer is running.
    TBusy busy(FBusy, FAlive);
    TSetupDeviceLink link(address);
    if (!busy.Alive()) return -1;
    if (link.Api()) {
      int none = 0;
      result = link.Api()->ExecCommand(address, kCmdRestoreDefaults, 0, nullptr, 0, 2000, nullptr, none);
      if (!busy.Alive()) return -1;
    }
  }
  // The device's set-up has changed, so the pages are read afresh. The caller then gets the result
  // of that read, not of the command.
  if (result == 0) result = ReadProgrammedSetup(address);
  return result;
}

// Fills the record from the project and needs no link. FDeviceBase stays as it is, so a later
// write compares the project's set-up with what the device was last known to hold.
int TDevCommSetup::ReadProjectSetup() {
  if (FBusy) return kMsgTransferRunning;
  // Building into a copy keeps the working record intact when the project cannot deliver a set-up.
  // The pages are blanked all the same through FLoadResult.
  DeviceSetupBase base = FWorkingBase;
  const int result = BuildDeviceSetupBase(base.Bytes());
  if (result == 0) FWorkingBase = base;
  FLoadResult = result;
  LoadPages(result, 38178, FWorkingBase);
  return result;
}

int TDevCommSetup::StoreProjectSetup() {
  if (FBusy) return kMsgTransferRunning;
  if (FLoadResult != 0) return kMsgNoBaseLoaded;
  // The question comes before the pages are stored, so a refusal leaves the record unchanged and
  // returns 35085.
  if (ShowMessageById(35299) != 0) return 35085;
  if (const int r = StorePages(); r != 0) return r;
  // An invalid record is not stored in the project, and its message id becomes the result.
  MessageId result = ValidateBase();
  if (result == 0) result = StoreDeviceSetupBase(FWorkingBase.Bytes());
  return result;
}

// ---- pages ----------------------------------------------------------------------

void TDevCommSetup::LoadPages(int loadResult, MessageId title, const DeviceSetupBase& base) {
  lbTitle->SetCaption(GetMessageText(title, -1));
  LoadGeneralPage(loadResult, base);
  LoadEthernetPage(loadResult, base);
  // Just the socket and the port whose tabs are shown are loaded. The others wait in the record
  // until their tab is chosen.
  LoadSocketTab(loadResult, base, tcSockets->TabIndex());
  LoadSerialTab(loadResult, base, tcSerial->TabIndex());
  ReportValidation();
}

int TDevCommSetup::StorePages() {
  // Nothing may reach the record from pages that a failed load emptied.
  if (FLoadResult != 0) return 0;
  DeviceSetupBase& b = FWorkingBase;
  // The serial delays are checked first, so that a bad one stores nothing.
  double ms[3];
  // The times read here are thrown away, since StoreSerialTab reads them again. This call serves
  // to find a bad text before the first field changes. Without a port there are no delays to
  // check.
  if (SerialPortOfTab(tcSerial->TabIndex()) >= 0)
    if (const int r = ReadSerialDelays(ms); r != 0) return r;
  // The device shows the name as it stands: one it cannot hold is refused
  // in words, and then nothing of the pages is stored.
  if (!WriteSetupName(b, edName->Text())) {
    GetAppSupport()->ReportText(MessageTextWith(kPeerFieldRefused,
                                                PeerTextRefused(GetMessageText(38178), GetMessageText(kSetupNameCaption),
                                                                edName->Text(), kSetupNameMax)),
                                true);
    return kPeerFieldRefused;
  }
  // In these calls the numbers after the box are the fallback value and the field's width in bits.
  // The width matches the cast, so narrowing loses nothing.
  b.revision = static_cast<std::uint8_t>(StoreNumber("Revis\343o da Base", edBRev, 0, 8));
  // The record carries the revision twice, and both places must agree.
  b.revision_copy = b.revision;
  b.comm_addr = static_cast<std::uint16_t>(StoreNumber("Endere\347o de comunica\347\343o", edCommAddr, 0, 16));
  // The fallback here is 14400 seconds, which is four hours, and not 0 as for the neighbouring
  // fields.
  b.delay_to_offline = static_cast<std::uint16_t>(StoreNumber("Tempo para sinaliza\347\343o offline", edOffline, 14400, 16));
  b.comm_flags = WithSetupBits(b.comm_flags, SetupBit::ExtCommAddr, cbExtAddr->Checked());
  StoreLinkTab();
  StoreEthernetPage(b);
  StoreSocketTab(tcSockets->TabIndex(), b);
  // The serial tab comes last and its result is passed on. The delays were already accepted above
  // from the same texts.
  return StoreSerialTab(tcSerial->TabIndex(), b);
}

MessageId TDevCommSetup::ValidateBase() {
  AnsiString problem;
  const MessageId result = ValidateSetupBase(FWorkingBase, SocketCount(), problem);
  // The details are reported here, while the id goes back to the caller, which returns it or
  // reports it in turn.
  if (result != 0) GetAppSupport()->ReportText(problem, true);
  return result;
}

void TDevCommSetup::ReportValidation() {
  // The record is checked, not the controls. Text still being edited takes part once StorePages or
  // a tab change has stored it.
  if (const MessageId v = ValidateBase(); v != 0) GetAppSupport()->ReportMessage(v, -1);
}

std::uint32_t TDevCommSetup::StoreNumber(const char* field, TEdit* edit, std::int32_t fallback, int width,
                                         bool isSigned, std::int32_t low, std::int32_t high) {
  const AnsiString text = edit->Text();
  const StoredNumber stored = StoreSetupNumber(text, fallback, {width, isSigned, low, high});
  // StoreSetupNumber settles the value from the text, fallback, width and limits. If it is not
  // what was typed, the user is told the field, the text and the value stored in its place.
  if (stored.Altered) {
    long long shown = stored.Value;
    // A negative number comes back as its bit pattern, so the sign is restored for the message.
    // With a width of 8, the value 255 has its top bit set and is shown as 255 - 256 = -1. The
    // 64-bit 1 keeps the shift valid for a width of 32.
    if (isSigned && (stored.Value >> (width - 1)) != 0) shown -= 1LL << width;
    GetAppSupport()->ReportText(StoredAsText(field, text, Decimal(shown)), false);
  }
  return stored.Value;
}

std::uint32_t TDevCommSetup::StoreIp(const char* field, TEdit* edit) {
  const AnsiString text = edit->Text();
  const std::uint32_t value = ParseIpText(text);
  const AnsiString shown = AddressText(value);
  // The check is a round trip: the address is turned back into text, and a text that does not come
  // back identical is reported with what was stored. An empty box is stored without a message.
  if (!text.empty() && shown != text) GetAppSupport()->ReportText(StoredAsText(field, text, shown), false);
  return value;
}

void TDevCommSetup::LoadGeneralPage(int status, const DeviceSetupBase& base) {
  if (status != 0) {
    for (TEdit* e : {edBRev, edName, edCommAddr, edOffline}) e->SetText("");
    cbExtAddr->SetChecked(false);
  } else {
    edBRev->SetText(Decimal(base.revision));
    edName->SetText(ReadSetupName(base));
    edCommAddr->SetText(Decimal(base.comm_addr));
    edOffline->SetText(Decimal(base.delay_to_offline));
    cbExtAddr->SetChecked(GetSetupBits(base.comm_flags, SetupBit::ExtCommAddr) != 0);
  }
  // The link tab belongs to this page, so loading the page loads the link shown as well.
  LoadLinkTab(status, base);
}

void TDevCommSetup::LoadLinkTab(int status, const DeviceSetupBase& base) {
  // The cluster range is common to both links and is shown whichever tab is chosen. The fields
  // further down belong to one link.
  edClusterSId->SetText(status != 0 ? AnsiString() : Decimal(base.comm_forward_group_start_cluster_addr));
  edClusterEId->SetText(status != 0 ? AnsiString() : Decimal(base.comm_forward_group_end_cluster_addr));
  const int t = tcPPEChans->TabIndex();
  // The record has two links. A tab index of -1, meaning no tab, is turned away here before it
  // could index the array.
  if (t < 0 || t > 1) return;
  const ClusterLinkSetup& link = base.comm_forward_group_connection[t];
  const std::uint16_t flags = link.comm_forward_group_connection_flags;
  // Its click empties the lists when unchecked, so it comes before them.
  cbChannEna->SetChecked(status == 0 && GetSetupBits(flags, SetupBit::LinkEnabled) != 0);
  edRespDelay->SetText(status != 0 ? AnsiString() : Decimal(GetSetupBits(flags, SetupBit::LinkTimeToTranslate)));
  // Each item is set once to its state: unchecking all first changed every
  // linked channel twice, and each change redraws and tells the list's
  // observers.
  std::vector<bool> linked(static_cast<std::size_t>(std::max(0, clChannelA->Items()->Count())), false);
  // Collects the wanted state of each item by name: if the link's channels stand at items 1 and 3
  // of five, this gives false, true, false, true, false. A code whose name is not in the list has
  // index -1 and is passed over.
  for (int e = 0; e < LinkChannelCount(link); ++e) {
    const int item = clChannelA->Items()->IndexOf(ChannelNameByCode(link.comm_forward_group_connection_a_channel[e]));
    if (item >= 0 && static_cast<std::size_t>(item) < linked.size()) linked[static_cast<std::size_t>(item)] = true;
  }
  for (std::size_t i = 0; i < linked.size(); ++i) clChannelA->SetChecked(static_cast<int>(i), linked[i]);
  cbChannelB->SetItemIndex(
      GetAppSupport()->StringsContain(ChannelNameByCode(link.comm_forward_group_connection_b_channel), cbChannelB->Items()));
  // This port is kept in the host's byte order, unlike the Ethernet and socket ports, so it is
  // shown without a swap.
  edServerPort->SetText(Decimal(link.comm_forward_group_connection_server_port));
}

void TDevCommSetup::StoreLinkTab() {
  // The guard is repeated here because the tab handler calls this method directly, without passing
  // through StorePages.
  if (FLoadResult != 0) return;
  DeviceSetupBase& b = FWorkingBase;
  b.comm_forward_group_start_cluster_addr =
      static_cast<std::uint16_t>(StoreNumber("Endere\347o inicial do Cluster", edClusterSId, 0, 16));
  b.comm_forward_group_end_cluster_addr =
      static_cast<std::uint16_t>(StoreNumber("Endere\347o final do Cluster", edClusterEId, 0, 16));
  const int t = tcPPEChans->TabIndex();
  if (t < 0 || t > 1) return;
  ClusterLinkSetup& link = b.comm_forward_group_connection[t];
  link.comm_forward_group_connection_flags =
      WithSetupBits(link.comm_forward_group_connection_flags, SetupBit::LinkEnabled, cbChannEna->Checked());
  // The delay has 12 bits of the flags word, so it can hold 0 to 4095 ms. The bits around it, such
  // as the enable bit, are left as they are.
  link.comm_forward_group_connection_flags =
      WithSetupBits(link.comm_forward_group_connection_flags, SetupBit::LinkTimeToTranslate,
               StoreNumber("Atraso na resposta (ms)", edRespDelay, 0, 12));
  // All seven places are emptied first, then the checked channels are packed from the front. With
  // items 0 and 3 checked, places 0 and 1 are filled and the other five hold kNoChannel. Channels
  // checked beyond the seventh are not stored.
  std::memset(link.comm_forward_group_connection_a_channel, kNoChannel, 7);
  int j = 0;
  for (int i = 0; i < clChannelA->Items()->Count() && j < 7; ++i)
    if (clChannelA->Checked(i))
      link.comm_forward_group_connection_a_channel[j++] = ChannelCodeByName(clChannelA->Items()->Strings(i));
  // No choice is stored as "no channel" here. The socket and serial lists differ: there an empty
  // choice keeps the old bits.
  link.comm_forward_group_connection_b_channel =
      cbChannelB->ItemIndex() < 0 ? kNoChannel : ChannelCodeByName(cbChannelB->Items()->Strings(cbChannelB->ItemIndex()));
  link.comm_forward_group_connection_server_port =
      static_cast<std::uint16_t>(StoreNumber("Porta Ethernet de escuta", edServerPort, 0, 16));
}

void TDevCommSetup::LoadEthernetPage(int status, const DeviceSetupBase& b) {
  if (status != 0) {
    for (TEdit* e : {edIP, edSubmask, edGateway, edRIP, edRPort, edFIP, edFPort, edDNS}) e->SetText("");
    cbDHCP->SetChecked(false);
    cbDNS->SetChecked(false);
    return;
  }
  edIP->SetText(AddressText(b.comm_eth_glob_nip_addr));
  edSubmask->SetText(AddressText(b.comm_eth_glob_nsubnet_mask));
  edGateway->SetText(AddressText(b.comm_eth_glob_gateway_nip_addr));
  edRIP->SetText(AddressText(b.comm_eth_dest_nip_addr));
  edRPort->SetText(PortText(b.comm_eth_dest_nport_number));
  edFIP->SetText(AddressText(b.comm_eth_firewall_remote_nip_addr));
  edFPort->SetText(PortText(b.comm_eth_firewall_remote_nport));
  edDNS->SetText(AddressText(b.comm_eth_glob_dns_nip));
  cbDHCP->SetChecked(GetSetupBits(b.comm_eth_glob_flags, SetupBit::EthDhcp) != 0);
  // The box has no bit of its own but follows from a DNS address other than 0. Storing goes by the
  // address as well.
  cbDNS->SetChecked(b.comm_eth_glob_dns_nip != 0);
}

void TDevCommSetup::StoreEthernetPage(DeviceSetupBase& b) {
  if (FLoadResult != 0) return;
  b.comm_eth_glob_nip_addr = StoreIp("IP", edIP);
  b.comm_eth_glob_nsubnet_mask = StoreIp("M\341scara", edSubmask);
  b.comm_eth_glob_gateway_nip_addr = StoreIp("Gateway", edGateway);
  b.comm_eth_dest_nip_addr = StoreIp("IP remoto", edRIP);
  // The number is brought to 16 bits in host order first and swapped afterwards. The other way
  // round, range checks and messages would work on the swapped number.
  b.comm_eth_dest_nport_number = Swap16(static_cast<std::uint16_t>(StoreNumber("Porta remota", edRPort, 0, 16)));
  b.comm_eth_firewall_remote_nip_addr = StoreIp("IP do firewall", edFIP);
  b.comm_eth_firewall_remote_nport =
      Swap16(static_cast<std::uint16_t>(StoreNumber("Porta do firewall", edFPort, 0, 16)));
  b.comm_eth_glob_dns_nip = StoreIp("DNS", edDNS);
  b.comm_eth_glob_flags = WithSetupBits(b.comm_eth_glob_flags, SetupBit::EthDhcp, cbDHCP->Checked());
}

void TDevCommSetup::LoadSocketTab(int status, const DeviceSetupBase& b, int tab) {
  const int socket = SocketOfTab(tab);
  // Without a socket behind the tab the controls stay as they are, because there is no record to
  // show.
  if (socket < 0) return;
  const SocketSetup& s = b.comm_eth_sockets[socket];
  const std::uint16_t flags = s.comm_eth_sockets_flags;
  const bool ok = status == 0;
  edTmoInativ->SetText(ok ? Decimal(s.comm_eth_sockets_inactive_timeout) : AnsiString());
  edSPort->SetText(ok ? PortText(s.comm_eth_sockets_eth_nport) : AnsiString());
  edEthCache->SetText(ok ? Decimal(s.comm_eth_sockets_max_cache_len) : AnsiString());
  edSOF->SetText(ok ? Decimal(s.comm_eth_sockets_sof_char) : AnsiString());
  edEOF->SetText(ok ? Decimal(s.comm_eth_sockets_eof_char) : AnsiString());
  cbAutoConnect->SetChecked(ok && GetSetupBits(flags, SetupBit::SockAutoConnect) != 0);
  cbRouteMode->SetItemIndex(ok ? static_cast<int>(GetSetupBits(flags, SetupBit::SockRouting)) : -1);
  const int rule = static_cast<int>(GetSetupBits(flags, SetupBit::SockConnCriteria));
  // The rule's bits come straight from the device. A value with no item among the four gives an
  // empty choice, which StoreSocketTab then leaves alone.
  cbFirewall->SetItemIndex(ok && rule < 4 ? rule : -1);
  cbTransportProtocol->SetItemIndex(GetAppSupport()->StringsContain(
      TransportTypeText(static_cast<std::uint8_t>(GetSetupBits(flags, SetupBit::SockTransport))),
      cbTransportProtocol->Items()));
  cbEthApplicProtocol->SetItemIndex(GetAppSupport()->StringsContain(
      ProtocolText(static_cast<std::int32_t>(GetSetupBits(flags, SetupBit::SockProtType))), cbEthApplicProtocol->Items()));
  // A locked socket still shows its values, but both panels are disabled so that the user cannot
  // change them.
  pnEth1->SetEnabled(!FCommResources.SocketLocked(socket));
  pnEth2->SetEnabled(pnEth1->Enabled());
}

void TDevCommSetup::StoreSocketTab(int tab, DeviceSetupBase& b) {
  const int socket = SocketOfTab(tab);
  // Reached from the tab handler as well, so a failed load has to be caught here again before
  // blank controls overwrite the socket.
  if (socket < 0 || FLoadResult != 0) return;
  SocketSetup& s = b.comm_eth_sockets[socket];
  s.comm_eth_sockets_inactive_timeout =
      static_cast<std::uint16_t>(StoreNumber("Timeout de inatividade", edTmoInativ, 300, 16));
  s.comm_eth_sockets_eth_nport = Swap16(static_cast<std::uint16_t>(StoreNumber("Porta", edSPort, 0, 16)));
  // The last two numbers are the limits for the value, 262 to 1522 here. The serial cache has the
  // same lower limit but ends at 1000.
  s.comm_eth_sockets_max_cache_len =
      static_cast<std::uint16_t>(StoreNumber("Cache de dados", edEthCache, 0, 16, false, 262, 1522));
  // These characters are signed 8-bit numbers, from -128 to 127, and are typed in decimal. The
  // serial page takes the same kind of character in hex: a carriage return is 13 here and D there.
  s.comm_eth_sockets_sof_char = static_cast<std::int8_t>(StoreNumber("SOF", edSOF, 0, 8, true));
  s.comm_eth_sockets_eof_char = static_cast<std::int8_t>(StoreNumber("EOF", edEOF, 0, 8, true));
  // A copy: the base is packed, and its fields may be misaligned.
  std::uint16_t flags = s.comm_eth_sockets_flags;
  flags = WithSetupBits(flags, SetupBit::SockAutoConnect, cbAutoConnect->Checked());
  // A list left without a choice keeps the record's bits: a code that no item
  // shows is not rewritten by leaving the tab.
  if (cbRouteMode->ItemIndex() >= 0) flags = WithSetupBits(flags, SetupBit::SockRouting, cbRouteMode->ItemIndex());
  if (cbFirewall->ItemIndex() >= 0) flags = WithSetupBits(flags, SetupBit::SockConnCriteria, cbFirewall->ItemIndex());
  if (cbTransportProtocol->ItemIndex() >= 0) {
    // A text that maps to no known code leaves the transport bits unchanged, just as an empty
    // choice does. The application protocol below follows the same rule.
    const std::uint8_t code = TransportTypeFromText(cbTransportProtocol->Items()->Strings(cbTransportProtocol->ItemIndex()));
    if (code != TransportProtocolType::NotIdentified) flags = WithSetupBits(flags, SetupBit::SockTransport, code);
  }
  if (cbEthApplicProtocol->ItemIndex() >= 0) {
    const std::int32_t code = ProtocolTypeFromText(cbEthApplicProtocol->Items()->Strings(cbEthApplicProtocol->ItemIndex()));
    if (code != ComProtocolType::NotIdentified)
      flags = WithSetupBits(flags, SetupBit::SockProtType, static_cast<std::uint32_t>(code));
  }
  // The word is written back once, after all choices have been merged into the copy.
  s.comm_eth_sockets_flags = flags;
}

void TDevCommSetup::LoadSerialTab(int status, const DeviceSetupBase& b, int tab) {
  const int port = SerialPortOfTab(tab);
  if (port < 0) return;
  const SerialPortSetup& p = b.comm_ser_port[port];
  const std::uint16_t flags = p.comm_ser_port_flags;
  if (status != 0) {
    for (TComboBox* c : {cbBaud, cbDataBits, cbParity, cbStop, cbFlow, cbProtocol, cbProtMode}) c->SetItemIndex(-1);
    for (TEdit* e : {edDelayTX, edDelayRTSOff, edCOMSOF, edCOMEOF, edInterchar, edExtraTmo}) e->SetText("");
  } else {
    // Selects by position if the list has such an item, else nothing: index 5 in a list of three
    // gives -1. StoreSerialTab then keeps the 5 in the record instead of replacing it.
    auto select = [](TComboBox* c, std::uint32_t index) {
      c->SetItemIndex(static_cast<int>(index) < c->Items()->Count() ? static_cast<int>(index) : -1);
    };
    select(cbBaud, GetSetupBits(flags, SetupBit::SerBaudRate));
    select(cbDataBits, GetSetupBits(flags, SetupBit::SerDataBits));
    select(cbParity, GetSetupBits(flags, SetupBit::SerParity));
    select(cbStop, GetSetupBits(flags, SetupBit::SerStopBits));
    select(cbFlow, GetSetupBits(flags, SetupBit::SerFlowControl));
    select(cbProtMode, GetSetupBits(flags, SetupBit::SerProtMode));
    cbProtocol->SetItemIndex(GetAppSupport()->StringsContain(
        ProtocolText(static_cast<std::int32_t>(GetSetupBits(flags, SetupBit::SerProtType))), cbProtocol->Items()));
    edCOMSOF->SetText(HexText(p.comm_ser_port_sof_char));
    edCOMEOF->SetText(HexText(p.comm_ser_port_eof_char));
    edExtraTmo->SetText(Decimal(p.comm_ser_port_extra_resp_tmo));
    edSerCache->SetText(Decimal(p.comm_ser_port_max_cache_len));
    // The same separator is used when the texts are parsed in ReadSerialDelays, so a delay shown
    // here can be read back.
    const char sep = DecimalSeparator;
    // The record counts the delays in character times, whose length depends on the line settings
    // in the flags. The user sees and edits milliseconds, hence the conversion in both directions.
    edDelayTX->SetText(FormatDelayMs(CharTimesToMs(flags, p.comm_ser_port_delay_to_transmmit), sep));
    edDelayRTSOff->SetText(FormatDelayMs(CharTimesToMs(flags, p.comm_ser_port_delay_to_rts_off), sep));
    edInterchar->SetText(FormatDelayMs(CharTimesToMs(flags, p.comm_ser_port_inter_char), sep));
  }
  pnSer1->SetEnabled(!FCommResources.SerialPortLocked(port));
  pnSer2->SetEnabled(pnSer1->Enabled());
}

// Returns 0 when the tab was stored or there was nothing to store, and a message id when a delay
// cannot be read. In that last case the record is unchanged.
int TDevCommSetup::StoreSerialTab(int tab, DeviceSetupBase& b) {
  const int port = SerialPortOfTab(tab);
  if (port < 0 || FLoadResult != 0) return 0;
  // The delays first: a text that is no time stops the store before any field.
  double ms[3] = {};
  if (const int r = ReadSerialDelays(ms); r != 0) return r;
  SerialPortSetup& p = b.comm_ser_port[port];
  std::uint16_t flags = p.comm_ser_port_flags;  // a copy, as above
  // A list left without a choice keeps the record's bits.
  const std::pair<TComboBox*, SetupBits> lists[] = {{cbBaud, SetupBit::SerBaudRate},     {cbDataBits, SetupBit::SerDataBits},
                                                     {cbParity, SetupBit::SerParity},     {cbStop, SetupBit::SerStopBits},
                                                     {cbFlow, SetupBit::SerFlowControl},  {cbProtMode, SetupBit::SerProtMode}};
  // The positions are stored as the bit values, the reverse of the selection in LoadSerialTab.
  for (const auto& [list, bits] : lists)
    if (list->ItemIndex() >= 0) flags = WithSetupBits(flags, bits, static_cast<std::uint32_t>(list->ItemIndex()));
  if (cbProtocol->ItemIndex() >= 0) {
    const std::int32_t code = ProtocolTypeFromText(cbProtocol->Items()->Strings(cbProtocol->ItemIndex()));
    if (code != ComProtocolType::NotIdentified)
      flags = WithSetupBits(flags, SetupBit::SerProtType, static_cast<std::uint32_t>(code));
  }
  p.comm_ser_port_flags = flags;
  unsigned hex = 0;
  // The code is cut to its low 8 bits, so "10D" is stored as 0D. If no digit can be read, the
  // record keeps its old character and the box is emptied.
  if (ScanHex(edCOMSOF->Text(), hex)) p.comm_ser_port_sof_char = static_cast<std::uint8_t>(hex);
  else edCOMSOF->SetText("");
  if (ScanHex(edCOMEOF->Text(), hex)) p.comm_ser_port_eof_char = static_cast<std::uint8_t>(hex);
  else edCOMEOF->SetText("");
  // Stored as a signed 16-bit number, so a negative extra time is accepted here, unlike in the
  // unsigned fields.
  p.comm_ser_port_extra_resp_tmo = static_cast<std::int16_t>(StoreNumber("Timeout extra de resposta", edExtraTmo, 0, 16, true));
  p.comm_ser_port_max_cache_len =
      static_cast<std::uint16_t>(StoreNumber("Cache de dados", edSerCache, 0, 16, false, 262, 1000));
  // A baud index without a rate has no character time: the counts cannot be
  // had from milliseconds and stay as the device sent them.
  if (CharTimeMs(flags) > 0) {
    // The conversion uses the flags just assembled, not the old ones. After a change of baud rate
    // the typed milliseconds therefore stay the same and the stored counts change.
    p.comm_ser_port_delay_to_transmmit = MsToCharTimes(flags, ms[0]);
    p.comm_ser_port_delay_to_rts_off = MsToCharTimes(flags, ms[1]);
    p.comm_ser_port_inter_char = MsToCharTimes(flags, ms[2]);
  }
  return 0;
}

// Fills three places, in the order transmit, RTS off, between characters. StoreSerialTab relies on
// that order, and the array must have room for all three. It stops at the first text it cannot
// read, with the earlier places already filled.
int TDevCommSetup::ReadSerialDelays(double* ms) {
  const char sep = DecimalSeparator;
  const std::pair<TEdit*, const char*> delays[] = {{edDelayTX, "Atraso para transmiss\343o"},
                                                   {edDelayRTSOff, "Atraso para desligar RTS"},
                                                   {edInterchar, "Tempo entre caracteres"}};
  for (int i = 0; i < 3; ++i)
    if (!ParseDelayMs(delays[i].first->Text(), sep, ms[i])) {
      // Sets the field's name as the parameter of the message, so that whoever reports
      // kMsgBadDelay next can say which delay is meant.
      SetMessageParam(0, delays[i].second);
      return kMsgBadDelay;
    }
  return 0;
}

// ---- handlers -------------------------------------------------------------------

void TDevCommSetup::tcPPEChansChanging(TObject*, bool&) {
  // Runs before the change, while TabIndex still gives the link being left. The edits go to that
  // link before the shared controls are filled for the other.
  StoreLinkTab();
  ReportValidation();
}

void TDevCommSetup::tcPPEChansChange(TObject*) {
  // Now TabIndex gives the new link. The last load result is passed on, so after a failed load the
  // new tab does not show that link as enabled.
  LoadLinkTab(FLoadResult, FWorkingBase);
  ReportValidation();
}

void TDevCommSetup::cbChannEnaClick(TObject*) {
  if (!cbChannEna->Checked()) {
    // Empties the controls alone; the record follows when the tab is stored. LoadLinkTab has to
    // set the enable box before the lists for this reason, as the click would wipe channels
    // already shown.
    cbChannelB->SetItemIndex(-1);
    for (int i = 0; i < clChannelA->Items()->Count(); ++i) clChannelA->SetChecked(i, false);
  }
  ReportValidation();
}

// Stores the socket being left, since the tab index has not changed yet. A change of socket is
// never refused, because its fields have no text that stops the store.
void TDevCommSetup::tcSocketsChanging(TObject*, bool&) { StoreSocketTab(tcSockets->TabIndex(), FWorkingBase); }

void TDevCommSetup::tcSocketsChange(TObject*) { LoadSocketTab(FLoadResult, FWorkingBase, tcSockets->TabIndex()); }

void TDevCommSetup::tcSerialChanging(TObject*, bool& AllowChange) {
  // A delay that cannot be read keeps the user on the port. Moving on would load the other port
  // into the same boxes and lose the text that needs correcting.
  if (StoreSerialTab(tcSerial->TabIndex(), FWorkingBase) != 0) {
    AllowChange = false;
    GetAppSupport()->ReportMessage(kMsgBadDelay, -1);
  }
}

// Loads the port now chosen, after the handler above has stored the one before it.
void TDevCommSetup::tcSerialChange(TObject*) { LoadSerialTab(FLoadResult, FWorkingBase, tcSerial->TabIndex()); }

// In spite of its name this serves the fields, lists and boxes connected through `validate` in
// BuildForm, not just the baud rate.
void TDevCommSetup::cbBaudChange(TObject*) { ReportValidation(); }
