#include "HostRun.h"

#include "code_items/STCode.h"
#include "code_items/TestSymbolCaches.h"
#include "items/LoadedItems.h"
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
#include <sstream>

namespace hostrun {

namespace {

namespace fs = std::filesystem;

constexpr int kProgramType = 11510;
constexpr int kLocalListType = 10320;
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

std::string Element(const std::string& data, const Variable& v, std::size_t i) {
  std::string place = data + "." + v.name;
  if (v.isArray) place += "[" + std::to_string(i) + "]";
  return place;
}

// The driver's statements that set one element from its pattern and print it.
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

struct Unit {
  std::vector<std::size_t> members;  // indexes into the run's programs
};

// Builds and runs the programs `members` in one executable; fills their outcomes.
void BuildAndRun(const std::vector<Program>& programs, const std::vector<std::string>& code, const Unit& unit,
                 const RunOptions& options, std::vector<Outcome>& outcomes) {
  static std::atomic<int> counter{0};
  const fs::path dir =
      fs::temp_directory_path() / ("orv_hostrun_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  fs::create_directories(dir);

  std::string header = "#include \"orvanta_lib.h\"\n";
  for (std::size_t k : unit.members) {
    const Program& p = programs[k];
    header += "typedef struct {\n";
    for (const Variable& v : p.vars) {
      header += std::string("  ") + CTypeOf(v.type) + " " + v.name;
      if (v.isArray) header += "[" + std::to_string(v.Count()) + "]";
      header += ";\n";
    }
    if (p.vars.empty()) header += "  int unused;\n";
    header += "} " + p.name + "_DATA;\nvoid " + p.name + "(" + p.name + "_DATA* __data);\n";
  }
  std::string source = "#include \"progs.h\"\n" + options.extraC + "\n";
  for (std::size_t k : unit.members)
    source += "void " + programs[k].name + "(" + programs[k].name + "_DATA* __data) {\n" + code[k] + "\n}\n";

  std::string driver =
      "#include <stdio.h>\n#include <stdlib.h>\n#include <unistd.h>\n#include \"progs.h\"\n" +
      std::string(kFirmwareStandIns) +
      "static void out(unsigned long long v) { printf(\" %llx\", v); }\n"
      "int main(int argc, char** argv) {\n  int from = argc > 1 ? atoi(argv[1]) : 0;\n  int c;\n  (void)c;\n";
  for (std::size_t i = 0; i < unit.members.size(); ++i) {
    const Program& p = programs[unit.members[i]];
    // Each program has its own time: one that hangs is stopped by the alarm.
    driver += "  if (from <= " + std::to_string(i) + ") {\n    static " + p.name + "_DATA d;\n    alarm(" +
              std::to_string(options.programSeconds) + ");\n";
    for (const Variable& v : p.vars)
      for (std::size_t e = 0; e < v.Count(); ++e)
        driver += "    " + SetElement(Element("d", v, e), v.type, e < v.initial.size() ? v.initial[e] : 0);
    driver += "    for (c = 0; c < " + std::to_string(options.cycles) + "; ++c) {\n      " + p.name + "(&d);\n" +
              "      printf(\"" + std::to_string(i) + "\");\n";
    for (const Variable& v : p.vars)
      for (std::size_t e = 0; e < v.Count(); ++e) driver += "      " + PrintElement(Element("d", v, e), v.type);
    driver += "      printf(\"\\n\");\n      fflush(stdout);\n    }\n  }\n";
  }
  driver += "  return 0;\n}\n";
  std::ofstream(dir / "progs.h") << header;
  std::ofstream(dir / "progs.c") << source;
  std::ofstream(dir / "driver.c") << driver;

  const std::string resources = ORV_TARGET_RESOURCES_DIR;
  const std::string build = "gcc -std=c99 " + options.cflags + " -I" + resources + " -I" + dir.string() + " -o " +
                            (dir / "prog").string() + " " + (dir / "progs.c").string() + " " +
                            (dir / "driver.c").string() + " " + resources + "/orvanta_lib.c >" +
                            (dir / "cc.log").string() + " 2>&1";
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
    const std::string run = "timeout " + std::to_string(options.timeoutSeconds) + " " + (dir / "prog").string() +
                            " " + std::to_string(from) + " >" + (dir / "out.txt").string() + " 2>" +
                            (dir / "err.txt").string();
    const int status = std::system(run.c_str());
    const int rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::map<std::size_t, std::vector<std::vector<std::uint64_t>>> lines;
    std::istringstream out(ReadAll(dir / "out.txt"));
    for (std::string line; std::getline(out, line);) {
      std::istringstream words(line);
      std::size_t index = 0;
      if (!(words >> index)) continue;
      std::vector<std::uint64_t> values;
      for (std::string word; words >> word;) values.push_back(std::stoull(word, nullptr, 16));
      lines[index].push_back(std::move(values));
    }
    std::size_t next = unit.members.size();
    for (std::size_t i = from; i < unit.members.size(); ++i) {
      Outcome& o = outcomes[unit.members[i]];
      auto it = lines.find(i);
      if (it != lines.end() && it->second.size() == static_cast<std::size_t>(options.cycles)) {
        o.ran = true;
        o.cycles = std::move(it->second);
        continue;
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

}  // namespace

const char* CTypeOf(int type) {
  static const char* const names[] = {"",     "BOOL", "SINT",  "INT",  "DINT", "LINT", "USINT",
                                      "UINT", "UDINT", "ULINT", "REAL", "LREAL", "TIME", "DATE",
                                      "TOD",  "DT",   "STRING", "BYTE", "WORD", "DWORD", "LWORD"};
  return type >= 0 && type <= 20 ? names[type] : "";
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

std::vector<Outcome> HostRunTest::Run(const std::vector<Program>& programs, const RunOptions& options) {
  std::vector<Outcome> outcomes(programs.size());
  generated.assign(programs.size(), std::string());

  // Each run builds its project afresh; the last run's goes first.
  if (project) FreeLoadedItems();
  TIECResource* resource = NewProjectWithCurrentResource();
  TCustomXItem* folder = resource->FindDescendantOfType(11500);
  std::vector<TSTCode*> bodies;
  for (const Program& p : programs) {
    TCustomXItem* pou = folder->CreateChild(p.name, kProgramType, 0);
    TCustomXItem* list = pou->FindChildOfType(kLocalListType);
    if (!list) list = pou->CreateChild("Vars", kLocalListType, 0);
    TVarsMan& vars = *dynamic_cast<TCustomVariables*>(list)->Vars;
    for (const Variable& v : p.vars) {
      const std::string dim =
          v.isArray ? "[" + std::to_string(v.low) + ".." + std::to_string(v.high) + "]" : std::string();
      vars.AddVar(v.name, "", "", 0, kLocalScope, v.type, "", dim, "");
    }
    auto* body = dynamic_cast<TSTCode*>(pou->CreateChild("Body", kSTCodeType, 0));
    body->SetCodeText(p.body);
    bodies.push_back(body);
  }
  if (options.addItems) options.addItems(folder);
  symtest::BuildTestSymbolCaches(project);

  Unit unit;
  {
    TSTCompileSession session;
    for (std::size_t k = 0; k < programs.size(); ++k) {
      services.Compile.clear();
      int id = -1;
      generated[k] = bodies[k]->CompileBody(nullptr, programs[k].body, id);
      for (const auto& m : services.Compile)
        outcomes[k].messages.push_back(std::to_string(m.Id) + "@" + m.Text1 + ":" + m.Text2 + " " + m.Text3);
      if (id != 0 && outcomes[k].messages.empty()) outcomes[k].messages.push_back("result " + std::to_string(id));
      if (outcomes[k].messages.empty()) unit.members.push_back(k);
    }
  }
  if (unit.members.empty()) return outcomes;
  BuildAndRun(programs, generated, unit, options, outcomes);
  // One program's C that the compiler refuses must not hide the others' values.
  bool refused = false;
  for (std::size_t k : unit.members) refused = refused || outcomes[k].failure.rfind("the C did not compile", 0) == 0;
  if (refused && unit.members.size() > 1)
    for (std::size_t k : unit.members) {
      outcomes[k].failure.clear();
      BuildAndRun(programs, generated, Unit{{k}}, options, outcomes);
    }
  return outcomes;
}

}  // namespace hostrun
