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

#define __DECLARE_VAR(t, n) t n
#define __DECLARE_ANY_VAR(n) __ANY_VAR n

/* Bounded by the destination's own size. */
#define __SAFE_COPY_STRING(d, s) \
  (strncpy((char*)(d), (const char*)(s), sizeof(*(d)) - 1), ((char*)(d))[sizeof(*(d)) - 1] = 0)

#endif
