// Reader of the application's relocatable ELF32 (little-endian) object: the
// sections the relocation needs, the relocation against the application's
// and the firmware's symbols, and the relocated code as the image.
#pragma once

#include "formats/LinkedImage.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TStrings;
struct FirmwareSymbolTables;

struct ElfSectionEntry {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t index = 0;    // position in the section header table
  std::uint32_t address = 0;  // sh_addr, recorded for the sections placed in memory
  std::vector<std::uint8_t> bytes;  // loaded: .text always, .rodata and .data when not empty
};

struct ElfObjectSections {
  enum Row { Text, RelText, RelaText, Data, RelData, RelaData, Rodata, RelRodata, RelaRodata, Symtab, Strtab, Bss, RowCount };
  ElfSectionEntry rows[RowCount];
  ElfSectionEntry& operator[](Row r) { return rows[r]; }
  const ElfSectionEntry& operator[](Row r) const { return rows[r]; }
};

// The section-table results; Open turns any of them into 35246.
enum ElfTableResult {
  kElfTableOk = 0,
  kElfBadIdentification = 1,
  kElfNoSymtab = 2,
  kElfNoStrtab = 3,
  kElfNoText = 4,
  kElfSectionOutsideFile = 5,
  kElfReadFailed = 12,
};

// Patches one place; 0, 10 (a type other than R_ARM_ABS32 and
// R_ARM_THM_CALL) or 14 (a call beyond the BL's reach).
int ApplyRelocation(std::uint8_t* place, std::uint32_t placeAddress, std::uint32_t type, std::uint32_t S,
                    std::uint8_t symbolType);

class ElfImageReader : public IImageRelocator {
 public:
  ElfImageReader() = default;
  ~ElfImageReader() override;
  ElfImageReader(const ElfImageReader&) = delete;
  ElfImageReader& operator=(const ElfImageReader&) = delete;

  // Reads the file and loads its sections; the outcome is LastError (0 or 35246).
  void Open(const AnsiString& path) override;
  // The same over bytes in memory.
  void OpenBytes(std::vector<std::uint8_t> bytes);
  // Forgets the file and the sections and clears LastError.
  void Close();

  // Fills `sections` from the file read so far; an ElfTableResult.
  int ReadSectionTable(ElfObjectSections& sections);
  // Up to `count` bytes at `offset`: their number, 0 for a negative offset,
  // -1 while LastError is set or past the end of the file.
  int ReadAt(void* buffer, std::uint32_t count, std::int64_t offset);

  // Patches the loaded sections for their run addresses: `codeAddress` is
  // where .text runs; the other sections run where the link placed them.
  // Named symbols come from the application's lists, then the firmware's
  // tables. 0 or 35037/35038/35040/35041, also left in LastError.
  int Relocate(std::uint32_t codeAddress, std::uint32_t dataAddress, const FirmwareSymbolTables* tables,
               const TStrings* functionList, const TStrings* objectList);
  // One relocation section over one loaded target: 0, 5, 6, 10, 12 or 14.
  int RelocateSection(std::vector<std::uint8_t>& target, std::uint32_t placeBase, std::uint32_t codeAddress,
                      std::uint32_t relocationOffset, std::uint32_t relocationSize, std::uint32_t entrySize,
                      const TStrings* functionList, const TStrings* objectList, const FirmwareSymbolTables* tables);
  // The same with the lists as the link's map symbols hand them over.
  int Relocate(std::uint32_t codeAddress, std::uint32_t dataAddress, const FirmwareSymbolTables* tables,
               const std::vector<AnsiString>& functions, const std::vector<AnsiString>& objects) override;
  // A copy of the (relocated) .text; LastError when it is set.
  int CopyImage(std::vector<std::uint8_t>& image) override;

  int LastError() const { return lastError_; }
  const ElfObjectSections& Sections() const { return sections_; }

  // Off, every reference looks its name up again (the slower form, kept to
  // measure the other against and to check both agree).
  bool ResolveOncePerSymbol = true;

  // Each undefined name once per Relocate; the build turns it into a compile message.
  std::function<void(const AnsiString& name)> OnUndefinedSymbol;

 private:
  void Load();

  std::vector<std::uint8_t> file_;
  bool open_ = false;
  ElfObjectSections sections_;
  int lastError_ = 0;
  std::vector<std::string> reportedUndefined_;
  // A named symbol resolves the same way at every reference: once per Relocate.
  struct ResolvedSymbol {
    bool known = false;
    bool defined = false;
    std::uint8_t type = 0;
    std::uint32_t value = 0;
  };
  std::vector<ResolvedSymbol> resolved_;
};
