/*
 * Evaluates one expression per statement, each reading and writing only fields of the caller's
 * instance.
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
__data->WD = ((240&__data->WD)|(NOT_WORD(__data->WD)^15));
__data->R = ((REAL)(pow(__data->R, 2.5f)));
__data->LR = (pow(__data->LR, 2.0));
/* Exclusive or of B1 and the comparison: with B1 set, A=3 and B=2 give 0. */
__data->B1 = ((__data->B1 ? !((__data->A>__data->B)) : (__data->A>__data->B)));
/* The space keeps the two minus signs from lexing as `--`; A=4 gives 5. */
__data->X = (__data->A- -1);
}
