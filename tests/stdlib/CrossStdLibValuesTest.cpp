// The standard library's functions of literals, as the bodies call them, give
// IEC's values on the emulated device: a text function of literal texts (its
// literals kept beside the code by the compiler) links and runs, and a
// generic function of another's generic result takes that result's type.
#include "StdLibTestSupport.h"
#include "compiler/target/DeviceRunSupport.h"

#include <gtest/gtest.h>

namespace {

class CrossStdLibValues : public buildtest::DeviceBuildTest {
 protected:
  void SetUp() override {
    DeviceBuildTest::SetUp();
    if (HasFatalFailure() || IsSkipped()) return;
    stdlibtest::RepositoryWithStandardLibrary();
  }
};

TEST_F(CrossStdLibValues, FunctionsOfLiteralsGiveIecsValues) {
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "s", VarScope::Local, "STRING");
  DeclareIn(main, "d", VarScope::Local, "DINT", "12345678");
  const std::vector<std::pair<std::string, std::string>> checks = {
      {"s := MID('abcdef', 2, 3);", "s = 'cd' AND MID('abcdef', 2, 3) = 'cd' AND LEN(MID('abcdef', 2, 3)) = 2"},
      {"s := REPLACE('abcdef', 'xy', 2, 3);", "s = 'abxyef' AND REPLACE('abcdef', 'xy', 2, 3) = 'abxyef'"},
      {"s := INSERT('abcdef', 'xy', 2);", "s = 'abxycdef' AND INSERT('abcdef', 'xy', 2) = 'abxycdef'"},
      {"s := DELETE('abcdef', 2, 3);", "s = 'abef' AND LEFT('abcdef', 2) = 'ab' AND RIGHT('abcdef', 2) = 'ef'"},
      {"d := BCD_TO_DINT(DINT_TO_BCD(d));", "d = 12345678 AND DINT_TO_BCD(DINT#1234) = 16#1234"},
  };
  ExpectChecksOnDevice(checks);
}

// A plant's timers from TIME constants of every scope, sums and products of
// them past 32 bits of microseconds: a 40-minute on-delay is not done before
// its 40 minutes, and is at them.
TEST_F(CrossStdLibValues, TimersOfTimeConstantsRunTheirWholeTime) {
  TVarsMan& globals = *dynamic_cast<TCustomVariables*>(GetAppSupport()->GetCurrentGlobalVariables())->Vars;
  TVarsMan& main = VarsOf(mainProgram);
  DeclareIn(main, "kT", VarScope::Local, "TIME", "T#20m", true);
  DeclareIn(globals, "gkT", VarScope::Global, "TIME", "T#20m", true);
  DeclareIn(main, "gkT", VarScope::External, "TIME", "", true);
  DeclareIn(main, "two", VarScope::Local, "DINT", "2");
  const char* const timers[] = {"kT + kT", "kT * 2", "kT * two", "gkT + gkT", "T#20m + kT", "gkT * 3 - kT"};
  std::string body;
  for (std::size_t k = 0; k < std::size(timers); ++k) {
    const std::string t = "t" + std::to_string(k), q = "q" + std::to_string(k);
    DeclareIn(main, t, VarScope::Local, "TON");
    DeclareIn(globals, q, VarScope::Global, "BOOL");
    DeclareIn(main, q, VarScope::External, "BOOL");
    body += t + "(IN := TRUE, PT := " + timers[k] + ");\r\n" + q + " := " + t + ".Q AND " + t + ".PT = T#40m;\r\n";
  }
  SetBody(body);
  const auto device = BuildForDevice();
  ASSERT_TRUE(device);
  auto cycleAt = [&](std::int64_t us) {
    device->time = us - 10000;
    return device->Cycle();
  };
  constexpr std::int64_t kMinute = 60000000;
  ASSERT_TRUE(cycleAt(10000));
  for (std::int64_t at : {std::int64_t{1000000}, 39 * kMinute}) {
    ASSERT_TRUE(cycleAt(at));
    for (std::size_t k = 0; k < std::size(timers); ++k)
      EXPECT_EQ(*device->Global("q" + std::to_string(k), 1), 0) << timers[k] << " done at " << at << " us";
  }
  ASSERT_TRUE(cycleAt(40 * kMinute + 20000));
  for (std::size_t k = 0; k < std::size(timers); ++k)
    EXPECT_EQ(*device->Global("q" + std::to_string(k), 1), 1) << timers[k] << " not done after 40 minutes";
}

}  // namespace
