/* Host checks of the run-time library's own mathematics, value texts and
 * string functions, against the host's C library and a plain model. Built
 * with the sanitizers, so that a read or write outside a buffer stops it.
 * Prints one line per failure and exits non-zero when there was one. */
#include "orvanta_lib.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

volatile uint8_t __cold_restart_flag;
volatile IEC_TIMESPEC __section_time;
uint8_t __p_raw_io_data[1];
uint8_t _sbss[1], _ebss[1];
int32_t resource__init(void) { return 0; }

static int failures;

#define FAIL(...)                    \
  do {                               \
    if (failures++ < 40) {           \
      printf(__VA_ARGS__);           \
      putchar('\n');                 \
    }                                \
  } while (0)

/* A fixed sequence of 64-bit numbers: the same table on every run. */
static uint64_t state = 0x9E3779B97F4A7C15ull;
static uint64_t next(void) {
  state ^= state << 13;
  state ^= state >> 7;
  state ^= state << 17;
  return state;
}
static double uniform(void) { return (double)(next() >> 11) * 0x1p-53; }

/* ---- mathematics: units in the last place against the C library ---- */

static double ulps(double got, double want) {
  int e;
  if (isnan(want)) return isnan(got) ? 0 : 1e9;
  if (isinf(want) || want == 0) return got == want ? 0 : 1e9;
  frexp(want, &e);
  return fabs(got - want) / ldexp(1.0, (e - 53 < -1074 ? -1074 : e - 53));
}
static double ulpsf(float got, float want) {
  int e;
  if (isnan(want)) return isnan(got) ? 0 : 1e9;
  if (isinf(want) || want == 0) return got == want ? 0 : 1e9;
  frexpf(want, &e);
  return fabs((double)got - want) / ldexp(1.0, (e - 24 < -149 ? -149 : e - 24));
}

typedef struct {
  const char* name;
  LREAL (*lreal)(LREAL);
  REAL (*real)(REAL);
  double (*want)(double);
  float (*wantf)(float);
  double lo, hi; /* the arguments: uniform between lo and hi, or log-uniform when lo > 0 */
  double limit;  /* ulps allowed */
} MathCase;

static void check_math(const MathCase* c) {
  double worst = 0, worstf = 0, at = 0, atf = 0;
  int i;
  for (i = 0; i < 20000; ++i) {
    const double u = uniform();
    const double x = c->lo > 0 ? exp(log(c->lo) + u * (log(c->hi) - log(c->lo))) : c->lo + u * (c->hi - c->lo);
    const double e = ulps(c->lreal(x), c->want(x));
    const double ef = ulpsf(c->real((float)x), c->wantf((float)x));
    if (e > worst) worst = e, at = x;
    if (ef > worstf) worstf = ef, atf = x;
  }
  if (worst > c->limit) FAIL("%s LREAL %.2f ulp at %.17g", c->name, worst, at);
  /* REAL is computed in double and rounded once: within a unit of the float result. */
  if (worstf > 1.0) FAIL("%s REAL %.2f ulp at %.9g", c->name, worstf, atf);
}

static void check_domains(void) {
  struct {
    const char* name;
    REAL got;
  } nans[] = {{"SQRT(-1)", SQRT_REAL(-1.0f)}, {"LN(-1)", LN_REAL(-1.0f)},   {"LOG(-2)", LOG_REAL(-2.0f)},
              {"ASIN(2)", ASIN_REAL(2.0f)},   {"ACOS(-2)", ACOS_REAL(-2.0f)}, {"SIN(inf)", SIN_REAL(INFINITY)},
              {"EXPT(-8, 0.5)", EXPT_REAL(-8.0f, 0.5)}};
  size_t i;
  for (i = 0; i < sizeof nans / sizeof nans[0]; ++i)
    if (!isnan(nans[i].got)) FAIL("%s gives %g, not NaN", nans[i].name, (double)nans[i].got);
  if (LN_LREAL(0.0) != -INFINITY) FAIL("LN(0) is not -inf");
  if (SQRT_LREAL(-0.0) != 0.0 || !signbit(SQRT_LREAL(-0.0))) FAIL("SQRT(-0) is not -0");
  if (EXP_LREAL(1000.0) != INFINITY || EXP_LREAL(-1000.0) != 0.0) FAIL("EXP beyond the range");
  if (ulps(EXPT_LREAL(2.0, 10.0), 1024.0) != 0) FAIL("EXPT(2, 10)");
  if (ulps(EXPT_LREAL(10.0, 0.5), sqrt(10.0)) > 4) FAIL("EXPT(10, 0.5)");
}

/* ---- value texts ---- */

/* The significant digits of a written value: from its first non-zero digit
 * to its last, exponent aside. */
static int digits_of(const char* text) {
  int n = 0, run = 0, started = 0;
  for (; *text && *text != 'E'; ++text) {
    if (*text < '0' || *text > '9') continue;
    if (*text != '0') {
      n += run + 1;
      run = 0;
      started = 1;
    } else if (started) {
      ++run;
    }
  }
  return n;
}

static double random_double(void) {
  double d;
  uint64_t bits;
  do {
    bits = next();
    memcpy(&d, &bits, sizeof d);
  } while (isnan(d) || isinf(d));
  return d;
}

static void check_real_texts(void) {
  STRING text;
  int i;
  for (i = 0; i < 20000; ++i) {
    const double d = i % 4 ? random_double() : (double)(int64_t)(next() % 2000000) / 1000.0;
    const float f = (float)(i % 2 ? d : uniform() * 1e6);
    char want[40];
    int p;
    LREAL_TO_STRING(text, d);
    if (memcmp(&(LREAL){STRING_TO_LREAL(text)}, &d, sizeof d) != 0) FAIL("LREAL %a wrote %s", d, text);
    /* The fewest digits that read back: the C library's shortest %.*g precision. */
    for (p = 1; p <= 17; ++p) {
      snprintf(want, sizeof want, "%.*g", p, d);
      if (strtod(want, NULL) == d) break;
    }
    if (d != 0 && digits_of(text) > p) FAIL("LREAL %a wrote %s, %d digits suffice", d, text, p);
    REAL_TO_STRING(text, f);
    if (STRING_TO_REAL(text) != f) FAIL("REAL %a wrote %s", (double)f, text);
    for (p = 1; p <= 9; ++p) {
      snprintf(want, sizeof want, "%.*g", p, (double)f);
      if (strtof(want, NULL) == f) break;
    }
    if (f != 0 && digits_of(text) > p) FAIL("REAL %a wrote %s, %d digits suffice", (double)f, text, p);
  }
  /* Reading: the nearest value, as the C library reads, on decimal texts of many digits. */
  for (i = 0; i < 20000; ++i) {
    char in[64];
    int n = 0, k, nd = 1 + (int)(next() % 25);
    const int e = (int)(next() % 700) - 350;
    for (k = 0; k < nd; ++k) {
      in[n++] = (char)('0' + next() % 10);
      if (k == 0) in[n++] = '.';
    }
    n += snprintf(in + n, sizeof in - (size_t)n, "E%d", e);
    if (memcmp(&(LREAL){STRING_TO_LREAL(in)}, &(double){strtod(in, NULL)}, sizeof(double)) != 0)
      FAIL("'%s' read as %a, want %a", in, STRING_TO_LREAL(in), strtod(in, NULL));
    if (e > -50 && e < 50 && STRING_TO_REAL(in) != strtof(in, NULL))
      FAIL("'%s' read as REAL %a, want %a", in, (double)STRING_TO_REAL(in), (double)strtof(in, NULL));
  }
  {
    /* Texts that do not read give 0; none is read past its end. */
    static const char* const bad[] = {"", " ", "-", ".", "E5", "1E", "1.5x", "1..5", "--1", "REAL#", "NaNa", "1 5"};
    size_t b;
    for (b = 0; b < sizeof bad / sizeof bad[0]; ++b) {
      char* copy = (char*)malloc(strlen(bad[b]) + 1);
      strcpy(copy, bad[b]);
      if (STRING_TO_LREAL(copy) != 0 || STRING_TO_INT(copy) != 0 || STRING_TO_TIME(copy) != 0 ||
          STRING_TO_DT(copy) != 0 || STRING_TO_BOOL(copy) != 0)
        FAIL("'%s' reads as a value", bad[b]);
      free(copy);
    }
  }
}

static void check_time_texts(void) {
  static const int64_t values[] = {0, 1, 999, 1000, 1500000, 59999999, 86400000000LL, -1000, 93784005006LL,
                                   (int64_t)0x7FFFFFFFFFFFFFFFLL};
  STRING text;
  size_t i;
  for (i = 0; i < sizeof values / sizeof values[0]; ++i) {
    TIME_TO_STRING(text, values[i]);
    if (STRING_TO_TIME(text) != values[i]) FAIL("TIME %lld wrote %s", (long long)values[i], text);
  }
  for (i = 0; i < 2000; ++i) {
    const int64_t day = (int64_t)(next() % 200000) - 100000; /* some 270 years each side of 2000 */
    const int64_t us = day * 86400000000LL + (int64_t)(next() % 86400000000ull);
    DT_TO_STRING(text, us);
    if (STRING_TO_DT(text) != us) FAIL("DT %lld wrote %s", (long long)us, text);
    DATE_TO_STRING(text, us);
    if (STRING_TO_DATE(text) != DT_TO_DATE(us)) FAIL("DATE %lld wrote %s", (long long)us, text);
    TOD_TO_STRING(text, us);
    if (STRING_TO_TOD(text) != DT_TO_TOD(us)) FAIL("TOD %lld wrote %s", (long long)us, text);
  }
}

/* ---- strings: every length and position on small destinations ---- */

/* The plain model: what the functions give, written without the library. */
static void model(char* out, int cap, const char* pieces[], const int lengths[], int count) {
  int n = 0, p, k;
  for (p = 0; p < count; ++p)
    for (k = 0; k < lengths[p] && n < cap; ++k) out[n++] = pieces[p][k];
  out[n] = 0;
}

#define CHECK_TEXT(call, expect)                                                  \
  do {                                                                           \
    if (strcmp(call, expect) != 0) FAIL("%s gives '%s', want '%s'", #call, d, expect); \
  } while (0)

static void check_strings(void) {
  static const char* const inputs[] = {"", "A", "ABCDE", "0123456789ABCDEFGHIJ"};
  int a, b, l, p;
  for (a = 0; a < 4; ++a)
    for (b = 0; b < 4; ++b)
      for (l = -2; l <= 22; ++l)
        for (p = -2; p <= 22; ++p) {
          /* Inputs on the heap at their exact size, destinations of 1, 4 and 256 bytes. */
          char* in1 = (char*)malloc(strlen(inputs[a]) + 1);
          char* in2 = (char*)malloc(strlen(inputs[b]) + 1);
          char d1[1], d4[4];
          STRING d, want;
          const int n = (int)strlen(inputs[a]), m = (int)strlen(inputs[b]);
          const char* pieces[3];
          int lengths[3], k;
          strcpy(in1, inputs[a]);
          strcpy(in2, inputs[b]);

          /* MID(IN, L, P) */
          k = (p < 1 || p > n || l <= 0) ? 0 : (l < n - p + 1 ? l : n - p + 1);
          pieces[0] = in1 + (k ? p - 1 : 0);
          lengths[0] = k;
          model(want, 255, pieces, lengths, 1);
          CHECK_TEXT(MID_STRING(d, in1, l, p), want);
          MID_STRING(d1, in1, l, p);
          MID_STRING(d4, in1, l, p);
          if (d1[0] != 0 || strncmp(d4, want, 3) != 0) FAIL("MID cut wrong");

          /* DELETE(IN, L, P) */
          if (p < 1 || p > n || l <= 0) {
            pieces[0] = in1, lengths[0] = n, k = 1;
          } else {
            const int gone = l < n - p + 1 ? l : n - p + 1;
            pieces[0] = in1, lengths[0] = p - 1, pieces[1] = in1 + p - 1 + gone, lengths[1] = n - (p - 1) - gone, k = 2;
          }
          model(want, 255, pieces, lengths, k);
          CHECK_TEXT(DELETE_STRING(d, in1, l, p), want);
          DELETE_STRING(d4, in1, l, p);

          /* REPLACE(IN1, IN2, L, P) */
          if (p < 1 || p > n) {
            pieces[0] = in1, lengths[0] = n, k = 1;
          } else {
            const int gone = l < 0 ? 0 : l < n - p + 1 ? l : n - p + 1;
            pieces[0] = in1, lengths[0] = p - 1, pieces[1] = in2, lengths[1] = m, pieces[2] = in1 + p - 1 + gone,
            lengths[2] = n - (p - 1) - gone, k = 3;
          }
          model(want, 255, pieces, lengths, k);
          CHECK_TEXT(REPLACE_STRING(d, in1, in2, l, p), want);
          REPLACE_STRING(d1, in1, in2, l, p);

          /* INSERT(IN1, IN2, P), LEFT and RIGHT (L only) */
          if (l == 0) {
            if (p < 0 || p > n) {
              pieces[0] = in1, lengths[0] = n, k = 1;
            } else {
              pieces[0] = in1, lengths[0] = p, pieces[1] = in2, lengths[1] = m, pieces[2] = in1 + p,
              lengths[2] = n - p, k = 3;
            }
            model(want, 255, pieces, lengths, k);
            CHECK_TEXT(INSERT_STRING(d, in1, in2, p), want);
            INSERT_STRING(d4, in1, in2, p);
          }
          if (p == 0) {
            k = l < 0 ? 0 : l < n ? l : n;
            pieces[0] = in1, lengths[0] = k;
            model(want, 255, pieces, lengths, 1);
            CHECK_TEXT(LEFT_STRING(d, in1, l), want);
            pieces[0] = in1 + n - k;
            model(want, 255, pieces, lengths, 1);
            CHECK_TEXT(RIGHT_STRING(d, in1, l), want);
            RIGHT_STRING(d4, in1, l);
          }
          free(in1);
          free(in2);
        }
  {
    /* The result may be an input. */
    STRING s = "ABC", t;
    char small[5] = "ABCD";
    CONCAT_STRING(s, 2, ((const char* const[]){s, s}));
    if (strcmp(s, "ABCABC") != 0) FAIL("CONCAT(s, s) gives %s", s);
    INSERT_STRING(s, s, s, 2);
    if (strcmp(s, "ABABCABCCABC") != 0) FAIL("INSERT(s, s, 2) gives %s", s);
    DELETE_STRING(s, s, 3, 1);
    if (strcmp(s, "BCABCCABC") != 0) FAIL("DELETE(s, 3, 1) gives %s", s);
    REPLACE_STRING(s, s, s, 1, 9);
    if (strcmp(s, "BCABCCABBCABCCABC") != 0) FAIL("REPLACE(s, s, 1, 9) gives %s", s);
    RIGHT_STRING(s, s, 2);
    if (strcmp(s, "BC") != 0) FAIL("RIGHT(s, 2) gives %s", s);
    CONCAT_STRING(small, 2, ((const char* const[]){small, "EFGH"}));
    if (strcmp(small, "ABCD") != 0) FAIL("CONCAT into STRING(4) gives %s", small);
    /* 255 characters and the terminator: a full text stays whole, a longer one is cut. */
    memset(t, 'x', 255);
    t[255] = 0;
    CONCAT_STRING(s, 2, ((const char* const[]){t, "y"}));
    if (LEN_STRING(s) != 255 || s[254] != 'x') FAIL("CONCAT past 255 characters");
    if (FIND_STRING(t, "xy") != 0 || FIND_STRING("ABCBC", "BC") != 2 || FIND_STRING("ABC", "") != 0)
      FAIL("FIND");
  }
}

/* AND, OR and XOR, which ST writes as operators, take any count of inputs
 * for the other languages' calls, bit by bit. */
static void check_logic(void) {
  static const WORD words[] = {0xFFF0, 0xFF0F, 0xF0FF};
  static const BOOL bools[] = {1, 1, 0, 1};
  if (AND_WORD(3, words) != 0xF000 || OR_WORD(2, words) != 0xFFFF || XOR_WORD(3, words) != 0xF000)
    FAIL("AND, OR or XOR of three WORDs");
  if (AND_BOOL(2, bools) != 1 || AND_BOOL(4, bools) != 0 || OR_BOOL(4, bools) != 1 || XOR_BOOL(4, bools) != 1)
    FAIL("AND, OR or XOR of BOOLs");
}

int main(void) {
  static const MathCase math[] = {
      {"SQRT", SQRT_LREAL, SQRT_REAL, sqrt, sqrtf, 1e-300, 1e300, 1},
      {"LN", LN_LREAL, LN_REAL, log, logf, 1e-300, 1e300, 4},
      {"LOG", LOG_LREAL, LOG_REAL, log10, log10f, 1e-300, 1e300, 4},
      {"EXP", EXP_LREAL, EXP_REAL, exp, expf, -700, 700, 4},
      {"SIN", SIN_LREAL, SIN_REAL, sin, sinf, -1e5, 1e5, 4},
      {"COS", COS_LREAL, COS_REAL, cos, cosf, -1e5, 1e5, 4},
      {"TAN", TAN_LREAL, TAN_REAL, tan, tanf, -1e5, 1e5, 4},
      {"ASIN", ASIN_LREAL, ASIN_REAL, asin, asinf, -1, 1, 4},
      {"ACOS", ACOS_LREAL, ACOS_REAL, acos, acosf, -1, 1, 4},
      {"ATAN", ATAN_LREAL, ATAN_REAL, atan, atanf, -1e10, 1e10, 4},
      {"ATAN near 0", ATAN_LREAL, ATAN_REAL, atan, atanf, 1e-10, 1, 4},
  };
  size_t i;
  for (i = 0; i < sizeof math / sizeof math[0]; ++i) check_math(&math[i]);
  check_domains();
  check_real_texts();
  check_time_texts();
  check_strings();
  check_logic();
  return failures != 0;
}
