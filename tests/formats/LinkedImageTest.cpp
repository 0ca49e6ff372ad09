/*
 * Completes an image header after linking and hands over the relocated image, with the map tool
 * and the ELF file replaced by fakes. LoadLinkedImage derives the .elf and .map paths from the
 * source path, takes the symbol lists from the map and writes the addresses it finds into the
 * header. It then relocates, copies the image and completes the header with its CRC, count, size
 * and checksum. The tests break one step at a time and read from the header, the image and the bss
 * size how far the work had gone.
 */
#include "formats/AppImageHeader.h"
#include "formats/LinkedImage.h"
#include "items/Checksums.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>

namespace {

// The map as a table of names; each extraction is counted and may fail.
class TFakeMap : public IMapSymbols {
 public:
  // The odd startup address is intended to be odd: it must reach the header unchanged, with its
  // lowest bit.
  std::map<AnsiString, std::uint32_t> functions{{"orv_app_startup", 0x08010101}, {"resource__", 0x08010200}};
  std::map<AnsiString, std::uint32_t> objects{{"_sbss", 0x20001000}, {"_ebss", 0x20001400}, {"__glob_ram", 0x20000800}};
  std::vector<int> results;  // per extraction, 0 when the list runs out
  int extractions = 0;
  AnsiString mapPath;

  int Extract(const AnsiString& path, std::vector<AnsiString>& f, std::vector<AnsiString>& o) override {
    mapPath = path;
    const int r = extractions < static_cast<int>(results.size()) ? results[extractions] : 0;
    ++extractions;
    // A failing extraction leaves both lists empty, so nothing can be looked up afterwards.
    if (r) return r;
    // These lines are only carried along and compared as text. Find takes the address from the
    // tables, so the digits are not parsed here.
    for (auto& [n, a] : functions) f.push_back(n + " = 0x" + std::to_string(a) + " 4");
    for (auto& [n, a] : objects) o.push_back(n + " = 0x" + std::to_string(a) + " 4");
    return 0;
  }
  // A name counts as found only if the list passed in holds it, so looking up a function among the
  // objects fails as it should. 0xFFFFFFFF means not found.
  std::uint32_t Find(const std::vector<AnsiString>& list, const AnsiString& name) override {
    for (const AnsiString& line : list)
      if (line.substr(0, line.find(" = ")) == name) {
        auto& table = functions.count(name) ? functions : objects;
        return table.at(name);
      }
    return 0xFFFFFFFFu;
  }
};

class TFakeRelocator : public IImageRelocator {
 public:
  AnsiString elfPath;
  int relocateResult = 0;
  bool relocated = false;
  // 123456789 is the customary check input for CRCs, so the expected programCrc can be verified
  // independently.
  std::vector<std::uint8_t> image{'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  std::uint32_t code = 0, data = 0;

  void Open(const AnsiString& path) override { elfPath = path; }
  int Relocate(std::uint32_t c, std::uint32_t d, const FirmwareSymbolTables*, const std::vector<AnsiString>&,
               const std::vector<AnsiString>&) override {
    relocated = true;
    code = c;
    data = d;
    return relocateResult;
  }
  int CopyImage(std::vector<std::uint8_t>& out) override {
    // A failed relocation makes the copy fail as well, and `out` is left alone.
    if (relocateResult) return relocateResult;
    out = image;
    return 0;
  }
};

class LinkedImageTest : public ::testing::Test {
 protected:
  TFakeMap map;
  TFakeRelocator elf;
  AppImageHeader header{};
  // The 0xAA byte here and the -7 below are markers: if they are still there after a call, the
  // call did not write to the image or the bss size.
  std::vector<std::uint8_t> image{0xAA};
  std::int32_t bss = -7;
  LinkMapSymbols symbols;

  int Load() {
    return LoadLinkedImage("/b/app.c", 0x08010100, 0x20000000, nullptr, header, image, bss, elf, map, &symbols);
  }
  bool CheckVerifies() const {
    // Complementing ByteSumChecksum gives back the plain byte sum of the 254 bytes after the
    // checksum field; together with the stored checksum it must be 0xFFFF.
    const std::uint16_t sum = static_cast<std::uint16_t>(~ByteSumChecksum(header.Bytes() + 2, 254));
    return static_cast<std::uint16_t>(sum + header.headerChecksum) == 0xFFFF;
  }
};

TEST_F(LinkedImageTest, CompletesTheHeaderAndHandsOverTheImage) {
  ASSERT_TRUE(header.appName.Set("RES1"));
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(elf.elfPath, "/b/app.elf");
  EXPECT_EQ(map.mapPath, "/b/app.map");
  // The map tool ran once, and its lists go on to the code file.
  EXPECT_EQ(map.extractions, 1);
  EXPECT_EQ(symbols.Functions, (std::vector<AnsiString>{"orv_app_startup = 0x134283521 4", "resource__ = 0x134283776 4"}));
  EXPECT_EQ(symbols.Objects.size(), 3u);
  EXPECT_EQ(elf.code, 0x08010100u);
  EXPECT_EQ(elf.data, 0x20000000u);
  // The bss size is the distance between the two symbols: 0x20001400 - 0x20001000 = 0x400.
  EXPECT_EQ(bss, 0x400);
  EXPECT_EQ(image, elf.image);
  EXPECT_EQ(header.programCrc, 0x0000374Bu);
  EXPECT_EQ(header.globRamAddr, 0x20000800u);
  EXPECT_EQ(header.startupAddr, 0x08010101u);
  EXPECT_EQ(header.resourceAddr, 0x08010200u);
  EXPECT_EQ(header.imageCount, 1);
  EXPECT_EQ(header.headerSize, 256);
  // The name set before the call is still in place: completing the header adds to it and does not
  // start it anew.
  EXPECT_EQ(header.Bytes()[8], 'R');
  EXPECT_TRUE(CheckVerifies());
  // A second completion counts again and its check covers the new count.
  ASSERT_EQ(Load(), 0);
  EXPECT_EQ(header.imageCount, 2);
  EXPECT_TRUE(CheckVerifies());

  elf.image.clear();
  ASSERT_EQ(Load(), 0);
  EXPECT_TRUE(image.empty());
  // An empty image is no failure; its CRC is the starting value 0xFFFF.
  EXPECT_EQ(header.programCrc, 0x0000FFFFu);
}

// The header shows the order of the lookups: the bss bounds first, then __glob_ram, then
// orv_app_startup. The missing symbol leaves 0xFFFFFFFF in its field and the fields after it stay
// 0. Relocation has not begun in any of these cases.
TEST_F(LinkedImageTest, MissingSymbolsStopWhereTheyAreNeeded) {
  struct Case {
    const char* missing;
    bool function;
    std::uint32_t globRam, startup;
    bool relocated;
  } cases[] = {
      {"_ebss", false, 0, 0, false},
      {"_sbss", false, 0, 0, false},
      {"__glob_ram", false, 0xFFFFFFFF, 0, false},
      {"orv_app_startup", true, 0x20000800, 0xFFFFFFFF, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.missing);
    TFakeMap m;
    (c.function ? m.functions : m.objects).erase(c.missing);
    map = m;
    elf = TFakeRelocator();
    header = AppImageHeader{};
    image = {0xAA};
    bss = -7;
    EXPECT_EQ(Load(), 35150);
    // The bss size is written even when one of its bounds is missing, so a caller must not use it
    // after an error.
    EXPECT_NE(bss, -7);
    EXPECT_EQ(header.globRamAddr, c.globRam);
    EXPECT_EQ(header.startupAddr, c.startup);
    EXPECT_EQ(elf.relocated, c.relocated);
    EXPECT_EQ(image, std::vector<std::uint8_t>{0xAA});
    EXPECT_EQ(header.headerChecksum, 0);
  }
}

// This symbol is different: its absence is reported with its own code, yet the header is completed
// with a valid checksum and the image is handed over.
TEST_F(LinkedImageTest, ResourceMissingStillCompletesTheHeader) {
  map.functions.erase("resource__");
  EXPECT_EQ(Load(), 35148);
  EXPECT_EQ(header.resourceAddr, 0xFFFFFFFFu);
  EXPECT_EQ(header.imageCount, 1);
  EXPECT_EQ(header.headerSize, 256);
  EXPECT_TRUE(CheckVerifies());
  EXPECT_EQ(image, elf.image);
}

TEST_F(LinkedImageTest, ToolAndRelocationFailuresPassThrough) {
  map.results = {-5};
  EXPECT_EQ(Load(), -5);
  EXPECT_EQ(bss, -7);
  EXPECT_FALSE(elf.relocated);

  EXPECT_TRUE(symbols.Functions.empty());

  map = TFakeMap();
  header = AppImageHeader{};
  image = {0xAA};
  elf.relocateResult = 35246;
  EXPECT_EQ(Load(), 35246);
  // Relocation comes after the address lookups, so the startup address is already set when it
  // fails, while the image and the count are untouched.
  EXPECT_EQ(header.startupAddr, 0x08010101u);
  EXPECT_EQ(image, std::vector<std::uint8_t>{0xAA});
  EXPECT_EQ(header.imageCount, 0);
}

}  // namespace
