// One transfer runs at a time, on the GUI thread, so the progress state is
// class-wide and needs no lock.
#include "comm/device/DeviceAccess.h"
#include "comm/link/CommResourceManager.h"

#include "comm/device/DeviceIdent.h"
#include "comm/device/DeviceRefusal.h"
#include "comm/device/N7ApiModbus.h"
#include "devices/AppDeviceCode.h"
#include "devices/CustomDeviceCode.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "devices/DeviceRunInfo.h"
#include "devices/FirmwareImageGenerator.h"
#include "formats/AppImageHeader.h"
#include "items/Checksums.h"
#include "items/FileClassTypes.h"
#include "model/AppItemServices.h"
#include "model/DeviceLibraryHooks.h"
#include "sys/WinMessages.h"

#include "core/CommandQueue.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "sys/DateTime.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "transport/core/AnsiMarshallWriter.h"

#include <cstdio>
#include <cstring>
#include <filesystem>

namespace {

// The progress panel's title of a transfer, naming its file.
constexpr MessageId kTheFileNamed = 42322;
TDeviceApiResolver g_apiResolver = nullptr;
ITransferProgressPanel* g_panel = nullptr;
TDateTime g_start = 0;
int g_spinner = 0;
// True from the Start that opens the page until Finished or CloseProgressPanel. A further Start in
// between keeps the page and its clock and resets the spinner alone.
bool g_panelOpen = false;

constexpr char kSpinner[4] = {'|', '/', '-', '\\'};

// A text whose placeholders do not fit the arguments comes back unformatted, so an exception from
// Format cannot escape through the transfer callback in the middle of a download.
AnsiString SafeFormat(const AnsiString& format, std::initializer_list<TVarRec> args) {
  try {
    return Format(format, args);
  } catch (...) {
    return format;
  }
}

AnsiString Elapsed() {
  // TDateTime counts days, hence the factor: 0.001 of a day is 86.4 s and shows as 00:01:26. Hours
  // are not wrapped at 24, so 90000 s shows as 25:00:00.
  const double seconds = (Now() - g_start) * 86400.0;
  // A clock set back during the transfer makes the difference negative; it then shows as zero.
  const long s = seconds > 0 ? static_cast<long>(seconds) : 0;
  char text[32];
  std::snprintf(text, sizeof text, "%02ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
  return text;
}

// Posts without waiting, so the page never holds up the transfer, and drops the update when there
// is no command queue. The field order (verb, bytes done, text) is what the receiver of
// PanelCommand has to read.
void PostUpdate(std::uint32_t done, const AnsiString& line) {
  TAnsiMarshallWriter w;
  w.PutString("set");
  w.PutInt(static_cast<std::int32_t>(done));
  w.PutString(line);
  if (TCommandQueueCell* cell = GetCommandQueue(); cell && cell->Queue)
    cell->Queue->PostCommand(progress::PanelCommand, w.Text);
}

}  // namespace

// The pointer is used at each transfer event, so whoever installs a panel must pass null here
// before destroying it.
void SetTransferProgressPanel(ITransferProgressPanel* panel) { g_panel = panel; }
ITransferProgressPanel* TransferProgressPanel() { return g_panel; }

// Builds the text from its arguments without touching the shared progress state. An empty result
// is valid: a successful commit and unknown event kinds have no line of their own. The spinner
// indexes an array and must not be negative.
AnsiString progress::ProgressLine(const TransferEvent& event, const AnsiString& elapsed, int spinner) {
  const AnsiString resultText = DeviceResultText(event.result);
  switch (event.kind) {
    case transfer::BufferStep:
      if (event.result == 0) {
        // The product is taken in 64 bits because done * 100 passes 32 bits above 42,949,672
        // bytes. 1536 of 4096 gives 37, rounded down; a total of 0 gives 0 instead of a division
        // by zero.
        const int percent = event.total ? static_cast<int>(std::uint64_t(event.done) * 100 / event.total) : 0;
        return SafeFormat(GetMessageText(38317), {elapsed, percent, kSpinner[spinner % 4]});
      }
      return SafeFormat(GetMessageText(38318),
                        {elapsed, AnsiString(std::to_string(event.done)), AnsiString(std::to_string(event.total)),
                         resultText});
    case transfer::Commit:
      return event.result == 0 ? AnsiString() : SafeFormat(GetMessageText(38319), {resultText});
    case transfer::Finished:
      return SafeFormat(GetMessageText(38320), {resultText});
    case transfer::ToBootloader:
      return GetMessageText(38322);
    case transfer::Activating:
      return GetMessageText(38321);
    default:
      return AnsiString();
  }
}

// Runs inside DownloadCodeBlock and UploadFirmware, which get this object as context; a null
// context costs the file name in the title and the sector count. The answer goes back through
// event.cancel.
void TDeviceAccess::OnTransferProgress(void* context, TransferEvent& event) {
  auto* self = static_cast<TDeviceAccess*>(context);
  switch (event.kind) {
    case transfer::Start:
      if (!g_panelOpen) {
        g_start = Now();
        TAnsiMarshallWriter w;
        w.PutString("start");
        w.PutString(MessageTextWith(kTheFileNamed, {self ? self->FileName : AnsiString()}));
        w.PutInt(static_cast<std::int32_t>(event.total));
        w.PutInt(2);
        if (TCommandQueueCell* cell = GetCommandQueue(); cell && cell->Queue) {
          TCommandRequest request;
          // Unlike the later updates, the start is awaited, which gives the page time to open
          // before the first step is posted. The wait is bounded and its outcome ignored: a page
          // that does not answer delays the transfer but does not stop it.
          request.Awaited = true;
          const int id = cell->Queue->EnqueueCommand(progress::PanelCommand, w.Text, std::move(request));
          int ignored = 0;
          if (id != 0) cell->Queue->WaitResult(id, 2000, ignored);
        }
        g_panelOpen = true;
      }
      g_spinner = 0;
      break;
    case transfer::BufferStep: {
      const AnsiString line = progress::ProgressLine(event, Elapsed(), g_spinner);
      // The line above used the old value; a good step turns the spinner on by one, and a failed
      // one sets it back to its first character.
      g_spinner = event.result == 0 ? g_spinner + 1 : 0;
      PostUpdate(event.done, line);
      break;
    }
    case transfer::Commit:
      // LoadCodeFile reads this count after a failed download to decide whether the stopped
      // program may be started again, so failed commits must not be counted.
      if (self && event.result == 0) ++self->CommittedSectors;
      PostUpdate(event.done, progress::ProgressLine(event, AnsiString(), 0));
      break;
    case transfer::ToBootloader:
    case transfer::Activating:
      PostUpdate(event.done, progress::ProgressLine(event, AnsiString(), 0));
      break;
    case transfer::Finished:
      PostUpdate(event.done, progress::ProgressLine(event, AnsiString(), 0));
      g_panelOpen = false;
      break;
    default:
      break;
  }
  if (g_panel) {
    // Sets one bit and keeps the others. The panel is asked at each event, whatever its kind, and
    // a good event clears the status line a failed one left.
    if (g_panel->IsCancelled()) event.cancel |= 1;
    g_panel->SetStatus(event.result == 0 ? AnsiString() : DeviceResultText(event.result));
  } else if (event.result != 0) {
    // Nobody could cancel the retries of a failing step: the first failure ends it.
    event.cancel |= 1;
  }
  // The transfer occupies the GUI thread, so the page is painted and clicks are handled here. As
  // this follows the IsCancelled test, a Cancel handled now takes effect at the next event.
  ProcessMessages();
}

void TDeviceAccess::CloseProgressPanel() {
  TAnsiMarshallWriter w;
  w.PutString("stop");
  if (TCommandQueueCell* cell = GetCommandQueue(); cell && cell->Queue)
    cell->Queue->PostCommand(progress::PanelCommand, w.Text);
  g_panelOpen = false;
}

// ---------------------------------------------------------------- device operations

namespace {

// Results the operations below return besides the device's own codes. Where a text takes
// parameters, SetMessageParam must have been called before the code is returned.
constexpr int kNoTransport = 20606;
constexpr int kFileNotFound = 15202;
constexpr int kFileMissing = 15471;
constexpr int kFamilyUnknown = 20592;
constexpr int kFirmwareSpecUnknown = 20593;
constexpr int kBlockLength = 20594;
constexpr int kBlockCount = 20595;
constexpr int kNoStatus = 20596;
constexpr int kNoIo = 20597;
constexpr int kFirmwareKind = 20598;
constexpr int kApplicationNotFirmware = 41205;
constexpr int kKindNotSupported = 20599;
constexpr int kUnknownOrigin = 20600;
constexpr int kUnknownVendor = 20601;
constexpr int kFamilyMismatch = 20603;
constexpr int kFileNameFormat = 20591;
constexpr int kFirmwareMismatch = 38561;
constexpr int kDamagedFile = 38563;
// The question before a firmware whose file states no CRC goes to the device.
constexpr int kFirmwareUnchecked = 38567;
constexpr int kNotApplicationCode = 38564;
// The header's file_type of an application image (firmware images are 10, boot loaders 30).
constexpr std::int32_t kApplicationFileType = 20;
constexpr int kEntryOutsideImage = 39121;
constexpr int kHexDataInvalid = 20573;
constexpr int kAppCodeFileClass = 5;
constexpr int kFirmwareFileClass = 4;
constexpr std::uint8_t kShortStopApplication = 101;
constexpr std::uint8_t kShortStartApplication = 100;  // the Run command's own start

// Accepts both kinds of slash, also mixed: C:\a/b.x gives b.x. A path ending in a slash gives an
// empty name.
AnsiString BaseName(const AnsiString& path) {
  const auto slash = path.find_last_of("/\\");
  return slash == AnsiString::npos ? path : path.substr(slash + 1);
}

// The low five bits of the id choose the core firmware, so 0x0123 looks up core 3. Null when the
// core has no name or no specification.
TDeviceFirmwareSpec* SpecOfFirmware(std::uint16_t firmwareId) {
  const AnsiString core = GetCoreFirmwareName(firmwareId & 0x1F);
  return core.empty() ? nullptr : GetFirmwareSpec(core);
}

AnsiString FirmwareText(std::uint16_t id, const AnsiString& separator) {
  AnsiString text;
  FirmwareIdToName(id, separator, text);
  return text;
}

// The item of a device code file of the given class; null with the error.
std::unique_ptr<TCustomXItem> LoadCodeItem(const AnsiString& fileName, int fileClass, int& error) {
  std::unique_ptr<TCustomXItem> item = LoadDeviceCodeFile(fileName, FileClassTypes().HasFlag3(fileClass), error);
  // Gives callers one rule: a null item comes with a nonzero error, even if the loader reported
  // none.
  if (!item && error == 0) error = -1;
  // Both callers static_cast the item to TCustomDeviceCode, and this test is what makes that cast
  // valid.
  if (item && !dynamic_cast<TCustomDeviceCode*>(item.get())) {
    item.reset();
    error = -1;
  }
  return item;
}

// A file whose data do not match its own checksums is refused by name
// before anything is sent; the device's check is the last line, not the only one.
int Damaged(const AnsiString& fileName) {
  SetMessageParam(0, fileName);
  return kDamagedFile;
}

// The same for an application whose header sends the device past its code.
int EntryOutside(const AnsiString& fileName, const DeviceCodeBlock& block, const std::uint8_t* data,
                 std::int32_t length) {
  AppImageHeader header;
  std::memcpy(header.Bytes(), data, sizeof header);
  char where[96];
  // The text reads startup address, resource address / permitted range. The range begins behind
  // the header and its end is one past the last byte: a block at 0x08010000 of length 0x1000 ends
  // at 0x08011000.
  std::snprintf(where, sizeof where, "0x%08X, 0x%08X / 0x%08X..0x%08X", header.startupAddr.get(),
                header.resourceAddr.get(), block.i_addr + static_cast<std::uint32_t>(sizeof header),
                block.i_addr + static_cast<std::uint32_t>(length));
  SetMessageParam(0, fileName);
  SetMessageParam(1, where);
  return kEntryOutsideImage;
}

// The block's own check, as the download answers it.
int CheckedBlock(const AnsiString& fileName, const DeviceCodeBlock& block, const std::uint8_t* data,
                 std::int32_t length, bool leadsWithHeader) {
  switch (CheckCodeBlock(block, data, length, leadsWithHeader)) {
    case CodeBlockState::Intact:
      return 0;
    case CodeBlockState::EntryOutsideImage:
      return EntryOutside(fileName, block, data, length);
    case CodeBlockState::Unchecked:
      // Not a final refusal for UploadFirmware, which turns this result into a question to the
      // user.
      return kFirmwareUnchecked;
    default:
      return Damaged(fileName);
  }
}

}  // namespace

void SetDeviceApiResolver(TDeviceApiResolver resolver) { g_apiResolver = resolver; }

TN7ApiModbus* TDeviceAccessCustom::Api() const {
  // An API handed over in the constructor takes precedence; otherwise both a connection and an
  // installed resolver are needed.
  if (m_api) return m_api;
  return Services && g_apiResolver ? g_apiResolver(Services) : nullptr;
}

int TDeviceAccess::ReadDeviceRecords(DeviceIdentRecord& ident, StatusReply& status, ModuleTableRecord& io) {
  ident.Clear();
  status.Clear();
  io.Clear();
  TN7ApiModbus* api = Api();
  if (!api) return kNoTransport;
  // Each entry is an offset, low byte first, and a length: here 76 bytes from 0x0000. Below, 72
  // bytes from 0x0100 and 104 from 0x0200 fill the 176-byte reply in that order.
  const std::uint8_t identEntry[3] = {0x00, 0x00, 76};
  int length = 76;
  int result = api->ReadVirtualMemory(Address, identEntry, 3, ident.data(), length);
  if (result != 0 || ident.bootloaderBit()) {
    // Two particular failures are answered by asking for the identification with the status
    // command instead. A device whose identification was read with the bootloader bit set also
    // ends here, with result 0 and with status and I/O left zero.
    if (result == 6 || result == 20589) result = api->ReadDeviceStatus(Address, ident.data());
  } else {
    const std::uint8_t entries[6] = {0x00, 0x01, 72, 0x00, 0x02, 104};
    std::uint8_t reply[176] = {};
    length = sizeof reply;
    result = api->ReadVirtualMemory(Address, entries, 6, reply, length);
    if (result == 0) {
      std::memcpy(status.data(), reply, 72);
      // The table is an 8-byte head and 24 entries of 4 bytes, 104 in all. The head is copied
      // first because highestSlot and slotMask are read from it.
      std::memcpy(io.data(), reply + 72, 8);
      const std::uint16_t limit = io.highestSlot();
      if (io.slotMask() != 0) {
        for (int n = 0; n < 24; ++n) {
          // Entries name their slot in byte 1 and are stored by that slot, not by their position
          // in the reply: slot 3 lands at offset 8 + 4 * 3 = 20. Slots that are not named stay
          // zero, and the entry reaching the highest slot ends the loop.
          const std::uint8_t* entry = reply + 80 + 4 * n;
          const int slot = entry[1];
          if (slot <= limit && slot < 24) std::memcpy(io.data() + 8 + 4 * slot, entry, 4);
          if (slot >= limit) break;
        }
      }
    } else if (result == 39) {
      // Result 39 still counts as a successful read: the identification is there, and the zeroed
      // status makes UpdateDeviceInfo answer kNoStatus.
      result = 0;
    }
  }
  if (result == 0) MapLegacyDeviceIds(ident);
  return result;
}

int TDeviceAccess::ReadModuleIdent(int slot, ModuleIdentRecord& record) {
  record.Clear();
  if (slot < 0 || slot > 23) return 20485;
  TN7ApiModbus* api = Api();
  if (!api) return kNoTransport;
  // Module records lie 0x400 apart from 0x1800: slot 2 is at 0x2000, sent as 0x00, 0x20. The last
  // slot, 23, is at 0x7400, so the offset fits 16 bits.
  const std::uint16_t at = static_cast<std::uint16_t>(0x1800 + slot * 0x400);
  const std::uint8_t entry[3] = {static_cast<std::uint8_t>(at), static_cast<std::uint8_t>(at >> 8), 52};
  std::uint8_t reply[52] = {};
  int length = sizeof reply;
  const int r = api->ReadVirtualMemory(Address, entry, 3, reply, length);
  // After a failed read the record stays cleared, with no partial reply in it.
  if (r == 0) std::memcpy(record.data(), reply, 52);
  return r;
}

int TDeviceAccess::UpdateDeviceInfo() {
  DeviceIdentRecord ident;
  StatusReply status;
  ModuleTableRecord io;
  int result = ReadDeviceRecords(ident, status, io);
  if (result == 0) result = StoreDeviceRunInfo(Address, ident, status, io);
  // After a failure the stored data are dropped, so that later code cannot take an earlier
  // device's data for this one's. The main window is told in either case.
  if (result != 0) ReleaseDeviceRunInfo();
  PostToMainWindow(WM_DEVICE_INFO_CHANGED, 0, 0);
  if (result == 0) {
    // Tested after storing: the run information is kept although the result is not 0, which is
    // what Identified relies on.
    if (status.bytes[0] == 0) result = kNoStatus;
    else if (io.ioPresent() == 0) result = kNoIo;
  }
  return result;
}

bool TDeviceAccess::Identified(int readResult) {
  return readResult == 0 || readResult == kNoStatus || readResult == kNoIo;
}

int TDeviceAccess::LoadCodeFile(const AnsiString& fileName, TransferOptions options) {
  FileName = BaseName(fileName);
  // The object may serve several operations, so what an earlier download left behind is cleared
  // before the first possible return.
  LeftStopped = TStoppedProgram::None;
  CommittedSectors = 0;
  bool stopped = false;
  // Here kNoStatus and kNoIo refuse too, unlike in UploadFirmware: the program sequence and the
  // run state used below come from the status record.
  if (const int r = UpdateDeviceInfo(); r != 0) return r;
  int result = 0;
  TDeviceRunInfo* runInfo = GetDeviceRunInfo(result);
  if (!runInfo) return result;
  // Local copies, so that mapping the ids for the comparison leaves the stored run information as
  // it was read.
  std::uint16_t deviceFirmware = runInfo->Data.firmwareId;
  std::uint16_t deviceId = runInfo->Data.deviceId;
  MapLegacyDeviceIds(deviceFirmware, deviceId);
  TDeviceFirmwareSpec* spec = SpecOfFirmware(deviceFirmware);
  if (!spec) return -1;
  std::unique_ptr<TCustomXItem> item = LoadCodeItem(fileName, kAppCodeFileClass, result);
  if (!item) {
    if (result == kFileMissing) {
      SetMessageParam(0, FileName);
      return kFileNotFound;
    }
    return result;
  }
  if (AcceptImage)
    if (const int refused = AcceptImage(item.get())) return refused;
  auto* code = static_cast<TCustomDeviceCode*>(item.get());
  const std::uint16_t sequence = devrec::U16(runInfo->lastStatusRecord.data(), 68);
  // With two program areas the parity of the sequence number picks the block: 7 takes block 1, 8
  // takes block 0. A device with one area takes block 0.
  const int index = spec->Data.dual_prog_area != 0 ? (sequence & 1) : 0;
  std::int32_t length = 0;
  std::unique_ptr<std::uint8_t[]> data = code->LoadBlockData(index, length, result);
  // The returned buffer decides: with data the error is cleared, without data it is made nonzero,
  // so nothing below runs on a null buffer.
  if (data) result = 0;
  else if (result == kHexDataInvalid) return Damaged(FileName);
  else if (result == 0) result = -1;
  if (result == 0) {
    const DeviceCodeHeader& h = code->Header;
    AnsiString family;
    // A firmware image saved under a code file's name has the same layout and
    // would be flashed into the application's area; files of old builds carry 0.
    if (h.file_type != 0 && h.file_type != kApplicationFileType) {
      SetMessageParam(0, FileName);
      result = kNotApplicationCode;
    } else if (GetFamilyNameById(h.target_dev_id, family) != 0 || !FindDevicesFamily(family)) {
      SetMessageParam(0, family);
      result = kFamilyUnknown;
    } else if (index >= h.used_blocks) {
      // A file with one block is refused here when a device with two areas has an odd sequence
      // number and needs block 1.
      result = kBlockCount;
    } else if (length < 0 || h.blocks[index].block_len != static_cast<std::uint32_t>(length)) {
      result = kBlockLength;
    } else {
      // The image must be built for this very device and firmware: an image
      // of another firmware of the family would be flashed and started.
      std::uint16_t fileFirmware = h.target_firmw_id;
      std::uint16_t fileDevice = h.target_dev_id;
      MapLegacyDeviceIds(fileFirmware, fileDevice);
      // The high byte alone is compared: 0x0312 and 0x0345 count as the same family. The firmware
      // id, by contrast, must match in full.
      if ((fileDevice >> 8) != (deviceId >> 8)) {
        result = kFamilyMismatch;
      } else if (fileFirmware != deviceFirmware) {
        SetMessageParam(0, FirmwareText(fileFirmware, "."));
        SetMessageParam(1, FirmwareText(deviceFirmware, "."));
        result = kFirmwareMismatch;
      } else {
        // Has to run on the image as the file holds it, because the branch for two program areas
        // changes header bytes afterwards.
        result = CheckedBlock(FileName, h.blocks[index], data.get(), length, true);
      }
    }
  }
  TN7ApiModbus* api = Api();
  if (result == 0 && !api) result = kNoTransport;
  if (result == 0) {
    if (spec->Data.dual_prog_area != 0) {
      std::uint8_t* image = data.get();
      // The length test keeps the read at offset 2 inside the buffer. A header of at least 102
      // bytes is required because the sequence number written below occupies bytes 100 and 101.
      const std::uint32_t headerLength = length >= 4 ? devrec::U16(image, 2) : 0;
      if (headerLength < 102 || headerLength > static_cast<std::uint32_t>(length)) {
        result = kBlockLength;
      } else {
        // Bit 0 of byte 5 takes the parity that chose the block, the other bits stay: 0x06 with
        // sequence 7 becomes 0x07.
        image[5] = static_cast<std::uint8_t>((image[5] & ~1) | (sequence & 1));
        // The image carries the number after the device's current one; 65535 wraps to 0.
        devrec::Put16(image, 100, static_cast<std::uint16_t>(sequence + 1));
        // Must come last: the sum covers the header from byte 2 on, including both fields just
        // changed, and is stored in bytes 0 and 1, which it leaves out.
        devrec::Put16(image, 0, ByteSumChecksum(image + 2, headerLength - 2));
      }
    } else {
      // State values 0 and 1 need no stop. A record without status information counts as running,
      // so the stop is sent in doubt.
      const bool idle = runInfo->GetStatusInfo() && (runInfo->lastStatusRecord.stateWord() & 3) < 2;
      if (!idle) {
        int none = 0;
        // Sent after all checks of the file, so a refused file leaves the running program alone.
        // Devices with two program areas do not come this way.
        result = api->ExecCommand(Address, kShortStopApplication, 0, nullptr, 0, 1000, nullptr, none);
        stopped = result == 0;
      }
    }
  }
  if (result == 0) {
    TransferBlock block{options, code->Header.blocks[index].i_addr, static_cast<std::uint32_t>(length)};
    // Blocks until the transfer ends; meanwhile the callback counts CommittedSectors through the
    // context passed here.
    result = api->DownloadCodeBlock(Address, data.get(), block, this, &TDeviceAccess::OnTransferProgress);
  }
  if (result != 0 && stopped) {
    // The program stopped for the download would leave the outputs frozen.
    // Its flash is whole while no sector of the new one was committed over
    // it, and it is started again; once one was, only the device can tell
    // whether a start would run a whole program, and the user decides.
    LeftStopped = TStoppedProgram::Stopped;
    int none = 0;
    // The start is tried when no sector was committed and the connection still exists. Its own
    // outcome changes LeftStopped alone; the caller still gets the error of the download.
    if (CommittedSectors == 0 && !TCommResourceManager::IsConnectionGone(result) &&
        api->ExecCommand(Address, kShortStartApplication, 0, nullptr, 0, 1000, nullptr, none) == 0)
      LeftStopped = TStoppedProgram::StartedAgain;
  }
  if (result == 0 && ImageSent) ImageSent(item.get());
  CloseProgressPanel();
  return result;
}

int TDeviceAccess::UploadFirmware(const AnsiString& fileName, TransferOptions options) {
  FileName = BaseName(fileName);
  // The low byte of the options is the kind of image. Flag 0x0400 leaves out the comparison with
  // the device and the file name check; the file's kind and its checksums are still tested.
  const int kind = options & 0xFF;
  const bool unchecked = (options & 0x0400) != 0;
  int result = 0;
  std::unique_ptr<TCustomXItem> item = LoadCodeItem(fileName, kFirmwareFileClass, result);
  if (!item) return result;
  // An application image goes to the device only by the application's own
  // road, which judges whose build it is; as firmware it would be flashed
  // over the firmware, whatever its header's kind says (old builds say none).
  if (dynamic_cast<const TCustomAppDeviceCode*>(item.get())) {
    SetMessageParam(0, FileName);
    return kApplicationNotFirmware;
  }
  // A copy, because the ids are mapped in it and it is needed after the item has been released.
  DeviceCodeHeader header = static_cast<TCustomDeviceCode*>(item.get())->Header;
  MapLegacyDeviceIds(header.target_firmw_id, header.target_dev_id);
  // A file that states no kind (0) passes for any request. A kind that is neither firmware nor
  // boot loader gets as far as the flash address below and is refused there.
  const int wanted = kind == transfer::FirmwareImage ? 10 : kind == transfer::BootloaderImage ? 30 : 20;
  if (header.file_type != 0 && header.file_type != wanted) result = kFirmwareKind;
  if (result == 0 && !unchecked) {
    result = UpdateDeviceInfo();
    // A device that gave its identification but no status or I/O, such as one in its boot loader,
    // is accepted for a firmware update.
    if (Identified(result)) result = 0;
    ProcessMessages();
    TDeviceRunInfo* runInfo = result == 0 ? GetDeviceRunInfo(result) : nullptr;
    if (runInfo) {
      std::uint16_t firmware = runInfo->Data.firmwareId;
      std::uint16_t device = runInfo->Data.deviceId;
      MapLegacyDeviceIds(firmware, device);
      // The first mismatch wins. A device that reports vendor 0 is not compared by vendor, and the
      // family is again the high byte of the device id.
      if (header.build_env_id != kBuildEnvFirmwareGenerator) result = kUnknownOrigin;
      else if (runInfo->Data.vendorId != 0 && runInfo->Data.vendorId != header.target_vendor) result = kUnknownVendor;
      else if ((header.target_dev_id >> 8) != (device >> 8)) result = kFamilyMismatch;
    }
  }
  std::int32_t length = 0;
  std::unique_ptr<std::uint8_t[]> data;
  if (result == 0) {
    auto* code = static_cast<TCustomDeviceCode*>(item.get());
    data = code->LoadBlockData(0, length, result);
    if (data) result = 0;
    else if (result == 0) result = -1;
    if (result == kHexDataInvalid) result = Damaged(FileName);
    else if (result == 0) result = CheckedBlock(FileName, code->Header.blocks[0], data.get(), length, false);
  }
  // Asked only once every other check has passed, just before the transfer.
  const bool askFirst = result == kFirmwareUnchecked;
  // Cleared so that the remaining checks run as for a checked file; askFirst keeps the question
  // for later.
  if (askFirst) result = 0;
  // The block data and the header copy are held apart from the item, so it can go before the
  // transfer.
  item.reset();
  if (result != 0) return result;

  AnsiString family;
  AnsiString firmwareText;
  result = GetFamilyNameById(header.target_dev_id, family);
  if (result == 0 && !unchecked) {
    // family-anything-firmware text-..., compared exactly.
    const AnsiString name = BaseName(fileName);
    // Each search starts behind the hyphen before it, and a missing hyphen carries npos through to
    // the end. In abc-x-FW-1.bin the hyphens are at 3, 5 and 8, giving family abc and firmware
    // text FW.
    const auto first = name.find('-');
    const auto second = first == AnsiString::npos ? first : name.find('-', first + 1);
    const auto third = second == AnsiString::npos ? second : name.find('-', second + 1);
    firmwareText = FirmwareText(header.target_firmw_id, "_");
    if (third == AnsiString::npos || name.substr(0, first) != family ||
        name.substr(second + 1, third - second - 1) != firmwareText)
      result = kFileNameFormat;
  } else if (result == 0) {
    firmwareText = FirmwareText(header.target_firmw_id, "");
  }
  if (result == 0 && !FindDevicesFamily(family)) {
    SetMessageParam(0, family);
    result = kFamilyUnknown;
  }
  // Looked up by the firmware the file is built for, not by the one now in the device.
  TDeviceFirmwareSpec* spec = result == 0 ? SpecOfFirmware(header.target_firmw_id) : nullptr;
  if (result == 0 && !spec) {
    SetMessageParam(0, firmwareText);
    result = kFirmwareSpecUnknown;
  }
  std::uint32_t flashAddress = 0;
  if (result == 0) {
    // The address comes from the firmware specification, whereas LoadCodeFile uses the address
    // stated in the file's block.
    if (kind == transfer::FirmwareImage) flashAddress = spec->Data.firmw_load_iaddr;
    else if (kind == transfer::BootloaderImage) flashAddress = spec->Data.flash_start_addr;
    else result = kKindNotSupported;
  }
  TN7ApiModbus* api = result == 0 ? Api() : nullptr;
  if (result == 0 && !api) result = kNoTransport;
  if (result == 0 && askFirst) {
    SetMessageParam(0, FileName);
    // Declined, nothing is sent and nothing more is said.
    if (ShowMessageById(kFirmwareUnchecked) != 0) result = kFailureReported;
  }
  if (result == 0) {
    TransferBlock block{options, flashAddress, static_cast<std::uint32_t>(length)};
    result = api->UploadFirmware(Address, data.get(), block, this, &TDeviceAccess::OnTransferProgress);
  }
  CloseProgressPanel();
  return result;
}
