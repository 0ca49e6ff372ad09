/*
 * Each .st body in the golden directory is generated against a stub project, wrapped into a whole
 * C translation unit and compared with the .c file beside it. Those .c files then go through a
 * syntax check by the host gcc and, where it is installed, by the ARM cross compiler. One table of
 * variables feeds both the generator's declarations and the C ones, so the two sides describe the
 * same names. The compile tests read the .c files from disk, not fresh output, so they see an
 * updated text only after the comparison test has written it.
 */
#include "CodegenTestSupport.h"
#include "FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

#include <unistd.h>

using namespace cgtest;

namespace {

namespace fs = std::filesystem;

// One variable told twice: the scope bits, type, user type and dimension go to the generator,
// cType to the C compiler. Both must agree: an in-out is a pointer in cType because the generated
// body dereferences it.
struct GoldenVar {
  const char* name;
  std::uint8_t scopeBits;
  std::int32_t type;
  const char* userType;
  const char* dim;
  const char* cType;  // C declaration with @ for the name
};

// C arrays here count from zero, so a dimension of [1..3] needs the C length 3, not 4.
const GoldenVar kGoldenVars[] = {
    {"A", scope::Local, 3, "", "", "INT @"},           {"B", scope::Local, 3, "", "", "INT @"},
    {"X", scope::Local, 3, "", "", "INT @"},           {"Y", scope::Local, 3, "", "", "INT @"},
    {"N", scope::Local, 3, "", "", "INT @"},           {"B1", scope::Local, 1, "", "", "BOOL @"},
    {"P", scope::InOut, 3, "", "", "INT* @"},          {"Q", scope::InOut, 3, "", "", "INT* @"},
    {"S", scope::Local, 16, "", "", "STRING @"},       {"T", scope::Local, 16, "", "", "STRING @"},
    {"V", scope::Local, 50, "POINT", "", "POINT @"},   {"W", scope::Local, 50, "POINT", "", "POINT @"},
    {"PS", scope::InOut, 50, "POINT", "", "POINT* @"}, {"ARR", scope::Local, 3, "", "[1..3]", "INT @[3]"},
    {"BRR", scope::Local, 3, "", "[1..3]", "INT @[3]"}, {"SARR", scope::Local, 16, "", "[1..3]", "STRING @[3]"},
    {"TARR", scope::Local, 16, "", "[1..3]", "STRING @[3]"}, {"WD", scope::Local, 18, "", "", "WORD @"},
    {"R", scope::Local, 10, "", "", "REAL @"},         {"LR", scope::Local, 11, "", "", "LREAL @"},
    {"TM", scope::Local, 12, "", "", "TIME @"},         {"CH", scope::Local, 16, "", "", "STRING @"},
    {"R1", scope::Local, 50, "Ramp", "", "RAMP_DATA @"},
};

// These prototypes are kept by hand and must follow the stub POUs declared in GoldenUnit. Empty
// parentheses leave the arguments unchecked under C99, which lets one G take values and
// descriptors alike.
const char kGoldenPrelude[] =
    "#include \"orvanta_lib.h\"\n"
    "typedef struct { INT x; INT y; } POINT;\n"
    "INT F(INT IA, INT* IC);\n"
    "INT G(); /* generic inputs: values or descriptors */\n"
    "INT G_INT();\n"
    "INT G_STRING();\n"
    "INT G_ULINT();\n"
    "INT H(__ANY_VAR* D);\n"
    "INT M(INT I1, INT I2);\n"
    "INT FA();\n"
    "void SCAT();\n"
    "typedef struct { BOOL START; INT RATE; INT VALUE; INT* BUF; STRING NAME; } RAMP_DATA;\n"
    "void RAMP(RAMP_DATA* instance);\n";

// "INT @[3]" with the name ARR becomes "INT ARR[3]". A cType without @ would make replace throw.
std::string CDeclaration(const GoldenVar& v) {
  std::string d = v.cType;
  d.replace(d.find('@'), 1, v.name);
  return d;
}

// The body of one golden ST file as a whole C translation unit.
std::string GoldenUnit(const std::string& st, PouCode& out) {
  // The marker counts only at offset 0; after a leading blank line the body would be generated as
  // a function block.
  const bool function = st.rfind("(* FUNCTION *)", 0) == 0;
  StubProject p(function ? kFunction : kFunctionBlock, function ? 3 : 0);
  StubPou* f = p.AddPou("F", kFunction, 3);
  p.Var(f, "IA", scope::In, 3);
  p.Var(f, "IC", scope::InOut, 3);
  StubPou* g = p.AddPou("G", kFunction, 3);
  p.Var(g, "D1", scope::In, 0x1BF);
  p.Var(g, "D2", scope::In, 0x118);
  p.Var(p.AddPou("H", kFunction, 3), "D", scope::In, 0x180);
  StubPou* m = p.AddPou("M", kFunction, 3);
  p.Var(m, "I1", scope::In, 3);
  p.Var(m, "I2", scope::In, 3, "", "", "5");
  p.Var(m, "Q", scope::Out, 3);
  StubPou* fa = p.AddPou("FA", kFunction, 3);
  p.Var(fa, "IA", scope::In, 3, "", "[1..3]");
  p.Var(fa, "IC", scope::InOut, 3, "", "[1..3]");
  p.Var(p.AddPou("SCAT", kFunction, 16), "IN", scope::In, 3);
  StubPou* ramp = p.AddPou("Ramp", kFunctionBlock, 0);
  p.Var(ramp, "Start", scope::In, 1);
  p.Var(ramp, "Rate", scope::In, 3);
  p.Var(ramp, "Value", scope::Out, 3);
  p.Var(ramp, "Buf", scope::InOut, 3);
  p.Var(ramp, "Name", scope::In, 16);
  // A FUNCTION keeps no block instance: only the block bodies have R1.
  auto declared = [function](const GoldenVar& v) { return !function || std::string_view(v.userType) != "Ramp"; };
  for (const GoldenVar& v : kGoldenVars)
    if (declared(v)) p.Var(p.self, v.name, v.scopeBits, v.type, v.userType, v.dim);
  p.names["R1"] = {TypeDescriptor::Custom({static_cast<std::uint32_t>(ramp->Id), FB}), false};
  out = p.Generate(st);

  std::string c = kGoldenPrelude;
  if (function) {
    c += "INT SELF(void) {\n";
    // Passing each local's address to memset also counts as a use, so -Wall -Werror does not stop
    // at variables the body leaves alone.
    for (const GoldenVar& v : kGoldenVars)
      if (declared(v)) c += "  " + CDeclaration(v) + ";\n  memset(&" + v.name + ", 0, sizeof(" + v.name + "));\n";
  } else {
    // Block bodies reach their variables through __data, so the same table becomes the members of
    // a struct.
    c += "typedef struct {\n";
    for (const GoldenVar& v : kGoldenVars) c += "  " + CDeclaration(v) + ";\n";
    c += "} SELF_DATA;\nvoid SELF(SELF_DATA* __data) {\n";
  }
  return c + out.code + "\n}\n";
}

// A file that cannot be opened reads as empty text, so a missing .c shows up as a mismatch.
std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<fs::path> GoldenSources() {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(ORV_CODEGEN_GOLDEN_DIR))
    if (entry.path().extension() == ".st") files.push_back(entry.path());
  // Directory iteration has no fixed order; sorting keeps failures and the compile command the
  // same from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

// ORV_UPDATE_GOLDEN=1 rewrites the .c files (update_golden.sh); review the diff.
TEST(CodegenGolden, BodiesMatchTheirReviewedC) {
  // Only the variable's presence counts: even ORV_UPDATE_GOLDEN=0 rewrites the files.
  const bool update = std::getenv("ORV_UPDATE_GOLDEN") != nullptr;
  const auto sources = GoldenSources();
  // A wrong or empty directory would otherwise pass with nothing compared.
  ASSERT_GE(sources.size(), 12u);
  for (const fs::path& st : sources) {
    PouCode out;
    const std::string unit = GoldenUnit(ReadWhole(st), out);
    EXPECT_TRUE(out.errors.empty()) << st << ": " << (out.errors.empty() ? 0 : out.errors[0].messageId);
    fs::path c = st;
    c.replace_extension(".c");
    // The temporary stream closes at the end of this statement, so the read below sees the whole
    // new text.
    if (update) std::ofstream(c, std::ios::binary) << unit;
    EXPECT_EQ(unit, ReadWhole(c)) << st;
  }
}

int CompileGolden(const std::string& compiler, const std::string& flags, std::string& log) {
  using orvtest::ShellWord;
  std::string command = compiler + " " + flags + " -std=c99 -Wall -Werror -fsyntax-only -I" + ShellWord(ORV_TARGET_RESOURCES_DIR);
  for (const fs::path& st : GoldenSources()) command += " " + ShellWord(fs::path(st).replace_extension(".c").string());
  // The process id keeps test processes running at the same time from sharing a log.
  const fs::path logFile = fs::temp_directory_path() / ("orv_codegen_cc_" + std::to_string(::getpid()) + ".log");
  const int rc = std::system((command + " >" + ShellWord(logFile.string()) + " 2>&1").c_str());
  log = ReadWhole(logFile);
  fs::remove(logFile);
  return rc;
}

TEST(CodegenGolden, GeneratedCCompilesOnTheHost) {
  std::string log;
  EXPECT_EQ(CompileGolden("gcc", "", log), 0) << log;
}

TEST(CodegenGolden, GeneratedCCompilesForTheTarget) {
  // A missing cross compiler skips the test instead of failing it.
  if (std::system("command -v arm-none-eabi-gcc >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "arm-none-eabi-gcc is not on the path; the target compile is skipped";
  std::string log;
  EXPECT_EQ(CompileGolden("arm-none-eabi-gcc", "-mcpu=cortex-m4 -mthumb -ffreestanding", log), 0) << log;
}

}  // namespace
