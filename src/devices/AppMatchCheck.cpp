#include "devices/AppMatchCheck.h"

#include "code_items/IECConfiguration.h"
#include "core/AppSupport.h"
#include "core/HeadlessEcho.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/SharedDialogs.h"
#include "core/TextHelpers.h"
#include "devices/AppDeviceCode.h"
#include "devices/BuildHooks.h"
#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "items/FileClassTypes.h"
#include "model/AppItemServices.h"
#include "model/DeviceLibraryHooks.h"
#include "core/ContentDigest.h"
#include "core/UserKey.h"
#include "sys/SocketOwner.h"

#include <unistd.h>

#include <cstdio>

namespace {

constexpr int kAppCodeFileClass = 5;
constexpr int kMsgFileNotFound = 15471;
constexpr int kMsgCodeFileNotFound = 35086;
constexpr int kMsgVendorDiffers = 35169;
constexpr int kMsgFamilyDiffers = 35170;
constexpr int kMsgFirmwareIdDiffers = 35171;
constexpr int kMsgFirmwareVersionDiffers = 35172;
constexpr int kMsgProjectDiffers = 35173;
constexpr int kMsgProgramDiffers = 35174;
constexpr int kMsgProjectChanged = 35175;
constexpr int kMsgProjectVersionDiffers = 35176;
constexpr int kMsgProjectChangedNote = 38074;
constexpr int kMsgOtherProgramRuns = 41300;
constexpr int kMsgProgramNumbers = 41302;
constexpr int kMsgOfTheProject = 41306;
constexpr int kMsgProceedAnyway = 38076;
constexpr MessageId kMsgDeviceHasNoProgram = 43802;

AnsiString Bracketed(const AnsiString& text) { return "[ " + text + " ]"; }

AnsiString FamilyOf(std::uint16_t deviceId) {
  AnsiString family, model;
  GetDeviceNames(deviceId, family, model);
  return family;
}

AnsiString FirmwareTextOf(std::uint16_t firmwareId) {
  AnsiString text;
  FirmwareIdToName(firmwareId, ".", text);
  return text;
}

int CompareHeader(const DeviceCodeHeader& h, const DeviceRunData& d) {
  // A device with no program names none: it holds no other project, and
  // saying so would send the user after one.
  if (d.applicationId == 0 && d.programCrc == 0) return kMsgDeviceHasNoProgram;
  if (h.target_vendor != static_cast<std::uint16_t>(d.vendorId)) return kMsgVendorDiffers;
  if ((h.target_dev_id >> 8) != (d.deviceId >> 8)) {
    SetMessageParam(0, Bracketed(FamilyOf(h.target_dev_id)));
    SetMessageParam(1, Bracketed(FamilyOf(d.deviceId)));
    return kMsgFamilyDiffers;
  }
  if (h.target_firmw_id != d.firmwareId) {
    SetMessageParam(0, Bracketed(FirmwareTextOf(h.target_firmw_id)));
    SetMessageParam(1, Bracketed(FirmwareTextOf(d.firmwareId)));
    return kMsgFirmwareIdDiffers;
  }
  if (h.target_firmw_version != d.firmwareVersion) {
    SetMessageParam(1, Bracketed(FormatVersionNumber(static_cast<int>(d.firmwareVersion))));
    SetMessageParam(0, Bracketed(FormatVersionNumber(h.target_firmw_version)));
    return kMsgFirmwareVersionDiffers;
  }
  if (h.app_id != d.applicationId) return kMsgProjectDiffers;
  if (h.app_version != d.applicationVersion) return kMsgProjectVersionDiffers;
  // A single-block file leaves block 1 empty: its CRC 0 must not match a
  // device that reports no program.
  const bool matches = d.programCrc == h.blocks[0].block_crc ||
                       (h.used_blocks == 2 && d.programCrc == h.blocks[1].block_crc);
  return matches ? 0 : kMsgProgramDiffers;
}

}  // namespace

int CompareAppCodeWithDevice(const AnsiString& fileName, std::int32_t& projectCrc) {
  projectCrc = 0;
  int rc = 0;
  TDeviceRunInfo* runInfo = GetDeviceRunInfo(rc);
  if (!runInfo) {
    DeviceExchange().ReadDeviceInfo();
    runInfo = GetDeviceRunInfo(rc);
    if (!runInfo) return rc;
  }
  std::unique_ptr<TCustomXItem> item =
      LoadDeviceCodeFile(fileName, FileClassTypes().HasFlag3(kAppCodeFileClass), rc);
  if (rc == kMsgFileNotFound) return kMsgCodeFileNotFound;
  if (rc) return rc;
  // Only an application image has the header the comparison reads.
  auto* image = dynamic_cast<TCustomAppDeviceCode*>(item.get());
  if (!image) return kMsgCodeFileNotFound;
  rc = CompareHeader(image->Header, runInfo->Data);
  if (rc == 0) projectCrc = static_cast<std::int32_t>(image->Header.prj_crc);
  return rc;
}

namespace {
// The image the user said the device may be read by, though it is not the
// open project's as it stands (the answer to 39874, or the image sent anyway).
TImageIdentity& AcceptedForReading() {
  static TImageIdentity accepted;
  return accepted;
}
}  // namespace

int CheckAppAgainstDevice(const AnsiString& fileName) {
  std::int32_t crc = 0;
  int rc = CompareAppCodeWithDevice(fileName, crc);
  if (rc == 0) GetDeviceRunInfo(rc);
  // The user has already been told that the image is not the open project's
  // as it stands, and answered: saying it again would ask twice for one
  // decision (the snapshot is a copy under another name, so it is known by
  // its bytes).
  if (rc != 0) return rc;
  const TImageIdentity image = IdentifyAppImage(fileName);
  const TImageIdentity& accepted = AcceptedForReading();
  const bool acceptedImage = accepted.Owner != TImageOwner::Missing && accepted.Content == image.Content;
  if (!acceptedImage && image.Owner != TImageOwner::OpenProject) rc = kMsgProjectChanged;
  return rc;
}

namespace {
// The program the device runs and the one the image holds, as the device
// and the status page number them (41300's parameters).
void NameBothPrograms(const AnsiString& fileName) {
  const auto numbers = [](std::uint32_t id, std::uint32_t crc) {
    return MessageTextWith(kMsgProgramNumbers, {std::to_string(id & 0xFFFF), std::to_string(crc & 0xFFFF)});
  };
  int rc = 0;
  const TDeviceRunInfo* runInfo = GetDeviceRunInfo(rc);
  AnsiString runs = runInfo ? numbers(runInfo->Data.applicationId, runInfo->Data.programCrc) : AnsiString("?");
  AnsiString holds = "?";
  std::unique_ptr<TCustomXItem> item =
      LoadDeviceCodeFile(fileName, FileClassTypes().HasFlag3(kAppCodeFileClass), rc);
  if (auto* image = dynamic_cast<TCustomAppDeviceCode*>(item.get())) {
    holds = numbers(image->Header.app_id, image->Header.blocks[0].block_crc);
    if (!image->BuiltFrom.empty()) holds = MessageTextWith(kMsgOfTheProject, {holds, image->BuiltFrom});
  }
  SetMessageParam(0, runs);
  SetMessageParam(1, holds);
}
}  // namespace

MessageId ConfirmAppMatchesDevice(const AnsiString& fileName, bool silent) {
  const int rc = CheckAppAgainstDevice(fileName);
  switch (rc) {
    case 0:
      return 0;
    case kMsgProjectChanged:
      if (!silent) ShowMessageById(kMsgProjectChangedNote);
      return 0;
    case kMsgProgramDiffers:
      // Another program keeps other variables at these addresses: its values
      // would show under this project's names, and a write would land in them.
      NameBothPrograms(fileName);
      if (!silent) ShowMessageById(kMsgOtherProgramRuns);
      return kMsgOtherProgramRuns;
    case kMsgVendorDiffers:
    case kMsgFamilyDiffers:
    case kMsgFirmwareIdDiffers:
    case kMsgFirmwareVersionDiffers:
    case kMsgProjectDiffers:
    case kMsgProjectVersionDiffers: {
      if (silent) return rc;
      const AnsiString difference = GetMessageText(rc);
      AnsiString question = GetMessageText(kMsgProceedAnyway);
      const auto at = question.find("%s");
      if (at != AnsiString::npos) question.replace(at, 2, difference);
      return ShowMessageString("YN2:" + question) == 0 ? 0 : kDialogCancelled;
    }
    case kMsgDeviceHasNoProgram:
      if (silent) return rc;
      return ShowMessageById(kMsgDeviceHasNoProgram) == 0 ? 0 : kDialogCancelled;
    default:
      if (!silent) GetAppSupport()->ReportMessage(rc, 1);
      return rc;
  }
}

namespace {
constexpr MessageId kMsgOtherProjectsImage = 39870;
constexpr MessageId kMsgEarlierBuild = 39871;
constexpr MessageId kMsgEarlierBuildCause = 43664;
constexpr MessageId kMsgNoImage = 39872;
constexpr MessageId kMsgAnotherProject = 39876;

std::uint16_t OpenProgramId() {
  auto* config = dynamic_cast<TCustomIECConfiguration*>(GetAppSupport()->GetConfiguration());
  // The device code file keeps the identifier's low 16 bits.
  return config ? static_cast<std::uint16_t>(config->Data.ProjectPin) : 0;
}
}  // namespace

namespace {
constexpr MessageId kMsgCauseKey = 43644;
constexpr MessageId kMsgCauseNoRecord = 43645;
constexpr MessageId kMsgCauseOtherUser = 43646;
constexpr MessageId kMsgCauseRunKey = 43647;
constexpr MessageId kMsgCauseSealBroken = 43648;
constexpr MessageId kMsgCauseProject = 43649;
constexpr MessageId kMsgCauseInput = 43650;
constexpr MessageId kMsgCauseUnknown = 43659;
constexpr MessageId kWordOutsideFile = 43657;

struct TPart {
  AnsiString Kind, Digest, Name;
};

std::vector<TPart> PartsOf(const AnsiString& lines) {
  std::vector<TPart> parts;
  std::size_t at = 0;
  while (at < lines.size()) {
    std::size_t end = lines.find('\n', at);
    if (end == AnsiString::npos) end = lines.size();
    const AnsiString line = lines.substr(at, end - at);
    at = end + 1;
    const std::size_t first = line.find('\t'), second = first == AnsiString::npos ? first : line.find('\t', first + 1);
    if (second == AnsiString::npos) continue;
    parts.push_back({line.substr(0, first), line.substr(first + 1, second - first - 1), line.substr(second + 1)});
  }
  return parts;
}

const TPart* FindPart(const std::vector<TPart>& parts, const AnsiString& kind, const AnsiString* name = nullptr) {
  for (const TPart& part : parts)
    if (part.Kind == kind && (!name || part.Name == *name)) return &part;
  return nullptr;
}

// The words of a part that changed: the project itself, or the input by
// its kind and the file (or device) it is.
AnsiString PartChanged(const TPart& part) {
  if (part.Kind == kPartProject) return GetMessageText(kMsgCauseProject);
  static const std::pair<const char*, MessageId> kWords[] = {
      {kPartRuntimeLibrary, 43651}, {kPartDeviceLibrary, 43652}, {kPartOptions, 43653}, {kPartTool, 43654},
      {kPartLinkerTemplate, 43655}, {kPartFirmwareImage, 43656}, {kPartDevice, 43658}};
  for (const auto& [kind, word] : kWords)
    if (part.Kind == kind) return MessageTextWith(kMsgCauseInput, {part.Name, GetMessageText(word)});
  return MessageTextWith(kMsgCauseInput, {part.Name, part.Kind});
}
}  // namespace

AnsiString ImageNotCurrentCause(const TCustomAppDeviceCode& image) {
  if (image.BuildSeal.empty()) return GetMessageText(kMsgCauseNoRecord);
  const std::vector<TPart> then = PartsOf(image.BuildParts);
  if (!ImageSealHolds(image)) {
    // The key this run seals with is judged first: while it cannot be used
    // no image of another run holds, whoever built it.
    if (const AnsiString key = SealKeyProblem(); !key.empty()) return MessageTextWith(kMsgCauseKey, {key});
    const TPart* builder = FindPart(then, kPartBuilder);
    if (builder && builder->Name != AnsiString(UserText(geteuid())))
      return MessageTextWith(kMsgCauseOtherUser, {builder->Name});
    const TPart* key = FindPart(then, kPartSealKey);
    if (key && key->Name != "user") return MessageTextWith(kMsgCauseRunKey, {SealKeyFile()});
    return MessageTextWith(kMsgCauseSealBroken, {SealKeyFile()});
  }
  // Sealed by this user: the record of its parts is the build's own, and
  // each is read again to find which one changed.
  if (!then.empty()) {
    const std::vector<TPart> now = PartsOf(BuildPartsNow());
    for (const TPart& part : then) {
      if (part.Kind == kPartBuilder || part.Kind == kPartSealKey) continue;
      const TPart* current = FindPart(now, part.Kind, &part.Name);
      // A part of its kind under another name (another tool, another
      // firmware image) is the change, told by the name the build has now.
      if (!current) {
        const TPart* renamed = FindPart(now, part.Kind);
        return PartChanged(renamed && !FindPart(then, part.Kind, &renamed->Name) ? *renamed : part);
      }
      if (current->Digest != part.Digest) return PartChanged(part);
    }
    for (const TPart& part : now)
      if (part.Kind != kPartBuilder && part.Kind != kPartSealKey && !FindPart(then, part.Kind, &part.Name))
        return PartChanged(part);
  }
  if (const AnsiString file = ChangedOutsideInput(image.OutsideInputs); !file.empty())
    return MessageTextWith(kMsgCauseInput, {file, GetMessageText(kWordOutsideFile)});
  return GetMessageText(kMsgCauseUnknown);
}

TImageIdentity IdentifyLoadedAppImage(const AnsiString& fileName, const TCustomXItem* item, int error) {
  TImageIdentity id;
  id.File = fileName;
  // No current resource names no file: the caller says what is missing.
  if (fileName.empty() || (!item && error == kMsgFileNotFound)) return id;
  auto* image = dynamic_cast<const TCustomAppDeviceCode*>(item);
  if (!image) {
    id.Owner = TImageOwner::Damaged;
    id.Problem = item ? GetMessageText(kMsgCodeFileNotFound) : GetMessageText(error);
    return id;
  }
  id.ProjectCrc = image->Header.prj_crc;
  id.ProgramId = image->Header.app_id;
  id.BuildDigest = image->BuildDigest;
  id.Content = AppImageContentDigest(*image);
  const AnsiString& open = GetProjectFileManager()->ProjectFileName;
  id.BuiltFrom = image->BuiltFrom.empty() ? GetMessageText(kMsgAnotherProject) : image->BuiltFrom;
  // Known by its bytes: the header's identity says what a build was made
  // from, not that these blocks are what it made (another build's code under
  // it) nor that the project builds it now (an installation whose device
  // library compiles otherwise). Only the image whose bytes are those a
  // build of this user's sealed, of a build whose every input reads as it
  // did, is the project's build as it stands. The seal is judged first: the
  // record names files BuildInputsStand reads, which only a sealed one may.
  if (id.ProgramId == OpenProgramId() && ImageSealHolds(*image) &&
      BuildInputsStand(image->BuildInputs, image->OutsideInputs))
    id.Owner = TImageOwner::OpenProject;
  // A project moved or copied whole builds the same: only the numbers tell
  // that an image is another program, the file name just names whose.
  else if (id.ProgramId == OpenProgramId() && (image->BuiltFrom.empty() || image->BuiltFrom == open))
    id.Owner = TImageOwner::EarlierBuild;
  else
    id.Owner = TImageOwner::OtherProject;
  if (id.Owner == TImageOwner::EarlierBuild) id.Cause = ImageNotCurrentCause(*image);
  return id;
}

TImageIdentity IdentifyAppImage(const AnsiString& fileName) {
  int error = 0;
  std::unique_ptr<TCustomXItem> item =
      LoadDeviceCodeFile(fileName, FileClassTypes().HasFlag3(kAppCodeFileClass), error);
  return IdentifyLoadedAppImage(fileName, item.get(), item ? 0 : error);
}

MessageId ImageRefusal(const TImageIdentity& identity) {
  switch (identity.Owner) {
    case TImageOwner::OpenProject:
    case TImageOwner::Missing: return 0;
    case TImageOwner::Damaged:
      SetMessageParam(0, identity.File);
      SetMessageParam(1, identity.Problem);
      return kMsgNoImage;
    case TImageOwner::EarlierBuild:
      SetMessageParam(0, identity.File);
      // Two parameters are all a message keeps: the project and the cause
      // go as one, in the refusal's own words.
      SetMessageParam(1, MessageTextWith(kMsgEarlierBuildCause, {identity.BuiltFrom, identity.Cause}));
      return kMsgEarlierBuild;
    case TImageOwner::OtherProject:
      SetMessageParam(0, identity.File);
      SetMessageParam(1, identity.BuiltFrom);
      return kMsgOtherProjectsImage;
  }
  return 0;
}

namespace {
constexpr MessageId kAskSendOtherImage = 39873;
constexpr MessageId kAskReadByOtherImage = 39874;
constexpr MessageId kAskSendNotAsItStands = 42610;
constexpr MessageId kAskReadByNotAsItStands = 42611;
}  // namespace

int AskAboutImage(const TImageIdentity& identity, bool reading) {
  const AnsiString& open = GetProjectFileManager()->ProjectFileName;
  // A build of the open project itself is not "the image of" another: it is
  // said for what it is, naming the project once.
  if (identity.Owner == TImageOwner::EarlierBuild)
    return ShowMessageWith(reading ? kAskReadByNotAsItStands : kAskSendNotAsItStands,
                           {identity.File, open, identity.Cause});
  return ShowMessageWith(reading ? kAskReadByOtherImage : kAskSendOtherImage, {identity.File, identity.BuiltFrom, open});
}

void AcceptImageForReading(const TImageIdentity& identity) { AcceptedForReading() = identity; }

TImageIdentity IdentifyAgainstOpenProject(const AnsiString& fileName, int& stored) {
  stored = AppItemServices().StoreOpenEditors();
  return stored == 0 ? IdentifyAppImage(fileName) : TImageIdentity{};
}

MessageId AcceptImageToRead(const AnsiString& codeFile) {
  int stored = 0;
  const TImageIdentity identity = IdentifyAgainstOpenProject(codeFile, stored);
  if (stored != 0) return kFailureReported;
  if (identity.Owner == TImageOwner::OpenProject || identity.Owner == TImageOwner::Missing) return 0;
  if (identity.Owner != TImageOwner::Damaged && !RunsHeadless()) {
    if (identity == AcceptedForReading()) return 0;
    if (AskAboutImage(identity, true) != 0) return kFailureReported;
    AcceptedForReading() = identity;
    return 0;
  }
  const MessageId refused = ImageRefusal(identity);
  GetAppSupport()->ReportMessage(refused, 1);
  return refused;
}
