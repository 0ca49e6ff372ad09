// The device code image: what is downloaded into a device. A header naming the
// target (device, firmware, version, vendor), the application it carries, and
// a table of at most ten code blocks, each with its load address, length,
// Intel HEX content and the symbol lists of the code it holds. Application
// images (71000) and firmware images (72000) derive from it; an image is the
// only root item of its own item file.
#pragma once

#include "model/AppCustomXItem.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>

constexpr int kCustomDeviceCodeType = 70000;
constexpr int kAppDeviceCodeType = 71000;
constexpr int kFirmDeviceCodeType = 72000;
constexpr int kDeviceCodeBlockCount = 10;
constexpr std::uint16_t kDeviceCodeVersion = 1000;
// Content kinds of a block.
constexpr std::int32_t kBlockUnused = 0;
constexpr std::int32_t kBlockIntelHex = 1;
constexpr std::int32_t kBlockFill = 2;

struct DeviceCodeBlock {
  std::int32_t block_type = 0;  // destination: 10 flash, 30 RAM (what the firmware generator writes)
  std::int32_t cont_dest = 0;   // content kind: 0 unused, 1 Intel HEX, 2 fill
  std::uint32_t i_addr = 0;
  std::uint32_t block_len = 0;
  std::uint32_t fill_value = 0;  // stored for fill blocks only
  AnsiString HEX_BLOCK;
  AnsiString FUN_SYM_BLOCK;
  AnsiString OBJ_SYM_BLOCK;
  std::uint32_t block_crc = 0;
};

struct DeviceCodeHeader {
  std::uint16_t version = 0;
  std::int32_t file_type = 0;  // 10 firmware, 20 application, 30 bootloader
  std::int32_t build_env_id = 0;
  std::uint16_t target_dev_id = 0;    // family id high byte, model id low byte
  std::uint16_t target_firmw_id = 0;  // generation 11-15, class 5-10, core 0-4
  std::uint16_t target_firmw_version = 0;
  std::uint16_t target_vendor = 0;
  std::uint32_t prj_crc = 0;
  std::uint16_t app_id = 0;
  std::uint16_t app_version = 0;
  double generatedTime = 0;
  std::uint16_t used_blocks = 0;
  DeviceCodeBlock blocks[kDeviceCodeBlockCount];
};

class TCustomCustomDeviceCode : public TAppCustomXItem {
 public:
  TCustomCustomDeviceCode(const AnsiString& name, int typeId, int idClass);
  ~TCustomCustomDeviceCode() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Header; }
  void ResetDefaults(int mask) override;
  bool IsOfType(int typeId) override;

  DeviceCodeHeader Header;
};

class TCustomDeviceCode : public TCustomCustomDeviceCode {
 public:
  TCustomDeviceCode(const AnsiString& name, int typeId, int idClass);

  // Reads and writes the target attributes and the block table (mask bit 0x10).
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;

  // Stamps the header: version 1000, the six values, generatedTime = now.
  virtual void SetHeader(std::int32_t fileType, std::int32_t buildEnvId, std::uint16_t deviceId,
                         std::uint16_t firmwareId, std::uint16_t firmwareVersion, std::uint16_t vendor);
  // Saves the image alone as an item file of its class; 0 or a message id.
  virtual int SaveToFile(const AnsiString& fileName, bool packed) = 0;

  // The bytes of block `index`'s Intel HEX text, from its lowest address;
  // null with error -1 for index outside 0..9 or no text, null with the
  // reader's id when the text does not read.
  std::unique_ptr<std::uint8_t[]> LoadBlockData(int index, std::int32_t& length, int& error) const;
  // "family/firmware file name" of the image's target.
  AnsiString GetTargetText() const;
};

// Whether a block's bytes (as LoadBlockData gives them) are those its
// generator stored and can run where they go. An image that leads with its
// header (every application block) has a valid header checksum, the CRC of its
// code in that header, and that CRC as the block's own; an application's
// start-up and cycle entries lie in its code, the block loaded at its address.
// A device would otherwise start on whatever its flash holds past the image.
// Any other block (a firmware's) states the CRC-32 of its bytes
// (FirmwareBlockCrc); one that states none cannot be checked beyond its
// records' sums (Unchecked), which two compensating changes pass.
enum class CodeBlockState { Intact, Damaged, EntryOutsideImage, Unchecked };
CodeBlockState CheckCodeBlock(const DeviceCodeBlock& block, const std::uint8_t* data, std::int32_t length,
                              bool leadsWithHeader);
// The CRC a block without an image header states of its bytes.
std::uint32_t FirmwareBlockCrc(const std::uint8_t* data, std::int32_t length);

// "family-vendor-firmware text-VVVV.dff".
AnsiString MakeFirmwareFileName(std::uint16_t deviceId, std::uint16_t firmwareId, std::uint32_t firmwareVersion,
                                std::uint32_t vendor);

// The first root item of a device code file (owned by the caller), or null
// with the project file manager's error (15471 when the file is missing). A
// link of the user's (or root's) at the name is followed, below a held
// folder too: a firmware image the user keeps elsewhere.
std::unique_ptr<TCustomXItem> LoadDeviceCodeFile(const AnsiString& fileName, bool packed, int& error);

// The message of a refused block count or table element.
constexpr int kMsgDeviceCodeField = 15454;
