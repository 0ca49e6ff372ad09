// The application code file the build would have written for the device the
// communication server models: one block of an image its emulated core runs,
// at the flash address the downloads write to, with the block's CRC.
#pragma once

#include <optional>

#include "commserver/CommServerTestSupport.h"
#include "code_items/IECConfiguration.h"
#include "compiler/target/BuildProcess.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "devices/AppDeviceCode.h"
#include "formats/IntelHex.h"
#include "items/FileClassTypes.h"
#include "items/LittleEndian.h"

#include <gtest/gtest.h>

#include <vector>

namespace commserver_test {

// Whose build the file is: by default the open project's as it stands (its
// sum and identifier), as its own build writes and records it.
struct BuiltProject {
  std::optional<std::uint32_t> projectCrc;
  std::optional<std::uint16_t> programId;
  AnsiString file;
  AnsiString buildDigest;  // empty: a build that recorded none
  bool operator==(const BuiltProject& o) const {
    return projectCrc == o.projectCrc && programId == o.programId && file == o.file && buildDigest == o.buildDigest;
  }
};

inline BuiltProject OpenProjectsBuild() {
  BuiltProject built;
  built.projectCrc = static_cast<std::uint32_t>(CalcProjectCrc());
  built.buildDigest = CalcBuildDigest();
  if (auto* config = dynamic_cast<TCustomIECConfiguration*>(GetAppSupport()->GetConfiguration()))
    built.programId = static_cast<std::uint16_t>(config->Data.ProjectPin);
  built.file = GetProjectFileManager()->ProjectFileName;
  return built;
}

// With `projectCrc`, the file as a build of the open project writes it for a
// device that runs it: it names the application its block holds (the
// project's identifier becomes that application's) and carries the
// project's sum, so that a device running it matches it and the project.
inline void WriteAppCodeFile(const AnsiString& codeFile, std::optional<std::uint32_t> projectCrc = std::nullopt,
                             std::optional<BuiltProject> whose = std::nullopt) {
  ASSERT_FALSE(codeFile.empty());
  constexpr std::uint32_t kLoadAddress = 0x08020000;
  TAppDeviceCode image("Res", 71000, 13);
  // The device the server models by default: firmware version 1 of vendor 1.
  if (projectCrc)
    image.SetHeader(20, 4, 0x2001, 0x0821, 1, 1);
  else
    image.SetHeader(20, 4, 0x2001, 0x0821, 100, 0);
  if (projectCrc) {
    if (auto* config = dynamic_cast<TCustomIECConfiguration*>(GetAppSupport()->GetConfiguration()))
      config->Data.ProjectPin = 0x1234;
    image.Header.app_version = 3;
  }
  const BuiltProject built = whose ? *whose : OpenProjectsBuild();
  image.Header.prj_crc = projectCrc ? *projectCrc : built.projectCrc.value_or(0);
  image.Header.app_id = built.programId.value_or(0);
  image.BuiltFrom = built.file;
  image.BuildDigest = built.buildDigest;
  image.Header.used_blocks = 1;
  const std::vector<std::uint8_t> data = MakeAppImage(300, 0x20000100, 0x1000, 0, 7, kLoadAddress);
  const auto length = static_cast<std::uint32_t>(data.size());
  DeviceCodeBlock& b = image.Header.blocks[0];
  b.block_type = 10;
  b.cont_dest = 1;
  b.i_addr = kLoadAddress;
  b.block_len = length;
  b.HEX_BLOCK = BufferToIntelHex(data.data(), kLoadAddress, kLoadAddress, static_cast<std::int32_t>(length));
  b.block_crc = GetLe32(data.data() + 64);
  // The open project's build is known by its bytes, as its build records them.
  if (built == OpenProjectsBuild()) RecordAsCurrentBuild(image);
  ASSERT_EQ(0, image.SaveToFile(codeFile, FileClassTypes().HasFlag3(5)));
}

}  // namespace commserver_test
