#include "DeviceRun.h"

#include "compiler/target/DeviceRunSupport.h"

#include "stdlib/StdLibTestSupport.h"

#include "BatchScript.h"
#include "compiler/codegen/CNames.h"
#include "project/Libraries.h"
#include "sys/Encoding.h"
#include "project/LibsCache.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace hostrun {

namespace {

namespace fs = std::filesystem;
using buildtest::ImageBuild;

constexpr int kDeviceCycleUs = 10000;
// The device's firmware runs four program instances (its application tasks'):
// an image holds as many programs. A build of four is a fraction of a second.
constexpr std::size_t kProgramsPerImage = 4;

// Where one value lies in a program's instance, as the device's compiler
// lays the instance out.
struct Place {
  std::uint32_t offset = 0, size = 0;
};

// The C object of the resource's global `name` (as the project spells it).
std::string GlobalObject(const std::string& name) {
  return std::string(GlobalCName("__RES1", MemberCName(name.c_str())).c_str());
}

// The offset and size of every leaf of the members' programs, in the order
// of their variables' leaves: the build's own C, read by the cross compiler
// with a table of offsetof and sizeof after it, whose assembly lists them.
// Empty with `why` when the compiler cannot say.
std::vector<std::vector<Place>> Layout(const fs::path& gtmp, const fs::path& work, const std::vector<Program>& programs,
                                       const std::vector<std::size_t>& members, std::string& compile, std::string& why) {
  std::string c;
  // The same units a host run of the build's C reads, in one translation
  // unit, so that every instance structure is defined in it.
  c += "#include \"app1.c\"\n";
  for (const char* kind : {"", "i", "t", "g"})
    for (int n = 1; fs::exists(gtmp / ("app1_" + (kind + std::to_string(n)) + ".c")); ++n)
      c += "#include \"app1_" + (kind + std::to_string(n)) + ".c\"\n";
  if (fs::exists(gtmp / "app1_r.c")) c += "#include \"app1_r.c\"\n";
  c += "#include <stddef.h>\n";
  // Each entry one more than its value: the assembly may fold a run of
  // zeros into one directive.
  // A program's External variable is the resource's global: its leaves lie
  // within the global's own object, laid out as a structure of it alone.
  int wrapped = 0;
  std::string table;
  for (std::size_t k : members) {
    const Program& p = programs[k];
    const std::string type = "__IEC_" + p.name + "_t";
    for (const Variable& v : p.vars) {
      if (v.external) {
        const std::string global = GlobalObject(v.name);
        const std::string wrapper = "orv_global_" + std::to_string(++wrapped);
        c += "struct " + wrapper + " { __typeof__(" + global + ") v; };\n";
        for (const Leaf& leaf : v.Leaves())
          table += "  offsetof(struct " + wrapper + ", v" + leaf.access + ") + 1u, sizeof(" + global + leaf.access +
                   ") + 1u,\n";
        continue;
      }
      for (const Leaf& leaf : v.Leaves()) {
        const std::string member = v.name + leaf.access;
        table += "  offsetof(" + type + ", " + member + ") + 1u, sizeof(((" + type + "*)0)->" + member + ") + 1u,\n";
      }
    }
  }
  c += "const unsigned int orv_layout[] = {\n" + table;
  c += "  1u};\n";
  std::ofstream(work / "layout.c") << c;
  using orvtest::ShellWord;
  // The compiler and the flags that lay data out, as the build's compile of
  // the application gave them, read as the batch interpreter reads its line
  // (a word's quotes, a quote inside one, %%); an image whose objects the
  // build's cache held wrote none, and keeps the last build's.
  if (fs::exists(gtmp / "comp_app1.bat")) {
    compile.clear();
    std::ifstream bat(gtmp / "comp_app1.bat");
    std::string line;
    std::getline(bat, line);
    const orvcmd::BatchCommand command = orvcmd::ParseBatchLine(orvcmd::ExpandBatchLine(line, 0));
    if (command.kind == orvcmd::BatchCommand::Tool) {
      // The batch file holds the program's texts.
      compile = ShellWord(AnsiToUtf8(command.program)) + " ";
      for (const std::string& w : command.arguments)
        if ((w.rfind("-m", 0) == 0 || w.rfind("-f", 0) == 0 || w.rfind("-std", 0) == 0) && w != "-fstack-usage")
          compile += ShellWord(AnsiToUtf8(w)) + " ";
    }
  }
  if (compile.empty()) {
    why = "the build wrote no compile of the application";
    return {};
  }
  std::string log;
  const std::string cdef = (work / "data" / "cdef").string();
  const int rc = orvtest::RunLogged(compile + "-S -w -I" + ShellWord(gtmp.string()) + " -I" + ShellWord(cdef) +
                                        " -o " + ShellWord((work / "layout.s").string()) + " " +
                                        ShellWord((work / "layout.c").string()),
                                    log);
  if (rc != 0) {
    why = "the layout of the instances did not compile:\n" + log;
    return {};
  }
  std::ifstream in(work / "layout.s");
  std::vector<std::uint32_t> words;
  bool inTable = false;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("orv_layout:", 0) == 0) {
      inTable = true;
      continue;
    }
    if (!inTable) continue;
    std::istringstream s(line);
    std::string directive;
    unsigned long value = 0;
    if (!(s >> directive) || directive != ".word" || !(s >> value)) break;
    words.push_back(static_cast<std::uint32_t>(value));
  }
  std::vector<std::vector<Place>> out;
  std::size_t at = 0;
  for (std::size_t k : members) {
    out.emplace_back();
    for (const Variable& v : programs[k].vars)
      for (std::size_t n = v.Leaves().size(); n > 0; --n, at += 2) {
        if (at + 1 >= words.size()) {
          why = "the layout of the instances lists " + std::to_string(words.size()) + " numbers";
          return {};
        }
        out.back().push_back({words[at] - 1, words[at + 1] - 1});
      }
  }
  return out;
}

// A value's bytes on the device (little-endian) as the 64-bit pattern the
// host's driver prints: a signed type's extended by its sign.
std::uint64_t Pattern(const std::uint8_t* bytes, std::uint32_t size, int type) {
  std::uint64_t v = 0;
  for (std::uint32_t i = 0; i < size && i < 8; ++i) v |= std::uint64_t{bytes[i]} << (8 * i);
  if (IsSignedType(type) && size < 8 && (v >> (8 * size - 1)) & 1) v |= ~std::uint64_t{0} << (8 * size);
  return v;
}

void Store(std::uint8_t* bytes, std::uint32_t size, std::uint64_t pattern) {
  for (std::uint32_t i = 0; i < size && i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(pattern >> (8 * i));
}

// The program a fault names: the POU's C name is the program's, or one of
// its functions' (the program's name and "_" in front).
std::string FaultedProgram(const std::string& why) {
  const std::string in = "index outside its array in ";
  const std::size_t at = why.find(in);
  if (at == std::string::npos) return {};
  std::string pou = why.substr(at + in.size());
  pou = pou.substr(0, pou.find(','));
  return pou.substr(0, pou.find('_'));
}

int FaultLine(const std::string& why) {
  const std::size_t at = why.find("ST line ");
  return at == std::string::npos ? 0 : std::atoi(why.c_str() + at + 8);
}

}  // namespace

// The device build's fixture, set up and torn down by the test's own.
class DeviceRunTest::Project : public buildtest::DeviceBuildTest {
 public:
  using DeviceBuildTest::SetUp;
  using DeviceBuildTest::TearDown;
  void TestBody() override {}
  int builds = 0;
  std::vector<std::string>* generated = nullptr;
  std::string compile;  // the cross compiler and its layout flags
  std::vector<std::string> libraries;  // the names of the libraries placed for the last image
  void RunSome(const std::vector<Program>& programs, const std::vector<std::size_t>& members,
               const RunOptions& options, std::vector<Outcome>& outcomes);
};

DeviceRunTest::DeviceRunTest() : project_(std::make_unique<Project>()) {}
DeviceRunTest::~DeviceRunTest() = default;

void DeviceRunTest::SetUp() {
  project_->SetUp();
  if (IsSkipped() || HasFatalFailure()) return;
  // The programs call the standard library's functions as a user's project does.
  ASSERT_NE(stdlibtest::RepositoryWithStandardLibrary()->FindChildByName("IEC_Standard"), nullptr);
}

void DeviceRunTest::TearDown() { project_->TearDown(); }

std::vector<Outcome> DeviceRunTest::Run(const std::vector<Program>& programs, const RunOptions& options) {
  std::vector<Outcome> outcomes(programs.size());
  generated.assign(programs.size(), std::string());
  project_->builds = 0;
  project_->generated = &generated;
  for (std::size_t first = 0; first < programs.size(); first += kProgramsPerImage) {
    std::vector<std::size_t> some;
    for (std::size_t k = first; k < programs.size() && k < first + kProgramsPerImage; ++k) some.push_back(k);
    project_->RunSome(programs, some, options, outcomes);
  }
  builds = project_->builds;
  return outcomes;
}

void DeviceRunTest::Project::RunSome(const std::vector<Program>& programs, const std::vector<std::size_t>& members,
                                     const RunOptions& options, std::vector<Outcome>& outcomes) {
  if (members.empty()) return;
  // The project holds these programs alone, each instance in one task.
  TCustomXItem* folder = GetAppSupport()->GetCurrentPrograms();
  TCustomXItem* typesFolder = GetAppSupport()->GetCurrentDataTypes();
  while (folder->GetChildCount()) folder->DeleteChild(folder->GetChild(0));
  while (typesFolder->GetChildCount()) typesFolder->DeleteChild(typesFolder->GetChild(0));
  // An earlier image's libraries and globals go with its programs, those of
  // programs the next image has none of too: a library left over would be
  // built beside programs that never declared it.
  if (TLibraries* current = TLibraries::GetCurrent())
    for (const std::string& name : libraries)
      while (TCustomXItem* lib = current->FindChildByName(name)) current->DeleteChild(lib);
  libraries.clear();
  for (std::size_t k : members)
    for (const Library& l : programs[k].libraries) libraries.push_back(l.name);
  TVarsMan* globals = dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  while (globals->Count()) globals->DeleteVar(globals->GetVar(globals->Count() - 1));
  mainProgram = nullptr;
  TCustomXItem* tasks = GetAppSupport()->GetCurrentTaskConfig();
  while (tasks->GetChildCount()) tasks->DeleteChild(tasks->GetChild(0));
  auto* cyclic = dynamic_cast<TCustomTask*>(tasks->CreateChild("Cyclic", kTaskType, 0));
  cyclic->Data.task_type = 1;
  cyclic->Data.task_interval = kDeviceCycleUs / 1000;
  cyclic->Data.interval_unit = 1;
  std::map<std::int32_t, std::size_t> ownerOf;  // a POU's item id: its program
  for (std::size_t k : members) {
    std::vector<TCustomXItem*> pous, types;
    PlaceProgram(programs[k], folder, typesFolder, options.fromProjectFile, pous, types);
    for (TCustomXItem* pou : pous) ownerOf[pou->Id] = k;
    for (TCustomXItem* t : types) ownerOf[t->Id] = k;
    auto* instance = dynamic_cast<TCustomTaskInstance*>(
        cyclic->CreateChild("I" + std::to_string(k), kTaskInstanceType, 0));
    instance->task_prog = pous.back()->Id;
  }
  TLibsCache::DiscardCurrent();

  TErrorMsgsMan::FreeInstance();
  ImageBuild build(runInfo.get());
  ++builds;
  const int result = build.Run(0);
  if (result != 0 || build.image.empty()) {
    // The programs the messages name are refused; the others are built again.
    std::map<std::size_t, std::vector<std::string>> refused;
    TErrorMsgsMan* list = TErrorMsgsMan::Instance();
    list->ResetReadPosition();
    std::int32_t item = 0, id = 0;
    int kind = 0;
    AnsiString type, line, column, text;
    while (list->GetNextMessage(item, kind, type, line, column, id, text) == 0) {
      if (kind != 0) continue;  // a warning refuses nothing
      for (TCustomXItem* at = FindItemById(item); at; at = at->Parent)
        if (const auto it = ownerOf.find(at->Id); it != ownerOf.end()) {
          refused[it->second].push_back(std::to_string(id) + "@" + line + ":" + column + " " + text);
          break;
        }
    }
    if (!refused.empty()) {
      std::vector<std::size_t> rest;
      for (std::size_t k : members)
        if (refused.count(k)) outcomes[k].messages = refused[k];
        else rest.push_back(k);
      RunSome(programs, rest, options, outcomes);
      return;
    }
    // No message names a program (the cross compiler refused the C): halves
    // find the one whose C it is.
    if (members.size() > 1) {
      const auto half = members.begin() + static_cast<std::ptrdiff_t>(members.size() / 2);
      const std::vector<std::size_t> first(members.begin(), half), second(half, members.end());
      RunSome(programs, first, options, outcomes);
      RunSome(programs, second, options, outcomes);
      return;
    }
    outcomes[members[0]].failure = "the build failed (" + std::to_string(result) + "):\n" + BuildFailure();
    return;
  }
  // The image's C, for a disagreement's report.
  const std::string c = orvtest::ReadAll(Gtmp() / "app1.c");
  for (std::size_t k : members) (*generated)[k] = c;
  std::string why;
  const std::vector<std::vector<Place>> layout = Layout(Gtmp(), dir, programs, members, compile, why);
  const auto device = layout.empty() ? nullptr : Started(build);
  if (!device) {
    for (std::size_t k : members) outcomes[k].failure = why.empty() ? "the image did not start" : why;
    return;
  }
  // Every program's leaves at their addresses in the device's RAM.
  std::vector<std::vector<std::uint8_t*>> at(members.size());
  std::vector<std::vector<Leaf>> leaves(members.size());
  for (std::size_t m = 0; m < members.size(); ++m) {
    const Program& p = programs[members[m]];
    const std::int32_t base = FindSymbolAddress(&device->symbols, ProgramDataCName(p.name.c_str(), ""));
    if (base == -1) outcomes[members[m]].failure = "the symbol file names no instance of " + p.name;
    std::vector<std::int32_t> bases;  // each leaf's object: the instance, or the global it reads
    for (const Variable& v : p.vars) {
      const std::int32_t object = v.external ? FindSymbolAddress(&device->symbols, GlobalObject(v.name).c_str()) : base;
      if (v.external && object == -1) outcomes[members[m]].failure = "the symbol file names no global " + v.name;
      for (const Leaf& leaf : v.Leaves()) {
        leaves[m].push_back(leaf);
        // The driver of a host run sets no global either: its init gives it.
        if (v.external) leaves[m].back().set = false;
        bases.push_back(object);
      }
    }
    for (std::size_t i = 0; i < leaves[m].size(); ++i) {
      const Place& place = layout[m][i];
      const std::uint32_t offset = static_cast<std::uint32_t>(bases[i]) + place.offset - commserver::orvsim::kRamOrigin;
      at[m].push_back(bases[i] == -1 || offset + place.size > device->ram.size() ? nullptr : device->ram.data() + offset);
    }
  }
  const auto values = [&](std::size_t m) {
    std::vector<std::uint64_t> out;
    for (std::size_t i = 0; i < leaves[m].size(); ++i)
      out.push_back(at[m][i] ? Pattern(at[m][i], layout[m][i].size, leaves[m][i].type) : 0);
    return out;
  };
  for (std::size_t m = 0; m < members.size(); ++m)
    for (std::size_t i = 0; i < leaves[m].size(); ++i)
      if (leaves[m][i].set && at[m][i]) Store(at[m][i], layout[m][i].size, leaves[m][i].initial);
  device->cpu.SetBudget(2000000000ull);
  for (int c = 0; c < options.cycles; ++c) {
    device->time += kDeviceCycleUs;
    const commserver::DeviceCpu::Result r = device->cpu.Cycle(device->time);
    if (r.outcome == commserver::DeviceCpu::kDone) {
      for (std::size_t m = 0; m < members.size(); ++m) outcomes[members[m]].cycles.push_back(values(m));
      continue;
    }
    // The application stops: the program the fault names ends there, the
    // others run again without it.
    const std::string faulted = FaultedProgram(r.why);
    std::vector<std::size_t> rest;
    for (std::size_t m = 0; m < members.size(); ++m) {
      Outcome& o = outcomes[members[m]];
      if (programs[members[m]].name == faulted) {
        o.ran = true;
        o.faulted = true;
        o.faultLine = FaultLine(r.why);
        o.faultValues = values(m);
      } else {
        o.cycles.clear();
        rest.push_back(members[m]);
      }
    }
    if (rest.size() == members.size()) {
      // Nothing names a program (the budget, a bad access): halves find it.
      if (members.size() == 1) {
        outcomes[members[0]].failure = "the device stopped in cycle " + std::to_string(c + 1) + ": " + r.why;
        return;
      }
      const auto half = members.begin() + static_cast<std::ptrdiff_t>(members.size() / 2);
      RunSome(programs, std::vector<std::size_t>(members.begin(), half), options, outcomes);
      RunSome(programs, std::vector<std::size_t>(half, members.end()), options, outcomes);
      return;
    }
    RunSome(programs, rest, options, outcomes);
    return;
  }
  for (std::size_t k : members) outcomes[k].ran = outcomes[k].failure.empty();
}

}  // namespace hostrun
