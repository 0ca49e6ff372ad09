#include "core/CommandQueue.h"

namespace {
TCommandQueueFactory g_factory = nullptr;
}

void SetCommandQueueFactory(TCommandQueueFactory factory) { g_factory = factory; }

TCommandQueue* CreateCommandQueue() { return g_factory ? g_factory() : new TCommandQueue; }
