// A block's instance among the temporaries of a program or a block, a
// standard block's too, is a fresh instance at each call of the body that
// declares it: started by its block's init, as IEC starts every temporary
// again, on the emulated device.
#include "DeviceRun.h"

#include <gtest/gtest.h>

namespace {

using hostrun::Function;
using hostrun::Program;
using hostrun::Variable;

class TemporaryInstances : public hostrun::DeviceRunTest {};

Variable Temporary(const std::string& name, const std::string& type) {
  Variable v{name, 0};
  v.userType = type;
  v.scope = 0x20;
  return v;
}

// A temporary array [1..2] of `type`.
Variable TemporaryPair(const std::string& name, const std::string& type) {
  Variable v = Temporary(name, type);
  v.isArray = true;
  v.low = 1;
  v.high = 2;
  return v;
}

TEST_F(TemporaryInstances, StartAfreshAtEveryCall) {
  Program p{"TI"};
  // A counter starting from its own start value: each call after a fresh start gives 6.
  p.functions.push_back({"TI_CNT", 0, {{"N", 0x02, "INT"}, {"K", 0x10, "INT", "", "5"}}, "k := k + 1; n := k;", true});
  p.functions.push_back({"TI_B", 0,
                         {{"X", 0x02, "INT"}, {"C", 0x20, "TI_CNT"}, {"T", 0x20, "TON"}, {"CS", 0x20, "TI_CNT", "[1..2]"}},
                         "c(); c(); cs[2](); t(IN := TRUE, PT := T#1h); x := c.n * 10 + cs[2].n; "
                         "IF t.Q OR t.ET > T#1s THEN x := -1; END_IF;",
                         true});
  Variable b{"BI", 0};
  b.userType = "TI_B";
  p.vars = {{"R1", 3, false, 0, 0, {0}}, {"R2", 3, false, 0, 0, {0}}, {"R3", 3, false, 0, 0, {0}},
            {"Q", 1, false, 0, 0, {0}}, b, Temporary("TC", "TI_CNT"), Temporary("TT", "TON"),
            TemporaryPair("TA", "TI_CNT")};
  p.body = "tc(); r1 := tc.n; ta[2](); ta[2](); r2 := ta[2].n; bi(); r3 := bi.x; "
           "tt(IN := TRUE, PT := T#1h); q := tt.Q OR tt.ET > T#1s;";
  const auto outcomes = Run({p});
  ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[0], generated.empty() ? "" : generated[0].substr(0, 6000)));
  ASSERT_GE(outcomes[0].cycles.size(), 2u);
  for (const auto& cycle : outcomes[0].cycles) {
    EXPECT_EQ(cycle[0] & 0xFFFF, 6u) << "a program's temporary";
    EXPECT_EQ(cycle[1] & 0xFFFF, 7u) << "an element of a program's temporary array";
    EXPECT_EQ(cycle[2] & 0xFFFF, 76u) << "a block's temporaries";
    EXPECT_EQ(cycle[3] & 0xFF, 0u) << "a TON among the temporaries starts again at each call";
  }
}

}  // namespace

namespace {

// A temporary lent to an instance's in-out, a program's and a block's, an
// element and a text too: the call works on the temporary, and the
// instance, which outlives it, keeps no address of it (gcc refused the C).
TEST_F(TemporaryInstances, ATemporaryLentToAnInstancesInOutIsItsPlaceForTheCall) {
  Program p{"TL"};
  p.functions.push_back({"TL_B", 0, {{"IO", 0x04, "INT"}, {"S", 0x04, "STRING"}, {"N", 0x02, "INT"}},
                         "io := io + 1; n := io; s := CONCAT(s, 'b');", true});
  p.functions.push_back({"TL_W", 0, {{"X", 0x02, "INT"}, {"T", 0x20, "INT"}, {"TS", 0x20, "STRING"}, {"I", 0x10, "TL_B"}},
                         "t := 40; ts := 'a'; i(IO := t, S := ts); x := t * 10 + LEN(ts);", true});
  Variable b{"BI", 0}, w{"WI", 0};
  b.userType = "TL_B";
  w.userType = "TL_W";
  p.vars = {{"R1", 3, false, 0, 0, {0}}, {"R2", 3, false, 0, 0, {0}}, {"R3", 3, false, 0, 0, {0}},
            b, w, Temporary("T", "INT"), Temporary("TS", "STRING"), TemporaryPair("TA", "INT")};
  p.body = "t := 5; ts := 'a'; bi(IO := t, S := ts); r1 := t * 10 + LEN(ts); ta[2] := 7; bi(IO := ta[2], S := ts); "
           "r2 := ta[2]; wi(); r3 := wi.x; bi(IO := t, S := ts);";
  const auto outcomes = Run({p});
  ASSERT_TRUE(hostrun::CompiledAndRan(outcomes[0], generated.empty() ? "" : generated[0].substr(0, 6000)));
  ASSERT_GE(outcomes[0].cycles.size(), 2u);
  for (const auto& cycle : outcomes[0].cycles) {
    EXPECT_EQ(cycle[0] & 0xFFFF, 62u) << "a program's temporary and its text";
    EXPECT_EQ(cycle[1] & 0xFFFF, 8u) << "an element of a program's temporary array";
    EXPECT_EQ(cycle[2] & 0xFFFF, 412u) << "a block's temporaries";
  }
}

}  // namespace
