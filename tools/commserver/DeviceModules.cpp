// The base commands of the modules in the device's slots: defining the
// current calibration as the factory one, and restoring the calibration or
// the configuration. Each keeps the block's header (slot, module id) and
// changes only its data.
#include "DeviceModel.h"

#include <cstring>

namespace commserver {

namespace {
constexpr std::uint8_t kModuleSetFactoryCalibration = 51;
constexpr std::uint8_t kModuleRestoreCalibration = 52;
constexpr std::uint8_t kModuleRestoreConfig = 54;
constexpr std::size_t kBlockHeader = 8;
}  // namespace

bool Device::ModuleBaseCommand(int slot, std::uint8_t code, std::uint16_t& status) {
  if (code != kModuleSetFactoryCalibration && code != kModuleRestoreCalibration && code != kModuleRestoreConfig)
    return false;
  if (slot < 0 || slot >= kSlots || config_.modules[static_cast<std::size_t>(slot)].empty()) {
    status = kErrOutsideMemory;  // no module in that slot
    return true;
  }
  std::uint8_t* calibration = moduleCalibration_[slot] + kBlockHeader;
  std::uint8_t* factory = moduleFactoryCalibration_[slot] + kBlockHeader;
  constexpr std::size_t calibrationData = kModuleCalibrationSize - kBlockHeader;
  switch (code) {
    case kModuleSetFactoryCalibration:
      std::memcpy(factory, calibration, calibrationData);
      break;
    case kModuleRestoreCalibration:
      std::memcpy(calibration, factory, calibrationData);
      break;
    default:
      std::memset(moduleConfig_[slot] + kBlockHeader, 0, kModuleConfigSize - kBlockHeader);
      break;
  }
  status = 0;
  return true;
}

}  // namespace commserver
