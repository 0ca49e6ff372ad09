// The firmware code image (72000): a device code image holding a firmware for
// a device, the only root item of a ".dff" file (file class 4). It adds no
// data of its own, and hands out no data block: its header is read through
// the code-image operations.
#pragma once

#include "devices/CustomDeviceCode.h"

class TFirmDeviceCode : public TCustomDeviceCode {
 public:
  TFirmDeviceCode(const AnsiString& name, int typeId, int idClass);
  void* GetDataBlock(int) override { return nullptr; }
  bool IsOfType(int typeId) override { return typeId == kFirmDeviceCodeType || TCustomDeviceCode::IsOfType(typeId); }
  // An item file of class 4, plain or packed; the file manager's result.
  int SaveToFile(const AnsiString& fileName, bool packed) override;
};
