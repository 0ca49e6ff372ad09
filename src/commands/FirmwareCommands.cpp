// The firmware and boot-loader updates: the two update commands let the user
// pick the image and return at once; the upload, queued after them, holds
// the connection for the whole transfer.
#include "commands/CommandClasses.h"
#include "commands/DeviceCommands.h"
#include "commands/PathParameter.h"

#include "comm/device/DeviceAccess.h"
#include "comm/device/FlashTransfer.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/CommResourceManager.h"
#include "comm/link/TransportPool.h"
#include "core/AppActionRegistry.h"
#include "core/AppPaths.h"
#include "core/AppSupport.h"
#include "core/CommandQueue.h"
#include "core/MessageTexts.h"
#include "core/SharedDialogs.h"
#include "core/WriteFailures.h"
#include "devices/DeviceRunInfo.h"
#include "model/AppItemServices.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/WinMessages.h"
#include "transport/core/AnsiMarshallWriter.h"

namespace {

constexpr int kMaUploadFirmware = 0x10000035;
constexpr int kMaDebuggerMode = 0x10000026;
constexpr int kFirmwareKind = 10;
constexpr int kBootloaderKind = 30;
constexpr int kFirmwareSentDeviceSilent = 42110;
constexpr int kApplicationGone = 42612;

void PostToMainForm(UINT msg, WPARAM wParam, LPARAM lParam = 0) {
  if (HWND form = AppItemServices().MainWindow()) PostMessage(form, msg, wParam, lParam);
  ProcessMessages();
}

// A fresh read of the device, so that the family folder and the image check
// go by the device as it is now. Read here rather than through a queued
// reconnect: the queued read would still be waiting behind this command
// when the run information is looked at. The update goes by the device's
// family alone: a device in its boot loader, which is where a new firmware
// is mostly sent from, tells it without a status.
int Reconnect() {
  devcmd::TBusyBracket busy;
  const int read = GetAppSupport()->ReadDeviceInfo();
  return TDeviceAccess::Identified(read) ? 0 : read;
}

// What the device's last read says of its program: one is there when it
// names one.
bool DeviceHoldsAnApplication() {
  int error = 0;
  const TDeviceRunInfo* info = GetDeviceRunInfo(error);
  return info && (info->Data.applicationId != 0 || info->Data.programCrc != 0);
}

int UpdateImage(int captionId, int kind, bool keepCopy) {
  int result = Reconnect();
  AnsiString file;
  if (result == 0) {
    TDeviceRunInfo* info = GetDeviceRunInfo(result);
    if (info) {
      int err = 0;
      AnsiString folder = GetAppPaths()->GetAppDataSubfolder("firmwares/", err, false);
      result = err;
      if (result == 0) {
        folder += info->GetFamilyName() + "/";
        result = GetAppSupport()->SelectFirmwareFile(info->GetFamilyName(), GetMessageText(captionId, -1), folder, file);
        if (result == 0 && !file.empty() && keepCopy) {
          // The transfer does not need the kept copy; a failed copy is told
          // and the chosen file goes to the device all the same.
          if (const int copied = GetAppSupport()->CopyFirmwareFile(file, folder); copied != 0)
            AppItemServices().ReportMessage(copied, 1);
        }
      }
    }
  }
  if (result == 0 && !file.empty()) {
    TAnsiMarshallWriter params;
    params.PutString(file);
    params.PutInt(kind);
    if (TCommandQueue* queue = GetCommandQueue()->Queue) queue->PostCommand(kMaUploadFirmware, params.Text);
  }
  if (result != 0 && result != kDialogCancelled) AppItemServices().ReportMessage(result, 1);
  return result;
}

}  // namespace

int TCmdMaUpdateFirmware::Execute() { return UpdateImage(38348, kFirmwareKind, true); }

int TCmdMaUpdateBootloader::Execute() { return UpdateImage(38349, kBootloaderKind, false); }

int TCmdMaUploadFirmware::Execute() {
  TUserPath file;
  std::int32_t kind = 0;
  int result = 0;
  try {
    TAnsiMarshallReader reader(Params);
    result = ReadPathParameter(reader, file);
    if (result == 0) reader.GetInt(kind);
  } catch (const AnsiMarshallException& e) {
    result = e.Code;
  }
  if (result == 0) {
    if (GetAppActionRegistry()->IsChecked(kMaDebuggerMode)) {
      GetAppActionRegistry()->SetChecked(kMaDebuggerMode, false);
      if (HWND form = AppItemServices().MainWindow()) SendMessage(form, WM_SET_DEBUGGER_MODE, 0, 0);
    }
    {
      devcmd::TBusyBracket busy;
      result = devcmd::WithDeviceAccess(GetAppSupport()->GetDeviceCommAddress(true), [&](TDeviceAccessN7& access) {
        const bool firmware = kind == kFirmwareKind;
        TransferOptions options = firmware ? (transfer::FirmwareImage | 0x0300) : transfer::BootloaderImage;
        const bool legacy = GetCommResourceManager()->N4RMode;
        if (legacy) options = static_cast<TransferOptions>((options | 0x0400) & ~0x0100);
        TN7ApiModbus* api = access.Api();
        // The legacy function code must not outlive the transfer, however
        // it ends: the connection is shared. The guard goes before the
        // connection does.
        struct CodeGuard {
          TN7ApiModbus* api;
          ~CodeGuard() {
            if (api) api->FunctionCode = 28;
          }
        } guard{legacy ? api : nullptr};
        if (legacy && api) api->FunctionCode = 105;
        // The status bar says the download only while the image goes.
        PostToMainForm(WM_RUN_STATE, 1, kRunStateDownloading);
        const int r = access.UploadFirmware(file.Path(), options);
        PostToMainForm(WM_RUN_STATE, 1, 0);
        return r;
      });
    }
    // The device is read again as the new firmware runs it, inside this
    // command: a connect queued after it would say its own success for the
    // same work. A device slow to come back does not undo the upload.
    if (result == 0) {
      const int read = devcmd::AwaitDeviceAnswer();
      const int said = devcmd::ReportSentAndRead(read, kFirmwareSentDeviceSilent, 1);
      // A new firmware starts with no application: a user told only that
      // the update succeeded takes the plant for running what it ran. A
      // device that did not answer has told nothing of it.
      if (kind == kFirmwareKind && read == 0 && !DeviceHoldsAnApplication())
        AppItemServices().ReportMessage(kApplicationGone, 1);
      return said;
    }
  }
  return devcmd::ReportDeviceResult(result, 1);
}
