/*
 * Checks how an I/O mapping is stored as XML and how GenDocTable draws it as text. Pin fills the
 * mapping's variable list and the installed library supplies the channel class names; the drawing
 * then puts the pins whose class is among those names on the left or right side of a box. The
 * fixture gives each test a new mapping and installs its library in the global lookup, which has
 * to be cleared again when the test ends.
 */
#include "CodeItemsTestSupport.h"

#include "code_items/CustomIOMapping.h"
#include "model/DeviceLibraryLookup.h"
#include "sys/Encoding.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <utility>

namespace {

using citest::CodeItemsTest;

// A device library that knows only its channel classes.
struct ClassesOnlyLibrary : IDeviceLibraryLookup {
  std::vector<AnsiString> Classes;
  bool ChannelClassNames(std::vector<AnsiString>& names) override {
    names = Classes;
    return true;
  }
};

class IOMappingTest : public CodeItemsTest {
 protected:
  ClassesOnlyLibrary library;
  TCustomIOMapping mapping{"IO", kIOMappingType, 3};
  void SetUp() override {
    CodeItemsTest::SetUp();
    SetDeviceLibraryLookup(&library);
  }
  // The lookup points at a member of this fixture, so it is cleared before the fixture is
  // destroyed; otherwise it would be left pointing at a library that no longer exists.
  void TearDown() override {
    SetDeviceLibraryLookup(nullptr);
    CodeItemsTest::TearDown();
  }
  // `scope` picks the side: 0x1 draws the pin on the left, 0x2 on the right, both bits together on
  // the left, and neither bit leaves it out. Bit 0x80 is added for every pin.
  void Pin(const AnsiString& name, std::uint8_t scope, const AnsiString& cls, const AnsiString& desc) {
    TVarRecord* r = mapping.Vars->AddVar(name, desc, "", 0, scope | 0x80, 1, "", "", "");
    r->SetChannelClass(cls);
  }
};

// The family, the model and 24 module names (0 to 23) make the 26 attributes. They are written
// even when empty, and only under mask bit 0x10, which 0x30 has and 0x20 lacks.
TEST_F(IOMappingTest, TargetRecordIsStoredAsTwentySixAttributes) {
  std::string saved = Saved(&mapping, 0x30);
  EXPECT_TRUE(Has(saved, "family_name=\"\" model_name=\"\" module_name_0=\"\""));
  EXPECT_TRUE(Has(saved, "module_name_22=\"\" module_name_23=\"\""));
  EXPECT_FALSE(Has(Saved(&mapping, 0x20), "family_name"));
  mapping.Target.FamilyName = "Fam";
  // One byte above ASCII: after the trip through the XML it must come back as that same single
  // byte.
  mapping.Target.ModelName = "Mod\xE9";
  mapping.Target.ModuleNames[23] = "M23";
  Pin("a", 0x1, "DI", "");
  saved = Saved(&mapping, 0x30);
  TCustomIOMapping back("IO", kIOMappingType, 3);
  // A value unlike the saved one tells a target that was left alone from one that was read.
  back.Target.FamilyName = "old";
  ASSERT_EQ(LoadInto(&back, saved.substr(saved.find("<TIOMapping")), 0x20), 0);
  EXPECT_EQ(back.Target.FamilyName, "old");  // without bit 0x10 nothing is read
  ASSERT_EQ(LoadInto(&back, saved.substr(saved.find("<TIOMapping")), 0x30), 0);
  EXPECT_EQ(back.Target.FamilyName, "Fam");
  EXPECT_EQ(back.Target.ModelName, "Mod\xE9");
  EXPECT_EQ(back.Target.ModuleNames[23], "M23");
  // The same text was loaded twice into this object, yet the one pin is there once.
  EXPECT_EQ(back.Vars->Count(), 1);
  // Even with every mask bit set, the reset leaves the target as it was loaded.
  back.ResetDefaults(-1);
  EXPECT_EQ(back.Target.FamilyName, "Fam");
  EXPECT_EQ(back.GetDataBlock(0), &back.Target);
  EXPECT_TRUE(back.IsOfType(10300));
}

// Inputs and outputs are each taken in the order they were added, and row n joins the nth of both:
// Start with Lamp, Stop with Motor1, Level alone. Names are drawn in capitals. The box begins at
// column 21: 4 for the argument, 12 for the longest input description, a blank and 4 dashes.
TEST_F(IOMappingTest, DocumentationTableOfTheExample) {
  library.Classes = {"A", "B"};
  mapping.Target.FamilyName = "FAM";
  mapping.Target.ModelName = "MOD";
  Pin("Start", 0x1, "A", "Start button");
  Pin("Lamp", 0x2, "B", "Lamp");
  Pin("Stop", 0x1, "A", "Stop");
  Pin("Motor1", 0x2, "B", "Motor contactor");
  Pin("Level", 0x1, "A", "Level switch");
  Pin("Other", 0x1, "C", "not in the library");
  Pin("Neither", 0x10, "A", "no side");
  EXPECT_EQ(mapping.GenDocTable(4),
            "                         FAM [MOD]\n"
            "                     +----------------+\n"
            "    Start button ----|START       LAMP|---- Lamp\n"
            "                     |                |\n"
            "            Stop ----|STOP      MOTOR1|---- Motor contactor\n"
            "                     |                |\n"
            "    Level switch ----|LEVEL           |\n"
            "                     +----------------+\n");
}

// Descriptions in Russian: the drawing places them by the letters they show.
TEST_F(IOMappingTest, DocumentationTableOfDescriptionsOutsideWindows1252) {
  library.Classes = {"A", "B"};
  const auto held = [](const std::string& utf8) {
    AnsiString out;
    AppendUtf8KeepingCharacters(out, utf8.data(), utf8.size());
    return out;
  };
  // These 4 letters take 8 bytes, so padding counted in bytes would put this row's border 4
  // columns away from that of the "Stop button" row.
  const AnsiString start = held("\xD0\x9F\xD1\x83\xD1\x81\xD0\xBA");  // 4 letters
  Pin("Start", 0x1, "A", start);
  Pin("Stop", 0x1, "A", "Stop button");
  Pin("Lamp", 0x2, "B", held("\xD0\x9B\xD0\xB0\xD0\xBC\xD0\xBF\xD0\xB0"));
  const std::vector<std::string> lines = [&] {
    std::vector<std::string> out;
    std::string text = AnsiToUtf8(mapping.GenDocTable(0)), line;
    // The exchange hands over the finished line and leaves an empty one to go on with. Text after
    // the last newline would be dropped, but the drawing ends with a newline.
    for (char c : text)
      if (c == '\n') out.push_back(std::exchange(line, std::string()));
      else line += c;
    return out;
  }();
  ASSERT_GE(lines.size(), 5u);
  // Every box line starts its border at the same column, in characters
  // (the UTF-8 bytes that begin one).
  const auto column = [](const std::string& line, char border) {
    // Bytes 0x80 to 0xBF continue a character and are not counted, so the 8 bytes of the first
    // description count as 4.
    const std::size_t at = line.find(border);
    return std::count_if(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(at),
                         [](char c) { return (c & 0xC0) != 0x80; });
  };
  const auto edge = column(lines[1], '+');
  EXPECT_EQ(column(lines[2], '|'), edge) << lines[2];
  EXPECT_EQ(column(lines[4], '|'), edge) << lines[4];
}

TEST_F(IOMappingTest, DocumentationTableEdges) {
  SetDeviceLibraryLookup(nullptr);
  EXPECT_EQ(mapping.GenDocTable(0), "");  // no device library: no table
  SetDeviceLibraryLookup(&library);
  // Without pins the box begins at column 5, the room of a blank and 4 dashes beside an empty
  // description.
  library.Classes = {"A"};
  // The title " []" stands 12 columns in, centred over the 17-wide box.
  EXPECT_EQ(mapping.GenDocTable(0),
            "             []\n"
            "     +---------------+\n"
            "     +---------------+\n");
  // "both" has 4 letters, which moves the box to column 4 + 1 + 4 = 9. o2 is the first input
  // although it was added second, so it shares the first row with o1, and o3 gets a row with
  // nothing on its left.
  Pin("o1", 0x2, "A", "out");
  Pin("o2", 0x3, "A", "both");  // an input when it has both bits
  Pin("o3", 0x2, "A", "x");
  EXPECT_EQ(mapping.GenDocTable(0),
            "                 []\n"
            "         +---------------+\n"
            "both ----|O2           O1|---- out\n"
            "         |               |\n"
            "         |             O3|---- x\n"
            "         +---------------+\n");
}

}  // namespace

namespace {

// Here the outputs outnumber the drawn inputs, so ALARM stands in a row of its own. LAMP shows
// that a pin with an empty description keeps its dashes.
TEST_F(IOMappingTest, DocumentationDrawingOfTheWorkedExamples) {
  library.Classes = {"TC_DI", "TC_DO"};
  mapping.Target.FamilyName = "FamilyA";
  mapping.Target.ModelName = "ModelB";
  Pin("pump", 0x2, "TC_DO", "Pump motor");
  Pin("start_pb", 0x1, "TC_DI", "Start button");
  Pin("lamp", 0x2, "TC_DO", "");
  Pin("stop_pb", 0x1, "TC_DI", "Stop button");
  Pin("alarm", 0x2, "TC_DO", "Alarm horn");
  Pin("start_pb_lc", 0x1, "tc_di", "letter case differs: not drawn");
  EXPECT_EQ(mapping.GenDocTable(4),
            "                       FamilyA [ModelB]\n"
            "                     +------------------+\n"
            "    Start button ----|START_PB      PUMP|---- Pump motor\n"
            "                     |                  |\n"
            "     Stop button ----|STOP_PB       LAMP|---- \n"
            "                     |                  |\n"
            "                     |             ALARM|---- Alarm horn\n"
            "                     +------------------+\n");

  // Three inputs and one output: input-only rows after the first.
  mapping.Vars->Clear(&mapping.Vars->Records);
  Pin("start_pb", 0x1, "TC_DI", "Start button");
  Pin("stop_pb", 0x1, "TC_DI", "Stop button");
  Pin("level", 0x1, "TC_DI", "");
  Pin("pump", 0x2, "TC_DO", "Pump motor");
  const AnsiString text = mapping.GenDocTable(4);
  // The 13 blanks are the 12 columns of "Start button" and the one before the dashes. Inside the
  // box LEVEL and 13 blanks fill 18 columns, as STOP_PB and 11 blanks do.
  EXPECT_NE(text.find("\n    " + std::string(13, ' ') + "----|LEVEL" + std::string(13, ' ') + "|\n"), AnsiString::npos)
      << text;
  EXPECT_NE(text.find("     Stop button ----|STOP_PB" + std::string(11, ' ') + "|\n"), AnsiString::npos) << text;
}

}  // namespace
