// A device code file (an application code file or a firmware file) as the
// download and the firmware update read it: written from the input (its first
// byte even: the rest is the plain document, stored packed here as the
// program stores these files; odd: the rest is the file as it stands), loaded
// through the file manager in its class's stored form and taken only when it
// is a code image. Every block's data is given exactly when its conversion
// succeeds, never empty; what loads saves as a file of its class that loads
// back to the same header and the same bytes in every block.
#pragma once

#include "FuzzSupport.h"

#include "composition/ItemTypeRegistration.h"
#include "devices/CustomDeviceCode.h"
#include "items/FileClassTypes.h"
#include "items/ItemToXml.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace fuzz {

struct CodeBlockData {
  int error = 0;
  std::string bytes;
  bool operator==(const CodeBlockData&) const = default;
};

inline std::vector<CodeBlockData> BlockData(const TCustomDeviceCode& code) {
  std::vector<CodeBlockData> blocks;
  for (int i = 0; i < kDeviceCodeBlockCount; ++i) {
    CodeBlockData b;
    std::int32_t length = 0;
    const std::unique_ptr<std::uint8_t[]> data = code.LoadBlockData(i, length, b.error);
    FUZZ_CHECK((data != nullptr) == (b.error == 0));
    if (data) {
      FUZZ_CHECK(length > 0);
      b.bytes.assign(reinterpret_cast<const char*>(data.get()), static_cast<std::size_t>(length));
    }
    blocks.push_back(b);
  }
  return blocks;
}

inline bool SameHeader(const DeviceCodeHeader& a, const DeviceCodeHeader& b) {
  if (a.version != b.version || a.file_type != b.file_type || a.build_env_id != b.build_env_id ||
      a.target_dev_id != b.target_dev_id || a.target_firmw_id != b.target_firmw_id ||
      a.target_firmw_version != b.target_firmw_version || a.target_vendor != b.target_vendor ||
      a.prj_crc != b.prj_crc || a.app_id != b.app_id || a.app_version != b.app_version ||
      a.used_blocks != b.used_blocks)
    return false;
  for (int i = 0; i < a.used_blocks && i < kDeviceCodeBlockCount; ++i) {
    const DeviceCodeBlock& x = a.blocks[i];
    const DeviceCodeBlock& y = b.blocks[i];
    if (x.i_addr != y.i_addr || x.block_len != y.block_len || x.block_type != y.block_type ||
        x.cont_dest != y.cont_dest || x.block_crc != y.block_crc ||
        (x.cont_dest == kBlockFill && x.fill_value != y.fill_value))
      return false;
  }
  return true;
}

// The code image the file holds, or null when the read refuses it.
inline std::unique_ptr<TCustomXItem> LoadCodeFile(const std::string& path, int fileClass) {
  int error = 0;
  std::unique_ptr<TCustomXItem> item = LoadDeviceCodeFile(path, FileClassTypes().HasFlag3(fileClass), error);
  FUZZ_CHECK((item != nullptr) == (error == 0));
  if (item && !dynamic_cast<TCustomDeviceCode*>(item.get())) item.reset();
  return item;
}

// Runs the checks above on one input; the code image read, or null.
inline std::unique_ptr<TCustomXItem> CheckCodeFile(const std::uint8_t* data, std::size_t size, int fileClass,
                                                   const char* fileName) {
  static const bool ready = (RegisterItemTypes(), true);
  (void)ready;
  Reader in(data, size);
  const bool asStored = in.Byte() % 2 == 1;
  const std::string rest = in.Rest();
  const std::string bytes = asStored || !FileClassTypes().HasFlag3(fileClass) ? rest : PackXmlBytes(rest.data(), rest.size());
  const std::string folder = FreshFolder("code").string() + "/";
  WriteBytes(folder + fileName, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  std::unique_ptr<TCustomXItem> item = LoadCodeFile(folder + fileName, fileClass);
  if (!item) return nullptr;
  auto* code = static_cast<TCustomDeviceCode*>(item.get());
  FUZZ_CHECK(code->Header.used_blocks <= kDeviceCodeBlockCount);
  const std::vector<CodeBlockData> blocks = BlockData(*code);

  const std::string saved = folder + "saved" + FileClassTypes().GetExtension(fileClass);
  FUZZ_CHECK(code->SaveToFile(saved, FileClassTypes().HasFlag3(fileClass)) == 0);
  std::unique_ptr<TCustomXItem> again = LoadCodeFile(saved, fileClass);
  FUZZ_CHECK(again != nullptr);
  const auto* reread = static_cast<TCustomDeviceCode*>(again.get());
  FUZZ_CHECK(SameHeader(code->Header, reread->Header));
  FUZZ_CHECK(BlockData(*reread) == blocks);
  return item;
}

}  // namespace fuzz
