// A short-lived binding of one open server connection to one device address,
// for one or a few device operations (identification, download, firmware
// update). It never owns the connection: deleting it leaves the connection
// open for its owner to release.
#pragma once

#include "comm/device/FlashTransfer.h"
#include "sys/WinTypes.h"

#include <cstdint>

class TRtwServices;

// What the transfers ask of the progress page while they run: the user's
// Cancel and a status line. The work panels install the page's own.
class ITransferProgressPanel {
public:
  virtual ~ITransferProgressPanel() = default;
  virtual bool IsCancelled() = 0;
  virtual void SetStatus(const AnsiString& text) = 0;
};
// The page on show, or null when none is; not owned.
void SetTransferProgressPanel(ITransferProgressPanel* panel);
ITransferProgressPanel* TransferProgressPanel();

class TDeviceAccessCustom {
public:
  TDeviceAccessCustom(TRtwServices* services, std::int32_t address) : Services(services), Address(address) {}
  virtual ~TDeviceAccessCustom() = default;
  TRtwServices* Services;  // not owned
  std::int32_t Address;
};

class TDeviceAccess : public TDeviceAccessCustom {
public:
  TDeviceAccess(TRtwServices* services, std::int32_t address) : TDeviceAccessCustom(services, address) {}
  ~TDeviceAccess() override = default;

  // The transfer callback of downloads and firmware updates: shows each step
  // on the progress page and hands the user's Cancel back to the transfer.
  static void OnTransferProgress(void* context, TransferEvent& event);
  // Closes the progress page at the end of an operation, however it ended,
  // so that the next transfer opens it again.
  void CloseProgressPanel();

  // The name, without folder, of the file being transferred.
  AnsiString FileName;
};

class TDeviceAccessN7 : public TDeviceAccess {
public:
  using TDeviceAccess::TDeviceAccess;
};

namespace progress {
constexpr int PanelCommand = 0x1000003D;
// The texts the progress page gets for one event; for tests and the page.
AnsiString ProgressLine(const TransferEvent& event, const AnsiString& elapsed, int spinner);
}  // namespace progress
