/*
 * Clears each local right after declaring it, then returns the sum of two of them through a result
 * variable, so a call gives 0.
 */
#include "iec_test_types.h"
typedef struct { INT x; INT y; } POINT;
INT F(INT IA, INT* IC);
INT G(); /* generic inputs: values or descriptors */
INT H(__ANY_VAR* D);
INT M(INT I1, INT I2);
INT FA();
void SCAT();
INT SELF(void) {
  INT A;
  memset(&A, 0, sizeof(A));
  INT B;
  memset(&B, 0, sizeof(B));
  INT X;
  memset(&X, 0, sizeof(X));
  INT Y;
  memset(&Y, 0, sizeof(Y));
  INT N;
  memset(&N, 0, sizeof(N));
  BOOL B1;
  memset(&B1, 0, sizeof(B1));
  INT* P;
  /* Clears the pointer itself, not anything it points to. */
  memset(&P, 0, sizeof(P));
  INT* Q;
  memset(&Q, 0, sizeof(Q));
  STRING S;
  memset(&S, 0, sizeof(S));
  STRING T;
  memset(&T, 0, sizeof(T));
  POINT V;
  memset(&V, 0, sizeof(V));
  POINT W;
  memset(&W, 0, sizeof(W));
  POINT* PS;
  memset(&PS, 0, sizeof(PS));
  INT ARR[3];
  /* Here sizeof covers the whole array, so all three elements are cleared. */
  memset(&ARR, 0, sizeof(ARR));
  INT BRR[3];
  memset(&BRR, 0, sizeof(BRR));
  STRING SARR[3];
  memset(&SARR, 0, sizeof(SARR));
  STRING TARR[3];
  memset(&TARR, 0, sizeof(TARR));
	__DECLARE_VAR(INT, __return_value);
	/* The operands are added as int and the sum is converted back to INT on assignment. */
	__return_value = (A+B);
	return __return_value;
}
