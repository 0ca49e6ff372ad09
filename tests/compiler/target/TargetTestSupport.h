#pragma once
// Shared by the target build's tests: a project with POUs whose code bodies
// the block list can find, and a private folder for the files a build writes.
#include "code_items/Hardware.h"
#include "code_items/STCode.h"
#include "compiler/target/CompBlockList.h"
#include "core/AppSupport.h"
#include "model/ErrorMsgsMan.h"
#include "model/PouElementInfo.h"
#include "project/ExternalLibraries.h"
#include "project/Libraries.h"
#include "project/POUElement.h"
#include "project/POULib.h"
#include "project/ProjectTestSupport.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <libxml/parser.h>
#include <unistd.h>

#include <filesystem>

namespace targettest {

class TargetModelTest : public ptest::ModelTest {
 protected:
  std::filesystem::path dir;

  void SetUp() override {
    ModelTest::SetUp();
    TErrorMsgsMan::FreeInstance();
    TCompBlockList::Release();
    // The temporary folder is the test's own; a short name leaves room for
    // the control sockets made below it (108 bytes at most).
    dir = std::filesystem::temp_directory_path() / "orv_target";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    TCompBlockList::Release();
    TErrorMsgsMan::FreeInstance();
    std::filesystem::remove_all(dir);
    ModelTest::TearDown();
  }

  // The item tree of an XML text (a device library part, say), loaded.
  TCustomXItem* LoadXmlTree(const std::string& xml) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0);
    EXPECT_NE(doc, nullptr) << xml;
    if (!doc) return nullptr;
    int messageId = -1;
    TCustomXItem* item = CreateItemFromXml(xmlDocGetRootElement(doc), -1, messageId, 0);
    xmlFreeDoc(doc);
    EXPECT_EQ(messageId, 0);
    if (item) LoadedItems().Add(item->Id);
    return item;
  }

  // A program with an ST code body, loaded so that item ids find it.
  TPOUElement* NewProgram(const AnsiString& name) {
    auto* pou = dynamic_cast<TPOUElement*>(NewRoot(kProgramType, name));
    EXPECT_NE(pou, nullptr);
    if (pou && !pou->GetCodeImplem()) pou->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
    EXPECT_NE(pou ? pou->GetCodeImplem() : nullptr, nullptr);
    return pou;
  }

  // A POU of `typeId` with a code body and a variable list, loaded, inside
  // `parent` when one is given.
  TPOUElement* NewPou(int typeId, const AnsiString& name, TCustomXItem* parent = nullptr) {
    TCustomXItem* item = parent ? CreateXItem(typeId, name, 0) : NewRoot(typeId, name);
    auto* pou = dynamic_cast<TPOUElement*>(item);
    EXPECT_NE(pou, nullptr) << name;
    if (!pou) return nullptr;
    if (parent) parent->InsertChild(pou);
    if (!pou->GetCodeImplem()) pou->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
    if (!pou->GetVariables()) pou->InsertChild(CreateXItem(kLocalVariablesType, "Vars", 0));
    return pou;
  }
  // What the libraries cache reads when a build asks it for a library's
  // types: the project's device, its programs and the repository's root.
  void PrepareLibsCache() {
    THardware* hardware = THardware::GetCurrent();
    ASSERT_TRUE(hardware && hardware->GetChildCount());
    hardware->CurrentDevice = hardware->GetChild(0)->Id;
    services.Programs = GetAppSupport()->GetCurrentPrograms();
    if (!TExternalLibraries::GetInstance()) NewRoot(kExternalLibrariesType, "External");
  }
  // A library of the project, of the namespace, with its data-types folder.
  TCustomXItem* NewProjectLibrary(const AnsiString& name, const AnsiString& ns, TCustomXItem*& typesFolder) {
    auto* lib = dynamic_cast<TPOULib*>(CreateXItem(kLibraryType, name, 0));
    EXPECT_NE(lib, nullptr);
    if (!lib) return nullptr;
    TLibraries::GetCurrent()->InsertChild(lib);
    lib->Attributes().lib_namespace = ns;
    typesFolder = CreateXItem(kDataTypesType, "DataTypes", 0);
    lib->InsertChild(typesFolder);
    return lib;
  }
  // A library of the namespace, loaded.
  TCustomXItem* NewLibrary(const AnsiString& name, const AnsiString& ns) {
    auto* lib = dynamic_cast<TPOULib*>(NewRoot(kLibraryType, name));
    EXPECT_NE(lib, nullptr);
    if (lib) lib->Attributes().lib_namespace = ns;
    return lib;
  }
  static TVarsMan& VarsOf(TPOUElement* pou) {
    return *dynamic_cast<TCustomVariables*>(pou->GetVariables())->Vars;
  }
  struct VarSpec {
    const char* name;
    std::uint8_t scope;
    std::int32_t code;
    const char* userType = "";
    const char* dimension = "";
    const char* initial = "";
    std::uint16_t attributes = 0;
    const char* address = "";
  };
  static TVarRecord* Declare(TVarsMan& vars, const VarSpec& v) {
    TVarRecord* r = vars.AddVar(v.name, "", v.address, v.attributes, v.scope, v.code, v.userType, v.dimension,
                                v.initial);
    EXPECT_NE(r, nullptr) << v.name;
    return r;
  }
  // A record outside any list, for the writers that take one variable.
  static TVarRecord Record(const VarSpec& v) {
    TVarRecord r{};
    r.SetName(v.name);
    r.SetScopeFlags(v.scope);
    r.SetTypeCode(v.code);
    r.SetUserTypeName(v.userType);
    r.SetDimension(v.dimension);
    r.SetInitialValue(v.initial);
    r.SetAttributeFlags(v.attributes);
    r.SetAddress(v.address);
    return r;
  }

  // A block of the list for `pou`'s code body with the marks a generation
  // would have left.
  static TCompBlock* AddGeneratedBlock(TPOUElement* pou, int firstLine, int codeEndLine) {
    TCompBlockList* list = TCompBlockList::Instance();
    list->AddBlock(pou->GetCodeImplem()->Id, 7);
    TCompBlock* b = list->GetBlock(list->Count() - 1);
    b->FFirstLine = firstLine;
    b->FCodeEndLine = codeEndLine;
    list->LinesMoved();
    return b;
  }
};

}  // namespace targettest
