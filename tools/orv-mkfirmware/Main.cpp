// orv-mkfirmware --library <device files folder> --hex <firmware.hex>
//                --orvcmd <orvcmd> --symmap <orv-symmap> --out <folder>
// Wraps the simulated ORVSIM firmware, built with the cross toolchain, into
// the packed firmware image applications are relocated against. The symbol
// lists come from the link map beside the HEX, through the same extraction a
// build uses, so the image lists exactly what the linker placed.
// Exit codes: 0 written, 1 bad options or setup, 2 generation failed.
#include "composition/ItemTypeRegistration.h"
#include "core/AppSupportBatch.h"
#include "core/FirmwareVendorTable.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/BuildHooks.h"
#include "devices/DeviceLibrary.h"
#include "devices/FirmwareImageGenerator.h"
#include "formats/SymbolFiles.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {

// The image this program ships: vendor 1, firmware "G1STD_M4_F" (id 2081), version 1.
constexpr int kVendorCode = 1;
constexpr const char* kFamily = "ORVSIM";
constexpr const char* kGeneration = "G1";
constexpr const char* kFirmwareClass = "STD";
constexpr int kCoreId = 1;
constexpr const char* kVersion = "1";

int VendorIndexOf(int code) {
  for (int i = 0; i < FirmwareVendorCount; ++i)
    if (GetVendorCode(i) == code) return i;
  return -1;
}

int Fail(int exitCode, const std::string& what) {
  std::fprintf(stderr, "orv-mkfirmware: %s\n", what.c_str());
  return exitCode;
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> options;
  for (int i = 1; i + 1 < argc; i += 2) options[argv[i]] = argv[i + 1];
  for (const char* needed : {"--library", "--hex", "--orvcmd", "--symmap", "--out"})
    if (options[needed].empty() || argc % 2 != 1)
      return Fail(1, "usage: orv-mkfirmware --library <dir> --hex <file> --orvcmd <exe> --symmap <exe> --out <dir>");

  SetMessageLanguage(1);
  if (RegisterItemTypes() != 0) return Fail(1, "item types cannot be registered");
  const AnsiString library = IncludeTrailingPathDelimiter(options["--library"]);
  for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
    if (const int rc = GetProjectFileManager()->AddItemFile(library + file, false, -1))
      return Fail(1, std::string("device file ") + library + file + " not loaded (" + std::to_string(rc) + ")");
  InstallDeviceLibraryLookup();

  // The generator reaches the map through the devices' hook; a build puts the
  // real extraction there, and so does this tool.
  SetBatchInterpreterPath(options["--orvcmd"]);
  SetSymbolMapToolPath(options["--symmap"]);
  SetExtractMapSymbolsHook([](const AnsiString& map, TStringList& functions, TStringList& objects) {
    return ExtractMapSymbols(map, &functions, &objects);
  });

  FirmwareTarget target;
  target.VersionText = kVersion;
  target.FamilyName = kFamily;
  target.CoreId = kCoreId;
  target.Generation = kGeneration;
  target.FirmwareClass = kFirmwareClass;
  target.VendorIndex = VendorIndexOf(kVendorCode);
  if (target.VendorIndex < 0) return Fail(1, "vendor 1 is not in the vendor table");

  std::vector<FirmwareBlockDef> blocks{DefaultFirmwareBlock(0)};
  blocks[0].SourceFile = options["--hex"];
  const AnsiString outFolder = IncludeTrailingPathDelimiter(options["--out"]);
  AnsiString written;
  const int rc = GenerateFirmwareImage(
      target, blocks,
      [&outFolder](const AnsiString& proposed, AnsiString& chosen) {
        chosen = outFolder + proposed;
        return 0;
      },
      written);
  if (rc != 0) {
    const std::string text = rc > 0 ? GetMessageText(rc, 1) : std::string("see the messages above");
    return Fail(2, "firmware image not written (" + std::to_string(rc) + "): " + text);
  }
  std::printf("orv-mkfirmware: %s\n", ChangeFileExt(written, ".dff").c_str());
  return 0;
}
