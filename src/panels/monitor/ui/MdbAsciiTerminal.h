// The Modbus ASCII terminal: text commands (AT commands and the like) to a
// communication module that sits behind the project's device, at one of the
// addresses the device forwards to its cluster, typed line by line or sent
// from an ".atx" command file. Each exchange is written with time stamps.
#pragma once

#include "comm/config/DeviceSetupBase.h"
#include "sys/WinTypes.h"
#include "vcl/KeyCodes.h"
#include "vcl/Memo.h"

#include <cstdint>
#include <memory>

class TEdit;
class TLabel;
class TMemo;
class TPanel;
class TPopupMenu;
class TSetupDeviceLink;

class TMdbAsciiTerminal : public TFrame {
 public:
  // Reads the device's running set-up base and notes in the memo when the
  // device would not forward the default address.
  TMdbAsciiTerminal(TComponent* AOwner, TPopupMenu* popupMenu, void* hostPanel);
  ~TMdbAsciiTerminal() override;

  // 0, 111 (no answer), the request's failure, 35022 for a typed address
  // outside 1-65535, the forwarding rule the address breaks (39084-39086,
  // nothing sent), or -1 without a connection.
  int SendLine();
  // Asks for a command file, then sends it; 0 also when the dialog is cancelled.
  int SendFile();
  // Sends the named command file; the dialog's choice goes here.
  int SendFileNamed(const AnsiString& fileName);
  void ClearTerminal();
  // 0 with a connection open for the address afterwards, -1 without.
  int EnsureConnection(std::int32_t address);
  void edSendKeyDown(TObject* Sender, WORD& Key, TShiftState Shift);
  static AnsiString FormatTimeStamp(double time);
  bool SendingFile() const { return FSendingFile; }

  TPanel* Panel1 = nullptr;
  TEdit* edSend = nullptr;
  TLabel* Label1 = nullptr;
  TLabel* lbAddr = nullptr;
  TEdit* edAddr = nullptr;
  TMemo* meRec = nullptr;
  DeviceSetupBase SetupBase{};

 private:
  // The typed address, or 0 after 35022 in the memo for one outside 1-65535.
  std::int32_t TypedAddress();
  // Whether the device forwards `address` to its cluster, by its set-up
  // base (read again while the last check failed: the user may have changed
  // it meanwhile); the rule it breaks, told with what to change, or 0. 0 too
  // when the device's set-up could not be read.
  int CheckForwardingTo(std::int32_t address);
  void ShowForwardingProblem(int check);
  void AddExchange(double sent, double replied, const AnsiString& line, const AnsiString& answer, int result);
  void OnFileLineSent(const AnsiString& line, const AnsiString& answer, int result);
  void AddMemoLine(const AnsiString& text);
  void FlushMemo();

  std::unique_ptr<TSetupDeviceLink> FLink;
  std::int32_t FDeviceAddress = 0;
  bool FSetupKnown = false;
  bool FForwardingFailed = false;
  double FLastSend = 0;
  double FLastPump = 0;
  AnsiString FPending;  // memo lines of a running file not yet shown
  bool FSendingFile = false;
  int FFileLine = 0;
  int FFirstFailure = 0;
  int FFirstFailureLine = 0;
};
