// Reading a linked application back with the real pieces: the cross
// toolchain's relocatable link, orv-symmap through orvcmd for the map, our
// ELF reader for the relocation against the shipped firmware image's symbols.
#include "TargetToolsTestSupport.h"

#include "compiler/target/elf/ElfImageReader.h"
#include "compiler/target/symbols/FirmwareSymbolTables.h"
#include "compiler/target/symbols/MapSymbolFiles.h"
#include "core/AppSupportBatch.h"
#include "formats/AppImageHeader.h"
#include "formats/LinkedImage.h"
#include "formats/SymbolFiles.h"
#include "items/Checksums.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

namespace {

namespace fs = std::filesystem;

// ROM and RAM start at the same addresses the tests pass to LoadLinkedImage as code and data.
// .orv_startup comes first in .text, so orv_app_startup must sit exactly at the ROM origin, which
// the first test checks. __glob_ram and _sbss mark the start of .bss and _ebss its end; the header
// and the bss size are checked against them.
const char kLinkedAppScript[] =
    "MEMORY { ROM (rx) : ORIGIN = 0x08012900, LENGTH = 0x4000\n RAM (rwx) : ORIGIN = 0x20004000, LENGTH = 0x1000 }\n"
    "SECTIONS { .text : { *(.orv_startup) *(.text*) *(.rodata*) } > ROM\n .data : { *(.data*) } > RAM\n"
    " .bss : { __glob_ram = .; _sbss = .; *(.bss*) *(COMMON) _ebss = .; } > RAM\n"
    " /DISCARD/ : { *(.comment) *(.ARM.exidx*) *(.ARM.attributes) } }\n";

// The firmware's lists as the shipped image would hand them to a build: read
// from the HEX's map, the same extraction the image maker ran (on a copy, so
// that parallel tests never share the extraction's files).
FirmwareSymbolTables* ShippedFirmwareTables(const orvtest::ScratchFolder& dir) {
  // A copy or an extraction that fails gives null, which SetUp turns into a failed test. The
  // tables returned are the caller's, to be released with FreeFirmwareSymbolTables.
  std::error_code ec;
  fs::copy_file(fs::path(ORV_FIRMWARE_BUILD_DIR) / "orvsim_firmware.map", dir.path() / "firmware.map", ec);
  TStringList functions, objects;
  if (ec || ExtractMapSymbols(dir.slash() + "firmware.map", &functions, &objects) != 0) return nullptr;
  int error = 0;
  return CreateFirmwareSymbolTables(&functions, &objects, error);
}

// Little-endian: the bytes 00 40 00 20 read as 0x20004000. The top byte is widened to unsigned
// first, since shifting it as an int could run into the sign bit. The caller makes sure that four
// bytes remain at `at`.
std::uint32_t LinkedWord(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// Where the Thumb BL at `at` branches to when the code runs at `base`.
std::uint32_t BranchTarget(const std::vector<std::uint8_t>& text, std::uint32_t at, std::uint32_t base) {
  // The two halfwords are each little-endian, the one with the sign and the upper offset bits
  // first. Bits 13 and 11 of the second are stored XORed with the sign and inverted, so they are
  // turned back before the offset is put together.
  const std::uint32_t h1 = text[at] | text[at + 1] << 8, h2 = text[at + 2] | text[at + 3] << 8;
  const std::uint32_t s = (h1 >> 10) & 1;
  const std::uint32_t i1 = ~((h2 >> 13) ^ s) & 1, i2 = ~((h2 >> 11) ^ s) & 1;
  std::uint32_t v = s << 24 | i1 << 23 | i2 << 22 | (h1 & 0x3FF) << 12 | (h2 & 0x7FF) << 1;
  // Sign extension from bit 24; the unsigned sum below then wraps for backward branches. The pair
  // F7FF FFFE gives v = 0xFFFFFFFC, that is -4, and with the 4 the Thumb PC runs ahead the target
  // is the BL itself.
  if (s) v |= 0xFE000000u;
  return base + at + 4 + v;
}

class CrossLinkedImage : public ::testing::Test {
 protected:
  orvtest::ScratchFolder dir{"cross_linked image"};  // a blank in the build folder
  // Starts null because TearDown also runs when SetUp skips or fails before the tables exist.
  FirmwareSymbolTables* firmware = nullptr;

  void SetUp() override {
    if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
    // Both tool paths must be set before the firmware tables are made, as that extraction already
    // runs the tools.
    SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
    SetSymbolMapToolPath(FromOsPath(ORV_SYMMAP_EXE));
    firmware = ShippedFirmwareTables(dir);
    ASSERT_NE(firmware, nullptr);
  }
  void TearDown() override {
    FreeFirmwareSymbolTables(firmware);
    SetBatchInterpreterPath("");
    SetSymbolMapToolPath("");
  }

  // Compiles and links `source` relocatably as app1.elf and app1.map.
  void Link(const std::string& source) {
    dir.Write("app1.c", source);
    dir.Write("app1.ld", kLinkedAppScript);
    const auto in = [&](const char* name) { return orvtest::ShellWord(dir.slash() + name); };
    std::string log;
    // Without -fno-optimize-sibling-calls, a call ending a function could become a plain jump with
    // another relocation type, which the first test's loop refuses. -fno-common puts `shared` into
    // .bss itself.
    ASSERT_EQ(orvtest::RunLogged("arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -Os -std=c99 -ffreestanding -fno-common "
                                 "-fno-optimize-sibling-calls -Wall -c " + in("app1.c") + " -o " + in("app1.o"), log),
              0) << log;
    ASSERT_EQ(orvtest::RunLogged("arm-none-eabi-ld -r -T " + in("app1.ld") + " -Map " + in("app1.map") + " " +
                                     in("app1.o") + " -o " + in("app1.elf"),
                                 log),
              0) << log;
  }
};

TEST_F(CrossLinkedImage, RelocatesAgainstTheFirmwareAndCompletesTheHeader) {
  // The 64-bit remainder needs __aeabi_ldivmod and the copy needs memcpy, both from the firmware,
  // while resource__init is the application's own. The bss holds at least the 16 bytes of
  // `shared`.
  Link("#include <stdint.h>\n"
       "extern void* memcpy(void*, const void*, unsigned); extern int64_t __section_time;\n"
       "static int32_t ticks; int32_t shared[4]; static const char msg[] = \"orvanta\";\n"
       "void resource__init(void) { ticks = (int32_t)(__section_time % 100); memcpy(shared, msg, 4); }\n"
       "void resource__(void) { resource__init(); }\n"
       "__attribute__((section(\".orv_startup\"))) void orv_app_startup(void) { resource__init(); }\n");
  const std::uint32_t code = 0x08012900, data = 0x20004000;
  AppImageHeader header{};
  std::vector<std::uint8_t> image;
  std::int32_t bssSize = -1;
  ElfImageReader reader;
  TMapSymbolFiles map;
  ASSERT_EQ(LoadLinkedImage(dir.slash() + "app1", code, data, firmware, header, image, bssSize, reader, map), 0);

  std::vector<AnsiString> functions, objects;
  ASSERT_EQ(map.Extract(dir.slash() + "app1.map", functions, objects), 0);
  EXPECT_EQ(header.startupAddr, map.Find(functions, "orv_app_startup"));
  EXPECT_EQ(header.startupAddr, code);
  EXPECT_EQ(header.resourceAddr, map.Find(functions, "resource__"));
  EXPECT_EQ(header.globRamAddr, map.Find(objects, "__glob_ram"));
  EXPECT_EQ(bssSize, static_cast<std::int32_t>(map.Find(objects, "_ebss") - map.Find(objects, "_sbss")));
  EXPECT_GE(bssSize, 16);
  EXPECT_EQ(map.Find(functions, "no_such_name"), 0xFFFFFFFFu);
  EXPECT_EQ(header.programCrc, ModbusCrc16(image.data(), static_cast<std::uint32_t>(image.size())));
  EXPECT_EQ(header.headerSize, 256);
  EXPECT_EQ(header.imageCount, 1);
  // The sum leaves out the first two header bytes: 2 + 254 is the whole 256.
  EXPECT_EQ(header.headerChecksum, ByteSumChecksum(header.Bytes() + 2, 254));

  // Every call and word readelf lists lands where the firmware or the map says.
  const auto fw = [&](const char* n) { return FindDataOrFunctionSymbol(n, firmware); };
  // Bit 0 of a firmware function's address is the Thumb mark; it is cleared because a decoded BL
  // target is always even.
  std::map<std::string, std::uint32_t> callTargets = {{"memcpy", fw("memcpy") & ~1u},
                                                      {"__aeabi_ldivmod", fw("__aeabi_ldivmod") & ~1u},
                                                      {"resource__init", map.Find(functions, "resource__init")}};
  std::string log;
  ASSERT_EQ(orvtest::RunLogged("arm-none-eabi-readelf -rW " + orvtest::ShellWord(dir.slash() + "app1.elf"), log), 0);
  std::istringstream lines(log);
  std::string line;
  int calls = 0, words = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string offset, info, type, value, name;
    if (!(f >> offset >> info >> type) || type.rfind("R_ARM_", 0) != 0) continue;
    f >> value >> name;
    // In a relocatable file the offset counts from the start of the section, so it indexes the
    // image without subtracting the code address.
    const std::uint32_t at = static_cast<std::uint32_t>(std::stoul(offset, nullptr, 16));
    ASSERT_LT(at + 4, image.size() + 1) << line;
    if (type == "R_ARM_THM_CALL") {
      ++calls;
      // Asked first, because operator[] would insert an unknown name with target 0.
      ASSERT_TRUE(callTargets.count(name)) << line;
      EXPECT_EQ(BranchTarget(image, at, code), callTargets[name]) << line;
    } else {
      ASSERT_EQ(type, "R_ARM_ABS32") << line;
      ++words;
      if (name == "__section_time") {
        EXPECT_EQ(LinkedWord(image, at), fw("__section_time")) << line;
      }
    }
  }
  // Without these lower bounds, a listing with no relocations would pass the loop unchecked.
  EXPECT_GE(calls, 3);
  EXPECT_GE(words, 2);
}

TEST_F(CrossLinkedImage, UndefinedFunctionIsNamedAndNoImageIsTaken) {
  Link("extern void not_in_firmware(int);\n"
       "void resource__init(void) { not_in_firmware(1); not_in_firmware(2); }\n"
       "void resource__(void) { resource__init(); }\n"
       "__attribute__((section(\".orv_startup\"))) void orv_app_startup(void) { resource__init(); }\n");
  AppImageHeader header{};
  // A marker byte, to show that a refused load leaves the caller's image as it was.
  std::vector<std::uint8_t> image{0xAA};
  std::int32_t bssSize = -1;
  ElfImageReader reader;
  std::vector<AnsiString> undefined;
  reader.OnUndefinedSymbol = [&](const AnsiString& n) { undefined.push_back(n); };
  TMapSymbolFiles map;
  EXPECT_EQ(LoadLinkedImage(dir.slash() + "app1.elf", 0x08012900, 0x20004000, firmware, header, image, bssSize,
                            reader, map),
            35038);
  // Called twice in the source, yet reported once.
  EXPECT_EQ(undefined, std::vector<AnsiString>{"not_in_firmware"});
  EXPECT_EQ(image, std::vector<std::uint8_t>{0xAA});
  EXPECT_EQ(header.imageCount, 0);
}

}  // namespace
