// An application ELF object as the build reads it back after the link, then
// relocated against fixed application lists and firmware tables.
#include "FuzzSupport.h"

#include "compiler/target/elf/ElfImageReader.h"
#include "compiler/target/symbols/FirmwareSymbolTables.h"
#include "sys/StringList.h"

#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 1 << 20) return 0;
  // The lists and tables are built on the first input and reused by every later one, so each run
  // relocates against the same symbols.
  static TStringList* functions = [] {
    auto* l = new TStringList();
    l->Add("orv_app_startup = 0x08012900 8");
    l->Add("resource__ = 0x08012930 8");
    return l;
  }();
  static TStringList* objects = [] {
    auto* l = new TStringList();
    l->Add("__glob_ram = 0x20001000 4");
    return l;
  }();
  // f and o end with this lambda; only the returned tables live on.
  static FirmwareSymbolTables* firmware = [] {
    TStringList f, o;
    f.Add("memcpy = 0x08000100 24");
    o.Add("__section_time = 0x20000010 8");
    int error = 0;
    return CreateFirmwareSymbolTables(&f, &o, error);
  }();

  ElfImageReader reader;
  reader.OpenBytes(std::vector<std::uint8_t>(data, data + size));
  const int opened = reader.LastError();
  FUZZ_CHECK(opened == 0 || opened == 35246);
  if (opened == 0) {
    // What was loaded lies inside the file.
    const ElfObjectSections& s = reader.Sections();
    FUZZ_CHECK(s[ElfObjectSections::Text].bytes.size() == s[ElfObjectSections::Text].size);
    // Widened before adding: in 32 bits, offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 and
    // pass.
    FUZZ_CHECK(static_cast<std::uint64_t>(s[ElfObjectSections::Symtab].offset) + s[ElfObjectSections::Symtab].size <= size);
  }
  // Also runs after a failed open, which must still end in one of the listed codes. Both bases
  // equal the addresses of orv_app_startup and __glob_ram above.
  const int rc = reader.Relocate(0x08012900, 0x20001000, firmware, functions, objects);
  FUZZ_CHECK(rc == 0 || rc == 35246 || rc == 35037 || rc == 35038 || rc == 35040 || rc == 35041);
  std::vector<std::uint8_t> image;
  // CopyImage has to repeat the result of Relocate, so a failed relocation cannot yield an image
  // reported as good.
  FUZZ_CHECK(reader.CopyImage(image) == rc);
  if (rc == 0) FUZZ_CHECK(image.size() == reader.Sections()[ElfObjectSections::Text].size);
  return 0;
}
