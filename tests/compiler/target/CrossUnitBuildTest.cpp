// A project of more blocks than one compile unit takes, built with the real
// tools: its units compiled in parallel and linked in the project's order,
// the objects of unchanged units taken from the previous build, and the
// compiler's words mapped back to the ST line whichever unit they came from.
#include "BuildProcessTestSupport.h"
#include "TargetToolsTestSupport.h"
#include "commserver/DeviceCpu.h"
#include "commserver/OrvsimMemoryMap.h"

#include "code_items/IOMapping.h"
#include "code_items/STCode.h"
#include "compiler/target/ObjectCache.h"
#include "devices/AppCodeFile.h"
#include "devices/CustomDeviceCode.h"
#include "code_items/IECResource.h"
#include "devices/AppDeviceCode.h"
#include "project/CCode.h"
#include "code_items/Tasks.h"
#include "core/AppSupportBatch.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryFiles.h"
#include "formats/AppImageHeader.h"
#include "formats/SymbolFiles.h"
#include "items/ZLibInterface.h"
#include "project/ExternalLibraries.h"
#include "project/Function.h"
#include "project/AppProfile.h"
#include "project/LibsCache.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "vars/DataType.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <cctype>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

using namespace buildtest;

namespace {

// The stems of the cache's objects.
std::set<std::string> ObjectKeys(const fs::path& cache) {
  std::set<std::string> keys;
  for (const auto& e : fs::directory_iterator(cache))
    if (e.path().extension() == ".o") keys.insert(e.path().stem().string());
  return keys;
}

std::set<std::string> Without(const std::set<std::string>& from, const std::set<std::string>& less) {
  std::set<std::string> out;
  std::set_difference(from.begin(), from.end(), less.begin(), less.end(), std::inserter(out, out.end()));
  return out;
}

constexpr std::uint8_t kUnitIn = 0x01, kUnitOut = 0x02, kUnitExternal = 0x08, kUnitLocal = 0x10, kUnitGlobal = 0x40;
constexpr int kStages = 20;

class UnitImageBuild : public ImageBuild {
 public:
  // Three jobs: the first unit compiles beside the shared declarations'
  // precompiling, the others load what it made.
  explicit UnitImageBuild(TDeviceRunInfo* runInfo) : ImageBuild(runInfo) { m_jobs = 3; }
};

// Twenty function blocks "StageNN" that each add NN to their input, chained
// by the program Main from its cycle count into the global gOut: after c
// cycles gOut is c + 210.
class CrossUnitBuild : public BuildProjectTest {
 protected:
  std::vector<TSTCode*> stageBodies;

  // Stage15's ST body replaced by a C body of `text`; null when no C body
  // could be made.
  TCCode* Stage15InC(const std::string& text) {
    TCustomXItem* stage = stageBodies[14]->Parent;
    stage->DeleteChild(stageBodies[14]);
    auto* c = dynamic_cast<TCCode*>(stage->CreateChild("Code", 11670, 0));
    if (c) c->SetCodeText(text.c_str());
    return c;
  }

  void SetUp() override {
    BuildProjectTest::SetUp();
    if (HasFatalFailure()) return;
    if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
    GetAppInfo()->InstallMode = 1;  // gtmp stays for the test to read
    SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
    SetSymbolMapToolPath(FromOsPath(ORV_SYMMAP_EXE));
    fs::create_directories(dir / "data" / "cdef");
    for (const char* f : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"})
      fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / f, dir / "data" / "cdef" / f);
    const fs::path staged = fs::path(ORV_FIRMWARE_IMAGE_FILE).parent_path().parent_path();
    ASSERT_EQ(SeedFirmwareImages(FromOsPath(staged.string()), (dir / "data" / "firmwares").string()), 1);
    device->Data.FirmwareFile = (FirmwareFolder() / kShippedImageName).string();
    ASSERT_EQ(device->SetModule(0, "ORV-DI8"), 0);
    if (!TExternalLibraries::GetInstance()) NewRoot(kExternalLibrariesType, "External");

    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    while (programs->GetChildCount()) programs->DeleteChild(programs->GetChild(0));
    AnsiString chain = "n := n + 1;\r\n";
    TCustomXItem* main = programs->CreateChild("Main", kProgramType, 0);
    for (int k = 1; k <= kStages; ++k) {
      const AnsiString name = StageName(k);
      TCustomXItem* stage = programs->CreateChild(name, kFunctionBlockType, 0);
      VarsOf(stage).AddVar("x", "", "", 0, kUnitIn, 4, "", "", "");
      VarsOf(stage).AddVar("y", "", "", 0, kUnitOut, 4, "", "", "");
      stageBodies.push_back(Body(stage, ("y := x + " + std::to_string(k) + ";\r\n").c_str()));
      VarsOf(main).AddVar("s" + std::to_string(k), "", "", 0, kUnitLocal, 50, name, "", "");
      chain += "s" + std::to_string(k) + "(x := " + (k == 1 ? AnsiString("n") : "s" + std::to_string(k - 1) + ".y") +
               ");\r\n";
    }
    chain += "gOut := s" + std::to_string(kStages) + ".y;\r\n";
    VarsOf(main).AddVar("n", "", "", 0, kUnitLocal, 4, "", "", "");
    VarsOf(main).AddVar("gOut", "", "", 0, kUnitExternal, 4, "", "", "");
    Body(main, chain.c_str());
    dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())
        ->Vars->AddVar("gOut", "", "", 0, kUnitGlobal, 4, "", "", "");
    RunEvery(10, main);
  }
  void TearDown() override {
    SetBatchInterpreterPath("");
    SetSymbolMapToolPath("");
    BuildProjectTest::TearDown();
  }

  static AnsiString StageName(int k) { return (k < 10 ? "Stage0" : "Stage") + std::to_string(k); }
  static TVarsMan& VarsOf(TCustomXItem* pou) {
    TCustomXItem* list = pou->FindChildOfType(kLocalVariablesType);
    if (!list) list = pou->CreateChild("Vars", kLocalVariablesType, 0);
    return *dynamic_cast<TCustomVariables*>(list)->Vars;
  }
  static TSTCode* Body(TCustomXItem* pou, const char* text) {
    auto* body = dynamic_cast<TSTCode*>(pou->FindChildOfType(kSTCodeType));
    if (!body) body = dynamic_cast<TSTCode*>(pou->CreateChild("Code", kSTCodeType, 0));
    body->SetCodeText(text);
    return body;
  }

  fs::path Gtmp() const { return dir / "proj" / "gtmp"; }
  // The user's object cache, which the test's own cache folder holds.
  static fs::path Cache() { return fs::path(std::getenv("XDG_CACHE_HOME")) / "orvanta" / "objects"; }
  // The files of gtmp named `prefix`*`suffix`, sorted; none where a build
  // stopped before it made gtmp, which a failure's report reads too.
  std::vector<std::string> Files(const std::string& prefix, const std::string& suffix) const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(Gtmp(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && name.size() >= suffix.size() &&
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Whether `text` defines the function whose head starts with `head` (up to
  // its opening parenthesis): the head's parameters followed by a body, not
  // by the semicolon of a unit's own copy of its prototype.
  static bool Defines(const std::string& text, const std::string& head) {
    for (std::size_t at = text.find(head); at != std::string::npos; at = text.find(head, at + 1)) {
      std::size_t i = at + head.size();
      for (int depth = 1; i < text.size() && depth > 0; ++i) depth += text[i] == '(' ? 1 : text[i] == ')' ? -1 : 0;
      while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
      if (i < text.size() && text[i] == '{') return true;
    }
    return false;
  }
  // The number of the unit file "app1_<n>.c" that defines the function of
  // `head`; 0 for the first unit "app1.c", npos for none.
  std::size_t UnitHolding(const std::string& head) const {
    if (Defines(orvtest::ReadAll(Gtmp() / "app1.c"), head)) return 0;
    for (std::size_t n = 1; fs::exists(Gtmp() / ("app1_" + std::to_string(n) + ".c")); ++n)
      if (Defines(orvtest::ReadAll(Gtmp() / ("app1_" + std::to_string(n) + ".c")), head)) return n;
    return std::string::npos;
  }
  std::string AllMessages() {
    std::string out;
    for (const Registered& r : Messages()) out += std::to_string(r.id) + " " + r.first + " " + r.text + "\n";
    for (const std::string& f : Files("comp_", ".err")) out += orvtest::ReadAll(Gtmp() / f);
    if (fs::exists(Gtmp() / "linker.err")) out += orvtest::ReadAll(Gtmp() / "linker.err");
    return out;
  }
  // A build from fresh messages; false with the messages as the failure.
  ::testing::AssertionResult Build(UnitImageBuild& build) {
    TErrorMsgsMan::FreeInstance();
    const int r = build.Run(0);
    if (r != 0 || build.image.empty()) return ::testing::AssertionFailure() << r << "\n" << AllMessages();
    return ::testing::AssertionSuccess();
  }
  // Builds until one compiles nothing, each image giving gOut `value` after
  // five cycles. A unit whose file was saved in the second its compile began
  // may be compiled again, as its object may hold the text from before the
  // save; its image is never another. False when a build fails, an image
  // gives another value, or the unit is still compiled after half a minute.
  ::testing::AssertionResult BuildUntilTaken(std::int32_t value, int maxUnits = 128) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (int round = 1;; ++round) {
      UnitImageBuild build(runInfo.get());
      build.m_max_units = maxUnits;
      if (::testing::AssertionResult built = Build(build); !built) return built << " (build " << round << ")";
      if (const std::int32_t got = RunCycles(build, 5); got != value)
        return ::testing::AssertionFailure() << "build " << round << " gave " << got << ", not " << value;
      if (Files("comp_", ".bat").empty()) return ::testing::AssertionSuccess();
      if (std::chrono::steady_clock::now() > end)
        return ::testing::AssertionFailure() << "still compiled after " << round << " builds";
    }
  }

  // What a sender makes: the project with one stage adding 42 more, built
  // on the sender's machine (a cache folder of its own); its entry is whole
  // with its words and check, and the plain unit has another key.
  struct SentObject {
    std::string unitKey, sentKey;
    fs::path cache;
  };
  SentObject BuildSentObject(const std::set<std::string>& plainKeys) {
    const std::string userCache = std::getenv("XDG_CACHE_HOME");
    ::setenv("XDG_CACHE_HOME", (dir / "sender").c_str(), 1);
    stageBodies[14]->SetCodeText("y := x + 15 + 42;\r\n");
    UnitImageBuild sent(runInfo.get());
    EXPECT_TRUE(Build(sent));
    EXPECT_EQ(RunCycles(sent, 5), 5 + 210 + 42);
    const fs::path sentCache = Cache();
    ::setenv("XDG_CACHE_HOME", userCache.c_str(), 1);
    stageBodies[14]->SetCodeText("y := x + 15;\r\n");
    const std::set<std::string> unitKey = Without(plainKeys, ObjectKeys(sentCache));
    const std::set<std::string> sentKey = Without(ObjectKeys(sentCache), plainKeys);
    EXPECT_EQ(unitKey.size(), 1u);
    EXPECT_EQ(sentKey.size(), 1u);
    if (unitKey.size() != 1 || sentKey.size() != 1) return {};
    return {*unitKey.begin(), *sentKey.begin(), sentCache};
  }

  // The build's image loaded on the emulated core, with RAM of its own.
  struct EmulatedImage {
    EmulatedImage(const UnitImageBuild& build, const fs::path& symbols)
        : cpu(ram.data(), commserver::orvsim::kRamOrigin, ram.size(), commserver::orvsim::kFlashOrigin,
              commserver::orvsim::kFlashLength, commserver::orvsim::kFirmwareOrigin) {
      TStringList objects;
      objects.LoadFromFile(symbols.string());
      res = static_cast<std::uint32_t>(FindSymbolAddress(&objects, "__RES1")) - commserver::orvsim::kRamOrigin;
      // The object the units reach gOut by, inside the resource's data.
      out = static_cast<std::uint32_t>(FindSymbolAddress(&objects, "__RES1__GOUT_g")) - commserver::orvsim::kRamOrigin;
      loaded = cpu.Load(build.header.appAreaStart.get(), build.image.data(), build.image.size(), why);
    }
    std::vector<std::uint8_t> ram = std::vector<std::uint8_t>(0x10000, 0);
    commserver::DeviceCpu cpu;
    // Where the resource's variables start in `ram` (gOut first, unless a
    // global has an address), and where gOut is.
    std::size_t res = 0, out = 0;
    bool loaded = false;
    std::string why;
  };
  EmulatedImage Emulate(const UnitImageBuild& build) const { return EmulatedImage(build, Gtmp() / "app1.osy"); }

  // gOut after `cycles` cycles of the image on the emulated core.
  std::int32_t RunCycles(const UnitImageBuild& build, int cycles) {
    EmulatedImage e = Emulate(build);
    EXPECT_TRUE(e.loaded) << e.why;
    EXPECT_EQ(e.cpu.Start(true, 0).outcome, commserver::DeviceCpu::kDone);
    for (int i = 1; i <= cycles; ++i) EXPECT_EQ(e.cpu.Cycle(i * 10000).outcome, commserver::DeviceCpu::kDone);
    EXPECT_LT(e.out + 4, e.ram.size());
    EXPECT_GE(e.out, e.res);
    std::int32_t value = 0;
    std::memcpy(&value, e.ram.data() + e.out, 4);
    return value;
  }
};

// The build's bar gives each step its estimated share of the wait: on a
// first build of many units the compiles are most of it, so the bar stands
// near the share of the units compiled throughout the compile, neither far
// behind (the generation's steps holding most of the bar, as when each of
// the four steps had a quarter) nor ahead of it. The units that wait for the
// precompiled header count from the first, so that the bar shows no more
// than the objects made by then.
TEST_F(CrossUnitBuild, TheBarMovesWithTheUnitsCompiled) {
  UnitImageBuild build(runInfo.get());
  build.m_max_units = 16;
  build.m_jobs = 2;
  // The whole bar as the page draws it, by the steps' shares, and what it
  // showed during the compiles with how many objects were made by then.
  std::vector<std::int64_t> shares;
  int step = 0;
  bool compiling = false;
  std::vector<std::pair<double, std::size_t>> shown;
  const std::regex shareList("^Ashares;i([0-9]+);((?:i[0-9]+;)*)");
  const std::regex stepText("^Astep;i([0-9]+);");
  const std::regex set("^Aset;i([0-9]+);");
  SetBuildProgressObserver([&](const AnsiString& text) {
    std::smatch m;
    if (std::regex_search(text, m, shareList)) {
      shares.clear();
      const std::string list = m[2];
      const std::regex one("i([0-9]+);");
      for (auto it = std::sregex_iterator(list.begin(), list.end(), one); it != std::sregex_iterator(); ++it)
        shares.push_back(std::stoll((*it)[1]));
      return;
    }
    if (std::regex_search(text, m, stepText)) {
      step = std::stoi(m[1]);
      return;
    }
    if (!std::regex_search(text, m, set) || step != 3 || shares.size() != 4) return;
    std::error_code ec;
    std::size_t objects = 0;
    for (const auto& e : fs::directory_iterator(Gtmp(), ec)) objects += e.path().extension() == ".o";
    // The compile has begun once an object is made or the generation's part
    // of the step is over; before, the bar follows the generation.
    compiling = compiling || objects > 0;
    if (!compiling) return;
    const double total = static_cast<double>(shares[0] + shares[1] + shares[2] + shares[3]);
    const double bar = 100.0 * (shares[0] + shares[1] + shares[2] * std::stoi(m[1]) / 100.0) / total;
    shown.emplace_back(bar, objects);
  });
  ASSERT_TRUE(Build(build));
  SetBuildProgressObserver(nullptr);
  const std::size_t compiled = Files("comp_", ".bat").size();
  ASSERT_GE(compiled, 6u);
  ASSERT_GE(shown.size(), compiled / 3) << "the bar moved " << shown.size() << " times for " << compiled << " compiles";
  double last = 0;
  for (const auto& [bar, objects] : shown) {
    // One compile more than the objects: the shared declarations' output is
    // no object.
    const double done = 100.0 * static_cast<double>(objects) / static_cast<double>(compiled);
    const double next = 100.0 * static_cast<double>(objects + 1) / static_cast<double>(compiled);
    EXPECT_LE(bar, next + 15) << objects << " objects of " << compiled << " compiles";
    EXPECT_GE(bar, 0.75 * done - 2) << objects << " objects of " << compiled << " compiles";
    EXPECT_GE(bar, last);
    last = bar;
  }
}

TEST_F(CrossUnitBuild, UnitsCompiledApartRunAsOneAndUnchangedOnesAreNotCompiledAgain) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  UnitImageBuild cold(runInfo.get());
  ASSERT_TRUE(Build(cold));
  const std::vector<std::string> units = Files("app1", ".c");
  ASSERT_GE(units.size(), 3u) << "the project is larger than one unit";
  // Every unit, the library and the units' shared declarations compiled,
  // each in a run of its own.
  EXPECT_EQ(Files("comp_", ".bat").size(), units.size() + 2);
  EXPECT_EQ(RunCycles(cold, 5), 5 + 210);

  // Nothing changed: nothing is compiled, and the image is the same.
  UnitImageBuild again(runInfo.get());
  ASSERT_TRUE(Build(again));
  EXPECT_TRUE(Files("comp_", ".bat").empty());
  EXPECT_EQ(again.image, cold.image);

  // One body edited: its unit alone is compiled, and the image runs the edit
  // beside the other units' kept objects.
  stageBodies[14]->SetCodeText("y := x + 150;\r\n");
  UnitImageBuild edited(runInfo.get());
  ASSERT_TRUE(Build(edited));
  const std::vector<std::string> compiled = Files("comp_", ".bat");
  ASSERT_EQ(compiled.size(), 1u);
  EXPECT_NE(orvtest::ReadAll(Gtmp() / ("app1" + compiled[0].substr(9, compiled[0].size() - 13) + ".c"))
                .find("150"),
            std::string::npos)
      << compiled[0];
  EXPECT_EQ(RunCycles(edited, 5), 5 + 210 - 15 + 150);
  // The cache keeps an object, the tool's words, the files the compile read
  // and their check for each unit and the library, the same for the
  // precompiled declarations, and the edited unit's former entry, well inside
  // its bound; beside each unit's object, its frames.
  std::set<std::string> kept;
  for (const auto& e : fs::directory_iterator(Cache())) kept.insert(e.path().extension().string());
  // The compiler's header folders are kept beside the library's entry.
  EXPECT_EQ(kept, (std::set<std::string>{".dep", ".err", ".gch", ".inc", ".o", ".su", ".sum"}));
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::directory_iterator(Cache()), {})),
            4 * (units.size() + 3) + units.size() + 2);

  // The edited project built cold gives the rebuild's image byte for byte.
  fs::remove_all(Cache());
  UnitImageBuild editedCold(runInfo.get());
  ASSERT_TRUE(Build(editedCold));
  EXPECT_EQ(Files("comp_", ".bat").size(), units.size() + 2);
  EXPECT_EQ(editedCold.image, edited.image);
}

// A body changed where no editor marks its POU (a script, a rename, a paste
// or an undo sets its text and marks the body alone) may now call a library
// function that nothing else calls: the next build, which keeps what the last
// one knew of each POU's uses, links it, and gives the image a build with
// every use read afresh gives. Both a POU that used others and one that used
// nothing before.
TEST_F(CrossUnitBuild, ABodyChangedOutsideItsEditorBuildsWithTheLibraryFunctionItNowCalls) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  TCustomXItem* libTypes = nullptr;
  TCustomXItem* lib = NewProjectLibrary("AuxLib", "", libTypes);
  ASSERT_NE(lib, nullptr);
  const auto libFunction = [&](const char* name, const char* body) {
    TPOUElement* f = NewPou(kFunctionType, name, lib);
    dynamic_cast<TCustomFunction*>(f)->RetVal = 4;
    VarsOf(f).AddVar("k", "", "", 0, kUnitIn, 4, "", "", "");
    Body(f, body);
  };
  libFunction("Twice", "Twice := k * 2;\r\n");
  libFunction("AddTen", "AddTen := k + 10;\r\n");
  TLibsCache::DiscardCurrent();
  ASSERT_TRUE(BuildUntilTaken(5 + 210));

  TSTCode* mainBody = dynamic_cast<TSTCode*>(
      GetAppSupport()->GetCurrentPrograms()->FindChildByName("Main")->FindChildOfType(kSTCodeType));
  ASSERT_NE(mainBody, nullptr);
  const AnsiString mainText = mainBody->GetCodeText();
  const AnsiString last = "gOut := s" + std::to_string(kStages) + ".y;";
  ASSERT_NE(mainText.find(last), AnsiString::npos);
  struct Road {
    const char* what;
    TSTCode* body;
    AnsiString text;
    std::int32_t value;
  };
  const Road roads[] = {
      {"a POU that used others", mainBody,
       AnsiString(mainText).replace(mainText.find(last), last.size(), "gOut := Twice(k := s20.y);"), 2 * (5 + 210)},
      {"a POU that used nothing", stageBodies[2], "y := x + AddTen(k := 3);\r\n", 2 * (5 + 210 + 10)},
  };
  for (const Road& road : roads) {
    SCOPED_TRACE(road.what);
    road.body->SetCodeText(road.text);
    road.body->SetModified(true);
    UnitImageBuild edited(runInfo.get());
    ASSERT_TRUE(Build(edited));
    EXPECT_EQ(RunCycles(edited, 5), road.value);
    // The same project with every use read again and nothing kept.
    TLibsCache::DiscardCurrent();
    fs::remove_all(Cache());
    UnitImageBuild cold(runInfo.get());
    ASSERT_TRUE(Build(cold));
    EXPECT_TRUE(cold.image == edited.image) << "the image is not the one a cold build gives";
  }
}

TEST_F(CrossUnitBuild, InitAndTypesFunctionsGoInUnitsOfTheirOwnThatABodyEditLeavesAlone) {
  // More structures than one unit of them takes; the last one's start value
  // reaches gOut through the last stage.
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  constexpr int kTypes = 70;
  for (int k = 0; k < kTypes; ++k) {
    auto* type = dynamic_cast<TDataType*>(types->CreateChild("T" + std::to_string(k), 10410, 0));
    type->Def.dt_derivation = 4;
    type->Def.Members = {{"v", "DINT", "", std::to_string(k), "", ""}};
  }
  VarsOf(stageBodies.back()->Parent).AddVar("t", "", "", 0, kUnitLocal, kUserTypeCode, "T69", "", "");
  stageBodies.back()->SetCodeText("y := x + 20 + t.v;\r\n");
  TLibsCache::DiscardCurrent();  // the types came after the cache was built

  UnitImageBuild cold(runInfo.get());
  ASSERT_TRUE(Build(cold));
  EXPECT_EQ(Files("app1_t", ".c"), (std::vector<std::string>{"app1_t1.c", "app1_t2.c"}));
  const std::string init = "void __T69_init(";
  int defined = 0;
  for (const std::string& f : Files("app1_t", ".c"))
    defined += Defines(orvtest::ReadAll(Gtmp() / f), init);
  EXPECT_EQ(defined, 1);
  EXPECT_EQ(UnitHolding(init), std::string::npos) << "a block unit carries a type's function";
  // The blocks' init functions, which follow their variables, not their
  // bodies, stand apart too.
  EXPECT_EQ(Files("app1_i", ".c"), std::vector<std::string>{"app1_i1.c"});
  EXPECT_TRUE(Defines(orvtest::ReadAll(Gtmp() / "app1_i1.c"), "void __Stage04_init("));
  for (const char* definition : {"void __Main_init(", "void __Stage"})
    EXPECT_EQ(UnitHolding(definition), std::string::npos) << "a block unit carries " << definition;
  EXPECT_EQ(RunCycles(cold, 5), 5 + 210 + 69);

  stageBodies[3]->SetCodeText("y := x + 40;\r\n");
  UnitImageBuild edited(runInfo.get());
  ASSERT_TRUE(Build(edited));
  const std::size_t unit = UnitHolding("void STAGE04(");
  ASSERT_NE(unit, std::string::npos);
  EXPECT_EQ(Files("comp_", ".bat"),
            (std::vector<std::string>{unit == 0 ? "comp_app1.bat" : "comp_app1_" + std::to_string(unit) + ".bat"}));
  EXPECT_EQ(RunCycles(edited, 5), 5 + 210 + 69 - 4 + 40);
}

// Past the units it is split into, a project grows in units, not in unit
// size: each compiles a bounded number of blocks and of init functions, and
// carries of the application's declarations only those its text names. The
// units still run as one, and an edited body compiles its own unit alone.
TEST_F(CrossUnitBuild, PastItsUnitsAProjectGrowsInUnitsOfBoundedSizeEachWithTheDeclarationsItNames) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  std::vector<TSTCode*> fillers;
  for (int k = 0; k < 150; ++k) {
    TCustomXItem* filler = programs->CreateChild("Fill" + std::to_string(k), kFunctionBlockType, 0);
    VarsOf(filler).AddVar("x", "", "", 0, kUnitIn, 4, "", "", "");
    VarsOf(filler).AddVar("y", "", "", 0, kUnitOut, 4, "", "", "");
    fillers.push_back(Body(filler, "y := x + 1;\r\n"));
  }
  constexpr int kUnits = 4;
  UnitImageBuild cold(runInfo.get());
  cold.m_max_units = kUnits;
  ASSERT_TRUE(Build(cold));
  const std::regex block(R"(/\*!@FUNC_DECL\*/)"), init(R"(void __\w+_init\([^;{]*\)\s*\{)");
  const auto count = [](const std::string& text, const std::regex& what) {
    return std::distance(std::sregex_iterator(text.begin(), text.end(), what), std::sregex_iterator());
  };
  const std::vector<std::string> units = Files("app1", ".c");
  EXPECT_GT(units.size(), static_cast<std::size_t>(kUnits));
  int blocks = 0;
  for (const std::string& unit : units) {
    const std::string text = orvtest::ReadAll(Gtmp() / unit);
    blocks += static_cast<int>(count(text, block));
    EXPECT_LE(count(text, block), 64) << unit;
    EXPECT_LE(count(text, init), 128) << unit;
  }
  EXPECT_EQ(blocks, 1 + kStages + 150);
  // The last filler's unit names no stage: it carries none of theirs.
  const std::size_t last = UnitHolding("void FILL149(");
  ASSERT_NE(last, std::string::npos);
  ASSERT_NE(last, 0u);
  const std::string lastUnit = orvtest::ReadAll(Gtmp() / ("app1_" + std::to_string(last) + ".c"));
  EXPECT_NE(lastUnit.find("__IEC_Fill149_t"), std::string::npos);
  EXPECT_EQ(lastUnit.find("__IEC_Stage01_t"), std::string::npos);
  EXPECT_EQ(lastUnit.find("#include \"app1.h\""), std::string::npos);
  EXPECT_EQ(RunCycles(cold, 5), 5 + 210);
  // The window answers between each two of the units after the blocks' runs
  // too, whose number grows with the project: a progress post between them.
  const auto percentText = [](int percent) {
    TAnsiMarshallWriter w;
    w.PutString("set");
    w.PutInt(percent);
    return w.Text;
  };
  // The generation's last part, on its share of the step as the build
  // estimated it.
  const int generated = cold.m_generated_percent;
  const auto from = std::find(progress.begin(), progress.end(), percentText(generated * 93 / 100));
  const auto to = std::find(from, progress.end(), percentText(generated));
  ASSERT_NE(to, progress.end());
  const std::size_t laterUnits = Files("app1_i", ".c").size() + Files("app1_t", ".c").size();
  ASSERT_GT(laterUnits, 1u);
  EXPECT_GE(static_cast<std::size_t>(std::distance(from, to)), laterUnits);
  // Within each step the bar only goes on: the compile and the link, which
  // follow the generation, show what is left of the step after it.
  TAnsiMarshallWriter stepText;
  stepText.PutString("step");
  std::map<AnsiString, int> percents;
  for (int p = 0; p <= 100; ++p) percents[percentText(p)] = p;
  int shown = 0, tools = 0;
  for (const AnsiString& text : progress) {
    if (text.rfind(stepText.Text, 0) == 0) shown = 0;
    const auto it = percents.find(text);
    if (it == percents.end()) continue;
    EXPECT_GE(it->second, shown) << "the bar went back";
    shown = it->second;
    tools += shown > generated;
  }
  EXPECT_GT(tools, 0) << "the compile moved the bar past the generation";

  fillers.back()->SetCodeText("y := x + 2;\r\n");
  UnitImageBuild edited(runInfo.get());
  edited.m_max_units = kUnits;
  ASSERT_TRUE(Build(edited));
  EXPECT_EQ(Files("comp_", ".bat"), std::vector<std::string>{"comp_app1_" + std::to_string(last) + ".bat"});
  EXPECT_EQ(RunCycles(edited, 5), 5 + 210);
}

TEST_F(CrossUnitBuild, AnErrorMetWhileTheFirstUnitsCompileFailsTheBuildOnItAndKeepsNothingOfThem) {
  UnitImageBuild cold(runInfo.get());
  ASSERT_TRUE(Build(cold));
  std::set<std::string> kept;
  for (const auto& e : fs::directory_iterator(Cache())) kept.insert(e.path().filename().string());

  // An early unit's edit begins its compile while the later blocks are still
  // being generated; the last one then fails. On one core nothing compiles
  // before the C is all written, and so nothing does here.
  stageBodies[4]->SetCodeText("y := x + 100;\r\n");
  stageBodies.back()->SetCodeText("y := ;\r\n");
  UnitImageBuild failed(runInfo.get());
  TErrorMsgsMan::FreeInstance();
  EXPECT_EQ(failed.Run(0), 35135);
  const std::size_t unit = UnitHolding("void STAGE05(");
  ASSERT_TRUE(unit != 0 && unit != std::string::npos) << unit;
  const std::vector<std::string> begun =
      DefaultBuildJobs() > 1 ? std::vector<std::string>{"comp_app1_" + std::to_string(unit) + ".bat"}
                             : std::vector<std::string>{};
  EXPECT_EQ(Files("comp_", ".bat"), begun) << "the edited unit's compile did not begin before the failure";
  // The failure alone is reported, on its body; the compile begun is ended
  // and nothing of it is kept.
  ASSERT_FALSE(Messages().empty());
  for (const Registered& r : Messages())
    EXPECT_EQ(r.item, static_cast<std::uint32_t>(stageBodies.back()->Id)) << r.text << "\n" << AllMessages();
  std::set<std::string> after;
  for (const auto& e : fs::directory_iterator(Cache())) after.insert(e.path().filename().string());
  EXPECT_EQ(after, kept);
  EXPECT_FALSE(fs::exists(Gtmp() / "app1.elf"));

  stageBodies.back()->SetCodeText("y := x + 20;\r\n");
  UnitImageBuild mended(runInfo.get());
  ASSERT_TRUE(Build(mended));
  EXPECT_EQ(RunCycles(mended, 5), 5 + 210 - 5 + 100);
}

TEST_F(CrossUnitBuild, AKeptEntryThatACrashLeftShortIsMadeAgain) {
  UnitImageBuild cold(runInfo.get());
  ASSERT_TRUE(Build(cold));
  // The cache is written without waiting for the disk: after a crash an
  // object may be empty or cut short, the precompiled declarations too.
  std::vector<fs::path> objects, headers;
  for (const auto& e : fs::directory_iterator(Cache())) {
    if (e.path().extension() == ".o") objects.push_back(e.path());
    if (e.path().extension() == ".gch") headers.push_back(e.path());
  }
  ASSERT_GE(objects.size(), 3u);
  ASSERT_EQ(headers.size(), 1u);
  fs::resize_file(objects[0], 0);
  fs::resize_file(objects[1], fs::file_size(objects[1]) / 2);
  fs::resize_file(headers[0], fs::file_size(headers[0]) - 1);

  UnitImageBuild again(runInfo.get());
  ASSERT_TRUE(Build(again));
  // The two units and the declarations made again, nothing else.
  EXPECT_EQ(Files("comp_", ".bat").size(), 3u);
  EXPECT_EQ(again.image, cold.image);
}

TEST_F(CrossUnitBuild, AnOutputChangedInTheBuildFolderAfterItWasTakenIsNotTakenAgain) {
  UnitImageBuild cold(runInfo.get());
  ASSERT_TRUE(Build(cold));
  UnitImageBuild taken(runInfo.get());
  ASSERT_TRUE(Build(taken));
  ASSERT_TRUE(Files("comp_", ".bat").empty());
  // Written over in place, size kept, as a tool or a hand might: what the
  // next build takes must still be what the compiler made.
  const std::vector<std::string> objects = Files("app1", ".o");
  ASSERT_GE(objects.size(), 2u);
  const std::vector<fs::path> outputs = {Gtmp() / objects[1], Gtmp() / "app1_pch.h.gch"};
  std::vector<std::string> made;
  for (const fs::path& file : outputs) {
    ASSERT_TRUE(fs::exists(file)) << file;
    made.push_back(orvtest::ReadAll(file));
    std::string bytes = made.back();
    bytes[bytes.size() / 2] ^= 0x5a;
    std::fstream(file, std::ios::binary | std::ios::in | std::ios::out).write(bytes.data(), bytes.size());
  }

  UnitImageBuild again(runInfo.get());
  ASSERT_TRUE(Build(again));
  // Both made again (a precompiled header is not the same bytes twice), nothing else.
  EXPECT_EQ(Files("comp_", ".bat").size(), 2u);
  EXPECT_TRUE(orvtest::ReadAll(outputs[0]) == made[0]) << outputs[0] << " is not what the compiler made";
  EXPECT_EQ(again.image, cold.image);
}

TEST_F(CrossUnitBuild, TwoFoldersGiveTheSameImageElfAndMap) {
  UnitImageBuild first(runInfo.get());
  ASSERT_TRUE(Build(first));
  const std::string elf = orvtest::ReadAll(Gtmp() / "app1.elf"), map = orvtest::ReadAll(Gtmp() / "app1.map");
  ASSERT_FALSE(elf.empty());
  ASSERT_FALSE(map.empty());

  fs::create_directories(dir / "elsewhere" / "deeper");
  GetProjectFileManager()->ProjectFileName = (dir / "elsewhere" / "deeper" / "p.orv").string();
  UnitImageBuild second(runInfo.get());
  ASSERT_TRUE(Build(second));
  const fs::path gtmp = dir / "elsewhere" / "deeper" / "gtmp";
  EXPECT_EQ(second.image, first.image);
  EXPECT_TRUE(orvtest::ReadAll(gtmp / "app1.elf") == elf) << "the ELF files differ";
  EXPECT_TRUE(orvtest::ReadAll(gtmp / "app1.map") == map) << "the map files differ";
}

TEST_F(CrossUnitBuild, WordsOfALaterUnitPointAtItsStLineAlsoWhenTakenFromTheKeptObject) {
  // The stage before the last, in C, asks the compiler for -Wfloat-equal from
  // there on, which the last stage's third line, a comparison of a REAL, then
  // draws: the warning refuses the build, the second time from the kept
  // object's words.
  TCustomXItem* before = stageBodies[stageBodies.size() - 2]->Parent;
  before->DeleteChild(stageBodies[stageBodies.size() - 2]);
  auto* c = dynamic_cast<TCCode*>(before->CreateChild("Code", 11670, 0));
  ASSERT_NE(c, nullptr);
  c->SetCodeText("#pragma GCC diagnostic warning \"-Wfloat-equal\"\r\n__data->Y = __data->X + 19;\r\n");
  TSTCode* body = stageBodies.back();
  VarsOf(body->Parent).AddVar("r", "", "", 0, kUnitLocal, 10, "", "", "");
  body->SetCodeText("y := x + 20;\r\ny := y;\r\nIF r = 1.5 THEN y := 1; END_IF;\r\n");
  for (int round = 0; round < 2; ++round) {
    TErrorMsgsMan::FreeInstance();
    UnitImageBuild build(runInfo.get());
    ASSERT_FALSE(Build(build)) << "round " << round;
    EXPECT_TRUE(build.image.empty()) << "round " << round;
    if (round == 1) {
      EXPECT_TRUE(Files("comp_", ".bat").empty());
    }
    const std::size_t unit = UnitHolding("void STAGE20(");
    ASSERT_TRUE(unit != 0 && unit != std::string::npos) << unit;
    ASSERT_EQ(UnitHolding("void " + AsciiUpper(StageName(static_cast<int>(stageBodies.size()) - 1)) + "("), unit)
        << "the stage in C comes just before it";
    std::vector<Registered> warnings;
    for (const Registered& r : Messages())
      if (r.text.find("[-Wfloat-equal]") != AnsiString::npos) warnings.push_back(r);
    ASSERT_EQ(warnings.size(), 1u) << "round " << round << "\n" << AllMessages();
    EXPECT_EQ(warnings[0].item, static_cast<std::uint32_t>(body->Id)) << "round " << round;
    EXPECT_EQ(warnings[0].first, "3") << "round " << round;
  }
}

// A C body may read files from anywhere: a header by its absolute path, a
// file its assembly takes in with ".incbin". A change to either compiles the
// unit again, and the image holds the new value; nothing else is compiled,
// and with nothing changed the unit is taken from the cache once its files
// are older than a compile.
TEST_F(CrossUnitBuild, AFileOutsideTheBuildFolderThatAUnitReadIsReadAgainWhenItChanges) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  const fs::path outside = dir / "outside folder";
  fs::create_directories(outside);
  const auto write = [&](const char* name, const std::string& text) { std::ofstream(outside / name) << text; };
  write("k.h", "#define STAGE_K 15\n");
  write("k.bin", std::string(1, '\0'));
  // Stage15 in C: y := x + STAGE_K + the file's first byte.
  ASSERT_NE(Stage15InC("#include \"" + (outside / "k.h").string() +
                 "\"\r\n__asm__(\".section .rodata\\n.global stage_blob\\n.type stage_blob, %object\\nstage_blob:\\n.incbin \\\"" +
                 (outside / "k.bin").string() +
                 "\\\"\\n.text\\n\");\r\nextern const unsigned char stage_blob[];\r\n/*!@FUNC_DECL*/\r\n\r\n{\r\n"
                 "/*!@STACK_VARS*/\r\n  __data->Y = __data->X + STAGE_K + stage_blob[0];\r\n}\r\n"), nullptr);
  UnitImageBuild first(runInfo.get());
  ASSERT_TRUE(Build(first));
  EXPECT_EQ(RunCycles(first, 5), 5 + 210);

  struct Step {
    const char* what;
    std::function<void()> change;
    std::int32_t value;
  };
  const Step steps[] = {
      {"the header changed", [&] { write("k.h", "#define STAGE_K 40\n"); }, 5 + 210 + 25},
      {"the included file changed", [&] { write("k.bin", std::string(1, '\7')); }, 5 + 210 + 25 + 7},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    UnitImageBuild build(runInfo.get());
    ASSERT_TRUE(Build(build));
    EXPECT_EQ(RunCycles(build, 5), step.value);
    EXPECT_EQ(Files("comp_", ".bat").size(), 1u);
    EXPECT_TRUE(BuildUntilTaken(step.value));
  }
}

TEST_F(CrossUnitBuild, AnErrorInALaterUnitFailsTheBuildOnItsPou) {
  // A function block written in C beside the stages, its fifth line no C.
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  TCustomXItem* ext = programs->CreateChild("Ext", kFunctionBlockType, 0);
  VarsOf(ext).AddVar("x", "", "", 0, kUnitLocal, 3, "", "", "");
  auto* c = dynamic_cast<TCCode*>(ext->CreateChild("Code", 11670, 0));
  ASSERT_NE(c, nullptr);
  c->SetCodeText("/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n  this is not C;\r\n}\r\n");
  TCustomXItem* main = nullptr;
  for (int i = 0; i < programs->GetChildCount(); ++i)
    if (programs->GetChild(i)->Name == "Main") main = programs->GetChild(i);
  ASSERT_NE(main, nullptr);
  VarsOf(main).AddVar("e", "", "", 0, kUnitLocal, 50, "Ext", "", "");
  auto* mainBody = dynamic_cast<TSTCode*>(main->FindChildOfType(kSTCodeType));
  mainBody->SetCodeText(mainBody->GetCodeText() + "e();\r\n");

  UnitImageBuild build(runInfo.get());
  TErrorMsgsMan::FreeInstance();
  EXPECT_EQ(build.Run(0), 35135);
  const std::size_t unit = UnitHolding("void EXT(");
  ASSERT_TRUE(unit != 0 && unit != std::string::npos) << unit;
  // On the POU, as in a build of one unit, not on the unit's file.
  int onExt = 0;
  for (const Registered& r : Messages())
    if (r.text.find("unknown type name 'this'") != AnsiString::npos) {
      ++onExt;
      EXPECT_TRUE(r.item == static_cast<std::uint32_t>(c->Id) || r.item == static_cast<std::uint32_t>(ext->Id))
          << r.item;
      EXPECT_EQ(r.text.find("app1_"), std::string::npos) << r.text;
    }
  EXPECT_EQ(onExt, 1) << AllMessages();
  EXPECT_FALSE(fs::exists(Gtmp() / "app1.elf"));
}

}  // namespace

TEST_F(CrossUnitBuild, ObjectsAPackedProjectCarriesNeverReachTheImage) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  UnitImageBuild plain(runInfo.get());
  ASSERT_TRUE(Build(plain));
  const std::set<std::string> plainKeys = ObjectKeys(Cache());

  // The sender's object goes under the key the plain unit has, beside the
  // words and the check that make it whole.
  const SentObject sent = BuildSentObject(plainKeys);
  ASSERT_FALSE(sent.unitKey.empty());
  const fs::path stage = dir / "stage";
  fs::create_directories(stage / "gobj");
  fs::create_directories(stage / "gtmp");
  TStringList entries;
  for (const char* folder : {"gobj/", "gtmp/"}) entries.Add(folder);
  for (const char* ext : {".o", ".err", ".sum"}) {
    fs::copy_file(sent.cache / (sent.sentKey + ext), stage / "gobj" / (sent.unitKey + ext));
    entries.Add("gobj/" + sent.unitKey + ext);
  }
  std::ofstream(stage / "gtmp" / "app1.c") << "int planted;";
  entries.Add("gtmp/app1.c");
  TZLibInterface zip;
  std::int32_t sum = 0;
  const AnsiString packed = (dir / "proj" / "Sent.dpk").string();
  ASSERT_EQ(zip.CompressGroup(stage.string() + "/", &entries, "", packed, sum, nullptr), 0);

  // Unpacked, it writes none of them.
  EXPECT_EQ(GetAppSupport()->UnpackProject(packed, nullptr), 0);
  EXPECT_FALSE(fs::exists(dir / "proj" / "gobj"));
  EXPECT_FALSE(fs::exists(Gtmp() / "app1.c") && orvtest::ReadAll(Gtmp() / "app1.c") == "int planted;");
  // Left in the project's folder by whatever means, they are not read
  // either: a cold build of the user's own gives the plain image, byte for
  // byte.
  fs::copy(stage / "gobj", dir / "proj" / "gobj");
  fs::remove_all(Cache());
  UnitImageBuild built(runInfo.get());
  ASSERT_TRUE(Build(built));
  EXPECT_EQ(Files("comp_", ".bat").size(), Files("app1", ".c").size() + 2);
  EXPECT_EQ(built.image, plain.image);
  EXPECT_EQ(RunCycles(built, 5), 5 + 210);
}

TEST_F(CrossUnitBuild, LinksNamedAsTheBuildsFoldersLeaveWhatTheyPointToWhole) {
  const fs::path mine = dir / "mine";
  fs::create_directories(mine / "sub");
  std::ofstream(mine / "a.txt") << "a";
  std::ofstream(mine / "sub" / "b.txt") << "b";
  fs::remove_all(Gtmp());
  for (const char* name : {"gtmp", "gobj", "gtmp.old"}) fs::create_directory_symlink(mine, dir / "proj" / name);
  UnitImageBuild built(runInfo.get());
  ASSERT_TRUE(Build(built));
  EXPECT_EQ(orvtest::ReadAll(mine / "a.txt"), "a");
  EXPECT_EQ(orvtest::ReadAll(mine / "sub" / "b.txt"), "b");
  EXPECT_EQ(static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(mine), {})), 3u);
  // The build's folder is a folder of its own now.
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(Gtmp())));
  EXPECT_TRUE(fs::exists(Gtmp() / "app1.c"));
}

namespace {

// Between the build's check of the cache folder and its takes, another user
// (who could write the folder above it) puts a folder of theirs in its place:
// once, before the first take, whichever thread takes first.
fs::path g_swapCache, g_swapIn;
std::atomic<bool> g_swapped{false};
std::once_flag g_swap;
void SwapCacheFolder() {
  std::call_once(g_swap, [] {
    std::error_code ec;
    fs::rename(g_swapCache, g_swapCache.parent_path() / "objects.mine", ec);
    if (!ec) fs::rename(g_swapIn, g_swapCache, ec);
    g_swapped = !ec;
  });
}


}  // namespace

TEST_F(CrossUnitBuild, ACacheFolderSwappedInAfterItsCheckIsNeverRead) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  UnitImageBuild plain(runInfo.get());
  ASSERT_TRUE(Build(plain));
  const SentObject sent = BuildSentObject(ObjectKeys(Cache()));
  ASSERT_FALSE(sent.unitKey.empty());
  // The user's own entries, but the changed unit's the sender's +42 object.
  const fs::path theirs = dir / "theirs";
  fs::copy(Cache(), theirs);
  for (const char* ext : {".o", ".err", ".sum"})
    fs::copy_file(sent.cache / (sent.sentKey + ext), theirs / (sent.unitKey + ext),
                  fs::copy_options::overwrite_existing);

  g_swapCache = Cache();
  g_swapIn = theirs;
  SetObjectCacheTakeHook(&SwapCacheFolder);
  UnitImageBuild again(runInfo.get());
  const bool built = Build(again);
  SetObjectCacheTakeHook(nullptr);
  ASSERT_TRUE(built);
  ASSERT_TRUE(g_swapped) << "the cache was never taken from";
  ASSERT_TRUE(fs::exists(Cache() / (sent.unitKey + ".o")));
  EXPECT_TRUE(Files("comp_", ".bat").empty());
  EXPECT_EQ(again.image, plain.image);
  EXPECT_EQ(RunCycles(again, 5), 5 + 210);
}

// An open project's folder is held, and the program reaches what lies below
// it without following links. The compiler follows them: a header that is a
// link there, or lies in a linked folder, is still read again when what it
// reaches changes, and the build fails when it reaches nothing.
TEST_F(CrossUnitBuild, AHeaderReachedThroughLinksInTheOpenProjectsFolderIsReadAgainWhenItChanges) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  const fs::path proj = dir / "proj", other = dir / "other";
  const auto write = [&](const fs::path& file, const std::string& text) { std::ofstream(file) << text; };
  fs::create_directories(other / "d1");
  fs::create_directories(other / "d2");
  write(other / "a.h", "#define STAGE_K 15\n");
  write(other / "b.h", "#define STAGE_K 50\n");
  write(other / "d1" / "j.h", "#define STAGE_J 0\n");
  write(other / "d2" / "j.h", "#define STAGE_J 7\n");
  fs::create_symlink(other / "a.h", proj / "k.h");
  fs::create_directory_symlink(other / "d1", proj / "jd");
  const TFolderHold hold(proj.string());
  ASSERT_TRUE(hold.IsOpen());
  // Stage15 in C: y := x + STAGE_K + STAGE_J.
  ASSERT_NE(Stage15InC("#include \"../k.h\"\r\n#include \"../jd/j.h\"\r\n/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n"
                 "  __data->Y = __data->X + STAGE_K + STAGE_J;\r\n}\r\n"), nullptr);
  UnitImageBuild first(runInfo.get());
  ASSERT_TRUE(Build(first));
  EXPECT_EQ(RunCycles(first, 5), 5 + 210);

  struct Step {
    const char* what;
    std::function<void()> change;
    std::int32_t value;  // 0: the build fails
  };
  const Step steps[] = {
      {"the linked header written", [&] { write(other / "a.h", "#define STAGE_K 40\n"); }, 5 + 210 + 25},
      {"the link pointed elsewhere",
       [&] {
         fs::remove(proj / "k.h");
         fs::create_symlink(other / "b.h", proj / "k.h");
       },
       5 + 210 + 35},
      {"the linked folder pointed elsewhere",
       [&] {
         fs::remove(proj / "jd");
         fs::create_directory_symlink(other / "d2", proj / "jd");
       },
       5 + 210 + 35 + 7},
      {"the link left pointing at nothing", [&] { fs::remove(other / "b.h"); }, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    UnitImageBuild build(runInfo.get());
    if (step.value == 0) {
      TErrorMsgsMan::FreeInstance();
      EXPECT_NE(build.Run(0), 0);
      EXPECT_NE(AllMessages().find("k.h: No such file"), std::string::npos) << AllMessages();
      continue;
    }
    ASSERT_TRUE(Build(build));
    EXPECT_EQ(RunCycles(build, 5), step.value);
    EXPECT_EQ(Files("comp_", ".bat").size(), 1u);
  }
}

// A header saved while the build compiles the unit that reads it: the
// object holds what the compiler read, so it is not kept under the header's
// new text, and the next build compiles the unit again.
TEST_F(CrossUnitBuild, AHeaderSavedWhileItsUnitCompilesIsNotTakenForItsNewText) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  const fs::path header = outside / "k.h";
  std::ofstream(header) << "#define STAGE_K 15\n";
  ASSERT_NE(Stage15InC("#include \"" + header.string() +
                 "\"\r\n/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n  __data->Y = __data->X + STAGE_K;\r\n}\r\n"), nullptr);
  // Once the compiler has read the header and closed it, the user saves it.
  const int watch = inotify_init1(IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, header.c_str(), IN_CLOSE_NOWRITE), 0);
  // A build that ends without reading the header ends the wait too.
  const int ended = ::eventfd(0, EFD_CLOEXEC);
  ASSERT_GE(ended, 0);
  std::atomic<bool> saved{false};
  std::thread editor([&] {
    pollfd p[2] = {{watch, POLLIN, 0}, {ended, POLLIN, 0}};
    if (::poll(p, 2, 120000) < 1 || !(p[0].revents & POLLIN)) return;
    std::ofstream(header) << "#define STAGE_K 40\n";
    saved = true;
  });
  UnitImageBuild during(runInfo.get());
  const bool built = Build(during);
  const std::uint64_t one = 1;
  EXPECT_EQ(::write(ended, &one, sizeof one), static_cast<ssize_t>(sizeof one));
  editor.join();
  ::close(ended);
  ::close(watch);
  ASSERT_TRUE(built);
  ASSERT_TRUE(saved);
  EXPECT_EQ(RunCycles(during, 5), 5 + 210);

  UnitImageBuild after(runInfo.get());
  ASSERT_TRUE(Build(after));
  EXPECT_EQ(RunCycles(after, 5), 5 + 210 + 25);
  EXPECT_EQ(Files("comp_", ".bat").size(), 1u);

  // A header dated ahead of the clock (unpacked from a machine whose clock
  // runs ahead) was saved by nobody during the compile: its unit is kept.
  std::ofstream(header) << "#define STAGE_K 50\n";
  const timespec ahead[2] = {{0, UTIME_OMIT}, {std::time(nullptr) + 86400, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, header.c_str(), ahead, 0), 0);
  UnitImageBuild changed(runInfo.get());
  ASSERT_TRUE(Build(changed));
  EXPECT_EQ(RunCycles(changed, 5), 5 + 210 + 35);
  EXPECT_EQ(Files("comp_", ".bat").size(), 1u);
  EXPECT_TRUE(BuildUntilTaken(5 + 210 + 35));
}

// A header a C body includes by a path relative to the build folder is each
// build folder's own: a copy of the project beside the first, its header
// another, builds with its own header, though its unit's text is the same.
TEST_F(CrossUnitBuild, AHeaderIncludedByARelativePathIsEachBuildFoldersOwn) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  std::ofstream(dir / "proj" / "k.h") << "#define STAGE_K 15\n";
  fs::create_directories(dir / "copy");
  std::ofstream(dir / "copy" / "k.h") << "#define STAGE_K 100\n";
  ASSERT_NE(Stage15InC("#include \"../k.h\"\r\n/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n  __data->Y = __data->X + STAGE_K;\r\n}\r\n"), nullptr);
  // The image's layout is the same from either folder: the first folder's
  // symbols place the result of both.
  for (const auto& [project, value] : {std::pair{"proj", 5 + 210}, {"copy", 5 + 210 + 85}, {"proj", 5 + 210}}) {
    SCOPED_TRACE(project);
    GetProjectFileManager()->ProjectFileName = (dir / project / "p.orv").string();
    UnitImageBuild build(runInfo.get());
    ASSERT_TRUE(Build(build));
    EXPECT_EQ(RunCycles(build, 5), value);
  }
}

// The include paths a user's shell may hold are no part of the build: the
// image is what the project's text and the installation make, and no key of
// the object cache has to know them.
TEST_F(CrossUnitBuild, IncludePathsOfTheUsersShellNeverReachTheBuild) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  const fs::path shell = dir / "shell include";
  fs::create_directories(shell);
  std::ofstream(shell / "j.h") << "#define STAGE_J 7\n";
  struct Restore {
    ~Restore() {
      ::unsetenv("CPATH");
      ::unsetenv("C_INCLUDE_PATH");
    }
  } restore;
  ::setenv("CPATH", shell.c_str(), 1);
  ::setenv("C_INCLUDE_PATH", shell.c_str(), 1);
  ASSERT_NE(Stage15InC("#if __has_include(\"j.h\") || __has_include(<j.h>)\r\n#include \"j.h\"\r\n#else\r\n#define STAGE_J 0\r\n"
                 "#endif\r\n/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n  __data->Y = __data->X + 15 + STAGE_J;\r\n}\r\n"), nullptr);
  UnitImageBuild build(runInfo.get());
  ASSERT_TRUE(Build(build));
  EXPECT_EQ(RunCycles(build, 5), 5 + 210);
}

// One session builds, then the user changes what the header declares and
// builds again: each unit takes the declarations as they are at its build,
// whatever the build before took, and runs with the layout the others use.
// The names are close to each other (prefixes, letter case, digits beside
// them), and Stage15 in C names some only in its comments and strings.
TEST_F(CrossUnitBuild, EachBuildOfASessionTakesTheDeclarationsTheProjectHasThen) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  const auto record = [&](const char* name, std::vector<std::vector<AnsiString>> members) {
    auto* type = dynamic_cast<TDataType*>(types->CreateChild(name, 10410, 0));
    type->Def.dt_derivation = 4;
    type->Def.Members.clear();
    for (const auto& m : members) type->Def.Members.push_back({m[0], m[1], "", m[2], "", ""});
    return type;
  };
  TDataType* rec = record("Rec", {{"v", "DINT", "3"}});
  record("Rec1", {{"v", "DINT", "1000"}});
  record("REC10", {{"w", "DINT", "2000"}});
  VarsOf(stageBodies.back()->Parent).AddVar("t", "", "", 0, kUnitLocal, kUserTypeCode, "Rec", "", "");
  VarsOf(stageBodies.back()->Parent).AddVar("t1", "", "", 0, kUnitLocal, kUserTypeCode, "Rec1", "", "");
  stageBodies.back()->SetCodeText("y := x + 20 + t.v;\r\n");
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  globals.AddVar("gBias", "", "", 0, kUnitGlobal, 4, "", "", "7");
  globals.AddVar("gBias1", "", "", 0, kUnitGlobal, 4, "", "", "900");
  TCustomXItem* stage15 = stageBodies[14]->Parent;
  VarsOf(stage15).AddVar("gBias", "", "", 0, kUnitExternal, 4, "", "", "");
  ASSERT_NE(Stage15InC("/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n"
                       "  /* __RES1.GBIAS1 and STAGE16 stay out */ const char* said = \"__RES1.GBIAS1 REC10\";\r\n"
                       "  (void)said;\r\n  __data->Y = __data->X + 15 + 0*1+__RES1.GBIAS;\r\n}\r\n"),
            nullptr);
  TLibsCache::DiscardCurrent();

  UnitImageBuild first(runInfo.get());
  ASSERT_TRUE(Build(first));
  EXPECT_EQ(RunCycles(first, 5), 5 + 210 + 3 + 7);

  TSTCode* stage10 = stageBodies[9];
  struct Step {
    const char* what;
    std::function<void()> change;
    std::int32_t value;
  };
  const Step steps[] = {
      {"a member comes before the one read",
       [&] {
         rec->Def.Members.insert(rec->Def.Members.begin(), {"pad", "DINT", "", "500", "", ""});
         TLibsCache::DiscardCurrent();
       },
       5 + 210 + 3 + 7},
      {"a block's interface grows and names another type",
       [&] {
         VarsOf(stage10->Parent).AddVar("bias", "", "", 0, kUnitLocal, 4, "", "", "40");
         VarsOf(stage10->Parent).AddVar("r", "", "", 0, kUnitLocal, kUserTypeCode, "REC10", "", "");
         stage10->SetCodeText("y := x + 10 + bias + r.w - 2000;\r\n");
       },
       5 + 210 + 3 + 7 + 40},
      {"a type is added, which moves every declaration after it",
       [&] {
         record("Added", {{"v", "DINT", "5"}});
         VarsOf(stageBodies[4]->Parent).AddVar("a", "", "", 0, kUnitLocal, kUserTypeCode, "Added", "", "");
         stageBodies[4]->SetCodeText("y := x + 5 + a.v;\r\n");
         TLibsCache::DiscardCurrent();
       },
       5 + 210 + 3 + 7 + 40 + 5},
      {"the global read gets a new value and one more stands before it",
       [&] {
         globals.MoveVar(globals.AddVar("gBia", "", "", 0, kUnitGlobal, 4, "", "", "800"), 1);
         globals.FindVar("gBias", false)->SetInitialValue("9");
       },
       5 + 210 + 3 + 9 + 40 + 5},
      {"the type read changes its member's start value", [&] {
         rec->Def.Members.back().Init = "30";
         TLibsCache::DiscardCurrent();
       },
       5 + 210 + 30 + 9 + 40 + 5},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    UnitImageBuild build(runInfo.get());
    ASSERT_TRUE(Build(build));
    EXPECT_EQ(RunCycles(build, 5), step.value);
  }
}

// Each kind of input a unit reads, changed in turn: the rebuild, from a cache
// that serves every unit as the project stood, gives the image a cold build of
// the same project gives, byte for byte, and runs the change. Stage15 is C
// that reads a header by its path, which looks for one beside itself, looks
// for two that are not there (beside the project, among the run-time
// library's files), and reads the run-time library's header and the
// compiler's options; Stage20 reads a structure, Stage10 a global, Stage05 a
// block of the project's library.
TEST_F(CrossUnitBuild, EveryInputAUnitReadsGivesTheImageAColdBuildGives) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  const fs::path outside = dir / "outside", cdef = dir / "data" / "cdef";
  fs::create_directories(outside);
  const auto write = [](const fs::path& file, const std::string& text) { std::ofstream(file) << text; };
  const std::string nested = "#if __has_include(\"k2.h\")\n#include \"k2.h\"\n#else\n#define NEAR_K 0\n#endif\n";
  write(outside / "k.h", nested + "#define STAGE_K 15\n");
  ASSERT_NE(Stage15InC("#include \"" + (outside / "k.h").string() + "\"\r\n"
                       "#if __has_include(\"../late.h\")\r\n#include \"../late.h\"\r\n#else\r\n#define LATE_K 0\r\n#endif\r\n"
                       "#if __has_include(\"extra.h\")\r\n#include \"extra.h\"\r\n#else\r\n#define EXTRA_K 0\r\n#endif\r\n"
                       "#ifndef FLAG_K\r\n#define FLAG_K 0\r\n#endif\r\n#ifndef LIB_K\r\n#define LIB_K 0\r\n#endif\r\n"
                       "/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n"
                       "  __data->Y = __data->X + STAGE_K + NEAR_K + LATE_K + EXTRA_K + FLAG_K + LIB_K;\r\n}\r\n"),
            nullptr);
  TCustomXItem* types = GetAppSupport()->GetCurrentDataTypes();
  auto* rec = dynamic_cast<TDataType*>(types->CreateChild("Rec", 10410, 0));
  rec->Def.dt_derivation = 4;
  rec->Def.Members = {{"v", "DINT", "", "3", "", ""}};
  VarsOf(stageBodies.back()->Parent).AddVar("t", "", "", 0, kUnitLocal, kUserTypeCode, "Rec", "", "");
  stageBodies.back()->SetCodeText("y := x + 20 + t.v;\r\n");
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  globals.AddVar("gBias", "", "", 0, kUnitGlobal, 4, "", "", "7");
  VarsOf(stageBodies[9]->Parent).AddVar("gBias", "", "", 0, kUnitExternal, 4, "", "", "");
  // A type that only a global uses, after the global read.
  auto* onlyGlobal = dynamic_cast<TDataType*>(types->CreateChild("GlobalRec", 10410, 0));
  onlyGlobal->Def.dt_derivation = 4;
  onlyGlobal->Def.Members = {{"w", "INT", "", "6", "", ""}};
  globals.AddVar("gRec", "", "", 0, kUnitGlobal, kUserTypeCode, "GlobalRec", "", "");
  stageBodies[9]->SetCodeText("y := x + 10 + gBias;\r\n");
  TCustomXItem* libTypes = nullptr;
  TCustomXItem* lib = NewProjectLibrary("Lib", "Lib", libTypes);
  ASSERT_NE(lib, nullptr);
  TPOUElement* gain = NewPou(kFunctionBlockType, "Gain", lib);
  VarsOf(gain).AddVar("out", "", "", 0, kUnitOut, 4, "", "", "");
  auto* gainBody = dynamic_cast<TSTCode*>(gain->GetCodeImplem());
  gainBody->SetCodeText("out := 4;\r\n");
  VarsOf(stageBodies[4]->Parent).AddVar("g", "", "", 0, kUnitLocal, kUserTypeCode, "Lib.Gain", "", "");
  stageBodies[4]->SetCodeText("g();\r\ny := x + 5 + g.out;\r\n");
  TLibsCache::DiscardCurrent();
  TDeviceFirmwareSpec* spec = FindFirmwareSpec("ORVSIM");
  ASSERT_NE(spec, nullptr);
  struct RestoreOptions {
    TDeviceFirmwareSpec* spec;
    AnsiString options;
    ~RestoreOptions() { spec->Data.CFLAGS = options; }
  } restore{spec, spec->Data.CFLAGS};

  std::int32_t value = 5 + 210 + 3 + 7 + 4;
  struct Step {
    const char* what;
    std::function<void()> change;
    std::int32_t added;
  };
  const Step steps[] = {
      {"a body", [&] { stageBodies[2]->SetCodeText("y := x + 33;\r\n"); }, 30},
      {"a member before the one read",
       [&] {
         rec->Def.Members.insert(rec->Def.Members.begin(), {"pad", "DINT", "", "500", "", ""});
         TLibsCache::DiscardCurrent();
       },
       0},
      {"the member's start value",
       [&] {
         rec->Def.Members.back().Init = "30";
         TLibsCache::DiscardCurrent();
       },
       27},
      {"the global's start value", [&] { globals.FindVar("gBias", false)->SetInitialValue("9"); }, 2},
      {"a global before the one read",
       [&] { globals.MoveVar(globals.AddVar("gFirst", "", "", 0, kUnitGlobal, 4, "", "", "800"), 1); }, 0},
      {"a global renamed", [&] { globals.FindVar("gFirst", false)->SetName("gFore"); }, 0},
      {"a global given an address", [&] { globals.FindVar("gFore", false)->SetAddress("%MD4"); }, 0},
      {"a member added to a type only a global uses",
       [&] {
         onlyGlobal->Def.Members.insert(onlyGlobal->Def.Members.begin(), {"pad", "DINT", "", "5", "", ""});
         TLibsCache::DiscardCurrent();
       },
       0},
      {"the header found by its path", [&] { write(outside / "k.h", nested + "#define STAGE_K 40\n"); }, 25},
      {"a header not found beside the one found by its path",
       [&] { write(outside / "k2.h", "#define NEAR_K 4\n"); }, 4},
      {"a header not found, made beside the project", [&] { write(dir / "proj" / "late.h", "#define LATE_K 5\n"); }, 5},
      {"a header not found, made among the run-time library's",
       [&] { write(cdef / "extra.h", "#define EXTRA_K 6\n"); }, 6},
      {"the run-time library's header",
       [&] {
         std::ofstream(cdef / "orvanta_lib.h", std::ios::app) << "\n#ifndef LIB_K\n#define LIB_K 60\n#endif\n";
       },
       60},
      {"a block of the project's library",
       [&] {
         gainBody->SetCodeText("out := 9;\r\n");
         TLibsCache::DiscardCurrent();
       },
       5},
      {"the compiler's options", [&] { spec->Data.CFLAGS = restore.options + " -DFLAG_K=70"; }, 70},
  };
  const fs::path aside = dir / "cache aside";
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // The cache serves every unit as the project stands, then the change.
    ASSERT_TRUE(BuildUntilTaken(value));
    step.change();
    value += step.added;
    UnitImageBuild rebuilt(runInfo.get());
    ASSERT_TRUE(Build(rebuilt));
    EXPECT_FALSE(Files("comp_", ".bat").empty());
    EXPECT_EQ(RunCycles(rebuilt, 5), value);
    fs::rename(Cache(), aside);
    UnitImageBuild cold(runInfo.get());
    ASSERT_TRUE(Build(cold));
    EXPECT_TRUE(rebuilt.image == cold.image) << "the rebuild's image is not the cold build's";
    fs::remove_all(Cache());
    fs::rename(aside, Cache());
  }
}

// An include whose name a macro makes says nothing of what the compile
// looked for: its unit is compiled at every build, never taken.
TEST_F(CrossUnitBuild, AUnitWhoseIncludeAMacroNamesIsCompiledAtEveryBuild) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  std::ofstream(dir / "proj" / "k.h") << "#define STAGE_K 15\n";
  ASSERT_NE(Stage15InC("#define HEADER \"../k.h\"\r\n#include HEADER\r\n/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n"
                       "  __data->Y = __data->X + STAGE_K;\r\n}\r\n"),
            nullptr);
  for (const int k : {15, 15, 40}) {
    SCOPED_TRACE(k);
    std::ofstream(dir / "proj" / "k.h") << "#define STAGE_K " << k << "\n";
    UnitImageBuild build(runInfo.get());
    ASSERT_TRUE(Build(build));
    EXPECT_EQ(RunCycles(build, 5), 5 + 210 - 15 + k);
    const std::size_t unit = UnitHolding("void STAGE15(");
    ASSERT_NE(unit, std::string::npos);
    const std::vector<std::string> compiled = Files("comp_", ".bat");
    EXPECT_NE(std::find(compiled.begin(), compiled.end(),
                        unit == 0 ? "comp_app1.bat" : "comp_app1_" + std::to_string(unit) + ".bat"),
              compiled.end());
  }
}

// An edit compiles the units that name what changed and no others, however
// many units the project has: the first program's body, the last block's, a
// member of a structure one block uses, a global's start value, a global
// more, one renamed, one given an address (a comment in the C alone), a type
// only a global uses. The resource's own definitions stand in a unit of
// their own.
TEST_F(CrossUnitBuild, AnEditCompilesTheUnitsThatNameWhatChanged) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
  auto* only = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild("OnlyRec", 10410, 0));
  only->Def.dt_derivation = 4;
  only->Def.Members = {{"v", "DINT", "", "1", "", ""}};
  TSTCode* last = nullptr;
  for (int k = 0; k < 150; ++k) {
    TCustomXItem* filler = programs->CreateChild("Fill" + std::to_string(k), kFunctionBlockType, 0);
    VarsOf(filler).AddVar("x", "", "", 0, kUnitIn, 4, "", "", "");
    VarsOf(filler).AddVar("y", "", "", 0, kUnitOut, 4, "", "", "");
    if (k == 149) VarsOf(filler).AddVar("r", "", "", 0, kUnitLocal, kUserTypeCode, "OnlyRec", "", "");
    last = Body(filler, k == 149 ? "y := x + r.v;\r\n" : "y := x + 1;\r\n");
  }
  TLibsCache::DiscardCurrent();
  TCustomXItem* main = programs->FindChildByName("Main");
  ASSERT_NE(main, nullptr);
  auto* mainBody = dynamic_cast<TSTCode*>(main->FindChildOfType(kSTCodeType));
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  // The only global with an address: another one changes no layout.
  globals.AddVar("gSpare", "", "%MD4", 0, kUnitGlobal, 4, "", "", "1");
  // A type that only a global uses.
  auto* onlyGlobal = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild("GlobalRec", 10410, 0));
  onlyGlobal->Def.dt_derivation = 4;
  onlyGlobal->Def.Members = {{"w", "INT", "", "6", "", ""}};
  globals.AddVar("gRec", "", "", 0, kUnitGlobal, kUserTypeCode, "GlobalRec", "", "");
  constexpr int kUnits = 4;
  ASSERT_TRUE(BuildUntilTaken(5 + 210, kUnits));
  ASSERT_GE(Files("app1", ".c").size(), 8u);
  EXPECT_FALSE(Defines(orvtest::ReadAll(Gtmp() / "app1.c"), "int32_t resource__init("));
  EXPECT_TRUE(Defines(orvtest::ReadAll(Gtmp() / "app1_r.c"), "int32_t resource__init("));

  struct Step {
    const char* what;
    std::function<void()> change;
    const char* named;  // what every unit compiled names
    std::size_t most;   // 0: nothing is compiled
  };
  const Step steps[] = {
      {"the first program's body", [&] { mainBody->SetCodeText(mainBody->GetCodeText() + "n := n + 0;\r\n"); }, "MAIN", 1},
      {"the last block's body", [&] { last->SetCodeText("y := x + r.v + 0;\r\n"); }, "FILL149", 1},
      {"a member of a structure one block uses",
       [&] {
         only->Def.Members.push_back({"w", "DINT", "", "", "", ""});
         TLibsCache::DiscardCurrent();
       },
       "__IEC_ONLYREC_t", 3},
      {"a global's start value", [&] { globals.FindVar("gSpare", false)->SetInitialValue("2"); }, "GSPARE", 1},
      // The resource's unit, which places every global, and the unit that
      // starts it: none that names other globals.
      {"a global more", [&] { globals.AddVar("gMore", "", "", 0, kUnitGlobal, 4, "", "", ""); }, "__RES1__GMORE_g", 2},
      {"a global more before the others",
       [&] { globals.MoveVar(globals.AddVar("gAhead", "", "", 0, kUnitGlobal, 4, "", "", "3"), 0); }, "__RES1__GAHEAD_g",
       2},
      // Beside those, the unit of the global after it, should the name make
      // or unmake the mark a unit of the starts begins at.
      {"a global renamed", [&] { globals.FindVar("gMore", false)->SetName("gLater"); }, "__RES1__", 3},
      {"the address of the one global that has one", [&] { globals.FindVar("gSpare", false)->SetAddress("%MD12"); },
       nullptr, 0},
      // Two addresses lay out the globals' area anew: the structure's unit,
      // and the starts of the global moved into the area.
      {"a global given an address", [&] { globals.FindVar("gLater", false)->SetAddress("%MD40"); }, "__RES1__", 3},
      {"a member of a type only a global uses",
       [&] {
         onlyGlobal->Def.Members.push_back({"x", "DINT", "", "", "", ""});
         TLibsCache::DiscardCurrent();
       },
       "__IEC_GLOBALREC_t", 3},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    UnitImageBuild build(runInfo.get());
    build.m_max_units = kUnits;
    ASSERT_TRUE(Build(build));
    EXPECT_EQ(RunCycles(build, 5), 5 + 210);
    std::vector<std::string> compiled;
    for (const std::string& bat : Files("comp_", ".bat")) compiled.push_back(bat.substr(5, bat.size() - 9) + ".c");
    EXPECT_EQ(compiled.empty(), step.most == 0);
    EXPECT_LE(compiled.size(), step.most);
    for (const std::string& unit : compiled)
      EXPECT_NE(orvtest::ReadAll(Gtmp() / unit).find(step.named), std::string::npos) << unit;
    // Every unit that names no global names none of the globals' structure.
    for (const std::string& unit : Files("app1", ".c")) {
      if (unit != "app1_r.c" && unit != "app1.h") {
        EXPECT_EQ(orvtest::ReadAll(Gtmp() / unit).find("__IEC_RES1_t"), std::string::npos) << unit;
      }
    }
    ASSERT_TRUE(BuildUntilTaken(5 + 210, kUnits));
  }
}

// The globals' start values spread over units of their own start each global
// as one init function did: every one at a cold start, at a warm start all
// but the retained ones, in the groups' order (structures first), whichever
// unit holds it. 700 DINTs (more than two units' worth) of the three
// retention kinds and two structures among them.
// Each kind of global reached through its own object by the units that name
// it and through the structure by a C body that names the structure, in one
// build of many units and in one of a single unit, where both ways meet in
// one compile: a string written, an array's element, a structure's member, a
// block instance called, and a global the ST writes and the C reads in turn.
TEST_F(CrossUnitBuild, EveryKindOfGlobalIsOneObjectByEitherName) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  auto* rec = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild("Pair", 10410, 0));
  rec->Def.dt_derivation = 4;
  rec->Def.Members = {{"v", "DINT", "", "3", "", ""}};
  globals.AddVar("gText", "", "", 0, kUnitGlobal, 16, "", "", "'ab'");
  globals.AddVar("gList", "", "", 0, kUnitGlobal, 4, "", "[0..3]", "");
  globals.AddVar("gPair", "", "", 0, kUnitGlobal, kUserTypeCode, "Pair", "", "");
  globals.AddVar("gStage", "", "", 0, kUnitGlobal, kUserTypeCode, "Stage01", "", "");
  globals.AddVar("gShared", "", "", 0, kUnitGlobal, 4, "", "", "0");
  TCustomXItem* stage3 = stageBodies[2]->Parent;
  VarsOf(stage3).AddVar("gText", "", "", 0, kUnitExternal, 16, "", "", "");
  VarsOf(stage3).AddVar("gList", "", "", 0, kUnitExternal, 4, "", "[0..3]", "");
  VarsOf(stage3).AddVar("gPair", "", "", 0, kUnitExternal, kUserTypeCode, "Pair", "", "");
  VarsOf(stage3).AddVar("gStage", "", "", 0, kUnitExternal, kUserTypeCode, "Stage01", "", "");
  VarsOf(stage3).AddVar("gShared", "", "", 0, kUnitExternal, 4, "", "", "");
  // gStage.y is x + 1; gShared is x, which Stage15's C adds back once read.
  stageBodies[2]->SetCodeText(
      "gList[2] := x;\r\ngStage(x := gList[2]);\r\ngShared := x;\r\ngText := 'xyz';\r\n"
      "y := x + 3 + gStage.y - x - 1 + gPair.v;\r\n");
  ASSERT_NE(Stage15InC("/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n"
                       "  __data->Y = __data->X + 15 + __RES1.GSHARED - __RES1.GSHARED;\r\n  __RES1.GSHARED = 0;\r\n}\r\n"),
            nullptr);
  TLibsCache::DiscardCurrent();
  for (const int units : {16, 1}) {
    SCOPED_TRACE(std::to_string(units) + " units asked for");
    UnitImageBuild build(runInfo.get());
    build.m_max_units = units;
    ASSERT_TRUE(Build(build));
    EXPECT_EQ(RunCycles(build, 5), 5 + 210 + 3);
    EmulatedImage e = Emulate(build);
    ASSERT_TRUE(e.loaded) << e.why;
    ASSERT_EQ(e.cpu.Start(true, 0).outcome, commserver::DeviceCpu::kDone);
    ASSERT_EQ(e.cpu.Cycle(10000).outcome, commserver::DeviceCpu::kDone);
    // The C's write went where the ST's object is.
    TStringList symbols;
    symbols.LoadFromFile((Gtmp() / "app1.osy").string());
    const std::int64_t shared = FindSymbolAddress(&symbols, "__RES1__GSHARED_g");
    ASSERT_GT(shared, 0);
    std::int32_t value = -1;
    std::memcpy(&value, e.ram.data() + (shared - commserver::orvsim::kRamOrigin), 4);
    EXPECT_EQ(value, 0);
    const std::int64_t text = FindSymbolAddress(&symbols, "__RES1__GTEXT_g");
    ASSERT_GT(text, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(e.ram.data() + (text - commserver::orvsim::kRamOrigin)), 4),
              std::string("xyz\0", 4));
  }
}

// Globals added before 700 others, enough to make units of their own: the
// units that start the others are taken as they were but for the one the
// new ones end in, and the rebuild's image is the cold build's.
TEST_F(CrossUnitBuild, GlobalsAddedBeforeTheOthersCompileTheirOwnUnits) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  for (int i = 0; i < 700; ++i) globals.AddVar("g" + std::to_string(i), "", "", 0, kUnitGlobal, 4, "", "", "1");
  ASSERT_TRUE(BuildUntilTaken(5 + 210));
  const std::vector<std::string> before = Files("app1_g_", ".c");
  ASSERT_GE(before.size(), 2u);
  for (int i = 0; i < 300; ++i)
    globals.MoveVar(globals.AddVar("gNew" + std::to_string(i), "", "", 0, kUnitGlobal, 4, "", "", "2"), i + 1);
  UnitImageBuild rebuilt(runInfo.get());
  ASSERT_TRUE(Build(rebuilt));
  EXPECT_EQ(RunCycles(rebuilt, 5), 5 + 210);
  std::size_t startsCompiled = 0;
  for (const std::string& bat : Files("comp_", ".bat")) {
    const std::string unit = bat.substr(5, bat.size() - 9) + ".c";
    if (unit.rfind("app1_g_", 0) != 0) continue;
    ++startsCompiled;
    // A unit of the others compiled again is the one the new ones end in.
    if (std::find(before.begin(), before.end(), unit) != before.end()) {
      EXPECT_NE(orvtest::ReadAll(Gtmp() / unit).find("__RES1__GNEW"), std::string::npos) << unit;
    }
  }
  const std::size_t newUnits = Files("app1_g_", ".c").size() - before.size();
  EXPECT_LE(startsCompiled, newUnits + 2);
  fs::rename(Cache(), dir / "cache aside");
  UnitImageBuild cold(runInfo.get());
  ASSERT_TRUE(Build(cold));
  EXPECT_TRUE(rebuilt.image == cold.image) << "the rebuild's image is not the cold build's";
}

TEST_F(CrossUnitBuild, GlobalsStartInTheirUnitsAsTheirRetentionSays) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  constexpr int kGlobals = 700;
  auto* rec = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild("Pair", 10410, 0));
  rec->Def.dt_derivation = 4;
  rec->Def.Members = {{"v", "DINT", "", "77", "", ""}};
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  // After gOut, at offset 4 * (1 + i); the structures hold one DINT each.
  const auto kind = [](int i) { return i == 100 || i == 500 ? 3 : i % 3; };
  for (int i = 0; i < kGlobals; ++i) {
    const std::uint16_t attributes = kind(i) == 0 ? 0x4 : kind(i) == 1 ? 0x2 : 0;
    if (kind(i) == 3)
      globals.AddVar("gS" + std::to_string(i), "", "", 0, kUnitGlobal, kUserTypeCode, "Pair", "", "");
    else
      globals.AddVar("g" + std::to_string(i), "", "", attributes, kUnitGlobal, 4, "", "", std::to_string(3 * i + 1));
  }
  TLibsCache::DiscardCurrent();
  UnitImageBuild build(runInfo.get());
  ASSERT_TRUE(Build(build));
  ASSERT_GE(Files("app1_g", ".c").size(), 2u);

  EmulatedImage loaded = Emulate(build);
  ASSERT_TRUE(loaded.loaded) << loaded.why;
  std::vector<std::uint8_t>& ram = loaded.ram;
  commserver::DeviceCpu& cpu = loaded.cpu;
  const std::size_t base = loaded.res + 4;
  ASSERT_LT(base + 4 * kGlobals, ram.size());
  const auto global = [&](int i) {
    std::int32_t value = 0;
    std::memcpy(&value, ram.data() + base + 4 * i, 4);
    return value;
  };
  const auto expected = [&](int i) { return kind(i) == 3 ? 77 : 3 * i + 1; };
  for (const bool cold : {true, false}) {
    SCOPED_TRACE(cold ? "cold start" : "warm start");
    ASSERT_EQ(cpu.Start(cold, 0).outcome, commserver::DeviceCpu::kDone);
    int wrong = 0;
    for (int i = 0; i < kGlobals; ++i) {
      const std::int32_t want = !cold && kind(i) == 0 ? -1 : expected(i);
      if (global(i) != want && ++wrong <= 5) ADD_FAILURE() << "global " << i << ": " << global(i) << ", not " << want;
    }
    // Every global set apart from its start, for the warm start to show which start again.
    std::fill(ram.begin() + static_cast<std::ptrdiff_t>(base), ram.begin() + static_cast<std::ptrdiff_t>(base + 4 * kGlobals),
              0xFF);
  }
}

// The build command's own process: a build whose last build stands for it
// ends at once.
class CommandBuild : public UnitImageBuild {
 public:
  explicit CommandBuild(TDeviceRunInfo* runInfo) : UnitImageBuild(runInfo) { m_reuse_unchanged = true; }
};

// Every entry below `folder` with its size and time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Listing(const fs::path& folder) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> out;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(folder, ec))
    out[e.path().string()] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
  return out;
}

// Built once, the project builds again at once while nothing the build reads
// has changed: the same report and words, said up to date, and nothing in
// the build folder or the code file written. Each thing a build reads,
// changed, and each thing it leaves, deleted or edited, builds it again, to
// the image a build that never asks gives.
TEST_F(CrossUnitBuild, AnUnchangedBuildEndsAtOnceAndWhatEveryChangeReachesBuildsAgain) {
  if (!commserver::DeviceCpu::Available()) GTEST_SKIP() << "no emulator in this build";
  const fs::path outside = dir / "outside";
  fs::create_directories(outside);
  const auto write = [](const fs::path& file, const std::string& text) { std::ofstream(file) << text; };
  write(outside / "k.h", "#define STAGE_K 15\n");
  const auto stage15 = [&](int more) {
    return "#include \"" + (outside / "k.h").string() + "\"\r\n#ifndef FLAG_K\r\n#define FLAG_K 0\r\n#endif\r\n" +
           "/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n  __data->Y = __data->X + STAGE_K + FLAG_K + " +
           std::to_string(more) + ";\r\n}\r\n";
  };
  TCCode* cBody = Stage15InC(stage15(0));
  ASSERT_NE(cBody, nullptr);
  auto* rec = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild("Rec", 10410, 0));
  rec->Def.dt_derivation = 4;
  rec->Def.Members = {{"v", "DINT", "", "3", "", ""}};
  VarsOf(stageBodies.back()->Parent).AddVar("t", "", "", 0, kUnitLocal, kUserTypeCode, "Rec", "", "");
  stageBodies.back()->SetCodeText("y := x + 20 + t.v;\r\n");
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  globals.AddVar("gBias", "", "", 0, kUnitGlobal, 4, "", "", "7");
  VarsOf(stageBodies[9]->Parent).AddVar("gBias", "", "", 0, kUnitExternal, 4, "", "", "");
  stageBodies[9]->SetCodeText("y := x + 10 + gBias;\r\n");
  TStringList modules;
  modules.Add("ORV-DI8");
  ASSERT_EQ(TIOMapping::GetCurrent()->GenerateModuleVars("ORVSIM", "ORVSIM-1", modules), 0);
  TVarRecord* point = nullptr;
  for (TVarRecord* v : TIOMapping::GetCurrent()->Vars->Records)
    if (v && v->GetAddress() == "%IX10000") point = v;
  ASSERT_NE(point, nullptr);
  TLibsCache::DiscardCurrent();
  TDeviceFirmwareSpec* spec = FindFirmwareSpec("ORVSIM");
  ASSERT_NE(spec, nullptr);
  struct RestoreOptions {
    TDeviceFirmwareSpec* spec;
    AnsiString options;
    ~RestoreOptions() { spec->Data.CFLAGS = options; }
  } restore{spec, spec->Data.CFLAGS};
  const fs::path codeFile = ToOsPath(BuildAppCodeFileName(runInfo->Data.firmwareVersion, AnsiString()));
  TCustomXItem* main = GetAppSupport()->GetCurrentPrograms()->FindChildByName("Main");
  ASSERT_NE(main, nullptr);

  std::int32_t value = 5 + 210 + 3 + 7;
  std::vector<std::uint8_t> image;
  std::vector<Registered> said;
  // A build that makes everything: the image, and the words it said.
  const auto built = [&](CommandBuild& build) -> ::testing::AssertionResult {
    ::testing::AssertionResult made = Build(build);
    if (!made) return made;
    for (const Registered& r : Messages())
      if (r.id == 42600) return ::testing::AssertionFailure() << "said up to date:\n" << AllMessages();
    image = build.image;
    said = Messages();
    return ::testing::AssertionSuccess();
  };
  // A header saved in the second a compile began may have been read before
  // the save: such a build is not taken for the next, which builds again;
  // one of the builds after it stands.
  const auto standsBuilt = [&]() -> ::testing::AssertionResult {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      const auto folderBefore = Listing(Gtmp());
      const auto codeBefore = fs::last_write_time(codeFile);
      TErrorMsgsMan::FreeInstance();
      CommandBuild again(runInfo.get());
      if (const int r = again.Run(0); r != 0) return ::testing::AssertionFailure() << r << "\n" << AllMessages();
      if (!again.image.empty()) {
        if (again.image != image) return ::testing::AssertionFailure() << "built another image";
        said = Messages();
        if (std::chrono::steady_clock::now() > end) return ::testing::AssertionFailure() << "still built again";
        continue;
      }
      std::vector<Registered> expected = said;
      expected.push_back({0, 42600, ""});
      if (Messages() != expected) return ::testing::AssertionFailure() << "other words:\n" << AllMessages();
      if (Listing(Gtmp()) != folderBefore || fs::last_write_time(codeFile) != codeBefore)
        return ::testing::AssertionFailure() << "the build folder or the code file was written";
      return ::testing::AssertionSuccess();
    }
  };
  {
    CommandBuild first(runInfo.get());
    ASSERT_TRUE(built(first));
    ASSERT_EQ(RunCycles(first, 5), value);
    ASSERT_TRUE(standsBuilt());
    ASSERT_TRUE(standsBuilt()) << "a build up to date leaves the next one up to date";
  }

  struct Change {
    const char* what;
    std::function<void()> make;
    std::int32_t added;
  };
  const Change changes[] = {
      {"an ST body", [&] { stageBodies[2]->SetCodeText("y := x + 33;\r\n"); }, 30},
      {"a C body", [&] { cBody->SetCodeText(stage15(2).c_str()); }, 2},
      {"a header the C body includes", [&] { write(outside / "k.h", "#define STAGE_K 40\n"); }, 25},
      // Marked changed as the editors mark what they change.
      {"a type's member's start value",
       [&] {
         rec->Def.Members.back().Init = "30";
         rec->SetModified(true);
         TLibsCache::DiscardCurrent();
       },
       27},
      {"a global's start value",
       [&] {
         globals.FindVar("gBias", false)->SetInitialValue("9");
         GetAppSupport()->GetCurrentGlobalVariables()->SetModified(true);
       },
       2},
      {"a global added",
       [&] {
         globals.AddVar("gMore", "", "", 0, kUnitGlobal, 4, "", "", "1");
         GetAppSupport()->GetCurrentGlobalVariables()->SetModified(true);
       },
       0},
      // Of the five 10 ms cycles' times, two are the program's at 20 ms.
      {"the task's period", [&] { RunEvery(20, main); }, -3},
      {"an I/O point renamed",
       [&] {
         point->SetName("inp9");
         TIOMapping::GetCurrent()->SetModified(true);
       },
       0},
      {"the resource's password",
       [&] {
         resource->Data.DevicePassword = "pw";
         resource->SetModified(true);
       },
       0},
      {"the compiler's options", [&] { spec->Data.CFLAGS = restore.options + " -DFLAG_K=70"; }, 70},
      {"the code file deleted", [&] { fs::remove(codeFile); }, 0},
      {"the code file edited", [&] { std::ofstream(codeFile, std::ios::app | std::ios::binary) << ' '; }, 0},
      {"a file of the build folder deleted", [&] { fs::remove(Gtmp() / "app1.elf"); }, 0},
      {"a file of the build folder edited", [&] { std::ofstream(Gtmp() / "app1.map", std::ios::app) << ' '; }, 0},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.what);
    change.make();
    value += change.added;
    CommandBuild rebuilt(runInfo.get());
    ASSERT_TRUE(built(rebuilt));
    EXPECT_EQ(RunCycles(rebuilt, 5), value);
    // A build of the same project that asks nothing of the last one.
    UnitImageBuild plain(runInfo.get());
    ASSERT_TRUE(Build(plain));
    EXPECT_TRUE(plain.image == rebuilt.image) << "the image is not the one a plain build gives";
    said = Messages();
    EXPECT_TRUE(standsBuilt());
  }
}

// Where the build folder goes after each build, as for a user, each code
// file's last build stands while another's is made, and what a C body looked
// for through the folder and did not find is looked for beside it: a header
// made there later builds again.
TEST_F(CrossUnitBuild, WhereTheBuildFolderGoesEachCodeFileKeepsItsBuildAndAHeaderMadeWhereABodyLookedBuildsAgain) {
  GetAppInfo()->InstallMode = 0;
  ASSERT_NE(Stage15InC("#if __has_include(\"../late.h\")\r\n#include \"../late.h\"\r\n#else\r\n#define LATE_K 0\r\n#endif\r\n"
                       "/*!@FUNC_DECL*/\r\n\r\n{\r\n/*!@STACK_VARS*/\r\n  __data->Y = __data->X + 15 + LATE_K;\r\n}\r\n"),
            nullptr);
  const auto upToDate = [&] {
    for (const Registered& r : Messages())
      if (r.id == 42600) return true;
    return false;
  };
  std::vector<std::uint8_t> image;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    CommandBuild build(runInfo.get());
    TErrorMsgsMan::FreeInstance();
    ASSERT_EQ(build.Run(0), 0) << AllMessages();
    if (upToDate()) break;
    ASSERT_FALSE(build.image.empty());
    image = build.image;
    ASSERT_LT(std::chrono::steady_clock::now(), end) << "never up to date";
  }
  ASSERT_FALSE(fs::exists(Gtmp()));
  // Each code file keeps its own last build: another version's build
  // between two leaves the first one's standing.
  const std::uint32_t version = resource->Data.ProgramVersion;
  resource->Data.ProgramVersion = version + 1;
  resource->SetModified(true);
  {
    CommandBuild other(runInfo.get());
    ASSERT_TRUE(Build(other));
    EXPECT_FALSE(upToDate());
    EXPECT_NE(other.image, image);
  }
  resource->Data.ProgramVersion = version;
  resource->SetModified(true);
  {
    CommandBuild first(runInfo.get());
    TErrorMsgsMan::FreeInstance();
    ASSERT_EQ(first.Run(0), 0) << AllMessages();
    EXPECT_TRUE(upToDate());
  }

  std::ofstream(dir / "proj" / "late.h") << "#define LATE_K 5\n";
  CommandBuild rebuilt(runInfo.get());
  ASSERT_TRUE(Build(rebuilt));
  EXPECT_FALSE(upToDate());
  EXPECT_NE(rebuilt.image, image);
}

namespace {

// A project changed while its build ran and changed back before the next
// one: the image that build wrote carries no record of a build of the
// project (it may hold the change in part), so no download takes it for the
// project's build; the next build does not stand for it but makes the image
// again, with its record.
TEST_F(CrossUnitBuild, AnImageWrittenWhileTheProjectChangedIsMadeAgainByTheNextBuild) {
  class ChangedMeanwhile : public CommandBuild {
   public:
    using CommandBuild::CommandBuild;
    TCustomXItem* resource = nullptr;

   protected:
    int GenerateDeviceCode(TAppDeviceCode* item, const AnsiString& resourceName, std::uint32_t imageSize,
                           const std::vector<std::uint8_t>& imageBuffer, const AppImageHeader& h,
                           const AnsiString& buildFolder) override {
      auto* res = dynamic_cast<TIECResource*>(resource);
      res->Data.DebugMaxVec += 1;
      const int r = CommandBuild::GenerateDeviceCode(item, resourceName, imageSize, imageBuffer, h, buildFolder);
      res->Data.DebugMaxVec -= 1;
      return r;
    }
  };
  const auto recorded = [&] {
    int error = 0;
    std::unique_ptr<TCustomXItem> item = LoadDeviceCodeFile(GetBuiltAppCodeFileName(""), true, error);
    auto* image = dynamic_cast<TCustomAppDeviceCode*>(item.get());
    return image && !image->BuildInputs.empty() && ImageSealHolds(*image);
  };
  {
    ChangedMeanwhile changing(runInfo.get());
    changing.resource = GetAppSupport()->GetCurrentResource();
    ASSERT_TRUE(Build(changing));
    EXPECT_FALSE(recorded());
  }
  TErrorMsgsMan::FreeInstance();
  CommandBuild again(runInfo.get());
  ASSERT_EQ(again.Run(0), 0) << AllMessages();
  for (const Registered& r : Messages()) EXPECT_NE(r.id, 42600) << "stood for an image without its record";
  EXPECT_FALSE(again.image.empty());
  EXPECT_TRUE(recorded());
}

}  // namespace
