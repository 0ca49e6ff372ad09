// The application header's pieces as the units take them: the names each
// piece declares, in the shapes the header's writer gives them, and a unit's
// share of them, closed over what the pieces it names name in turn.
#include "compiler/target/UnitDeclarations.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

TEST(UnitDeclarations, EachPieceDeclaresTheNamesItsShapeGives) {
  struct Case {
    const char* text;
    std::vector<std::string> declared, not_declared;
  } cases[] = {
      {"// VEC0 array type definition\ntypedef __IEC_REAL_t          __IEC_VEC0_t[16];\n"
       "#define __INIT_VEC0                              __INIT_REAL\n\n"
       "void __VEC0_init(__IEC_VEC0_t data, __IEC_REAL_t ival, retainFlag_t retain);\n",
       {"__IEC_VEC0_t", "VEC0", "__INIT_VEC0", "__VEC0_init"}, {"__IEC_REAL_t", "REAL", "data", "retain"}},
      {"typedef struct __IEC_REC5_STRUCT {\n  __DECLARE_VAR(INT, CNT)\n  __DECLARE_VAR(VEC0, SAMPLES)\n"
       "} __IEC_REC5_t;\n\nvoid __REC5_init(__IEC_REC5_t* __data, retainFlag_t retain);\n",
       {"__IEC_REC5_STRUCT", "__IEC_REC5_t", "REC5", "__REC5_init"}, {"VEC0", "CNT", "__DECLARE_VAR"}},
      {"typedef enum __attribute__ ((packed)) {\n  COLOR_RED,\n  COLOR_GREEN = 5,\n"
       "  MAX_ENUM_COLOR = 0x7FFF, // force type size\n} __IEC_COLOR_t;\n#define __INIT_COLOR  COLOR_RED\n",
       {"COLOR_RED", "COLOR_GREEN", "MAX_ENUM_COLOR", "__IEC_COLOR_t", "COLOR", "__INIT_COLOR"},
       {"__attribute__", "packed"}},
      {"typedef __IEC_INT_t          __IEC_LEVEL_t;\n#define __MIN_LEVEL     0\n#define __MAX_LEVEL      100\n",
       {"__IEC_LEVEL_t", "LEVEL", "__MIN_LEVEL", "__MAX_LEVEL"}, {"__IEC_INT_t"}},
      {"REAL FN306(REAL A, REAL B);", {"FN306"}, {"REAL", "A", "B"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> names = TUnitDeclarations::DeclaredNames(c.text);
    for (const std::string& n : c.declared) EXPECT_TRUE(Has(names, n)) << n << " in\n" << c.text;
    for (const std::string& n : c.not_declared) EXPECT_FALSE(Has(names, n)) << n << " in\n" << c.text;
  }
}

TEST(UnitDeclarations, AUnitTakesWhatItNamesAndWhatThatNamesInTheHeadersOrder) {
  TUnitDeclarations pieces;
  pieces.SetHeaderGuard("_APP1_H_");
  pieces.Add("#define IO_IN __p_raw_io_data[0]\n", true);
  pieces.Add("typedef __IEC_REAL_t __IEC_VEC0_t[16];\n");
  pieces.Add("typedef __IEC_INT_t __IEC_UNUSED_t;\n");
  pieces.Add("typedef struct {\n  __DECLARE_VAR(VEC0, SAMPLES)\n} __IEC_Ramp_t;\n");
  pieces.Add("typedef struct {\n  __DECLARE_VAR(Ramp, RAMP1)\n} __IEC_Fb1_t;\n");
  pieces.Add("void FB1(__IEC_Fb1_t* __data);\n");
  pieces.Add("void FB2(__IEC_Fb2_t* __data);\n");
  const AnsiString body = "void FB7(void) { /* FB2 */ FB1(&x); }\n";
  const AnsiString text = pieces.For({&body});
  // The comment names nothing; the call names FB1, whose prototype names its
  // structure, which embeds a Ramp, which holds a VEC0.
  for (const char* wanted : {"IO_IN", "__IEC_VEC0_t[16]", "} __IEC_Ramp_t;", "} __IEC_Fb1_t;", "void FB1("})
    EXPECT_NE(text.find(wanted), AnsiString::npos) << wanted << " in\n" << text;
  for (const char* unwanted : {"__IEC_UNUSED_t", "void FB2("})
    EXPECT_EQ(text.find(unwanted), AnsiString::npos) << unwanted << " in\n" << text;
  EXPECT_LT(text.find("__IEC_VEC0_t[16]"), text.find("} __IEC_Ramp_t;"));
  EXPECT_LT(text.find("} __IEC_Ramp_t;"), text.find("} __IEC_Fb1_t;"));
  // Where the whole header came first, or another unit brought a piece,
  // nothing is declared twice.
  EXPECT_EQ(text.rfind("#ifndef _APP1_H_\n", 0), 0u);
  EXPECT_NE(text.find("#ifndef __ORV_DECL___IEC_Fb1_t\n#define __ORV_DECL___IEC_Fb1_t\n"), AnsiString::npos) << text;
}

// The globals as the header's writer gives them: each global's object a
// piece, the structure another whose tail makes every global a member of the
// structure's object. A unit naming one global takes its object alone; one
// naming the structure's object takes the tail with it, and no more objects
// than it names.
// Names are found by their hash and then their text: names alike at both
// ends and in length, apart only in the middle, and names of every length
// about the hash's word sizes each bring their own piece and no other.
TEST(UnitDeclarations, NamesAlikeButForOneCharacterBringOnlyTheirOwnPiece) {
  std::vector<std::string> names;
  for (const char middle : {'a', 'b', 'c'}) names.push_back(std::string("__IEC_PROGRAM_") + middle + "_INSTANCE_DATA_t");
  for (std::size_t length = 1; length <= 20; ++length)
    for (const char last : {'x', 'y'}) names.push_back("V" + std::string(length - 1, '_') + last);
  TUnitDeclarations pieces;
  for (const std::string& name : names) pieces.Add("int " + name + ";\n");
  for (const std::string& name : names) {
    const AnsiString body = "x = " + name + " + 1;\n";
    const AnsiString text = pieces.For({&body});
    for (const std::string& other : names)
      EXPECT_EQ(text.find("int " + other + ";") != AnsiString::npos, other == name) << other << " for " << name;
  }
}

TEST(UnitDeclarations, APieceIsTakenForWhatItsDeclaringPartDeclares) {
  TUnitDeclarations pieces;
  pieces.Add("typedef struct {\n  __IEC_INT_t X;\n} __IEC_REC_t;\n");
  pieces.Add("extern __IEC_DINT_t __RES1__A_g;\n");
  pieces.Add("extern __IEC_REC_t __RES1__B_g;\n");
  const AnsiString structure = "typedef struct {\n  __DECLARE_VAR(DINT, A)\n  __DECLARE_VAR(REC, B)\n} __IEC_RES1_t;\n"
                               "extern __IEC_RES1_t __RES1;\n";
  pieces.Add(structure + "#define __RES1__A_g (__RES1.A)\n#define __RES1__B_g (__RES1.B)\n", false, structure);
  const AnsiString byObject = "__RES1__A_g = 1;\n", byStructure = "__RES1.A = 1;\n";
  const AnsiString one = pieces.For({&byObject});
  EXPECT_NE(one.find("__RES1__A_g;"), AnsiString::npos) << one;
  for (const char* unwanted : {"__RES1__B_g", "__IEC_RES1_t", "__IEC_REC_t"})
    EXPECT_EQ(one.find(unwanted), AnsiString::npos) << unwanted << " in\n" << one;
  const AnsiString whole = pieces.For({&byStructure});
  EXPECT_NE(whole.find("#define __RES1__A_g (__RES1.A)"), AnsiString::npos) << whole;
  // The structure's members' types, not the objects its tail names.
  EXPECT_NE(whole.find("} __IEC_REC_t;"), AnsiString::npos) << whole;
  EXPECT_EQ(whole.find("extern __IEC_DINT_t"), AnsiString::npos) << whole;
}

TEST(UnitDeclarations, EachUnitAndEachPieceAddedLaterIsJudgedAnew) {
  TUnitDeclarations pieces;
  pieces.Add("typedef struct {\n  __DECLARE_VAR(Ramp, R1)\n} __IEC_Fb1_t;\n");
  pieces.Add("void FB1(__IEC_Fb1_t* __data);\n");
  pieces.Add("void FB2(void);\n");
  const AnsiString first = "FB1(&a);\n", second = "FB2();\n";
  // What one unit took is nothing of the next one's.
  EXPECT_NE(pieces.For({&first}).find("} __IEC_Fb1_t;"), AnsiString::npos);
  const AnsiString alone = pieces.For({&second});
  EXPECT_NE(alone.find("void FB2("), AnsiString::npos) << alone;
  EXPECT_EQ(alone.find("FB1"), AnsiString::npos) << alone;
  // A piece added after a unit was given its own declares what the earlier
  // pieces name: the next unit that needs them takes it too.
  pieces.Add("typedef struct {\n  __IEC_INT_t X;\n} __IEC_Ramp_t;\n");
  const AnsiString later = pieces.For({&first});
  EXPECT_NE(later.find("} __IEC_Ramp_t;"), AnsiString::npos) << later;
  EXPECT_LT(later.find("} __IEC_Fb1_t;"), later.find("} __IEC_Ramp_t;"));
}

// The pieces' texts and names are kept in blocks of their own: a name
// declared by two pieces brings both, in the header's order; names stay found
// as the pieces fill block after block and the index of names grows, a piece
// larger than a block among them, and grows past names a unit's look-up had
// indexed already; a declaring part that is not the piece's beginning still
// declares for it.
TEST(UnitDeclarations, EveryPieceDeclaringANameComesAndNamesStayFoundAsThePiecesGrow) {
  TUnitDeclarations pieces;
  pieces.Add("#define LIMIT 10\n");
  pieces.Add("int BIG[1];\n/*" + std::string(300 * 1024, 'x') + "*/\n");
  const AnsiString early = "x = LIMIT;\n";
  EXPECT_NE(pieces.For({&early}).find("#define LIMIT 10"), AnsiString::npos);
  for (int i = 0; i < 5000; ++i) pieces.Add("int V" + std::to_string(i) + ";\n");
  pieces.Add("#define LIMIT 20\n");
  pieces.Add("extern int TAIL;\n", false, "int ELSEWHERE;\n");
  const AnsiString body = "x = LIMIT + V0 + V4999 + BIG[0] + ELSEWHERE;\n";
  const AnsiString text = pieces.For({&body});
  for (const char* wanted : {"#define LIMIT 10", "#define LIMIT 20", "int V0;", "int V4999;", "int BIG[1];",
                             "#ifndef __ORV_DECL_ELSEWHERE\n#define __ORV_DECL_ELSEWHERE\nextern int TAIL;\n#endif\n"})
    EXPECT_NE(text.find(wanted), AnsiString::npos) << wanted;
  EXPECT_EQ(text.find("int V1;"), AnsiString::npos);
  EXPECT_LT(text.find("#define LIMIT 10"), text.find("int V0;"));
  EXPECT_LT(text.find("int V4999;"), text.find("#define LIMIT 20"));
}

// The header made again after an edit that takes types away and adds others:
// the names of the header before, looked up already and some declared by
// several of its pieces, bring nothing, and a name declared twice now comes
// with exactly its two pieces; a piece declaring one name twice comes once;
// a name far longer than any a build writes is found whole and not by its
// beginning; a unit naming nothing, and an empty header, take nothing.
TEST(UnitDeclarations, AHeaderMadeAgainAnswersForItsOwnPiecesAlone) {
  TUnitDeclarations pieces;
  const AnsiString empty;
  EXPECT_TRUE(pieces.For({&empty}).empty());
  const auto fill = [&](int from, int to) {
    for (int i = from; i < to; ++i) pieces.Add("typedef int __IEC_T" + std::to_string(i) + "_t;\n");
  };
  fill(0, 3000);
  pieces.Add("#define LIMIT 10\n");
  pieces.Add("#define LIMIT 20\n");
  const AnsiString uses = "__IEC_T10_t a; __IEC_T2500_t b; x = LIMIT;\n";
  const AnsiString before = pieces.For({&uses});
  EXPECT_NE(before.find("__IEC_T2500_t;"), AnsiString::npos);
  EXPECT_NE(before.find("#define LIMIT 20"), AnsiString::npos);

  pieces.Clear();
  fill(0, 1000);
  pieces.Add("#define TWICE 1\n#undef TWICE\n#define TWICE 2\n");
  pieces.Add("#define LIMIT 30\n");
  pieces.Add("#define TWICE 3\n");
  const std::string longName(70000, 'L');
  pieces.Add("int " + longName + ";\n");
  fill(5000, 5001);
  const AnsiString after = pieces.For({&uses});
  EXPECT_NE(after.find("__IEC_T10_t;"), AnsiString::npos) << after;
  EXPECT_EQ(after.find("__IEC_T2500_t"), AnsiString::npos) << after;
  EXPECT_EQ(after.find("LIMIT 10"), AnsiString::npos) << after;
  EXPECT_EQ(after.find("LIMIT 20"), AnsiString::npos) << after;
  EXPECT_NE(after.find("#define LIMIT 30"), AnsiString::npos) << after;
  const AnsiString twice = "y = TWICE;\n";
  const AnsiString both = pieces.For({&twice});
  const auto count = [](const AnsiString& text, const AnsiString& part) {
    int n = 0;
    for (std::size_t at = text.find(part); at != AnsiString::npos; at = text.find(part, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count(both, "#define TWICE 1\n#undef TWICE\n#define TWICE 2\n"), 1) << both;
  EXPECT_EQ(count(both, "#define TWICE 3\n"), 1) << both;
  EXPECT_EQ(both.find("LIMIT"), AnsiString::npos) << both;
  const AnsiString shortOfIt = "z = " + longName.substr(0, 69999) + ";\n", whole = "z = " + longName + ";\n";
  EXPECT_TRUE(pieces.For({&shortOfIt}).empty());
  EXPECT_EQ(count(pieces.For({&whole}), "int " + longName + ";\n"), 1);
  const AnsiString none = "q = 1;\n";
  EXPECT_TRUE(pieces.For({&none, nullptr}).empty());
}

// A unit's text is read sixteen bytes at a time: a name is read whole
// wherever it starts and ends against those steps, whatever its length and
// the bytes beside it, and what a number, a comment or a literal holds names
// nothing. A piece's own text is read the same way for what it names.
TEST(UnitDeclarations, NamesAreReadWholeWhereverTheyStandInTheText) {
  const std::string longName = "__IEC_A_NAME_OF_FORTY_CHARACTERS_LONG_t";
  TUnitDeclarations pieces;
  pieces.Add("typedef int " + longName + ";\n");
  pieces.Add("void F7(" + longName + " a);\n");
  pieces.Add("void G7(void);\n");
  pieces.Add("void G(void);\n");
  for (std::size_t pad = 0; pad < 34; ++pad) {
    const std::string lead(pad, pad % 3 == 0 ? ' ' : '(');
    struct Case {
      std::string body;
      bool f7, g7, g;
    } cases[] = {
        {lead + "F7(x);", true, false, false},
        {lead + "F7", true, false, false},
        {lead + "F7x(G7x);", false, false, false},
        {lead + "x = \xE9 G7 \xE9;", false, true, false},
        {lead + "x = 1.5F7 + 0x7G7 + a/G;", false, false, true},
        {lead + "/* F7 */ \"G7\" 'G' // F7\nG7;", false, true, false},
        {lead + std::string(40, 'q') + " G7+" + std::string(17, '_') + "G", false, true, false},
    };
    for (const Case& c : cases) {
      const AnsiString text = pieces.For({&c.body});
      EXPECT_EQ(text.find("void F7(") != AnsiString::npos, c.f7) << c.body;
      EXPECT_EQ(text.find("typedef int " + longName) != AnsiString::npos, c.f7) << c.body;
      EXPECT_EQ(text.find("void G7(") != AnsiString::npos, c.g7) << c.body;
      EXPECT_EQ(text.find("void G(") != AnsiString::npos, c.g) << c.body;
    }
  }
}

}  // namespace
