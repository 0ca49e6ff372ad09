#include "comm/device/ProgramGate.h"

#include "comm/device/DeviceFrame.h"
#include "comm/device/GetVarsInfo.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DriverServices.h"
#include "devices/AppCodeFile.h"
#include "devices/AppDeviceCode.h"
#include "devices/DeviceRecords.h"
#include "devices/DeviceRunInfo.h"
#include "formats/AppImageHeader.h"
#include "items/FileClassTypes.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

using namespace devcmd;

namespace {

constexpr MessageId kOtherProgramRuns = 41300;
constexpr MessageId kNoProgramRuns = 41301;
constexpr MessageId kProgramNumbers = 41302;
constexpr MessageId kOfTheProject = 41306;
constexpr int kAppCodeFileClass = 5;

TRunningProgram& Last() {
  static TRunningProgram last;
  return last;
}

TProgramGateHook& Hook() {
  static TProgramGateHook hook;
  return hook;
}

// The programs this run sent, newest last: the device reports only numbers.
// The command that sends one notes it while the status reads name them.
std::vector<SymbolsProgram>& Sent() {
  static std::vector<SymbolsProgram> sent;
  return sent;
}
std::mutex& SentLock() {
  static std::mutex lock;
  return lock;
}

bool Holds(const SymbolsProgram& program, std::uint16_t id, std::uint16_t crc) {
  if (!program.Loaded || program.Id != id) return false;
  for (int i = 0; i < program.CrcCount; ++i)
    if (program.Crc[i] == crc) return true;
  return false;
}

}  // namespace

AnsiString ProgramText(std::uint16_t id, std::uint16_t crc) {
  return MessageTextWith(kProgramNumbers, {std::to_string(id), std::to_string(crc)});
}

TRunningProgram RunningProgramOf(const std::uint8_t* status, int length) {
  TRunningProgram running;
  if (!status || length < static_cast<int>(StatusReply::kSize)) return running;
  StatusReply record;
  std::copy(status, status + StatusReply::kSize, record.bytes.begin());
  running.Known = true;
  running.Id = record.applicationId();
  running.Crc = record.programCrc();
  running.Version = record.applicationVersion();
  running.StateWord = record.stateWord();
  return running;
}

const TRunningProgram& LastRunningProgram() { return Last(); }

void NoteRunningProgram(const TRunningProgram& running) {
  Last() = running;
  if (!running.Known) return;
  int error = 0;
  if (TDeviceRunInfo* info = GetDeviceRunInfo(error)) {
    info->Data.applicationId = running.Id;
    info->Data.programCrc = running.Crc;
    info->Data.applicationVersion = running.Version;
  }
}

void ForgetRunningProgram() { Last() = TRunningProgram{}; }

namespace {
const SymbolsProgram& CatalogueProgram() {
  static const SymbolsProgram none;
  const TGetVarsInfo* info = ExistingVarsInfo();
  return info ? info->Program : none;
}
}  // namespace

bool CatalogueReadsByProgram() { return CatalogueProgram().Loaded; }

bool CatalogueProgramRuns(const TRunningProgram& running) {
  const SymbolsProgram& catalogue = CatalogueProgram();
  // Without a catalogue nothing is read by a program's names: the addresses
  // typed as they stand are the user's own.
  if (!catalogue.Loaded || !running.Known) return true;
  return Holds(catalogue, running.Id, running.Crc);
}

MessageId CatalogueAccessRefusal(const TRunningProgram& running) {
  if (CatalogueProgramRuns(running)) return 0;
  const SymbolsProgram& catalogue = CatalogueProgram();
  // A device with no program reports no identifier: condition 0 and zeros.
  if ((running.StateWord & 3u) == 0 && running.Id == 0 && running.Crc == 0) return kNoProgramRuns;
  AnsiString runs = ProgramText(running.Id, running.Crc);
  AnsiString builtFrom;
  {
    const std::lock_guard<std::mutex> held(SentLock());
    for (auto it = Sent().rbegin(); it != Sent().rend(); ++it)
      if (Holds(*it, running.Id, running.Crc) && !it->BuiltFrom.empty()) {
        builtFrom = it->BuiltFrom;
        break;
      }
  }
  if (!builtFrom.empty()) runs = MessageTextWith(kOfTheProject, {runs, builtFrom});
  SetMessageParam(0, runs);
  SetMessageParam(1, ProgramText(catalogue.Id, catalogue.Crc[0]));
  return kOtherProgramRuns;
}

MessageId CatalogueAccessRefusal() { return CatalogueAccessRefusal(Last()); }

void NoteProgramSent(const AnsiString& codeFile) {
  int error = 0;
  std::unique_ptr<TCustomXItem> item =
      LoadDeviceCodeFile(codeFile, FileClassTypes().HasFlag3(kAppCodeFileClass), error);
  auto* image = dynamic_cast<TCustomAppDeviceCode*>(item.get());
  if (!image) return;
  SymbolsProgram sent;
  sent.Loaded = true;
  sent.Id = image->Header.app_id;
  sent.Crc[0] = static_cast<std::uint16_t>(image->Header.blocks[0].block_crc);
  sent.CrcCount = 1;
  if (image->Header.used_blocks == 2) {
    sent.Crc[1] = static_cast<std::uint16_t>(image->Header.blocks[1].block_crc);
    sent.CrcCount = 2;
  }
  sent.BuiltFrom = image->BuiltFrom;
  const std::lock_guard<std::mutex> held(SentLock());
  // A day's downloads are few; the list is kept short all the same.
  if (Sent().size() >= 16) Sent().erase(Sent().begin());
  Sent().push_back(sent);
}

namespace {

constexpr MessageId kOverTheApplication = 42100;

constexpr std::uint8_t kShortDeleteApplication = 103;
constexpr std::uint16_t kLoaderDeleteApplication = 1;
constexpr std::uint16_t kMailboxBase = 0x8B00;
constexpr std::uint16_t kRunInformation = 0x8900;

std::uint32_t Le(const std::uint8_t* p, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// 0 with `loader` set, or the failure of the look.
int InBootloader(TN7ApiModbus* api, std::int32_t address, bool& loader) {
  if (!api) return kOverTheApplication;
  std::uint8_t record[76] = {};
  const int r = api->ReadDeviceStatus(address, record);
  loader = (record[0] & 0x80) != 0;
  return r;
}

// Whether bytes at [from, from + length) of the memory reach the program the
// device holds: 0 or 42100, or the failure of the look.
int OverTheHeldProgram(TN7ApiModbus* api, std::int32_t address, std::uint64_t from, std::uint64_t length) {
  if (length == 0) return 0;
  if (!api) return kOverTheApplication;
  ProgramInfoBlock block;
  if (const int r = api->ReadRunArea(address, block.data(), 0, static_cast<std::uint16_t>(ProgramInfoBlock::kSize))) {
    // The boot loader tells no program and writes no memory of it; else,
    // not knowing where the program lies, nothing goes: it might be over it.
    bool loader = false;
    return InBootloader(api, address, loader) == 0 && loader ? 0 : r;
  }
  if (block.imageAddress() == 0 && block.codeLength() == 0) return 0;
  const std::uint64_t start = block.imageAddress();
  const std::uint64_t end = start + sizeof(AppImageHeader) + block.codeLength();
  return from < end && start < from + length ? kOverTheApplication : 0;
}

}  // namespace

MessageId ScriptCommandRefusal(TN7ApiModbus* api, std::int32_t address, std::uint8_t command,
                               const std::uint8_t* params, std::int32_t length) {
  const std::int32_t n = params ? std::max<std::int32_t>(length, 0) : 0;
  switch (command) {
    case kCmdBuffer:
    case kCmdCommit:
    case kCmdActivate: {
      bool loader = false;
      if (const int r = InBootloader(api, address, loader)) return r;
      return loader ? 0 : kOverTheApplication;
    }
    // A write is judged by the count it gives, which the device writes; an
    // entry too short for one the device refuses, writing nothing.
    case kCmdWriteMemory:
      if (n < 5) return 0;
      return OverTheHeldProgram(api, address, Le(params, 4), params[4]);
    case kCmdWriteVirtual: {
      if (n < 3) return 0;
      const std::uint32_t from = Le(params, 2), to = from + params[2];
      return from < kRunInformation + ProgramInfoBlock::kSize && kRunInformation < to ? kOverTheApplication : 0;
    }
    case kCmdMailbox:
      // Mailbox 0 carries the device's own commands, the modules' the rest.
      return n >= 4 && Le(params, 2) == kMailboxBase && params[3] == kShortDeleteApplication ? kOverTheApplication
                                                                                          : 0;
    case kCmdBootloaderOptions:
      return n >= 2 && (Le(params, 2) & kLoaderDeleteApplication) ? kOverTheApplication : 0;
    default:
      return 0;
  }
}

MessageId ScriptRequestRefusal(TN7ApiModbus* api, std::int32_t address, std::int32_t function,
                               const std::uint8_t* data, std::int32_t length) {
  if (function != devframe::FunctionN7 && function != devframe::FunctionN4R) return 0;
  // The device reads the command word's low byte as the command and the
  // bytes between the word and the checksum as its parameters; a frame too
  // short for a command is one it refuses.
  if (!data || length < 1) return 0;
  return ScriptCommandRefusal(api, address, data[0], length >= 4 ? data + 2 : nullptr, length - 4);
}

namespace {

bool IsModeRequest(std::int32_t function, const std::uint8_t* data, std::int32_t length) {
  if ((function != devframe::FunctionN7 && function != devframe::FunctionN4R) || !data || length < 1) return false;
  switch (data[0]) {
    case kCmdWriteMemory:
    case kCmdBuffer:
    case kCmdCommit:
    case kCmdActivate:
    case kCmdReset:
    case kCmdToBootloader:
    case kCmdToFirmware:
    case kCmdBootloaderOptions:
      return true;
    default:
      return false;
  }
}

}  // namespace

void PutModeRequestsInTurn() { TDriverServices::SetRequestTurnRule(&IsModeRequest); }

void SetProgramGateHook(TProgramGateHook hook) { Hook() = std::move(hook); }

void TellProgramGate(MessageId refusal) {
  if (const TProgramGateHook hook = Hook()) hook(refusal);
}
