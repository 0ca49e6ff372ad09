// A short-lived binding of one open server connection to one device address,
// for one or a few device operations (identification, download, firmware
// update). It never owns the connection: deleting it leaves the connection
// open for its owner to release.
#pragma once

#include "comm/device/FlashTransfer.h"
#include "devices/DeviceRecords.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>

class TRtwServices;
class TN7ApiModbus;

// The device record of one I/O module's identification.
struct ModuleIdentRecord : DeviceRecordBytes<52> {};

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

// The command API of a connection; installed by the layer that owns the
// connections (null until then, and for a connection without one).
using TDeviceApiResolver = TN7ApiModbus* (*)(TRtwServices* services);
void SetDeviceApiResolver(TDeviceApiResolver resolver);

class TDeviceAccessCustom {
public:
  TDeviceAccessCustom(TRtwServices* services, std::int32_t address) : Services(services), Address(address) {}
  // Directly on a command API, for callers that hold one without a connection object.
  TDeviceAccessCustom(TN7ApiModbus* api, std::int32_t address) : Address(address), m_api(api) {}
  virtual ~TDeviceAccessCustom() = default;
  // Reached through the connection on every call; null without one.
  TN7ApiModbus* Api() const;
  TRtwServices* Services = nullptr;  // not owned
  std::int32_t Address;

private:
  TN7ApiModbus* m_api = nullptr;
};

class TCustomXItem;

class TDeviceAccess : public TDeviceAccessCustom {
public:
  using TDeviceAccessCustom::TDeviceAccessCustom;
  ~TDeviceAccess() override = default;

  // Identification, status and I/O records, each zero-filled first. A device
  // in its bootloader gives its identification only.
  int ReadDeviceRecords(DeviceIdentRecord& ident, StatusReply& status, ModuleTableRecord& io);
  int ReadModuleIdent(int slot, ModuleIdentRecord& record);
  // Reads the records, refreshes the project's run information and tells the
  // main form; 20596/20597 when the device gives no status or I/O.
  int UpdateDeviceInfo();
  // Whether a result of UpdateDeviceInfo says the device was read and stored:
  // one that gives no status or I/O (its boot loader, there to take a new
  // firmware) still told who it is, and a road that goes by who the device
  // is needs no more.
  static bool Identified(int readResult);
  // Downloads the application of a code file into the device.
  int LoadCodeFile(const AnsiString& fileName, TransferOptions options);
  // Replaces the device's firmware or bootloader with a firmware image file.
  int UploadFirmware(const AnsiString& fileName, TransferOptions options);

  // The transfer callback of downloads and firmware updates: shows each step
  // on the progress page and hands the user's Cancel back to the transfer.
  static void OnTransferProgress(void* context, TransferEvent& event);
  // Closes the progress page at the end of an operation, however it ended,
  // so that the next transfer opens it again.
  void CloseProgressPanel();

  // The name, without folder, of the file being transferred.
  AnsiString FileName;
  // Judges the image LoadCodeFile has read, before anything of it is sent:
  // the very bytes that go, not a file looked at earlier under their name.
  // 0, or the refusal LoadCodeFile answers.
  std::function<int(const TCustomXItem* image)> AcceptImage;
  // Told of that image once the device has taken all of it, before it is
  // let go: what is then read by it is what was sent, not the file again.
  std::function<void(const TCustomXItem* image)> ImageSent;
  // What a refused download left of the program LoadCodeFile stopped for
  // it (a device with one program area): none stopped, started again (no
  // sector of the new one was written over it), or stopped still.
  enum class TStoppedProgram { None, StartedAgain, Stopped };
  TStoppedProgram LeftStopped = TStoppedProgram::None;

 private:
  // The sectors of the transfer under way that the device committed.
  int CommittedSectors = 0;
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
