// Where a device search asks: the devices answer on their own UDP port, and
// ORVANTA_SEARCH_TARGET ("host:port") moves every search elsewhere (a test's
// server on a port of its own, a device behind a forwarded port). A server
// the program starts answers searches where the searches will ask.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

constexpr std::uint16_t kDeviceSearchPort = 65528;

// The host and port ORVANTA_SEARCH_TARGET names: false when it is unset or
// empty; `valid` false when it is set but names no port of 1..65535.
bool SearchTargetOverride(AnsiString& host, std::uint16_t& port, bool& valid);
// The UDP port a search asks on: ORVANTA_SEARCH_TARGET's when it names one,
// else kDeviceSearchPort.
std::uint16_t DeviceSearchPort();
