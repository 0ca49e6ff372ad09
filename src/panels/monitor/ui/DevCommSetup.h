// The device communication set-up editor: the 488-byte set-up base of a
// device on the pages GENERAL, ETHERNET (GLOBAL, SOCKETS) and SERIAL, read
// from the device (programmed or running) or the project, checked, and
// written back into the device's programmed base or the project.
//
// State: FWorkingBase is what the pages edit; FDeviceBase the last base read
// from or written to the device, against which a write is refused as
// unchanged; FLoadResult the result of the last load (no page stores while
// it is not 0); FCheckProjectLink the one offer per frame to attach the
// running base to a project that has none.
#pragma once

#include "comm/config/DeviceSetupBase.h"
#include "core/MessageTexts.h"
#include "panels/monitor/CommResources.h"
#include "vcl/Memo.h"

#include <cstdint>
#include <memory>
#include <vector>

class TCheckBox;
class TCheckListBox;
class TComboBox;
class TEdit;
class TLabel;
class TPageControl;
class TPanel;
class TPopupMenu;
class TTabControl;
class TTabSheet;

class TDeviceRunInfo;

// Where a new editor finds the device's run information: the project's by
// default; a test hands its own (null for "none").
using TSetupRunInfoSource = TDeviceRunInfo* (*)();
void SetSetupRunInfoSource(TSetupRunInfoSource source);

class TDevCommSetup : public TFrame {
 public:
  // Reads the device's resources at the run information's address (none for
  // a device in its boot loader) and builds the tabs and lists from them.
  TDevCommSetup(TComponent* AOwner, TPopupMenu* popupMenu, void* hostPanel);
  ~TDevCommSetup() override;

  // ---- transfers: 0, a message id, or -1 without a connection ----
  int ReadProgrammedSetup(std::int32_t address);
  int ReadCurrentSetup(std::int32_t address);
  int WriteDeviceSetup(std::int32_t address);
  int RestoreFactoryDefaults(std::int32_t address);
  int ReadProjectSetup();
  int StoreProjectSetup();
  int ReadCommResources(std::int32_t address, DeviceCommResources& resources);

  // ---- pages ----
  void LoadPages(int loadResult, MessageId title, const DeviceSetupBase& base);
  // 0, or 38963 when a delay of the serial tab is no number (nothing of that
  // tab stored then).
  int StorePages();
  MessageId ValidateBase();

  static AnsiString ChannelNameByCode(std::uint8_t code) { return ::ChannelNameByCode(code); }
  static std::uint8_t ChannelCodeByName(const AnsiString& name) { return ::ChannelCodeByName(name); }

  // The port or socket that a tab shows; -1 for none.
  int SerialPortOfTab(int tab) const;
  int SocketOfTab(int tab) const;
  int SerialPortCount() const { return static_cast<int>(FSerialPorts.size()); }
  int SocketCount() const { return static_cast<int>(FSockets.size()); }
  bool Busy() const { return FBusy; }
  // The device ran its boot loader when the frame was made.
  bool BootLoader() const { return FBootLoader; }

  DeviceSetupBase FWorkingBase{};
  DeviceSetupBase FDeviceBase{};
  int FLoadResult = 0;
  bool FCheckProjectLink = true;
  DeviceCommResources FCommResources;

  // ---- controls ----
  TPageControl* PageControl1 = nullptr;
  TTabSheet* tsGeneral = nullptr;
  TTabSheet* tsETHERNET = nullptr;
  TTabSheet* tsSERIAL = nullptr;
  TLabel* lbTitle = nullptr;
  TEdit* edBRev = nullptr;
  TEdit* edName = nullptr;
  TCheckBox* cb232 = nullptr;
  TCheckBox* cb485 = nullptr;
  TCheckBox* cbEther = nullptr;
  TCheckBox* cbUSB = nullptr;
  TCheckBox* cbWIFI = nullptr;
  TCheckBox* cb3G = nullptr;
  TCheckBox* cbVREX = nullptr;
  TCheckBox* cbExtAddr = nullptr;
  TEdit* edCommAddr = nullptr;
  TEdit* edOffline = nullptr;
  TEdit* edClusterSId = nullptr;
  TEdit* edClusterEId = nullptr;
  TTabControl* tcPPEChans = nullptr;
  TCheckListBox* clChannelA = nullptr;
  TComboBox* cbChannelB = nullptr;
  TCheckBox* cbChannEna = nullptr;
  TEdit* edRespDelay = nullptr;
  TEdit* edServerPort = nullptr;
  TPageControl* pcSockets = nullptr;
  TTabSheet* tsEthGlobals = nullptr;
  TTabSheet* tsSockets = nullptr;
  TEdit* edIP = nullptr;
  TEdit* edSubmask = nullptr;
  TEdit* edGateway = nullptr;
  TEdit* edRIP = nullptr;
  TEdit* edRPort = nullptr;
  TEdit* edFIP = nullptr;
  TEdit* edFPort = nullptr;
  TEdit* edHostName = nullptr;
  TEdit* edDNS = nullptr;
  TCheckBox* cbDHCP = nullptr;
  TCheckBox* cbDNS = nullptr;
  TTabControl* tcSockets = nullptr;
  TPanel* pnEth1 = nullptr;
  TPanel* pnEth2 = nullptr;
  TEdit* edTmoInativ = nullptr;
  TEdit* edSPort = nullptr;
  TEdit* edSOF = nullptr;
  TEdit* edEOF = nullptr;
  TEdit* edEthCache = nullptr;
  TLabel* lbEthCache = nullptr;
  TLabel* lbEthCacheBytes = nullptr;
  TComboBox* cbTransportProtocol = nullptr;
  TComboBox* cbEthApplicProtocol = nullptr;
  TComboBox* cbRouteMode = nullptr;
  TComboBox* cbFirewall = nullptr;
  TCheckBox* cbAutoConnect = nullptr;
  TTabControl* tcSerial = nullptr;
  TPanel* pnSer1 = nullptr;
  TPanel* pnSer2 = nullptr;
  TComboBox* cbBaud = nullptr;
  TComboBox* cbDataBits = nullptr;
  TComboBox* cbStop = nullptr;
  TComboBox* cbParity = nullptr;
  TComboBox* cbFlow = nullptr;
  TComboBox* cbProtocol = nullptr;
  TComboBox* cbProtMode = nullptr;
  TEdit* edDelayTX = nullptr;
  TEdit* edDelayRTSOff = nullptr;
  TEdit* edInterchar = nullptr;
  TEdit* edExtraTmo = nullptr;
  TEdit* edCOMSOF = nullptr;
  TEdit* edCOMEOF = nullptr;
  TEdit* edSerCache = nullptr;
  TLabel* lbSerCache = nullptr;
  TLabel* lbSerCacheBytes = nullptr;

  // ---- page loads and stores ----
  void LoadGeneralPage(int status, const DeviceSetupBase& base);
  void LoadLinkTab(int status, const DeviceSetupBase& base);
  void StoreLinkTab();
  void LoadEthernetPage(int status, const DeviceSetupBase& base);
  void StoreEthernetPage(DeviceSetupBase& base);
  void LoadSocketTab(int status, const DeviceSetupBase& base, int tab);
  void StoreSocketTab(int tab, DeviceSetupBase& base);
  void LoadSerialTab(int status, const DeviceSetupBase& base, int tab);
  // 0, or 38963 naming the delay that is no number; then nothing is stored.
  int StoreSerialTab(int tab, DeviceSetupBase& base);

  // ---- handlers ----
  void tcPPEChansChanging(TObject* Sender, bool& AllowChange);
  void tcPPEChansChange(TObject* Sender);
  void cbChannEnaClick(TObject* Sender);
  void tcSocketsChanging(TObject* Sender, bool& AllowChange);
  void tcSocketsChange(TObject* Sender);
  void tcSerialChanging(TObject* Sender, bool& AllowChange);
  void tcSerialChange(TObject* Sender);
  void cbBaudChange(TObject* Sender);

 private:
  void BuildForm();
  void ApplyOffer(const SetupOffer& offer);
  // A number text into a field, with 38962 in the info panel when the text
  // did not land as typed.
  std::uint32_t StoreNumber(const char* field, TEdit* edit, std::int32_t fallback, int width, bool isSigned = false,
                            std::int32_t low = 0, std::int32_t high = -1);
  std::uint32_t StoreIp(const char* field, TEdit* edit);
  // The three delays of the serial tab in ms; 38963 naming the first that is
  // no number.
  int ReadSerialDelays(double* ms);
  void ReportValidation();
  // The read that fills the pages.
  int ReadDeviceBase(std::int32_t address, bool running, MessageId title);

  std::vector<int> FSerialPorts;  // the port of each serial tab
  std::vector<int> FSockets;      // the socket of each socket tab
  void* FHostPanel;
  bool FBusy = false;
  bool FBootLoader = false;
  // The device base is not known after a write that stopped half way.
  bool FDeviceBaseKnown = true;
  // Cleared by the destructor: a transfer whose connection let the GUI close
  // the frame touches nothing of it afterwards.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};
