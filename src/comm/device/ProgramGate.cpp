#include "comm/device/ProgramGate.h"

#include "comm/device/GetVarsInfo.h"
#include "devices/AppCodeFile.h"
#include "devices/AppDeviceCode.h"
#include "devices/DeviceRecords.h"
#include "devices/DeviceRunInfo.h"
#include "items/FileClassTypes.h"

#include <memory>
#include <string>
#include <vector>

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
std::vector<SymbolsProgram>& Sent() {
  static std::vector<SymbolsProgram> sent;
  return sent;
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
  for (auto it = Sent().rbegin(); it != Sent().rend(); ++it)
    if (Holds(*it, running.Id, running.Crc) && !it->BuiltFrom.empty()) {
      runs = MessageTextWith(kOfTheProject, {runs, it->BuiltFrom});
      break;
    }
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
  // A day's downloads are few; the list is kept short all the same.
  if (Sent().size() >= 16) Sent().erase(Sent().begin());
  Sent().push_back(sent);
}

void SetProgramGateHook(TProgramGateHook hook) { Hook() = std::move(hook); }

void TellProgramGate(MessageId refusal) {
  if (const TProgramGateHook hook = Hook()) hook(refusal);
}
