// Building a firmware image file (".dff" and its plain ".xml" companion) from
// a target and up to ten block definitions: the work of the generator dialog's
// button, callable without a window (the build-time tool that wraps the
// ORVSIM firmware runs it with a fixed output path).
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

constexpr int kFirmwareBlockUnused = 0;  // "N.U."
constexpr int kFirmwareBlockHex = 1;     // "HEX-INTEL"
constexpr int kFirmwareBlockFill = 2;    // "FILL"
// Destination codes stored in a block's block_type.
constexpr std::int32_t kFirmwareDestFlash = 10;
constexpr std::int32_t kFirmwareDestRam = 30;
constexpr int kMaxFirmwareBlocks = 10;
// The build environment the generator stamps into every image it writes; a
// firmware update refuses images of any other origin.
constexpr std::int32_t kBuildEnvFirmwareGenerator = 4;

struct FirmwareBlockDef {
  std::int32_t Mode = kFirmwareBlockUnused;
  std::int32_t ContDest = kFirmwareDestFlash;
  std::uint32_t StartAddr = 0;  // HEX-INTEL: the offset into the file's data the block starts at
  std::uint32_t Length = 0;
  std::uint32_t FillValue = 0xFFFFFFFF;
  AnsiString SourceFile;  // the Intel HEX file of a HEX-INTEL block
  bool WithSymbols = false;
};

// The block a new tab starts with: the first HEX-INTEL with symbols, the others N.U.
FirmwareBlockDef DefaultFirmwareBlock(int index);

// What the dialog's lists hold; an empty name or a negative index stands for
// a list without a selection.
struct FirmwareTarget {
  AnsiString VersionText;
  AnsiString FamilyName;
  std::int32_t CoreId = -1;
  AnsiString Generation;
  AnsiString FirmwareClass;
  int VendorIndex = -1;  // row of the firmware vendor table
  std::int32_t FileType = 10;  // 10 firmware, 30 boot loader, 20 application
};

// "0x%08X".
AnsiString FormatHexText(std::uint32_t value);
// The first 15 characters read as "%X" does (blanks, a sign, "0x"); 0 when
// they hold no digit; more than eight digits keep the low 32 bits.
std::uint32_t ParseHexText(const AnsiString& text);
// Whether a hexadecimal field may hold `text`: an optional "0x" and at most
// eight digits.
bool IsHexFieldText(const AnsiString& text);

// Checks block `index` (0-based) before it is built; shows 38330-38332 itself.
// 0 usable; 1 an N.U. block, which is left out of the image; -1 refused.
int CheckFirmwareBlock(FirmwareBlockDef& block, int index);

// Asked for the output path, with the proposed file name; 0 with the chosen
// path, or 15010 when the user cancels.
using TFirmwareOutputChooser = std::function<int(const AnsiString& proposedName, AnsiString& path)>;

// The proposed name: family-vendor-firmware text-version (at least four digits).
AnsiString FirmwareImageFileName(const AnsiString& family, std::uint32_t vendor, std::uint16_t firmwareId,
                                 std::uint32_t version);

// Checks, builds and writes the image. 0: written, `path` names the ".xml"
// companion; kFailureReported: a check that showed its message ended it (or
// every block was N.U., shown as the unspecified failure); otherwise the message id to show
// (15010 cancelled, 15216 with the path in parameter 0 when a file cannot be
// written, 20571-20574 for a HEX file). Nothing is written unless all checks
// and blocks succeed.
int GenerateFirmwareImage(const FirmwareTarget& target, std::vector<FirmwareBlockDef>& blocks,
                          const TFirmwareOutputChooser& chooseOutput, AnsiString& path);
