// Every C variant the call binding can name for the library's declarations
// exists: a program calls each function of the library once per type of its
// generic class, WSTRING among the texts (and with a literal where the place
// asks no type), the build names the variants by its own rules, and the C
// compiles and links with the run-time library on the host (and runs there)
// and for the ARM target.
#include "StdLibTestSupport.h"

#include "compiler/iec/IECDataDef.h"
#include "core/AppSupportBatch.h"
#include "devices/DeviceLibraryFiles.h"
#include "formats/SymbolFiles.h"
#include "project/CustomPOULib.h"
#include "project/Function.h"

#include <set>

using namespace stdlibtest;

namespace {

constexpr std::int32_t kGenericFlag = TIECDataDef::GenericTypeFlag;

bool IsGeneric(std::int32_t code) { return (code & kGenericFlag) != 0; }

// The elementary types a generic class stands for, from the type table.
std::vector<std::int32_t> Members(std::int32_t code) {
  if (!IsGeneric(code)) return {code};
  std::vector<std::int32_t> out;
  for (const TIECElementaryType& t : TIECDataDef::ElementaryTypes)
    if ((t.ClassMask & code & TIECDataDef::TypeClassMask) != 0) out.push_back(t.Code);
  return out;
}

std::string Var(std::int32_t code) { return "v" + std::string(TIECDataDef::TypeName(code)); }
std::string Result(std::int32_t code) { return "r" + std::string(TIECDataDef::TypeName(code)); }

// A literal of each kind, for the places that ask no type, with the type of
// the variables given beside it to the call's other generic parameters; only
// those the class can take. An untyped integer alone takes its smallest type
// of the parameter's class: SINT for an integer, BYTE for a bit string (so
// BCD_TO_INT(5) is BCD_TO_INT_BYTE).
std::vector<std::pair<std::string, const char*>> Literals(std::int32_t generic) {
  const std::int32_t mask = generic & TIECDataDef::TypeClassMask;
  std::vector<std::pair<std::string, const char*>> out;
  if (mask & 0x10)
    out.push_back({"5", "ULINT"});
  else if (mask & 0x04)
    out.push_back({"5", "BYTE"});
  if (mask & 0x08) out.push_back({"2.5", "LREAL"});
  if (mask & 0x20) out.push_back({"T#1s", "TIME"});
  if (mask & 0x01)
    out.insert(out.end(), {{"D#2024-01-31", "DATE"}, {"TOD#12:00:00", "TOD"}, {"DT#2024-01-31-12:00:00", "DT"}});
  if (mask & 0x02) out.push_back({"'ab'", "STRING"});
  if (mask & 0x04) out.push_back({"TRUE", "BOOL"});
  return out;
}

// ST keywords: the library declares these functions for the other languages,
// while an ST body writes them as operators.
bool IsStKeyword(const AnsiString& name) {
  return name == "AND" || name == "OR" || name == "XOR" || name == "NOT" || name == "MOD";
}

struct Signature {
  AnsiString name;
  std::int32_t result;
  std::vector<std::int32_t> params;
};

std::vector<Signature> LibrarySignatures(TCustomXItem* library) {
  std::vector<Signature> out;
  TItemList functions;
  dynamic_cast<TCustomPOULib*>(library)->GetFunctions(&functions);
  for (TCustomXItem* item : functions) {
    auto* f = dynamic_cast<TFunction*>(item);
    if (!f || IsStKeyword(f->Name)) continue;
    Signature s{f->Name, f->RetVal, {}};
    TVarRecordList inputs;
    dynamic_cast<TCustomVariables*>(f->GetVariables())->Vars->GetVars(0, 0xFF, 0x05, inputs);
    for (const TVarRecord* v : inputs) s.params.push_back(v->GetTypeCode());
    out.push_back(std::move(s));
  }
  return out;
}

// The arguments of one call: the first generic parameter gets `first`, the
// other generic ones a variable of `type`, the rest a variable of their own type.
std::string Arguments(const Signature& s, const std::string& first, std::int32_t type) {
  std::string out;
  bool firstDone = false;
  for (std::int32_t p : s.params) {
    if (!out.empty()) out += ", ";
    if (IsGeneric(p) && !firstDone) {
      out += first;
      firstDone = true;
    } else {
      out += Var(IsGeneric(p) ? type : p);
    }
  }
  return out;
}

// One call per type of the first generic parameter's class and per type of a
// generic result's class, and calls whose value is only compared (no type
// asked: the variant of the argument's own type).
std::string CallEveryVariant(const std::vector<Signature>& signatures) {
  std::string body;
  for (const Signature& s : signatures) {
    std::int32_t generic = 0;
    for (std::int32_t p : s.params)
      if (IsGeneric(p)) {
        generic = p;
        break;
      }
    const std::vector<std::int32_t> argumentTypes = generic ? Members(generic) : std::vector<std::int32_t>{0};
    for (std::int32_t t : argumentTypes) {
      const std::string first = generic ? Var(t) : std::string();
      const std::string call = s.name + "(" + Arguments(s, first, t) + ")";
      std::vector<std::int32_t> places;
      if (!IsGeneric(s.result))
        places = {s.result};
      else if (generic == s.result)
        places = {t};
      else
        places = Members(s.result);
      for (std::int32_t place : places) body += Result(place) + " := " + call + ";\r\n";
      if (IsGeneric(s.result)) body += "IF " + call + " = " + call + " THEN vBOOL := TRUE; END_IF;\r\n";
    }
    if (generic)
      for (const auto& [literal, type] : Literals(generic)) {
        // The other generic arguments: variables of the literal's own type.
        const std::string call = s.name + "(" + Arguments(s, literal, TIECDataDef::TypeCode(type)) + ")";
        body += "IF " + call + " = " + call + " THEN vBOOL := TRUE; END_IF;\r\n";
      }
  }
  return body;
}

// The variants of the functions ST writes as operators, called from C.
std::string KeywordVariantCalls() {
  std::string c = "void call_keyword_variants(void) {\n";
  for (const char* t : {"BOOL", "BYTE", "WORD", "DWORD", "LWORD"}) {
    const std::string T = t;
    // AND, OR and XOR are extensible: their inputs come as one array after their count.
    const std::string inputs = "(2, ((const " + T + "[]){a, b}))";
    c += "  { volatile " + T + " a = 1, b = 0; a = AND_" + T + inputs + "; a = OR_" + T + inputs + "; a = XOR_" + T +
         inputs + "; a = NOT_" + T + "(a); (void)a; }\n";
  }
  for (const char* t : {"SINT", "INT", "DINT", "LINT", "USINT", "UINT", "UDINT", "ULINT"})
    c += std::string("  { volatile ") + t + " a = 7, b = 0; a = MOD_" + t + "(a, b); (void)a; }\n";
  return c + "}\n";
}

void DeclareEveryType(TCustomXItem* pou) {
  std::vector<std::string> names;
  for (const TIECElementaryType& t : TIECDataDef::ElementaryTypes) {
    names.push_back(Var(t.Code));
    names.push_back(Result(t.Code));
  }
  std::vector<Declaration> declarations;
  std::size_t i = 0;
  for (const TIECElementaryType& t : TIECDataDef::ElementaryTypes) {
    declarations.push_back({names[i++].c_str(), kLocal, t.Name});
    declarations.push_back({names[i++].c_str(), kLocal, t.Name});
  }
  DeclareVars(pou, declarations);
}

std::string EveryVariantProgram(TCustomXItem* mainProgram) {
  TCustomXItem* library = RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard");
  EXPECT_NE(library, nullptr);
  if (!library) return {};
  DeclareEveryType(mainProgram);
  return CallEveryVariant(LibrarySignatures(library));
}

class StdLibVariants : public StdLibBuildTest {};

TEST_F(StdLibVariants, EveryNamedVariantLinksAndRunsOnTheHost) {
  const std::string body = EveryVariantProgram(mainProgram);
  SetBody(body);
  const std::string output = RunOnHost(KeywordVariantCalls() +
                                       "int main(void) {\n  resource__init();\n  MAIN(&__MAIN);\n"
                                       "  call_keyword_variants();\n  puts(\"done\");\n  return 0;\n}\n");
  EXPECT_EQ(output, "done\n");
  // The program reaches the variants the binding names in each way (a
  // function that is an operator, MUL_TIME among them, is its operator).
  const std::string c = orvtest::ReadAll(Gtmp() / "app1.c");
  for (const char* name : {"TRUNC_REAL_TO_USINT(", "TRUNC_LREAL(", "LEFT_STRING(__data->RSTRING",
                           "INT_TO_BCD_WORD(", "BCD_TO_INT_BYTE(", "MAX_DT(", "STRING_TO_TOD(", "SECTION_TIME()",
                           "INT_TO_WSTRING(__data->RWSTRING", "WSTRING_TO_TOD(", "RIGHT_WSTRING(", "CONCAT_WSTRING("})
    EXPECT_NE(c.find(name), std::string::npos) << name;
}

class CrossStdLibVariants : public StdLibBuildTest {
 protected:
  void SetUp() override {
    StdLibBuildTest::SetUp();
    if (HasFatalFailure()) return;
    if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
    GetAppInfo()->InstallMode = 1;
    SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
    SetSymbolMapToolPath(FromOsPath(ORV_SYMMAP_EXE));
    fs::create_directories(dir / "data" / "cdef");
    for (const char* f : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"})
      fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / f, dir / "data" / "cdef" / f);
    const fs::path staged = fs::path(ORV_FIRMWARE_IMAGE_FILE).parent_path().parent_path();
    fs::remove_all(dir / "data" / "firmwares");
    ASSERT_EQ(SeedFirmwareImages(FromOsPath(staged.string()), FromOsPath((dir / "data" / "firmwares").string())), 1);
    device->Data.FirmwareFile = FromOsPath((FirmwareFolder() / buildtest::kShippedImageName).string());
  }
  void TearDown() override {
    SetBatchInterpreterPath("");
    SetSymbolMapToolPath("");
    StdLibBuildTest::TearDown();
  }
};

// The build links the image against the firmware's symbols: a variant that
// needed a helper the firmware lacks would stop it.
TEST_F(CrossStdLibVariants, EveryNamedVariantBuildsForTheTarget) {
  SetBody(EveryVariantProgram(mainProgram));
  TCplProcessN7 process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  std::string log;
  const std::string flags = "-mcpu=cortex-m4 -mthumb -Os -std=c99 -ffreestanding -fno-common -Wall -Wextra -Werror";
  using orvtest::ShellWord;
  EXPECT_EQ(orvtest::RunLogged("arm-none-eabi-gcc " + flags + " -I" + ShellWord(Gtmp().string()) + " -c " +
                                   ShellWord((Gtmp() / "app1.c").string()) + " -o " + ShellWord((dir / "strict.o").string()),
                               log),
            0)
      << log;
  // The operators' variants, linked the same way against the firmware's symbols.
  std::ofstream(dir / "keywords.c") << "#include \"orvanta_lib.h\"\n" << KeywordVariantCalls();
  EXPECT_EQ(orvtest::RunLogged("arm-none-eabi-gcc " + flags + " -I" + ShellWord(ORV_TARGET_RESOURCES_DIR) + " -c " +
                                   ShellWord((dir / "keywords.c").string()) + " -o " + ShellWord((dir / "keywords.o").string()) +
                                   " && arm-none-eabi-ld -e call_keyword_variants -o " +
                                   ShellWord((dir / "keywords.elf").string()) + " " +
                                   ShellWord((dir / "keywords.o").string()) + " -R " + ShellWord(ORV_FIRMWARE_ELF_FILE),
                               log),
            0)
      << log;
}

}  // namespace
