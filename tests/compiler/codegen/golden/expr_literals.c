/*
 * Stores literal constants of several types into the instance, so running it again leaves the same
 * values.
 */
#include "orvanta_lib.h"
typedef struct { INT x; INT y; } POINT;
INT F(INT IA, INT* IC);
INT G(); /* generic inputs: values or descriptors */
INT G_INT();
INT G_STRING();
INT G_ULINT();
INT H(__ANY_VAR* D);
INT M(INT I1, INT I2);
INT FA();
void SCAT();
typedef struct { BOOL START; INT RATE; INT VALUE; INT* BUF; STRING NAME; } RAMP_DATA;
void RAMP(RAMP_DATA* instance);
typedef struct {
  INT A;
  INT B;
  INT X;
  INT Y;
  INT N;
  BOOL B1;
  INT* P;
  INT* Q;
  STRING S;
  STRING T;
  POINT V;
  POINT W;
  POINT* PS;
  INT ARR[3];
  INT BRR[3];
  STRING SARR[3];
  STRING TARR[3];
  WORD WD;
  REAL R;
  LREAL LR;
  TIME TM;
  STRING CH;
  RAMP_DATA R1;
} SELF_DATA;
void SELF(SELF_DATA* __data) {
/* The octal \077 keeps the two question marks and the equals sign from forming a trigraph, which
   could turn into `#`. */
__SAFE_COPY_STRING(&(__data->S), &("quote \" backslash \\ $ ' tab\011 nl\015\012 ?\077= */ \177\200\377 end"));
__SAFE_COPY_STRING(&(__data->CH), &(""));
/* Beyond the 32-bit range, hence the 64-bit suffix. */
__data->TM = 5000000000LL;
__data->R = 0.33333334f;
__data->LR = 1e+100;
__data->X = 32767;
}
