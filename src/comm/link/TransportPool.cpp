#include "comm/link/TransportPool.h"

#include "core/AppSupport.h"

namespace {
constexpr MessageId kServerNotDefined = 20606;
}  // namespace

MessageId TTransportPool::GetSelectedServer(AnsiString& name) const {
  name.clear();
  return kServerNotDefined;
}

MessageId TTransportPool::GetSelectedServerIndex(int& address) const {
  address = GetAppSupport()->GetDeviceCommAddress(false);
  return address == -1 ? kServerNotDefined : 0;
}

TTransportPool* GetTransportPool() {
  static TTransportPool pool;
  return &pool;
}
