// Puts the device access layer behind the hooks that lower layers call: the
// command API of every new server connection, the device access objects the
// transport pool hands out, and the device exchanges of the run information
// and the set-up base. The program calls it once at start-up.
#pragma once

void InstallDeviceAccess();
