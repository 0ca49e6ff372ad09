#include "compiler/target/BuildSources.h"

int WriteApplicationHeader(const AnsiString&, const AnsiString&, TCompBlockList&, TErrorMsgsMan&) { return -1; }
