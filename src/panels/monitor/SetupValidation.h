// The checks that no single control of the set-up pages can make: sockets
// sharing a port with different protocols, a server without a port, and a
// device address outside its gateway's subnet.
#pragma once

#include "core/MessageTexts.h"
#include "sys/WinTypes.h"

struct DeviceSetupBase;

// 0, or 35300 with the one problem found in `problem` (current language).
// Only the first `socketCount` sockets are the device's and are checked.
MessageId ValidateSetupBase(const DeviceSetupBase& base, int socketCount, AnsiString& problem);
