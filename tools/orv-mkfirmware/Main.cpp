// orv-mkfirmware --library <device files folder> --hex <firmware.hex>
//                --orvcmd <orvcmd> --symmap <orv-symmap> --out <folder>
// Wraps the simulated ORVSIM firmware, built with the cross toolchain, into
// the packed firmware image applications are relocated against. The symbol
// lists come from the link map beside the HEX, through the same extraction a
// build uses, so the image lists exactly what the linker placed.
// orv-mkfirmware --content-digest <image>
// Prints the digest an image is known by whatever moment and writer its
// making named (scripts/earlier-seeded-digests.sh lists the earlier ones).
// Exit codes: 0 written, 1 bad options or setup, 2 generation failed.
#include "composition/ItemTypeRegistration.h"
#include "core/AppInfo.h"
#include "core/AppSupportBatch.h"
#include "core/FirmwareVendorTable.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "devices/BuildHooks.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryFiles.h"
#include "devices/FirmwareImageGenerator.h"
#include "formats/SymbolFiles.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"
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

int PrintContentDigest(const std::string& image) {
  const AnsiString file = HeldOsPath(image, "--content-digest");
  std::string bytes;
  if (!FileExists(file) || !ReadFileBytes(file, bytes, kDeviceCodeLimit))
    return Fail(1, "--content-digest: " + Utf8ForDisplay(image) + " cannot be read");
  std::printf("%s\n", FirmwareImageContentDigest(bytes).c_str());
  return 0;
}

int Run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--content-digest") == 0) return PrintContentDigest(argv[2]);
  const char* const usage =
      "usage: orv-mkfirmware --library <dir> --hex <file> --orvcmd <exe> --symmap <exe> --out <dir>";
  // Each option once, with a value of its own: an empty one (a script's unset
  // variable) or the next option in its place names nothing.
  std::map<std::string, AnsiString> options;
  std::map<std::string, std::string> given;
  for (int i = 1; i < argc; i += 2) {
    const std::string option = argv[i];
    if (option != "--library" && option != "--hex" && option != "--orvcmd" && option != "--symmap" && option != "--out")
      return Fail(1, (option.rfind('-', 0) == 0 ? "unknown option " : "not an option: ") + QuotedForDisplay(option) + "\n" + usage);
    // No folder or file of these begins with "-": there it is an option.
    if (const std::string why = ToolOptionValueProblem(option, i + 1 < argc ? argv[i + 1] : nullptr, "-"); !why.empty())
      return Fail(1, why + (i + 1 < argc ? "" : std::string("\n") + usage));
    const std::string value = argv[i + 1];
    if (given.count(option)) return Fail(1, option + " is given twice");
    // The program's texts from here on: converted once, refused when they
    // cannot hold the name.
    options[option] = HeldOsPath(value, option);
    given[option] = value;
  }
  for (const char* needed : {"--library", "--hex", "--orvcmd", "--symmap", "--out"})
    if (!given.count(needed)) return Fail(1, std::string(needed) + " is missing\n" + usage);
  // The HEX and the link map beside it, by name, before anything is made of them.
  for (const std::string& input : {given["--hex"], given["--hex"].substr(0, given["--hex"].rfind('.')) + ".map"}) {
    int osError = 0;
    const TInputFailure failure = InspectOsInputFile(input, osError, kDeviceCodeLimit);
    if (failure != TInputFailure::None)
      return Fail(1, "--hex: " + Utf8ForDisplay(input) + " " + InputFailureText(failure, osError, kDeviceCodeLimit));
  }

  SetMessageLanguage(1);
  if (RegisterItemTypes() != 0) return Fail(1, "item types cannot be registered");
  // The image's header names the program and version that wrote it, as the program's own saves do.
  SetSavedFilesWriter(GetAppInfo());
  const AnsiString library = IncludeTrailingPathDelimiter(options["--library"]);
  for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
    if (const int rc = GetProjectFileManager()->AddItemFile(library + file, false, -1))
      return Fail(1, "device file " + ToOsPath(library + file) + " not loaded (" + std::to_string(rc) + ")");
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
    const std::string text = rc > 0 ? AnsiToUtf8(GetMessageText(rc, 1)) : std::string("see the messages above");
    return Fail(2, "firmware image not written from " + Utf8ForDisplay(given["--hex"]) + " (" + std::to_string(rc) +
                       "): " + text);
  }
  std::printf("orv-mkfirmware: %s\n", ToOsPath(ChangeFileExt(written, ".dff")).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The last resort: whatever goes wrong is said, never an abort.
  return RunToolMain("orv-mkfirmware", 1, Run, argc, argv);
}
