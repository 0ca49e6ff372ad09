#include "comm/link/TransportPool.h"

namespace {
constexpr MessageId kServerNotDefined = 20606;
}  // namespace

MessageId TTransportPool::GetSelectedServer(AnsiString& name) const {
  name.clear();
  return kServerNotDefined;
}

TTransportPool* GetTransportPool() {
  static TTransportPool pool;
  return &pool;
}
