// The device set-up base: the 488-byte communication set-up that a device
// keeps and that the program reads and writes in two halves of 244 bytes,
// each beginning with the revision byte. Numbers are little-endian; several
// settings share a flags word as bit fields. The project keeps the set-up it
// means the device to have in its set-up item (CommUserDeviceSetup.h); this
// is the bridge between the two, and the synchronisation after a download.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TCommUserDeviceSetup;
struct DeviceSetupSettings;

constexpr std::size_t kDeviceSetupBaseSize = 488;
constexpr std::size_t kSetupBaseHalf = 244;
constexpr std::size_t kSetupNameOffset = 0x034;
constexpr std::size_t kSetupNameField = 32;
constexpr std::size_t kSetupNameMax = 29;  // what the device shows of the name

// One field of the base: its width and signedness, or a bit range of a
// little-endian word.
enum class BaseFieldKind { U8, S8, U16, S16, U32, Bits8, Bits16 };
struct BaseField {
  std::size_t Offset;
  BaseFieldKind Kind;
  int Shift = 0;
  int Width = 0;
};
// The field's value: zero-extended, sign-extended for the signed kinds, a bit
// range shifted down.
std::int32_t ReadBaseField(const std::uint8_t* base, const BaseField& field);
// Cut to the field: the low byte or word, or the low bits into the range with
// the word's other bits kept.
void WriteBaseField(std::uint8_t* base, const BaseField& field, std::int32_t value);

// One number of the set-up item: its attribute, its place in the settings
// and its field in the base, in the item's attribute order (the revision
// first, without the name, which is a text).
struct SetupField {
  AnsiString Attribute;
  std::size_t SettingsOffset;
  BaseField Base;
};
const std::vector<SetupField>& DeviceSetupFields();

// The base of these settings: every number cut to its field, the revision in
// both halves, at most 29 characters of the name, every other byte 0.
void SettingsToSetupBase(const DeviceSetupSettings& settings, std::uint8_t* base);
// The reverse; reserved bytes and the second revision copy are not read, the
// name is read up to its first zero within its 32 bytes.
void SetupBaseToSettings(const std::uint8_t* base, DeviceSetupSettings& settings);

// The project's set-up item under the current resource; 35064 without a
// project, 35111 when the resource has none.
TCommUserDeviceSetup* FindDeviceSetupItem(int& error);
// 0 with the project's base; 35114 without the device's run information, or
// the error of FindDeviceSetupItem.
int BuildDeviceSetupBase(std::uint8_t* base);
// 35112 when the base differs from the project's in any byte.
int CompareDeviceSetupBase(const std::uint8_t* base);
// Writes the base into the project's item, which is created when missing;
// 0 and nothing done without a project.
int StoreDeviceSetupBase(const std::uint8_t* base);
// After a download: reads the connected device's base (cached per project,
// resource and device), and when it differs from the project's and the user
// agrees, writes the project's base into the device.
int SyncDeviceSetupBase();
// Forgets the cached device base (for a new session of the program's tests).
void ResetDeviceSetupBaseCache();
