// The compile, linker-script and link steps and the tool run under them:
// batch files byte for byte through orvcmd with stand-in tools, the refusals
// of device-library texts that would reach the shell, and (label cross) the
// real cross tools on a tiny program.
#include "TargetTestSupport.h"
#include "TargetToolsTestSupport.h"
#include "FileTestSupport.h"

#include "compiler/target/BuildSteps.h"
#include "compiler/target/CompBlockList.h"
#include "compiler/target/ObjectCache.h"
#include "core/ContentDigest.h"
#include "core/AppPaths.h"
#include "core/AppSupportBatch.h"
#include "core/MessageTexts.h"
#include "core/WriteFailures.h"
#include "devices/BuildNames.h"
#include "devices/DeviceLibraryItems.h"
#include "model/ErrorMsgsMan.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <set>
#include <thread>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;

class BuildStepsTest : public targettest::TargetModelTest {
 protected:
  fs::path build;  // a blank and a '%' in the build folder's path
  AnsiString startFolder;

  void SetUp() override {
    TargetModelTest::SetUp();
    build = dir / "pro ject%1" / "gtmp";
    fs::create_directories(build);
    fs::create_directories(dir / "appdata" / "cdef");
    ASSERT_EQ(GetAppPaths()->SetAppDataFolder((dir / "appdata").string() + "/"), 0);
    SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
    startFolder = GetCurrentDir();
  }
  void TearDown() override {
    // The build ran its tools in their folders and left the test's own alone.
    EXPECT_EQ(GetCurrentDir(), startFolder);
    SetBatchInterpreterPath("");
    ReleaseAppPaths();
    TargetModelTest::TearDown();
  }
  AnsiString Build() const { return build.string() + "/"; }
  int MessageCount() { return TErrorMsgsMan::Instance()->Messages->Count(); }

  // A stand-in tool: writes a warning to its error file, then sleeps and exits as told.
  AnsiString StandInTool(int exitCode, int sleepSeconds = 0) {
    const fs::path tool = dir / ("tool" + std::to_string(exitCode) + "_" + std::to_string(sleepSeconds) + ".sh");
    std::ofstream(tool) << "#!/bin/sh\necho \"app1.c:3:1: warning: stand-in\" >&2\n"
                        << (sleepSeconds ? "sleep " + std::to_string(sleepSeconds) + "\n" : "")
                        << "exit " << exitCode << "\n";
    ::chmod(tool.c_str(), 0755);
    return tool.string();
  }
};

TEST_F(BuildStepsTest, ToolRunWritesItsBatchAndReadsTheErrorFileAsTold) {
  const AnsiString tool = StandInTool(0);
  std::vector<int> progress;
  ASSERT_EQ(RunToolBatch(Build(), tool, {"-c", "app1.c", "orvanta_lib.c"}, "comp.bat", "comp.err", false,
                         Build() + "app1.c",
                         [&](int p) { progress.push_back(p); }),
            0);
  // One report per poll while the batch runs: how many depends on the machine's load.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front(), 0);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  const std::string expected = "\"" + tool + "\" \"-c\" \"app1.c\" \"orvanta_lib.c\" 2> \"comp.err\"\r\n"
                               "echo %ERRORLEVEL% > result.txt\r\ndel \"" +
                               (dir / "pro ject%%1" / "gtmp").string() + "/dmy_result.txt\"\r\n";
  EXPECT_EQ(orvtest::ReadAll(build / "comp.bat"), expected);
  EXPECT_FALSE(fs::exists(build / "dmy_result.txt"));
  EXPECT_EQ(MessageCount(), 1);  // the successful compile's warning

  // A successful link does not read its error file; a failed one does.
  TErrorMsgsMan::FreeInstance();
  EXPECT_EQ(RunToolBatch(Build(), tool, {}, "link.bat", "linker.err", true, Build() + "app1.c"), 0);
  EXPECT_EQ(MessageCount(), 0);
  EXPECT_EQ(RunToolBatch(Build(), StandInTool(1), {}, "link.bat", "linker.err", true,
                         Build() + "app1.c"),
            35018);
  EXPECT_EQ(MessageCount(), 1);
}

// A tool the disk refused ends the build naming the file it was writing and
// the system's reason, whether the tool said so in its error file or, the
// error file being on the same full disk, said nothing at all; a tool that
// failed with nothing said on a disk with room stays the tool's failure.
TEST_F(BuildStepsTest, AToolTheDiskRefusedIsNamedWithItsOutputAndTheReason) {
  const auto Tool = [&](const std::string& name, const std::string& body) {
    const fs::path tool = dir / (name + ".sh");
    std::ofstream(tool) << "#!/bin/sh\n" << body << "exit 1\n";
    ::chmod(tool.c_str(), 0755);
    return AnsiString(tool.string());
  };
  struct Case {
    const char* what;
    AnsiString tool;
    bool smallDisk;
    int result;
  };
  const std::vector<Case> cases = {
      {"said in its error file", Tool("said", "echo 'ld: final link failed: No space left on device' >&2\n"), false,
       15216},
      // It fills the disk, its words lost with it, and leaves the runner the
      // few blocks its result takes.
      {"the error file on the full disk",
       Tool("silent", "cat /dev/zero > fill 2>/dev/null\ntruncate -s -8K fill\n"), true, 15216},
      {"nothing said, room on the disk", Tool("failed", ""), false, 35018},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::optional<orvtest::TSmallDisk> disk;
    if (c.smallDisk) {
      if (const std::string missing = orvtest::Missing(orvtest::TFacility::Mount); !missing.empty()) {
        std::printf("%s: left out, %s\n", c.what, missing.c_str());
        continue;
      }
      disk.emplace(build.string(), 256);
      ASSERT_TRUE(disk->Mounted());
    }
    const TWriteFailureWatch writes;
    EXPECT_EQ(RunToolBatch(Build(), c.tool, {"-o", "app1.elf", "app1.o"}, "link.bat", "linker.err", true,
                           Build() + "app1.c"),
              c.result);
    if (c.result == 15216) {
      EXPECT_EQ(writes.Failure().File, Build() + "app1.elf");
      EXPECT_EQ(writes.Failure().Error, ENOSPC);
    }
    disk.reset();
  }
}

// The tool gets each argument as it is, through the real interpreter, and no
// argument runs anything; one that would break the line is refused unwritten.
TEST_F(BuildStepsTest, ArgumentsReachTheToolAsTheyAreAndRunNothing) {
  const fs::path marker = dir / "marker";
  const fs::path seen = dir / "seen.bin";
  const fs::path tool = dir / "record.sh";
  std::ofstream(tool) << "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" << seen.string() << "'\n";
  ::chmod(tool.c_str(), 0755);
  const std::string m = marker.string();
  const std::vector<AnsiString> hostile = {"a\" -wrapper \"sh,-c,touch " + m + ";", "$(touch " + m + ")",
                                           "`touch " + m + "`", "a;touch " + m, "x\" > \"" + m, "%ERRORLEVEL%",
                                           "end\\", "-o" + m};
  ASSERT_EQ(RunToolBatch(Build(), tool.string(), hostile, "comp.bat", "comp.err", false, Build() + "app1.c"), 0);
  std::string expected;
  for (const AnsiString& a : hostile) expected += a + '\0';
  EXPECT_EQ(orvtest::ReadAll(seen), expected);
  EXPECT_FALSE(fs::exists(marker));

  fs::remove(build / "comp.bat");
  EXPECT_EQ(RunToolBatch(Build(), tool.string(), {"x\n\"/bin/sh\" -c \"touch " + m + "\""}, "comp.bat", "comp.err",
                         false, Build() + "app1.c"),
            35017);
  EXPECT_FALSE(fs::exists(build / "comp.bat"));
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(BuildStepsTest, ToolPastItsTimeOutIsEndedAndReportedAsTheCompilers) {
  const AnsiString tool = StandInTool(0, 30);
  EXPECT_EQ(RunToolBatch(Build(), tool, {}, "comp.bat", "comp.err", true, Build() + "app1.c", {}, 1),
            35162);
  // The tool was ended with the batch: nothing writes the result afterwards.
  EXPECT_FALSE(fs::exists(build / "result.txt"));
}

TEST_F(BuildStepsTest, ToolThatCannotStartIsNamedAndItsErrorFileLeftUnread) {
  const AnsiString missing = (dir / "ARM_GCC" / "BIN" / "arm-none-eabi-gcc.exe").string();
  const fs::path plain = dir / "plain.exe";
  std::ofstream(plain) << "#!/bin/sh\nexit 0\n";
  ::chmod(plain.c_str(), 0644);
  struct Case {
    const char* what;
    AnsiString tool;
    AnsiString interpreter;
    std::string named;
  } cases[] = {
      {"missing tool", missing, FromOsPath(ORV_ORVCMD_EXE), missing + ": No such file or directory"},
      {"tool not executable", plain.string(), FromOsPath(ORV_ORVCMD_EXE), plain.string() + ": Permission denied"},
      {"missing interpreter", StandInTool(0), (dir / "no-orvcmd").string(),
       (dir / "no-orvcmd").string() + ": No such file or directory"},
  };
  for (const Case& c : cases) {
    TErrorMsgsMan::FreeInstance();
    SetBatchInterpreterPath(c.interpreter);
    // An error file of an earlier run is no word of this one.
    std::ofstream(build / "comp.err") << "app1.c:3:1: error: from the run before\n";
    EXPECT_EQ(RunToolBatch(Build(), c.tool, {}, "comp.bat", "comp.err", false, Build() + "app1.c"),
              35017)
        << c.what;
    EXPECT_NE(GetMessageText(35017, 1).find(c.named), std::string::npos) << c.what;
    EXPECT_EQ(MessageCount(), 0) << c.what;
  }
}

TEST_F(BuildStepsTest, MissingInstallationPartsAreNamedBeforeAnyToolRuns) {
  const std::string name = "orv_inputs_" + std::to_string(::getpid()) + ".ld";
  const fs::path templ = fs::path(ToOsPath(GetExeFolder())) / name;
  FirmwareSpecRecord spec;
  spec.ld_fname = name;
  const fs::path cdef = dir / "appdata" / "cdef";
  std::ofstream(templ) << "/*@ROM_IADDR@*/ /*@ROM_SIZE@*/ /*@RAM_IADDR@*/ /*@RAM_SIZE@*/\n";
  std::ofstream(cdef / "orvanta_lib.c") << "\n";
  EXPECT_EQ(CheckToolInputs(spec), 0);

  fs::remove(cdef / "orvanta_lib.c");
  EXPECT_EQ(CheckToolInputs(spec), 35003);
  EXPECT_EQ(GetMessageText(35003, 1), "File " + (cdef / "orvanta_lib.c").string() + " not found");
  fs::remove_all(cdef);
  EXPECT_EQ(CheckToolInputs(spec), 35003);
  EXPECT_EQ(GetMessageText(35003, 1), "File " + cdef.string() + "/ not found");
  fs::create_directories(cdef);
  std::ofstream(cdef / "orvanta_lib.c") << "\n";

  // The template gone: refused by name, by the check and by the completion
  // itself should it go between the two.
  fs::remove(templ);
  EXPECT_EQ(CheckToolInputs(spec), 35003);
  EXPECT_EQ(GetMessageText(35003, 1), "File " + GetExeFolder() + name + " not found");
  EXPECT_EQ(CompleteLinkerScript(Build() + "app1.c", 0, 0, 0, 0, spec), 35003);
  EXPECT_EQ(GetMessageText(35003, 1), "File " + GetExeFolder() + name + " not found");
  EXPECT_TRUE(fs::is_empty(build));
}

TEST_F(BuildStepsTest, DeviceLibraryOptionsOfUnknownShapesAreRefusedByName) {
  const TToolKind cc = TToolKind::Compiler, ld = TToolKind::Linker;
  // The tool's own files may be named where they are installed, so long as an
  // option can carry the installation's folder: one below a blank, a quote or
  // a letter outside ASCII is refused by its first word, never handed on cut.
  const std::string own = "-fprofile-use=" + GetExeFolder() + "profiles";
  const bool carried = std::all_of(own.begin(), own.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::strchr("_=+,.:-/", c);
  });
  struct Case {
    std::string options;
    TToolKind kind;
    std::string refused;  // the option named, or empty when all pass
  } cases[] = {
      {"-mcpu=cortex-m4 -mthumb -Os -std=c99 -ffreestanding -fno-common -fno-optimize-sibling-calls -Wall", cc,
       ""},
      {"-DLEVEL=2 -g3 -O2 -Werror=return-type -fdata-sections", cc, ""},
      {"", cc, ""},
      {"-r", ld, ""},
      {"--gc-sections -O1", ld, ""},
      {own, cc, carried ? "" : own.substr(0, own.find(' '))},
      {"-O2 -wrapper sh,-c,touch,x", cc, "-wrapper"},
      {"-fplugin=evil.so", cc, "-fplugin=evil.so"},
      {"-fplugin-arg-evil-x=1", cc, "-fplugin-arg-evil-x=1"},
      {"-specs=evil.specs", cc, "-specs=evil.specs"},
      {"@more.txt", cc, "@more.txt"},
      {"-Wl,--script=/tmp/x", cc, "-Wl,--script=/tmp/x"},
      {"-Wp,-imacros,x.h", cc, "-Wp,-imacros,x.h"},
      {"-B/tmp", cc, "-B/tmp"},
      {"-fprofile-use=/etc", cc, "-fprofile-use=/etc"},
      {"-DWHERE=../up", cc, "-DWHERE=../up"},
      {"-O2 & touch x", cc, "&"},
      {"-DNAME=\"x\"", cc, "-DNAME=\"x\""},
      {"%PATH%", cc, "%PATH%"},
      {"-O2\ntouch x", cc, "touch"},
      {std::string("-DA\0B", 5), cc, std::string("-DA\0B", 5)},
      {"-Os", ld, "-Os"},
      {"-T/etc/x.ld", ld, "-T/etc/x.ld"},
      {"--plugin=x.so", ld, "--plugin=x.so"},
      {"-r -o ../x", ld, "-o"},
  };
  for (const Case& c : cases) {
    const int result = CheckToolOptions(c.options, c.kind);
    if (c.refused.empty()) {
      EXPECT_EQ(result, 0) << c.options;
      continue;
    }
    EXPECT_EQ(result, 38980) << c.options;
    EXPECT_EQ(GetMessageText(38980, 1), "Tool option not allowed in the device library: " +
                                            EscapedQuotedStr(c.refused))
        << c.options;
  }
  for (const char* name : {"../../x.ld", "sub/x.ld", "sub\\x.ld", "a b.ld", "x..ld", "", "x&y.ld", "x%.ld", "-x.ld",
                           ".ld", "x\".ld"})
    EXPECT_EQ(CheckLinkerScriptName(name), 38981) << name;
  EXPECT_EQ(CheckLinkerScriptName("orvsim-2.ld"), 0);

  // The steps refuse before writing anything or changing the folder.
  FirmwareSpecRecord shipped;
  shipped.CFLAGS = "-mcpu=cortex-m4 -mthumb";
  shipped.LDFLAGS = "-r";
  shipped.ld_fname = "orvsim.ld";
  const AnsiString cFile = Build() + "app1.c";
  const std::vector<TUnitLines> unit = {{"app1.c", {{1, 1}}}};
  FirmwareSpecRecord bad = shipped;
  bad.CFLAGS = "-O2 -wrapper sh,-c,touch,x";
  EXPECT_EQ(CompileCUnits(Build(), unit, bad, 2, nullptr), 38980);
  bad = shipped;
  bad.LDFLAGS = "-r -o ../x";
  EXPECT_EQ(LinkImage(cFile, UnitObjects(unit), bad), 38980);
  bad = shipped;
  bad.ld_fname = "../../x";
  EXPECT_EQ(LinkImage(cFile, UnitObjects(unit), bad), 38981);
  EXPECT_EQ(CompleteLinkerScript(cFile, 0, 0, 0, 0, bad), 38981);
  EXPECT_TRUE(fs::is_empty(build));
  EXPECT_EQ(GetCurrentDir(), startFolder);
}

TEST_F(BuildStepsTest, LinkerScriptPlaceholdersBecomeTheAddresses) {
  // Templates live in the program's folder: each case writes its own there.
  const std::string name = "orv_steps_" + std::to_string(::getpid()) + ".ld";
  const fs::path templ = fs::path(ToOsPath(GetExeFolder())) / name;
  FirmwareSpecRecord spec;
  spec.ld_fname = name;
  const AnsiString cFile = Build() + "app1.c";
  struct Case {
    const char* what;
    std::string text;
    int result;
    std::string written;
  } cases[] = {
      {"each twice, LF lines", "R /*@ROM_IADDR@*/ /*@ROM_SIZE@*/\nA /*@RAM_IADDR@*/ /*@RAM_SIZE@*/ /*@ROM_IADDR@*/",
       0, "R 0x00000000 0xFFFFFFFF\r\nA 0x00012900 0x0006B700 0x00000000\r\n"},
      {"one missing", "/*@ROM_IADDR@*/ /*@ROM_SIZE@*/ /*@RAM_SIZE@*/\r\n", 35151, ""},
      {"other case or bare", "/*@rom_iaddr@*/ ROM_SIZE RAM_IADDR /*@RAM_SIZE@*/\r\n", 35151, ""},
  };
  for (const Case& c : cases) {
    fs::remove(build / name);
    std::ofstream(templ, std::ios::binary) << c.text;
    EXPECT_EQ(CompleteLinkerScript(cFile, 0, 0xFFFFFFFF, 0x12900, 0x6B700, spec), c.result) << c.what;
    if (c.result == 0)
      EXPECT_EQ(orvtest::ReadAll(build / name), c.written) << c.what;
    else
      EXPECT_FALSE(fs::exists(build / name)) << c.what;
  }
  fs::remove(templ);
}

// ---- the real cross tools, through the links beside the program ----

class CrossBuildSteps : public BuildStepsTest {
 protected:
  void SetUp() override {
    if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
    BuildStepsTest::SetUp();
    if (HasFatalFailure()) return;
    for (const char* f : {"orvanta_lib.h", "orvanta_lib.c", "vkm_n7retcodes.h"})
      fs::copy_file(fs::path(ORV_TARGET_RESOURCES_DIR) / f, dir / "appdata" / "cdef" / f);
    spec.CFLAGS = "-mcpu=cortex-m4 -mthumb -Os -std=c99 -ffreestanding -fno-common -fno-optimize-sibling-calls -Wall";
    spec.LDFLAGS = "-r";
    spec.ld_fname = "orvsim.ld";
  }
  // An object cache of the test's own, below its folder ("cache").
  std::shared_ptr<const TObjectCache> OwnCache() {
    const std::string userCache = std::getenv("XDG_CACHE_HOME");
    ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
    std::shared_ptr<const TObjectCache> cache;
    const int prepared = PrepareObjectCache(cache);
    ::setenv("XDG_CACHE_HOME", userCache.c_str(), 1);
    EXPECT_EQ(prepared, 0);
    return prepared == 0 ? cache : nullptr;
  }
  FirmwareSpecRecord spec;
};

TEST_F(CrossBuildSteps, CompilesCompletesTheScriptAndLinks) {
  std::ofstream(build / "app1.c") << "#include \"orvanta_lib.h\"\nint counter;\n"
                                     "void resource__init(void) { counter = 1; }\n"
                                     "void resource__(void) { ++counter; }\n";
  const AnsiString cFile = Build() + "app1.c";
  std::vector<int> progress;
  const std::vector<TUnitLines> unit = {{"app1.c", {{1, 1}}}};
  ASSERT_EQ(CompileCUnits(Build(), unit, spec, 2, nullptr, [&](int p) { progress.push_back(p); }), 0)
      << orvtest::ReadAll(build / "comp_app1.err");
  EXPECT_FALSE(progress.empty());
  EXPECT_EQ(GetCurrentDir() + "/", GetExeFolder());
  EXPECT_TRUE(fs::exists(build / "app1.o"));
  EXPECT_TRUE(fs::exists(build / "orvanta_lib.o"));
  // The generated C counts on signed arithmetic wrapping as IEC stores do,
  // and on reals computed as written, even where the firmware's options do
  // not say so; a pointer of another
  // type than the callee's, an integer taken for an address or an address
  // for an integer, and a call of an undeclared function are refused, never
  // warnings.
  const std::string batch = orvtest::ReadAll(build / "comp_app1.bat");
  for (const char* option : {"-fwrapv", "-Werror=incompatible-pointer-types", "-Werror=int-conversion",
                             "-Werror=int-to-pointer-cast", "-Werror=pointer-to-int-cast",
                             "-Werror=implicit-function-declaration", "-frounding-math"})
    EXPECT_NE(batch.find(std::string(" \"") + option + "\""), std::string::npos) << option;
  ASSERT_EQ(CompleteLinkerScript(cFile, 0x08012900, 0x6B700, 0x20004000, 0x4000, spec), 0);
  ASSERT_EQ(LinkImage(cFile, UnitObjects(unit), spec), 0) << orvtest::ReadAll(build / "linker.err");
  EXPECT_EQ(GetCurrentDir() + "/", GetExeFolder());
  const std::string elf = orvtest::ReadAll(build / "app1.elf");
  ASSERT_GE(elf.size(), 20u);
  EXPECT_EQ(elf.substr(0, 4), "\x7f" "ELF");
  EXPECT_EQ(elf[16], 1);  // ET_REL: the firmware's names stay for our relocation
  const std::string map = orvtest::ReadAll(build / "app1.map");
  EXPECT_NE(map.find("orv_app_startup"), std::string::npos);
  EXPECT_NE(map.find("0x08012900"), std::string::npos);
}

// A run-time file the build cannot copy into its folder (a full disk; here
// a folder standing at its name) fails the compiles before any starts, and
// the failure the user reads names that file and the system's reason, not
// the compiler's missing header.
TEST_F(CrossBuildSteps, ARunTimeFileThatCannotBeCopiedFailsNamingItself) {
  std::ofstream(build / "app1.c") << "#include \"orvanta_lib.h\"\nint counter;\n";
  fs::create_directories(build / "orvanta_lib.h" / "in the way");
  const int result = CompileCUnits(Build(), {{"app1.c", {{1, 1}}}}, spec, 2, nullptr);
  EXPECT_EQ(result, 15216);
  EXPECT_FALSE(fs::exists(build / "app1.o"));
  EXPECT_FALSE(fs::exists(build / "comp_app1.bat"));
  EXPECT_EQ(NamedWriteFailure(result), kWriteFailureNamed);
  const AnsiString said = PeekMessageText(kWriteFailureNamed);
  EXPECT_NE(said.find("orvanta_lib.h"), AnsiString::npos) << said;
  EXPECT_NE(said.find(OsErrorText(EISDIR)), AnsiString::npos) << said;
}

TEST_F(CrossBuildSteps, CompilerErrorsBecomeMessages) {
  std::ofstream(build / "app1.c") << "#include \"orvanta_lib.h\"\nvoid resource__init(void) { int x = ; }\n";
  EXPECT_EQ(CompileCUnits(Build(), {{"app1.c", {{1, 1}}}}, spec, 2, nullptr), 35018);
  EXPECT_GE(MessageCount(), 1);
}

// A unit's object key digested as its text is written names the same cache
// entry as the key read back from its file: a kept object of either build
// serves the other. Units compiled beside the shared declarations' precompile
// and units that wait for it, whose keys carry its words.
TEST_F(CrossBuildSteps, AUnitsKeyTakenAsItIsWrittenIsTheKeyOfItsFile) {
  const std::vector<AnsiString> names = {"app1.c", "app1_1.c", "app1_2.c", "app1_3.c", "app1_4.c"};
  std::vector<AnsiString> texts;
  for (std::size_t i = 0; i < names.size(); ++i)
    texts.push_back("int counter" + std::to_string(i) + ";\nvoid tick" + std::to_string(i) + "(void) { ++counter" +
                    std::to_string(i) + "; }");
  std::vector<TUnitLines> units;
  for (const AnsiString& name : names) units.push_back({name, {{1, 1}}});
  const AnsiString includes = "#include \"orvanta_lib.h\"\n";
  const std::string userCache = std::getenv("XDG_CACHE_HOME");
  const auto keysOfBuild = [&](const char* cacheName, bool asWritten) {
    fs::remove_all(build);
    fs::create_directories(build);
    ::setenv("XDG_CACHE_HOME", (dir / cacheName).c_str(), 1);
    std::shared_ptr<const TObjectCache> cache;
    EXPECT_EQ(PrepareObjectCache(cache), 0);
    const THeldFolder held(Build());
    // Four jobs: two units beside the precompile, the others after it.
    TUnitCompiles compiles(Build(), names, spec, 4, cache, {}, includes);
    EXPECT_EQ(compiles.Begin(), 0);
    for (std::size_t i = 0; i < names.size(); ++i) {
      const AnsiString preamble = includes, body = texts[i];
      const std::vector<const AnsiString*> entries = {&preamble, &body};
      TContentDigester key;
      const bool keyed = asWritten && compiles.BeginKey(i, key);
      EXPECT_EQ(keyed, asWritten);
      EXPECT_EQ(TCompBlockList::SaveEntriesIn(held, Build(), names[i], entries, "\r\n", TFilePlacing::NewInOwnFolder,
                                              keyed ? &key : nullptr),
                0);
      EXPECT_EQ(compiles.Add(i, keyed ? &key : nullptr), 0);
    }
    EXPECT_EQ(compiles.Finish(units), 0) << orvtest::ReadAll(build / "comp_app1_1.err");
    ::setenv("XDG_CACHE_HOME", userCache.c_str(), 1);
    std::set<std::string> keys;
    for (const auto& e : fs::directory_iterator(dir / cacheName / "orvanta" / "objects"))
      if (e.path().extension() == ".o") keys.insert(e.path().stem().string());
    return keys;
  };
  const std::set<std::string> written = keysOfBuild("written", true), read = keysOfBuild("read", false);
  EXPECT_EQ(written.size(), names.size() + 1);  // and the library's
  EXPECT_EQ(written, read);
}

// The run-time library's object depends on nothing of the project: compiles
// dropped unread, as a build refused while its C is still made drops them,
// keep it for the next build, which takes it. A check of units that links
// nothing compiles them alone.
TEST_F(CrossBuildSteps, TheLibrarysObjectOfADroppedBuildServesTheNextAndACheckCompilesNoLibrary) {
  const std::shared_ptr<const TObjectCache> cache = OwnCache();
  ASSERT_TRUE(cache);
  const auto kept = [&] {
    std::size_t objects = 0;
    for (const auto& e : fs::directory_iterator(dir / "cache" / "orvanta" / "objects"))
      objects += e.path().extension() == ".o";
    return objects;
  };
  std::ofstream(build / "app1.c") << "#include \"orvanta_lib.h\"\nint counter;\n";
  {
    TUnitCompiles dropped(Build(), {"app1.c"}, spec, 2, cache);
    ASSERT_EQ(dropped.Begin(), 0);
  }
  EXPECT_EQ(kept(), 1u);
  fs::remove(build / "orvanta_lib.o");
  fs::remove(build / "comp_orvanta_lib.bat");
  const std::vector<TUnitLines> unit = {{"app1.c", {{1, 1}}}};
  ASSERT_EQ(CompileCUnits(Build(), unit, spec, 2, cache), 0) << orvtest::ReadAll(build / "comp_app1.err");
  EXPECT_TRUE(fs::exists(build / "orvanta_lib.o"));
  EXPECT_FALSE(fs::exists(build / "comp_orvanta_lib.bat"));
  EXPECT_EQ(kept(), 2u);

  fs::remove_all(build);
  fs::create_directories(build);
  std::ofstream(build / "app1.c") << "#include \"orvanta_lib.h\"\nint counter;\n";
  ASSERT_EQ(CompileCUnits(Build(), unit, spec, 1, nullptr, {}, AnsiString(), nullptr, TLibraryCompile::Left), 0);
  EXPECT_TRUE(fs::exists(build / "app1.o"));
  EXPECT_FALSE(fs::exists(build / "orvanta_lib.o"));
}

// A dropped library's object is kept only while the headers it was compiled
// against still stand in the build folder: one changed under its run (a
// second program building the same project from another installation)
// would be kept under the new header's name, and every later build with
// that header would link the old one.
TEST_F(CrossBuildSteps, ADroppedLibrarysObjectIsNotKeptWhenTheFoldersHeadersChangedUnderIt) {
  const std::shared_ptr<const TObjectCache> cache = OwnCache();
  ASSERT_TRUE(cache);
  std::ofstream(build / "app1.c") << "#include \"orvanta_lib.h\"\nint counter;\n";
  {
    TUnitCompiles dropped(Build(), {"app1.c"}, spec, 2, cache);
    ASSERT_EQ(dropped.Begin(), 0);
    // The library's run has read its header once its result is written.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(build / "comp_orvanta_lib.txt") && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(build / "comp_orvanta_lib.txt"));
    for (const fs::path& header : {build / "orvanta_lib.h", dir / "appdata" / "cdef" / "orvanta_lib.h"})
      std::ofstream(header, std::ios::app) << "\n#define ORVANTA_LIB_CHANGED 1\n";
  }
  fs::remove(build / "orvanta_lib.o");
  fs::remove(build / "comp_orvanta_lib.bat");
  const std::vector<TUnitLines> unit = {{"app1.c", {{1, 1}}}};
  ASSERT_EQ(CompileCUnits(Build(), unit, spec, 2, cache), 0) << orvtest::ReadAll(build / "comp_app1.err");
  EXPECT_TRUE(fs::exists(build / "comp_orvanta_lib.bat")) << "the library's object of the old header was taken";
}

// The library's run that hangs (a compiler stuck on a lost mount) does not
// hold a refused build for the tools' time-out: the drop waits a moment for
// it, then ends it with the rest, and keeps nothing of it.
TEST_F(CrossBuildSteps, DroppedCompilesWaitOnlyAMomentForALibraryRunThatHangs) {
  const std::shared_ptr<const TObjectCache> cache = OwnCache();
  ASSERT_TRUE(cache);
  const fs::path runner = dir / "hangs-on-library";
  std::ofstream(runner) << "#!/bin/sh\ncase \"$1\" in *comp_orvanta_lib*) exec sleep 300;; esac\nexec "
                        << orvtest::ShellWord(ORV_ORVCMD_EXE) << " \"$1\"\n";
  fs::permissions(runner, fs::perms::owner_all);
  SetBatchInterpreterPath(FromOsPath(runner.string()));
  std::ofstream(build / "app1.c") << "int counter;\n";
  const auto start = std::chrono::steady_clock::now();
  {
    TUnitCompiles dropped(Build(), {"app1.c"}, spec, 2, cache);
    ASSERT_EQ(dropped.Begin(), 0);
  }
  const auto took = std::chrono::steady_clock::now() - start;
  SetBatchInterpreterPath(FromOsPath(ORV_ORVCMD_EXE));
  // Far below the 60 s of the tools' time-out the drop would otherwise wait.
  EXPECT_LT(took, std::chrono::seconds(20));
  EXPECT_FALSE(fs::exists(dir / "cache" / "orvanta" / "objects") &&
               std::any_of(fs::directory_iterator(dir / "cache" / "orvanta" / "objects"), fs::directory_iterator(),
                           [](const fs::directory_entry& e) { return e.path().extension() == ".o"; }));
}

// Compiles dropped unread wait for the library's run alone: the units still
// queued behind it are a refused build's, and none of them starts while the
// wait lasts.
TEST_F(CrossBuildSteps, DroppedCompilesStartNoQueuedUnitWhileTheLibraryEnds) {
  const std::shared_ptr<const TObjectCache> cache = OwnCache();
  ASSERT_TRUE(cache);
  std::vector<AnsiString> files;
  for (int i = 1; i <= 8; ++i) {
    const std::string name = "app" + std::to_string(i) + ".c";
    std::ofstream(build / name) << "int counter" << i << ";\n";
    files.push_back(name);
  }
  {
    TUnitCompiles dropped(Build(), files, spec, 2, cache);
    ASSERT_EQ(dropped.Begin(), 0);
    for (std::size_t i = 0; i < files.size(); ++i) ASSERT_EQ(dropped.Add(i), 0);
  }
  EXPECT_TRUE(fs::exists(build / "orvanta_lib.o"));
  // The first unit may have started beside the library before the drop.
  for (int i = 2; i <= 8; ++i) {
    const std::string stem = "app" + std::to_string(i);
    EXPECT_FALSE(fs::exists(build / (stem + ".o"))) << stem;
    EXPECT_FALSE(fs::exists(build / ("comp_" + stem + ".txt"))) << stem;
  }
}

}  // namespace
