// Symbol lines and lists, the firmware tables built from them, the
// symbol-map tool and the extraction that runs it.
#include "LinkMap.h"
#include "compiler/target/TargetToolsTestSupport.h"

#include "compiler/target/symbols/FirmwareSymbolTables.h"
#include "core/AppSupportBatch.h"
#include "core/MessageTexts.h"
#include "formats/SymbolFiles.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

namespace {

namespace fs = std::filesystem;

// The lines keep the order in which they are written here, so lists meant for the binary search
// must be written in sorted order.
void FillSymbolList(TStringList& list, std::initializer_list<const char*> lines) {
  for (const char* l : lines) list.Add(l);
}

TEST(SymbolLine, ValuesAsTheFilesWriteThem) {
  struct Case {
    const char* line;
    int rc;
    std::int32_t address;
    std::uint16_t size;
  };
  // The size keeps 16 bits: 70000 - 65536 = 4464. In the two cut lines the 18 characters count
  // from behind the 0x: eight address digits, a blank and nine size characters. Thus 00000001234
  // is read as 000000012, which is 12, and the longer number as nine zeros. An address of
  // 0xFFFFFFFF parses successfully and comes out as -1.
  const Case cases[] = {
      {"main = 0x0001A2b3 12", 0, 0x1A2B3, 12},
      {"main = 0x00000400", 0, 0x400, 0},               // no size
      {"big = 0x20000000 70000", 0, 0x20000000, 4464},  // low 16 bits
      {"all = 0xFFFFFFFF 4", 0, -1, 4},
      {"cut = 0x00001000 0000000000000012", 0, 0x1000, 0},  // the value part ends after 18 characters
      {"cut = 0x00001000 00000001234", 0, 0x1000, 12},
      {"end = 0", -1, 0, 0},                           // ends within the prefix
      {"bad = 0xZZ 4", -1, 0, 0},
  };
  for (const Case& c : cases) {
    // The 77s show that a bad value still overwrites both outputs, with 0. A line without a
    // separator behaves differently and leaves them as they were, which the 5 and 6 below show.
    std::int32_t a = 77;
    std::uint16_t s = 77;
    EXPECT_EQ(ParseSymbolValue(c.line, a, s), c.rc) << c.line;
    EXPECT_EQ(a, c.address) << c.line;
    EXPECT_EQ(s, c.size) << c.line;
  }
  std::int32_t a = 5;
  std::uint16_t s = 6;
  EXPECT_EQ(ParseSymbolValue("no separator", a, s), -1);
  EXPECT_EQ(a, 5);
  EXPECT_EQ(s, 6);

  // Blanks and tabs around the name are removed, which FindSymbolAddress does not do.
  EXPECT_EQ(SplitSymbolLine(" \tname\t = 0x10 2", a, s), "name");
  EXPECT_EQ(a, 0x10);
  EXPECT_EQ(s, 2);
  // Here a bad value still returns the name and sets the address to -1, where ParseSymbolValue
  // sets it to 0. A line without a separator returns an empty name, also with -1.
  EXPECT_EQ(SplitSymbolLine("name = 0xZZ", a, s), "name");
  EXPECT_EQ(a, -1);
  EXPECT_EQ(SplitSymbolLine("no separator", a, s), "");
  EXPECT_EQ(a, -1);
}

TEST(SymbolList, BinarySearchByByteOrder) {
  TStringList list;
  // Byte order puts capitals first, then the underscore, then small letters. An order that ignores
  // case would sort _ETEXT and main differently, and the search would miss names that are there.
  FillSymbolList(list, {"ABC = 0x00000010 4", "_ETEXT = 0x00000020", "_sbss = 0x20000000 0",
                                         "main = 0x00000100 8", "top = 0xFFFFFFFF 0"});
  EXPECT_EQ(FindSymbolAddress(&list, "ABC"), 0x10);
  EXPECT_EQ(FindSymbolAddress(&list, "_sbss"), 0x20000000);
  EXPECT_EQ(FindSymbolAddress(&list, "main"), 0x100);
  EXPECT_EQ(FindSymbolAddress(&list, "_etext"), -1);  // case counts
  EXPECT_EQ(FindSymbolAddress(&list, "top"), -1);     // the address that means none
  EXPECT_EQ(FindSymbolAddress(&list, "zz"), -1);

  const TStringList empty;
  EXPECT_EQ(FindSymbolAddress(&empty, "main"), -1);
  TStringList one;
  FillSymbolList(one, {"main = 0x00000100"});
  EXPECT_EQ(FindSymbolAddress(&one, "main"), 0x100);
  // The whole key must match; the beginning of a name is not enough.
  EXPECT_EQ(FindSymbolAddress(&one, "mai"), -1);
  // The search compares the key untrimmed; a probed line without " = " ends it.
  TStringList blank;
  FillSymbolList(blank, {" main = 0x00000100"});
  EXPECT_EQ(FindSymbolAddress(&blank, "main"), -1);
  TStringList broken;
  // The middle line is the first one probed, and since it has no separator the search gives up,
  // although the wanted line stands right after it.
  FillSymbolList(broken, {"a = 0x1", "garbage", "c = 0x3"});
  EXPECT_EQ(FindSymbolAddress(&broken, "c"), -1);
}

TEST(FirmwareSymbolTables, BuildAndLookUp) {
  TStringList functions;
  FillSymbolList(functions, {"__aeabi_ldivmod = 0x00000200 40", "memcpy = 0x00000100 24",
                                              "memset = 0x00000000 16", "only_fn = 0x00000300 4"});
  TStringList objects;
  FillSymbolList(objects, {" = 0x00000010", "_etext = 0x00004000 0", "_sapp_heap = 0x20002000 0"});
  // Starting at 1 makes sure that the 0 checked below was written by the call.
  int error = 1;
  FirmwareSymbolTables* t = CreateFirmwareSymbolTables(&functions, &objects, error);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(error, 0);
  EXPECT_EQ(t->functionCount, 4u);
  EXPECT_EQ(t->dataCount, 3u);
  EXPECT_EQ(FindFunctionSymbol("memcpy", t), 0x100u);
  EXPECT_EQ(FindFunctionSymbol("memset", t), 0u);  // address 0 reads as absent
  // _etext exists only among the objects, and the function lookup does not see those. The combined
  // lookup finds names from either list.
  EXPECT_EQ(FindFunctionSymbol("_etext", t), 0u);
  EXPECT_EQ(FindDataOrFunctionSymbol("_etext", t), 0x4000u);
  EXPECT_EQ(FindDataOrFunctionSymbol("only_fn", t), 0x300u);
  EXPECT_EQ(FindDataOrFunctionSymbol("", t), 0x10u);  // a line starting with " = "
  EXPECT_EQ(FindDataOrFunctionSymbol("MEMCPY", t), 0u);
  // The caller owns the tables and has to free them; a refused build returns null and leaves
  // nothing to free.
  FreeFirmwareSymbolTables(t);

  const TStringList none;
  // Two empty lists still give valid tables in which no name is found, so null always means an
  // error here.
  t = CreateFirmwareSymbolTables(&none, &none, error);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(FindDataOrFunctionSymbol("memcpy", t), 0u);
  FreeFirmwareSymbolTables(t);

  // One bad line fails the whole, even with a good function list.
  TStringList badObject;
  FillSymbolList(badObject, {"a = 0x10", "no separator here"});
  EXPECT_EQ(CreateFirmwareSymbolTables(&functions, &badObject, error), nullptr);
  // The error tells the two kinds of bad line apart: 35248 for a line without a separator, -1 for
  // an address that cannot be read.
  EXPECT_EQ(error, 35248);
  TStringList badAddress;
  FillSymbolList(badAddress, {"a = 0xZZ"});
  EXPECT_EQ(CreateFirmwareSymbolTables(&badAddress, &none, error), nullptr);
  EXPECT_EQ(error, -1);
}

TEST(FirmwareSymbolTables, LargeListsAndLongNames) {
  TStringList functions;
  char line[64];
  for (int i = 0; i < 100000; ++i) {
    // Zero padding to six digits makes the counting order the byte order too, which the binary
    // search at the end of the test relies on. Function i lies at 0x1000 + 4 * i.
    std::snprintf(line, sizeof line, "f%06d = 0x%08X 4", i, 0x1000 + 4 * i);
    functions.Add(line);
  }
  // A name of 10000 characters must be stored and compared in full, not held in a field of fixed
  // length.
  const std::string longName(10000, 'n');
  TStringList objects;
  FillSymbolList(objects, {});
  TStringList withLong;
  withLong.Add(longName + " = 0x00000040 4");
  int error = 0;
  FirmwareSymbolTables* t = CreateFirmwareSymbolTables(&functions, &withLong, error);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(FindFunctionSymbol("f054321", t), 0x1000u + 4 * 54321);
  EXPECT_EQ(FindDataOrFunctionSymbol(longName.c_str(), t), 0x40u);
  EXPECT_EQ(FindSymbolAddress(&functions, "f099999"), 0x1000 + 4 * 99999);
  FreeFirmwareSymbolTables(t);
}

// ---- the symbol-map tool ----

// Trimmed from binutils 2.40 maps: a relocatable link and a final one.
const char kRelocatableMap[] =
    "\nMemory Configuration\n\nName             Origin             Length             Attributes\n"
    "ROM              0x00012900         0x0006b700         xr\n\n"
    "Linker script and memory map\n\n\n"
    ".text           0x00012900       0x44\n"
    " *(.orv_startup)\n"
    " .orv_startup   0x00012900        0x8 a.o\n"
    "                0x00012900                orv_app_startup\n"
    " *(.text*)\n"
    " .text          0x00012908       0x30 a.o\n"
    "                0x00012908                resource__init\n"
    "                0x00012930                resource__\n"
    " *(.rodata*)\n"
    " .rodata        0x00012938        0xc a.o\n"
    "                0x00012938                Table\n\n"
    ".bss            0x20001000      0x198\n"
    "                0x20001000                        __glob_ram = .\n"
    "                0x20001000                        _sbss = .\n"
    " *(.bss*)\n"
    " .bss           0x20001000      0x198 a.o\n"
    "                0x20001004                g\n"
    "                0x20001008                big\n"
    " *(COMMON)\n"
    "                0x20001198                        _ebss = .\n"
    "                0x20001198                        cut_assignment =\n\n"
    "/DISCARD/\n *(.comment)\nLOAD a.o\nOUTPUT(a.elf elf32-littlearm)\n";

// Covers what the relocatable map lacks: a symbol assigned outside any section, filler between
// input sections, an assignment to the location counter, and PROVIDE both used and unused. The
// section .text._sapp_heap_use has its address on the following line.
const char kFinalMap[] =
    "Linker script and memory map\n\n"
    "                0x20001000                        _estack = 0x20001000\n\n"
    ".text           0x00000000       0x44\n"
    " .text.memcpy   0x00000000       0x16 f.o\n"
    "                0x00000000                memcpy\n"
    " *fill*         0x00000016        0x2 \n"
    " .text._sapp_heap_use\n"
    "                0x0000003c        0x8 f.o\n"
    "                0x0000003c                _sapp_heap_use\n"
    "                0x00000044                        . = ALIGN (0x4)\n"
    "                0x00000044                        _etext = .\n\n"
    ".data           0x20000000        0x4 load address 0x00000044\n"
    "                0x20000000                        _srelocate = .\n"
    " .data          0x20000000        0x4 f.o\n"
    "                0x20000000                x\n"
    "                0x20000004                        _erelocate = .\n"
    "                0x20000008                        PROVIDE (_sapp_heap = .)\n"
    "                [!provide]                        PROVIDE (unused_thing = .)\n\n"
    "/DISCARD/\nLOAD f.o\n\n"
    // a name too long for its column puts the address on the next line
    ".ARM.attributes\n                0x00000000       0x2e\n"
    " .ARM.attributes\n                0x00000000       0x2e f.o\n";

std::string SymbolText(const std::vector<symmap::MapSymbol>& symbols) { return symmap::FormatSymbolFile(symbols); }

// Names listed under .text count as functions, even the constant Table, while assigned names such
// as _etext are objects wherever they stand. A size reaches to the next higher address that bears
// a symbol, or to the end of the section. Both lists come out in byte order, as FindSymbolAddress
// needs them.
TEST(SymbolMapTool, ClassifiesSortsAndSizesMapSymbols) {
  symmap::MapSymbols s;
  ASSERT_TRUE(symmap::ParseLinkMap(kRelocatableMap, s));
  // resource__init runs from 0x12908 to resource__ at 0x12930, which is 0x28 or 40 bytes.
  // resource__ has no symbol after it in its section and ends at 0x12938, where the next one
  // begins, so it gets 8.
  EXPECT_EQ(SymbolText(s.functions),
            "Table = 0x00012938 12\r\norv_app_startup = 0x00012900 8\r\nresource__ = 0x00012930 8\r\n"
            "resource__init = 0x00012908 40\r\n");
  // __glob_ram and _sbss share an address and both reach to g, 4 bytes on. big ends at _ebss:
  // 0x20001198 - 0x20001008 = 0x190 = 400. _ebss lies at the section's end and gets 0, and the
  // assignment cut off after its equals sign is left out.
  EXPECT_EQ(SymbolText(s.objects),
            "__glob_ram = 0x20001000 4\r\n_ebss = 0x20001198 0\r\n_sbss = 0x20001000 4\r\n"
            "big = 0x20001008 400\r\ng = 0x20001004 4\r\n");

  // The same object is used again: parsing replaces the earlier symbols and does not add to them.
  ASSERT_TRUE(symmap::ParseLinkMap(kFinalMap, s));
  // memcpy gets 60 bytes, from 0 up to 0x3C, although its input section is only 0x16 long: the
  // distance to the next symbol counts.
  EXPECT_EQ(SymbolText(s.functions), "_sapp_heap_use = 0x0000003C 8\r\nmemcpy = 0x00000000 60\r\n");
  // _erelocate lies at the end of .data and gets 0 even though _sapp_heap follows four bytes
  // later, since a size does not reach beyond its section. The name marked [!provide] was not
  // defined by the link and is missing from the list.
  EXPECT_EQ(SymbolText(s.objects),
            "_erelocate = 0x20000004 0\r\n_estack = 0x20001000 0\r\n_etext = 0x00000044 0\r\n"
            "_sapp_heap = 0x20000008 0\r\n_srelocate = 0x20000000 4\r\nx = 0x20000000 4\r\n");

  // CR LF maps read the same; what is no map is refused.
  std::string crlf;
  for (char c : std::string(kRelocatableMap)) {
    if (c == '\n') crlf += '\r';
    crlf += c;
  }
  symmap::MapSymbols fromLf, fromCrlf;
  ASSERT_TRUE(symmap::ParseLinkMap(kRelocatableMap, fromLf));
  ASSERT_TRUE(symmap::ParseLinkMap(crlf, fromCrlf));
  EXPECT_EQ(SymbolText(fromCrlf.functions), SymbolText(fromLf.functions));
  EXPECT_EQ(SymbolText(fromCrlf.objects), SymbolText(fromLf.objects));
  EXPECT_FALSE(symmap::ParseLinkMap("", s));
  // The first 40 characters end inside the heading of the memory table, before the linker script
  // part begins.
  EXPECT_FALSE(symmap::ParseLinkMap(std::string(kRelocatableMap).substr(0, 40), s));
}

TEST(SymbolMapTool, ExitCodes) {
  orvtest::ScratchFolder dir("symmap_exit");
  using orvtest::ShellWord;
  const std::string tool = ShellWord(ORV_SYMMAP_EXE);
  dir.Write("a.map", kRelocatableMap);
  dir.Write("junk.map", "not a map\n");
  // Paths are quoted for the shell one by one, so the folder may contain any character the shell
  // would otherwise interpret.
  const auto in = [&dir](const std::string& name) { return ShellWord(dir.slash() + name); };
  const std::string out = " -f " + in("a.fsy") + " -o " + in("a.osy");
  std::string log;
  EXPECT_EQ(orvtest::RunLogged(tool + " -m " + in("a.map") + out, log), 0) << log;
  // __glob_ram sorts before the other objects, so it begins the file.
  EXPECT_EQ(orvtest::ReadAll(dir.path() / "a.osy").substr(0, 10), "__glob_ram");
  // Exit code 1 stands for a map that is missing or is none; 2, further down, for an output that
  // cannot be written, here because its folder does not exist.
  EXPECT_EQ(orvtest::RunLogged(tool + " -m " + in("missing.map") + out, log), 1);
  EXPECT_EQ(orvtest::RunLogged(tool + " -m " + in("junk.map") + out, log), 1);
  EXPECT_EQ(orvtest::RunLogged(tool + " -m " + in("a.map") + " -f " + in("no/a.fsy") + " -o " + in("a.osy"), log), 2);
  // Nothing half-written is left beside the outputs.
  for (const auto& e : fs::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << e.path();
}

// Points the extraction at the batch interpreter and the map tool of this build. Both paths are
// global settings, so they are reset after each test and do not carry over into others.
class ExtractMapSymbolsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
    SetSymbolMapToolPath(FromOsPath(ORV_SYMMAP_EXE));
  }
  void TearDown() override {
    SetBatchInterpreterPath("");
    SetSymbolMapToolPath("");
  }
};

// A project below a folder a user named with a blank, a percent sign, a
// quote, a comma and a letter outside ASCII.
TEST_F(ExtractMapSymbolsTest, FolderWithBlankAndPercent) {
  orvtest::ScratchFolder dir("extract a%b c it's \xC3\x81rea, 2027");
  dir.Write("app1.v2.map", kRelocatableMap);
  const AnsiString folder = FromOsPath(dir.slash());
  TStringList functions, objects;
  ASSERT_EQ(ExtractMapSymbols(folder + "app1.v2.map", &functions, &objects), 0);
  EXPECT_EQ(FindSymbolAddress(&functions, "orv_app_startup"), 0x12900);
  EXPECT_EQ(FindSymbolAddress(&objects, "_ebss"), 0x20001198);
  TStringList batch;
  batch.LoadFromFile(folder + "app1.v2.bat");
  // Extraction leaves its batch file beside the map, which lets the test check how the folder name
  // was written into it. The second line passes the tool's exit code on through a file.
  ASSERT_EQ(batch.Count(), 3);
  EXPECT_EQ(batch.Strings(1).substr(0, 22), "echo %ERRORLEVEL% > \"/");
  // A percent sign in a batch file starts a variable, so the one in the path has to be doubled.
  // The accented letter, two bytes in UTF-8, appears as the single byte 0xC1.
  EXPECT_NE(batch.Strings(2).find("extract a%%b c it's \xC1rea, 2027"), std::string::npos) << batch.Strings(2);
  // The file that carried the exit code is deleted after the run. Its name shows that only the
  // last extension is removed: app1.v2.map becomes app1.v2.
  EXPECT_FALSE(fs::exists(dir.path() / "dmy_app1.v2.res"));

  // Twice in a row gives the same lists.
  TStringList again, againObjects;
  // The second run finds the batch file and the lists of the first in the folder and must not be
  // disturbed by them.
  ASSERT_EQ(ExtractMapSymbols(folder + "app1.v2.map", &again, &againObjects), 0);
  EXPECT_EQ(again.Text(), functions.Text());
}

TEST_F(ExtractMapSymbolsTest, FailingToolLeavesTheListsAlone) {
  orvtest::ScratchFolder dir("extract_fail");
  dir.Write("link", "no map at all\n");
  const AnsiString folder = FromOsPath(dir.slash());
  TStringList functions, objects;
  // An entry put in beforehand shows that the caller's lists are neither cleared nor extended when
  // the extraction fails.
  functions.Add("kept = 0x1");
  // The map file exists but is no map, so the tool runs and ends with an exit code other than 0,
  // which is reported as 35018.
  EXPECT_EQ(ExtractMapSymbols(folder + "link", &functions, &objects), 35018);
  EXPECT_EQ(functions.Text(), "kept = 0x1\r\n");
  EXPECT_EQ(objects.Count(), 0);
  EXPECT_TRUE(fs::exists(dir.path() / "link.bat"));  // extension appended to a bare name
  EXPECT_NE(GetMessageText(35018, 1).find("link.bat"), std::string::npos);
}

TEST_F(ExtractMapSymbolsTest, ToolMissingOrSilentIsNamed) {
  orvtest::ScratchFolder dir("extract_named");
  dir.Write("app1.map", kRelocatableMap);
  const AnsiString folder = FromOsPath(dir.slash());
  TStringList functions, objects;
  functions.Add("kept = 0x1");

  // A tool that cannot be started is told apart from one that fails: the code is 35017 and the
  // text names the tool's path and the system's error, 2 for a file that does not exist.
  SetSymbolMapToolPath(folder + "no-symmap");
  EXPECT_EQ(ExtractMapSymbols(folder + "app1.map", &functions, &objects), 35017);
  EXPECT_EQ(GetMessageText(35017, 1), "Fail to execute external process " + folder +
                                          "no-symmap: No such file or directory (OS result = 2)");

  // Ends with 0 and writes no lists.
  const auto silent = dir.Write("silent.sh", "#!/bin/sh\nexit 0\n");
  // Without the execute permission the script could not be started, and the test would meet the
  // error of the case above.
  fs::permissions(silent, fs::perms::owner_all);
  SetSymbolMapToolPath(FromOsPath(silent.string()));
  // An exit code of 0 is not enough: the list files must exist as well, and the first one missing
  // is named in the message.
  EXPECT_EQ(ExtractMapSymbols(folder + "app1.map", &functions, &objects), 35003);
  EXPECT_EQ(GetMessageText(35003, 1), "File " + folder + "app1.fsy not found");
  EXPECT_EQ(functions.Text(), "kept = 0x1\r\n");
  EXPECT_EQ(objects.Count(), 0);
}

// The tool over maps the real toolchain writes.
TEST(CrossSymbolMap, RelocatableAndFinalLinks) {
  if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
  orvtest::ScratchFolder dir("cross_symmap");
  // fw is declared but defined nowhere, so the object keeps an unresolved symbol. The other names
  // give the map a static variable, a global one, a constant table and a function in a section of
  // its own.
  dir.Write("a.c",
            "extern void fw(void); static int s; int g; const int T[2] = {1, 2};\n"
            "int resource__init(void) { fw(); return ++s + g + T[1]; }\n"
            "__attribute__((section(\".orv_startup\"))) void orv_app_startup(void) { resource__init(); }\n");
  // The startup section is placed first in ROM, which fixes orv_app_startup at 0x12900. The source
  // has no initialised variables, so .data takes no room and .bss begins at the start of RAM.
  dir.Write("a.ld",
            "MEMORY { ROM (rx) : ORIGIN = 0x00012900, LENGTH = 0x1000\n RAM (rwx) : ORIGIN = 0x20001000, LENGTH = 0x1000 }\n"
            "SECTIONS { .text : { *(.orv_startup) *(.text*) *(.rodata*) } > ROM\n .data : { *(.data*) } > RAM\n"
            " .bss : { __glob_ram = .; _sbss = .; *(.bss*) *(COMMON) _ebss = .; } > RAM }\n");
  const std::string d = dir.slash();
  const auto in = [&d](const std::string& name) { return orvtest::ShellWord(d + name); };
  std::string log;
  ASSERT_EQ(orvtest::RunLogged("arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -Os -ffreestanding -c " + in("a.c") + " -o " + in("a.o"), log), 0) << log;
  // A relocatable link accepts the unresolved fw as it is; the final link has to be told to ignore
  // it.
  for (const std::string mode : {"-r", "--unresolved-symbols=ignore-all"}) {
    ASSERT_EQ(orvtest::RunLogged("arm-none-eabi-ld " + mode + " -T " + in("a.ld") + " -Map " + in("a.map") + " " + in("a.o") + " -o " + in("a.elf"), log), 0) << log;
    ASSERT_EQ(orvtest::RunLogged(orvtest::ShellWord(ORV_SYMMAP_EXE) + " -m " + in("a.map") + " -f " + in("a.fsy") + " -o " + in("a.osy"), log), 0) << log;
    TStringList f, o;
    f.LoadFromFile(FromOsPath(d + "a.fsy"));
    o.LoadFromFile(FromOsPath(d + "a.osy"));
    EXPECT_EQ(FindSymbolAddress(&f, "orv_app_startup"), 0x12900) << mode;
    // Only the order is checked, since the length of the code before this function depends on the
    // compiler.
    EXPECT_GT(FindSymbolAddress(&f, "resource__init"), 0x12900) << mode;
    EXPECT_EQ(FindSymbolAddress(&o, "__glob_ram"), 0x20001000) << mode;
    EXPECT_EQ(FindSymbolAddress(&o, "_sbss"), 0x20001000) << mode;
    EXPECT_GT(FindSymbolAddress(&o, "_ebss"), 0x20001000) << mode;
    // g may be the first variable in .bss or a later one, so the start of RAM itself is allowed
    // too.
    EXPECT_GE(FindSymbolAddress(&o, "g"), 0x20001000) << mode;
  }
}

}  // namespace
