// A running window's controller as the tests reach it: the environment's
// selected server pointed at an in-process communication server, and the
// application image a build would have written for the connected firmware.
#pragma once

#include "comm/config/CommServer.h"
#include "comm/config/CommServers.h"
#include "comm/link/TransportPool.h"
#include "commserver/CommServerTestSupport.h"
#include "core/InstalledPrograms.h"
#include "devices/AppCodeFile.h"
#include "devices/AppDeviceCode.h"
#include "formats/IntelHex.h"
#include "items/FileClassTypes.h"
#include "items/LittleEndian.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace mainwindowtest {

// The selected server at 127.0.0.1:`port` with device 255. `presence` stands
// for the server program the environment looks for; it must live as long as
// the link. Whether there was a selected server.
inline bool PointSelectedServerAt(int port, std::unique_ptr<TProgramPresence>& presence) {
  std::int32_t error = 0;
  TCommServer* server = GetTransportPool()->GetSelectedServer(error);
  auto* servers = server ? dynamic_cast<TCommServers*>(server->Parent) : nullptr;
  if (!servers) return false;
  std::strcpy(server->Record().ipHost, "127.0.0.1");
  server->Record().port = port;
  servers->Block().device_com_id = 255;
  presence = std::make_unique<TProgramPresence>("TZEL_RTW");
  return true;
}

// The code file of a small application for the connected device's firmware.
inline void WriteBuiltApplication() {
  const AnsiString codeFile = GetAppCodeFileName("");
  ASSERT_FALSE(codeFile.empty());
  constexpr std::uint32_t kLoadAddress = 0x08020000;
  TAppDeviceCode image("Res", 71000, 13);
  image.SetHeader(20, 4, 0x2001, 0x0821, 100, 0);
  image.Header.used_blocks = 1;
  const std::vector<std::uint8_t> data = commserver_test::MakeAppImage(300);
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

}  // namespace mainwindowtest
