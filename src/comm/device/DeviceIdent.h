// Reading a device's identification record the way every view of it agrees
// on: legacy ids translated once, texts kept inside their fields.
#pragma once

#include "devices/DeviceRecords.h"

#include <cstdint>

// Devices and files of the old numbering carry firmware id 0x0201; their
// ids are moved into the current numbering in place.
void MapLegacyDeviceIds(std::uint16_t& firmwareId, std::uint16_t& deviceId);
void MapLegacyDeviceIds(DeviceIdentRecord& record);

// The identification text up to its first zero byte, never past its 30 bytes:
// a device that fills the field leaves no terminator.
AnsiString IdentText(const DeviceIdentRecord& record);

// The record's IPv4 address in host order (first dotted part in bits 24-31).
std::uint32_t IdentIpAddress(const DeviceIdentRecord& record);
