// The ELF object reader and the relocation, on objects built byte by byte
// here and on objects the cross toolchain links at test time.
#include "TargetToolsTestSupport.h"

#include "compiler/target/elf/ElfImageReader.h"
#include "compiler/target/symbols/FirmwareSymbolTables.h"
#include "formats/SymbolFiles.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>

namespace {

namespace fs = std::filesystem;

constexpr std::uint32_t kAbs32 = 2;
constexpr std::uint32_t kThmCall = 10;
constexpr std::uint32_t kThmJump24 = 30;
constexpr std::uint8_t kNoType = 0, kObject = 1, kFunc = 2, kSection = 3;
constexpr std::uint8_t kLocal = 0, kGlobal = 1;

void PutLe(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v, int bytes) {
  if (b.size() < at + bytes) b.resize(at + bytes);
  for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t GetLe32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A relocatable ELF32 little-endian object: sections 1 .text, 2 .rel(a).text,
// 3 .data, 4 .bss, 5 .symtab, 6 .strtab, 7 .shstrtab, then extras.
struct ElfTestImage {
  std::vector<std::uint8_t> text = std::vector<std::uint8_t>(64, 0);
  std::vector<std::uint8_t> data;
  std::uint32_t textAddress = 0x1000, dataAddress = 0x20000000, bssAddress = 0x20000100, bssSize = 0x40;
  struct Sym {
    std::string name;
    std::uint8_t type, bind;
    std::uint16_t shndx;
    std::uint32_t value = 0;
  };
  std::vector<Sym> symbols;
  struct Rel {
    std::uint32_t offset, symbol, type;
    std::int32_t addend = 0;
  };
  std::vector<Rel> relocations;
  bool rela = false;
  // A section that begins like .text, placed after the real one.
  bool textStartupAfter = false;

  std::uint32_t AddSymbol(const std::string& name, std::uint8_t type, std::uint8_t bind = kGlobal,
                          std::uint16_t shndx = 0, std::uint32_t value = 0) {
    symbols.push_back({name, type, bind, shndx, value});
    return static_cast<std::uint32_t>(symbols.size());  // entry 0 is the null symbol
  }
  void Word(std::uint32_t at, std::uint32_t v) { PutLe(text, at, v, 4); }

  std::vector<std::uint8_t> Build() const {
    std::vector<std::uint8_t> f(52, 0);
    const auto append = [&](const std::vector<std::uint8_t>& b) {
      while (f.size() % 4) f.push_back(0);
      const std::uint32_t at = static_cast<std::uint32_t>(f.size());
      f.insert(f.end(), b.begin(), b.end());
      return at;
    };
    std::vector<std::uint8_t> strtab(1, 0), symtab(16, 0), rel, shstr(1, 0);
    for (const Sym& s : symbols) {
      const std::size_t at = symtab.size();
      PutLe(symtab, at, s.name.empty() ? 0 : static_cast<std::uint32_t>(strtab.size()), 4);
      PutLe(symtab, at + 4, s.value, 4);
      PutLe(symtab, at + 8, 0, 4);
      PutLe(symtab, at + 12, static_cast<std::uint32_t>(s.bind << 4 | s.type), 1);
      PutLe(symtab, at + 13, 0, 1);
      PutLe(symtab, at + 14, s.shndx, 2);
      if (!s.name.empty()) {
        strtab.insert(strtab.end(), s.name.begin(), s.name.end());
        strtab.push_back(0);
      }
    }
    for (const Rel& r : relocations) {
      const std::size_t at = rel.size();
      PutLe(rel, at, r.offset, 4);
      PutLe(rel, at + 4, r.symbol << 8 | r.type, 4);
      if (rela) PutLe(rel, at + 8, static_cast<std::uint32_t>(r.addend), 4);
    }
    std::vector<std::uint8_t> startup(8, 0xEE);
    struct Sh {
      std::string name;
      std::uint32_t type, addr, offset, size;
    };
    std::vector<Sh> sh;
    sh.push_back({"", 0, 0, 0, 0});
    sh.push_back({".text", 1, textAddress, append(text), static_cast<std::uint32_t>(text.size())});
    sh.push_back({rela ? ".rela.text" : ".rel.text", rela ? 4u : 9u, 0, append(rel), static_cast<std::uint32_t>(rel.size())});
    sh.push_back({".data", 1, dataAddress, append(data), static_cast<std::uint32_t>(data.size())});
    sh.push_back({".bss", 8, bssAddress, static_cast<std::uint32_t>(f.size()), bssSize});
    sh.push_back({".symtab", 2, 0, append(symtab), static_cast<std::uint32_t>(symtab.size())});
    sh.push_back({".strtab", 3, 0, append(strtab), static_cast<std::uint32_t>(strtab.size())});
    sh.push_back({".shstrtab", 3, 0, 0, 0});
    if (textStartupAfter) sh.push_back({".text.startup", 1, 0, append(startup), 8});
    std::vector<std::uint32_t> nameAt;
    for (const Sh& s : sh) {
      nameAt.push_back(s.name.empty() ? 0 : static_cast<std::uint32_t>(shstr.size()));
      if (!s.name.empty()) {
        shstr.insert(shstr.end(), s.name.begin(), s.name.end());
        shstr.push_back(0);
      }
    }
    sh[7].offset = append(shstr);
    sh[7].size = static_cast<std::uint32_t>(shstr.size());
    while (f.size() % 4) f.push_back(0);
    const std::uint32_t shoff = static_cast<std::uint32_t>(f.size());
    for (std::size_t i = 0; i < sh.size(); ++i) {
      std::vector<std::uint8_t> h(40, 0);
      PutLe(h, 0, nameAt[i], 4);
      PutLe(h, 4, sh[i].type, 4);
      PutLe(h, 12, sh[i].addr, 4);
      PutLe(h, 16, sh[i].offset, 4);
      PutLe(h, 20, sh[i].size, 4);
      f.insert(f.end(), h.begin(), h.end());
    }
    const std::uint8_t ident[16] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
    std::memcpy(f.data(), ident, 16);
    PutLe(f, 16, 1, 2);    // ET_REL
    PutLe(f, 18, 40, 2);   // EM_ARM
    PutLe(f, 20, 1, 4);
    PutLe(f, 32, shoff, 4);
    PutLe(f, 40, 52, 2);
    PutLe(f, 46, 40, 2);
    PutLe(f, 48, static_cast<std::uint32_t>(sh.size()), 2);
    PutLe(f, 50, 7, 2);
    return f;
  }
};

// A BL at `at` holding offset `a`, encoded as the assembler would.
void PutBl(std::vector<std::uint8_t>& text, std::uint32_t at, std::int32_t a) {
  std::vector<std::uint8_t> place = {0x00, 0xF0, 0x00, 0xF8};  // BL +0
  std::copy(place.begin(), place.end(), text.begin() + at);
  // Encode by relocating against S = P + a: the relocation code is what we test
  // elsewhere, so build the bits directly here.
  const std::uint32_t x = static_cast<std::uint32_t>(a);
  const std::uint32_t s = (x >> 24) & 1, i1 = (x >> 23) & 1, i2 = (x >> 22) & 1;
  const std::uint32_t j1 = (~i1 & 1) ^ s, j2 = (~i2 & 1) ^ s;
  PutLe(text, at, 0xF000 | s << 10 | ((x >> 12) & 0x3FF), 2);
  PutLe(text, at + 2, 0xD000 | j1 << 13 | j2 << 11 | ((x >> 1) & 0x7FF), 2);
}

std::int32_t BlOffset(const std::vector<std::uint8_t>& text, std::uint32_t at) {
  const std::uint32_t h1 = text[at] | text[at + 1] << 8, h2 = text[at + 2] | text[at + 3] << 8;
  const std::uint32_t s = (h1 >> 10) & 1;
  const std::uint32_t i1 = ~((h2 >> 13) ^ s) & 1, i2 = ~((h2 >> 11) ^ s) & 1;
  std::uint32_t v = s << 24 | i1 << 23 | i2 << 22 | (h1 & 0x3FF) << 12 | (h2 & 0x7FF) << 1;
  if (s) v |= 0xFE000000u;
  return static_cast<std::int32_t>(v);
}

struct RelocationWorld {
  TStringList functions, objects;
  FirmwareSymbolTables* firmware = nullptr;
  RelocationWorld() {
    functions.Add("app_fn = 0x00001200 8");
    objects.Add("app_var = 0x20000010 4");
    TStringList fwFunctions, fwObjects;
    fwFunctions.Add("__aeabi_ldivmod = 0x00000800 40");
    fwFunctions.Add("memcpy = 0x00000400 24");
    fwObjects.Add("__section_time = 0x20000400 8");
    fwObjects.Add("fw_func_as_data = 0x00000600 4");
    int error = 0;
    firmware = CreateFirmwareSymbolTables(&fwFunctions, &fwObjects, error);
  }
  ~RelocationWorld() { FreeFirmwareSymbolTables(firmware); }
  int Relocate(ElfImageReader& r, std::uint32_t codeAddress = 0x1000) {
    return r.Relocate(codeAddress, 0x20000000, firmware, &functions, &objects);
  }
};

TEST(ElfRelocation, ResolvesAndPatchesEachKindOfReference) {
  struct Case {
    const char* what;
    std::string name;
    std::uint8_t type, bind;
    std::uint16_t shndx;
    std::uint32_t relType;
    std::uint32_t placeWord;  // the addend the place holds
    bool rela;
    std::int32_t addend;
    std::uint32_t expected;  // the word, or for a call the BL's offset
  };
  const std::string long1 = std::string(34, 'x') + "a_tail_part";
  const Case cases[] = {
      {"abs32 to an application function gets the Thumb bit", "app_fn", kNoType, kGlobal, 0, kAbs32, 4, false, 0, 0x1205},
      {"abs32 to an application object", "app_var", kNoType, kGlobal, 0, kAbs32, 4, false, 0, 0x20000014},
      {"a function only in the firmware data table has no Thumb bit", "fw_func_as_data", kFunc, kGlobal, 0, kAbs32, 0, false, 0, 0x600},
      {"a firmware function", "memcpy", kNoType, kGlobal, 0, kAbs32, 0, false, 0, 0x401},
      {"rela addend on top of the word", "app_var", kObject, kGlobal, 0, kAbs32, 4, true, 8, 0x2000001C},
      {"unnamed local .text symbol", "", kSection, kLocal, 1, kAbs32, 0x10, false, 0, 0x1010},
      {".bss section symbol resolves to .bss", "", kSection, kLocal, 4, kAbs32, 0x8, false, 0, 0x20000108},
  };
  for (const Case& c : cases) {
    ElfTestImage img;
    img.rela = c.rela;
    const std::uint32_t sym = img.AddSymbol(c.name, c.type, c.bind, c.shndx);
    img.Word(8, c.placeWord);
    img.relocations.push_back({8, sym, c.relType, c.addend});
    ElfImageReader r;
    r.OpenBytes(img.Build());
    RelocationWorld w;
    ASSERT_EQ(w.Relocate(r), 0) << c.what;
    std::vector<std::uint8_t> image;
    ASSERT_EQ(r.CopyImage(image), 0);
    EXPECT_EQ(GetLe32(image, 8), c.expected) << c.what;
  }
}

TEST(ElfRelocation, ThumbCallsAndTheirReach) {
  // P 0x1000, S 0x2000, A -4: X = 0xFFC.
  ElfTestImage img;
  img.textAddress = 0x1000;
  img.text.resize(64);
  PutBl(img.text, 0, -4);
  PutBl(img.text, 4, -4);
  img.relocations.push_back({0, img.AddSymbol("target", kFunc), kThmCall});
  img.relocations.push_back({4, img.AddSymbol("memcpy", kNoType), kThmCall});
  ElfImageReader r;
  r.OpenBytes(img.Build());
  RelocationWorld w;
  w.functions.Clear();
  w.functions.Add("app_fn = 0x00001200 8");
  w.functions.Add("target = 0x00002000 4");
  ASSERT_EQ(w.Relocate(r), 0);
  std::vector<std::uint8_t> image;
  ASSERT_EQ(r.CopyImage(image), 0);
  EXPECT_EQ(BlOffset(image, 0), 0xFFC);
  EXPECT_EQ(BlOffset(image, 4), 0x400 - 4 - 0x1004);  // backwards into the firmware
  EXPECT_EQ(image[1] & 0xF8, 0xF0);                   // still a BL
  EXPECT_EQ(image[3] & 0xD0, 0xD0);

  // 32 MiB away does not fit a BL.
  ElfTestImage far;
  PutBl(far.text, 0, -4);
  far.relocations.push_back({0, far.AddSymbol("__section_time", kNoType), kThmCall});
  ElfImageReader rf;
  rf.OpenBytes(far.Build());
  EXPECT_EQ(w.Relocate(rf, 0x02000000 + 0x20000400), 35041);
  EXPECT_NE(rf.CopyImage(image), 0);
}

TEST(ElfRelocation, Failures) {
  RelocationWorld w;
  {  // an unsupported type stops the section; later entries stay unapplied
    ElfTestImage img;
    const std::uint32_t s = img.AddSymbol("app_var", kObject);
    img.relocations.push_back({0, s, kAbs32});
    img.relocations.push_back({4, s, kThmJump24});
    img.relocations.push_back({8, s, kAbs32});
    ElfImageReader r;
    r.OpenBytes(img.Build());
    EXPECT_EQ(w.Relocate(r), 35040);
    EXPECT_EQ(GetLe32(r.Sections()[ElfObjectSections::Text].bytes, 0), 0x20000010u);
    EXPECT_EQ(GetLe32(r.Sections()[ElfObjectSections::Text].bytes, 8), 0u);
  }
  {  // one undefined name referenced three times: one report
    ElfTestImage img;
    const std::uint32_t s = img.AddSymbol("nowhere", kNoType);
    for (std::uint32_t at : {0u, 4u, 8u}) img.relocations.push_back({at, s, kAbs32});
    ElfImageReader r;
    r.OpenBytes(img.Build());
    std::vector<AnsiString> reported;
    r.OnUndefinedSymbol = [&](const AnsiString& n) { reported.push_back(n); };
    EXPECT_EQ(w.Relocate(r), 35038);
    EXPECT_EQ(reported, std::vector<AnsiString>{"nowhere"});
  }
  {  // long names are looked up whole
    ElfTestImage img;
    const std::string a = std::string(34, 'n') + "A_rest_of_name", b = std::string(34, 'n') + "B_rest_of_name";
    img.relocations.push_back({0, img.AddSymbol(a, kObject), kAbs32});
    img.relocations.push_back({4, img.AddSymbol(b, kObject), kAbs32});
    ElfImageReader r;
    r.OpenBytes(img.Build());
    RelocationWorld lw;
    lw.objects.Clear();
    lw.objects.Add(a + " = 0x20000020 4");
    lw.objects.Add(b + " = 0x20000030 4");
    ASSERT_EQ(lw.Relocate(r), 0);
    EXPECT_EQ(GetLe32(r.Sections()[ElfObjectSections::Text].bytes, 0), 0x20000020u);
    EXPECT_EQ(GetLe32(r.Sections()[ElfObjectSections::Text].bytes, 4), 0x20000030u);
  }
  struct Case {
    const char* what;
    std::function<void(ElfTestImage&)> make;
    int expected;
  };
  const Case cases[] = {
      {"offset near 4 GiB", [](ElfTestImage& i) { i.relocations.push_back({0xFFFFFFFE, i.AddSymbol("app_var", kObject), kAbs32}); }, 35041},
      {"place past .text", [](ElfTestImage& i) { i.relocations.push_back({62, i.AddSymbol("app_var", kObject), kAbs32}); }, 35041},
      {"symbol index past .symtab", [](ElfTestImage& i) { i.relocations.push_back({0, 99, kAbs32}); }, 35037},
      {"unnamed symbol of no loaded section", [](ElfTestImage& i) { i.relocations.push_back({0, i.AddSymbol("", kSection, kLocal, 6), kAbs32}); }, 35037},
      {"initialised data never reaches the device", [](ElfTestImage& i) { i.data = {5, 0, 0, 0}; }, 35037},
  };
  for (const Case& c : cases) {
    ElfTestImage img;
    c.make(img);
    ElfImageReader r;
    r.OpenBytes(img.Build());
    ASSERT_EQ(r.LastError(), 0) << c.what;
    EXPECT_EQ(w.Relocate(r), c.expected) << c.what;
    std::vector<std::uint8_t> image;
    EXPECT_EQ(r.CopyImage(image), c.expected) << c.what;
  }
  {  // a name offset past .strtab
    ElfTestImage img;
    img.relocations.push_back({0, img.AddSymbol("app_var", kObject), kAbs32});
    std::vector<std::uint8_t> bytes = img.Build();
    ElfImageReader probe;
    probe.OpenBytes(bytes);
    const std::uint32_t symOffset = probe.Sections()[ElfObjectSections::Symtab].offset;
    PutLe(bytes, symOffset + 16, 0x7FFFFFFF, 4);
    ElfImageReader r;
    r.OpenBytes(bytes);
    EXPECT_EQ(w.Relocate(r), 35037);
  }
}

TEST(ElfReader, SectionsAndDamagedFiles) {
  ElfTestImage img;
  img.textStartupAfter = true;
  img.text[0] = 0xAB;
  const std::vector<std::uint8_t> good = img.Build();
  ElfImageReader r;
  r.OpenBytes(good);
  ASSERT_EQ(r.LastError(), 0);
  const ElfObjectSections& s = r.Sections();
  EXPECT_EQ(s[ElfObjectSections::Text].index, 1u);  // not the later .text.startup
  EXPECT_EQ(s[ElfObjectSections::Text].bytes.size(), 64u);
  EXPECT_EQ(s[ElfObjectSections::Text].bytes[0], 0xAB);
  EXPECT_EQ(s[ElfObjectSections::Bss].index, 4u);
  EXPECT_EQ(s[ElfObjectSections::Bss].address, 0x20000100u);
  EXPECT_TRUE(s[ElfObjectSections::Bss].bytes.empty());

  // Every prefix is refused at open or fails the relocation; none crashes.
  RelocationWorld w;
  for (std::size_t n = 0; n < good.size(); ++n) {
    ElfImageReader p;
    p.OpenBytes(std::vector<std::uint8_t>(good.begin(), good.begin() + n));
    const int rc = w.Relocate(p);
    EXPECT_TRUE(rc == 35246 || rc == 35037) << n << ": " << rc;
  }
  struct Case {
    const char* what;
    std::size_t at;
    std::uint32_t value;
    int bytes;
  };
  const std::uint32_t shoff = GetLe32(good, 32);
  const Case damaged[] = {
      {"64-bit class", 4, 2, 1},
      {"big-endian", 5, 2, 1},
      {"no section headers", 48, 0, 2},
      {"name table index beyond the table", 50, 200, 2},
      {".text size of 4 GiB", shoff + 40 + 20, 0xFFFFFFF0u, 4},
      {".text offset beyond the file", shoff + 40 + 16, 0x7FFFFFF0u, 4},
      {".symtab size beyond the file", shoff + 5 * 40 + 20, 0x10000000u, 4},
      {".strtab beyond the file, though typed as taking no bytes", shoff + 6 * 40 + 16, 0x7FFFFF00u, 4},
      {"section name offset beyond its table", shoff + 40, 0x10000, 4},
  };
  for (const Case& c : damaged) {
    std::vector<std::uint8_t> bad = good;
    PutLe(bad, c.at, c.value, c.bytes);
    if (std::string(c.what).find("typed") != std::string::npos) PutLe(bad, shoff + 6 * 40 + 4, 8, 4);  // SHT_NOBITS
    ElfImageReader p;
    p.OpenBytes(bad);
    EXPECT_EQ(p.LastError(), 35246) << c.what;
  }
  ElfImageReader missing;
  missing.Open("/nonexistent/app1.elf");
  EXPECT_EQ(missing.LastError(), 35246);
  missing.Close();
  EXPECT_EQ(missing.LastError(), 0);
}

// ---- objects the cross toolchain makes ----

TEST(CrossElfRelocation, RelocatableLinkAgainstFirmwareSymbols) {
  if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
  orvtest::ScratchFolder dir("cross_elf");
  const std::string d = dir.slash();
  dir.Write("app.c",
            "extern void fw_service(int); extern int fw_counter; extern void* memcpy(void*, const void*, unsigned);\n"
            "static int hidden; int shared[4]; static const char msg[] = \"orvanta\";\n"
            "void (*const handler)(int) = fw_service;\n"
            "static void local_step(void) { hidden += fw_counter; }\n"
            "void resource__init(void) { local_step(); fw_service(hidden); memcpy(shared, msg, 4); }\n"
            "__attribute__((section(\".orv_startup\"))) void orv_app_startup(void) { resource__init(); }\n");
  dir.Write("app.ld",
            "MEMORY { ROM (rx) : ORIGIN = 0x00012900, LENGTH = 0x4000\n RAM (rwx) : ORIGIN = 0x20001000, LENGTH = 0x1000 }\n"
            "SECTIONS { .text : { *(.orv_startup) *(.text*) *(.rodata*) } > ROM\n .data : { *(.data*) } > RAM\n"
            " .bss : { __glob_ram = .; _sbss = .; *(.bss*) *(COMMON) _ebss = .; } > RAM\n"
            " /DISCARD/ : { *(.comment) *(.ARM.exidx*) *(.ARM.attributes) } }\n");
  std::string log;
  const auto in = [&](const char* name) { return orvtest::ShellWord(d + name); };
  ASSERT_EQ(orvtest::RunLogged("arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -Os -std=c99 -ffreestanding -fno-common "
                               "-fno-optimize-sibling-calls -Wall -c " + in("app.c") + " -o " + in("app.o"), log), 0) << log;
  ASSERT_EQ(orvtest::RunLogged("arm-none-eabi-ld -r -T " + in("app.ld") + " -Map " + in("app.map") + " " + in("app.o") +
                                   " -o " + in("app.elf"), log), 0) << log;
  ASSERT_EQ(orvtest::RunLogged(orvtest::ShellWord(ORV_SYMMAP_EXE) + " -m " + in("app.map") + " -f " + in("app.fsy") +
                                   " -o " + in("app.osy"), log), 0) << log;
  TStringList functions, objects, fwFunctions, fwObjects;
  functions.LoadFromFile(d + "app.fsy");
  objects.LoadFromFile(d + "app.osy");
  fwFunctions.Add("fw_service = 0x00000450 20");
  fwFunctions.Add("memcpy = 0x00000400 24");
  fwObjects.Add("fw_counter = 0x20000010 4");
  int error = 0;
  FirmwareSymbolTables* fw = CreateFirmwareSymbolTables(&fwFunctions, &fwObjects, error);
  ASSERT_NE(fw, nullptr);

  const std::uint32_t code = static_cast<std::uint32_t>(FindSymbolAddress(&functions, "orv_app_startup"));
  ASSERT_EQ(code, 0x12900u);
  ElfImageReader r;
  r.Open(d + "app.elf");
  ASSERT_EQ(r.LastError(), 0);
  EXPECT_EQ(r.Sections()[ElfObjectSections::Text].address, code);
  EXPECT_EQ(r.Sections()[ElfObjectSections::Data].size, 0u);
  const std::vector<std::uint8_t> before = r.Sections()[ElfObjectSections::Text].bytes;
  ASSERT_EQ(r.Relocate(code, 0x20001000, fw, &functions, &objects), 0);
  std::vector<std::uint8_t> image;
  ASSERT_EQ(r.CopyImage(image), 0);
  {  // looking every reference up again gives the same image
    ElfImageReader again;
    again.ResolveOncePerSymbol = false;
    again.Open(d + "app.elf");
    ASSERT_EQ(again.Relocate(code, 0x20001000, fw, &functions, &objects), 0);
    std::vector<std::uint8_t> same;
    ASSERT_EQ(again.CopyImage(same), 0);
    EXPECT_EQ(same, image);
  }

  // Every relocation readelf lists is patched as S + A (+1 for functions)
  // or as a BL that reaches its target.
  ASSERT_EQ(orvtest::RunLogged("arm-none-eabi-readelf -rsW " + in("app.elf"), log), 0);
  std::map<std::string, std::uint32_t> expected = {{"fw_service", 0x450}, {"memcpy", 0x400}, {"fw_counter", 0x20000010}};
  const auto app = [&](const char* n, const TStringList& l) { return static_cast<std::uint32_t>(FindSymbolAddress(&l, n)); };
  expected["resource__init"] = app("resource__init", functions);
  std::istringstream lines(log);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    std::istringstream f(line);
    std::string offset, info, type, value, name;
    if (!(f >> offset >> info >> type) || type.rfind("R_ARM_", 0) != 0) continue;
    f >> value >> name;
    const std::uint32_t at = static_cast<std::uint32_t>(std::stoul(offset, nullptr, 16));
    ++count;
    EXPECT_TRUE(type == "R_ARM_ABS32" || type == "R_ARM_THM_CALL") << line;
    if (type == "R_ARM_THM_CALL") {
      const std::uint32_t target = code + at + static_cast<std::uint32_t>(BlOffset(image, at)) + 4;
      if (expected.count(name)) EXPECT_EQ(target, expected[name]) << line;
      else EXPECT_GE(target, code) << line;  // a local call stays in the image
    } else if (name == "fw_service") {
      EXPECT_EQ(GetLe32(image, at), 0x451u) << line;
    } else if (name == ".bss") {
      EXPECT_EQ(GetLe32(image, at), r.Sections()[ElfObjectSections::Bss].address + GetLe32(before, at)) << line;
    } else if (name == "fw_counter") {
      EXPECT_EQ(GetLe32(image, at), 0x20000010u + GetLe32(before, at)) << line;
    }
  }
  EXPECT_GE(count, 4);
  FreeFirmwareSymbolTables(fw);
}

}  // namespace
