// IPv4 and MAC address texts, host look-up. Host-order addresses hold the first
// dotted part in bits 24-31 (192.168.0.1 is 0xC0A80001).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "sys/WinTypes.h"

AnsiString IpToText(std::uint32_t address);
// 0 and the address, or -1 (the parts read so far stay in place).
std::int32_t TextToIp(const AnsiString& text, std::uint32_t& address);
// Network order (first part in bits 0-7), 0 for an invalid text.
std::uint32_t TextToIpNetOrder(const std::u16string& text);
AnsiString MacToText(const std::uint8_t* mac);
// Host-order address of the host (a dotted text is accepted too), 0 when unknown.
// This computer's own name, when no resolver knows it, stands for the first
// address of its interfaces (loopback when it has no other).
std::uint32_t ResolveHostAddress(const AnsiString& hostName);
// 0, or 20061 when the host name cannot be read.
std::int32_t GetLocalHostAddress(AnsiString& hostName, std::uint32_t& address);
// The IPv4 addresses of the interfaces that are up, loopback left out, in the
// order the system lists them.
std::vector<std::uint32_t> OwnInterfaceAddresses();
// For tests: the name look-up behind ResolveHostAddress (host-order address, 0
// when unknown); nullptr restores the system's resolver. Returns the previous.
using THostLookUp = std::function<std::uint32_t(const char* name)>;
THostLookUp SetHostLookUpHook(THostLookUp hook);
bool IsLocalHost(const char* hostName);
