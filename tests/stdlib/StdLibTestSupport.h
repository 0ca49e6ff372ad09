#pragma once
// Shared by the standard library's tests: the library file the build writes,
// read into the repository as start-up reads it, and ST programs compiled to
// C through the real build against it.
#include "compiler/target/BuildProcessTestSupport.h"
#include "compiler/target/TargetToolsTestSupport.h"

#include "code_items/STCode.h"
#include "items/FileClassTypes.h"
#include "items/ItemToXml.h"
#include "project/ExternalLibraries.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stdlibtest {

namespace fs = std::filesystem;

constexpr int kLibraryFileClass = 2;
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
    if (TCustomXItem* library = ReadStandardLibrary()) EXPECT_EQ(repository->AddItem(library), 0);
  }
  return repository;
}

struct Declaration {
  const char* name;
  std::uint8_t scope;
  const char* type;  // an elementary type or a POU of the library
  const char* initial = "";
};

inline void DeclareVars(TCustomXItem* pou, const std::vector<Declaration>& declarations) {
  TCustomXItem* list = pou->FindChildOfType(kLocalVariablesType);
  if (!list) list = pou->CreateChild(pou->Name + "_", kLocalVariablesType, 0);
  TVarsMan& vars = *dynamic_cast<TCustomVariables*>(list)->Vars;
  for (const Declaration& d : declarations) {
    const int code = TIECDataDef::TypeCode(d.type);
    const bool user = code == 0;
    const std::uint16_t attributes = d.initial[0] ? VarAttr::HasInitValue : 0;
    vars.AddVar(d.name, "", "", attributes, d.scope, user ? kUserTypeCode : code, user ? d.type : "", "", d.initial);
  }
}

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
