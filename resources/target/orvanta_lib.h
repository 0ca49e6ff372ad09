/* Orvanta run-time library: the C names the generated application code uses.
 * The target has no C library; gcc's freestanding <stddef.h> and <stdint.h>
 * are all this header needs, and the firmware provides memcpy, memset and the
 * 64-bit division helpers. The header also compiles on a hosted compiler. */
#ifndef ORVANTA_LIB_H
#define ORVANTA_LIB_H

#include <stddef.h>
#include <stdint.h>

/* ---- elementary types ---- */
typedef uint8_t BOOL;
typedef int8_t SINT;
typedef int16_t INT;
typedef int32_t DINT;
typedef int64_t LINT;
typedef uint8_t USINT;
typedef uint16_t UINT;
typedef uint32_t UDINT;
typedef uint64_t ULINT;
typedef float REAL;
typedef double LREAL;
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t LWORD;

/* Times and dates are microseconds. */
typedef int64_t IEC_TIMESPEC;
typedef IEC_TIMESPEC TIME;
typedef IEC_TIMESPEC DATE;
typedef IEC_TIMESPEC TOD;
typedef IEC_TIMESPEC DT;
#define IEC_TM_1DAY ((IEC_TIMESPEC)86400000000LL)

/* A STRING is a zero-terminated text of at most 255 characters. */
#define __IEC_STRING_SIZE 256
typedef char STRING[__IEC_STRING_SIZE];
typedef uint16_t WSTRING[__IEC_STRING_SIZE];

typedef BOOL __IEC_BOOL_t;
typedef SINT __IEC_SINT_t;
typedef INT __IEC_INT_t;
typedef DINT __IEC_DINT_t;
typedef LINT __IEC_LINT_t;
typedef USINT __IEC_USINT_t;
typedef UINT __IEC_UINT_t;
typedef UDINT __IEC_UDINT_t;
typedef ULINT __IEC_ULINT_t;
typedef REAL __IEC_REAL_t;
typedef LREAL __IEC_LREAL_t;
typedef BYTE __IEC_BYTE_t;
typedef WORD __IEC_WORD_t;
typedef DWORD __IEC_DWORD_t;
typedef LWORD __IEC_LWORD_t;
typedef TIME __IEC_TIME_t;
typedef DATE __IEC_DATE_t;
typedef TOD __IEC_TOD_t;
typedef DT __IEC_DT_t;
typedef STRING __IEC_STRING_t;
typedef WSTRING __IEC_WSTRING_t;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

/* ---- default values ---- */
#define __INIT_BOOL 0
#define __INIT_SINT 0
#define __INIT_INT 0
#define __INIT_DINT 0
#define __INIT_LINT 0
#define __INIT_USINT 0
#define __INIT_UINT 0
#define __INIT_UDINT 0
#define __INIT_ULINT 0
#define __INIT_REAL 0.0f
#define __INIT_LREAL 0.0
#define __INIT_BYTE 0
#define __INIT_WORD 0
#define __INIT_DWORD 0
#define __INIT_LWORD 0
#define __INIT_TIME 0
#define __INIT_DATE 0
#define __INIT_TOD 0
#define __INIT_DT 0
#define __INIT_STRING ""
#define __INIT_WSTRING {0}

/* ---- generic parameters ---- */
typedef struct {
  void* p_ref;
  size_t p_size;
} __ANY_VAR;
/* A generic in-out parameter is declared by its class's name. */
typedef __ANY_VAR __IEC_ANY_t;
typedef __ANY_VAR __IEC_ANY_DERIVED_t;
typedef __ANY_VAR __IEC_ANY_ELEMENTARY_t;
typedef __ANY_VAR __IEC_ANY_MAGNITUDE_t;
typedef __ANY_VAR __IEC_ANY_NUM_t;
typedef __ANY_VAR __IEC_ANY_REAL_t;
typedef __ANY_VAR __IEC_ANY_INT_t;
typedef __ANY_VAR __IEC_ANY_BIT_t;
typedef __ANY_VAR __IEC_ANY_STRING_t;
typedef __ANY_VAR __IEC_ANY_DATE_t;
typedef __ANY_VAR __IEC_ANY_TIME_t;

/* ---- retain handling ----
 * Cold restart initialises everything, a warm one keeps RETAIN variables:
 * rtf_NonRetain < rtf_None < rtf_Retain. */
typedef enum { rtf_NonRetain = 0, rtf_None = 1, rtf_Retain = 2 } retainFlag_t;

/* ---- what the firmware provides ---- */
extern volatile uint8_t __cold_restart_flag;
extern volatile IEC_TIMESPEC __section_time;
extern uint8_t __p_raw_io_data[];
void* memcpy(void* dest, const void* src, size_t n);
void* memset(void* dest, int c, size_t n);

/* ---- what the library provides for the generated expressions ---- */
/* REAL MOD and ** of the generated code, NaN where there is no real result.
 * fmod is exact; pow of a whole exponent is the exact power rounded once
 * (but for results below the normal range, rounded twice), of any other
 * exponent within a few units in the last place. */
double fmod(double x, double y);
double pow(double x, double y);
/* ** of a real base and a LINT or ULINT exponent, its parity kept. */
double __orv_pow_lint(double x, LINT n);
double __orv_pow_ulint(double x, ULINT n);

#define IS_COLD_RESTART() (__cold_restart_flag != 0)

/* ---- what the library provides ---- */
/* Hands the firmware the resource's data object, where the exported
 * (addressed) variables live. */
void link__exported_vars(void* resourceData);
/* The data object last linked, or null. */
void* orv_exported_vars(void);
/* The image's entry: clears the application's RAM on a cold restart and
 * initialises the resource. */
void orv_app_startup(void);

/* ---- declarations ----
 * Every type a declaration names is __IEC_<type>_t: the elementary types
 * above, the instance structures of the POUs and the user types. A STRING of
 * length n is a zero-terminated text in n + 1 bytes; a string literal is one
 * too, so both copy alike. */
#define __DECLARE_VAR(type, name) __IEC_##type##_t name;
#define __DECLARE_STRING(name, len) char name[(len) + 1]
#define __DECLARE_VECTOR(type, name, count) __IEC_##type##_t name[count]
#define __DECLARE_ANY_VAR(name) __ANY_VAR name;
#define __DECLARE_INOUT_VAR(type, name) __IEC_##type##_t* name;
#define __DECLARE_INOUT_VECTOR(type, name) __IEC_##type##_t* name;
/* An in-out array is the address of the whole array, as a FUNCTION takes it. */
#define __DECLARE_INOUT_ARRAY(type, name, count) __IEC_##type##_t (*name)[count];

/* ---- subscripts ----
 * A subscript the body computes is checked against its dimension where it is
 * used: __INDEX(index, lower bound, length, ST line) is the element's place
 * from the array's start, after one unsigned compare of the index's distance
 * from the lower bound with the length (__INDEX64 for 64-bit indexes). An
 * index outside the range reaches no memory: the fault is reported with the
 * POU's C function and the line of its ST body, and the program stops. On
 * the device that stops the application; a hosted build first hands the
 * report to __orv_index_fault_hook, when one is set (a test's, which may
 * leave by longjmp), then traps; there the report is the header's own, so
 * that the generated C needs nothing more. Literal subscripts the build
 * checks. */
#if defined(__arm__)
/* The run-time library's: a name of the image's own, which the link map
 * holds (a static one in a unit's cold section would be missing there). */
__attribute__((cold, noreturn)) void __orv_index_fault(const char* pou, uint32_t line);
#else
/* Weak, so that every unit may hold it and the program has one. */
__attribute__((weak)) void (*__orv_index_fault_hook)(const char* pou, uint32_t line);
__attribute__((cold, noinline, noreturn, unused)) static void __orv_index_fault(const char* pou, uint32_t line) {
  if (__orv_index_fault_hook) __orv_index_fault_hook(pou, line);
  __builtin_trap();
}
#endif
__attribute__((always_inline)) static inline uint32_t __orv_index(uint32_t offset, uint32_t length, const char* pou,
                                                                  uint32_t line) {
  if (__builtin_expect(offset >= length, 0)) __orv_index_fault(pou, line);
  return offset;
}
__attribute__((always_inline)) static inline uint64_t __orv_index64(uint64_t offset, uint64_t length,
                                                                    const char* pou, uint32_t line) {
  if (__builtin_expect(offset >= length, 0)) __orv_index_fault(pou, line);
  return offset;
}
#define __INDEX(i, low, len, line) __orv_index((uint32_t)(i) - (uint32_t)(low), (len), __func__, (line))
#define __INDEX64(i, low, len, line) __orv_index64((uint64_t)(i) - (uint64_t)(low), (len), __func__, (line))

/* ---- initialisers ---- */
#define __INIT_VAR(type, target, value) ((target) = (value));
#define __INIT_USER_VAR(target, value) ((target) = (value));
#define __INIT_INOUT_VAR(target) ((target) = 0);
#define __INIT_ANY_VAR(target) ((target).p_ref = 0, (target).p_size = 0);
#define __INIT_DEF_VAR_STRING(target, max) (((char*)(target))[0] = 0);
/* The text's length is checked against the maximum when the code is made. */
#define __INIT_VAR_STRING(target, text, len, max) (memcpy((char*)(target), (text), (size_t)(len)), ((char*)(target))[(len)] = 0);
/* Every default value above is all zero bytes, whatever the element type. */
#define __INIT_VECTOR(type, target, count) memset((target), 0, sizeof((target)[0]) * (size_t)(count));

/* Bounded by the destination's own size. */
#define __SAFE_COPY_STRING(dest, src)                                               \
  do {                                                                              \
    size_t __orv_n = 0;                                                             \
    char* __orv_d = (char*)(dest);                                                  \
    const char* __orv_s = (const char*)(src);                                       \
    while (__orv_n + 1 < sizeof(*(dest)) && __orv_s[__orv_n] != 0) {                \
      __orv_d[__orv_n] = __orv_s[__orv_n];                                          \
      ++__orv_n;                                                                    \
    }                                                                               \
    __orv_d[__orv_n] = 0;                                                           \
  } while (0)

/* A WSTRING is a text of UTF-16 code units up to a zero one, at most 255 of
 * them; a literal is an array of its units, the zero last. A copy is bounded
 * by the destination's own size. */
#define __INIT_DEF_VAR_WSTRING(target) (((uint16_t*)(target))[0] = 0);
#define __INIT_VAR_WSTRING(target, text) __orv_wstr_copy((uint16_t*)(target), sizeof(target) / sizeof(uint16_t), (text));
#define __SAFE_COPY_WSTRING(dest, src) \
  __orv_wstr_copy((uint16_t*)(dest), sizeof(*(dest)) / sizeof(uint16_t), (const uint16_t*)(src))

/* ==== The standard functions ====
 * The type variants of the IEC_Standard library's functions: a call of a
 * generic function names its variant by "_" and the argument's type (ABS_INT)
 * or by a "_TO_" conversion (TRUNC_REAL_TO_INT). Everything here is static
 * inline: an image carries only the variants its application calls, and the
 * simple ones cost what the same C written by hand costs. The target has no C
 * library, so the mathematical functions and the texts of values are our own.
 * Rules a user can see (the README's table repeats them):
 *  - integer arithmetic wraps; DIV and MOD by 0 give 0, the smallest signed
 *    value DIV -1 gives itself and MOD -1 gives 0; the operators '/' and MOD
 *    of the generated code follow the same rule through these variants;
 *  - REAL/LREAL to an integer rounds to nearest, a tie away from zero, and a
 *    value beyond the type's range gives the type's limit (NaN gives 0);
 *  - integers narrowed keep their low-order bits;
 *  - TIME and TOD count as milliseconds when they meet a number, DATE and DT
 *    as seconds since 2000-01-01;
 *  - a STRING result is cut to its destination; positions count from 1, and a
 *    position or length outside the text gives an empty or unchanged text. */

#define __ORV_INLINE static inline

/* The elementary types each generic class stands for. */
#define __ORV_SIGNED_TYPES(X) X(SINT) X(INT) X(DINT) X(LINT)
#define __ORV_UNSIGNED_TYPES(X) X(USINT) X(UINT) X(UDINT) X(ULINT)
#define __ORV_INT_TYPES(X) __ORV_SIGNED_TYPES(X) __ORV_UNSIGNED_TYPES(X)
#define __ORV_REAL_TYPES(X) X(REAL) X(LREAL)
#define __ORV_NUM_TYPES(X) __ORV_INT_TYPES(X) __ORV_REAL_TYPES(X)
#define __ORV_WORD_TYPES(X) X(BYTE) X(WORD) X(DWORD) X(LWORD)
#define __ORV_DATE_TYPES(X) X(DATE) X(TOD) X(DT)
/* Every type whose values C compares and copies as numbers. */
#define __ORV_SCALAR_TYPES(X) X(BOOL) __ORV_NUM_TYPES(X) __ORV_WORD_TYPES(X) X(TIME) __ORV_DATE_TYPES(X)

/* Arithmetic that wraps is unsigned arithmetic of at least int's width. */
typedef uint32_t __orv_w_SINT;
typedef uint32_t __orv_w_INT;
typedef uint32_t __orv_w_DINT;
typedef uint64_t __orv_w_LINT;
typedef uint32_t __orv_w_USINT;
typedef uint32_t __orv_w_UINT;
typedef uint32_t __orv_w_UDINT;
typedef uint64_t __orv_w_ULINT;
typedef uint32_t __orv_w_BYTE;
typedef uint32_t __orv_w_WORD;
typedef uint32_t __orv_w_DWORD;
typedef uint64_t __orv_w_LWORD;

#define __ORV_BITS_SINT 8
#define __ORV_BITS_INT 16
#define __ORV_BITS_DINT 32
#define __ORV_BITS_LINT 64
#define __ORV_BITS_USINT 8
#define __ORV_BITS_UINT 16
#define __ORV_BITS_UDINT 32
#define __ORV_BITS_ULINT 64
#define __ORV_BITS_BYTE 8
#define __ORV_BITS_WORD 16
#define __ORV_BITS_DWORD 32
#define __ORV_BITS_LWORD 64

#define __ORV_MIN_SINT (-128)
#define __ORV_MAX_SINT 127
#define __ORV_MIN_INT (-32768)
#define __ORV_MAX_INT 32767
#define __ORV_MIN_DINT (-2147483647 - 1)
#define __ORV_MAX_DINT 2147483647
#define __ORV_MIN_LINT (-9223372036854775807LL - 1)
#define __ORV_MAX_LINT 9223372036854775807LL
#define __ORV_MAX_USINT 255u
#define __ORV_MAX_UINT 65535u
#define __ORV_MAX_UDINT 4294967295u
#define __ORV_MAX_ULINT 18446744073709551615ull
#define __ORV_MAX_BYTE 255u
#define __ORV_MAX_WORD 65535u
#define __ORV_MAX_DWORD 4294967295u
#define __ORV_MAX_LWORD 18446744073709551615ull

#define __ORV_CAT(a, b) __ORV_CAT_(a, b)
#define __ORV_CAT_(a, b) a##b
/* The number of a macro's arguments (1 to 6), to tell a call that hands a
 * STRING destination from one that does not. */
#define __ORV_NARGS(...) __ORV_NARGS_(__VA_ARGS__, 6, 5, 4, 3, 2, 1, 0)
#define __ORV_NARGS_(a1, a2, a3, a4, a5, a6, n, ...) n

#define __ORV_US_PER_MS 1000LL
#define __ORV_US_PER_S 1000000LL

/* ==== Arithmetic ====
 * The extensible functions (ADD, MUL, AND, OR, XOR, MAX, MIN, MUX, GT, GE,
 * EQ, LE, LT, CONCAT) take their repeated inputs as one array after their
 * count, N of them (at least the declared ones): a call names as many as it
 * gives, ADD_INT(3, ((const INT[]){a, b, c})), the array in parentheses where
 * the function is a macro. They are computed from the first input on, as IEC
 * orders them. */

#define __ORV_ARITH_COMMON(T)                                                             \
  __ORV_INLINE T ADD_##T(DINT N, const T* IN) {                                           \
    __orv_w_##T r = (__orv_w_##T)IN[0];                                                   \
    DINT i;                                                                               \
    for (i = 1; i < N; ++i) r = (__orv_w_##T)(r + (__orv_w_##T)IN[i]);                   \
    return (T)r;                                                                          \
  }                                                                                       \
  __ORV_INLINE T SUB_##T(T IN1, T IN2) { return (T)((__orv_w_##T)IN1 - (__orv_w_##T)IN2); } \
  __ORV_INLINE T MUL_##T(DINT N, const T* IN) {                                           \
    __orv_w_##T r = (__orv_w_##T)IN[0];                                                   \
    DINT i;                                                                               \
    for (i = 1; i < N; ++i) r = (__orv_w_##T)(r * (__orv_w_##T)IN[i]);                   \
    return (T)r;                                                                          \
  }
#define __ORV_ARITH_SIGNED(T)                                                              \
  __ORV_ARITH_COMMON(T)                                                                    \
  /* -1 apart: the type's smallest value divided by -1 has no quotient in the type. */    \
  __ORV_INLINE T DIV_##T(T IN1, T IN2) {                                                   \
    return IN2 == 0 ? (T)0 : IN2 == -1 ? (T)(0 - (__orv_w_##T)IN1) : (T)(IN1 / IN2);      \
  }                                                                                        \
  __ORV_INLINE T MOD_##T(T IN1, T IN2) { return IN2 == 0 || IN2 == -1 ? (T)0 : (T)(IN1 % IN2); } \
  __ORV_INLINE T ABS_##T(T IN) { return IN < 0 ? (T)(0 - (__orv_w_##T)IN) : IN; }
#define __ORV_ARITH_UNSIGNED(T)                                                           \
  __ORV_ARITH_COMMON(T)                                                                   \
  __ORV_INLINE T DIV_##T(T IN1, T IN2) { return IN2 == 0 ? (T)0 : (T)(IN1 / IN2); }        \
  __ORV_INLINE T MOD_##T(T IN1, T IN2) { return IN2 == 0 ? (T)0 : (T)(IN1 % IN2); }        \
  __ORV_INLINE T ABS_##T(T IN) { return IN; }
__ORV_SIGNED_TYPES(__ORV_ARITH_SIGNED)
__ORV_UNSIGNED_TYPES(__ORV_ARITH_UNSIGNED)
/* A bit string's arithmetic is its unsigned integer's, as the operators
 * compute it. */
#define __ORV_ARITH_BITS(T)                                                               \
  __ORV_ARITH_COMMON(T)                                                                   \
  __ORV_INLINE T DIV_##T(T IN1, T IN2) { return IN2 == 0 ? (T)0 : (T)(IN1 / IN2); }        \
  __ORV_INLINE T MOD_##T(T IN1, T IN2) { return IN2 == 0 ? (T)0 : (T)(IN1 % IN2); }
__ORV_WORD_TYPES(__ORV_ARITH_BITS)

/* REAL division follows IEEE, as the '/' operator does: x / 0 is an infinity.
 * Each step of a sum or product is rounded to the type. */
#define __ORV_ARITH_REAL(T)                                 \
  __ORV_INLINE T ADD_##T(DINT N, const T* IN) {             \
    T r = IN[0];                                            \
    DINT i;                                                 \
    for (i = 1; i < N; ++i) r = (T)(r + IN[i]);             \
    return r;                                               \
  }                                                         \
  __ORV_INLINE T MUL_##T(DINT N, const T* IN) {             \
    T r = IN[0];                                            \
    DINT i;                                                 \
    for (i = 1; i < N; ++i) r = (T)(r * IN[i]);             \
    return r;                                               \
  }                                                         \
  __ORV_INLINE T SUB_##T(T IN1, T IN2) { return IN1 - IN2; } \
  __ORV_INLINE T DIV_##T(T IN1, T IN2) { return IN1 / IN2; }
__ORV_REAL_TYPES(__ORV_ARITH_REAL)
__ORV_INLINE REAL ABS_REAL(REAL IN) { return __builtin_fabsf(IN); }
__ORV_INLINE LREAL ABS_LREAL(LREAL IN) { return __builtin_fabs(IN); }

/* ADD and SUB of durations are ADD_TIME and SUB_TIME below. */

#define __ORV_MOVE(T) \
  __ORV_INLINE T MOVE_##T(T IN) { return IN; }
__ORV_SCALAR_TYPES(__ORV_MOVE)

/* ==== Mathematical functions ====
 * LREAL computes in double. REAL computes the same in double and rounds once
 * at the end, so that its result is within one unit in the last place; the
 * core has no floating-point unit, and the soft-float helpers are the
 * firmware's either way. SQRT is correctly rounded; the others keep within a
 * few units in the last place for arguments where the C library's do (sine,
 * cosine and tangent lose accuracy beyond about 10^6, where pi/2 is taken in
 * three parts only). An argument outside the domain gives NaN, never a trap. */

typedef union {
  double d;
  uint64_t u;
} __orv_dbits;

__ORV_INLINE double __orv_from_bits(uint64_t u) {
  __orv_dbits b;
  b.u = u;
  return b.d;
}
__ORV_INLINE uint64_t __orv_bits_of(double d) {
  __orv_dbits b;
  b.d = d;
  return b.u;
}
#define __ORV_NAN __orv_from_bits(0x7FF8000000000000ull)
#define __ORV_INF __orv_from_bits(0x7FF0000000000000ull)

/* x * 2^n with one rounding, also into the subnormal range. */
__ORV_INLINE double __orv_ldexp(double x, int n) {
  if (n > 1023) {
    x *= 0x1p1023;
    n -= 1023;
    if (n > 1023) {
      x *= 0x1p1023;
      n -= 1023;
      if (n > 1023) n = 1023;
    }
  } else if (n < -1022) {
    x *= 0x1p-1022 * 0x1p53;
    n += 1022 - 53;
    if (n < -1022) {
      x *= 0x1p-1022 * 0x1p53;
      n += 1022 - 53;
      if (n < -1022) n = -1022;
    }
  }
  return x * __orv_from_bits((uint64_t)(0x3FF + n) << 52);
}

/* Digit by digit on the integer significand: exact, and rounded to nearest
 * even from the remainder, with no floating-point operation at all. */
__ORV_INLINE double __orv_sqrt(double x) {
  uint64_t bits = __orv_bits_of(x), m, q = 0, r = 0, t, mant;
  int e, i;
  if (x != x || x == 0.0) return x;
  if (x < 0.0) return __ORV_NAN;
  e = (int)((bits >> 52) & 0x7FF);
  if (e == 0x7FF) return x;
  m = bits & 0xFFFFFFFFFFFFFull;
  if (e == 0) {
    e = 1;
    while (!(m & (1ull << 52))) {
      m <<= 1;
      --e;
    }
  } else {
    m |= 1ull << 52;
  }
  e -= 1023; /* x = m * 2^(e - 52) */
  if (e & 1) {
    m <<= 1;
    --e;
  }
  /* The root of m * 2^56: 55 bits, two beyond the significand. */
  for (i = 54; i >= 0; --i) {
    const int pos = 2 * i - 56;
    r = (r << 2) | (pos >= 0 ? (m >> pos) & 3u : 0u);
    t = (q << 2) | 1u;
    q <<= 1;
    if (r >= t) {
      r -= t;
      q |= 1u;
    }
  }
  mant = q >> 2;
  if (((q >> 1) & 1u) && ((q & 1u) || r != 0 || (mant & 1u))) ++mant;
  if (mant >> 53) {
    mant >>= 1;
    e += 2;
  }
  return __orv_from_bits(((uint64_t)(e / 2 + 1023) << 52) | (mant & 0xFFFFFFFFFFFFFull));
}

#define __ORV_LN2_HI 0x1.62e42feep-1
#define __ORV_LN2_LO 0x1.a39ef35793c76p-33
#define __ORV_INV_LN2 0x1.71547652b82fep+0

__ORV_INLINE double __orv_exp(double x) {
  double hi, lo, r, c, z, p;
  int k;
  if (x != x) return x;
  if (x > 709.782712893384) return __ORV_INF;
  if (x < -745.1332191019412) return 0.0;
  if (x > -0x1p-54 && x < 0x1p-54) return 1.0 + x;
  k = (int)(x * __ORV_INV_LN2 + (x < 0 ? -0.5 : 0.5));
  hi = x - k * __ORV_LN2_HI; /* exact */
  lo = k * __ORV_LN2_LO;
  r = hi - lo; /* |r| <= ln2/2 */
  c = (hi - r) - lo;
  z = r * r;
  p = 1.0 / 2 + r * (1.0 / 6 + r * (1.0 / 24 + r * (1.0 / 120 + r * (1.0 / 720 + r * (1.0 / 5040 +
      r * (1.0 / 40320 + r * (1.0 / 362880 + r * (1.0 / 3628800 + r * (1.0 / 39916800 +
      r * (1.0 / 479001600 + r * (1.0 / 6227020800.0)))))))))));
  return __orv_ldexp(1.0 + (r + (c + c * r + z * p)), k);
}

/* log(1 + f) = f - f^2/2 + s (f^2/2 + R), s = f / (2 + f), with R the series
 * of 2 atanh(s) past its first term: the rounding stays in the small terms. */
__ORV_INLINE double __orv_log(double x) {
  uint64_t bits = __orv_bits_of(x);
  double m, f, s, z, R, hfsq, dk;
  int k = 0;
  if (x != x) return x;
  if (x < 0.0) return __ORV_NAN;
  if (x == 0.0) return -__ORV_INF;
  if ((bits >> 52) == 0x7FF) return x;
  if ((bits >> 52) == 0) {
    x *= 0x1p54;
    bits = __orv_bits_of(x);
    k = -54;
  }
  k += (int)(bits >> 52) - 1023;
  m = __orv_from_bits((bits & 0xFFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
  if (m > 0x1.6a09e667f3bcdp+0) {
    m *= 0.5;
    ++k;
  }
  f = m - 1.0;
  s = f / (2.0 + f);
  z = s * s;
  R = z * (2.0 / 3 + z * (2.0 / 5 + z * (2.0 / 7 + z * (2.0 / 9 + z * (2.0 / 11 + z * (2.0 / 13 +
      z * (2.0 / 15 + z * (2.0 / 17 + z * (2.0 / 19 + z * (2.0 / 21 + z * (2.0 / 23)))))))))));
  hfsq = 0.5 * f * f;
  dk = (double)k;
  return dk * __ORV_LN2_HI - ((hfsq - (s * (hfsq + R) + dk * __ORV_LN2_LO)) - f);
}

__ORV_INLINE double __orv_log10(double x) {
  const double l = __orv_log(x);
  return l * 0x1.bcb7b1526e50ep-2 + l * 0x1.95355baaafad3p-57;
}

/* x = n pi/2 + (*hi + *lo), |*hi| <= pi/4 or about; the quadrant n mod 4. */
__ORV_INLINE int __orv_rem_pio2(double x, double* hi, double* lo) {
  double n, a, w, r, c, t;
  if (x > -0x1.921fb54442d18p-1 && x < 0x1.921fb54442d18p-1) {
    *hi = x;
    *lo = 0.0;
    return 0;
  }
  n = x * 0x1.45f306dc9c883p-1;
  n = (double)(int64_t)(n + (n < 0 ? -0.5 : 0.5));
  a = x - n * 0x1.921fb544p+0;
  w = n * 0x1.0b4611a6p-34;
  r = a - w;
  c = (a - r) - w;
  t = c - n * 0x1.3198a2e037073p-69;
  *hi = r + t;
  *lo = t - (*hi - r);
  return (int)((int64_t)n & 3);
}

__ORV_INLINE double __orv_sin_kernel(double y, double lo) {
  const double z = y * y;
  const double s = -1.0 / 6 + z * (1.0 / 120 + z * (-1.0 / 5040 + z * (1.0 / 362880 + z * (-1.0 / 39916800 +
                   z * (1.0 / 6227020800.0 + z * (-1.0 / 1307674368000.0 + z * (1.0 / 355687428096000.0)))))));
  return y + (y * z * s + lo * (1.0 - 0.5 * z));
}

__ORV_INLINE double __orv_cos_kernel(double y, double lo) {
  const double z = y * y;
  const double c = 1.0 / 24 + z * (-1.0 / 720 + z * (1.0 / 40320 + z * (-1.0 / 3628800 + z * (1.0 / 479001600 +
                   z * (-1.0 / 87178291200.0 + z * (1.0 / 20922789888000.0 + z * (-1.0 / 6402373705728000.0)))))));
  return 1.0 - (0.5 * z - (z * z * c - y * lo));
}

__ORV_INLINE double __orv_sin(double x) {
  double y, lo;
  int n;
  if (x > -0x1p-27 && x < 0x1p-27) return x;
  if (x - x != 0.0) return __ORV_NAN; /* infinite or NaN */
  n = __orv_rem_pio2(x, &y, &lo);
  switch (n) {
    case 0: return __orv_sin_kernel(y, lo);
    case 1: return __orv_cos_kernel(y, lo);
    case 2: return -__orv_sin_kernel(y, lo);
    default: return -__orv_cos_kernel(y, lo);
  }
}

__ORV_INLINE double __orv_cos(double x) {
  double y, lo;
  int n;
  if (x - x != 0.0) return __ORV_NAN;
  n = __orv_rem_pio2(x, &y, &lo);
  switch (n) {
    case 0: return __orv_cos_kernel(y, lo);
    case 1: return -__orv_sin_kernel(y, lo);
    case 2: return -__orv_cos_kernel(y, lo);
    default: return __orv_sin_kernel(y, lo);
  }
}

__ORV_INLINE double __orv_tan(double x) {
  double y, lo, s, c;
  int n;
  if (x > -0x1p-27 && x < 0x1p-27) return x;
  if (x - x != 0.0) return __ORV_NAN;
  n = __orv_rem_pio2(x, &y, &lo);
  s = __orv_sin_kernel(y, lo);
  c = __orv_cos_kernel(y, lo);
  return (n & 1) ? -c / s : s / c;
}

/* atan on |t| <= tan(pi/16): t - t^3/3 + t^5/5 - ... */
__ORV_INLINE double __orv_atan_kernel(double t) {
  const double z = t * t;
  const double p = -1.0 / 3 + z * (1.0 / 5 + z * (-1.0 / 7 + z * (1.0 / 9 + z * (-1.0 / 11 + z * (1.0 / 13 +
                   z * (-1.0 / 15 + z * (1.0 / 17 + z * (-1.0 / 19 + z * (1.0 / 21 + z * (-1.0 / 23 + z * (1.0 / 25)))))))))));
  return t + t * z * p;
}

/* atan of 0 <= a <= 1, moved next to 0 through atan(c) + atan((a - c) / (1 + a c)). */
__ORV_INLINE double __orv_atan_unit(double a) {
  if (a <= 0.198912367379658) return __orv_atan_kernel(a);
  if (a <= 0.6681786379192989) {
    const double c = 0x1.a827999fcef32p-2; /* tan(pi/8) */
    return 0x1.921fb54442d18p-2 + (__orv_atan_kernel((a - c) / (1.0 + a * c)) + 0x1.c398861b78b55p-59);
  }
  return 0x1.921fb54442d18p-1 + (__orv_atan_kernel((a - 1.0) / (a + 1.0)) + 0x1.1a62633145c07p-55);
}

__ORV_INLINE double __orv_atan(double x) {
  double a, r;
  if (x != x) return x;
  if (x > -0x1p-27 && x < 0x1p-27) return x;
  a = x < 0 ? -x : x;
  if (a <= 1.0) {
    r = __orv_atan_unit(a);
  } else if (a > 0x1p60) {
    r = 0x1.921fb54442d18p+0;
  } else {
    r = 0x1.921fb54442d18p+0 - (__orv_atan_unit(1.0 / a) - 0x1.1a62633145c07p-54);
  }
  return x < 0 ? -r : r;
}

/* asin on |x| <= 1/2 by its series. */
__ORV_INLINE double __orv_asin_kernel(double x) {
  static const double k[] = {0.16666666666666666,   0.075,                 0.044642857142857144,
                             0.030381944444444444,  0.022372159090909092,  0.017352764423076924,
                             0.01396484375,         0.011551800896139705,  0.009761609529194078,
                             0.008390335809616815,  0.0073125258735988454, 0.006447210311889649,
                             0.005740037670841924,  0.005153309682319905,  0.004660143486915096,
                             0.004240907093679363,  0.003880964558837669,  0.0035692053938259347,
                             0.003297059503473485,  0.0030578216492580306, 0.002846178401108942,
                             0.00265787063820729,   0.0024894486782468836, 0.002338091892111975,
                             0.0022014739737101384};
  const double z = x * x;
  double p = 0.0;
  int i;
  for (i = (int)(sizeof k / sizeof k[0]) - 1; i >= 0; --i) p = k[i] + z * p;
  return x + x * z * p;
}

/* For |x| > 1/2: asin |x| = pi/2 - 2 asin(sqrt((1 - |x|) / 2)), whose
 * argument is exact up to the root. */
__ORV_INLINE double __orv_asin(double x) {
  double a, s;
  if (x != x) return x;
  a = x < 0 ? -x : x;
  if (a > 1.0) return __ORV_NAN;
  if (a <= 0.5) return __orv_asin_kernel(x);
  s = __orv_sqrt((1.0 - a) * 0.5);
  a = 0x1.921fb54442d18p+0 - (2.0 * __orv_asin_kernel(s) - 0x1.1a62633145c07p-54);
  return x < 0 ? -a : a;
}

__ORV_INLINE double __orv_acos(double x) {
  double s;
  if (x != x) return x;
  if (x > 1.0 || x < -1.0) return __ORV_NAN;
  if (x >= -0.5 && x <= 0.5) return 0x1.921fb54442d18p+0 - (__orv_asin_kernel(x) - 0x1.1a62633145c07p-54);
  if (x > 0) return 2.0 * __orv_asin_kernel(__orv_sqrt((1.0 - x) * 0.5));
  s = __orv_sqrt((1.0 + x) * 0.5);
  return 0x1.921fb54442d18p+1 - (2.0 * __orv_asin_kernel(s) - 0x1.1a62633145c07p-53);
}

#define __ORV_MATH(NAME, CORE)                                             \
  __ORV_INLINE REAL NAME##_REAL(REAL IN) { return (REAL)CORE((double)IN); } \
  __ORV_INLINE LREAL NAME##_LREAL(LREAL IN) { return CORE(IN); }
__ORV_MATH(SQRT, __orv_sqrt)
__ORV_MATH(LN, __orv_log)
__ORV_MATH(LOG, __orv_log10)
__ORV_MATH(EXP, __orv_exp)
__ORV_MATH(SIN, __orv_sin)
__ORV_MATH(COS, __orv_cos)
__ORV_MATH(TAN, __orv_tan)
__ORV_MATH(ASIN, __orv_asin)
__ORV_MATH(ACOS, __orv_acos)
__ORV_MATH(ATAN, __orv_atan)

/* IN1 ** IN2, as the '**' operator computes it, in IN1's type. */
__ORV_INLINE REAL EXPT_REAL(REAL IN1, LREAL IN2) { return (REAL)pow((double)IN1, IN2); }
__ORV_INLINE LREAL EXPT_LREAL(LREAL IN1, LREAL IN2) { return pow(IN1, IN2); }
/* A 64-bit whole exponent is no LREAL: past 2^53 the LREAL nearest an odd
 * exponent is even, and a negative base's power would lose its sign. */
__ORV_INLINE REAL EXPT_REAL_LINT(REAL IN1, LINT IN2) { return (REAL)__orv_pow_lint((double)IN1, IN2); }
__ORV_INLINE LREAL EXPT_LREAL_LINT(LREAL IN1, LINT IN2) { return __orv_pow_lint(IN1, IN2); }
__ORV_INLINE REAL EXPT_REAL_ULINT(REAL IN1, ULINT IN2) { return (REAL)__orv_pow_ulint((double)IN1, IN2); }
__ORV_INLINE LREAL EXPT_LREAL_ULINT(LREAL IN1, ULINT IN2) { return __orv_pow_ulint(IN1, IN2); }
/* A whole base's power is computed in the base's type and wraps there as
 * its repeated products would. A negative exponent gives 1 / IN1 ** -IN2 as
 * the integer division does: 1 for 1, 1 or -1 for -1, 0 for every other
 * base (0 too, as a division by 0 gives 0). An unsigned 64-bit exponent
 * above LINT's values is read as the LINT of its bits. */
__ORV_INLINE uint64_t __orv_expt_bits(uint64_t base, uint64_t n) {
  uint64_t r = 1;
  while (n) {
    if (n & 1) r *= base;
    base *= base;
    n >>= 1;
  }
  return r;
}
#define __ORV_EXPT_SIGNED(T)                                                             \
  __ORV_INLINE T EXPT_##T(T IN1, LINT IN2) {                                             \
    if (IN2 < 0) return IN1 == 1 ? (T)1 : IN1 == -1 ? (T)((IN2 & 1) ? -1 : 1) : (T)0;    \
    return (T)__orv_expt_bits((uint64_t)(int64_t)IN1, (uint64_t)IN2);                    \
  }
#define __ORV_EXPT_UNSIGNED(T)                                                           \
  __ORV_INLINE T EXPT_##T(T IN1, LINT IN2) {                                             \
    if (IN2 < 0) return IN1 == 1 ? (T)1 : (T)0;                                          \
    return (T)__orv_expt_bits((uint64_t)IN1, (uint64_t)IN2);                             \
  }
__ORV_SIGNED_TYPES(__ORV_EXPT_SIGNED)
__ORV_UNSIGNED_TYPES(__ORV_EXPT_UNSIGNED)
__ORV_WORD_TYPES(__ORV_EXPT_UNSIGNED)
/* A real's MOD, as the operator computes it: the C library's fmod. */
__ORV_INLINE REAL MOD_REAL(REAL IN1, REAL IN2) { return (REAL)fmod((double)IN1, (double)IN2); }
__ORV_INLINE LREAL MOD_LREAL(LREAL IN1, LREAL IN2) { return fmod(IN1, IN2); }

/* ==== Bit strings ====
 * The shifts and rotations take any integer too (an untyped literal is one),
 * and treat a signed value as its bit pattern. A shift by N outside 0 to the
 * width, or a negative N, moves every bit out; a rotation counts N modulo the
 * width. */

#define __ORV_BITS(T)                                                                              \
  __ORV_INLINE T SHL_##T(T IN, DINT N) {                                                           \
    return N < 0 || N >= __ORV_BITS_##T ? (T)0 : (T)((__orv_w_##T)IN << N);                         \
  }                                                                                                \
  __ORV_INLINE T SHR_##T(T IN, DINT N) {                                                           \
    return N < 0 || N >= __ORV_BITS_##T ? (T)0 : (T)(((__orv_w_##T)IN & __ORV_MASK_##T) >> N);      \
  }                                                                                                \
  __ORV_INLINE T ROL_##T(T IN, DINT N) {                                                           \
    const __orv_w_##T v = (__orv_w_##T)IN & __ORV_MASK_##T;                                        \
    const int n = (int)((uint32_t)N % __ORV_BITS_##T);                                             \
    return n == 0 ? IN : (T)((v << n) | (v >> (__ORV_BITS_##T - n)));                              \
  }                                                                                                \
  __ORV_INLINE T ROR_##T(T IN, DINT N) {                                                           \
    const __orv_w_##T v = (__orv_w_##T)IN & __ORV_MASK_##T;                                        \
    const int n = (int)((uint32_t)N % __ORV_BITS_##T);                                             \
    return n == 0 ? IN : (T)((v >> n) | (v << (__ORV_BITS_##T - n)));                              \
  }                                                                                                \
  __ORV_LOGIC(T, AND, &)                                                                           \
  __ORV_LOGIC(T, OR, |)                                                                            \
  __ORV_LOGIC(T, XOR, ^)                                                                           \
  __ORV_INLINE T NOT_##T(T IN) { return (T)~IN; }
/* AND, OR and XOR of N inputs, bit by bit. */
#define __ORV_LOGIC(T, F, op)                       \
  __ORV_INLINE T F##_##T(DINT N, const T* IN) {     \
    T r = IN[0];                                    \
    DINT i;                                         \
    for (i = 1; i < N; ++i) r = (T)(r op IN[i]);    \
    return r;                                       \
  }
#define __ORV_MASK_SINT 0xFFu
#define __ORV_MASK_INT 0xFFFFu
#define __ORV_MASK_DINT 0xFFFFFFFFu
#define __ORV_MASK_LINT 0xFFFFFFFFFFFFFFFFull
#define __ORV_MASK_USINT 0xFFu
#define __ORV_MASK_UINT 0xFFFFu
#define __ORV_MASK_UDINT 0xFFFFFFFFu
#define __ORV_MASK_ULINT 0xFFFFFFFFFFFFFFFFull
#define __ORV_MASK_BYTE 0xFFu
#define __ORV_MASK_WORD 0xFFFFu
#define __ORV_MASK_DWORD 0xFFFFFFFFu
#define __ORV_MASK_LWORD 0xFFFFFFFFFFFFFFFFull
__ORV_WORD_TYPES(__ORV_BITS)
__ORV_INT_TYPES(__ORV_BITS)

/* A BOOL is one bit: shifted by 0 it stays, by more it is gone; rotated it stays. */
__ORV_INLINE BOOL SHL_BOOL(BOOL IN, DINT N) { return (BOOL)(N == 0 ? IN != 0 : 0); }
__ORV_INLINE BOOL SHR_BOOL(BOOL IN, DINT N) { return (BOOL)(N == 0 ? IN != 0 : 0); }
__ORV_INLINE BOOL ROL_BOOL(BOOL IN, DINT N) { (void)N; return (BOOL)(IN != 0); }
__ORV_INLINE BOOL ROR_BOOL(BOOL IN, DINT N) { (void)N; return (BOOL)(IN != 0); }
#define __ORV_LOGIC_BOOL(F, op)                                         \
  __ORV_INLINE BOOL F##_BOOL(DINT N, const BOOL* IN) {                  \
    BOOL r = (BOOL)(IN[0] != 0);                                        \
    DINT i;                                                             \
    for (i = 1; i < N; ++i) r = (BOOL)(r op (IN[i] != 0));              \
    return r;                                                           \
  }
__ORV_LOGIC_BOOL(AND, &)
__ORV_LOGIC_BOOL(OR, |)
__ORV_LOGIC_BOOL(XOR, ^)
__ORV_INLINE BOOL NOT_BOOL(BOOL IN) { return (BOOL)(IN == 0); }

/* ==== Selection and comparison ====
 * MUX chooses input K of its N inputs (from 0); a K outside them gives the
 * start value of the inputs' type, which the call passes after the last
 * input. K is taken as a LINT: one of 64 bits past the inputs is past them,
 * not the input its low 32 bits name. LIMIT is MIN(MAX(IN, MN), MX) as written, so that an MN above MX
 * gives MX. GT, GE, EQ, LE and LT hold when each input stands so to the
 * next. */

#define __ORV_SELECT(T)                                                                    \
  __ORV_INLINE T SEL_##T(BOOL G, T IN0, T IN1) { return G ? IN1 : IN0; }                   \
  __ORV_INLINE T MAX_##T(DINT N, const T* IN) {                                            \
    T r = IN[0];                                                                           \
    DINT i;                                                                                \
    for (i = 1; i < N; ++i)                                                                \
      if (IN[i] > r) r = IN[i];                                                            \
    return r;                                                                              \
  }                                                                                        \
  __ORV_INLINE T MIN_##T(DINT N, const T* IN) {                                            \
    T r = IN[0];                                                                           \
    DINT i;                                                                                \
    for (i = 1; i < N; ++i)                                                                \
      if (IN[i] < r) r = IN[i];                                                            \
    return r;                                                                              \
  }                                                                                        \
  __ORV_INLINE T LIMIT_##T(T MN, T IN, T MX) {                                           \
    const T m = MN > IN ? MN : IN;                                                         \
    return MX < m ? MX : m;                                                                \
  }                                                                                        \
  __ORV_INLINE T MUX_##T(LINT K, DINT N, const T* IN) { return K >= 0 && K < N ? IN[K] : IN[N]; } \
  __ORV_CHAIN(T, GT, >)                                                                    \
  __ORV_CHAIN(T, GE, >=)                                                                   \
  __ORV_CHAIN(T, EQ, ==)                                                                   \
  __ORV_CHAIN(T, LE, <=)                                                                   \
  __ORV_CHAIN(T, LT, <)                                                                    \
  __ORV_INLINE BOOL NE_##T(T IN1, T IN2) { return (BOOL)(IN1 != IN2); }
#define __ORV_CHAIN(T, F, op)                       \
  __ORV_INLINE BOOL F##_##T(DINT N, const T* IN) {  \
    DINT i;                                         \
    for (i = 1; i < N; ++i)                         \
      if (!(IN[i - 1] op IN[i])) return 0;          \
    return 1;                                       \
  }
__ORV_SCALAR_TYPES(__ORV_SELECT)

/* ==== Character strings ====
 * A function with a STRING result writes it into the destination the call
 * hands first and answers that destination; its size bounds what is written.
 * Without a destination (the value goes nowhere else) the result lives in a
 * temporary of the calling expression. Inputs are read up to their zero byte
 * and at most 255 characters; the result may be one of the inputs. */

#define __ORV_STRING_MAX (__IEC_STRING_SIZE - 1)
#define __ORV_STRING_TEMP ((char[__IEC_STRING_SIZE]){0})
#define __ORV_WSTRING_TEMP ((uint16_t[__IEC_STRING_SIZE]){0})
/* A destination and its size in characters; an array as the generated code declares it. */
#define __ORV_DEST(d) (char*)(d), sizeof(d)
#define __ORV_WDEST(d) (uint16_t*)(d), sizeof(d) / sizeof(uint16_t)

/* The text functions, once for each kind of character C (U: C unsigned): a
 * STRING's, named as __orv_left, and a WSTRING's, with a "w" (__orv_wleft).
 * Sizes, lengths and positions count characters, a WSTRING's code units. */
#define __ORV_TEXT_FUNCTIONS(W, T, C, U)                                                                      \
  __ORV_INLINE DINT __orv_##W##strlen(const C* s) {                                                           \
    DINT n = 0;                                                                                               \
    while (n < __ORV_STRING_MAX && s[n] != 0) ++n;                                                            \
    return n;                                                                                                 \
  }                                                                                                           \
  __ORV_INLINE int __orv_##W##overlaps(const C* d, size_t size, const C* p, DINT n) {                         \
    const uintptr_t a = (uintptr_t)d, b = (uintptr_t)p;                                                       \
    return n > 0 && b < a + size * sizeof(C) && a < b + (uintptr_t)n * sizeof(C);                             \
  }                                                                                                           \
  /* Writes the pieces (text, length) a, b and c one after the other into d,                                \
   * cut to its size; answers d. */                                                                           \
  __ORV_INLINE C* __orv_##W##str_join(C* d, size_t size, const C* a, DINT na, const C* b, DINT nb, const C* c, \
                                      DINT nc) {                                                              \
    C temp[__IEC_STRING_SIZE];                                                                                \
    C* out = d;                                                                                               \
    DINT cap, n = 0, i;                                                                                       \
    if (size == 0) return d;                                                                                  \
    cap = size - 1 < (size_t)__ORV_STRING_MAX ? (DINT)(size - 1) : __ORV_STRING_MAX;                          \
    if (na < 0) na = 0;                                                                                       \
    if (nb < 0) nb = 0;                                                                                       \
    if (nc < 0) nc = 0;                                                                                       \
    if (a == d && !__orv_##W##overlaps(d, size, b, nb) && !__orv_##W##overlaps(d, size, c, nc)) {             \
      /* The text starts with itself (s := CONCAT(s, x)): only the rest is written. */                        \
      n = na < cap ? na : cap;                                                                                \
      na = 0;                                                                                                 \
    } else if (__orv_##W##overlaps(d, size, a, na) || __orv_##W##overlaps(d, size, b, nb) ||                 \
               __orv_##W##overlaps(d, size, c, nc)) {                                                         \
      out = temp;                                                                                             \
    }                                                                                                         \
    for (i = 0; i < na && n < cap; ++i) out[n++] = a[i];                                                      \
    for (i = 0; i < nb && n < cap; ++i) out[n++] = b[i];                                                      \
    for (i = 0; i < nc && n < cap; ++i) out[n++] = c[i];                                                      \
    if (out != d)                                                                                             \
      for (i = 0; i < n; ++i) d[i] = out[i];                                                                  \
    d[n] = 0;                                                                                                 \
    return d;                                                                                                 \
  }                                                                                                           \
  __ORV_INLINE C* __orv_##W##left(C* d, size_t size, const C* in, DINT l) {                                   \
    const DINT n = __orv_##W##strlen(in);                                                                     \
    return __orv_##W##str_join(d, size, in, l < n ? l : n, 0, 0, 0, 0);                                       \
  }                                                                                                           \
  __ORV_INLINE C* __orv_##W##right(C* d, size_t size, const C* in, DINT l) {                                  \
    const DINT n = __orv_##W##strlen(in);                                                                     \
    const DINT k = l < 0 ? 0 : l < n ? l : n;                                                                 \
    return __orv_##W##str_join(d, size, in + (n - k), k, 0, 0, 0, 0);                                         \
  }                                                                                                           \
  __ORV_INLINE C* __orv_##W##mid(C* d, size_t size, const C* in, DINT l, DINT p) {                            \
    const DINT n = __orv_##W##strlen(in);                                                                     \
    DINT k;                                                                                                   \
    if (p < 1 || p > n || l <= 0) return __orv_##W##str_join(d, size, in, 0, 0, 0, 0, 0);                    \
    k = l < n - p + 1 ? l : n - p + 1;                                                                        \
    return __orv_##W##str_join(d, size, in + p - 1, k, 0, 0, 0, 0);                                          \
  }                                                                                                           \
  /* IN2 after the P-th character of IN1; P = 0 puts it in front. */                                         \
  __ORV_INLINE C* __orv_##W##insert(C* d, size_t size, const C* in1, const C* in2, DINT p) {                  \
    const DINT n = __orv_##W##strlen(in1);                                                                    \
    if (p < 0 || p > n) return __orv_##W##str_join(d, size, in1, n, 0, 0, 0, 0);                             \
    return __orv_##W##str_join(d, size, in1, p, in2, __orv_##W##strlen(in2), in1 + p, n - p);                \
  }                                                                                                           \
  /* L characters of IN from the P-th on removed. */                                                         \
  __ORV_INLINE C* __orv_##W##delete(C* d, size_t size, const C* in, DINT l, DINT p) {                         \
    const DINT n = __orv_##W##strlen(in);                                                                     \
    DINT k;                                                                                                   \
    if (p < 1 || p > n || l <= 0) return __orv_##W##str_join(d, size, in, n, 0, 0, 0, 0);                    \
    k = l < n - p + 1 ? l : n - p + 1;                                                                        \
    return __orv_##W##str_join(d, size, in, p - 1, in + p - 1 + k, n - (p - 1) - k, 0, 0);                   \
  }                                                                                                           \
  /* L characters of IN1 from the P-th on replaced by IN2. */                                                \
  __ORV_INLINE C* __orv_##W##replace(C* d, size_t size, const C* in1, const C* in2, DINT l, DINT p) {         \
    const DINT n = __orv_##W##strlen(in1);                                                                    \
    DINT k;                                                                                                   \
    if (p < 1 || p > n) return __orv_##W##str_join(d, size, in1, n, 0, 0, 0, 0);                             \
    k = l < 0 ? 0 : l < n - p + 1 ? l : n - p + 1;                                                            \
    return __orv_##W##str_join(d, size, in1, p - 1, in2, __orv_##W##strlen(in2), in1 + p - 1 + k,            \
                               n - (p - 1) - k);                                                              \
  }                                                                                                           \
  /* The position of IN2's first occurrence in IN1, or 0 (also for an empty IN2). */                         \
  __ORV_INLINE INT FIND_##T(const C* IN1, const C* IN2) {                                                     \
    const DINT n = __orv_##W##strlen(IN1), m = __orv_##W##strlen(IN2);                                        \
    DINT i, j;                                                                                                \
    if (m == 0) return 0;                                                                                     \
    for (i = 0; i + m <= n; ++i) {                                                                            \
      for (j = 0; j < m && IN1[i + j] == IN2[j]; ++j) {                                                       \
      }                                                                                                       \
      if (j == m) return (INT)(i + 1);                                                                        \
    }                                                                                                         \
    return 0;                                                                                                 \
  }                                                                                                           \
  __ORV_INLINE INT LEN_##T(const C* IN) { return (INT)__orv_##W##strlen(IN); }                                \
  /* Comparison character by character, as unsigned ones. */                                                 \
  __ORV_INLINE int __orv_##W##strcmp(const C* a, const C* b) {                                                \
    DINT i;                                                                                                   \
    for (i = 0; i < __ORV_STRING_MAX; ++i) {                                                                  \
      const U x = (U)a[i], y = (U)b[i];                                                                       \
      if (x != y) return x < y ? -1 : 1;                                                                      \
      if (x == 0) return 0;                                                                                   \
    }                                                                                                         \
    return 0;                                                                                                 \
  }                                                                                                           \
  __ORV_TEXT_CHAIN(W, T, C, GT, >)                                                                            \
  __ORV_TEXT_CHAIN(W, T, C, GE, >=)                                                                           \
  __ORV_TEXT_CHAIN(W, T, C, EQ, ==)                                                                           \
  __ORV_TEXT_CHAIN(W, T, C, LE, <=)                                                                           \
  __ORV_TEXT_CHAIN(W, T, C, LT, <)                                                                            \
  __ORV_INLINE BOOL NE_##T(const C* IN1, const C* IN2) { return (BOOL)(__orv_##W##strcmp(IN1, IN2) != 0); }   \
  __ORV_INLINE const C* __orv_##W##max_text(DINT n, const C* const* in) {                                     \
    const C* r = in[0];                                                                                       \
    DINT i;                                                                                                   \
    for (i = 1; i < n; ++i)                                                                                   \
      if (__orv_##W##strcmp(in[i], r) > 0) r = in[i];                                                         \
    return r;                                                                                                 \
  }                                                                                                           \
  __ORV_INLINE const C* __orv_##W##min_text(DINT n, const C* const* in) {                                     \
    const C* r = in[0];                                                                                       \
    DINT i;                                                                                                   \
    for (i = 1; i < n; ++i)                                                                                   \
      if (__orv_##W##strcmp(in[i], r) < 0) r = in[i];                                                         \
    return r;                                                                                                 \
  }                                                                                                           \
  __ORV_INLINE const C* __orv_##W##limit_text(const C* mn, const C* in, const C* mx) {                        \
    const C* m = __orv_##W##strcmp(mn, in) > 0 ? mn : in;                                                     \
    return __orv_##W##strcmp(mx, m) < 0 ? mx : m;                                                             \
  }                                                                                                           \
  /* A k outside the n inputs gives the start value the call passes after them; k is taken whole, as a      \
   * LINT, so that one of 64 bits past them is no input of its low 32. */                                    \
  __ORV_INLINE const C* __orv_##W##mux_text(LINT k, DINT n, const C* const* in) {                             \
    return k >= 0 && k < n ? in[k] : in[n];                                                                   \
  }                                                                                                           \
  /* The n texts one after the other into d, cut to its size; the inputs may                                \
   * be d itself. */                                                                                          \
  __ORV_INLINE C* __orv_##W##concat_n(C* d, size_t size, DINT n, const C* const* in) {                        \
    C temp[__IEC_STRING_SIZE];                                                                                \
    DINT cap, length = 0, i, k;                                                                               \
    if (size == 0) return d;                                                                                  \
    cap = size - 1 < (size_t)__ORV_STRING_MAX ? (DINT)(size - 1) : __ORV_STRING_MAX;                          \
    for (i = 0; i < n; ++i)                                                                                   \
      for (k = 0; length < cap && k < __ORV_STRING_MAX && in[i][k] != 0; ++k) temp[length++] = in[i][k];      \
    for (k = 0; k < length; ++k) d[k] = temp[k];                                                              \
    d[length] = 0;                                                                                            \
    return d;                                                                                                 \
  }
/* GT, GE, EQ, LE and LT of N texts, compared as the operators compare two. */
#define __ORV_TEXT_CHAIN(W, T, C, F, op)                      \
  __ORV_INLINE BOOL F##_##T(DINT N, const C* const* IN) {     \
    DINT i;                                                   \
    for (i = 1; i < N; ++i)                                   \
      if (!(__orv_##W##strcmp(IN[i - 1], IN[i]) op 0)) return 0; \
    return 1;                                                 \
  }
__ORV_TEXT_FUNCTIONS(, STRING, char, unsigned char)
__ORV_TEXT_FUNCTIONS(w, WSTRING, uint16_t, uint16_t)

__ORV_INLINE char* __orv_str_copy(char* d, size_t size, const char* s) {
  return __orv_str_join(d, size, s, __orv_strlen(s), 0, 0, 0, 0);
}
__ORV_INLINE uint16_t* __orv_wstr_copy(uint16_t* d, size_t size, const uint16_t* s) {
  return __orv_wstr_join(d, size, s, __orv_wstrlen(s), 0, 0, 0, 0);
}

/* A caller's variable of any length lends a function's or a block's in-out
 * STRING a whole STRING with the variable's size, to which the body cuts
 * every write, and, when the calling expression is done with it (whatever
 * the function returns, void included), takes the text back. */
typedef struct {
  STRING buf;
  char* back;
  size_t size;
} __ORV_LENT_STRING;
__ORV_INLINE void __orv_give_back(__ORV_LENT_STRING* l) { __orv_str_copy(l->back, l->size, l->buf); }
/* The lent text as the body reads it: an array of the lender's size (the
 * buffer is the first member of its __ORV_LENT_STRING), so that sizeof, and
 * with it every write's bound, is the caller's variable's. */
#define __ORV_LENT_PLACE(p) ((char(*)[((const __ORV_LENT_STRING*)(const void*)(p))->size])(p))
#define __ORV_LEND_STRING(name, place)                                                       \
  __ORV_LENT_STRING name __attribute__((cleanup(__orv_give_back))) = {{0}, __ORV_DEST(place)}; \
  __orv_str_copy(name.buf, sizeof(name.buf), name.back)

/* The calls of a generic text function T_STRING(...) and T_WSTRING(...): with
 * a destination first (d, the arguments) or without (the arguments alone). */
#define LEFT_STRING(...) __ORV_CAT(__ORV_LEFT_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_LEFT_3(d, IN, L) __orv_left(__ORV_DEST(d), (IN), (L))
#define __ORV_LEFT_2(IN, L) __orv_left(__ORV_STRING_TEMP, __IEC_STRING_SIZE, (IN), (L))
#define RIGHT_STRING(...) __ORV_CAT(__ORV_RIGHT_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_RIGHT_3(d, IN, L) __orv_right(__ORV_DEST(d), (IN), (L))
#define __ORV_RIGHT_2(IN, L) __orv_right(__ORV_STRING_TEMP, __IEC_STRING_SIZE, (IN), (L))
#define MID_STRING(...) __ORV_CAT(__ORV_MID_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_MID_4(d, IN, L, P) __orv_mid(__ORV_DEST(d), (IN), (L), (P))
#define __ORV_MID_3(IN, L, P) __orv_mid(__ORV_STRING_TEMP, __IEC_STRING_SIZE, (IN), (L), (P))
#define CONCAT_STRING(...) __ORV_CAT(__ORV_CONCAT_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_CONCAT_3(d, N, IN) __orv_concat_n(__ORV_DEST(d), (N), (IN))
#define __ORV_CONCAT_2(N, IN) __orv_concat_n(__ORV_STRING_TEMP, __IEC_STRING_SIZE, (N), (IN))
#define INSERT_STRING(...) __ORV_CAT(__ORV_INSERT_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_INSERT_4(d, IN1, IN2, P) __orv_insert(__ORV_DEST(d), (IN1), (IN2), (P))
#define __ORV_INSERT_3(IN1, IN2, P) __orv_insert(__ORV_STRING_TEMP, __IEC_STRING_SIZE, (IN1), (IN2), (P))
#define DELETE_STRING(...) __ORV_CAT(__ORV_DELETE_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_DELETE_4(d, IN, L, P) __orv_delete(__ORV_DEST(d), (IN), (L), (P))
#define __ORV_DELETE_3(IN, L, P) __orv_delete(__ORV_STRING_TEMP, __IEC_STRING_SIZE, (IN), (L), (P))
#define REPLACE_STRING(...) __ORV_CAT(__ORV_REPLACE_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_REPLACE_5(d, IN1, IN2, L, P) __orv_replace(__ORV_DEST(d), (IN1), (IN2), (L), (P))
#define __ORV_REPLACE_4(IN1, IN2, L, P) __orv_replace(__ORV_STRING_TEMP, __IEC_STRING_SIZE, (IN1), (IN2), (L), (P))
/* The same for WSTRING, its destination's size in code units. */
#define LEFT_WSTRING(...) __ORV_CAT(__ORV_WLEFT_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WLEFT_3(d, IN, L) __orv_wleft(__ORV_WDEST(d), (IN), (L))
#define __ORV_WLEFT_2(IN, L) __orv_wleft(__ORV_WSTRING_TEMP, __IEC_STRING_SIZE, (IN), (L))
#define RIGHT_WSTRING(...) __ORV_CAT(__ORV_WRIGHT_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WRIGHT_3(d, IN, L) __orv_wright(__ORV_WDEST(d), (IN), (L))
#define __ORV_WRIGHT_2(IN, L) __orv_wright(__ORV_WSTRING_TEMP, __IEC_STRING_SIZE, (IN), (L))
#define MID_WSTRING(...) __ORV_CAT(__ORV_WMID_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WMID_4(d, IN, L, P) __orv_wmid(__ORV_WDEST(d), (IN), (L), (P))
#define __ORV_WMID_3(IN, L, P) __orv_wmid(__ORV_WSTRING_TEMP, __IEC_STRING_SIZE, (IN), (L), (P))
#define CONCAT_WSTRING(...) __ORV_CAT(__ORV_WCONCAT_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WCONCAT_3(d, N, IN) __orv_wconcat_n(__ORV_WDEST(d), (N), (IN))
#define __ORV_WCONCAT_2(N, IN) __orv_wconcat_n(__ORV_WSTRING_TEMP, __IEC_STRING_SIZE, (N), (IN))
#define INSERT_WSTRING(...) __ORV_CAT(__ORV_WINSERT_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WINSERT_4(d, IN1, IN2, P) __orv_winsert(__ORV_WDEST(d), (IN1), (IN2), (P))
#define __ORV_WINSERT_3(IN1, IN2, P) __orv_winsert(__ORV_WSTRING_TEMP, __IEC_STRING_SIZE, (IN1), (IN2), (P))
#define DELETE_WSTRING(...) __ORV_CAT(__ORV_WDELETE_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WDELETE_4(d, IN, L, P) __orv_wdelete(__ORV_WDEST(d), (IN), (L), (P))
#define __ORV_WDELETE_3(IN, L, P) __orv_wdelete(__ORV_WSTRING_TEMP, __IEC_STRING_SIZE, (IN), (L), (P))
#define REPLACE_WSTRING(...) __ORV_CAT(__ORV_WREPLACE_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WREPLACE_5(d, IN1, IN2, L, P) __orv_wreplace(__ORV_WDEST(d), (IN1), (IN2), (L), (P))
#define __ORV_WREPLACE_4(IN1, IN2, L, P) \
  __orv_wreplace(__ORV_WSTRING_TEMP, __IEC_STRING_SIZE, (IN1), (IN2), (L), (P))

#define MOVE_STRING(...) __ORV_CAT(__ORV_MOVE_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_MOVE_2(d, IN) __orv_str_copy(__ORV_DEST(d), (IN))
#define __ORV_MOVE_1(IN) __orv_str_copy(__ORV_STRING_TEMP, __IEC_STRING_SIZE, (IN))
#define SEL_STRING(...) __ORV_CAT(__ORV_SEL_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_SEL_4(d, G, IN0, IN1) __orv_str_copy(__ORV_DEST(d), (G) ? (const char*)(IN1) : (const char*)(IN0))
#define __ORV_SEL_3(G, IN0, IN1) ((G) ? (const char*)(IN1) : (const char*)(IN0))
#define MAX_STRING(...) __ORV_CAT(__ORV_MAX_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_MAX_3(d, N, IN) __orv_str_copy(__ORV_DEST(d), __orv_max_text((N), (IN)))
#define __ORV_MAX_2(N, IN) __orv_max_text((N), (IN))
#define MIN_STRING(...) __ORV_CAT(__ORV_MIN_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_MIN_3(d, N, IN) __orv_str_copy(__ORV_DEST(d), __orv_min_text((N), (IN)))
#define __ORV_MIN_2(N, IN) __orv_min_text((N), (IN))
#define LIMIT_STRING(...) __ORV_CAT(__ORV_LIMIT_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_LIMIT_4(d, MN, IN, MX) __orv_str_copy(__ORV_DEST(d), __orv_limit_text((MN), (IN), (MX)))
#define __ORV_LIMIT_3(MN, IN, MX) __orv_limit_text((MN), (IN), (MX))
#define MUX_STRING(...) __ORV_CAT(__ORV_MUX_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_MUX_4(d, K, N, IN) __orv_str_copy(__ORV_DEST(d), __orv_mux_text((K), (N), (IN)))
#define __ORV_MUX_3(K, N, IN) __orv_mux_text((K), (N), (IN))
/* The same for WSTRING. */
#define MOVE_WSTRING(...) __ORV_CAT(__ORV_WMOVE_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WMOVE_2(d, IN) __orv_wstr_copy(__ORV_WDEST(d), (IN))
#define __ORV_WMOVE_1(IN) __orv_wstr_copy(__ORV_WSTRING_TEMP, __IEC_STRING_SIZE, (IN))
#define SEL_WSTRING(...) __ORV_CAT(__ORV_WSEL_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WSEL_4(d, G, IN0, IN1) \
  __orv_wstr_copy(__ORV_WDEST(d), (G) ? (const uint16_t*)(IN1) : (const uint16_t*)(IN0))
#define __ORV_WSEL_3(G, IN0, IN1) ((G) ? (const uint16_t*)(IN1) : (const uint16_t*)(IN0))
#define MAX_WSTRING(...) __ORV_CAT(__ORV_WMAX_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WMAX_3(d, N, IN) __orv_wstr_copy(__ORV_WDEST(d), __orv_wmax_text((N), (IN)))
#define __ORV_WMAX_2(N, IN) __orv_wmax_text((N), (IN))
#define MIN_WSTRING(...) __ORV_CAT(__ORV_WMIN_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WMIN_3(d, N, IN) __orv_wstr_copy(__ORV_WDEST(d), __orv_wmin_text((N), (IN)))
#define __ORV_WMIN_2(N, IN) __orv_wmin_text((N), (IN))
#define LIMIT_WSTRING(...) __ORV_CAT(__ORV_WLIMIT_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WLIMIT_4(d, MN, IN, MX) __orv_wstr_copy(__ORV_WDEST(d), __orv_wlimit_text((MN), (IN), (MX)))
#define __ORV_WLIMIT_3(MN, IN, MX) __orv_wlimit_text((MN), (IN), (MX))
#define MUX_WSTRING(...) __ORV_CAT(__ORV_WMUX_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WMUX_4(d, K, N, IN) __orv_wstr_copy(__ORV_WDEST(d), __orv_wmux_text((K), (N), (IN)))
#define __ORV_WMUX_3(K, N, IN) __orv_wmux_text((K), (N), (IN))

/* ==== Texts of values ====
 * A value becomes the text of its IEC literal ('1.5', 'T#1s500ms',
 * 'D#2024-01-31', 'TOD#12:30:05.25', 'DT#2024-01-31-12:30:05', 'TRUE'), and
 * such a text (with or without its type prefix, with '_' between digits,
 * 2#/8#/16# integers) reads back into the value. A text that does not read
 * gives 0. REAL and LREAL are written with the fewest digits that read back
 * as the same value, and read to the nearest value: both exact, through the
 * big integers below. */

#define __ORV_BIG_WORDS 40
typedef struct {
  uint32_t w[__ORV_BIG_WORDS];
  int n; /* words in use, lowest first */
} __orv_big;

__ORV_INLINE void __orv_big_set(__orv_big* a, uint64_t v) {
  a->w[0] = (uint32_t)v;
  a->w[1] = (uint32_t)(v >> 32);
  a->n = a->w[1] ? 2 : a->w[0] ? 1 : 0;
}
__ORV_INLINE void __orv_big_mul_add(__orv_big* a, uint32_t m, uint32_t add) {
  uint64_t carry = add;
  int i;
  for (i = 0; i < a->n; ++i) {
    const uint64_t t = (uint64_t)a->w[i] * m + carry;
    a->w[i] = (uint32_t)t;
    carry = t >> 32;
  }
  if (carry && a->n < __ORV_BIG_WORDS) a->w[a->n++] = (uint32_t)carry;
}
__ORV_INLINE void __orv_big_pow10(__orv_big* a, int k) {
  for (; k >= 9; k -= 9) __orv_big_mul_add(a, 1000000000u, 0);
  if (k > 0) {
    uint32_t m = 1;
    while (k-- > 0) m *= 10;
    __orv_big_mul_add(a, m, 0);
  }
}
__ORV_INLINE void __orv_big_shl(__orv_big* a, int bits) {
  const int words = bits / 32, s = bits % 32;
  int i;
  if (a->n == 0) return;
  if (s) {
    uint32_t carry = 0;
    for (i = 0; i < a->n; ++i) {
      const uint32_t next = a->w[i] >> (32 - s);
      a->w[i] = (a->w[i] << s) | carry;
      carry = next;
    }
    if (carry && a->n < __ORV_BIG_WORDS) a->w[a->n++] = carry;
  }
  if (words) {
    const int n = a->n + words < __ORV_BIG_WORDS ? a->n + words : __ORV_BIG_WORDS;
    for (i = n - 1; i >= words; --i) a->w[i] = a->w[i - words];
    for (i = 0; i < words; ++i) a->w[i] = 0;
    a->n = n;
  }
}
__ORV_INLINE void __orv_big_shr1(__orv_big* a) {
  int i;
  for (i = 0; i < a->n; ++i) a->w[i] = (a->w[i] >> 1) | (i + 1 < a->n ? a->w[i + 1] << 31 : 0);
  while (a->n > 0 && a->w[a->n - 1] == 0) --a->n;
}
__ORV_INLINE int __orv_big_cmp(const __orv_big* a, const __orv_big* b) {
  int i;
  if (a->n != b->n) return a->n < b->n ? -1 : 1;
  for (i = a->n - 1; i >= 0; --i)
    if (a->w[i] != b->w[i]) return a->w[i] < b->w[i] ? -1 : 1;
  return 0;
}
/* r = a + b; r may be a. */
__ORV_INLINE void __orv_big_add(__orv_big* r, const __orv_big* a, const __orv_big* b) {
  const int n = a->n > b->n ? a->n : b->n;
  uint64_t carry = 0;
  int i;
  for (i = 0; i < n; ++i) {
    carry += (uint64_t)(i < a->n ? a->w[i] : 0) + (i < b->n ? b->w[i] : 0);
    r->w[i] = (uint32_t)carry;
    carry >>= 32;
  }
  r->n = n;
  if (carry && n < __ORV_BIG_WORDS) r->w[r->n++] = (uint32_t)carry;
}
/* a -= b, b <= a. */
__ORV_INLINE void __orv_big_sub(__orv_big* a, const __orv_big* b) {
  int64_t borrow = 0;
  int i;
  for (i = 0; i < a->n; ++i) {
    borrow += (int64_t)a->w[i] - (i < b->n ? b->w[i] : 0);
    a->w[i] = (uint32_t)borrow;
    borrow = borrow < 0 ? -1 : 0;
  }
  while (a->n > 0 && a->w[a->n - 1] == 0) --a->n;
}
__ORV_INLINE int __orv_big_bits(const __orv_big* a) {
  int bits;
  uint32_t top;
  if (a->n == 0) return 0;
  top = a->w[a->n - 1];
  bits = (a->n - 1) * 32;
  while (top) {
    ++bits;
    top >>= 1;
  }
  return bits;
}

/* The fewest decimal digits that read back as f * 2^e (a value of p-bit
 * precision whose smallest exponent is emin): 0.d1d2... * 10^(*k10). A text
 * exactly halfway to a neighbour reads back as the one with the even
 * significand, so for an even f the interval's ends count as inside. */
__ORV_INLINE int __orv_shortest_digits(uint64_t f, int e, int p, int emin, char* digits, int* k10) {
  __orv_big r, s, mp, mm, t;
  int k, n = 0, fbits = 0, low, high;
  const int inside = (f & 1u) == 0;
  uint64_t x = f;
  double est;
  const int unequal = f == (1ull << (p - 1)) && e > emin;
  while (x) {
    ++fbits;
    x >>= 1;
  }
  __orv_big_set(&r, f);
  __orv_big_set(&s, 1);
  __orv_big_set(&mp, 1);
  __orv_big_set(&mm, 1);
  if (e >= 0) {
    __orv_big_shl(&r, e + (unequal ? 2 : 1));
    __orv_big_shl(&s, unequal ? 2 : 1);
    __orv_big_shl(&mp, e + (unequal ? 1 : 0));
    __orv_big_shl(&mm, e);
  } else {
    __orv_big_shl(&r, unequal ? 2 : 1);
    __orv_big_shl(&s, (unequal ? 2 : 1) - e);
    if (unequal) __orv_big_shl(&mp, 1);
  }
  est = (double)(e + fbits - 1) * 0.30102999566398114;
  k = (int)est;
  if ((double)k < est) ++k;
  if (k >= 0) {
    __orv_big_pow10(&s, k);
  } else {
    __orv_big_pow10(&r, -k);
    __orv_big_pow10(&mp, -k);
    __orv_big_pow10(&mm, -k);
  }
  __orv_big_add(&t, &r, &mp);
  if (__orv_big_cmp(&t, &s) > -inside) {
    __orv_big_mul_add(&s, 10, 0);
    ++k;
  }
  for (;;) {
    int d = 0;
    __orv_big_mul_add(&r, 10, 0);
    __orv_big_mul_add(&mp, 10, 0);
    __orv_big_mul_add(&mm, 10, 0);
    while (__orv_big_cmp(&r, &s) >= 0) {
      __orv_big_sub(&r, &s);
      ++d;
    }
    low = __orv_big_cmp(&r, &mm) < inside;
    __orv_big_add(&t, &r, &mp);
    high = __orv_big_cmp(&t, &s) > -inside;
    if (!low && !high && n < 17) {
      digits[n++] = (char)('0' + d);
      continue;
    }
    if (low && high) {
      __orv_big_add(&t, &r, &r);
      if (__orv_big_cmp(&t, &s) >= 0) ++d;
    } else if (high) {
      ++d;
    }
    digits[n++] = (char)('0' + d);
    break;
  }
  /* A last digit carried to 10 carries on into the ones before it. */
  while (n > 1 && digits[n - 1] > '9') {
    digits[--n] = 0;
    ++digits[n - 1];
  }
  if (digits[0] > '9') {
    digits[0] = '1';
    ++k;
  }
  *k10 = k;
  return n;
}

/* The nearest value of p-bit precision (smallest normal exponent emin, largest
 * emax) to the digits times 10^exp10, as a double; `inexact` tells that
 * further non-zero digits were left out. */
__ORV_INLINE double __orv_decimal_value(const char* digits, int nd, int exp10, int p, int emin, int emax,
                                        int inexact) {
  __orv_big num, den, t;
  uint64_t q = 0, mant, rest, half;
  int i, sh, e2, drop;
  __orv_big_set(&num, 0);
  for (i = 0; i < nd; ++i) __orv_big_mul_add(&num, 10, (uint32_t)(digits[i] - '0'));
  if (num.n == 0) return 0.0;
  if (nd + exp10 > 311) return __ORV_INF;
  if (nd + exp10 < -345) return 0.0;
  __orv_big_set(&den, 1);
  if (exp10 >= 0)
    __orv_big_pow10(&num, exp10);
  else
    __orv_big_pow10(&den, -exp10);
  /* q = num * 2^sh / den with p + 2 bits: the significand, a round bit and one more. */
  sh = (p + 1) - (__orv_big_bits(&num) - __orv_big_bits(&den));
  if (sh > 0)
    __orv_big_shl(&num, sh);
  else if (sh < 0)
    __orv_big_shl(&den, -sh);
  t = den;
  __orv_big_shl(&t, p + 1);
  if (__orv_big_cmp(&num, &t) < 0) {
    __orv_big_shl(&num, 1);
    ++sh;
  }
  for (i = p + 1; i >= 0; --i) {
    if (__orv_big_cmp(&num, &t) >= 0) {
      __orv_big_sub(&num, &t);
      q |= 1ull << i;
    }
    __orv_big_shr1(&t);
  }
  if (num.n != 0) inexact = 1;
  e2 = (p + 1) - sh; /* the value lies in [2^e2, 2^(e2 + 1)) */
  if (e2 > emax) return __ORV_INF;
  drop = 2;
  if (e2 < emin) drop += emin - e2;
  if (drop > p + 2) return 0.0;
  mant = q >> drop;
  rest = q & ((1ull << drop) - 1);
  half = 1ull << (drop - 1);
  if (rest > half || (rest == half && (inexact || (mant & 1u)))) ++mant;
  if (e2 == emax && mant >> p) return __ORV_INF;
  return __orv_ldexp((double)mant, e2 - (p - 1) + (drop - 2));
}

__ORV_INLINE int __orv_lower(int c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }
__ORV_INLINE int __orv_is_digit(int c) { return c >= '0' && c <= '9'; }
__ORV_INLINE int __orv_is_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

/* Past a leading type prefix such as "INT#", "T#" or "time#" (the word must be
 * one of `words`, '|'-separated, lower case); the text itself without one. */
__ORV_INLINE const char* __orv_skip_prefix(const char* s, const char* words) {
  const char* w = words;
  while (*w) {
    DINT i = 0;
    while (w[i] && w[i] != '|' && __orv_lower((unsigned char)s[i]) == w[i]) ++i;
    if ((w[i] == 0 || w[i] == '|') && s[i] == '#') return s + i + 1;
    while (*w && *w != '|') ++w;
    if (*w == '|') ++w;
  }
  return s;
}

__ORV_INLINE const char* __orv_skip_blanks(const char* s) {
  DINT n = 0;
  while (n < __ORV_STRING_MAX && __orv_is_blank((unsigned char)s[n])) ++n;
  return s + n;
}

#define __ORV_INT_PREFIXES "sint|int|dint|lint|usint|uint|udint|ulint|byte|word|dword|lword|bool"

/* An integer text: [type#][sign][base#]digits, '_' between digits. The value
 * wraps modulo 2^64; *ok says whether the whole text was one. */
__ORV_INLINE uint64_t __orv_read_integer(const char* s, int* ok) {
  uint64_t v = 0, base = 10;
  int negative = 0, digits = 0;
  DINT n = 0;
  *ok = 0;
  s = __orv_skip_prefix(__orv_skip_blanks(s), __ORV_INT_PREFIXES);
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if ((s[0] == '2' || s[0] == '8') && s[1] == '#') {
    base = (uint64_t)(s[0] - '0');
    s += 2;
  } else if (s[0] == '1' && s[1] == '6' && s[2] == '#') {
    base = 16;
    s += 3;
  }
  for (; n < __ORV_STRING_MAX && s[n]; ++n) {
    const int c = __orv_lower((unsigned char)s[n]);
    uint64_t d;
    if (c == '_' && digits) continue;
    if (__orv_is_digit(c))
      d = (uint64_t)(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = (uint64_t)(c - 'a' + 10);
    else
      break;
    if (d >= base) return 0;
    v = v * base + d;
    ++digits;
  }
  if (!digits || *__orv_skip_blanks(s + n) != 0) return 0;
  *ok = 1;
  return negative ? 0 - v : v;
}

/* A real text: [type#][sign]digits[.digits][E[sign]digits], or NAN, INF. */
__ORV_INLINE double __orv_read_real(const char* s, int p, int emin, int emax) {
  char digits[40];
  int nd = 0, exp10 = 0, negative = 0, seen = 0, inexact = 0, point = 0, e = 0, eneg = 0, edigits = 0;
  DINT n = 0;
  double v;
  s = __orv_skip_prefix(__orv_skip_blanks(s), "real|lreal");
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  if (__orv_lower((unsigned char)s[0]) == 'n' && __orv_lower((unsigned char)s[1]) == 'a' &&
      __orv_lower((unsigned char)s[2]) == 'n' && *__orv_skip_blanks(s + 3) == 0)
    return __ORV_NAN;
  if (__orv_lower((unsigned char)s[0]) == 'i' && __orv_lower((unsigned char)s[1]) == 'n' &&
      __orv_lower((unsigned char)s[2]) == 'f' && *__orv_skip_blanks(s + 3) == 0)
    return negative ? -__ORV_INF : __ORV_INF;
  for (; n < __ORV_STRING_MAX && s[n]; ++n) {
    const char c = s[n];
    if (c == '_' && seen) continue;
    if (c == '.' && !point) {
      point = 1;
      continue;
    }
    if (!__orv_is_digit((unsigned char)c)) break;
    seen = 1;
    if (c == '0' && nd == 0) {
      if (point) --exp10;
      continue;
    }
    if (nd < (int)sizeof digits) {
      digits[nd++] = c;
      if (point) --exp10;
    } else {
      if (c != '0') inexact = 1;
      if (!point) ++exp10;
    }
  }
  if (!seen) return 0.0;
  if (n < __ORV_STRING_MAX && (s[n] == 'e' || s[n] == 'E')) {
    ++n;
    if (s[n] == '+' || s[n] == '-') eneg = s[n++] == '-';
    for (; n < __ORV_STRING_MAX && __orv_is_digit((unsigned char)s[n]); ++n) {
      if (e < 100000) e = e * 10 + (s[n] - '0');
      ++edigits;
    }
    if (!edigits) return 0.0;
    exp10 += eneg ? -e : e;
  }
  if (*__orv_skip_blanks(s + n) != 0) return 0.0;
  v = __orv_decimal_value(digits, nd, exp10, p, emin, emax, inexact);
  return negative ? -v : v;
}

/* Text writers: they answer the destination, cut to its size. */
__ORV_INLINE char* __orv_put_text(char* d, size_t size, const char* text, DINT n) {
  return __orv_str_join(d, size, text, n, 0, 0, 0, 0);
}

/* The decimal digits of v into the end of buf; answers where they start. */
__ORV_INLINE char* __orv_decimal_digits(char* end, uint64_t v) {
  do {
    *--end = (char)('0' + v % 10u);
    v /= 10u;
  } while (v);
  return end;
}

__ORV_INLINE char* __orv_write_int(char* d, size_t size, int64_t v) {
  char buf[24];
  char* p = __orv_decimal_digits(buf + sizeof buf, v < 0 ? 0 - (uint64_t)v : (uint64_t)v);
  if (v < 0) *--p = '-';
  return __orv_put_text(d, size, p, (DINT)(buf + sizeof buf - p));
}
__ORV_INLINE char* __orv_write_uint(char* d, size_t size, uint64_t v) {
  char buf[24];
  char* p = __orv_decimal_digits(buf + sizeof buf, v);
  return __orv_put_text(d, size, p, (DINT)(buf + sizeof buf - p));
}
__ORV_INLINE char* __orv_write_bool(char* d, size_t size, BOOL v) {
  return v ? __orv_put_text(d, size, "TRUE", 4) : __orv_put_text(d, size, "FALSE", 5);
}

/* v of p-bit precision (REAL: 24, LREAL: 53). Plain decimals from 1E-5 to
 * 1E15, else one digit before the point and an exponent; always a point. */
__ORV_INLINE char* __orv_write_real(char* d, size_t size, double v, int p) {
  char digits[20], out[40];
  const uint64_t bits = __orv_bits_of(v);
  const int emin = p == 24 ? -149 : -1074, unbias = p == 24 ? 150 : 1075;
  uint64_t f;
  int e, k, nd, n = 0, i;
  if (v != v) return __orv_put_text(d, size, "NAN", 3);
  if (bits >> 63) out[n++] = '-';
  if (v - v != 0.0) {
    out[n++] = 'I';
    out[n++] = 'N';
    out[n++] = 'F';
    return __orv_put_text(d, size, out, n);
  }
  if (v == 0.0) {
    out[n++] = '0';
    out[n++] = '.';
    out[n++] = '0';
    return __orv_put_text(d, size, out, n);
  }
  if (p == 24) {
    union {
      float f;
      uint32_t u;
    } fb;
    fb.f = (float)v;
    e = (int)((fb.u >> 23) & 0xFF);
    f = fb.u & 0x7FFFFFu;
    if (e) f |= 0x800000u;
    e = (e ? e : 1) - unbias;
  } else {
    e = (int)((bits >> 52) & 0x7FF);
    f = bits & 0xFFFFFFFFFFFFFull;
    if (e) f |= 1ull << 52;
    e = (e ? e : 1) - unbias;
  }
  nd = __orv_shortest_digits(f, e, p, emin, digits, &k);
  if (k > -5 && k <= 15) {
    if (k <= 0) {
      out[n++] = '0';
      out[n++] = '.';
      for (i = 0; i < -k; ++i) out[n++] = '0';
      for (i = 0; i < nd; ++i) out[n++] = digits[i];
    } else {
      for (i = 0; i < k; ++i) out[n++] = i < nd ? digits[i] : '0';
      out[n++] = '.';
      if (nd <= k) out[n++] = '0';
      for (i = k; i < nd; ++i) out[n++] = digits[i];
    }
  } else {
    char buf[8];
    char* q;
    out[n++] = digits[0];
    out[n++] = '.';
    if (nd == 1) out[n++] = '0';
    for (i = 1; i < nd; ++i) out[n++] = digits[i];
    out[n++] = 'E';
    if (k - 1 < 0) out[n++] = '-';
    q = __orv_decimal_digits(buf + sizeof buf, (uint64_t)(k - 1 < 0 ? 1 - k : k - 1));
    while (q < buf + sizeof buf) out[n++] = *q++;
  }
  return __orv_put_text(d, size, out, n);
}

/* Days since 2000-01-01 from a date of the proleptic Gregorian calendar, and back. */
__ORV_INLINE int64_t __orv_days_from_civil(int64_t y, int64_t m, int64_t dd) {
  int64_t era, yoe, doy, doe;
  y -= m <= 2;
  era = (y >= 0 ? y : y - 399) / 400;
  yoe = y - era * 400;
  doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + dd - 1;
  doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468 - 10957;
}
__ORV_INLINE void __orv_civil_from_days(int64_t days, int64_t* y, int64_t* m, int64_t* dd) {
  const int64_t z = days + 10957 + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  *dd = doy - (153 * mp + 2) / 5 + 1;
  *m = mp < 10 ? mp + 3 : mp - 9;
  *y = yoe + era * 400 + (*m <= 2);
}

#define __ORV_US_PER_DAY 86400000000LL
/* Whole days down and the rest, also before the epoch (and wrapping, not
 * overflowing, at the ends of the range). */
__ORV_INLINE int64_t __orv_day_part(int64_t us) {
  const int64_t r = us % __ORV_US_PER_DAY;
  return r < 0 ? r + __ORV_US_PER_DAY : r;
}
__ORV_INLINE int64_t __orv_floor_day(int64_t us) { return (int64_t)((uint64_t)us - (uint64_t)__orv_day_part(us)); }

__ORV_INLINE int __orv_put_number(char* out, uint64_t v, int width) {
  char buf[24];
  char* p = __orv_decimal_digits(buf + sizeof buf, v);
  int n = 0;
  while ((int)(buf + sizeof buf - p) < width) {
    *--p = '0';
  }
  while (p < buf + sizeof buf) out[n++] = *p++;
  return n;
}

/* hh:mm:ss and the fraction of the second, without its trailing zeros. */
__ORV_INLINE int __orv_put_clock(char* out, int64_t us) {
  int n = 0, w = 6;
  int64_t frac = us % 1000000;
  n += __orv_put_number(out + n, (uint64_t)(us / 3600000000LL), 2);
  out[n++] = ':';
  n += __orv_put_number(out + n, (uint64_t)(us / 60000000LL % 60), 2);
  out[n++] = ':';
  n += __orv_put_number(out + n, (uint64_t)(us / 1000000 % 60), 2);
  if (frac) {
    out[n++] = '.';
    while (frac % 10 == 0) {
      frac /= 10;
      --w;
    }
    n += __orv_put_number(out + n, (uint64_t)frac, w);
  }
  return n;
}

__ORV_INLINE int __orv_put_date(char* out, int64_t us) {
  int64_t y, m, dd;
  int n = 0;
  __orv_civil_from_days(__orv_floor_day(us) / __ORV_US_PER_DAY, &y, &m, &dd);
  if (y < 0) {
    out[n++] = '-';
    y = -y;
  }
  n += __orv_put_number(out + n, (uint64_t)y, 4);
  out[n++] = '-';
  n += __orv_put_number(out + n, (uint64_t)m, 2);
  out[n++] = '-';
  n += __orv_put_number(out + n, (uint64_t)dd, 2);
  return n;
}

__ORV_INLINE char* __orv_write_time(char* d, size_t size, int64_t t) {
  static const int64_t units[] = {86400000000LL, 3600000000LL, 60000000LL, 1000000LL, 1000LL, 1LL};
  static const char names[][3] = {"d", "h", "m", "s", "ms", "us"};
  char out[64];
  int n = 0, i;
  uint64_t rest = t < 0 ? 0 - (uint64_t)t : (uint64_t)t;
  out[n++] = 'T';
  out[n++] = '#';
  if (t < 0) out[n++] = '-';
  if (rest == 0) {
    out[n++] = '0';
    out[n++] = 's';
  }
  for (i = 0; i < 6; ++i) {
    const uint64_t part = rest / (uint64_t)units[i];
    rest %= (uint64_t)units[i];
    if (part) {
      n += __orv_put_number(out + n, part, 1);
      out[n++] = names[i][0];
      if (names[i][1]) out[n++] = names[i][1];
    }
  }
  return __orv_put_text(d, size, out, n);
}
__ORV_INLINE char* __orv_write_date(char* d, size_t size, int64_t v) {
  char out[32];
  int n = 0;
  out[n++] = 'D';
  out[n++] = '#';
  n += __orv_put_date(out + n, v);
  return __orv_put_text(d, size, out, n);
}
__ORV_INLINE char* __orv_write_tod(char* d, size_t size, int64_t v) {
  char out[32];
  int n = 0;
  out[n++] = 'T';
  out[n++] = 'O';
  out[n++] = 'D';
  out[n++] = '#';
  n += __orv_put_clock(out + n, __orv_day_part(v));
  return __orv_put_text(d, size, out, n);
}
__ORV_INLINE char* __orv_write_dt(char* d, size_t size, int64_t v) {
  char out[48];
  int n = 0;
  out[n++] = 'D';
  out[n++] = 'T';
  out[n++] = '#';
  n += __orv_put_date(out + n, v);
  out[n++] = '-';
  n += __orv_put_clock(out + n, __orv_day_part(v));
  return __orv_put_text(d, size, out, n);
}

/* Reads up to `max` digits as a number; answers how many were read. */
__ORV_INLINE int __orv_read_digits(const char** s, int max, int64_t* v) {
  int n = 0;
  *v = 0;
  while (n < max && __orv_is_digit((unsigned char)**s)) {
    *v = *v * 10 + (**s - '0');
    ++*s;
    ++n;
  }
  return n;
}

/* A fraction ".ddd" of `unit` microseconds, to the nearest microsecond; 0
 * without one. */
__ORV_INLINE int64_t __orv_read_fraction(const char** s, int64_t unit) {
  int64_t num = 0, den = 1;
  if (**s != '.') return 0;
  ++*s;
  while (__orv_is_digit((unsigned char)**s)) {
    if (den < 1000000000000LL) {
      num = num * 10 + (**s - '0');
      den *= 10;
    }
    ++*s;
  }
  return (int64_t)((double)num / (double)den * (double)unit + 0.5);
}

__ORV_INLINE int __orv_read_clock(const char** s, int64_t* us) {
  int64_t h, m, sec;
  if (!__orv_read_digits(s, 2, &h) || **s != ':') return 0;
  ++*s;
  if (__orv_read_digits(s, 2, &m) != 2 || **s != ':') return 0;
  ++*s;
  if (__orv_read_digits(s, 2, &sec) != 2 || h > 23 || m > 59 || sec > 59) return 0;
  *us = ((h * 60 + m) * 60 + sec) * 1000000LL + __orv_read_fraction(s, 1000000);
  return 1;
}

__ORV_INLINE int __orv_read_date(const char** s, int64_t* us) {
  static const unsigned char month_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  int64_t y, m, dd;
  if (__orv_read_digits(s, 4, &y) != 4 || **s != '-') return 0;
  ++*s;
  if (!__orv_read_digits(s, 2, &m) || **s != '-' || m < 1 || m > 12) return 0;
  ++*s;
  if (!__orv_read_digits(s, 2, &dd) || dd < 1 || dd > month_days[m - 1]) return 0;
  if (m == 2 && dd == 29 && (y % 4 != 0 || (y % 100 == 0 && y % 400 != 0))) return 0;
  *us = __orv_days_from_civil(y, m, dd) * __ORV_US_PER_DAY;
  return 1;
}

__ORV_INLINE int64_t __orv_read_tod(const char* s) {
  int64_t us = 0;
  s = __orv_skip_prefix(__orv_skip_blanks(s), "tod|time_of_day");
  if (!__orv_read_clock(&s, &us) || *__orv_skip_blanks(s) != 0) return 0;
  return __orv_day_part(us); /* 23:59:59.9999999 is midnight again */
}
__ORV_INLINE int64_t __orv_read_date_text(const char* s) {
  int64_t us = 0;
  s = __orv_skip_prefix(__orv_skip_blanks(s), "d|date");
  if (!__orv_read_date(&s, &us) || *__orv_skip_blanks(s) != 0) return 0;
  return us;
}
__ORV_INLINE int64_t __orv_read_dt(const char* s) {
  int64_t day = 0, clock = 0;
  s = __orv_skip_prefix(__orv_skip_blanks(s), "dt|date_and_time");
  if (!__orv_read_date(&s, &day) || *s++ != '-' || !__orv_read_clock(&s, &clock) || *__orv_skip_blanks(s) != 0)
    return 0;
  return day + clock;
}

/* T#[-]1d2h3m4s5ms6us in any selection of its parts, the last with a
 * fraction; a sum beyond the range wraps. */
__ORV_INLINE int64_t __orv_read_time(const char* s) {
  uint64_t total = 0;
  int negative = 0, parts = 0;
  s = __orv_skip_prefix(__orv_skip_blanks(s), "t|time");
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  while (*s && !__orv_is_blank((unsigned char)*s)) {
    int64_t v, unit;
    const char* start;
    if (*s == '_' && parts) {
      ++s;
      continue;
    }
    start = s;
    if (!__orv_read_digits(&s, 18, &v)) return 0;
    {
      const char* after = s;
      int fraction = 0;
      if (*after == '.') {
        ++after;
        while (__orv_is_digit((unsigned char)*after)) ++after;
        fraction = 1;
      }
      switch (__orv_lower((unsigned char)*after)) {
        case 'd': unit = 86400000000LL; after += 1; break;
        case 'h': unit = 3600000000LL; after += 1; break;
        case 'm':
          if (__orv_lower((unsigned char)after[1]) == 's') {
            unit = 1000LL;
            after += 2;
          } else {
            unit = 60000000LL;
            after += 1;
          }
          break;
        case 's': unit = 1000000LL; after += 1; break;
        case 'u':
          if (__orv_lower((unsigned char)after[1]) != 's') return 0;
          unit = 1LL;
          after += 2;
          break;
        default: return 0;
      }
      total += (uint64_t)v * (uint64_t)unit;
      if (fraction) {
        const char* f = start;
        while (*f != '.') ++f;
        total += (uint64_t)__orv_read_fraction(&f, unit);
      }
      s = after;
    }
    ++parts;
  }
  if (!parts || *__orv_skip_blanks(s) != 0) return 0;
  return (int64_t)(negative ? 0 - total : total);
}

__ORV_INLINE int __orv_is_word(const char* s, const char* word) {
  DINT i = 0;
  while (word[i] && __orv_lower((unsigned char)s[i]) == word[i]) ++i;
  return word[i] == 0 && *__orv_skip_blanks(s + i) == 0;
}

__ORV_INLINE BOOL __orv_read_bool(const char* s) {
  const char* t = __orv_skip_prefix(__orv_skip_blanks(s), "bool");
  return (BOOL)(__orv_is_word(t, "true") || __orv_is_word(t, "1"));
}

/* A value as a subrange's setter takes it, at 64 bits of its base's sign.
 * The bounds of a signed base are LINT values, so an unsigned value beyond
 * LINT's is above them all and stays so; those of a ULINT or LWORD are not
 * negative, so a negative value is below them all and stays so. */
__ORV_INLINE int64_t __orv_subrange_value(uint64_t v) { return v > (uint64_t)INT64_MAX ? INT64_MAX : (int64_t)v; }
__ORV_INLINE uint64_t __orv_subrange_unsigned(int64_t v) { return v < 0 ? 0 : (uint64_t)v; }

/* A sum, difference or product a subrange's setter bounds, computed at LINT:
 * its exact value where LINT holds it, and past LINT that side's limit, which
 * lies beyond every bound as the exact value does (UDINT * UDINT reaches
 * 2^64, where LINT's wrapped product would land anywhere). */
__ORV_INLINE int64_t __orv_lint_add(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_add_overflow(a, b, &r) ? (b < 0 ? INT64_MIN : INT64_MAX) : r;
}
__ORV_INLINE int64_t __orv_lint_sub(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_sub_overflow(a, b, &r) ? (b < 0 ? INT64_MAX : INT64_MIN) : r;
}
__ORV_INLINE int64_t __orv_lint_mul(int64_t a, int64_t b) {
  int64_t r;
  return __builtin_mul_overflow(a, b, &r) ? ((a < 0) != (b < 0) ? INT64_MIN : INT64_MAX) : r;
}
/* A LINT's or a ULINT's sum, difference or product a subrange's setter
 * bounds, computed whole: no 64-bit type holds it (0 - 1 of a ULINT, LINT's
 * largest plus one), so it is carried at 128 bits, two's complement, and
 * held to +-2^120 past that, which lies beyond every bound as the whole
 * value does. The setter takes it back at 64 bits, held to that range. */
typedef struct { int64_t hi; uint64_t lo; } __orv_wide;
#define __ORV_WIDE_LIMIT_HI ((int64_t)1 << 56) /* 2^120 */
__ORV_INLINE __orv_wide __orv_wide_held(__orv_wide v) {
  if (v.hi >= __ORV_WIDE_LIMIT_HI) { v.hi = __ORV_WIDE_LIMIT_HI; v.lo = 0; }
  else if (v.hi < -__ORV_WIDE_LIMIT_HI) { v.hi = -__ORV_WIDE_LIMIT_HI; v.lo = 0; }
  return v;
}
__ORV_INLINE __orv_wide __orv_wide_of_lint(int64_t v) { __orv_wide w = {v < 0 ? -1 : 0, (uint64_t)v}; return w; }
__ORV_INLINE __orv_wide __orv_wide_of_ulint(uint64_t v) { __orv_wide w = {0, v}; return w; }
__ORV_INLINE __orv_wide __orv_wide_add(__orv_wide a, __orv_wide b) {
  __orv_wide r;
  r.lo = a.lo + b.lo;
  r.hi = (int64_t)((uint64_t)a.hi + (uint64_t)b.hi + (r.lo < a.lo));
  return __orv_wide_held(r);
}
__ORV_INLINE __orv_wide __orv_wide_neg(__orv_wide a) {
  __orv_wide r;
  r.lo = ~a.lo + 1;
  r.hi = (int64_t)(~(uint64_t)a.hi + (r.lo == 0));
  return r;
}
__ORV_INLINE __orv_wide __orv_wide_sub(__orv_wide a, __orv_wide b) { return __orv_wide_add(a, __orv_wide_neg(b)); }
__ORV_INLINE __orv_wide __orv_wide_mul(__orv_wide a, __orv_wide b) {
  const int negative = (a.hi < 0) != (b.hi < 0);
  const __orv_wide x = a.hi < 0 ? __orv_wide_neg(a) : a, y = b.hi < 0 ? __orv_wide_neg(b) : b;
  const __orv_wide beyond = {negative ? -__ORV_WIDE_LIMIT_HI : __ORV_WIDE_LIMIT_HI, 0};
  /* Two factors of 2^64 or more: 2^128 or more. */
  if (x.hi != 0 && y.hi != 0) return beyond;
  /* The product of the low words in 32-bit pieces, then the high word's. */
  const uint64_t a0 = (uint32_t)x.lo, a1 = x.lo >> 32, b0 = (uint32_t)y.lo, b1 = y.lo >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (uint32_t)p01 + (uint32_t)p10;
  __orv_wide r;
  r.lo = (middle << 32) | (uint32_t)p00;
  uint64_t hi = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), cross = 0;
  if (__builtin_mul_overflow((uint64_t)x.hi, y.lo, &cross) || cross >= ((uint64_t)1 << 56)) return beyond;
  hi += cross;
  if (__builtin_mul_overflow((uint64_t)y.hi, x.lo, &cross) || cross >= ((uint64_t)1 << 56)) return beyond;
  hi += cross;
  if (hi >= ((uint64_t)1 << 56)) return beyond;
  r.hi = (int64_t)hi;
  return negative ? __orv_wide_neg(r) : r;
}
__ORV_INLINE int64_t __orv_wide_to_lint(__orv_wide v) {
  if (v.hi > 0 || (v.hi == 0 && v.lo > (uint64_t)INT64_MAX)) return INT64_MAX;
  if (v.hi < -1 || (v.hi == -1 && v.lo < (uint64_t)INT64_MIN)) return INT64_MIN;
  return (int64_t)v.lo;
}
__ORV_INLINE uint64_t __orv_wide_to_ulint(__orv_wide v) { return v.hi < 0 ? 0 : v.hi > 0 ? UINT64_MAX : v.lo; }

/* REAL and LREAL to integers: nearest, a tie away from zero; beyond the
 * type's range its limit; NaN gives 0. */
__ORV_INLINE double __orv_round_half_away(double x) { /* |x| < 2^63 */
  double t = (double)(int64_t)x;
  const double d = x - t;
  if (d >= 0.5)
    t += 1.0;
  else if (d <= -0.5)
    t -= 1.0;
  return t;
}
__ORV_INLINE int64_t __orv_real_to_int(double x, int64_t lo, int64_t hi) {
  double r;
  if (x != x) return 0;
  if (x <= (double)lo) return lo;
  if (x >= (double)hi) return hi;
  r = __orv_round_half_away(x);
  if (r <= (double)lo) return lo;
  if (r >= (double)hi) return hi;
  return (int64_t)r;
}
__ORV_INLINE uint64_t __orv_real_to_uint(double x, uint64_t hi) {
  double r;
  if (x != x || x <= 0.0) return 0;
  if (x >= (double)hi) return hi;
  if (x >= 0x1p63) return (uint64_t)x; /* whole already */
  r = __orv_round_half_away(x);
  if (r >= (double)hi) return hi;
  return (uint64_t)r;
}

/* TRUNC cuts toward zero, with the same limits. */
__ORV_INLINE int64_t __orv_trunc_to_int(double x, int64_t lo, int64_t hi) {
  if (x != x) return 0;
  if (x <= (double)lo) return lo;
  if (x >= (double)hi) return hi;
  return (int64_t)x;
}
__ORV_INLINE uint64_t __orv_trunc_to_uint(double x, uint64_t hi) {
  if (x != x || x <= 0.0) return 0;
  if (x >= (double)hi) return hi;
  return (uint64_t)x;
}

/* ==== Conversions ====
 * Every A_TO_B between the elementary types but WSTRING (below), picked by the kinds
 * of its two types: B BOOL, I signed, U unsigned and bit strings, R real,
 * T TIME, D DATE, O TOD, Z DT, S STRING. */
#define __ORV_KIND_BOOL B
#define __ORV_KIND_SINT I
#define __ORV_KIND_INT I
#define __ORV_KIND_DINT I
#define __ORV_KIND_LINT I
#define __ORV_KIND_USINT U
#define __ORV_KIND_UINT U
#define __ORV_KIND_UDINT U
#define __ORV_KIND_ULINT U
#define __ORV_KIND_REAL R
#define __ORV_KIND_LREAL R
#define __ORV_KIND_BYTE U
#define __ORV_KIND_WORD U
#define __ORV_KIND_DWORD U
#define __ORV_KIND_LWORD U
#define __ORV_KIND_TIME T
#define __ORV_KIND_DATE D
#define __ORV_KIND_TOD O
#define __ORV_KIND_DT Z
#define __ORV_KIND_STRING S
#define __ORV_PREC_REAL 24
#define __ORV_PREC_LREAL 53
#define __ORV_CV_B_B(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (BOOL)(IN != 0); }
#define __ORV_CV_B_I(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(IN != 0); }
#define __ORV_CV_B_U(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(IN != 0); }
#define __ORV_CV_B_R(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(IN != 0); }
#define __ORV_CV_B_T(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(int64_t)((uint64_t)(IN != 0) * (uint64_t)__ORV_US_PER_MS); }
#define __ORV_CV_B_D(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_floor_day((int64_t)((uint64_t)(IN != 0) * (uint64_t)__ORV_US_PER_S)); }
#define __ORV_CV_B_O(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_day_part((int64_t)((uint64_t)(IN != 0) * (uint64_t)__ORV_US_PER_MS)); }
#define __ORV_CV_B_Z(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(int64_t)((uint64_t)(IN != 0) * (uint64_t)__ORV_US_PER_S); }
#define __ORV_CV_I_B(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (BOOL)(IN != 0); }
#define __ORV_CV_I_I(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(int64_t)IN; }
#define __ORV_CV_I_U(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(int64_t)IN; }
#define __ORV_CV_I_R(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)IN; }
#define __ORV_CV_I_T(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(int64_t)((uint64_t)(int64_t)IN * (uint64_t)__ORV_US_PER_MS); }
#define __ORV_CV_I_D(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_floor_day((int64_t)((uint64_t)(int64_t)IN * (uint64_t)__ORV_US_PER_S)); }
#define __ORV_CV_I_O(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_day_part((int64_t)((uint64_t)(int64_t)IN * (uint64_t)__ORV_US_PER_MS)); }
#define __ORV_CV_I_Z(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(int64_t)((uint64_t)(int64_t)IN * (uint64_t)__ORV_US_PER_S); }
#define __ORV_CV_U_B(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (BOOL)(IN != 0); }
#define __ORV_CV_U_I(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)IN; }
#define __ORV_CV_U_U(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)IN; }
#define __ORV_CV_U_R(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)IN; }
#define __ORV_CV_U_T(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(int64_t)((uint64_t)IN * (uint64_t)__ORV_US_PER_MS); }
#define __ORV_CV_U_D(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_floor_day((int64_t)((uint64_t)IN * (uint64_t)__ORV_US_PER_S)); }
#define __ORV_CV_U_O(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_day_part((int64_t)((uint64_t)IN * (uint64_t)__ORV_US_PER_MS)); }
#define __ORV_CV_U_Z(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(int64_t)((uint64_t)IN * (uint64_t)__ORV_US_PER_S); }
#define __ORV_CV_R_B(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (BOOL)(IN != 0); }
#define __ORV_CV_R_I(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_real_to_int((double)IN, __ORV_MIN_##B, __ORV_MAX_##B); }
#define __ORV_CV_R_U(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_real_to_uint((double)IN, __ORV_MAX_##B); }
#define __ORV_CV_R_R(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)IN; }
#define __ORV_CV_R_T(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_real_to_int((double)IN * 1e3, __ORV_MIN_LINT, __ORV_MAX_LINT); }
#define __ORV_CV_R_D(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_floor_day(__orv_real_to_int((double)IN * 1e6, __ORV_MIN_LINT, __ORV_MAX_LINT)); }
#define __ORV_CV_R_O(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_day_part(__orv_real_to_int((double)IN * 1e3, __ORV_MIN_LINT, __ORV_MAX_LINT)); }
#define __ORV_CV_R_Z(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_real_to_int((double)IN * 1e6, __ORV_MIN_LINT, __ORV_MAX_LINT); }
#define __ORV_CV_T_B(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (BOOL)(IN != 0); }
#define __ORV_CV_T_I(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(IN / __ORV_US_PER_MS); }
#define __ORV_CV_T_U(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(IN / __ORV_US_PER_MS); }
#define __ORV_CV_T_R(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)((double)IN / 1e3); }
#define __ORV_CV_T_T(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)IN; }
#define __ORV_CV_T_D(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_floor_day(IN); }
#define __ORV_CV_T_O(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_day_part(IN); }
#define __ORV_CV_T_Z(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)IN; }
#define __ORV_CV_D_B(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (BOOL)(IN != 0); }
#define __ORV_CV_D_I(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(IN / __ORV_US_PER_S); }
#define __ORV_CV_D_U(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(IN / __ORV_US_PER_S); }
#define __ORV_CV_D_R(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)((double)IN / 1e6); }
#define __ORV_CV_D_T(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)IN; }
#define __ORV_CV_D_D(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_floor_day(IN); }
#define __ORV_CV_D_O(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return ((void)IN, (B)0); }
#define __ORV_CV_D_Z(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)IN; }
#define __ORV_CV_O_B(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (BOOL)(IN != 0); }
#define __ORV_CV_O_I(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(IN / __ORV_US_PER_MS); }
#define __ORV_CV_O_U(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(IN / __ORV_US_PER_MS); }
#define __ORV_CV_O_R(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)((double)IN / 1e3); }
#define __ORV_CV_O_T(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)IN; }
#define __ORV_CV_O_D(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return ((void)IN, (B)0); }
#define __ORV_CV_O_O(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_day_part(IN); }
#define __ORV_CV_O_Z(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)IN; }
#define __ORV_CV_Z_B(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (BOOL)(IN != 0); }
#define __ORV_CV_Z_I(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(IN / __ORV_US_PER_S); }
#define __ORV_CV_Z_U(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)(uint64_t)(IN / __ORV_US_PER_S); }
#define __ORV_CV_Z_R(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)((double)IN / 1e6); }
#define __ORV_CV_Z_T(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)IN; }
#define __ORV_CV_Z_D(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_floor_day(IN); }
#define __ORV_CV_Z_O(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)__orv_day_part(IN); }
#define __ORV_CV_Z_Z(A, B) \
  __ORV_INLINE B A##_TO_##B(A IN) { return (B)IN; }
/* A value to STRING: the writer of its type, called by A_TO_STRING below. */
#define __ORV_CV_B_S(A, B) \
  __ORV_INLINE char* __orv_text_##A(char* d, size_t size, A IN) { return __orv_write_bool(d, size, IN); }
#define __ORV_CV_I_S(A, B) \
  __ORV_INLINE char* __orv_text_##A(char* d, size_t size, A IN) { return __orv_write_int(d, size, (int64_t)IN); }
#define __ORV_CV_U_S(A, B) \
  __ORV_INLINE char* __orv_text_##A(char* d, size_t size, A IN) { return __orv_write_uint(d, size, (uint64_t)IN); }
#define __ORV_CV_R_S(A, B) \
  __ORV_INLINE char* __orv_text_##A(char* d, size_t size, A IN) { return __orv_write_real(d, size, (double)IN, __ORV_PREC_##A); }
#define __ORV_CV_T_S(A, B) \
  __ORV_INLINE char* __orv_text_##A(char* d, size_t size, A IN) { return __orv_write_time(d, size, IN); }
#define __ORV_CV_D_S(A, B) \
  __ORV_INLINE char* __orv_text_##A(char* d, size_t size, A IN) { return __orv_write_date(d, size, IN); }
#define __ORV_CV_O_S(A, B) \
  __ORV_INLINE char* __orv_text_##A(char* d, size_t size, A IN) { return __orv_write_tod(d, size, IN); }
#define __ORV_CV_Z_S(A, B) \
  __ORV_INLINE char* __orv_text_##A(char* d, size_t size, A IN) { return __orv_write_dt(d, size, IN); }
#define __ORV_CV_S_B(A, B) \
  __ORV_INLINE B A##_TO_##B(const char* IN) { return __orv_read_bool(IN); }
#define __ORV_CV_S_I(A, B) \
  __ORV_INLINE B A##_TO_##B(const char* IN) { int ok; return (B)__orv_read_integer(IN, &ok); }
#define __ORV_CV_S_U(A, B) \
  __ORV_INLINE B A##_TO_##B(const char* IN) { int ok; return (B)__orv_read_integer(IN, &ok); }
#define __ORV_CV_S_R(A, B) \
  __ORV_INLINE B A##_TO_##B(const char* IN) { return (B)__orv_read_real(IN, __ORV_PREC_##B, __ORV_EMIN_##B, __ORV_EMAX_##B); }
#define __ORV_CV_S_T(A, B) \
  __ORV_INLINE B A##_TO_##B(const char* IN) { return (B)__orv_read_time(IN); }
#define __ORV_CV_S_D(A, B) \
  __ORV_INLINE B A##_TO_##B(const char* IN) { return (B)__orv_read_date_text(IN); }
#define __ORV_CV_S_O(A, B) \
  __ORV_INLINE B A##_TO_##B(const char* IN) { return (B)__orv_read_tod(IN); }
#define __ORV_CV_S_Z(A, B) \
  __ORV_INLINE B A##_TO_##B(const char* IN) { return (B)__orv_read_dt(IN); }
#define __ORV_CV_S_S(A, B)
#define __ORV_EMIN_REAL (-126)
#define __ORV_EMAX_REAL 127
#define __ORV_EMIN_LREAL (-1022)
#define __ORV_EMAX_LREAL 1023
#define __ORV_CONV_PICK(ka, kb, A, B) __ORV_CONV_PICK_(ka, kb, A, B)
#define __ORV_CONV_PICK_(ka, kb, A, B) __ORV_CV_##ka##_##kb(A, B)
#define __ORV_CONV_PAIR(A, B) __ORV_CONV_PICK(__ORV_KIND_##A, __ORV_KIND_##B, A, B)
#define __ORV_CONV_ROW(A) __ORV_CONV_PAIR(A, BOOL) __ORV_CONV_PAIR(A, SINT) __ORV_CONV_PAIR(A, INT) __ORV_CONV_PAIR(A, DINT) __ORV_CONV_PAIR(A, LINT) __ORV_CONV_PAIR(A, USINT) __ORV_CONV_PAIR(A, UINT) __ORV_CONV_PAIR(A, UDINT) __ORV_CONV_PAIR(A, ULINT) __ORV_CONV_PAIR(A, REAL) __ORV_CONV_PAIR(A, LREAL) __ORV_CONV_PAIR(A, BYTE) __ORV_CONV_PAIR(A, WORD) __ORV_CONV_PAIR(A, DWORD) __ORV_CONV_PAIR(A, LWORD) __ORV_CONV_PAIR(A, TIME) __ORV_CONV_PAIR(A, DATE) __ORV_CONV_PAIR(A, TOD) __ORV_CONV_PAIR(A, DT) __ORV_CONV_PAIR(A, STRING)
#define __ORV_CONV_TYPES(X) X(BOOL) X(SINT) X(INT) X(DINT) X(LINT) X(USINT) X(UINT) X(UDINT) X(ULINT) X(REAL) X(LREAL) X(BYTE) X(WORD) X(DWORD) X(LWORD) X(TIME) X(DATE) X(TOD) X(DT) X(STRING)
__ORV_CONV_TYPES(__ORV_CONV_ROW)

#define __ORV_TEXT_2(writer, d, IN) writer(__ORV_DEST(d), (IN))
#define __ORV_TEXT_1(writer, IN) writer(__ORV_STRING_TEMP, __IEC_STRING_SIZE, (IN))
#define BOOL_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_BOOL, __VA_ARGS__)
#define SINT_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_SINT, __VA_ARGS__)
#define INT_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_INT, __VA_ARGS__)
#define DINT_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_DINT, __VA_ARGS__)
#define LINT_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_LINT, __VA_ARGS__)
#define USINT_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_USINT, __VA_ARGS__)
#define UINT_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_UINT, __VA_ARGS__)
#define UDINT_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_UDINT, __VA_ARGS__)
#define ULINT_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_ULINT, __VA_ARGS__)
#define REAL_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_REAL, __VA_ARGS__)
#define LREAL_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_LREAL, __VA_ARGS__)
#define BYTE_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_BYTE, __VA_ARGS__)
#define WORD_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_WORD, __VA_ARGS__)
#define DWORD_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_DWORD, __VA_ARGS__)
#define LWORD_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_LWORD, __VA_ARGS__)
#define TIME_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_TIME, __VA_ARGS__)
#define DATE_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_DATE, __VA_ARGS__)
#define TOD_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_TOD, __VA_ARGS__)
#define DT_TO_STRING(...) __ORV_CAT(__ORV_TEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_text_DT, __VA_ARGS__)

/* WSTRING meets the other types through STRING, whose bytes are Windows-1252
 * characters: STRING_TO_WSTRING gives each byte its character's code unit
 * (the five bytes with no character keep their value), WSTRING_TO_STRING
 * gives each unit its byte, '?' for a unit no Windows-1252 character has.
 * A value's text (A_TO_WSTRING) is its STRING's, and a WSTRING is read as a
 * value (WSTRING_TO_A) as that STRING is. */
__ORV_INLINE const uint16_t* __orv_cp1252_high(void) {
  static const uint16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return high;
}
__ORV_INLINE uint16_t* __orv_widen(uint16_t* d, size_t size, const char* s) {
  const DINT n = __orv_strlen(s);
  DINT i, cap;
  if (size == 0) return d;
  cap = size - 1 < (size_t)n ? (DINT)(size - 1) : n;
  for (i = 0; i < cap; ++i) {
    const unsigned char c = (unsigned char)s[i];
    d[i] = c >= 0x80 && c < 0xA0 ? __orv_cp1252_high()[c - 0x80] : c;
  }
  d[cap] = 0;
  return d;
}
__ORV_INLINE char* __orv_narrow(char* d, size_t size, const uint16_t* s) {
  const DINT n = __orv_wstrlen(s);
  DINT i, cap;
  if (size == 0) return d;
  cap = size - 1 < (size_t)n ? (DINT)(size - 1) : n;
  for (i = 0; i < cap; ++i) {
    const uint16_t u = s[i];
    unsigned char c = '?';
    if (u < 0x80 || (u >= 0xA0 && u < 0x100)) c = (unsigned char)u;
    else {
      int k;
      for (k = 0; k < 32; ++k)
        if (__orv_cp1252_high()[k] == u) c = (unsigned char)(0x80 + k);
    }
    d[i] = (char)c;
  }
  d[cap] = 0;
  return d;
}
#define STRING_TO_WSTRING(...) __ORV_CAT(__ORV_WIDEN_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_WIDEN_2(d, IN) __orv_widen(__ORV_WDEST(d), (IN))
#define __ORV_WIDEN_1(IN) __orv_widen(__ORV_WSTRING_TEMP, __IEC_STRING_SIZE, (IN))
#define WSTRING_TO_STRING(...) __ORV_CAT(__ORV_NARROW_, __ORV_NARGS(__VA_ARGS__))(__VA_ARGS__)
#define __ORV_NARROW_2(d, IN) __orv_narrow(__ORV_DEST(d), (IN))
#define __ORV_NARROW_1(IN) __orv_narrow(__ORV_STRING_TEMP, __IEC_STRING_SIZE, (IN))
/* The STRING between lives in the conversion's own frame, so that a body of
 * many conversions needs no more stack than one. */
#define __ORV_WTEXT_OF(A)                                                           \
  __ORV_INLINE uint16_t* __orv_wtext_##A(uint16_t* d, size_t size, A IN) {           \
    char text[__IEC_STRING_SIZE];                                                   \
    return __orv_widen(d, size, __orv_text_##A(text, sizeof text, IN));            \
  }                                                                                 \
  __ORV_INLINE A WSTRING_TO_##A(const uint16_t* IN) {                               \
    char text[__IEC_STRING_SIZE];                                                   \
    return STRING_TO_##A(__orv_narrow(text, sizeof text, IN));                      \
  }
__ORV_WTEXT_OF(BOOL)
__ORV_WTEXT_OF(SINT)
__ORV_WTEXT_OF(INT)
__ORV_WTEXT_OF(DINT)
__ORV_WTEXT_OF(LINT)
__ORV_WTEXT_OF(USINT)
__ORV_WTEXT_OF(UINT)
__ORV_WTEXT_OF(UDINT)
__ORV_WTEXT_OF(ULINT)
__ORV_WTEXT_OF(REAL)
__ORV_WTEXT_OF(LREAL)
__ORV_WTEXT_OF(BYTE)
__ORV_WTEXT_OF(WORD)
__ORV_WTEXT_OF(DWORD)
__ORV_WTEXT_OF(LWORD)
__ORV_WTEXT_OF(TIME)
__ORV_WTEXT_OF(DATE)
__ORV_WTEXT_OF(TOD)
__ORV_WTEXT_OF(DT)
#define __ORV_WTEXT_2(writer, d, IN) writer(__ORV_WDEST(d), (IN))
#define __ORV_WTEXT_1(writer, IN) writer(__ORV_WSTRING_TEMP, __IEC_STRING_SIZE, (IN))
#define BOOL_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_BOOL, __VA_ARGS__)
#define SINT_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_SINT, __VA_ARGS__)
#define INT_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_INT, __VA_ARGS__)
#define DINT_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_DINT, __VA_ARGS__)
#define LINT_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_LINT, __VA_ARGS__)
#define USINT_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_USINT, __VA_ARGS__)
#define UINT_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_UINT, __VA_ARGS__)
#define UDINT_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_UDINT, __VA_ARGS__)
#define ULINT_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_ULINT, __VA_ARGS__)
#define REAL_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_REAL, __VA_ARGS__)
#define LREAL_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_LREAL, __VA_ARGS__)
#define BYTE_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_BYTE, __VA_ARGS__)
#define WORD_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_WORD, __VA_ARGS__)
#define DWORD_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_DWORD, __VA_ARGS__)
#define LWORD_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_LWORD, __VA_ARGS__)
#define TIME_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_TIME, __VA_ARGS__)
#define DATE_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_DATE, __VA_ARGS__)
#define TOD_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_TOD, __VA_ARGS__)
#define DT_TO_WSTRING(...) __ORV_CAT(__ORV_WTEXT_, __ORV_NARGS(__VA_ARGS__))(__orv_wtext_DT, __VA_ARGS__)

#define __ORV_TRUNC_SIGNED(R, T) \
  __ORV_INLINE T TRUNC_##R##_TO_##T(R IN) { return (T)__orv_trunc_to_int((double)IN, __ORV_MIN_##T, __ORV_MAX_##T); }
#define __ORV_TRUNC_UNSIGNED(R, T) \
  __ORV_INLINE T TRUNC_##R##_TO_##T(R IN) { return (T)__orv_trunc_to_uint((double)IN, __ORV_MAX_##T); }
#define __ORV_TRUNC_FROM(R)                                                                        \
  __ORV_TRUNC_SIGNED(R, SINT) __ORV_TRUNC_SIGNED(R, INT) __ORV_TRUNC_SIGNED(R, DINT)               \
  __ORV_TRUNC_SIGNED(R, LINT) __ORV_TRUNC_UNSIGNED(R, USINT) __ORV_TRUNC_UNSIGNED(R, UINT)         \
  __ORV_TRUNC_UNSIGNED(R, UDINT) __ORV_TRUNC_UNSIGNED(R, ULINT)                                    \
  /* Where the call's place asks no type, the widest. */                                           \
  __ORV_INLINE LINT TRUNC_##R(R IN) { return (LINT)__orv_trunc_to_int((double)IN, __ORV_MIN_LINT, __ORV_MAX_LINT); }
__ORV_REAL_TYPES(__ORV_TRUNC_FROM)

/* ==== Times and dates ==== */

__ORV_INLINE TIME ADD_TIME(DINT N, const TIME* IN) {
  uint64_t r = (uint64_t)IN[0];
  DINT i;
  for (i = 1; i < N; ++i) r += (uint64_t)IN[i];
  return (TIME)r;
}
__ORV_INLINE TIME SUB_TIME(TIME IN1, TIME IN2) { return (TIME)((uint64_t)IN1 - (uint64_t)IN2); }
__ORV_INLINE TOD ADD_TOD_TIME(TOD IN1, TIME IN2) { return __orv_day_part((int64_t)((uint64_t)IN1 + (uint64_t)IN2)); }
__ORV_INLINE DT ADD_DT_TIME(DT IN1, TIME IN2) { return (DT)((uint64_t)IN1 + (uint64_t)IN2); }
__ORV_INLINE TOD SUB_TOD_TIME(TOD IN1, TIME IN2) { return __orv_day_part((int64_t)((uint64_t)IN1 - (uint64_t)IN2)); }
__ORV_INLINE DT SUB_DT_TIME(DT IN1, TIME IN2) { return (DT)((uint64_t)IN1 - (uint64_t)IN2); }
__ORV_INLINE TIME SUB_DATE_DATE(DATE IN1, DATE IN2) { return (TIME)((uint64_t)IN1 - (uint64_t)IN2); }
__ORV_INLINE TIME SUB_TOD_TOD(TOD IN1, TOD IN2) { return (TIME)((uint64_t)IN1 - (uint64_t)IN2); }
__ORV_INLINE TIME SUB_DT_DT(DT IN1, DT IN2) { return (TIME)((uint64_t)IN1 - (uint64_t)IN2); }
__ORV_INLINE DT CONCAT_DATE_TOD(DATE IN1, TOD IN2) {
  return (DT)((uint64_t)__orv_floor_day(IN1) + (uint64_t)__orv_day_part(IN2));
}

/* MUL_TIME and DIV_TIME by any number; a division by 0 gives 0. */
#define __ORV_TIME_BY_SIGNED(T)                                                                  \
  __ORV_INLINE TIME MUL_TIME_##T(TIME IN1, T IN2) { return (TIME)((uint64_t)IN1 * (uint64_t)(int64_t)IN2); } \
  __ORV_INLINE TIME DIV_TIME_##T(TIME IN1, T IN2) {                                              \
    return IN2 == 0 ? 0 : IN2 == -1 ? (TIME)(0 - (uint64_t)IN1) : IN1 / (int64_t)IN2;            \
  }
__ORV_INLINE TIME __orv_div_time_u(TIME t, uint64_t n) {
  return n == 0 || n > (uint64_t)__ORV_MAX_LINT ? 0 : t / (int64_t)n;
}
#define __ORV_TIME_BY_UNSIGNED(T)                                                                \
  __ORV_INLINE TIME MUL_TIME_##T(TIME IN1, T IN2) { return (TIME)((uint64_t)IN1 * (uint64_t)IN2); } \
  __ORV_INLINE TIME DIV_TIME_##T(TIME IN1, T IN2) { return __orv_div_time_u(IN1, (uint64_t)IN2); }
#define __ORV_TIME_BY_REAL(T)                                                                    \
  __ORV_INLINE TIME MUL_TIME_##T(TIME IN1, T IN2) {                                              \
    return __orv_real_to_int((double)IN1 * (double)IN2, __ORV_MIN_LINT, __ORV_MAX_LINT);         \
  }                                                                                              \
  __ORV_INLINE TIME DIV_TIME_##T(TIME IN1, T IN2) {                                              \
    return IN2 == 0 ? 0 : __orv_real_to_int((double)IN1 / (double)IN2, __ORV_MIN_LINT, __ORV_MAX_LINT); \
  }
__ORV_SIGNED_TYPES(__ORV_TIME_BY_SIGNED)
__ORV_UNSIGNED_TYPES(__ORV_TIME_BY_UNSIGNED)
__ORV_REAL_TYPES(__ORV_TIME_BY_REAL)

/* The time base of the firmware for this cycle; the timers read it. */
__ORV_INLINE TIME SECTION_TIME(void) { return __section_time; }

/* ==== BCD ====
 * BCD_TO_<integer> reads the nibbles of a bit string (or of an integer) as
 * decimal digits: a nibble above 9 makes the result 0. <integer>_TO_BCD
 * writes the low-order digits that fit its bit string; a negative value gives 0. */
__ORV_INLINE uint64_t __orv_from_bcd(uint64_t v) {
  uint64_t r = 0, scale = 1;
  while (v) {
    const uint64_t digit = v & 15u;
    if (digit > 9) return 0;
    r += digit * scale;
    scale *= 10;
    v >>= 4;
  }
  return r;
}
__ORV_INLINE uint64_t __orv_to_bcd_u(uint64_t u) {
  uint64_t r = 0;
  int shift = 0;
  while (u && shift < 64) {
    r |= (u % 10u) << shift;
    u /= 10u;
    shift += 4;
  }
  return r;
}
__ORV_INLINE uint64_t __orv_to_bcd(int64_t v) { return v < 0 ? 0 : __orv_to_bcd_u((uint64_t)v); }

#define __ORV_BCD_IN(I, B) \
  __ORV_INLINE I BCD_TO_##I##_##B(B IN) { return (I)__orv_from_bcd((uint64_t)IN & __ORV_MASK_##B); }
#define __ORV_BCD_IN_ROW(I)                                                                        \
  __ORV_BCD_IN(I, BYTE) __ORV_BCD_IN(I, WORD) __ORV_BCD_IN(I, DWORD) __ORV_BCD_IN(I, LWORD)         \
  __ORV_BCD_IN(I, SINT) __ORV_BCD_IN(I, INT) __ORV_BCD_IN(I, DINT) __ORV_BCD_IN(I, LINT)            \
  __ORV_BCD_IN(I, USINT) __ORV_BCD_IN(I, UINT) __ORV_BCD_IN(I, UDINT) __ORV_BCD_IN(I, ULINT)        \
  __ORV_INLINE I BCD_TO_##I##_BOOL(BOOL IN) { return (I)(IN != 0); }
__ORV_INT_TYPES(__ORV_BCD_IN_ROW)

#define __ORV_BCD_OUT(I, B) \
  __ORV_INLINE B I##_TO_BCD_##B(I IN) { return (B)__ORV_BCD_OF_##I(IN); }
#define __ORV_BCD_OUT_ROW(I)                                                                       \
  __ORV_BCD_OUT(I, BYTE) __ORV_BCD_OUT(I, WORD) __ORV_BCD_OUT(I, DWORD) __ORV_BCD_OUT(I, LWORD)     \
  __ORV_BCD_OUT(I, SINT) __ORV_BCD_OUT(I, INT) __ORV_BCD_OUT(I, DINT) __ORV_BCD_OUT(I, LINT)        \
  __ORV_BCD_OUT(I, USINT) __ORV_BCD_OUT(I, UINT) __ORV_BCD_OUT(I, UDINT) __ORV_BCD_OUT(I, ULINT)    \
  __ORV_INLINE BOOL I##_TO_BCD_BOOL(I IN) { return (BOOL)(__ORV_BCD_OF_##I(IN) & 1u); }              \
  /* Where the call's place asks no type, all the digits. */                                       \
  __ORV_INLINE LWORD I##_TO_BCD(I IN) { return (LWORD)__ORV_BCD_OF_##I(IN); }
#define __ORV_BCD_OF_SINT(x) __orv_to_bcd((int64_t)(x))
#define __ORV_BCD_OF_INT(x) __orv_to_bcd((int64_t)(x))
#define __ORV_BCD_OF_DINT(x) __orv_to_bcd((int64_t)(x))
#define __ORV_BCD_OF_LINT(x) __orv_to_bcd((int64_t)(x))
#define __ORV_BCD_OF_USINT(x) __orv_to_bcd_u((uint64_t)(x))
#define __ORV_BCD_OF_UINT(x) __orv_to_bcd_u((uint64_t)(x))
#define __ORV_BCD_OF_UDINT(x) __orv_to_bcd_u((uint64_t)(x))
#define __ORV_BCD_OF_ULINT(x) __orv_to_bcd_u((uint64_t)(x))
__ORV_INT_TYPES(__ORV_BCD_OUT_ROW)


#endif
