#include "compiler/target/BuildSources.h"

int SaveGeneratedText(TCompBlockList&, const AnsiString&) { return -1; }
int WriteGlobalDefinesHeader(const AnsiString&, const TDevicesFamily*, TCompBlockList&) { return -1; }
