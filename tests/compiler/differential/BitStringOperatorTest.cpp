// AND, OR, XOR and NOT on bit strings are bitwise wherever the operation's
// type is a bit string: operands named, literal, called or nested, under an
// assignment, a comparison or a condition. On BOOL they stay logical.
#include "HostRun.h"

#include "project/Function.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Program;
using hostrun::Variable;

class BitStringOperators : public hostrun::HostRunTest {};

// ROL as a project function over any bit string; its C variants are the
// run-time library's.
void AddRol(TCustomXItem* folder) {
  auto* rol = dynamic_cast<TCustomFunction*>(folder->CreateChild("ROL", 11610, 0));
  rol->RetVal = 0x104;
  TCustomXItem* list = rol->FindChildOfType(10320);
  if (!list) list = rol->CreateChild("Vars", 10320, 0);
  TVarsMan& vars = *dynamic_cast<TCustomVariables*>(list)->Vars;
  vars.AddVar("IN", "", "", 0, 0x1, 0x104, "", "", "");
  vars.AddVar("N", "", "", 0, 0x1, 3, "", "", "");
}

TEST_F(BitStringOperators, ComputeWhatIecGives) {
  struct Row {
    int resultType;
    const char* body;  // assigns R
    std::uint64_t expected;
  };
  // a = 16#1234, b = 16#FF00 (WORD), c = 16#5A (BYTE), d = 16#12345678
  // (DWORD), l = 16#0123456789ABCDEF (LWORD), x = TRUE, y = FALSE.
  const Row rows[] = {
      {18, "r := (a AND b) OR 16#0F;", 4623},
      {18, "r := 25152 XOR NOT a;", 36747},
      {18, "r := ROL(a, 3) AND 255;", 160},
      {18, "r := ROL(a, 4) XOR ROL(b, 4);", 0xD34E},
      {18, "r := a AND b OR NOT a AND b;", 0xFF00},
      {18, "r := 16#00F0 OR 16#0F00;", 0x0FF0},
      {18, "r := a & 16#0FF0;", 0x0230},
      {18, "IF (a AND 16#00FF) = 16#34 THEN r := 1; ELSE r := 2; END_IF;", 1},
      {18, "WHILE (b AND 16#00FF) = 0 DO b := b OR 1; r := r OR 2; END_WHILE;", 2},
      {17, "r := NOT c AND 16#F0;", 0xA0},
      {17, "r := c XOR 16#FF;", 0xA5},
      {19, "r := (d OR 16#F) AND NOT 16#FFFF0000;", 0x567F},
      {19, "r := d XOR NOT d AND 16#FFFF;", 0x1234FFFF},
      {20, "r := l AND 16#FF00FF00FF00FF00;", 0x010045008900CD00},
      {20, "r := NOT l;", 0xFEDCBA9876543210},
      {1, "r := (a AND 16#00FF) = 16#0034;", 1},
      {1, "r := NOT c = 16#A5;", 1},
      {1, "r := (16#F0 AND 16#0F) = 0;", 1},
      {1, "r := (ROL(c, 4) AND 16#0F) <> 5;", 0},
      {1, "r := x AND NOT y;", 1},
      {1, "r := x XOR y XOR TRUE;", 0},
      {1, "r := NOT (x AND y) AND (a <> b);", 1},
  };
  std::vector<Program> programs;
  for (const Row& row : rows) {
    Program p;
    p.name = "P" + std::to_string(programs.size());
    p.vars = {{"A", 18, false, 0, 0, {0x1234}},
              {"B", 18, false, 0, 0, {0xFF00}},
              {"C", 17, false, 0, 0, {0x5A}},
              {"D", 19, false, 0, 0, {0x12345678}},
              {"L", 20, false, 0, 0, {0x0123456789ABCDEF}},
              {"X", 1, false, 0, 0, {1}},
              {"Y", 1, false, 0, 0, {0}},
              {"R", row.resultType, false, 0, 0, {0}}};
    p.body = row.body;
    programs.push_back(p);
  }
  hostrun::RunOptions options;
  options.cycles = 1;
  options.addItems = AddRol;
  const auto outcomes = Run(programs, options);
  for (std::size_t i = 0; i < programs.size(); ++i) {
    const auto& o = outcomes[i];
    ASSERT_TRUE(o.messages.empty()) << rows[i].body << "\n" << o.messages[0];
    ASSERT_TRUE(o.ran) << rows[i].body << "\n" << o.failure << "\n" << generated[i];
    EXPECT_EQ(o.cycles[0].back(), rows[i].expected) << rows[i].body << "\n" << generated[i];
  }
}

}  // namespace
