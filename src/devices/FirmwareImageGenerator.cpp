#include "devices/FirmwareImageGenerator.h"

#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/FirmwareVendorTable.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/WriteFailures.h"
#include "devices/BuildHooks.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "devices/FirmDeviceCode.h"
#include "formats/IntelHex.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kMsgBadVersion = 38323;
constexpr int kMsgNoDevice = 38325;
constexpr int kMsgNoCore = 38326;
constexpr int kMsgNoGeneration = 38327;
constexpr int kMsgNoClass = 38328;
constexpr int kMsgNoVendor = 38329;
constexpr int kMsgNoHexFile = 38330;
constexpr int kMsgHexFileMissing = 38331;
constexpr int kMsgMapFileMissing = 38332;
constexpr int kMsgCancelled = 15010;
constexpr int kMsgWriteFail = 15216;
constexpr int kMsgHexTooLarge = 20574;
constexpr int kFamilyWithFixedFirmwareId = 82;
constexpr std::uint16_t kFixedFirmwareId = 0x0201;
// The largest span of data a HEX block may cover: a firmware image is a
// flash's worth, and a file claiming more would only make us allocate it.
constexpr std::int32_t kMaxHexSpan = 1048575;

void ShowBlockMessage(int messageId, int index) {
  AnsiString text = GetMessageText(messageId);
  const std::size_t mark = text.find("%d");
  if (mark != AnsiString::npos) text.replace(mark, 2, std::to_string(index + 1));
  ShowMessageString(text);
}

// A version as the VCL's integer conversion reads it; -1 for anything that is
// no number in 0..65535 (a larger one would be stored cut to 16 bits while the
// file name showed it whole).
std::int32_t ReadVersion(const AnsiString& text) {
  std::size_t p = 0;
  while (p < text.size() && (text[p] == ' ' || text[p] == '\t')) ++p;
  if (p < text.size() && text[p] == '+') ++p;
  if (p >= text.size()) return -1;
  long long value = 0;
  for (; p < text.size(); ++p) {
    if (!std::isdigit(static_cast<unsigned char>(text[p]))) return -1;
    value = value * 10 + (text[p] - '0');
    if (value > 65535) return -1;
  }
  return static_cast<std::int32_t>(value);
}

AnsiString LinesText(const TStringList& list) {
  AnsiString text;
  for (int i = 0; i < list.Count(); ++i) text += list.Strings(i) + "\r\n";
  return text;
}

int FillHexBlock(const FirmwareBlockDef& def, DeviceCodeBlock& block) {
  std::uint32_t lowest = 0;
  std::int32_t span = 0;
  std::int32_t entry = 0;
  if (const int rc = IntelHexFileToBuffer(def.SourceFile, nullptr, &lowest, &span, &entry)) return rc;
  if (span > kMaxHexSpan) {
    SetMessageParam(0, def.SourceFile);
    return kMsgHexTooLarge;
  }
  AnsiString hex;
  if (span > 0) {
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[static_cast<std::size_t>(span)]);
    std::int32_t size = span;
    if (const int rc = IntelHexFileToBuffer(def.SourceFile, buffer.get(), &lowest, &size, &entry)) return rc;
    // An offset past the data (or negative as a signed number) gives no records.
    if (static_cast<std::int32_t>(def.StartAddr) >= 0 && def.StartAddr <= static_cast<std::uint32_t>(span))
      hex = BufferToIntelHex(buffer.get(), lowest, lowest + def.StartAddr, span);
  }
  if (def.WithSymbols) {
    TStringList functions, objects;
    if (const int rc = ExtractMapSymbols(ChangeFileExt(def.SourceFile, ".map"), functions, objects)) return rc;
    block.FUN_SYM_BLOCK = LinesText(functions);
    block.OBJ_SYM_BLOCK = LinesText(objects);
  }
  block.HEX_BLOCK = hex;
  return 0;
}

}  // namespace

FirmwareBlockDef DefaultFirmwareBlock(int index) {
  FirmwareBlockDef block;
  if (index == 0) {
    block.Mode = kFirmwareBlockHex;
    block.WithSymbols = true;
  }
  return block;
}

AnsiString FormatHexText(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

std::uint32_t ParseHexText(const AnsiString& whole) {
  const AnsiString text = whole.substr(0, 15);
  std::size_t p = 0;
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  bool negative = false;
  if (p < text.size() && (text[p] == '+' || text[p] == '-')) negative = text[p++] == '-';
  if (p + 1 < text.size() && text[p] == '0' && (text[p + 1] == 'x' || text[p + 1] == 'X') &&
      p + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[p + 2])))
    p += 2;
  std::uint32_t value = 0;
  for (; p < text.size() && std::isxdigit(static_cast<unsigned char>(text[p])); ++p) {
    const char c = static_cast<char>(std::toupper(static_cast<unsigned char>(text[p])));
    value = value << 4 | static_cast<std::uint32_t>(c <= '9' ? c - '0' : c - 'A' + 10);
  }
  return negative ? 0u - value : value;
}

bool IsHexFieldText(const AnsiString& text) {
  std::size_t p = text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0 ? 2 : 0;
  if (text.size() - p > 8) return false;
  for (; p < text.size(); ++p)
    if (!std::isxdigit(static_cast<unsigned char>(text[p]))) return false;
  return true;
}

int CheckFirmwareBlock(FirmwareBlockDef& block, int index) {
  switch (block.Mode) {
    case kFirmwareBlockHex:
      if (!FileExists(block.SourceFile)) {
        ShowBlockMessage(block.SourceFile.empty() ? kMsgNoHexFile : kMsgHexFileMissing, index);
        return -1;
      }
      if (block.WithSymbols && !FileExists(ChangeFileExt(block.SourceFile, ".map"))) {
        ShowBlockMessage(kMsgMapFileMissing, index);
        return -1;
      }
      block.Length = 0;
      block.FillValue = 0;
      return 0;
    case kFirmwareBlockFill:
      block.SourceFile.clear();
      return 0;
    default:
      return 1;
  }
}

AnsiString FirmwareImageFileName(const AnsiString& family, std::uint32_t vendor, std::uint16_t firmwareId,
                                 std::uint32_t version) {
  char tail[32];
  std::snprintf(tail, sizeof tail, "-%04u.dff", version);
  return family + "-" + std::to_string(vendor) + "-" + LibraryFirmwareIdToName(firmwareId, "_") + tail;
}

int GenerateFirmwareImage(const FirmwareTarget& target, std::vector<FirmwareBlockDef>& blocks,
                          const TFirmwareOutputChooser& chooseOutput, AnsiString& path) {
  const std::int32_t version = ReadVersion(target.VersionText);
  const TDevicesFamily* family = target.FamilyName.empty() ? nullptr : FindDevicesFamily(target.FamilyName);
  int failed = 0;
  if (version < 0)
    failed = kMsgBadVersion;
  else if (!family)  // also a family the library lost while the dialog was open
    failed = kMsgNoDevice;
  else if (target.CoreId < 0)
    failed = kMsgNoCore;
  else if (target.Generation.empty())
    failed = kMsgNoGeneration;
  else if (target.FirmwareClass.empty())
    failed = kMsgNoClass;
  else if (target.VendorIndex < 0)
    failed = kMsgNoVendor;
  if (failed) {
    ShowMessageById(failed);
    return kFailureReported;
  }

  std::vector<const FirmwareBlockDef*> used;
  for (std::size_t i = 0; i < blocks.size() && i < kMaxFirmwareBlocks; ++i) {
    const int rc = CheckFirmwareBlock(blocks[i], static_cast<int>(i));
    if (rc < 0) return kFailureReported;
    if (rc == 0) used.push_back(&blocks[i]);
  }
  if (used.empty()) {
    ShowMessageById(-1);
    return kFailureReported;
  }

  std::unique_ptr<TFirmDeviceCode> image(new TFirmDeviceCode("FirmwareItem", kFirmDeviceCodeType, 32));
  const std::uint16_t firmwareId = static_cast<std::uint16_t>(
      (GetFirmwareGenerationId(target.Generation) & 31) << 11 | (GetFirmwareClassId(target.FirmwareClass) & 63) << 5 |
      (target.CoreId & 31));
  const std::uint16_t deviceId = family->GetDeviceIdBase();
  std::uint16_t storedFirmwareId = firmwareId;
  if (deviceId >> 8 == kFamilyWithFixedFirmwareId) {
    // Devices of that family check the fixed id; the chosen one still names the file.
    storedFirmwareId = kFixedFirmwareId;
    if (TDebugEventLogger* log = GetDebugLog()->Logger)
      log->Log("Firmware image: family " + std::to_string(kFamilyWithFixedFirmwareId) + " stores firmware id " +
                   std::to_string(kFixedFirmwareId) + " for " + std::to_string(firmwareId),
               lcEvents);
  }
  const std::uint32_t vendor = static_cast<std::uint32_t>(GetVendorCode(target.VendorIndex));
  image->SetHeader(target.FileType, kBuildEnvFirmwareGenerator, deviceId, storedFirmwareId,
                   static_cast<std::uint16_t>(version), static_cast<std::uint16_t>(vendor));
  image->Header.used_blocks = static_cast<std::uint16_t>(used.size());
  for (std::size_t i = 0; i < used.size(); ++i) {
    const FirmwareBlockDef& def = *used[i];
    DeviceCodeBlock& block = image->Header.blocks[i];
    block.cont_dest = def.Mode;
    block.block_type = def.ContDest;
    block.i_addr = def.StartAddr;
    block.block_len = def.Length;
    if (def.Mode == kFirmwareBlockFill) {
      block.fill_value = def.FillValue;
    } else if (const int rc = FillHexBlock(def, block)) {
      return rc;
    } else if (!block.HEX_BLOCK.empty()) {
      // Of the bytes as the upload will read them back from the text, so the
      // check covers what reaches the device and nothing the text leaves out.
      std::int32_t length = 0;
      int error = 0;
      const std::unique_ptr<std::uint8_t[]> bytes = image->LoadBlockData(static_cast<int>(i), length, error);
      if (!bytes) return error != 0 ? error : -1;
      block.block_crc = FirmwareBlockCrc(bytes.get(), length);
    }
  }

  const AnsiString proposed = FirmwareImageFileName(target.FamilyName, vendor, firmwareId,
                                                    static_cast<std::uint32_t>(version));
  AnsiString chosen;
  const int choice = chooseOutput ? chooseOutput(proposed, chosen) : kMsgCancelled;
  if (choice != 0) return choice;
  // A refused write names its file and the reason.
  const TWriteFailureWatch writes;
  if (const int rc = image->SaveToFile(chosen, true)) return NamedWriteFailure(rc, writes);
  path = ChangeFileExt(chosen, ".xml");
  if (image->SaveToFile(path, false) != 0) {
    SetMessageParam(0, path);
    return NamedWriteFailure(kMsgWriteFail, writes);
  }
  return 0;
}
