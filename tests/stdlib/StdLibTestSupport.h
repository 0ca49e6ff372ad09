#pragma once
// Shared by the standard library's tests: the library file the build writes,
// read into the repository as start-up reads it, and ST programs compiled to
// C through the real build against it.
#include "compiler/target/BuildProcessTestSupport.h"
#include "compiler/target/TargetToolsTestSupport.h"

#include "code_items/STCode.h"
#include "core/AppInfo.h"
#include "items/FileClassTypes.h"
#include "items/ItemToXml.h"
#include "project/ExternalLibraries.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace stdlibtest {

namespace fs = std::filesystem;

constexpr int kLibraryFileClass = 2;
constexpr std::uint8_t kLocal = VarScope::Local;
inline const std::string kLibraryFile = ORV_STDLIB_FILE;

// The library file's root item, as the repository loads it; null with a failure.
inline TCustomXItem* ReadStandardLibrary() {
  TItemToXML reader;
  TItemList items;
  EXPECT_EQ(reader.LoadFromFile(kLibraryFile, FileClassTypes().HasFlag3(kLibraryFileClass)), 0) << kLibraryFile;
  EXPECT_EQ(reader.BuildItems(&items, -1, 2), 0);
  EXPECT_EQ(items.size(), 1u);
  return items.size() == 1 ? items.front() : nullptr;
}

// The repository with the standard library in it, made when missing.
inline TCustomXItem* RepositoryWithStandardLibrary() {
  TCustomXItem* repository = TExternalLibraries::GetInstance();
  if (!repository) {
    repository = CreateXItem(kExternalLibrariesType, "External", 0);
    LoadedItems().Add(repository->Id);
  }
  if (!repository->FindChildByName("IEC_Standard")) {
    TCustomXItem* library = ReadStandardLibrary();
    if (library) {
      EXPECT_EQ(repository->AddItem(library), 0);
    }
  }
  return repository;
}

struct Declaration {
  const char* name;
  std::uint8_t scope;
  const char* type;  // an elementary type, "STRING:n" for STRING(n), or a POU of the library
  const char* initial = "";
};

inline void DeclareVars(TCustomXItem* pou, const std::vector<Declaration>& declarations) {
  TCustomXItem* list = pou->FindChildOfType(kLocalVariablesType);
  if (!list) list = pou->CreateChild(pou->Name + "_", kLocalVariablesType, 0);
  TVarsMan& vars = *dynamic_cast<TCustomVariables*>(list)->Vars;
  for (const Declaration& d : declarations) {
    const std::string text = d.type;
    const std::size_t colon = text.find(':');
    const std::string type = text.substr(0, colon);
    const std::string dimension = colon == std::string::npos ? std::string() : text.substr(colon);
    const int code = TIECDataDef::TypeCode(type);
    const bool user = code == 0;
    const std::uint16_t attributes = d.initial[0] ? VarAttr::HasInitValue : 0;
    vars.AddVar(d.name, "", "", attributes, d.scope, user ? kUserTypeCode : code, user ? type : "", dimension,
                d.initial);
  }
}

// A build that stops once its C is written: the host compiles that C instead
// of the cross tools.
class CGenerationOnly : public TCplProcessN7 {
 public:
  using TCplProcessN7::TCplProcessN7;
  static constexpr int kStopped = 35135;  // "registered": the run adds no message of its own
  bool generated = false;

 protected:
  int CompileAndLink(int, AppImageHeader&, std::uint32_t&, std::vector<std::uint8_t>&) override {
    generated = true;
    return kStopped;
  }
};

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
class StdLibBuildTest : public buildtest::BuildProjectTest {
 protected:
  TCustomXItem* mainProgram = nullptr;

  void SetUp() override {
    BuildProjectTest::SetUp();
    RepositoryWithStandardLibrary();
    PlaceFirmwareFile();
    // The template's own program has no body to build.
    TCustomXItem* programs = GetAppSupport()->GetCurrentPrograms();
    while (programs->GetChildCount()) programs->DeleteChild(programs->GetChild(0));
    mainProgram = AddProgram("Main");
  }

  void SetBody(const std::string& body) {
    auto* code = dynamic_cast<TSTCode*>(mainProgram->FindDescendantOfType(kSTCodeType));
    ASSERT_NE(code, nullptr);
    code->SetCodeText(body);
  }

  fs::path Gtmp() const { return dir / "proj" / "gtmp"; }

  // The program's C as the build generates it, compiled on the host with the
  // run-time library and `driver` (which includes the application header and
  // calls MAIN), and run: its output; failures are test failures.
  std::string RunOnHost(const std::string& driver) {
    GetAppInfo()->InstallMode = 1;  // a development installation keeps gtmp
    CGenerationOnly process(runInfo.get());
    EXPECT_EQ(process.Run(0), CGenerationOnly::kStopped) << AllMessages();
    EXPECT_TRUE(process.generated) << AllMessages();
    EXPECT_TRUE(Messages().empty()) << AllMessages();
    if (!process.generated) return {};
    const fs::path source = dir / "driver.c", program = dir / "app";
    std::ofstream(source) << "#include \"app1.h\"\n#include <stdio.h>\n" << kHostFirmware << driver;
    const std::string target = ORV_TARGET_RESOURCES_DIR;
    std::string log;
    const int rc = orvtest::RunLogged("gcc -std=c99 -O1 -fwrapv -Wall -Wextra -Werror " ORV_HOST_SANITIZE " -I" + Gtmp().string() +
                                          " -I" + target + " " + (Gtmp() / "app1.c").string() + " " + target +
                                          "/orvanta_lib.c " + source.string() + " -o " + program.string(),
                                      log);
    EXPECT_EQ(rc, 0) << log;
    if (rc != 0) return {};
    std::string output;
    EXPECT_EQ(orvtest::RunLogged(program.string(), output), 0) << output;
    return output;
  }

  // Every compile message and the compiler's error files, for a failure's report.
  std::string AllMessages() {
    std::string out;
    for (const Registered& r : Messages()) {
      TCustomXItem* item = FindItemById(static_cast<int>(r.item));
      out += std::to_string(r.id) + " " + r.first + (item ? " (" + item->Name + ")" : AnsiString()) + "\n";
    }
    for (const char* f : {"comp.err", "linker.err"})
      if (fs::exists(Gtmp() / f)) out += orvtest::ReadAll(Gtmp() / f);
    return out;
  }
};

}  // namespace stdlibtest
