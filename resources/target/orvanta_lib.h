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
/* REAL MOD and ** of the generated code; the C library's results for finite
 * arguments, NaN where it has no real result. */
double fmod(double x, double y);
double pow(double x, double y);

#define IS_COLD_RESTART() (__cold_restart_flag != 0)

/* ---- what the library provides ---- */
/* Hands the firmware the resource's data object, where the exported
 * (addressed) variables live. */
void link__exported_vars(void* resourceData);
/* The data object last linked, or null. */
void* orv_exported_vars(void);
/* The image's entry: clears the application's RAM and initialises the resource. */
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

#endif
