#include "compiler/target/BuildSources.h"

int WriteResourceInit(TCustomXItem*, TCustomXItem*, TCompBlockList&) { return -1; }
int WriteMainEntry(TCustomXItem*, TCompBlockList&) { return -1; }
