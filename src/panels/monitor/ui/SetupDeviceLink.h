// One device connection for the length of one operation of the set-up
// editor or the ASCII terminal: opened and connected on construction,
// disconnected and closed on destruction, so that none outlives its work.
#pragma once

#include <cstdint>
#include <functional>

class TN7ApiModbus;
class TRtwServices;

class TSetupDeviceLink {
 public:
  // An address below 1 is no device: nothing is opened.
  explicit TSetupDeviceLink(std::int32_t address);
  ~TSetupDeviceLink();
  TSetupDeviceLink(const TSetupDeviceLink&) = delete;
  TSetupDeviceLink& operator=(const TSetupDeviceLink&) = delete;
  // Null when no connection could be made.
  TN7ApiModbus* Api() const { return FApi; }
  std::int32_t Address() const { return FAddress; }

 private:
  std::int32_t FAddress;
  TRtwServices* FServices = nullptr;
  TN7ApiModbus* FApi = nullptr;
};

// A stand-in for the server connection (tests, benchmarks): the API to use
// for an address, or null for "no connection". An empty hook restores the
// communication resource manager's connections.
using TSetupLinkHook = std::function<TN7ApiModbus*(std::int32_t address)>;
void SetSetupLinkHook(TSetupLinkHook hook);
// How many connections have been opened, for the checks that an operation
// did not connect.
int SetupLinkOpenCount();
