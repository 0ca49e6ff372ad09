#include "TargetTestSupport.h"

#include "compiler/target/ToolOutput.h"
#include "project/CCode.h"
#include "core/AppSupportBatch.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

using namespace targettest;

namespace {

class ToolOutputTest : public TargetModelTest {
 protected:
  TPOUElement* main = nullptr;

  void SetUp() override {
    TargetModelTest::SetUp();
    main = NewProgram("Main");
    // Lines 50.. of app.c are Main's; its code is counted from line 55.
    AddGeneratedBlock(main, 50, 55);
  }

  AnsiString WriteErrors(const std::string& text) {
    const std::string file = (dir / "comp.err").string();
    std::ofstream(file, std::ios::binary) << text;
    return file;
  }
  std::vector<AnsiString> Records() {
    std::vector<AnsiString> out;
    for (int i = 0; i < TErrorMsgsMan::Instance()->Messages->Count(); ++i)
      out.push_back(TErrorMsgsMan::Instance()->Messages->Strings(i));
    return out;
  }
  // "item id@!...@!kind@!line@!column@!0@!text" of a record, from field 4 on.
  static AnsiString Tail(const AnsiString& record) {
    std::size_t at = 0;
    for (int i = 0; i < 3; ++i) at = record.find("@!", at) + 2;
    return record.substr(at);
  }
};

TEST_F(ToolOutputTest, LinesOfEveryToolFormBecomeRecords) {
  const std::string mainId = std::to_string(static_cast<std::uint32_t>(main->Id));
  struct Case {
    const char* line;
    bool onMain;
    const char* tail;
  } cases[] = {
      {"/b/app.c:60:5: error: 'x' undeclared", true, "0@!6@!5@!0@!'x' undeclared"},
      // A warning about the generated C is an error.
      {"app.c:61:2: warning: unused variable", true,
       "0@!7@!2@!38554@!The C generated for the program gives a compiler warning, which the build does not accept: "
       "unused variable"},
      {"/b/app.c:62:1: note: declared here", true, "2@!8@!1@!0@!declared here"},
      {"/b/app.c:60:9: fatal error: x.h: No such file", true, "0@!6@!9@!0@!x.h: No such file"},
      // A colon in the text no longer takes the kind word with it.
      {"/b/app.c:63:3: error: expected ':' before 'y'", true, "0@!9@!3@!0@!expected ':' before 'y'"},
      // Windows-form paths and files other than the main C file keep item 0.
      {"C:\\b\\Res1.h:12:5: error: bad", false, "0@!12@!5@!0@!C:\\b\\Res1.h: bad"},
      {"/b/Res1.h:60:1: warning: w", false, "1@!60@!1@!0@!/b/Res1.h: w"},
      // Located by the tools' other form; a line in no block keeps item 0
      // and says where it is.
      {"/b/app.c:20:4: remark: old: gone", false, "2@!20@!4@!0@!/b/app.c:20: gone"},
      {"/b/app.c:21:1: error: 'OUTP' undeclared", false, "0@!21@!1@!0@!/b/app.c:21: 'OUTP' undeclared"},
      {"/b/app.c:61: error: no column", true, "0@!7@!0@!0@!no column"},
      {"/b/app.c:99999999999:1: error: huge", false, "0@!0@!1@!0@!/b/app.c:0: huge"},
      // The linker's own lines are errors that name the section, the region
      // or the symbol, whatever its program is called.
      {"/s/ARM_GCC/BIN/arm-none-eabi-ld.exe: app.elf section `.bss' will not fit in region `RAM'", false,
       "0@!0@!0@!0@!app.elf section `.bss' will not fit in region `RAM'"},
      {"arm-none-eabi-ld: region `RAM' overflowed by 93696 bytes", false,
       "0@!0@!0@!0@!region `RAM' overflowed by 93696 bytes"},
      {"C:\\b\\ld.exe: warning: cannot find entry symbol", false, "1@!0@!0@!0@!cannot find entry symbol"},
      {"C:\\b\\x.o: (.text+0x1c): undefined reference to `foo'", false,
       "0@!0@!0@!0@!C:\\b\\x.o: undefined reference to `foo' (.text+0x1c)"},
      {"app.c:(.text+0x20): undefined reference to `bar'", false,
       "0@!0@!0@!0@!app.c: undefined reference to `bar' (in function `MAIN_body', .text+0x20)"},
  };
  std::string text;
  for (const Case& c : cases) {
    // The linker names the function before the places in it.
    if (std::string(c.line).rfind("app.c:(", 0) == 0) text += "arm-none-eabi-ld: app.o: in function `MAIN_body':\n";
    text += std::string(c.line) + "\r\n";
  }
  text += "app.c: In function 'MAIN':\n";  // a context line matches nothing
  ASSERT_EQ(ParseToolOutput(WriteErrors(text), "/b/app.c", 1), 0);
  const std::vector<AnsiString> records = Records();
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    EXPECT_EQ(records[i].substr(0, records[i].find("@!")), cases[i].onMain ? mainId : "");
    EXPECT_EQ(Tail(records[i]), cases[i].tail);
  }
}

// A build of several units: each line goes to the unit its file names, by
// path or by a bare name, however the files follow one another in the text.
TEST_F(ToolOutputTest, LinesOfSeveralUnitsMapThroughTheUnitTheyName) {
  TPOUElement* other = NewProgram("Other");
  AddGeneratedBlock(other, 90, 95);
  const std::vector<TUnitLines> units = {{"/b/u1.c", {{1, 50}}}, {"/b/u2.c", {{1, 90}}}};
  struct Case {
    const char* line;
    TPOUElement* pou;
    int mapped;
  } cases[] = {
      {"/b/u1.c:11:1: error: a", main, 6},  {"/b/u1.c:12:1: error: b", main, 7},
      {"/b/u2.c:8:1: error: c", other, 3},  {"/b/u1.c:13:1: error: d", main, 8},
      {"u2.c:9:1: warning: e", other, 4},   {"/x/u1.c:11:1: error: f", nullptr, 11},
      {"/b/u1.c:14:1: error: g", main, 9},
  };
  std::string text;
  for (const Case& c : cases) text += std::string(c.line) + "\n";
  const std::vector<TToolRecord> records = ToolRecordsOfText(text, units);
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    EXPECT_EQ(records[i].item, cases[i].pou ? static_cast<std::uint32_t>(cases[i].pou->Id) : 0u);
    EXPECT_EQ(records[i].line, cases[i].mapped);
  }
  // A file of no unit keeps its name in the text.
  EXPECT_EQ(records[5].text, "/x/u1.c: f");
}

// Files whose names are near one another's: a unit's name inside another's,
// a header between two lines of one unit, folders with spaces and letters
// outside ASCII. Each line goes to its own file's unit, or to none.
TEST_F(ToolOutputTest, NearNamesOfUnitsAndHeadersKeepTheirOwnUnit) {
  TPOUElement* other = NewProgram("Other");
  AddGeneratedBlock(other, 90, 95);
  const std::vector<TUnitLines> units = {
      {"app1.c", {{1, 50}}}, {"app10.c", {{1, 90}}}, {"/b/dir \xC3\xA7\xC3\xA3o/u2.c", {{1, 90}}}};
  struct Case {
    const char* line;
    TPOUElement* pou;
    int mapped;
    const char* text;
  } cases[] = {
      {"app10.c:8:1: error: a", other, 3, "a"},
      {"app1.c:11:1: error: b", main, 6, "b"},
      {"app1.h:4:2: error: c", nullptr, 4, "app1.h: c"},
      {"app1.c:12:1: error: d", main, 7, "d"},
      {"/b/dir \xC3\xA7\xC3\xA3o/u2.c:9:1: error: e", other, 4, "e"},
      {"/b/dir \xC3\xA7\xC3\xA3o/u2.c:10:1: error: f", other, 5, "f"},
      {"/b/dir/u2.c:10:1: error: g", nullptr, 10, "/b/dir/u2.c: g"},
      {"pp1.c:11:1: error: h", nullptr, 11, "pp1.c: h"},
      {"app1.c:13:1: error: i", main, 8, "i"},
  };
  std::string text;
  for (const Case& c : cases) text += std::string(c.line) + "\n";
  const std::vector<TToolRecord> records = ToolRecordsOfText(text, units);
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(cases[i].line);
    EXPECT_EQ(records[i].item, cases[i].pou ? static_cast<std::uint32_t>(cases[i].pou->Id) : 0u);
    EXPECT_EQ(records[i].line, cases[i].mapped);
    EXPECT_EQ(records[i].text, cases[i].text);
  }
}

// A warning about the build's own C (an ST body's code, a unit's own
// declarations, the application header) is an error naming it; one about a
// C body, the run-time library or a header of the user's stays a warning. A
// warning inside a macro is the place's where the outermost expansion stands.
TEST_F(ToolOutputTest, WarningsAboutTheGeneratedCAreErrors) {
  TPOUElement* cBody = NewPou(kFunctionType, "InC");
  cBody->DeleteChild(cBody->GetCodeImplem());
  cBody->InsertChild(CreateXItem(kCCodeType, "Code", 0));
  AddGeneratedBlock(cBody, 80, 85)->FLastLine = 100;
  TCompBlockList::Instance()->GetBlock(0)->FLastLine = 80;
  // Unit lines 1.. are generated lines 40..: 10 is a line of Main's block.
  const std::vector<TUnitLines> units = {{"/b/app1.c", {{1, 0}, {11, 50}}}};
  const std::string echo = "   12 | x\n      | ^\n";
  struct Case {
    const char* lines;
    bool refused;
  } cases[] = {
      {"/b/app1.c:12:3: warning: in the ST body's code [-Wtautological-compare]\n", true},
      {"/b/app1.c:5:3: warning: in the unit's declarations\n", true},
      {"/b/app1.c:45:3: warning: in the C body [-Wunused-variable]\n", false},
      {"/b/app1.h:7:1: warning: in the application header\n", true},
      {"/b/app_glb_defines.h:7:1: warning: in the global defines\n", true},
      {"/b/orvanta_lib.h:300:5: warning: in the library\n", false},
      {"/u/mine.h:3:1: warning: in the user's header\n", false},
      {"/b/orvanta_lib.h:300:5: warning: a library macro in the ST code\n"
       "/b/orvanta_lib.h:310:2: note: in expansion of macro 'INNER'\n"
       "/b/app1.c:13:1: note: in expansion of macro 'OUTER'\n"
       "/b/orvanta_lib.h:1:1: note: while referencing 'x'\n",
       true},
      {"/b/orvanta_lib.h:300:5: warning: a library macro in the C body\n"
       "/b/app1.c:46:1: note: in expansion of macro 'OUTER'\n",
       false},
      {"/b/app1.h:9:5: warning: a header macro in the C body\n/b/app1.c:46:1: note: in expansion of macro 'M'\n",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    // Echo lines follow the warning's own line.
    std::string text = c.lines;
    text.insert(text.find('\n') + 1, echo);
    const std::vector<TToolRecord> records = ToolRecordsOfText(text, units);
    ASSERT_FALSE(records.empty());
    const TToolRecord& warning = records.front();
    EXPECT_EQ(warning.kind, c.refused ? 0 : 1);
    EXPECT_EQ(warning.id, c.refused ? 38554 : 0);
    const std::string said = warning.text.substr(0, warning.text.find('\n'));
    if (c.refused) {
      EXPECT_NE(said.find("which the build does not accept: "), std::string::npos) << said;
    }
    EXPECT_NE(warning.text.find(echo.substr(0, 8)), std::string::npos) << "the echo stays with it";
    for (std::size_t i = 1; i < records.size(); ++i) EXPECT_EQ(records[i].kind, 2);
  }
}

TEST_F(ToolOutputTest, SourceEchoAndCaretLinesStayWithTheirDiagnostic) {
  struct Case {
    const char* output;
    std::vector<const char*> tails;
  } cases[] = {
      // gcc 12's form: a gutter with the line number, the caret and a fix-it.
      {"x.c:3:16: error: expected ';' before ')' token\n"
       "    3 |   return (b==b)));\n"
       "      |                ^\n"
       "      |                ;\n",
       {"0@!3@!16@!0@!x.c: expected ';' before ')' token\n    3 |   return (b==b)));\n      |                ^\n"
        "      |                ;"}},
      // An echo holding colons is no message of its own, nor is its caret.
      {"x.c:2:19: error: 'FALSE' undeclared\n"
       "    2 |   b = a ? 1 : c ? d : FALSE))));\n"
       "      |                   ^~~~~\n"
       "x.c:2:19: note: reported once\n",
       {"0@!2@!19@!0@!x.c: 'FALSE' undeclared\n    2 |   b = a ? 1 : c ? d : FALSE))));\n"
        "      |                   ^~~~~",
        "2@!2@!19@!0@!x.c: reported once"}},
      // Without the gutter, and with CR LF lines.
      {"x.c:4:1: warning: w\r\n  x = y: z: q;\r\n  ^\r\n",
       {"1@!4@!1@!0@!x.c: w\n  x = y: z: q;\n  ^"}},
      // An indented line after a line that is no diagnostic keeps its own
      // reading, and a context line ends the echo.
      {"x.c: In function 'f':\n  a: b: c\nx.c:1:1: error: e\nIn file included from y.c:1:\n  p: q: r\n",
       {"2@!0@!0@!0@!c", "0@!1@!1@!0@!x.c: e", "2@!0@!0@!0@!r"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    TErrorMsgsMan::FreeInstance();
    ParseToolOutputText(c.output, "/b/app.c");
    const std::vector<AnsiString> records = Records();
    ASSERT_EQ(records.size(), c.tails.size());
    for (std::size_t i = 0; i < records.size(); ++i) EXPECT_EQ(Tail(records[i]), c.tails[i]);
  }
}

TEST_F(ToolOutputTest, RecordsAddToEarlierMessagesAndRepeatsAreCounted) {
  TErrorMsgsMan::Instance()->AddMessage(0, 38400, "3", "1", "ST warning", 1);
  ASSERT_EQ(ParseToolOutput(WriteErrors(""), "/b/app.c", 1), 0);
  ASSERT_EQ(ParseToolOutput(WriteErrors("x.c:1:1: error: e\nx.c:1:1: error: e\n"), "/b/app.c", 1), 0);
  ASSERT_EQ(Records().size(), 2u);
  EXPECT_NE(Records()[0].find("ST warning"), AnsiString::npos);
  EXPECT_EQ(TErrorMsgsMan::Instance()->GetErrorCount(), 2);
}

TEST_F(ToolOutputTest, AFileThatNeverAppearsFailsAfterTwelveAttempts) {
  TErrorMsgsMan::Instance()->AddMessage(0, 1, "", "", "kept", 2);
  EXPECT_EQ(ParseToolOutput((dir / "linker.err").string(), "/b/app.c", 1), 35163);
  EXPECT_EQ(Records().size(), 1u);
}

// A cancelled build waits for no file: one that went with a closed project
// never comes, and each of its twelve attempts would be a pause.
TEST_F(ToolOutputTest, ACancelledBuildStopsWaitingForAFileAtOnce) {
  CancelBuild();
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ParseToolOutput((dir / "linker.err").string(), "/b/app.c", 5000), 35163);
  const auto waited = std::chrono::steady_clock::now() - start;
  ResetBuildCancel();
  EXPECT_LT(waited, std::chrono::milliseconds(5000));
}

// How far a relocatable link overruns a region, which the linker does not
// say, from the map it writes all the same.
TEST_F(ToolOutputTest, ARegionThatDoesNotFitIsToldByHowMuchFromTheMap) {
  const std::string memory =
      "\nMemory Configuration\n\nName             Origin             Length             Attributes\n"
      "ROM              0x08010000         0x00000400         xr\n"
      "RAM              0x20000000         0x00000100         xrw\n"
      "*default*        0x00000000         0xffffffff\n\nLinker script and memory map\n\nLOAD a.o\n\n";
  const std::string text = ".text           0x08010000      0xbcc\n *(.text*)\n .text          0x08010000       0x14 a.o\n";
  const std::string data =
      ".data           0x20000000     0x4e20\n .data          0x20000000     0x4e20 a.o\n\n"
      ".bss            0x20004e20       0x40\n .bss           0x20004e20       0x40 a.o\n"
      ".comment        0x00000000       0x27\n";
  const std::string noFitRom = "arm-none-eabi-ld: APP.elf section `.text' will not fit in region `ROM'\n";
  const std::string noFitRam = "arm-none-eabi-ld: APP.elf section `.data' will not fit in region `RAM'\n"
                               "arm-none-eabi-ld: APP.elf section `.bss' will not fit in region `RAM'\n";
  struct Case {
    const char* what;
    std::string linker, map;
    std::vector<std::string> lines;
  } cases[] = {
      {"one section past its region", noFitRom, memory + text, {"region `ROM' overflowed by 1996 bytes"}},
      {"a region's sections one after the other, named once", noFitRam, memory + data,
       {"region `RAM' overflowed by 19808 bytes"}},
      {"a section name on a line of its own", noFitRom,
       memory + ".text.a_long_section_name_of_its_own\n                0x08010000      0x500\n",
       {"region `ROM' overflowed by 256 bytes"}},
      {"both regions", noFitRom + noFitRam, memory + text + data,
       {"region `ROM' overflowed by 1996 bytes", "region `RAM' overflowed by 19808 bytes"}},
      {"a region the linker measured itself", noFitRom + "arm-none-eabi-ld: region `ROM' overflowed by 7 bytes\n",
       memory + text, {}},
      {"a link that fits", "", memory + text, {}},
      {"no map", noFitRom, "", {}},
      {"a region the map does not know", "ld: x.elf section `.text' will not fit in region `FLASH'\n", memory + text,
       {}},
  };
  for (const Case& c : cases) EXPECT_EQ(RegionOverflowLines(c.linker, c.map), c.lines) << c.what;
}

TEST_F(ToolOutputTest, HugeAndOddLinesAreReadWithoutHarm) {
  std::string text(100000, ':');
  text += "\n" + std::string(100000, 'a') + ":1:2: error: " + std::string(100000, 'b') + "\n";
  text += std::string("\0\xff:\x01:", 6) + "\n";
  ParseToolOutputText(text, "/b/app.c");
  EXPECT_GE(Records().size(), 1u);
}

}  // namespace

namespace {

// The files a compile read, as the compiler's and the assembler's lists give them.
TEST(DependencyList, NamesTheFilesAfterEachTarget) {
  struct Case {
    const char* text;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {"app1_3.o: app1_3.c app1.h \\\n /abs/outside\\ folder/k\\#1.h\n", {"app1_3.c", "app1.h", "/abs/outside folder/k#1.h"}},
      // The assembler's: "$$" for "$", CR LF lines.
      {"u.o: /b/x$$1.bin \\\r\n u.c\r\n", {"/b/x$1.bin", "u.c"}},
      // Phony rules of headers (-MP) name nothing more; a ":" inside a name is the name's.
      {"u.o: u.c a.h\n\na.h:\n", {"u.c", "a.h"}},
      // Backslashes before a space are halved, an odd one keeping the space.
      {"u.o: c:d.h  x\\\\\\ y.h\n", {"c:d.h", "x\\ y.h"}},
      {"", {}},
      {"no rule at all\n", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ReadDependencyList(c.text), c.names) << c.text;
}

// What a compile looks for, which the cache must find unchanged, also where
// the compile found nothing: the forms as the preprocessor reads them.
TEST(IncludeLookups, NameEveryHeaderATextCanLookFor) {
  struct Case {
    const char* text;
    std::vector<TIncludeLookup> lookups;
    bool computed;
  };
  const Case cases[] = {
      {"#include \"a.h\"\n  #  include <sys/b.h> // c\n#import \"c.h\"\n",
       {{"a.h", false, false}, {"sys/b.h", true, false}, {"c.h", false, false}}, false},
      // Tests in conditions and in macros, the branches not taken too.
      {"#if 0\n#include \"never.h\"\n#elif __has_include ( \"../late.h\" )\n#endif\n"
       "#define HAS __has_include(<x.h>) && defined(__has_include)\n",
       {{"never.h", false, false}, {"../late.h", false, false}, {"x.h", true, false}}, false},
      {"#include_next <stdint.h>\n#if __has_include_next(\"n.h\")\n#endif\n",
       {{"stdint.h", true, true}, {"n.h", false, true}}, false},
      // Joined lines, a comment before the directive, directives in comments
      // and strings, and a "#" that starts no line.
      {"#inc\\\nlude \"joined.h\"\n/* c */ #include \"after.h\"\n/* #include \"no.h\" */\n"
       "// #include \"no2.h\"\nconst char* s = \"#include \\\"no3.h\\\"\";\nint x; #include \"no4.h\"\n",
       {{"joined.h", false, false}, {"after.h", false, false}}, false},
      // A name a macro makes cannot be told.
      {"#define H \"a.h\"\n#include H\n", {}, true},
      {"#if __has_include(H)\n#endif\n", {}, true},
      {"#include \"unclosed.h\n", {}, true},
      {"", {}, false},
  };
  for (const Case& c : cases) {
    bool computed = !c.computed;
    EXPECT_EQ(ReadIncludeLookups(c.text, computed), c.lookups) << c.text;
    EXPECT_EQ(computed, c.computed) << c.text;
  }
}

TEST(IncludeLookups, TheSearchFoldersAreTheCompilersListWithTheMissingOnes) {
  const std::string verbose =
      "Using built-in specs.\n"
      "ignoring nonexistent directory \"/usr/lib/gcc/x/12/../../../x/include\"\n"
      "ignoring duplicate directory \"/usr/dup\"\n"
      "#include \"...\" search starts here:\n"
      " /q\n"
      "#include <...> search starts here:\n"
      " /usr/lib/gcc/x/12/include\n"
      " /usr/lib/gcc/x/12/include-fixed\r\n"
      "End of search list.\n";
  TIncludeSearchPath path;
  ASSERT_TRUE(ReadIncludeSearchPath(verbose, path));
  EXPECT_EQ(path.quoted, std::vector<std::string>{"/q"});
  EXPECT_EQ(path.angled, (std::vector<std::string>{"/usr/lib/gcc/x/12/include", "/usr/lib/gcc/x/12/include-fixed"}));
  EXPECT_EQ(path.missing, std::vector<std::string>{"/usr/lib/gcc/x/12/../../../x/include"});
  // A list cut short, or none, is no list.
  EXPECT_FALSE(ReadIncludeSearchPath(verbose.substr(0, verbose.find("End of")), path));
  EXPECT_FALSE(ReadIncludeSearchPath("cc1: fatal error\n", path));
}

}  // namespace
