// IEC's single characters have no type in the product: a declaration of
// CHAR or WCHAR and a character literal are refused saying so, with the
// text type to use instead, never as an unknown type or in gcc's words.
#include "HostBuildSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace buildtest;

namespace {

class UnsupportedType : public HostBuildTest {
 protected:
  std::vector<std::string> Refusals() {
    EXPECT_FALSE(GenerateC());
    std::vector<std::string> out;
    for (const Registered& r : Messages()) out.push_back(std::to_string(r.id) + " " + r.first + " " + r.text);
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(UnsupportedType, DeclarationsOfCharactersAreRefusedNamingTheTextTypeToUse) {
  DeclareIn(VarsOf(mainProgram), "c", VarScope::Local, "CHAR");
  TCustomXItem* f = AddPou("Echo", kFunctionType, "Echo := 1;\r\n", 3);
  DeclareIn(VarsOf(f), "wc", VarScope::Input, "wchar");
  EXPECT_EQ(Refusals(), (std::vector<std::string>{"41100 c Type 'CHAR' is not supported; use 'STRING'.",
                                                  "41100 wc Type 'WCHAR' is not supported; use 'WSTRING'."}));
}

TEST_F(UnsupportedType, CharacterLiteralsAreRefusedNamingTheTextTypeToUse) {
  DeclareIn(VarsOf(mainProgram), "s", VarScope::Local, "STRING");
  DeclareIn(VarsOf(mainProgram), "w", VarScope::Local, "WSTRING");
  SetBody("s := CHAR#'a';\r\nw := WCHAR#\"b\";\r\n");
  EXPECT_EQ(Refusals(), (std::vector<std::string>{"41100 1 Type 'CHAR' is not supported; use 'STRING'.",
                                                  "41100 2 Type 'WCHAR' is not supported; use 'WSTRING'."}));
}

}  // namespace
