// The run-time library's own mathematics, texts of values and string
// functions, checked on the host against the C library and a plain model
// (host/RuntimeChecks.c), built with the sanitizers so that a read or write
// outside a buffer fails the run.
#include "StdLibTestSupport.h"

namespace {

TEST(StdLibRuntime, MathTextsAndStringsHoldTheirBoundsAndLimits) {
  orvtest::ScratchFolder dir("stdlib_runtime");
  using orvtest::ShellWord;
  const std::string target = ORV_TARGET_RESOURCES_DIR;
  std::string log;
  ASSERT_EQ(orvtest::RunLogged("gcc -std=c99 -O1 -Wall -Wextra -Werror -fsanitize=address,undefined "
                               "-fno-sanitize-recover=undefined -fno-omit-frame-pointer -I" + ShellWord(target) + " " +
                                   ShellWord(ORV_STDLIB_TEST_DIR "/host/RuntimeChecks.c") + " " +
                                   ShellWord(target + "/orvanta_lib.c") + " -lm -o " + ShellWord(dir.slash() + "checks"),
                               log),
            0)
      << log;
  EXPECT_EQ(orvtest::RunLogged(ShellWord(dir.slash() + "checks"), log), 0) << log;
}

}  // namespace
