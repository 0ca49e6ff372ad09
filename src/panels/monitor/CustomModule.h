// One I/O module of the connected device as its diagnostic pages see it: the
// slot, the module model, the identification record, the module and
// calibration bases as read from the device, and the live I/O image. The
// module owns its device connection; every device operation of the pages runs
// on it, synchronously, on the GUI thread.
//
// Other names for the same members, as some callers know them: Status is
// LastResult, LastReadResult is IoResult, ConfigBlock is ModuleBase,
// CalibrationBlock is CalibrationBase, ReadAddress/ReadLength are
// IoAddress/IoSize, WriteOutputByte is SetDigitalOutput, ReadChannelRaw is
// ReadChannelValue, WritePwm is SetPwmChannel, WriteConfigBlock and
// SaveConfigBase are WriteModuleBase, WriteCalibrationBlock and
// SaveCalibrationBase are WriteCalibrationBase, ParseIoVarLine is
// SplitChannelLine, ReadConfigBase is ReadModuleBase and RestoreConfigBase is
// RestoreModuleBase.
#pragma once

#include "comm/device/DeviceAccess.h"
#include "sys/WinTypes.h"

#include <cstdint>

class TDeviceModule;
class TPnModuleDiagnostic;

class TCustomModule {
public:
  // Looks the run-time item up, opens the connection and reads the bases and
  // the identification; the result is in LastResult (0 = usable).
  TCustomModule(TPnModuleDiagnostic* ownerPanel, std::int32_t runInfoId);
  // The same steps on a connection the caller made (owned from here on), for
  // a module named without a project item; `deviceAddress` as the project's.
  TCustomModule(TDeviceAccess* access, std::int32_t deviceAddress, std::int32_t slot, const AnsiString& moduleName);
  virtual ~TCustomModule();
  TCustomModule(const TCustomModule&) = delete;
  TCustomModule& operator=(const TCustomModule&) = delete;

  static TDeviceAccess* OpenDeviceAccess(std::int32_t deviceAddress);
  static void CloseDeviceAccess(TDeviceAccess* access);

  // ---- base transfers: 0, -1 (no connection), 20485 (slot) or the device's code
  int ReadModuleBase();
  int WriteModuleBase();
  int RestoreModuleBase();
  int ReadCalibrationBase(TDeviceAccess* access = nullptr);
  int WriteCalibrationBase();
  int RestoreCalibrationBase();
  int SetFactoryCalibrationBase();

  // ---- image and channels
  int ReadIoImage();
  int SetDigitalOutput(std::uint16_t index, std::uint8_t state);
  int WriteOutputWord(std::int16_t value, std::uint8_t position);
  int ReadChannelValue(std::uint16_t channel, std::int16_t& value);
  int SetPwmChannel(std::uint16_t channel, double frequency, double duty);

  TDeviceAccess* AcquireAccess(std::int32_t address);
  void ReleaseAccess(TDeviceAccess* access);

  // ---- the identification's fields
  std::uint8_t FirmwareRevision() const { return Ident.bytes[1]; }
  std::uint8_t HardwareRevision() const { return Ident.bytes[2]; }
  std::uint8_t AreaSize(int area) const;
  std::uint32_t AreaAddress(int area) const;

  // A channel's 16-bit word of the image at `offset`, sign-extended; false
  // when the word lies beyond what the module's image holds.
  bool ImageWord(int offset, std::int32_t& value) const;
  // A byte of the image; false beyond it.
  bool ImageByte(int offset, std::uint8_t& value) const;

  static constexpr int kModuleBaseSize = 80;
  static constexpr int kCalibrationBaseSize = 160;
  static constexpr int kIdentSize = 52;
  static constexpr int kImageSize = 100;

  std::int32_t RunInfoId = 0;
  std::int32_t DeviceAddress = -1;
  std::int32_t IoResult = -1;
  std::int32_t LastResult = -1;
  TDeviceModule* ModuleSpec = nullptr;
  TPnModuleDiagnostic* OwnerPanel = nullptr;
  TDeviceAccess* DeviceAccess = nullptr;
  ModuleIdentRecord Ident;
  std::int32_t Slot = 0;
  std::int32_t ModuleId = 0;
  std::uint8_t ModuleBaseHeader = 0;
  std::uint8_t CalibrationBaseHeader = 0;
  std::uint8_t ModuleBase[kModuleBaseSize] = {};
  std::uint8_t CalibrationBase[kCalibrationBaseSize] = {};
  std::uint8_t IoImage[kImageSize] = {};
  std::uint32_t IoAddress = 0;
  std::int32_t IoSize = 0;
  // Whether a read of that base has succeeded: a base never read holds
  // zeros, which a save would write over the module's own.
  bool ModuleBaseValid = false;
  bool CalibrationBaseValid = false;

private:
  void Construct(const AnsiString& moduleName);
  TN7ApiModbus* Api() const;
  bool SlotInRange() const { return Slot >= 0 && Slot <= 23; }
  int ModuleCommand(std::uint8_t command);
};
