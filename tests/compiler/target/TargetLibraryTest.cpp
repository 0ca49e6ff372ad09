// Our run-time library and linker-script template, on the host compiler and
// through the cross toolchain, and the ORVSIM firmware the build makes.
#include "TargetToolsTestSupport.h"

#include "commserver/OrvsimMemoryMap.h"
#include "compiler/target/elf/ElfImageReader.h"
#include "compiler/target/symbols/FirmwareSymbolTables.h"
#include "formats/SymbolFiles.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using orvtest::ShellWord;

const std::string kTargetDir = ORV_TARGET_RESOURCES_DIR;
const std::string kFirmwareDir = ORV_FIRMWARE_BUILD_DIR;
// -fno-common puts uninitialised globals such as __Main in .bss and not in a common block.
// -ffreestanding keeps the compiler from assuming a hosted C library.
const char kTargetCflags[] =
    "-mcpu=cortex-m4 -mthumb -Os -std=c99 -ffreestanding -fno-common -fno-optimize-sibling-calls -Wall";

// What generated code does with the library's names, in the forms the
// generator writes them (declaration and init lines without their ';').
const char kLibraryUser[] = R"(#include "orvanta_lib.h"
typedef struct {
  __DECLARE_VAR(INT, COUNT)
  __DECLARE_VAR(TIME, ELAPSED)
  __DECLARE_VAR(REAL, GAIN)
  __DECLARE_VAR(LREAL, RATIO)
  __DECLARE_STRING(NAME, 20);
  __DECLARE_VECTOR(DINT, TABLE, 10);
  __DECLARE_ANY_VAR(ANYP)
  __DECLARE_INOUT_VAR(INT, REF)
  __DECLARE_INOUT_VECTOR(BYTE, BUF)
} __IEC_MAIN_t;
__IEC_MAIN_t __Main;
STRING LAST;
void __Main_init(__IEC_MAIN_t* __data, retainFlag_t retain) {
  if (retain < rtf_Retain) {
  __INIT_VAR(INT, __data->COUNT, __INIT_INT)
  }
  __INIT_VAR(TIME, __data->ELAPSED, 5000)
  __INIT_VAR_STRING(__data->NAME, "pump", 4, 20)
  __INIT_DEF_VAR_STRING(LAST, 246)
  __INIT_VECTOR(DINT, __data->TABLE, 10)
  __INIT_ANY_VAR(__data->ANYP)
  __INIT_INOUT_VAR(__data->REF)
  __INIT_INOUT_VAR(__data->BUF)
  __INIT_USER_VAR(__data->COUNT, 3)
}
void MAIN(__IEC_MAIN_t* __data) {
  __data->COUNT = (INT)(__data->COUNT + 1);
  __data->ELAPSED = __section_time % IEC_TM_1DAY;
  __data->GAIN = __data->GAIN * 1.5f + (REAL)__data->COUNT;
  __data->RATIO = (LREAL)__data->GAIN / (__data->RATIO + 2.0);
  if (__data->RATIO < 0.5) __data->COUNT = (INT)__data->RATIO;
  __p_raw_io_data[0] = (BYTE)__data->COUNT;
  __SAFE_COPY_STRING(&(LAST), &(__data->NAME));
}
void resource__init(void) {
  retainFlag_t retain = (IS_COLD_RESTART()) ? rtf_NonRetain : rtf_None;
  link__exported_vars(&__Main);
  __Main_init(&__Main, retain);
}
void resource__(IEC_TIMESPEC time) {
  if (!(time % 10)) MAIN(&__Main);
}
)";

// With -fsyntax-only no object is made: the test checks only that the library and the macro forms
// in kLibraryUser are accepted as C99. -Werror turns any warning into a failure.
TEST(TargetLibrary, HeaderAndSourceCompileOnTheHost) {
  orvtest::ScratchFolder dir("target_lib_host");
  dir.Write("user.c", kLibraryUser);
  std::string log;
  EXPECT_EQ(orvtest::RunLogged("gcc -std=c99 -Wall -Werror -fsyntax-only -I" + ShellWord(kTargetDir) + " " +
                                   ShellWord(dir.slash() + "user.c") + " " + ShellWord(kTargetDir + "/orvanta_lib.c"),
                               log),
            0)
      << log;
}

// Fills the four address and size markers of the linker-script template, as a build must do before
// the script can be linked with.
std::string CompletedTemplate(std::uint32_t romStart, std::uint32_t romSize, std::uint32_t ramStart,
                              std::uint32_t ramSize) {
  std::string text = orvtest::ReadAll(kTargetDir + "/orvsim.ld");
  const auto put = [&](const std::string& marker, std::uint32_t value) {
    // "0x", eight digits and the terminator need 11 characters, so 16 are enough. A size of
    // 0x6B700 is written as 0x0006B700.
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", value);
    // Searching from the start each time replaces repeated markers too. The loop ends because the
    // hexadecimal text put in never contains a marker.
    for (std::size_t at; (at = text.find(marker)) != std::string::npos;) text.replace(at, marker.size(), buf);
  };
  put("/*@ROM_IADDR@*/", romStart);
  put("/*@ROM_SIZE@*/", romSize);
  put("/*@RAM_IADDR@*/", ramStart);
  put("/*@RAM_SIZE@*/", ramSize);
  return text;
}

// Gets the symbol lists by running the map tool on the firmware's map. False means either that
// there is no map, with the log left untouched, or that the tool failed. Callers print the log to
// tell these apart.
bool FirmwareSymbols(TStringList& functions, TStringList& objects, std::string& log) {
  const std::string map = kFirmwareDir + "/orvsim_firmware.map";
  if (!fs::exists(map)) return false;
  orvtest::ScratchFolder dir("fw_symbols");
  if (orvtest::RunLogged(ShellWord(ORV_SYMMAP_EXE) + " -m " + ShellWord(map) + " -f " + ShellWord(dir.slash() + "fw.fsy") +
                             " -o " + ShellWord(dir.slash() + "fw.osy"),
                         log) != 0)
    return false;
  // The lists are read into memory here, while the scratch folder that holds the files still
  // exists.
  functions.LoadFromFile(dir.slash() + "fw.fsy");
  objects.LoadFromFile(dir.slash() + "fw.osy");
  return true;
}

// Follows an application through the whole chain: compile, relocatable link, symbol lists from the
// map, reading the ELF file, and relocation against the firmware. Each step reads files made by an
// earlier one, so the commands are asserted and a failure stops the test there.
TEST(CrossTargetLibrary, LinksRelocatablyAndResolvesAgainstTheFirmware) {
  if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
  orvtest::ScratchFolder dir("target_lib_cross");
  const std::string d = dir.slash();
  dir.Write("user.c", kLibraryUser);
  // These two addresses go into the linker script and later into Relocate. They must be the same
  // in both, since the symbol lists are made from the linked addresses.
  const std::uint32_t rom = 0x08012900, ram = 0x20001000;
  dir.Write("orvsim.ld", CompletedTemplate(rom, 0x6B700, ram, 0x8000));
  std::string log;
  const auto in = [&](const char* name) { return ShellWord(d + name); };
  const std::string cc = std::string("arm-none-eabi-gcc ") + kTargetCflags + " -I" + ShellWord(kTargetDir) + " -c ";
  ASSERT_EQ(orvtest::RunLogged(cc + in("user.c") + " -o " + in("user.o"), log), 0) << log;
  ASSERT_EQ(orvtest::RunLogged(cc + ShellWord(kTargetDir + "/orvanta_lib.c") + " -o " + in("orvanta_lib.o"), log), 0)
      << log;
  // -r keeps the relocation entries and lets names stay undefined, such as the firmware's own.
  // Relocate resolves them at the end of the test.
  ASSERT_EQ(orvtest::RunLogged("arm-none-eabi-ld -r -T " + in("orvsim.ld") + " -Map " + in("app1.map") + " " +
                                   in("user.o") + " " + in("orvanta_lib.o") + " -o " + in("app1.elf"),
                               log),
            0)
      << log;
  ASSERT_EQ(orvtest::RunLogged(ShellWord(ORV_SYMMAP_EXE) + " -m " + in("app1.map") + " -f " + in("app1.fsy") + " -o " +
                                   in("app1.osy"),
                               log),
            0);
  TStringList functions, objects;
  functions.LoadFromFile(d + "app1.fsy");
  objects.LoadFromFile(d + "app1.osy");
  // user.o comes first on the link line, yet orv_app_startup, which user.c doesn't define, must
  // lie exactly at the start of ROM. resource__ therefore has to lie above it.
  EXPECT_EQ(FindSymbolAddress(&functions, "orv_app_startup"), static_cast<std::int32_t>(rom));
  EXPECT_GT(FindSymbolAddress(&functions, "resource__"), static_cast<std::int32_t>(rom));
  EXPECT_EQ(FindSymbolAddress(&objects, "__glob_ram"), static_cast<std::int32_t>(ram));
  // With no initialised data in front of it, .bss begins at the very start of RAM, the same
  // address as __glob_ram.
  EXPECT_EQ(FindSymbolAddress(&objects, "_sbss"), static_cast<std::int32_t>(ram));
  EXPECT_GT(FindSymbolAddress(&objects, "_ebss"), static_cast<std::int32_t>(ram));

  ElfImageReader reader;
  reader.Open(d + "app1.elf");
  ASSERT_EQ(reader.LastError(), 0);
  EXPECT_EQ(reader.Sections()[ElfObjectSections::Text].address, rom);
  EXPECT_EQ(reader.Sections()[ElfObjectSections::Data].size, 0u);  // the library keeps no initialised data
  // Without entries here the relocation below would have nothing to do and would succeed without
  // proving anything.
  EXPECT_GT(reader.Sections()[ElfObjectSections::RelText].size, 0u);

  TStringList fwFunctions, fwObjects;
  // The skip comes this late so that the checks above still run when only the firmware is lacking.
  if (!FirmwareSymbols(fwFunctions, fwObjects, log)) GTEST_SKIP() << "the ORVSIM firmware was not built " << log;
  int error = 0;
  FirmwareSymbolTables* fw = CreateFirmwareSymbolTables(&fwFunctions, &fwObjects, error);
  ASSERT_NE(fw, nullptr);
  std::vector<AnsiString> undefined;
  // Collects the names Relocate can't find in the firmware or the application, so that a failure
  // can print the first of them.
  reader.OnUndefinedSymbol = [&](const AnsiString& n) { undefined.push_back(n); };
  EXPECT_EQ(reader.Relocate(rom, ram, fw, &functions, &objects), 0);
  EXPECT_TRUE(undefined.empty()) << undefined[0];
  // The tables are made by CreateFirmwareSymbolTables and given back here, after Relocate has
  // finished with them.
  FreeFirmwareSymbolTables(fw);
}

TEST(CrossFirmware, TheBuiltFirmwareListsWhatApplicationsUse) {
  if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
  TStringList functions, objects;
  std::string log;
  ASSERT_TRUE(FirmwareSymbols(functions, objects, log)) << "no firmware map in " << kFirmwareDir << " " << log;
  // The firmware's area of the memory map, and the RAM.
  using namespace commserver::orvsim;
  // loadAddress is the first address past the firmware's area, so it is left out of the range for
  // functions.
  const std::uint32_t flash = kFirmwareOrigin, loadAddress = kFirmwareOrigin + kFirmwareLength, ramStart = kRamOrigin,
                      ramEnd = kRamOrigin + kRamLength;
  // Compiled code calls such helpers without naming them in its source. In the sample program
  // above, the LREAL division needs __aeabi_ddiv, the comparison with 0.5 needs __aeabi_dcmplt and
  // the cast from REAL to LREAL needs __aeabi_f2d, because the Cortex-M4 has no double-precision
  // hardware.
  for (const char* name : {"memcpy", "memset", "__aeabi_ldivmod", "__aeabi_uldivmod", "__aeabi_fmul", "__aeabi_ddiv",
                           "__aeabi_dcmplt", "__aeabi_i2f", "__aeabi_f2d"}) {
    const auto a = static_cast<std::uint32_t>(FindSymbolAddress(&functions, name));
    EXPECT_TRUE(a >= flash && a < loadAddress) << name << " " << a;
  }
  for (const char* name : {"__p_raw_io_data", "__section_time", "__cold_restart_flag", "_sapp_heap", "_eapp_heap",
                           "_srelocate", "_erelocate"}) {
    const auto a = static_cast<std::uint32_t>(FindSymbolAddress(&objects, name));
    // ramEnd itself is allowed, since an end marker such as _eapp_heap may point one past the last
    // byte of RAM.
    EXPECT_TRUE(a >= ramStart && a <= ramEnd) << name << " " << a;
  }
  const auto etext = static_cast<std::uint32_t>(FindSymbolAddress(&objects, "_etext"));
  EXPECT_TRUE(etext > flash && etext < loadAddress) << etext;
  // The application heap must have room: equal markers would mean an empty one.
  EXPECT_LT(FindSymbolAddress(&objects, "_sapp_heap"), FindSymbolAddress(&objects, "_eapp_heap"));
  // Lists in byte order, as the lookups need.
  for (const TStringList* list : {&functions, &objects}) {
    std::int32_t a;
    std::uint16_t s;
    // SplitSymbolLine returns the name, and only that is compared; a and s just take its other
    // outputs. The strict comparison also rules out a name listed twice.
    for (int i = 1; i < list->Count(); ++i)
      EXPECT_LT(SplitSymbolLine(list->Strings(i - 1), a, s), SplitSymbolLine(list->Strings(i), a, s));
  }
  const std::string hex = orvtest::ReadAll(kFirmwareDir + "/orvsim_firmware.hex");
  // An Intel HEX record: 02 data bytes, offset 0000, type 04 for the upper address half, data
  // 0800, checksum F2. The bytes 02, 04 and 08 add up to 0E, and 0x100 - 0x0E = 0xF2. With the
  // colon that makes 15 characters.
  EXPECT_EQ(hex.substr(0, 15), ":020000040800F2");  // the code's upper address half: 0x0800
}

}  // namespace
