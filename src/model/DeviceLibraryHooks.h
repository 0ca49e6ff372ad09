// The device-library look-ups that code images and the run information ask
// for. They go through the registered IDeviceLibraryLookup (DeviceLibraryLookup.h),
// so the device library answers them by overriding its four members; without a
// library they answer as a machine without device files does.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

struct TFamilyModuleSpec;

// Both names cleared first; 35109 without a library, 35110 when no family has
// the id's high byte; the model stays empty when the family lacks the low byte.
int GetDeviceNames(std::uint16_t deviceId, AnsiString& familyName, AnsiString& modelName);
// The family of bits 8-15; 0, 35109 or 35110 (the name left empty).
int GetFamilyNameById(std::uint16_t deviceId, AnsiString& familyName);
// The firmware id (generation bits 11-15, class bits 5-10, core bits 0-4) as text.
// Without a library: the three numbers in decimal joined by the separator.
void FirmwareIdToName(std::uint16_t firmwareId, const AnsiString& separator, AnsiString& text);
// The first module specification of `moduleId` linked to `familyName`; false
// when none (always without a library).
bool FindFamilyModuleById(const AnsiString& familyName, int moduleId, TFamilyModuleSpec& spec);
