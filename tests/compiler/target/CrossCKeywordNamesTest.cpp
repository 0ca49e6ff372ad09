// A function's inputs keep their declared names in the C of its head, where
// a name that is a keyword of a C standard later than C99 (or of GNU C) is
// no parameter's name: each such input builds for the device and passes the
// value its caller gives.
#include "DeviceRunSupport.h"
#include "project/CCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace buildtest;

namespace c_keyword_names {

class CrossCKeywordNames : public DeviceBuildTest {};

TEST_F(CrossCKeywordNames, InputsNamedLikeLaterCKeywordsPassTheirValues) {
  // TRUE and FALSE are the ST's own literals, refused as names before any C;
  // bool is spelled BOOL, the run-time library's type, and refused so.
  const std::vector<std::string> names = {
      "_Alignas", "_Alignof", "_Atomic", "_Generic", "_Noreturn", "_Static_assert", "_Thread_local", "alignas",
      "alignof", "constexpr", "nullptr", "static_assert", "thread_local", "typeof_unqual", "_BitInt",
      "_Decimal32", "_Decimal64", "_Decimal128", "_Float16", "_Float32", "_Float64", "_Float128", "_Float32x",
      "_Float64x", "_Float128x", "_Accum", "_Fract", "_Sat", "typeof", "_Bool", "restrict", "inline"};
  std::vector<std::pair<std::string, std::string>> checks;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& n = names[i];
    const std::string f = "Twice" + std::to_string(i);
    TCustomXItem* fn = AddPou(f, kFunctionType, f + " := " + n + " * 2;", TIECDataDef::TypeCode("DINT"));
    DeclareIn(VarsOf(fn), n, VarScope::Input, "DINT");
    checks.push_back({"", f + "(" + n + " := " + std::to_string(i + 1) + ") = " + std::to_string(2 * (i + 1))});
  }
  ExpectChecksOnDevice(checks);
}

// A C FUNCTION's inputs of the names C keeps for itself (its operators and
// later keywords, of an underscore and a capital) are read by its body in
// upper case, as a keyword's are, and the head compiles.
TEST_F(CrossCKeywordNames, CBodyInputsOfReservedNamesAreReadInUpperCase) {
  auto* fn = dynamic_cast<TCustomFunction*>(GetAppSupport()->GetCurrentPrograms()->CreateChild("Mix", kFunctionType, 0));
  ASSERT_NE(fn, nullptr);
  fn->RetVal = TIECDataDef::TypeCode("DINT");
  if (!fn->FindChildOfType(kLocalVariablesType)) fn->CreateChild("Vars", kLocalVariablesType, 0);
  for (const char* n : {"_Pragma", "_Complex", "_Foo", "auto", "plain"}) DeclareIn(VarsOf(fn), n, VarScope::Input, "DINT");
  auto* c = dynamic_cast<TCCode*>(fn->CreateChild("Code", kCCodeType, 0));
  ASSERT_NE(c, nullptr);
  c->SetCodeText("return _PRAGMA * 10000 + _COMPLEX * 1000 + _FOO * 100 + AUTO * 10 + plain;\r\n");
  ExpectChecksOnDevice({{"", "Mix(_Pragma := 1, _Complex := 2, _Foo := 3, auto := 4, plain := 5) = 12345"}});
}

}  // namespace c_keyword_names
