#include "HostRun.h"

#include "FileTestSupport.h"

#include "code_items/STCode.h"
#include "code_items/TestSymbolCaches.h"
#include "compiler/iec/IECDataDef.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/BuildSteps.h"
#include "compiler/target/CompDataTypes.h"
#include "items/ItemToXml.h"
#include "items/LoadedItems.h"
#include "compiler/codegen/CNames.h"
#include "compiler/iec/IecNames.h"
#include "core/AppSupport.h"
#include "items/ItemHooks.h"
#include "project/CustomPOULib.h"
#include "project/Libraries.h"
#include "project/POULib.h"
#include "project/Function.h"
#include "project/POUElement.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace hostrun {

namespace {

namespace fs = std::filesystem;

constexpr int kProgramType = 11510;
constexpr int kFunctionItemType = 11610;
constexpr int kBlockItemType = 11620;
constexpr int kLocalListType = 10320;
constexpr int kDataTypesFolderType = 10400;
constexpr int kDataTypeItemType = 10410;
constexpr int kLibraryItemType = 11100;
constexpr std::uint8_t kLocalScope = 0x10;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Hex(std::uint64_t v) {
  char text[32];
  std::snprintf(text, sizeof text, "0x%llxULL", static_cast<unsigned long long>(v));
  return text;
}

// The driver's statements that set one value from its pattern and print it.
std::string SetElement(const std::string& place, int type, std::uint64_t value) {
  if (type == 10) return "{ uint32_t b = " + Hex(value & 0xFFFFFFFFu) + "; memcpy(&" + place + ", &b, 4); }\n";
  if (type == 11) return "{ uint64_t b = " + Hex(value) + "; memcpy(&" + place + ", &b, 8); }\n";
  if (IsSignedType(type)) return place + " = (" + CTypeOf(type) + ")(long long)" + Hex(value) + ";\n";
  return place + " = (" + CTypeOf(type) + ")" + Hex(value) + ";\n";
}

std::string PrintElement(const std::string& place, int type) {
  if (type == 10) return "{ uint32_t b; memcpy(&b, &" + place + ", 4); out(b); }\n";
  if (type == 11) return "{ uint64_t b; memcpy(&b, &" + place + ", 8); out(b); }\n";
  if (IsSignedType(type)) return "out((unsigned long long)(long long)" + place + ");\n";
  return "out((unsigned long long)" + place + ");\n";
}

const char kFirmwareStandIns[] =
    "volatile uint8_t __cold_restart_flag;\n"
    "volatile IEC_TIMESPEC __section_time;\n"
    "uint8_t __p_raw_io_data[16];\n"
    "uint8_t _sbss[1], _ebss[1];\n"
    "int32_t resource__init(void) { return 0; }\n";

// A subscript fault ends the cycle it happens in, as it stops the
// application on the device: the driver notes the line and goes on after
// the program's cycles.
const char kFaultHook[] =
    "static jmp_buf stop;\n"
    "static unsigned faultLine;\n"
    "static void fault(const char* pou, uint32_t line) {\n"
    "  (void)pou;\n  faultLine = line;\n  longjmp(stop, 1);\n}\n";

// The POUs of one program as the build holds them: its functions' blocks
// first, then its own.
struct ProgramBlocks {
  std::vector<TCompBlock*> blocks;
  std::vector<TSTCode*> bodies;
};

struct Unit {
  std::vector<std::size_t> members;  // indexes into the run's programs
};

// A refusal the writing of a unit's C said: the name it gives first, and the
// message as a body's are kept.
struct Refusal {
  AnsiString name;
  std::string text;
};

// One line of the driver's output: a cycle's values, or the values at a fault.
struct OutputLine {
  bool fault = false;
  int line = 0;
  std::vector<std::uint64_t> values;
};

// Builds and runs the programs `members` in one executable; fills their outcomes.
void BuildAndRun(const std::vector<Program>& programs, const std::string& unitC, const Unit& unit,
                 const RunOptions& options, std::vector<Outcome>& outcomes) {
  static std::atomic<int> counter{0};
  const fs::path dir =
      fs::temp_directory_path() / ("orv_hostrun_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  fs::create_directories(dir);

  // One unit: the build's header of a data type defines its init function,
  // so a second unit that included it would define it again.
  std::string driver =
      "#include <setjmp.h>\n#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n#include <unistd.h>\n" +
      unitC + "\n" + options.extraC + "\n" + kFirmwareStandIns + kFaultHook +
      "static void out(unsigned long long v) { printf(\" %llx\", v); }\n"
      "int main(int argc, char** argv) {\n  int from = argc > 1 ? atoi(argv[1]) : 0;\n  volatile int c;\n  (void)c;\n"
      "  __orv_index_fault_hook = fault;\n";
  bool globals = false;
  for (std::size_t k : unit.members) globals = globals || !programs[k].globals.empty();
  if (globals) driver += "  globals_init(rtf_NonRetain);\n";
  const AnsiString globalsCName = GlobalsCName(GetAppSupport()->GetCurrentResource()->Name);
  for (std::size_t i = 0; i < unit.members.size(); ++i) {
    const Program& p = programs[unit.members[i]];
    // Each program has its own time: one that hangs is stopped by the alarm.
    driver += "  if (from <= " + std::to_string(i) + ") {\n    static __IEC_" + p.name + "_t d;\n    alarm(" +
              std::to_string(options.programSeconds) + ");\n    __" + p.name + "_init(&d, rtf_NonRetain);\n";
    std::string prints;
    for (const Variable& v : p.vars) {
      const std::string place = v.external ? GlobalCName(globalsCName, MemberCName(v.name)) : "d." + v.name;
      for (const Leaf& leaf : v.Leaves()) {
        if (leaf.set && !v.external) driver += "    " + SetElement(place + leaf.access, leaf.type, leaf.initial);
        prints += "      " + PrintElement(place + leaf.access, leaf.type);
      }
    }
    driver += "    if (!setjmp(stop)) {\n      for (c = 0; c < " + std::to_string(options.cycles) + "; ++c) {\n        " +
              p.name + "(&d);\n        printf(\"" + std::to_string(i) + "\");\n" + prints +
              "        printf(\"\\n\");\n        fflush(stdout);\n      }\n    } else {\n      printf(\"" +
              std::to_string(i) + " F %u\", faultLine);\n" + prints +
              "      printf(\"\\n\");\n      fflush(stdout);\n    }\n  }\n";
  }
  driver += "  return 0;\n}\n";
  std::ofstream(dir / "driver.c") << driver;

  using orvtest::ShellWord;
  const std::string resources = ORV_TARGET_RESOURCES_DIR;
  const std::string build = "gcc -std=c99 " + options.cflags + " " + options.strictFlags + " -I" + ShellWord(resources) +
                            " -o " + ShellWord((dir / "prog").string()) + " " + ShellWord((dir / "driver.c").string()) +
                            " " + ShellWord(resources + "/orvanta_lib.c") + " >" + ShellWord((dir / "cc.log").string()) +
                            " 2>&1";
  if (std::system(build.c_str()) != 0) {
    const std::string log = ReadAll(dir / "cc.log");
    for (std::size_t k : unit.members) outcomes[k].failure = "the C did not compile:\n" + log;
    fs::remove_all(dir);
    return;
  }
  // A program that crashes or hangs loses only its own values: the run goes
  // on from the next one.
  std::size_t from = 0;
  while (from < unit.members.size()) {
    const std::string run = "timeout " + std::to_string(options.timeoutSeconds) + " " +
                            ShellWord((dir / "prog").string()) + " " + std::to_string(from) + " >" +
                            ShellWord((dir / "out.txt").string()) + " 2>" + ShellWord((dir / "err.txt").string());
    const int status = std::system(run.c_str());
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::map<std::size_t, std::vector<OutputLine>> lines;
    std::istringstream out(ReadAll(dir / "out.txt"));
    for (std::string line; std::getline(out, line);) {
      std::istringstream words(line);
      std::size_t index = 0;
      if (!(words >> index)) continue;
      OutputLine o;
      std::string word;
      if (words >> word && word == "F") {
        o.fault = true;
        words >> o.line;
      } else if (!word.empty()) {
        o.values.push_back(std::stoull(word, nullptr, 16));
      }
      for (; words >> word;) o.values.push_back(std::stoull(word, nullptr, 16));
      lines[index].push_back(std::move(o));
    }
    std::size_t next = unit.members.size();
    for (std::size_t i = from; i < unit.members.size(); ++i) {
      Outcome& o = outcomes[unit.members[i]];
      auto it = lines.find(i);
      if (it != lines.end()) {
        std::vector<OutputLine>& got = it->second;
        const bool faulted = !got.empty() && got.back().fault;
        if (faulted || got.size() == static_cast<std::size_t>(options.cycles)) {
          o.ran = true;
          if (faulted) {
            o.faulted = true;
            o.faultLine = got.back().line;
            o.faultValues = std::move(got.back().values);
            got.pop_back();
          }
          for (OutputLine& l : got) o.cycles.push_back(std::move(l.values));
          continue;
        }
      }
      // The shell reports a death by SIGALRM as 128 + 14.
      o.failure = rc == 124 || rc == 128 + SIGALRM
                      ? "the program did not end within its time"
                      : "the program stopped (exit status " + std::to_string(rc) + ")\n" + ReadAll(dir / "err.txt");
      next = i + 1;
      break;
    }
    from = next;
  }
  fs::remove_all(dir);
}

TVarsMan& VarsOf(TCustomXItem* pou) {
  TCustomXItem* list = pou->FindChildOfType(kLocalListType);
  if (!list) list = pou->CreateChild("Vars", kLocalListType, 0);
  return *dynamic_cast<TCustomVariables*>(list)->Vars;
}

void Declare(TCustomXItem* pou, const Declared& d) {
  const int code = TIECDataDef::TypeCode(d.type);
  VarsOf(pou).AddVar(d.name, "", "", (d.initial.empty() ? 0 : 0x80) | d.attributes, d.scope, code ? code : 50, code ? "" : d.type,
                     d.dimension, d.initial);
}

// A text of the program's UTF-8 as the items hold it until their save: each
// byte outside ASCII as "{~hh}", which nothing the generators write holds.
std::string HeldForTheFile(const std::string& utf8) {
  std::string out;
  for (const char c : utf8) {
    if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      continue;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "{~%02X}", static_cast<unsigned char>(c));
    out += hex;
  }
  return out;
}

// `item` (under `folder`) as the project file holds it: saved, each "{~hh}"
// of the file made its byte, and read back in its place.
TCustomXItem* ThroughProjectFile(TCustomXItem* folder, TCustomXItem* item) {
  TItemList items{item};
  int size = 0;
  std::unique_ptr<char[]> block(TItemToXML("ORVANTA", "Orvanta", "19000").SaveToMemory(&items, size, false, -1, false));
  EXPECT_NE(block, nullptr);
  if (!block) return item;
  std::string file(block.get(), static_cast<std::size_t>(size));
  for (std::size_t at = file.find("{~"); at != std::string::npos; at = file.find("{~", at + 1))
    if (at + 5 <= file.size() && file[at + 4] == '}')
      file.replace(at, 5, 1, static_cast<char>(std::stoi(file.substr(at + 2, 2), nullptr, 16)));
  TItemList loaded;
  TItemToXML reader;
  EXPECT_EQ(reader.LoadFromMemory(file.data(), static_cast<int>(file.size()), &loaded, false, -1, 0), 0);
  if (loaded.size() != 1) return item;
  folder->DeleteChild(item);
  folder->InsertChild(loaded.front());
  return loaded.front();
}

TSTCode* BodyOf(TCustomXItem* pou, const std::string& text) {
  auto* body = dynamic_cast<TSTCode*>(pou->FindChildOfType(kSTCodeType));
  if (!body) body = dynamic_cast<TSTCode*>(pou->CreateChild("Body", kSTCodeType, 0));
  body->SetCodeText(text);
  return body;
}

using TextOf = std::function<std::string(const std::string&)>;
using ThroughFile = std::function<TCustomXItem*(TCustomXItem*, TCustomXItem*)>;

TDataType* AddType(TCustomXItem* folder, const DataType& t, const TextOf& text, const ThroughFile& throughFile) {
  auto* type = dynamic_cast<TDataType*>(folder->CreateChild(t.name, kDataTypeItemType, 0));
  if (t.enumeration) {
    type->Def.dt_derivation = 2;
    type->Def.dt_enum_iec = 4;
    // An item "NAME := 10" stands for a number of its own.
    for (const std::string& item : t.items) {
      const std::size_t at = item.find(" := ");
      if (at == std::string::npos) type->Def.EnumItems.push_back({item, "", ""});
      else type->Def.EnumItems.push_back({item.substr(0, at), item.substr(at + 4), ""});
    }
  } else if (!t.directType.empty()) {
    type->Def.dt_derivation = 0;
    type->Def.dt_direct_iec = t.directType;
    type->Def.dt_direct_i_val = text(t.initial);
  } else if (t.subrangeBase != 0) {
    type->Def.dt_derivation = 1;
    type->Def.dt_sub_iec = t.subrangeBase;
    type->Def.dt_sub_min_val = t.low;
    type->Def.dt_sub_max_val = t.high;
    type->Def.dt_sub_i_val = text(t.initial);
  } else if (!t.arrayType.empty()) {
    type->Def.dt_derivation = 3;
    type->Def.dt_array_type = t.arrayType;
    type->Def.dt_array_dim = t.arrayDimension;
    type->Def.dt_array_i_val = text(t.initial);
  } else {
    type->Def.dt_derivation = 4;
    for (const Declared& m : t.members) type->Def.Members.push_back({m.name, m.type, m.dimension, text(m.initial), "", ""});
  }
  return dynamic_cast<TDataType*>(throughFile(folder, type));
}

TCustomXItem* AddFunction(TCustomXItem* folder, const Function& f, const TextOf& text, const ThroughFile& throughFile) {
  TCustomXItem* pou = folder->CreateChild(f.name, f.block ? kBlockItemType : kFunctionItemType, 0);
  if (!f.block) dynamic_cast<TCustomFunction*>(pou)->RetVal = f.result;
  for (Declared d : f.vars) {
    d.initial = text(d.initial);
    Declare(pou, d);
  }
  BodyOf(pou, text(f.body));
  return throughFile(folder, pou);
}

// A library of the project's libraries, of its namespace, with its data types' folder.
TCustomXItem* NewLibrary(const Library& l) {
  auto* lib = dynamic_cast<TPOULib*>(CreateXItem(kLibraryItemType, l.name, 0));
  TLibraries::GetCurrent()->InsertChild(lib);
  lib->Attributes().lib_namespace = l.ns;
  lib->InsertChild(CreateXItem(kDataTypesFolderType, "DataTypes", 0));
  return lib;
}

// The project's library of the namespace, as a qualified name's head names it.
TCustomXItem* LibraryOf(const AnsiString& ns) {
  TLibraries* libraries = TLibraries::GetCurrent();
  for (int i = 0; libraries && i < libraries->GetChildCount(); ++i)
    if (auto* lib = dynamic_cast<TPOULib*>(libraries->GetChild(i)); lib && UpperCase(lib->Attributes().lib_namespace) == UpperCase(ns))
      return lib;
  return nullptr;
}

// The globals: their structure and each one's object, as the build declares
// them, the structure's object, and the function that starts them.
std::string GlobalsC(std::string& failure) {
  std::string c;
  const int base = WriteGlobalVarsBase([&](const AnsiString& text, const AnsiString&) { c += text; });
  TCompBlockList::Instance()->ClearText();
  if (base != 0) failure = "the globals' declarations: " + std::to_string(base);
  const AnsiString res = IecCName(GetAppSupport()->GetCurrentResource()->Name);
  int error = 0;
  const AnsiString statements = TCompBlock::WriteGlobalVarsInit(error);
  if (error != 0) failure = "the globals' init: " + std::to_string(error);
  return c + "__IEC_" + res + "_t " + GlobalsCName(res) + ";\nstatic void globals_init(retainFlag_t retain) {\n  (void)retain;\n" +
         statements + "}\n";
}

// The C of the members: their data types, instance structures, prototypes,
// init functions and function bodies, in the order the build writes them.
std::string UnitC(const std::vector<const ProgramBlocks*>& members, bool globals, std::string& failure) {
  std::string c = "#include \"orvanta_lib.h\"\n";
  for (int i = 0; i < TCompDataTypes::Count(); ++i) {
    int error = 0;
    c += TCompDataTypes::GetItem(i)->GetDefinition(error);
    if (error != 0) failure = "data type " + TCompDataTypes::GetItem(i)->GetTypeName() + ": " + std::to_string(error);
  }
  for (const ProgramBlocks* p : members)
    for (TCompBlock* b : p->blocks) {
      int error = 0;
      c += b->WriteDataStructure(error);
      if (error != 0) failure = "the structure of " + b->GetPouName() + ": " + std::to_string(error);
      c += b->GetCPrototype() + ";\n";
    }
  // The header only declares the data types' functions; the C defines them.
  for (int i = 0; i < TCompDataTypes::Count(); ++i) c += TCompDataTypes::GetItem(i)->GetFunctions();
  if (globals) c += GlobalsC(failure);
  for (const ProgramBlocks* p : members)
    for (TCompBlock* b : p->blocks) {
      int error = 0;
      c += b->WriteInitFunction(error);
      if (error != 0) failure = "the init function of " + b->GetPouName() + ": " + std::to_string(error);
    }
  for (const ProgramBlocks* p : members)
    for (const TSTCode* body : p->bodies) c += body->Texts.Generated + "\n";
  return c;
}

}  // namespace

void PlaceProgram(const Program& p, TCustomXItem* folder, TCustomXItem* typesFolder, bool fromProjectFile,
                  std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types) {
  const auto text = [&](const std::string& utf8) { return fromProjectFile ? HeldForTheFile(utf8) : utf8; };
  const auto throughFile = [&](TCustomXItem* parent, TCustomXItem* item) {
    return fromProjectFile ? ThroughProjectFile(parent, item) : item;
  };
  for (const DataType& t : p.types) types.push_back(AddType(typesFolder, t, text, throughFile));
  // A library's items come before the project's POUs that use them.
  for (const Library& l : p.libraries) {
    TCustomXItem* lib = NewLibrary(l);
    TCustomXItem* libTypes = lib->FindChildOfType(kDataTypesFolderType);
    for (const DataType& t : l.types) types.push_back(AddType(libTypes, t, text, throughFile));
    for (const Function& f : l.functions) pous.push_back(AddFunction(lib, f, text, throughFile));
  }
  for (const Function& f : p.functions) pous.push_back(AddFunction(folder, f, text, throughFile));
  if (!p.globals.empty()) {
    TVarsMan* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
    for (const Declared& g : p.globals) {
      const int code = TIECDataDef::TypeCode(g.type);
      globals->AddVar(g.name, "", "", (g.initial.empty() ? 0 : 0x80) | g.attributes, 0x40, code ? code : 50,
                      code ? "" : g.type, g.dimension, text(g.initial));
    }
  }
  TCustomXItem* pou = folder->CreateChild(p.name, kProgramType, 0);
  for (const Variable& v : p.vars) {
    const std::string dim = v.isArray      ? "[" + std::to_string(v.low) + ".." + std::to_string(v.high) + "]"
                            : v.textLength ? ":" + std::to_string(v.textLength)
                                           : std::string();
    Declare(pou, {v.name, v.external ? std::uint8_t{0x08} : v.scope,
                   v.userType.empty() ? std::string(CTypeOf(v.type)) : v.userType, dim,
                   v.external ? std::string() : text(v.declaredInitial), v.external ? std::uint16_t{0} : v.attributes});
  }
  BodyOf(pou, text(p.body));
  pous.push_back(throughFile(folder, pou));
}

testing::AssertionResult CompiledAndRan(const Outcome& outcome, const std::string& c) {
  if (!outcome.messages.empty()) return testing::AssertionFailure() << "refused: " << outcome.messages[0];
  if (!outcome.ran) return testing::AssertionFailure() << outcome.failure << "\n" << c;
  return testing::AssertionSuccess();
}

std::string RunOptions::StrictFlags() {
  std::string flags;
  for (const AnsiString& option : GeneratedCOptions())
    if (option.rfind("-Werror=", 0) == 0 || option == "-frounding-math") flags += (flags.empty() ? "" : " ") + option;
  return flags;
}

std::vector<Leaf> Variable::Leaves() const {
  // A temporary lives in its body only, and a constant is its value: no place holds either.
  if (scope == 0x20 || (attributes & 0x1)) return {};
  if (!leaves.empty()) return leaves;
  std::vector<Leaf> out;
  // A text is neither set nor read back: bodies give it its value and show
  // what they make of it in variables of other types.
  if ((type == 16 || type == 21) && userType.empty()) return out;
  for (std::size_t i = 0; i < Count(); ++i)
    out.push_back({isArray ? "[" + std::to_string(i) + "]" : std::string(), type, i < initial.size() ? initial[i] : 0, true});
  return out;
}

const char* CTypeOf(int type) {
  static const char* const names[] = {"",     "BOOL", "SINT",  "INT",  "DINT", "LINT", "USINT",
                                      "UINT", "UDINT", "ULINT", "REAL", "LREAL", "TIME", "DATE",
                                      "TOD",  "DT",   "STRING", "BYTE", "WORD", "DWORD", "LWORD", "WSTRING"};
  return type >= 0 && type <= 21 ? names[type] : "";
}

void AddConcat(TCustomXItem* folder) {
  auto* concat = dynamic_cast<TCustomFunction*>(folder->CreateChild("CONCAT", kFunctionItemType, 0));
  concat->RetVal = 0x102;
  concat->DummyPou = 1;
  concat->Extensible = 1;
  for (const char* input : {"IN1", "IN2"}) VarsOf(concat).AddVar(input, "", "", 0, 0x1, 0x102, "", "", "");
}

void AddSelection(TCustomXItem* folder) {
  constexpr int kAny = 0x1BF, kElementary = 0x13F, kNum = 0x118, kMagnitude = 0x138, kBit = 0x104, kBool = 1,
                kInt = 0x110, kReal = 0x108;
  struct Declared {
    const char* name;
    bool extensible;
    std::vector<std::pair<const char*, int>> inputs;
    int result = 0;  // 0: the last input's type
  };
  const Declared functions[] = {
      {"SEL", false, {{"G", 1}, {"IN0", kAny}, {"IN1", kAny}}},
      {"MAX", true, {{"IN1", kElementary}, {"IN2", kElementary}}},
      {"MIN", true, {{"IN1", kElementary}, {"IN2", kElementary}}},
      {"LIMIT", false, {{"MN", kElementary}, {"IN", kElementary}, {"MX", kElementary}}},
      {"MUX", true, {{"K", 4}, {"IN0", kAny}, {"IN1", kAny}}},
      {"ABS", false, {{"IN", kNum}}},
      {"ADD", true, {{"IN1", kMagnitude}, {"IN2", kMagnitude}}},
      {"MUL", true, {{"IN1", kNum}, {"IN2", kNum}}},
      {"SUB", false, {{"IN1", kMagnitude}, {"IN2", kMagnitude}}},
      {"DIV", false, {{"IN1", kNum}, {"IN2", kNum}}},
      {"MOD", false, {{"IN1", kInt}, {"IN2", kInt}}},
      {"EXPT", false, {{"IN1", kReal}, {"IN2", kNum}}, kReal},
      {"AND", true, {{"IN1", kBit}, {"IN2", kBit}}},
      {"OR", true, {{"IN1", kBit}, {"IN2", kBit}}},
      {"XOR", true, {{"IN1", kBit}, {"IN2", kBit}}},
      {"MUL_TIME", false, {{"IN1", 12}, {"IN2", kNum}}, 12},
      {"DIV_TIME", false, {{"IN1", 12}, {"IN2", kNum}}, 12},
      {"ADD_TIME", true, {{"IN1", 12}, {"IN2", 12}}, 12},
      {"SUB_TIME", false, {{"IN1", 12}, {"IN2", 12}}, 12},
      {"MOVE", false, {{"IN", kAny}}},
      {"ADD_TOD_TIME", false, {{"IN1", 14}, {"IN2", 12}}, 14},
      {"SUB_TOD_TIME", false, {{"IN1", 14}, {"IN2", 12}}, 14},
      {"ADD_DT_TIME", false, {{"IN1", 15}, {"IN2", 12}}, 15},
      {"SUB_DT_TIME", false, {{"IN1", 15}, {"IN2", 12}}, 15},
      {"SUB_DATE_DATE", false, {{"IN1", 13}, {"IN2", 13}}, 12},
      {"SUB_TOD_TOD", false, {{"IN1", 14}, {"IN2", 14}}, 12},
      {"SUB_DT_DT", false, {{"IN1", 15}, {"IN2", 15}}, 12},
      {"CONCAT_DATE_TOD", false, {{"IN1", 13}, {"IN2", 14}}, 15},
  };
  // The comparisons' functions give a BOOL of any inputs.
  for (const char* name : {"GT", "GE", "EQ", "LE", "LT", "NE"}) {
    auto* function = dynamic_cast<TCustomFunction*>(folder->CreateChild(name, kFunctionItemType, 0));
    function->RetVal = kBool;
    function->DummyPou = 1;
    function->Extensible = std::string_view(name) == "NE" ? 0 : 1;
    for (const char* input : {"IN1", "IN2"}) VarsOf(function).AddVar(input, "", "", 0, 0x1, kElementary, "", "", "");
  }
  for (const Declared& declared : functions) {
    auto* function = dynamic_cast<TCustomFunction*>(folder->CreateChild(declared.name, kFunctionItemType, 0));
    function->RetVal = declared.result ? declared.result : declared.inputs.back().second;
    function->DummyPou = 1;
    function->Extensible = declared.extensible ? 1 : 0;
    for (const auto& [input, type] : declared.inputs) VarsOf(function).AddVar(input, "", "", 0, 0x1, type, "", "", "");
  }
}

void AddLen(TCustomXItem* folder) {
  auto* len = dynamic_cast<TCustomFunction*>(folder->CreateChild("LEN", kFunctionItemType, 0));
  len->RetVal = 3;
  VarsOf(len).AddVar("IN", "", "", 0, 0x1, 0x102, "", "", "");
}

void AddFind(TCustomXItem* folder) {
  auto* find = dynamic_cast<TCustomFunction*>(folder->CreateChild("FIND", kFunctionItemType, 0));
  find->RetVal = 3;
  for (const char* input : {"IN1", "IN2"}) VarsOf(find).AddVar(input, "", "", 0, 0x1, 0x102, "", "", "");
}

bool IsSignedType(int type) { return (type >= 2 && type <= 5) || (type >= 12 && type <= 15); }
bool IsRealType(int type) { return type == 10 || type == 11; }

int BitWidth(int type) {
  switch (type) {
    case 1: return 1;
    case 2: case 6: case 17: return 8;
    case 3: case 7: case 18: return 16;
    case 4: case 8: case 10: case 19: return 32;
    default: return 64;
  }
}

namespace {

// The run's POUs, where a declaration's block type is looked up as the
// build's libraries cache finds it.
TCustomXItem* g_runPous = nullptr;

TPOUElement* RunPou(const AnsiString& name) {
  if (!g_runPous || !g_runPous->Children) return nullptr;
  const std::size_t dot = name.find('.');
  TCustomXItem* folder = dot == AnsiString::npos ? g_runPous : LibraryOf(name.substr(0, dot));
  if (!folder || !folder->Children) return nullptr;
  const AnsiString wanted = UpperCase(dot == AnsiString::npos ? name : name.substr(dot + 1));
  for (TCustomXItem* child : *folder->Children)
    if (child && UpperCase(child->Name) == wanted) return dynamic_cast<TPOUElement*>(child);
  return nullptr;
}

}  // namespace

void HostRunTest::SetUp() {
  CodeItemsTest::SetUp();
  TCompBlockList::Release();
  TCompDataTypes::FreeAll();
}

void HostRunTest::TearDown() {
  SetDataTypeFinder(nullptr);
  SetLibsCachePouLookup(nullptr);
  g_runPous = nullptr;
  TCompBlockList::Release();
  TCompDataTypes::FreeAll();
  CodeItemsTest::TearDown();
}

std::vector<Outcome> HostRunTest::Run(const std::vector<Program>& programs, const RunOptions& options) {
  std::vector<Outcome> outcomes(programs.size());
  generated.assign(programs.size(), std::string());

  // Each run builds its project afresh; the last run's goes first.
  TCompBlockList::Release();
  TCompDataTypes::FreeAll();
  if (project) FreeLoadedItems();
  TIECResource* resource = NewProjectWithCurrentResource();
  TCustomXItem* folder = resource->FindDescendantOfType(11500);
  TCustomXItem* typesFolder = resource->FindDescendantOfType(kDataTypesFolderType);
  // The build finds the types a declaration names as the program's library
  // cache finds them: among the project's.
  // A qualified name is the type of the project's library of that namespace.
  SetDataTypeFinder([typesFolder](const AnsiString& name) {
    const std::size_t dot = name.find('.');
    if (dot == AnsiString::npos) return FindDataTypeBelow(typesFolder, name);
    TCustomXItem* lib = LibraryOf(name.substr(0, dot));
    return lib ? FindDataTypeBelow(lib->FindChildOfType(kDataTypesFolderType), name.substr(dot + 1)) : nullptr;
  });
  g_runPous = folder;
  SetLibsCachePouLookup(&RunPou);
  // The libraries' cache, which the build reads the project's types from,
  // is built over a repository, empty or not.
  NewRoot(kExternalLibrariesType, "External");
  std::vector<std::vector<TCustomXItem*>> pous(programs.size());
  std::vector<TCustomXItem*> types;
  for (std::size_t k = 0; k < programs.size(); ++k)
    PlaceProgram(programs[k], folder, typesFolder, options.fromProjectFile, pous[k], types);
  if (options.addItems) options.addItems(folder);
  symtest::BuildTestSymbolCaches(project);
  for (TCustomXItem* t : types) TCompDataTypes::AddDataType(t);
  TCompDataTypes::SortByDependencies();

  // Every POU compiled as the build compiles it, the programs' own in the
  // block list the build's writers read.
  TCompBlockList* list = TCompBlockList::Instance();
  std::vector<ProgramBlocks> blocks(programs.size());
  Unit unit;
  {
    TSTCompileSession session;
    for (std::size_t k = 0; k < programs.size(); ++k) {
      services.Compile.clear();
      int failed = 0;
      // The variable lists are checked first, as the build's validation
      // of the project checks them before any body is compiled.
      for (TCustomXItem* pou : pous[k]) pou->PropagatePath(AnsiString());
      for (TCustomXItem* pou : pous[k]) {
        auto* body = dynamic_cast<TSTCode*>(pou->FindChildOfType(kSTCodeType));
        list->AddBlock(body->Id, 7);
        TCompBlock* block = list->GetBlock(list->Count() - 1);
        // The build generates a body under its POU's scope (TCompBlock::Generate):
        // a library's bare names are its own items there.
        const TDeclaringScope scope(pou);
        if (const int id = body->GenerateCode(block)) failed = id;
        generated[k] += body->Texts.Generated + "\n";
        blocks[k].blocks.push_back(block);
        blocks[k].bodies.push_back(body);
      }
      for (const auto& m : services.Compile)
        (m.Kind == 0 ? outcomes[k].messages : outcomes[k].warnings)
            .push_back(std::to_string(m.Id) + "@" + m.Text1 + ":" + m.Text2 + " " + m.Text3);
      if (failed != 0 && outcomes[k].messages.empty()) outcomes[k].messages.push_back("result " + std::to_string(failed));
      if (outcomes[k].messages.empty()) unit.members.push_back(k);
    }
  }
  if (unit.members.empty()) return outcomes;
  // The unit's C; the refusals its writing said (a global's declaration, the
  // global's name first), as the build says them.
  auto unitOf = [&](const std::vector<std::size_t>& members, std::vector<Refusal>& refusals) {
    std::vector<const ProgramBlocks*> b;
    for (std::size_t k : members) b.push_back(&blocks[k]);
    std::string failure;
    bool globals = false;
    for (std::size_t k : members) globals = globals || !programs[k].globals.empty();
    services.Compile.clear();
    std::string c = UnitC(b, globals, failure);
    for (const auto& m : services.Compile)
      if (m.Kind == 0)
        refusals.push_back({m.Text1, std::to_string(m.Id) + "@" + m.Text1 + ":" + m.Text2 + " " + m.Text3});
    for (std::size_t k : members)
      if (!failure.empty()) outcomes[k].failure = failure;
    return c;
  };
  std::vector<Refusal> refusals;
  std::string c = unitOf(unit.members, refusals);
  if (!refusals.empty()) {
    // The resource's global list is written whole for any unit: a refusal
    // is its program's whose global it names, every program's when it names
    // none of them; the others run without the refused ones.
    Unit running;
    for (std::size_t k : unit.members) {
      outcomes[k].failure.clear();
      for (const Refusal& r : refusals) {
        bool named = false;
        for (std::size_t j : unit.members)
          for (const Declared& g : programs[j].globals) named = named || SameText(AnsiString(g.name.c_str()), r.name);
        bool own = !named;
        for (const Declared& g : programs[k].globals) own = own || SameText(AnsiString(g.name.c_str()), r.name);
        if (own) outcomes[k].messages.push_back(r.text);
      }
      if (outcomes[k].messages.empty()) running.members.push_back(k);
    }
    if (!running.members.empty()) BuildAndRun(programs, c, running, options, outcomes);
    return outcomes;
  }
  BuildAndRun(programs, c, unit, options, outcomes);
  // One program's C that the compiler refuses must not hide the others' values.
  bool refused = false;
  for (std::size_t k : unit.members) refused = refused || outcomes[k].failure.rfind("the C did not compile", 0) == 0;
  if (refused && unit.members.size() > 1)
    for (std::size_t k : unit.members) {
      outcomes[k].failure.clear();
      std::vector<Refusal> none;
      BuildAndRun(programs, unitOf({k}, none), Unit{{k}}, options, outcomes);
    }
  return outcomes;
}

}  // namespace hostrun
