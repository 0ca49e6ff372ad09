/*
 * Declares the C types, constants and prototypes for a set of user data types and blocks, then
 * defines the functions that give them their start values. Types stand before the structures that
 * embed them by value. Each init function takes the retain flag and passes it on to the init
 * functions of nested members, so one call on a block reaches everything inside it. MAIN prepares
 * its temporaries on its own stack at every call.
 */
#include "orvanta_lib.h"

// __ Class structs and typedefs
// _HYD_COLOR enum type definition
typedef enum __attribute__ ((packed)) {
  // RED is 0 and BLUE 5, which a packed enum could hold in one byte; 0x7FFF makes it take two.
  _Hyd_Color__RED,
  _Hyd_Color__BLUE = 5,
  _Hyd_Color__MAX_ = 0x7FFF, // force type size
} __IEC__HYD_COLOR_t;
#define __INIT__HYD_COLOR                         _Hyd_Color__BLUE
// GRID array type definition
typedef __IEC_INT_t          __IEC_GRID_t[4];
// One number stands for the whole array: __GRID_init receives it as ival and stores 7 in each of
// the four elements.
#define __INIT_GRID                              7

void __GRID_init(__IEC_GRID_t data, __IEC_INT_t ival, retainFlag_t retain);
// LEVEL subrange type definition
typedef __IEC_ULINT_t          __IEC_LEVEL_t;
#define __MIN_LEVEL     0LL
// The upper limit is 2 to the power 32, one more than 32 bits can hold, so the type rests on the
// 64-bit ULINT.
#define __MAX_LEVEL      4294967296LL
#define __INIT_LEVEL                                 __MIN_LEVEL

__IEC_LEVEL_t __SET_LEVEL_ENUM(__IEC_LEVEL_t* var, uint64_t val);
// SPEED direct type definition
typedef __IEC__HYD_COLOR_t          __IEC_SPEED_t;
#define __INIT_SPEED                             __INIT__HYD_COLOR
// POINT struct type definition
typedef struct __IEC_POINT_STRUCT {
  __DECLARE_VAR(INT, X)
  __DECLARE_VAR(LREAL, Y)
  __DECLARE_STRING(TAG, 8);

} __IEC_POINT_t;

void __POINT_init(__IEC_POINT_t* __data, retainFlag_t retain);
// _HYD_SHAPE struct type definition
typedef struct __IEC__HYD_SHAPE_STRUCT {
  __DECLARE_VAR(POINT, AT)
  __DECLARE_VAR(_HYD_COLOR, C)
  __DECLARE_VECTOR(WORD, W, 4);
} __IEC__HYD_SHAPE_t;

void ___HYD_SHAPE_init(__IEC__HYD_SHAPE_t* __data, retainFlag_t retain);
// SHAPES array type definition
typedef __IEC__HYD_SHAPE_t          __IEC_SHAPES_t[2][3];

// There is no ival here, unlike __GRID_init, because each element takes its start values from its
// own init function.
void __SHAPES_init(__IEC_SHAPES_t data, retainFlag_t retain);
// A constant becomes a macro and takes no room in the structure below.
#define __COUNTER__MAX                           5

typedef struct {
  __DECLARE_VAR(BOOL, RESET)
  __DECLARE_VAR(INT, COUNT)
  __DECLARE_VAR(INT, LIMIT)
  __DECLARE_STRING(NAME, 20);
  __DECLARE_STRING(ZERO, 4);
  __DECLARE_VECTOR(WORD, BUF, 10);
  __DECLARE_VECTOR(INT, GRID, 100);
  __DECLARE_INOUT_VECTOR(STRING, TEXT)
  __DECLARE_INOUT_VAR(INT, REF)
  __DECLARE_ANY_VAR(GEN)
} __IEC_Counter_t;

#define ___Hyd_VALVE__K                          5

typedef struct {
  __DECLARE_VAR(REAL, FLOW)
} __IEC__Hyd_Valve_t;

#define __MAIN__MSG                              "x*/y"
// Seventeen significant digits are enough to give back exactly the same double.
#define __MAIN__PI                               3.1400000000000001

typedef struct {
  __DECLARE_VAR(Counter, C)
  __DECLARE_VECTOR(Counter, CS, 3);
  __DECLARE_VAR(_Hyd_Valve, V)
  __DECLARE_VAR(LREAL, L)
  __DECLARE_VAR(TIME, T)
  __DECLARE_VAR(ULINT, BIG)
  __DECLARE_VAR(LINT, SMALL)
  __DECLARE_VAR(POINT, PT)
  __DECLARE_VAR(_HYD_SHAPE, SH)
  __DECLARE_VAR(SHAPES, ALL)
  __DECLARE_VAR(GRID, G)
  __DECLARE_VAR(LEVEL, LV)
  __DECLARE_VAR(SPEED, SP)
} __IEC_Main_t;

void COUNTER(__IEC_Counter_t* __data);
void _HYD_VALVE(__IEC__Hyd_Valve_t* __data);
void MAIN(__IEC_Main_t* __data);
// The number is passed by value, the string by pointer.
REAL SCALE(__IEC_REAL_t X, __IEC_STRING_t* S);

void __GRID_init(__IEC_GRID_t data, __IEC_INT_t ival, retainFlag_t retain) {
  if (retain < rtf_Retain) {
    // An array parameter is already a pointer to the caller's storage, so the writes land in the
    // caller's array.
    __IEC_INT_t* element = (__IEC_INT_t*)data;
    for(int i = 0; i < 4; i++){
      element[i] = ival;
    }
  }
}

__IEC_LEVEL_t __SET_LEVEL_ENUM(__IEC_LEVEL_t* var, uint64_t val) {
  // No lower test is needed, since val is unsigned and the minimum is 0. A negative argument such
  // as -1 arrives as a huge value and ends at __MAX_LEVEL.
  if (val > __MAX_LEVEL) *var = __MAX_LEVEL;
  else *var = (__IEC_LEVEL_t)val;
  return *var;
}

void __POINT_init(__IEC_POINT_t* __data, retainFlag_t retain) {
  // Clearing must come first, or it would wipe out the values set below.
  if (retain == rtf_NonRetain)
    memset(__data, 0x00, sizeof(__IEC_POINT_t));
  if (retain == rtf_NonRetain) {  // retain vars
  __INIT_VAR(INT, __data->X, 1)
  }
  // With rtf_Retain both guarded groups are skipped: X and TAG keep what they hold and only Y is
  // set again.
  if (retain < rtf_Retain) {  // default vars
  __INIT_VAR_STRING(__data->TAG, "p\015\012", 3, 8)  }
  // non retain vars
  __INIT_VAR(LREAL, __data->Y, 2.5)
}

void ___HYD_SHAPE_init(__IEC__HYD_SHAPE_t* __data, retainFlag_t retain) {
  if (retain == rtf_NonRetain)
    memset(__data, 0x00, sizeof(__IEC__HYD_SHAPE_t));
  // The call stands outside the guard because __POINT_init tests the flag itself and has a member,
  // Y, to set in every case.
  __POINT_init(&__data->AT, retain);
  if (retain < rtf_Retain) {  // default vars
  __INIT_USER_VAR(__data->C, __INIT__HYD_COLOR)
  __INIT_VECTOR(WORD, __data->W, 4)
  }
}

void __SHAPES_init(__IEC_SHAPES_t data, retainFlag_t retain) {
  if (retain < rtf_Retain) {
    // The 2 by 3 array lies in one block of memory, so a single index from 0 to 5 visits every
    // element.
    __IEC__HYD_SHAPE_t* element = (__IEC__HYD_SHAPE_t*)data;
    for(int i = 0; i < 6; i++){
      ___HYD_SHAPE_init(&element[i], retain);
    }
  }
}
/* = = = = = = = = [ Counter ] = = = = = = = = = = = */
void __Counter_init(__IEC_Counter_t* __data, retainFlag_t retain)
{
  if (retain == rtf_NonRetain) {  // retain vars
  __INIT_VAR(INT, __data->COUNT, __INIT_INT)
  }
  if (retain < rtf_Retain) {  // default vars
  __INIT_VAR(BOOL, __data->RESET, __INIT_BOOL)
  __INIT_VAR_STRING(__data->NAME, "a\"b\\*/\015\012", 8, 20)  __INIT_VAR_STRING(__data->ZERO, "A\012B", 3, 4)    static const WORD __BUF[10] = { 0, 0, 0, 255, 10 };
    // Five values are listed and C fills the other five with zero, so __BUF is as large as BUF and
    // the copy sets all ten.
    memcpy(__data->BUF, __BUF, sizeof(__data->BUF));
  __INIT_VECTOR(INT, __data->GRID, 100)
    static const INT __GRID[3] = { 1, 2, 3 };
    // The size is that of the three-element source; the size of the 100-element target would read
    // past its end.
    memcpy(__data->GRID, __GRID, sizeof(__GRID));
  __INIT_INOUT_VAR(__data->TEXT)  __INIT_INOUT_VAR(__data->REF)  __INIT_ANY_VAR(__data->GEN)  }
  // non retain vars
  __INIT_VAR(INT, __data->LIMIT, 10)
}

/* = = = = = = = = [ Hyd.Valve ] = = = = = = = = = = = */
void ___Hyd_Valve_init(__IEC__Hyd_Valve_t* __data, retainFlag_t retain)
{
  if (retain < rtf_Retain) {  // default vars
  __INIT_VAR(REAL, __data->FLOW, 1.5f)
  }
}

/* = = = = = = = = [ Main ] = = = = = = = = = = = */
void __Main_init(__IEC_Main_t* __data, retainFlag_t retain)
{
  __POINT_init(&__data->PT, retain);
  // __POINT_init has just set Y to 2.5, so the declaration's own values must follow it to take
  // effect.
  __data->PT.X = 4;
  __data->PT.Y = 0.5;
  ___HYD_SHAPE_init(&__data->SH, retain);
  __SHAPES_init(__data->ALL, retain);
  if (retain < rtf_Retain) {  // default vars
  __Counter_init(&__data->C, retain);  for (int i = 0; i < 3; i++) __Counter_init(&__data->CS[i], retain);
  // The lowest LINT is written as a subtraction because 9223372036854775808 does not fit a signed
  // 64-bit literal that could then be negated.
  ___Hyd_Valve_init(&__data->V, retain);  __INIT_VAR(LREAL, __data->L, 2.5)
  __INIT_VAR(TIME, __data->T, 1000000LL)
  __INIT_VAR(ULINT, __data->BIG, 18446744073709551615ULL)
  __INIT_VAR(LINT, __data->SMALL, (-9223372036854775807LL-1))
  __GRID_init(__data->G, __INIT_GRID, retain);
  // A declaration's value goes before the type's: LV starts at 7 and not at __MIN_LEVEL, SP at RED
  // and not at BLUE.
  __INIT_USER_VAR(__data->LV, 7ULL)
  __INIT_USER_VAR(__data->SP, _Hyd_Color__RED)
  }
}

void MAIN(__IEC_Main_t* __data)
{
  __DECLARE_VAR(INT, TMP)
  __DECLARE_VAR(POINT, TMPPT)
  __DECLARE_VECTOR(Counter, TMPC, 2);
  // Temporaries do not outlive the call, so they are set each time, and rtf_NonRetain makes the
  // init functions below treat them as wholly new.
  __INIT_VAR(INT, TMP, 7)

  __POINT_init(&TMPPT, rtf_NonRetain);

  for (int i = 0; i < 2; i++) __Counter_init(&TMPC[i], rtf_NonRetain);

  (void)__data;
  (void)TMP;
  (void)TMPPT;
}
