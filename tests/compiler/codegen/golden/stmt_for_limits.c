/*
 * Runs counting loops that end at or near the limits of a 16-bit INT. Each loop carries a flag
 * that turns false once another step would leave the range, so the counter never wraps past a
 * limit.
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
/* Eight passes, 32760 to 32767; N stays at 32767 because the step is taken only up to 32766. */
for (BOOL __for_1 = (__data->N = 32760, 1);__for_1 && __data->N <= 32767;__for_1 = __data->N <= 32767 - (1) && (__data->N += 1, 1)){
__data->X = (__data->X+1);
}
;
for (BOOL __for_2 = (__data->N = -32767, 1);__for_2 && __data->N >= -32768;__for_2 = __data->N >= (-32768) - (-1) && (__data->N += -1, 1)){
/* Still runs the loop's step expression, so N moves on to -32768 and the loop ends after two
   passes. */
continue;
}
;
for (BOOL __for_3 = (__data->A = 1, 1);__for_3 && __data->A <= __data->B;__for_3 = __data->A <= 32767 - (1) && (__data->A += 1, 1)){
__data->X = __data->A;
}
;
/* The sign of N picks the comparison on every test: N=4 visits 1, 5 and 9, while zero or a
   negative N skips the body, as 1 >= 10 fails. */
for (BOOL __for_4 = (*(__data->P) = 1, 1);__for_4 && ((__data->N) > 0 ? *(__data->P) <= 10 : *(__data->P) >= 10);__for_4 = ((__data->N) > 0 ? *(__data->P) <= 32767 - (__data->N) : *(__data->P) >= (-32768) - (__data->N)) && (*(__data->P) += __data->N, 1)){
switch (__data->X) {
	case 1:
/* A break here would leave only the switch. */
goto __exit_1;
break;
};
}
__exit_1:;
/* Visits 32752, 32756, 32760 and 32764, then stops, since 32764 exceeds 32767 - 4. */
for (BOOL __for_5 = (__data->A = 32752, 1);__for_5 && __data->A <= 32767;__for_5 = __data->A <= 32767 - (4) && (__data->A += 4, 1)){
__data->X = (__data->X+1);
}
;
}
