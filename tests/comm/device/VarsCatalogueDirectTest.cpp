/*
 * Checks how a directly addressed variable, a bare symbol and an address text are turned into a
 * type, a size and a place. The fixture declares globals with and without direct addresses; tests
 * that resolve them first add any symbols they need and then rebuild the catalogue. Those symbols
 * decide the answer, since the same variable is placed either in the globals' block or in a vector
 * for its area. The last test parses address texts alone, without a catalogue.
 */
#include "VarsCatalogueTestSupport.h"

using namespace cattest;

namespace {

class VarsCatalogueDirectTest : public CatalogueTest {
 public:
  void SetUp() override {
    CatalogueTest::SetUp();
    Global("Lead", BYTE_);
    Global("W8", INT_, "", "", 0, "%MW8");
    Global("W12", INT_, "", "", 0, "%MW12");
    Global("R4", REAL_, "", "", 0, "%MD4");
    Global("X5", BOOL_, "", "", 0, "%MX5");
    Global("IW1", WORD_, "", "", 0, "%IW1");
    Global("IW3", WORD_, "", "", 0, "%IW3");
    Global("QX7", BOOL_, "", "", 0, "%QX7");
    Global("IB2", BYTE_, "", "", 0, "%IB2");
    Global("ML0", LINT_, "", "", 0, "%ML0");
    Global("Plain", INT_);
  }
  struct Placed {
    int result;
    AnsiString name;
    std::int32_t type;
    std::uint32_t size, offset;
  };
  Placed Resolve(const char* name) {
    // The odd starting values reveal which outputs a call wrote: after an unknown name the type is
    // still -7 and the offset still 99.
    Placed p{0, name, -7, 99, 99};
    p.result = GetVarsInfo()->ResolveDirectVar(GetAppSupport()->GetCurrentGlobalVariables(), p.name, p.type,
                                               p.size, p.offset);
    return p;
  }
};

TEST_F(VarsCatalogueDirectTest, MemoryVariablesLieInTheGlobalsStructure) {
  Rebuild();
  const Placed w = Resolve("w12");
  EXPECT_EQ(w.result, 0);
  // With no area vector defined, the place is counted from the block symbol. The name is both
  // input and output: w12 goes in, __RES1 comes back.
  EXPECT_EQ(w.name, "__RES1");
  EXPECT_EQ(w.type, 3);
  EXPECT_EQ(w.size, 2u);
  EXPECT_EQ(w.offset, Entry("RES1.W12")->address - kBase);
  const Placed byAddress = Resolve("%mw12");
  EXPECT_EQ(byAddress.offset, w.offset);
  std::int32_t type = 0;
  std::uint32_t size = 0, offset = 0, address = 0;
  EXPECT_EQ(GetVarsInfo()->ResolveSymbol("W12", type, size, offset, address), 0);
  // The base and the offset come back apart; the variable's own address is their sum.
  EXPECT_EQ(address, kBase);
  EXPECT_EQ(offset, w.offset);
}

TEST_F(VarsCatalogueDirectTest, AreaVectorsWhenTheImageDefinesThem) {
  for (const char* vector : {"_w_glob_vec", "_dr_glob_vec", "_x_glob_vec"}) Symbol(vector, 0x20008000, 64);
  Rebuild();
  // Offsets count from the first variable of the area, not from address zero. W8 is the lowest
  // memory word, so W12 lies (12 - 8) * 2 = 8 bytes in, and IW3 lies (3 - 1) * 2 = 4 bytes after
  // IW1.
  struct Case {
    const char* name;
    int result;
    const char* symbol;
    std::int32_t type;
    std::uint32_t size, offset;
  } cases[] = {{"W12", 0, "_w_glob_vec", 3, 2, 8},          {"W8", 0, "_w_glob_vec", 3, 2, 0},
               {"R4", 0, "_dr_glob_vec", 10, 4, 0},         {"X5", 0, "_x_glob_vec", 1, 1, 0},
               {"IW3", 0, "__p_raw_io_data", 18, 2, 4},     {"QX7", 0, "__p_raw_io_data", 1, 1, 0},
               {"IB2", -1, "__p_raw_io_data", 17, 1, 0},    {"ML0", -1, "ML0", 5, 8, 0},
               {"Plain", -1, "Plain", 3, 0, 0}};
  for (const Case& c : cases) {
    const Placed p = Resolve(c.name);
    EXPECT_EQ(p.result, c.result) << c.name;
    EXPECT_EQ(p.name, c.symbol) << c.name;
    EXPECT_EQ(p.type, c.type) << c.name;
    // A refused variable still gets a name and a type; the size and offset in its row are not
    // compared.
    if (c.result == 0) {
      EXPECT_EQ(p.size, c.size) << c.name;
      EXPECT_EQ(p.offset, c.offset) << c.name;
    }
  }
  const Placed unknown = Resolve("Nobody");
  EXPECT_EQ(unknown.result, -1);
  EXPECT_EQ(unknown.type, -7);
  EXPECT_EQ(unknown.offset, 99u);
}

TEST_F(VarsCatalogueDirectTest, SymbolsTakeATypeFromTheirSize) {
  struct Case {
    std::uint16_t size;
    std::int32_t type;
  } cases[] = {{1, 2}, {2, 3}, {4, 4}, {8, 5}, {3, 50}, {16, 50}};
  for (const Case& c : cases) {
    // Each pass defines the same symbol again, so the newest size has to win. Sizes 1, 2, 4 and 8
    // have types of their own, while 3 and 16 both fall to type 50.
    Symbol("probe", 0x20001000, c.size);
    std::int32_t type = -1;
    std::uint32_t size = 0, offset = 7, address = 0;
    EXPECT_EQ(GetVarsInfo()->ResolveSymbol("probe", type, size, offset, address), 0);
    EXPECT_EQ(type, c.type) << c.size;
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(address, 0x20001000u);
  }
  // Nonzero starting values prove that a failed lookup clears these outputs.
  std::int32_t type = -1;
  std::uint32_t size = 9, offset = 9, address = 9;
  EXPECT_EQ(GetVarsInfo()->ResolveSymbol("missing", type, size, offset, address), 35228);
  EXPECT_EQ(type, 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(address, 0u);
}

}  // namespace

TEST(VarsCatalogueDirectAddressInfo, MarksFollowTheArea) {
  struct Case {
    const char* text;
    int error, area, sizeClass, bits;
    std::uint32_t number;
    bool memory, input, output;
  } cases[] = {{"%QW4", 0, 2, 3, 16, 4, false, false, true},
               {"%IX7", 0, 1, 1, 1, 7, false, true, false},
               {"%iw3", 35201, 0, 0, 0, 0, false, false, false},
               {"%MD4294967", 0, 0, 4, 32, 4294967, true, false, false},
               {"%MVX3", 0, 0, 6, 0, 3, true, false, false},
               {"MW4", 35200, 0, 0, 0, 0, false, false, false},
               {"%", 35201, 0, 0, 0, 0, false, false, false},
               {"%MZ1", 35202, 0, 0, 0, 0, false, false, false},
               {"%MW", 35207, 0, 0, 0, 0, false, false, false}};
  for (const Case& c : cases) {
    // The parser takes upper case letters: %iw3 is refused here, although ResolveDirectVar finds a
    // variable by %mw12.
    const DirectAddressInfo info = TGetVarsInfo::ParseDirectAddressInfo(c.text);
    EXPECT_EQ(info.error, c.error) << c.text;
    EXPECT_EQ(info.is_memory, c.memory) << c.text;
    EXPECT_EQ(info.is_input, c.input) << c.text;
    EXPECT_EQ(info.is_output, c.output) << c.text;
    // After an error the text is empty and no area mark is set; the remaining fields are not
    // compared.
    if (c.error) {
      EXPECT_EQ(info.text, "") << c.text;
      continue;
    }
    EXPECT_EQ(info.area, c.area) << c.text;
    EXPECT_EQ(info.size_class, c.sizeClass) << c.text;
    EXPECT_EQ(info.bit_size, c.bits) << c.text;
    EXPECT_EQ(info.number, c.number) << c.text;
    EXPECT_EQ(info.text, c.text) << c.text;
  }
}
