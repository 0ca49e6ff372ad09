// Message texts for the transport tests: a few ids of the string table, in the
// language the test picks, served through the transport hooks.
#pragma once

#include "transport/core/TransportHooks.h"

namespace testtexts {
void Install(int language);  // 0 Portuguese, 1 English
}
