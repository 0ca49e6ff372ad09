// The run-time library's fmod and pow, which the generated REAL MOD and **
// call on a target without a C library, checked on the host against the C
// library's own.
#include "TargetToolsTestSupport.h"

#include <gtest/gtest.h>

namespace {

// C source of a program that runs the library's functions and the C library's on the same
// operands, prints each mismatch and exits with 1 if there was one. In same(), a NaN matches any
// NaN, zeros and infinities must agree in sign, and other results may differ by a relative
// tolerance, which is 0 for fmod, so that one must be exact. The integer powers can't be checked
// by pow alone: 9007199254740993 rounds to the even double 9007199254740992, so pow(-1.0, n) gives
// 1 where -1 is right. The expected sign is therefore taken from the integer's lowest bit.
const char kMathDriver[] = R"(#include <math.h>
#include <stdint.h>
#include <stdio.h>
double orv_fmod(double, double);
double orv_pow(double, double);
double __orv_pow_lint(double, int64_t);
double __orv_pow_ulint(double, uint64_t);
void resource__init(void) {}
uint8_t _sbss[1], _ebss[1];
volatile uint8_t __cold_restart_flag;
static int same(double got, double want, double tolerance) {
  if (isnan(want)) return isnan(got);
  if (isinf(want) || want == 0) return got == want && signbit(got) == signbit(want);
  return fabs(got - want) <= tolerance * fabs(want);
}
int main(void) {
  static const double xs[] = {0.0, -0.0, 1.0, -1.0, 2.5, -2.5, 7.0, -7.0, 0.1, 1e-300, 4.9e-324, 123456.789,
                              -98765.4321, 1e300, 2.0, 10.0, 0.5, -0.5, INFINITY, -INFINITY, NAN};
  static const double ys[] = {0.0, -0.0, 1.0, -1.0, 2.0, -2.0, 3.0, -3.0, 0.5, -0.5, 0.1, 2.5, 1e-300, 1e300,
                              4.9e-324, 64.0, 65.0, 0.333, -7.25, 0x1p53, 0x1p53 + 2, -0x1p53 - 2, 0x1p63,
                              INFINITY, -INFINITY, NAN};
  /* Whole exponents of 64 bits: odd ones past 2^53 too, which no double is. */
  static const int64_t ns[] = {1, -1, 3, -3, 64, 9007199254740993LL, -9007199254740993LL, INT64_MAX, INT64_MIN};
  int bad = 0;
  for (size_t i = 0; i < sizeof xs / sizeof xs[0]; ++i)
    for (size_t j = 0; j < sizeof ys / sizeof ys[0]; ++j) {
      const double x = xs[i], y = ys[j];
      if (!same(orv_fmod(x, y), fmod(x, y), 0)) {
        printf("fmod(%a, %a) = %a, want %a\n", x, y, orv_fmod(x, y), fmod(x, y));
        ++bad;
      }
      if (!same(orv_pow(x, y), pow(x, y), 1e-13)) {
        printf("pow(%a, %a) = %a, want %a\n", x, y, orv_pow(x, y), pow(x, y));
        ++bad;
      }
    }
  for (size_t i = 0; i < sizeof xs / sizeof xs[0]; ++i)
    for (size_t j = 0; j < sizeof ns / sizeof ns[0]; ++j) {
      const double x = xs[i];
      const int64_t n = ns[j];
      const uint64_t u = (uint64_t)n;
      /* The C library's power of the nearest double, with the sign the
       * exponent's own parity gives a negative base. */
      const double near = fabs(pow(x, (double)n));
      const double want = (signbit(x) && !isnan(x) && (n & 1)) ? -near : isnan(x) ? x : near;
      const double nearU = fabs(pow(x, (double)u));
      const double wantU = (signbit(x) && !isnan(x) && (u & 1)) ? -nearU : isnan(x) ? x : nearU;
      if (!same(__orv_pow_lint(x, n), want, 1e-13)) {
        printf("__orv_pow_lint(%a, %lld) = %a, want %a\n", x, (long long)n, __orv_pow_lint(x, n), want);
        ++bad;
      }
      if (!same(__orv_pow_ulint(x, u), wantU, 1e-13)) {
        printf("__orv_pow_ulint(%a, %llu) = %a, want %a\n", x, (unsigned long long)u, __orv_pow_ulint(x, u), wantU);
        ++bad;
      }
    }
  return bad != 0;
}
)";

TEST(TargetMath, FmodAndPowFollowTheCLibrary) {
  // The process id in the folder's name keeps parallel runs apart, and the destructor removes it
  // even when the ASSERT below returns early.
  orvtest::ScratchFolder dir("target_math");
  dir.Write("driver.c", kMathDriver);
  using orvtest::ShellWord;
  // Already quoted for the shell, unlike d, which stays raw so that file names can be appended
  // before each ShellWord call.
  const std::string lib = ShellWord(std::string(ORV_TARGET_RESOURCES_DIR) + "/orvanta_lib.c");
  const std::string d = dir.slash();
  std::string log;
  // The -D renames apply to the library's object only. The driver is compiled without them, so its
  // plain fmod and pow still come from -lm and both versions can be linked into one program. A
  // failed build ends the test here, as there would be no driver to run.
  ASSERT_EQ(orvtest::RunLogged("gcc -std=c99 -O1 -fno-builtin -Dfmod=orv_fmod -Dpow=orv_pow -I" +
                                   ShellWord(ORV_TARGET_RESOURCES_DIR) + " -c " + lib + " -o " + ShellWord(d + "lib.o") +
                                   " && gcc -std=c99 -O1 " + ShellWord(d + "driver.c") + " " + ShellWord(d + "lib.o") +
                                   " -lm -o " + ShellWord(d + "driver"),
                               log),
            0)
      << log;
  // Status 0 means no mismatch; otherwise the log shows the operands, the result and the expected
  // value in hexadecimal floating point, which loses no bits.
  EXPECT_EQ(orvtest::RunLogged(ShellWord(d + "driver"), log), 0) << log;
}

}  // namespace
