#pragma once
// ST programs compiled to C through the real build (the compile command's
// run, stopped once its C is written) and run on the host: the generated
// files, the run-time library and a driver of the test's own are built with
// the host's gcc, and the driver's output is what the test reads.
#include "BuildProcessTestSupport.h"
#include "TargetToolsTestSupport.h"

#include "code_items/STCode.h"
#include "compiler/iec/IECDataDef.h"
#include "core/AppInfo.h"
#include "project/Function.h"
#include "project/LibsCache.h"
#include "vars/DataType.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#ifndef ORV_HOST_SANITIZE
#define ORV_HOST_SANITIZE ""
#endif

namespace buildtest {

// What a host program needs of the firmware to link the application.
inline const char kHostFirmware[] =
    "volatile uint8_t __cold_restart_flag = 1;\n"
    "volatile IEC_TIMESPEC __section_time;\n"
    "uint8_t __p_raw_io_data[256];\n"
    "uint8_t _sbss[1], _ebss[1];\n"
    // What the generated C defines for its entry and program Main.
    "int32_t resource__init(void);\n"
    "extern __IEC_Main_t __MAIN;\n";

// A build project whose program Main runs the ST `body`, every 10 ms.
class HostBuildTest : public BuildProjectTest {
 protected:
  TCustomXItem* mainProgram = nullptr;

  void SetUp() override {
    BuildProjectTest::SetUp();
    if (HasFatalFailure()) return;
    PlaceFirmwareFile();
    // The libraries' cache, which the build reads the project's types from,
    // is built over a repository, empty or not.
    if (!TExternalLibraries::GetInstance()) NewRoot(kExternalLibrariesType, "External");
    // The template's own program has no body to build.
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    while (programs->GetChildCount()) programs->DeleteChild(programs->GetChild(0));
    mainProgram = AddProgram("Main");
  }

  static TVarsMan& VarsOf(TCustomXItem* pou) {
    return *dynamic_cast<TCustomVariables*>(pou->FindChildOfType(kLocalVariablesType))->Vars;
  }
  // `type` is an elementary type's name or a user type's.
  static void DeclareIn(TVarsMan& vars, const std::string& name, std::uint8_t scope, const std::string& type,
                        const std::string& initial = "", bool constant = false, const std::string& dimension = "") {
    const int code = TIECDataDef::TypeCode(type);
    const std::uint16_t flags = (initial.empty() ? 0 : VarAttr::HasInitValue) | (constant ? VarAttr::Constant : 0);
    vars.AddVar(name, "", "", flags, scope, code ? code : kUserTypeCode, code ? "" : type, dimension, initial);
  }
  // A POU of the project (kFunctionType: with `result`'s type code) with the ST `body`.
  TCustomXItem* AddPou(const std::string& name, int typeId, const std::string& body, std::int32_t result = 0) {
    TCustomXItem* pou = GetAppSupport()->GetCurrentPrograms()->CreateChild(name, typeId, 0);
    if (!pou->FindChildOfType(kLocalVariablesType)) pou->CreateChild("Vars", kLocalVariablesType, 0);
    if (!pou->FindDescendantOfType(kSTCodeType)) pou->CreateChild("Code", kSTCodeType, 0);
    SetBodyOf(pou, body);
    if (typeId == kFunctionType) dynamic_cast<TCustomFunction*>(pou)->RetVal = result;
    return pou;
  }
  static TDataType* AddDataType(const std::string& name, int derivation) {
    auto* t = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild(name, 10410, 0));
    t->Def.dt_derivation = derivation;
    // The build finds types through the libraries' cache, made before this one.
    TLibsCache::DiscardCurrent();
    return t;
  }

  static void SetBodyOf(TCustomXItem* pou, const std::string& body) {
    auto* code = dynamic_cast<TSTCode*>(pou->FindDescendantOfType(kSTCodeType));
    ASSERT_NE(code, nullptr);
    code->SetCodeText(body);
  }
  void SetBody(const std::string& body) { SetBodyOf(mainProgram, body); }

  fs::path Gtmp() const { return dir / "proj" / "gtmp"; }

  // Runs the build up to its C: true when it wrote the C, its messages aside.
  bool GenerateC() {
    GetAppInfo()->InstallMode = 1;  // a development installation keeps gtmp
    CGenerationOnly process(runInfo.get());
    process.Run(0);
    return process.generated;
  }

  // The program's C as the build generates it, compiled on the host with the
  // run-time library and `driver` (which follows the application's C and
  // calls MAIN), and run: its output; failures are test failures.
  std::string RunOnHost(const std::string& driver) {
    const bool generated = GenerateC();
    EXPECT_TRUE(generated) << AllMessages();
    EXPECT_TRUE(Messages().empty()) << AllMessages();
    if (!generated) return {};
    const fs::path source = dir / "driver.c", program = dir / "app";
    // The driver and the application's units are one translation unit, which
    // the driver, following them, can reach into.
    std::string units = "#include \"app1.c\"\n";
    for (const char* kind : {"", "i", "t", "g"})
      for (int n = 1; fs::exists(Gtmp() / ("app1_" + (kind + std::to_string(n)) + ".c")); ++n)
        units += "#include \"app1_" + (kind + std::to_string(n)) + ".c\"\n";
    if (fs::exists(Gtmp() / "app1_r.c")) units += "#include \"app1_r.c\"\n";
    std::ofstream(source) << units << "#include <stdio.h>\n" << kHostFirmware << driver;
    const std::string target = ORV_TARGET_RESOURCES_DIR;
    std::string log;
    using orvtest::ShellWord;
    const int rc = orvtest::RunLogged("gcc -std=c99 -O1 -fwrapv -Wall -Wextra -Werror " ORV_HOST_SANITIZE " -I" +
                                          ShellWord(Gtmp().string()) + " -I" + ShellWord(target) + " " +
                                          ShellWord(target + "/orvanta_lib.c") + " " + ShellWord(source.string()) +
                                          " -o " + ShellWord(program.string()),
                                      log);
    EXPECT_EQ(rc, 0) << log;
    if (rc != 0) return {};
    std::string output;
    EXPECT_EQ(orvtest::RunLogged(ShellWord(program.string()), output), 0) << output;
    return output;
  }

  // Every compile message and the compiler's error files, for a failure's report.
  std::string AllMessages() {
    std::string out;
    for (const Registered& r : Messages()) {
      TCustomXItem* item = FindItemById(static_cast<int>(r.item));
      out += std::to_string(r.id) + " " + r.first + (item ? " (" + item->Name + ")" : AnsiString()) + "\n";
    }
    for (const char* f : {"comp_app1.err", "linker.err"})
      if (fs::exists(Gtmp() / f)) out += orvtest::ReadAll(Gtmp() / f);
    return out;
  }
};

}  // namespace buildtest
