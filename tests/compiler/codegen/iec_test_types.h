/* The IEC C types and run-time macros the generated POU bodies name, as far
 * as the code generator tests compile them. */
#ifndef IEC_TEST_TYPES_H
#define IEC_TEST_TYPES_H

#include <stddef.h>
#include <stdint.h>
/* The target has no C library: gcc's own stddef.h and stdint.h are all a
 * freestanding compile finds, and the firmware provides the few functions the
 * bodies call. */
#if __STDC_HOSTED__
#include <math.h>
#include <string.h>
#else
void* memcpy(void* d, const void* s, size_t n);
void* memset(void* d, int c, size_t n);
char* strncpy(char* d, const char* s, size_t n);
double fmod(double x, double y);
double pow(double x, double y);
#endif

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
typedef int64_t TIME;
typedef int64_t DATE;
typedef int64_t TOD;
typedef int64_t DT;
typedef char STRING[256];
typedef uint8_t BYTE;
typedef uint16_t WORD;
typedef uint32_t DWORD;
typedef uint64_t LWORD;
typedef uint16_t WSTRING[256];

#define TRUE 1
#define FALSE 0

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
#define __INIT_TIME 0
#define __INIT_DATE 0
#define __INIT_TOD 0
#define __INIT_DT 0
#define __INIT_STRING ""
#define __INIT_BYTE 0
#define __INIT_WORD 0
#define __INIT_DWORD 0
#define __INIT_LWORD 0

typedef struct {
  void* p_ref;
  size_t p_size;
} __ANY_VAR;

/* Every IEC type as a declaration names it: __IEC_<type>_t. */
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
typedef TIME __IEC_TIME_t;
typedef DATE __IEC_DATE_t;
typedef TOD __IEC_TOD_t;
typedef DT __IEC_DT_t;
typedef STRING __IEC_STRING_t;
typedef BYTE __IEC_BYTE_t;
typedef WORD __IEC_WORD_t;
typedef DWORD __IEC_DWORD_t;
typedef LWORD __IEC_LWORD_t;
typedef WSTRING __IEC_WSTRING_t;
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

/* Declarations: members of instance structures and locals of bodies. A
 * STRING is its maximum length, its current length and its bytes. */
#define __IEC_STR_MAX_OFS 0
#define __IEC_STR_LEN_OFS 1
#define __IEC_STR_BODY_OFS 2
#define __DECLARE_VAR(t, n) __IEC_##t##_t n;
#define __DECLARE_ANY_VAR(n) __ANY_VAR n;
#define __DECLARE_STRING(n, l) uint8_t n[(l) + __IEC_STR_BODY_OFS + 1]
#define __DECLARE_VECTOR(t, n, c) __IEC_##t##_t n[c]
#define __DECLARE_INOUT_VAR(t, n) __IEC_##t##_t* n;
#define __DECLARE_INOUT_VECTOR(t, n) __IEC_##t##_t* n;

/* Start values under the retain flag of an init function. */
typedef enum { rtf_None, rtf_NonRetain, rtf_Retain } retainFlag_t;
#define __INIT_VAR(t, a, v) (a) = (v);
#define __INIT_USER_VAR(a, v) (a) = (v);
#define __INIT_INOUT_VAR(a) (a) = 0;
#define __INIT_ANY_VAR(a) memset(&(a), 0, sizeof(a));
#define __INIT_VECTOR(t, a, c) memset((a), 0, sizeof(__IEC_##t##_t) * (c));
#define __INIT_DEF_VAR_STRING(a, l) \
  ((a)[__IEC_STR_MAX_OFS] = (uint8_t)(l), (a)[__IEC_STR_LEN_OFS] = 0);
#define __INIT_VAR_STRING(a, s, n, l) \
  ((a)[__IEC_STR_MAX_OFS] = (uint8_t)(l), (a)[__IEC_STR_LEN_OFS] = (uint8_t)(n), \
   memcpy(&(a)[__IEC_STR_BODY_OFS], (s), (n)));

/* Bounded by the destination's own size. */
#define __SAFE_COPY_STRING(d, s) \
  (strncpy((char*)(d), (const char*)(s), sizeof(*(d)) - 1), ((char*)(d))[sizeof(*(d)) - 1] = 0)

#endif
