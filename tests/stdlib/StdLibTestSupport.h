#pragma once
// Shared by the standard library's tests: the library file the build writes,
// read into the repository as start-up reads it, and ST programs compiled to
// C through the real build against it.
#include "compiler/target/HostBuildSupport.h"

#include "code_items/STCode.h"
#include "core/AppInfo.h"
#include "items/FileClassTypes.h"
#include "items/ItemToXml.h"
#include "project/ExternalLibraries.h"
#include "sys/Encoding.h"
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
// As the program names files: in its own texts.
inline const std::string kLibraryFile = FromOsPath(ORV_STDLIB_FILE);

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
  const char* type;  // an elementary type, "STRING:n" for STRING(n), "INT[1..5]", or a POU of the library
  const char* initial = "";
};

inline void DeclareVars(TCustomXItem* pou, const std::vector<Declaration>& declarations) {
  TCustomXItem* list = pou->FindChildOfType(kLocalVariablesType);
  if (!list) list = pou->CreateChild(pou->Name + "_", kLocalVariablesType, 0);
  TVarsMan& vars = *dynamic_cast<TCustomVariables*>(list)->Vars;
  for (const Declaration& d : declarations) {
    const std::string text = d.type;
    // "STRING:n" gives a STRING's length, "DINT[0..9]" an array's bounds.
    const std::size_t colon = std::min(text.find(':'), text.find('['));
    const std::string type = text.substr(0, colon);
    const std::string dimension = colon == std::string::npos ? std::string() : text.substr(colon);
    const int code = TIECDataDef::TypeCode(type);
    const bool user = code == 0;
    const std::uint16_t attributes = d.initial[0] ? VarAttr::HasInitValue : 0;
    vars.AddVar(d.name, "", "", attributes, d.scope, user ? kUserTypeCode : code, user ? type : "", dimension,
                d.initial);
  }
}

using buildtest::CGenerationOnly;
using buildtest::kHostFirmware;

// A build project whose program Main runs the ST `body` against the standard
// library, every 10 ms.
class StdLibBuildTest : public buildtest::HostBuildTest {
 protected:
  void SetUp() override {
    HostBuildTest::SetUp();
    if (HasFatalFailure()) return;
    RepositoryWithStandardLibrary();
  }
};

}  // namespace stdlibtest
