// A program that calls a function of every group of the standard library and
// uses its timers, counters and edge blocks builds for the ORVSIM device with
// the real ARM toolchain, without a message, and its C passes the strictest
// warnings the cross compiler has.
#include "StdLibTestSupport.h"

#include "core/AppInfo.h"
#include "project/Function.h"
#include "core/AppSupportBatch.h"
#include "devices/DeviceLibraryFiles.h"
#include "formats/SymbolFiles.h"

using namespace stdlibtest;

namespace {


class CrossStdLibBuild : public StdLibBuildTest {
 protected:
  void SetUp() override {
    StdLibBuildTest::SetUp();
    if (HasFatalFailure()) return;
    if (!orvtest::ArmToolchainPresent()) GTEST_SKIP() << "no ARM cross toolchain";
    GetAppInfo()->InstallMode = 1;  // a development installation keeps gtmp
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
  // The build's own C, compiled again with every warning an error.
  void ExpectStrictTargetBuild() {
    const fs::path app = Gtmp() / "app1.c";
    ASSERT_TRUE(fs::exists(app));
    std::string log;
    EXPECT_EQ(orvtest::RunLogged("arm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -Os -std=c99 -ffreestanding -fno-common "
                                 "-Wall -Wextra -Werror -I" + orvtest::ShellWord(Gtmp().string()) + " -c " +
                                     orvtest::ShellWord(app.string()) + " -o " + orvtest::ShellWord((dir / "strict.o").string()),
                                 log),
              0)
        << log;
  }
  void TearDown() override {
    SetBatchInterpreterPath("");
    SetSymbolMapToolPath("");
    StdLibBuildTest::TearDown();
  }
};

TEST_F(CrossStdLibBuild, EveryGroupBuildsWithoutAMessage) {
  DeclareVars(mainProgram, {{"b", kLocal, "BOOL"},          {"b2", kLocal, "BOOL"},       {"b3", kLocal, "BOOL"},
                        {"i", kLocal, "INT"},           {"j", kLocal, "INT", "3"},    {"k", kLocal, "INT"},
                        {"n", kLocal, "INT"},           {"w", kLocal, "WORD"},        {"r", kLocal, "REAL"},
                        {"lr", kLocal, "LREAL"},        {"s", kLocal, "STRING"},      {"s2", kLocal, "STRING"},
                        {"t", kLocal, "TIME"},          {"t2", kLocal, "TIME"},       {"d1", kLocal, "DATE"},
                        {"tod1", kLocal, "TOD"},        {"dt1", kLocal, "DT"},        {"ton1", kLocal, "TON"},
                        {"ctu1", kLocal, "CTU"},        {"edge", kLocal, "R_TRIG"},   {"ws", kLocal, "WSTRING"},
                        {"ws2", kLocal, "WSTRING", "\"ab\""}});
  SetBody(
      "r := WORD_TO_REAL(w);\r\n"
      "i := REAL_TO_INT(r);\r\n"
      "s := INT_TO_STRING(i);\r\n"
      "t := STRING_TO_TIME(s2);\r\n"
      "k := TRUNC(r);\r\n"
      "r := SQRT(r);\r\n"
      "lr := EXPT(lr, 2.0);\r\n"
      "i := ABS(i);\r\n"
      "i := ADD(i, j);\r\n"
      "i := DIV(i, j);\r\n"
      "i := MOVE(j);\r\n"
      "w := SHL(w, 2);\r\n"
      "w := ROL(w, 1);\r\n"
      "i := LIMIT(0, i, 100);\r\n"
      "i := MAX(i, j);\r\n"
      "i := SEL(b, i, j);\r\n"
      "i := MUX(1, i, j, k);\r\n"
      "b := GT(i, j);\r\n"
      "s := CONCAT(s, s2);\r\n"
      "n := LEN(s);\r\n"
      "s := MID(s, 2, 3);\r\n"
      "n := FIND(s, s2);\r\n"
      "ws := CONCAT(ws2, 'x');\r\n"
      "n := LEN(ws) + FIND(ws, \"b\");\r\n"
      "ws := REPLACE(ws, ws2, 1, 1);\r\n"
      "ws := DELETE(MAX(ws, ws2), 1, 1);\r\n"
      "b := ws < ws2;\r\n"
      "t := ADD_TIME(t, t2);\r\n"
      "dt1 := CONCAT_DATE_TOD(d1, tod1);\r\n"
      "ton1(IN := b, PT := T#500ms);\r\n"
      "b2 := ton1.Q;\r\n"
      "ctu1(CU := b, R := FALSE, PV := 10);\r\n"
      "k := ctu1.CV;\r\n"
      "edge(CLK := b);\r\n"
      "b3 := edge.Q;\r\n");
  TCplProcessN7 process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  EXPECT_TRUE(Messages().empty()) << AllMessages();

  ExpectStrictTargetBuild();
}

// FUNCTIONs with a text result and a text in-out, called in every kind of
// place, build for the target and pass its strictest warnings.
TEST_F(CrossStdLibBuild, TextResultsWithInOutsBuildForTheTarget) {
  auto addFunction = [&](const char* name, std::int32_t result, const char* type, const char* body) {
    TCustomXItem* f = CreateXItem(kFunctionType, name, 0);
    dynamic_cast<TCustomFunction*>(f)->RetVal = result;
    GetAppSupport()->GetCurrentPrograms()->InsertChild(f);
    f->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
    DeclareVars(f, {{"io", VarScope::InOut, type}, {"n", VarScope::Input, "INT"}});
    dynamic_cast<TSTCode*>(f->FindDescendantOfType(kSTCodeType))->SetCodeText(body);
  };
  addFunction("Tag", 16, "STRING", "io := CONCAT(io, '!');\r\nTag := LEFT(CONCAT('T', io), n + 2);\r\n");
  addFunction("WTag", 21, "WSTRING", "io := CONCAT(io, \"!\");\r\nWTag := LEFT(CONCAT(\"T\", io), n + 2);\r\n");
  DeclareVars(mainProgram, {{"s", kLocal, "STRING"}, {"s2", kLocal, "STRING:8"}, {"b", kLocal, "BOOL"},
                            {"n", kLocal, "INT"}, {"ws", kLocal, "WSTRING"}, {"ws2", kLocal, "WSTRING"}});
  SetBody(
      "s := Tag(io := s2, n := 1);\r\n"
      "s := Tag(s2, 1);\r\n"
      "b := Tag(io := s2, n := 1) = 'T!';\r\n"
      "IF Tag(io := s2, n := 1) < s THEN n := 1; END_IF;\r\n"
      "ws := WTag(io := ws2, n := 1);\r\n"
      "b := WTag(ws2, 1) = \"T!\";\r\n"
      "n := LEN(WTag(io := ws2, n := 1));\r\n");
  TCplProcessN7 process(runInfo.get());
  ASSERT_EQ(process.Run(0), 0) << AllMessages();
  EXPECT_TRUE(Messages().empty()) << AllMessages();
  ExpectStrictTargetBuild();
}

}  // namespace
