// An application code file as the download reads it (see DeviceCodeFile.h).
#include "DeviceCodeFile.h"

#include "devices/AppDeviceCode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  constexpr int kAppCodeFileClass = 5;
  fuzz::CheckCodeFile(data, size, kAppCodeFileClass, "APP1000ORVSIM-1_F2081.dbc");
  return 0;
}
