#include "panels/monitor/ui/MdbAsciiTerminal.h"

#include "comm/device/N7ApiModbus.h"
#include "core/AppSupport.h"
#include "devices/DeviceRunInfo.h"
#include "panels/monitor/CommResources.h"
#include "panels/monitor/SetupNumbers.h"
#include "panels/monitor/ui/SetupDeviceLink.h"
#include "sys/UiServices.h"
#include "vcl/ExtCtrls.h"
#include "vcl/Forms.h"
#include "vcl/KeyCodes.h"
#include "vcl/StdCtrls.h"

#include <QCoreApplication>
#include <QTime>

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

constexpr MessageId kMsgNoAnswer = 111;
constexpr MessageId kMsgBadAddress = 35022;
constexpr MessageId kMsgFileLineFailed = 38965;
constexpr MessageId kMsgEnableForwarding = 38624;
constexpr MessageId kMsgNotInCluster = 39084;
constexpr MessageId kMsgForwardingOff = 39086;
// No line end after "+++", CR after every other line, then LF.
constexpr int kFileOptions = 7;
constexpr double kPumpMs = 50;

// The time of day in milliseconds since midnight. The local clock is read
// once per send (it consults the time zone each time); the stamps within a
// file follow a steady clock from there.
struct TDayClock {
  double BaseMs = 0;
  std::chrono::steady_clock::time_point Base;
  void Sync() {
    BaseMs = QTime::currentTime().msecsSinceStartOfDay();
    Base = std::chrono::steady_clock::now();
  }
  double Now() const {
    const double ms = BaseMs + std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Base).count();
    return std::fmod(ms, 86400000.0);
  }
};
TDayClock dayClock;
double Now() { return dayClock.Now(); }

// Lets the memo show what was just written while a request blocks; through
// the application, so that a close request waits for the request's end.
void ShowProgress() {
  if (Application) Application->ProcessMessages();
  else QCoreApplication::processEvents();
}

}  // namespace

TMdbAsciiTerminal::TMdbAsciiTerminal(TComponent* AOwner, TPopupMenu* popupMenu, void* hostPanel) : TFrame(AOwner) {
  (void)popupMenu;
  (void)hostPanel;
  SetName("MdbAsciiTerminal");
  SetBounds(0, 0, 640, 400);
  SetAlign(alClient);
  Panel1 = new TPanel(this);
  Panel1->SetName("Panel1");
  Panel1->SetParent(this);
  Panel1->SetBounds(0, 329, 640, 71);
  Panel1->SetAlign(alBottom);
  Panel1->SetCaption("");
  edSend = new TEdit(this);
  edSend->SetName("edSend");
  edSend->SetParent(Panel1);
  edSend->SetBounds(0, 0, 341, 24);
  edSend->OnKeyDown = [this](TObject* s, WORD& k, TShiftState sh) { edSendKeyDown(s, k, sh); };
  Label1 = new TLabel(this);
  Label1->SetParent(Panel1);
  Label1->SetCaption("... pressione Enter para enviar o comando");
  Label1->SetBounds(347, 6, 280, 16);
  lbAddr = new TLabel(this);
  lbAddr->SetParent(Panel1);
  lbAddr->SetCaption("Endere\347o de comunica\347\343o:");
  lbAddr->SetBounds(15, 37, 160, 16);
  edAddr = new TEdit(this);
  edAddr->SetName("edAddr");
  edAddr->SetParent(Panel1);
  edAddr->SetBounds(175, 34, 57, 24);
  edAddr->SetText("2");
  meRec = new TMemo(this);
  meRec->SetName("meRec");
  meRec->SetParent(this);
  meRec->SetAlign(alClient);
  meRec->SetReadOnly(true);
  meRec->SetFont({"Courier New", -13, fpFixed});

  // The device's own address: the typed one must be another of its cluster.
  FDeviceAddress = GetAppSupport()->GetDeviceCommAddress();
  int check = -1;
  if (FDeviceAddress < 1) {
    check = kMsgBadAddress;
  } else {
    TSetupDeviceLink link(FDeviceAddress);
    if (link.Api()) check = link.Api()->ReadSetupBase(FDeviceAddress, SetupBase.Bytes(), true);
    FSetupKnown = check == 0;
  }
  if (check == 0) {
    std::int32_t typed = 0;
    if (!ParseSetupNumber(edAddr->Text(), typed)) typed = 0;
    check = CheckForwarding(SetupBase, FDeviceAddress, typed);
    FForwardingFailed = check != 0;
  }
  if (FForwardingFailed)
    ShowForwardingProblem(check);
  else if (check != 0)
    meRec->Lines()->Add(GetMessageText(check, -1));
}

int TMdbAsciiTerminal::CheckForwardingTo(std::int32_t address) {
  if (!FSetupKnown) return 0;
  if (FForwardingFailed) {
    TSetupDeviceLink link(FDeviceAddress);
    DeviceSetupBase reread{};
    if (link.Api() && link.Api()->ReadSetupBase(FDeviceAddress, reread.Bytes(), true) == 0) SetupBase = reread;
  }
  const int check = CheckForwarding(SetupBase, FDeviceAddress, address);
  FForwardingFailed = check != 0;
  if (FForwardingFailed) ShowForwardingProblem(check);
  return check;
}

// What stands in the way, and where the user changes it: in the terminal,
// and in the info panel, which stays in sight when the terminal is behind.
void TMdbAsciiTerminal::ShowForwardingProblem(int check) {
  AnsiString text = GetMessageText(check, -1);
  meRec->Lines()->Add(text);
  if (check == kMsgForwardingOff || check == kMsgNotInCluster) {
    const AnsiString hint = GetMessageText(kMsgEnableForwarding, -1);
    meRec->Lines()->Add(hint);
    text += ". " + hint;
  }
  GetAppSupport()->ReportText(text, true);
}

TMdbAsciiTerminal::~TMdbAsciiTerminal() = default;

AnsiString TMdbAsciiTerminal::FormatTimeStamp(double time) {
  long long ms = static_cast<long long>(std::llround(time)) % 86400000LL;
  if (ms < 0) ms += 86400000LL;
  char text[16];
  std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                ms % 1000);
  return text;
}

std::int32_t TMdbAsciiTerminal::TypedAddress() {
  std::int32_t address = 0;
  if (!ParseSetupNumber(edAddr->Text(), address) || address < 1 || address > 65535) {
    // A typo must not reach a device at some other address.
    meRec->Lines()->Add(GetMessageText(kMsgBadAddress, -1));
    return 0;
  }
  return address;
}

int TMdbAsciiTerminal::EnsureConnection(std::int32_t address) {
  if (FLink && FLink->Address() == address && FLink->Api()) return 0;
  FLink.reset();
  if (address < 1) return -1;
  FLink = std::make_unique<TSetupDeviceLink>(address);
  if (!FLink->Api()) {
    FLink.reset();
    return -1;
  }
  return 0;
}

void TMdbAsciiTerminal::AddExchange(double sent, double replied, const AnsiString& line, const AnsiString& answer,
                                    int result) {
  const AnsiString s = FormatTimeStamp(sent);
  if (result == kMsgNoAnswer) {
    AddMemoLine(s + " > " + line + " [n.r.]");
  } else if (result == 0) {
    AddMemoLine(s + " > " + line);
    if (!answer.empty()) AddMemoLine(FormatTimeStamp(replied) + " < " + answer);
  } else {
    AddMemoLine(s + " > " + line);
    AddMemoLine(s + " > ERR: " + GetMessageText(result, -1));
  }
}

void TMdbAsciiTerminal::AddMemoLine(const AnsiString& text) {
  // While a file runs the lines go in together: each addition lays out the
  // whole memo again, which a line at a time would make quadratic.
  if (!FSendingFile) {
    meRec->Lines()->Add(text);
    return;
  }
  if (!FPending.empty()) FPending += '\n';
  FPending += text;
}

void TMdbAsciiTerminal::FlushMemo() {
  if (FPending.empty()) return;
  meRec->Lines()->Add(FPending);
  FPending.clear();
}

int TMdbAsciiTerminal::SendLine() {
  if (FSendingFile) return -1;
  const std::int32_t address = TypedAddress();
  if (address == 0) return kMsgBadAddress;
  if (const int check = CheckForwardingTo(address)) return check;
  if (EnsureConnection(address) != 0) return -1;
  edSend->SetEnabled(false);
  const AnsiString line = edSend->Text();
  AnsiString text = line;
  ShowProgress();
  const bool answerWanted = text != "+++";
  if (answerWanted) text += "\r\n";
  dayClock.Sync();
  FLastSend = Now();
  const int result = FLink->Api()->SendText(address, text, answerWanted);
  AddExchange(FLastSend, Now(), line, text, result);
  edSend->SetEnabled(true);
  edSend->SelectAll();
  edSend->SetFocus();
  return result;
}

int TMdbAsciiTerminal::SendFile() {
  if (FSendingFile) return -1;
  TFileDialogOptions options(TFileDialog::TerminalSendFile);
  options.DefaultExt = "atx";
  options.Filter = "Arquivos de comandos AT (*.atx)|*.atx";
  options.Title = "Selecione o arquivo a ser enviado";
  options.FileMustExist = true;
  AnsiString fileName;
  if (!UiServices().OpenFileDialog(options, fileName)) return 0;
  return SendFileNamed(fileName);
}

int TMdbAsciiTerminal::SendFileNamed(const AnsiString& fileName) {
  if (FSendingFile) return -1;
  const std::int32_t address = TypedAddress();
  if (address == 0 || EnsureConnection(address) != 0) return -1;
  if (const int check = CheckForwardingTo(address)) return check;
  FSendingFile = true;
  edSend->SetEnabled(false);
  FFileLine = 0;
  FFirstFailure = 0;
  FFirstFailureLine = 0;
  dayClock.Sync();
  FLastSend = Now();
  FLastPump = FLastSend;
  const int result = FLink->Api()->SendCommandFile(
      address, fileName, kFileOptions,
      [this](const AnsiString& line, const AnsiString& answer, int r) { OnFileLineSent(line, answer, r); });
  FlushMemo();
  FSendingFile = false;
  edSend->SetEnabled(true);
  // An early failure would hide behind a later success: name its line.
  if (FFirstFailure != 0) {
    SetMessageParam(0, std::to_string(FFirstFailureLine));
    GetAppSupport()->ReportMessage(kMsgFileLineFailed, 1);
    GetAppSupport()->ReportMessage(FFirstFailure, 1);
  }
  if (result != 0 && result != kMsgNoAnswer && result != FFirstFailure) GetAppSupport()->ReportMessage(result, 1);
  return result;
}

void TMdbAsciiTerminal::OnFileLineSent(const AnsiString& line, const AnsiString& answer, int result) {
  ++FFileLine;
  AddExchange(FLastSend, Now(), line, answer, result);
  if (result != 0 && result != kMsgNoAnswer && FFirstFailure == 0) {
    FFirstFailure = result;
    FFirstFailureLine = FFileLine;
  }
  // The memo is brought up to date a few times a second: often enough to
  // follow the file, seldom enough that painting does not slow the sending.
  const double now = Now();
  if (now - FLastPump >= kPumpMs || now < FLastPump) {
    FlushMemo();
    ShowProgress();
    FLastPump = Now();
  }
  FLastSend = Now();
}

void TMdbAsciiTerminal::ClearTerminal() { meRec->Lines()->Clear(); }

void TMdbAsciiTerminal::edSendKeyDown(TObject*, WORD& Key, TShiftState) {
  if (Key != VK_RETURN) return;
  SendLine();
  Key = 0;
}
