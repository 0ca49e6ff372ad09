#include "compiler/target/elf/ElfImageReader.h"

#include "compiler/target/symbols/FirmwareSymbolTables.h"
#include "formats/SymbolFiles.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <algorithm>
#include <cstring>

#include <iterator>

namespace {

constexpr int kElfAccessFailed = 35246;
constexpr int kRelocationError = 35037;
constexpr int kSymbolUndefined = 35038;
constexpr int kUnknownRelocation = 35040;
constexpr int kBadRelocationAddress = 35041;

constexpr std::uint32_t R_ARM_ABS32 = 2;
constexpr std::uint32_t R_ARM_THM_CALL = 10;
constexpr std::uint8_t STT_NOTYPE = 0;
constexpr std::uint8_t STT_OBJECT = 1;
constexpr std::uint8_t STT_FUNC = 2;
constexpr std::uint8_t STB_LOCAL = 0;

constexpr std::uint32_t kHeaderSize = 52;
constexpr std::uint32_t kSectionHeaderSize = 40;
constexpr std::uint32_t kSymbolSize = 16;

using Row = ElfObjectSections::Row;

struct RowName {
  Row row;
  const char* name;
};
constexpr RowName kRowNames[] = {
    {ElfObjectSections::Text, ".text"},         {ElfObjectSections::RelText, ".rel.text"},
    {ElfObjectSections::RelaText, ".rela.text"}, {ElfObjectSections::Data, ".data"},
    {ElfObjectSections::RelData, ".rel.data"},   {ElfObjectSections::RelaData, ".rela.data"},
    {ElfObjectSections::Rodata, ".rodata"},     {ElfObjectSections::RelRodata, ".rel.rodata"},
    {ElfObjectSections::RelaRodata, ".rela.rodata"}, {ElfObjectSections::Symtab, ".symtab"},
    {ElfObjectSections::Strtab, ".strtab"},     {ElfObjectSections::Bss, ".bss"},
};

std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

int SectionResultToMessage(int result) {
  switch (result) {
    case 0: return 0;
    case 5: return kSymbolUndefined;
    case 10: return kUnknownRelocation;
    case 14: return kBadRelocationAddress;
    default: return kRelocationError;  // 6 and 12
  }
}

}  // namespace

int ApplyRelocation(std::uint8_t* place, std::uint32_t placeAddress, std::uint32_t type, std::uint32_t S,
                    std::uint8_t symbolType) {
  if (type == R_ARM_ABS32) {
    std::uint32_t value = S + Le32(place);
    if (symbolType == STT_FUNC) value |= 1;
    Put32(place, value);
    return 0;
  }
  if (type != R_ARM_THM_CALL) return 10;
  const std::uint16_t h1 = Le16(place);
  const std::uint16_t h2 = Le16(place + 2);
  const std::uint32_t sign = (h1 >> 10) & 1;
  const std::uint32_t i1 = ~((h2 >> 13) ^ sign) & 1;
  const std::uint32_t i2 = ~((h2 >> 11) ^ sign) & 1;
  std::uint32_t a = (sign << 24) | (i1 << 23) | (i2 << 22) | ((h1 & 0x3FFu) << 12) | ((h2 & 0x7FFu) << 1);
  if (sign) a |= 0xFE000000u;
  const std::int64_t x = static_cast<std::int64_t>(S) + static_cast<std::int32_t>(a) - static_cast<std::int64_t>(placeAddress);
  // A BL reaches 16 MiB either way; beyond that the cut bits would branch
  // somewhere else entirely.
  if (x < -(std::int64_t(1) << 24) || x > (std::int64_t(1) << 24) - 2) return 14;
  const std::uint32_t ux = static_cast<std::uint32_t>(x);
  const std::uint32_t s = (ux >> 24) & 1;
  const std::uint32_t j1 = (~(ux >> 23) & 1) ^ s;
  const std::uint32_t j2 = (~(ux >> 22) & 1) ^ s;
  Put16(place, static_cast<std::uint16_t>((h1 & 0xF800u) | (s << 10) | ((ux >> 12) & 0x3FFu)));
  Put16(place + 2, static_cast<std::uint16_t>((h2 & 0xD000u) | (j1 << 13) | (j2 << 11) | ((ux >> 1) & 0x7FFu)));
  return 0;
}

ElfImageReader::~ElfImageReader() { Close(); }

void ElfImageReader::Close() {
  file_.clear();
  file_.shrink_to_fit();
  open_ = false;
  sections_ = ElfObjectSections();
  lastError_ = 0;
  reportedUndefined_.clear();
}

void ElfImageReader::Open(const AnsiString& path) {
  Close();
  std::string bytes;
  if (!ReadFileBytes(path, bytes)) {
    lastError_ = kElfAccessFailed;
    return;
  }
  file_.assign(bytes.begin(), bytes.end());
  open_ = true;
  Load();
}

void ElfImageReader::OpenBytes(std::vector<std::uint8_t> bytes) {
  Close();
  file_ = std::move(bytes);
  open_ = true;
  Load();
}

void ElfImageReader::Load() {
  if (ReadSectionTable(sections_) != kElfTableOk) {
    lastError_ = kElfAccessFailed;
    return;
  }
  // Every extent was checked against the file, so the copies below are whole.
  for (Row r : {ElfObjectSections::Text, ElfObjectSections::Rodata, ElfObjectSections::Data}) {
    ElfSectionEntry& e = sections_[r];
    if (e.size == 0) continue;
    e.bytes.assign(file_.begin() + e.offset, file_.begin() + e.offset + e.size);
  }
}

int ElfImageReader::ReadAt(void* buffer, std::uint32_t count, std::int64_t offset) {
  if (lastError_ != 0 || !open_) return -1;
  if (offset < 0) return 0;
  if (static_cast<std::uint64_t>(offset) >= file_.size()) return -1;
  const std::size_t n = std::min<std::uint64_t>(count, file_.size() - static_cast<std::uint64_t>(offset));
  std::memcpy(buffer, file_.data() + offset, n);
  return static_cast<int>(n);
}

int ElfImageReader::ReadSectionTable(ElfObjectSections& sections) {
  sections = ElfObjectSections();
  std::uint8_t h[kHeaderSize];
  if (ReadAt(h, kHeaderSize, 0) < static_cast<int>(kHeaderSize)) return kElfReadFailed;
  static const std::uint8_t ident[7] = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  if (std::memcmp(h, ident, sizeof ident) != 0) return kElfBadIdentification;
  const std::uint64_t shoff = Le32(h + 32);
  const std::uint64_t shentsize = Le16(h + 46);
  const std::uint32_t shnum = Le16(h + 48);
  const std::uint32_t shstrndx = Le16(h + 50);
  const std::uint64_t fileSize = file_.size();

  std::uint8_t sh[kSectionHeaderSize];
  const auto readHeader = [&](std::uint32_t i) {
    return ReadAt(sh, kSectionHeaderSize, static_cast<std::int64_t>(shoff + i * shentsize)) ==
           static_cast<int>(kSectionHeaderSize);
  };
  if (shnum > 0) {
    if (shstrndx >= shnum || !readHeader(shstrndx)) return kElfReadFailed;
  }
  const std::uint64_t namesOffset = shnum > 0 ? Le32(sh + 16) : 0;
  const std::uint64_t namesSize = shnum > 0 ? Le32(sh + 20) : 0;
  if (namesOffset + namesSize > fileSize) return kElfSectionOutsideFile;

  for (std::uint32_t i = 0; i < shnum; ++i) {
    if (!readHeader(i)) return kElfReadFailed;
    const std::uint32_t nameOffset = Le32(sh + 0);
    if (nameOffset >= namesSize) return kElfReadFailed;
    // The whole name: a section whose name merely begins like one of ours
    // (.text.startup, .data.rel.ro) is another section.
    const char* name = reinterpret_cast<const char*>(file_.data() + namesOffset + nameOffset);
    const std::size_t room = namesSize - nameOffset;
    const std::size_t length = strnlen(name, room);
    if (length == room) return kElfReadFailed;
    for (const RowName& rn : kRowNames) {
      if (std::strlen(rn.name) != length || std::memcmp(rn.name, name, length) != 0) continue;
      ElfSectionEntry& e = sections[rn.row];
      e.offset = Le32(sh + 16);
      e.size = Le32(sh + 20);
      e.index = i;
      e.address = Le32(sh + 12);
      // .bss occupies no file bytes; everything else is read from the file
      // and must lie inside it, whatever type its header claims.
      if (rn.row != ElfObjectSections::Bss && static_cast<std::uint64_t>(e.offset) + e.size > fileSize)
        return kElfSectionOutsideFile;
      break;
    }
  }
  if (sections[ElfObjectSections::Symtab].size == 0) return kElfNoSymtab;
  if (sections[ElfObjectSections::Strtab].size == 0) return kElfNoStrtab;
  if (sections[ElfObjectSections::Text].size == 0) return kElfNoText;
  return kElfTableOk;
}

int ElfImageReader::RelocateSection(std::vector<std::uint8_t>& target, std::uint32_t placeBase,
                                    std::uint32_t codeAddress, std::uint32_t relocationOffset,
                                    std::uint32_t relocationSize, std::uint32_t entrySize,
                                    const TStrings* functionList, const TStrings* objectList,
                                    const FirmwareSymbolTables* tables) {
  const ElfSectionEntry& symtab = sections_[ElfObjectSections::Symtab];
  const ElfSectionEntry& strtab = sections_[ElfObjectSections::Strtab];
  if (resolved_.size() != symtab.size / kSymbolSize) resolved_.assign(symtab.size / kSymbolSize, ResolvedSymbol());
  int deferred = 0;
  const std::uint64_t end = static_cast<std::uint64_t>(relocationOffset) + relocationSize;
  for (std::uint64_t pos = relocationOffset; pos < end; pos += entrySize) {
    std::uint8_t entry[12];
    if (pos + entrySize > end || ReadAt(entry, entrySize, static_cast<std::int64_t>(pos)) != static_cast<int>(entrySize))
      return 12;
    const std::uint32_t rOffset = Le32(entry);
    const std::uint32_t rInfo = Le32(entry + 4);
    const std::uint32_t symIndex = rInfo >> 8;
    const std::uint32_t type = rInfo & 0xFF;

    std::uint8_t sym[kSymbolSize];
    if (static_cast<std::uint64_t>(symIndex) * kSymbolSize + kSymbolSize > symtab.size) return 12;
    if (ReadAt(sym, kSymbolSize, static_cast<std::int64_t>(symtab.offset) + std::int64_t(symIndex) * kSymbolSize) !=
        static_cast<int>(kSymbolSize))
      return 12;
    const std::uint32_t stName = Le32(sym);
    const std::uint32_t stValue = Le32(sym + 4);
    const std::uint32_t stSize = Le32(sym + 8);
    (void)stSize;
    const std::uint8_t stInfo = sym[12];
    const std::uint16_t stShndx = Le16(sym + 14);
    std::uint8_t symType = stInfo & 0x0F;
    std::uint32_t S = 0;

    // A local symbol defined here (a label the compiler gave a constant
    // kept beside the code, as .LC0) is a place in its section, as a
    // section symbol is: no other object can define it.
    const bool localHere = (stInfo >> 4) == STB_LOCAL && stShndx != 0 && stShndx < 0xFF00;
    if (stName != 0 && !localHere) {
      ResolvedSymbol& cached = resolved_[symIndex];
      if (!cached.known || !ResolveOncePerSymbol) {
        if (stName >= strtab.size) return 12;
        // The whole name, however long: two names that only differ late are
        // two symbols.
        const char* p = reinterpret_cast<const char*>(file_.data() + strtab.offset + stName);
        const std::size_t room = strtab.size - stName;
        const std::size_t length = strnlen(p, room);
        if (length == room) return 12;
        const AnsiString name(p, length);
        std::uint32_t v = 0;
        std::int32_t found = FindSymbolAddress(functionList, name);
        if (found != -1) {
          v = static_cast<std::uint32_t>(found);
          if (symType == STT_NOTYPE) symType = STT_FUNC;
        } else if ((found = FindSymbolAddress(objectList, name)) != -1) {
          v = static_cast<std::uint32_t>(found);
          if (symType == STT_NOTYPE) symType = STT_OBJECT;
        } else if ((v = FindFunctionSymbol(name.c_str(), tables)) != 0) {
          symType |= STT_FUNC;
        } else {
          v = FindDataOrFunctionSymbol(name.c_str(), tables);
          symType |= STT_OBJECT;
        }
        if (v == 0 && std::find(reportedUndefined_.begin(), reportedUndefined_.end(), name) == reportedUndefined_.end()) {
          reportedUndefined_.push_back(name);
          if (OnUndefinedSymbol) OnUndefinedSymbol(name);
        }
        cached = {true, v != 0, symType, v};
      }
      symType = cached.type;
      S = cached.value;
      if (!cached.defined) {
        // Patching with 0 would make a call from flash "out of reach" and
        // hide the missing name behind 35041; the image is refused anyway.
        if (static_cast<std::uint64_t>(rOffset) + 4 > target.size()) return 14;
        deferred = 5;
        continue;
      }
    } else {
      // A section symbol (or another local one) stands for a place in the
      // section it names, which runs at that section's own address.
      const ElfSectionEntry& text = sections_[ElfObjectSections::Text];
      const ElfSectionEntry& data = sections_[ElfObjectSections::Data];
      const ElfSectionEntry& rodata = sections_[ElfObjectSections::Rodata];
      const ElfSectionEntry& bss = sections_[ElfObjectSections::Bss];
      std::uint32_t base = 0;
      if (stShndx == text.index) base = codeAddress;
      else if (bss.size != 0 && stShndx == bss.index) base = bss.address;
      else if (data.size != 0 && stShndx == data.index) base = data.address;
      else if (rodata.size != 0 && stShndx == rodata.index) base = rodata.address;
      else return 6;
      S = (stInfo >> 4) == STB_LOCAL ? base + stValue : 0;
    }
    if (entrySize == 12) S += Le32(entry + 8);
    if (static_cast<std::uint64_t>(rOffset) + 4 > target.size()) return 14;
    const int rc = ApplyRelocation(target.data() + rOffset, placeBase + rOffset, type, S, symType);
    if (rc != 0) return rc;
  }
  return deferred;
}

int ElfImageReader::Relocate(std::uint32_t codeAddress, std::uint32_t dataAddress, const FirmwareSymbolTables* tables,
                             const TStrings* functionList, const TStrings* objectList) {
  (void)dataAddress;
  if (lastError_ != 0) return lastError_;
  reportedUndefined_.clear();
  resolved_.assign(sections_[ElfObjectSections::Symtab].size / kSymbolSize, ResolvedSymbol());
  // Only .text reaches the image: initialised data would silently never
  // reach the device.
  if (sections_[ElfObjectSections::Data].size != 0) {
    lastError_ = kRelocationError;
    return lastError_;
  }
  struct Pass {
    Row relocations;
    std::uint32_t entrySize;
    Row target;
  };
  static const Pass passes[] = {
      {ElfObjectSections::RelText, 8, ElfObjectSections::Text},
      {ElfObjectSections::RelaText, 12, ElfObjectSections::Text},
      {ElfObjectSections::RelRodata, 8, ElfObjectSections::Rodata},
      {ElfObjectSections::RelaRodata, 12, ElfObjectSections::Rodata},
      {ElfObjectSections::RelData, 8, ElfObjectSections::Data},
      {ElfObjectSections::RelaData, 12, ElfObjectSections::Data},
  };
  for (const Pass& pass : passes) {
    ElfSectionEntry& target = sections_[pass.target];
    if (target.bytes.empty()) continue;
    const ElfSectionEntry& rel = sections_[pass.relocations];
    if (rel.size == 0) continue;
    const std::uint32_t placeBase = pass.target == ElfObjectSections::Text ? codeAddress : target.address;
    const int rc = RelocateSection(target.bytes, placeBase, codeAddress, rel.offset, rel.size, pass.entrySize,
                                   functionList, objectList, tables);
    if (rc != 0) lastError_ = SectionResultToMessage(rc);
  }
  return lastError_;
}

int ElfImageReader::Relocate(std::uint32_t codeAddress, std::uint32_t dataAddress, const FirmwareSymbolTables* tables,
                             const std::vector<AnsiString>& functions, const std::vector<AnsiString>& objects) {
  TStringList functionList, objectList;
  for (const AnsiString& line : functions) functionList.Add(line);
  for (const AnsiString& line : objects) objectList.Add(line);
  return Relocate(codeAddress, dataAddress, tables, &functionList, &objectList);
}

int ElfImageReader::CopyImage(std::vector<std::uint8_t>& image) {
  if (lastError_ != 0) return lastError_;
  image = sections_[ElfObjectSections::Text].bytes;
  return 0;
}
