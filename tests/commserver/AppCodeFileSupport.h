// The application code file the build would have written for the device the
// communication server models: one block of an image its emulated core runs,
// at the flash address the downloads write to, with the block's CRC.
#pragma once

#include "commserver/CommServerTestSupport.h"
#include "devices/AppDeviceCode.h"
#include "formats/IntelHex.h"
#include "items/FileClassTypes.h"
#include "items/LittleEndian.h"

#include <gtest/gtest.h>

#include <vector>

namespace commserver_test {

inline void WriteAppCodeFile(const AnsiString& codeFile) {
  ASSERT_FALSE(codeFile.empty());
  constexpr std::uint32_t kLoadAddress = 0x08020000;
  TAppDeviceCode image("Res", 71000, 13);
  image.SetHeader(20, 4, 0x2001, 0x0821, 100, 0);
  image.Header.used_blocks = 1;
  const std::vector<std::uint8_t> data = MakeAppImage(300);
  const auto length = static_cast<std::uint32_t>(data.size());
  DeviceCodeBlock& b = image.Header.blocks[0];
  b.block_type = 10;
  b.cont_dest = 1;
  b.i_addr = kLoadAddress;
  b.block_len = length;
  b.HEX_BLOCK = BufferToIntelHex(data.data(), kLoadAddress, kLoadAddress, static_cast<std::int32_t>(length));
  b.block_crc = GetLe32(data.data() + 64);
  ASSERT_EQ(0, image.SaveToFile(codeFile, FileClassTypes().HasFlag3(5)));
}

}  // namespace commserver_test
