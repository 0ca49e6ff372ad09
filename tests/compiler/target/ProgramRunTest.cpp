// Programs of the project built as the compile command builds them and run
// on the host: subscripts outside their arrays, CASE over enumerations,
// arrays of structures, a function's own variables and names too long to be
// identifiers, each with the values IEC 61131-3 gives or the message that
// refuses it.
#include "HostBuildSupport.h"

#include "compiler/iec/IECDataDef.h"
#include "project/Function.h"
#include "project/LibsCache.h"
#include "vars/DataType.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace buildtest;

namespace {

class ProgramRunTest : public HostBuildTest {
 protected:
  // `type` is an elementary type's name or a user type's.
  static void Declare(TCustomXItem* pou, const char* name, std::uint8_t scope, const char* type,
                      const char* dimension = "", const char* initial = "") {
    TVarsMan& vars = *dynamic_cast<TCustomVariables*>(pou->FindChildOfType(kLocalVariablesType))->Vars;
    const int code = TIECDataDef::TypeCode(type);
    vars.AddVar(name, "", "", initial[0] ? VarAttr::HasInitValue : 0, scope, code ? code : kUserTypeCode,
                code ? "" : type, dimension, initial);
  }
  void Local(const char* name, const char* type, const char* dimension = "", const char* initial = "") {
    Declare(mainProgram, name, VarScope::Local, type, dimension, initial);
  }
  static TDataType* NewType(const char* name, int derivation) {
    auto* t = dynamic_cast<TDataType*>(GetAppSupport()->GetCurrentDataTypes()->CreateChild(name, 10410, 0));
    t->Def.dt_derivation = derivation;
    // The build finds types through the libraries' cache, made before this one.
    TLibsCache::DiscardCurrent();
    return t;
  }
  TCustomXItem* NewFunction(const char* name, std::int32_t result, const std::string& body) {
    TCustomXItem* f = GetAppSupport()->GetCurrentPrograms()->CreateChild(name, kFunctionType, 0);
    dynamic_cast<TCustomFunction*>(f)->RetVal = result;
    if (!f->FindChildOfType(kLocalVariablesType)) f->CreateChild("Vars", kLocalVariablesType, 0);
    if (!f->FindDescendantOfType(kSTCodeType)) f->CreateChild("Code", kSTCodeType, 0);
    SetBodyOf(f, body);
    return f;
  }

  // The messages of a build that refuses the body: "id line text".
  std::vector<std::string> Refusals() {
    GenerateC();
    std::vector<std::string> out;
    TErrorMsgsMan* list = TErrorMsgsMan::Instance();
    list->ResetReadPosition();
    std::int32_t item = 0, id = 0;
    int kind = 0;
    AnsiString type, line, column, text;
    while (list->GetNextMessage(item, kind, type, line, column, id, text) == 0)
      out.push_back(std::to_string(id) + " " + line + " " + text);
    return out;
  }
};

// A name far too long for an identifier is no failure of the build: it is
// reported where it stands, cut as message parameters are, beside the
// body's other errors.
TEST_F(ProgramRunTest, OverlongNameIsReportedBesideTheBodysOtherErrors) {
  Local("x", "INT");
  const std::string name(70, 'a');
  SetBody("x := " + name + ";\r\nx := nothere;\r\n");
  const std::string cut = std::string(64, 'A') + "\x85";
  EXPECT_EQ(Refusals(), (std::vector<std::string>{"38285 1 No variable named '" + cut + "'.",
                                                  "38285 2 No variable named 'NOTHERE'."}));
}

}  // namespace
