#include "devices/CustomDeviceCode.h"

#include "core/ProjectFileManager.h"
#include "core/WriteFailures.h"
#include "formats/AppImageHeader.h"
#include "formats/IntelHex.h"
#include "items/Checksums.h"
#include "items/FileClassTypes.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/DeviceLibraryHooks.h"
#include "sys/DateTime.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kFirmwareFileClass = 4;
constexpr std::int32_t kMaxBlockSpan = 64 << 20;

// A 16-bit field, written unsigned; the signed form of the same bits reads
// too. A value past 16 bits is said and the field keeps its own, never the
// low half of it.
void ReadLow16(_xmlNode* e, const char* name, std::uint16_t& field) {
  __int128 v = 0;
  if (XmlReadNumberAttr(e, name, INT16_MIN, UINT16_MAX, v) == TNumberRead::Read)
    field = static_cast<std::uint16_t>(static_cast<std::int32_t>(v));
}

void ReadI32(_xmlNode* e, const char* name, std::int32_t& field) {
  std::int32_t v = 0;
  if (XmlReadLongAttr(e, name, v) == 0) field = v;
}

void ReadU32(_xmlNode* e, const char* name, std::uint32_t& field) {
  std::uint32_t v = 0;
  if (XmlReadLongAttr(e, name, v) == 0) field = v;
}

}  // namespace

TCustomCustomDeviceCode::TCustomCustomDeviceCode(const AnsiString& name, int typeId, int idClass)
    : TAppCustomXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kCustomDeviceCodeType);
  AllowDuplicateNames = false;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TCustomCustomDeviceCode::ResetDefaults(-1);
}

TCustomCustomDeviceCode::~TCustomCustomDeviceCode() = default;

void TCustomCustomDeviceCode::ResetDefaults(int mask) {
  TAppCustomXItem::ResetDefaults(mask);
  if (mask & 0x01) Header.version = kDeviceCodeVersion;
}

bool TCustomCustomDeviceCode::IsOfType(int typeId) {
  return typeId == kCustomDeviceCodeType || TCustomXItem::IsOfType(typeId);
}

int TCustomCustomDeviceCode::LoadAttributes(_xmlNode* element, int mask) {
  if (int rc = TAppCustomXItem::LoadAttributes(element, mask)) return rc;
  if (!(mask & 0x01)) return 0;
  ReadLow16(element, "version", Header.version);
  ReadI32(element, "build_env_id", Header.build_env_id);
  ReadLow16(element, "target_firmw_version", Header.target_firmw_version);
  ReadLow16(element, "target_vendor", Header.target_vendor);
  ReadU32(element, "prj_crc", Header.prj_crc);
  ReadLow16(element, "app_id", Header.app_id);
  ReadLow16(element, "app_version", Header.app_version);
  double generated = 0;
  if (XmlReadDateTimeAttr(element, "generatedTime", generated) == 0) Header.generatedTime = generated;
  // The table has ten entries whatever the stored count says: a larger count
  // would index past it, so it is said and refused, and the count stays as it was.
  __int128 used = 0;
  switch (XmlReadNumberAttr(element, "used_blocks", 0, kDeviceCodeBlockCount, used)) {
    case TNumberRead::Read: Header.used_blocks = static_cast<std::uint16_t>(used); return 0;
    case TNumberRead::Absent: return 0;
    default: return kMsgDeviceCodeField;
  }
}

int TCustomCustomDeviceCode::SaveAttributes(_xmlNode* element, int mask) {
  if (int rc = TAppCustomXItem::SaveAttributes(element, mask)) return rc;
  if (!(mask & 0x01)) return 0;
  XmlWriteUShortAttr(element, "version", Header.version);
  XmlWriteIntAttr(element, "build_env_id", Header.build_env_id);
  XmlWriteUShortAttr(element, "target_firmw_version", Header.target_firmw_version);
  XmlWriteUShortAttr(element, "target_vendor", Header.target_vendor);
  XmlWriteUIntAttr(element, "prj_crc", Header.prj_crc);
  XmlWriteUShortAttr(element, "app_id", Header.app_id);
  XmlWriteUShortAttr(element, "app_version", Header.app_version);
  XmlWriteDateTimeAttr(element, "generatedTime", Header.generatedTime);
  XmlWriteUShortAttr(element, "used_blocks", Header.used_blocks);
  return 0;
}

TCustomDeviceCode::TCustomDeviceCode(const AnsiString& name, int typeId, int idClass)
    : TCustomCustomDeviceCode(name, typeId, idClass) {}

int TCustomDeviceCode::LoadAttributes(_xmlNode* element, int mask) {
  if (int rc = TCustomCustomDeviceCode::LoadAttributes(element, mask)) return rc;
  if (!(mask & 0x10)) return 0;
  ReadI32(element, "file_type", Header.file_type);
  ReadLow16(element, "target_firmw_id", Header.target_firmw_id);
  ReadLow16(element, "target_dev_id", Header.target_dev_id);
  _xmlNode* store = FindXmlChild(element, "PrivateData");
  if (!store) return kMsgDeviceCodeField;
  for (int i = 0; i < Header.used_blocks; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "CODE_BLOCK_%d", i);
    _xmlNode* be = FindXmlChild(store, name);
    if (!be) be = FindXmlChild(store, "CODE_BLOCK");
    if (!be) return kMsgDeviceCodeField;
    DeviceCodeBlock& b = Header.blocks[i];
    ReadU32(be, "i_addr", b.i_addr);
    ReadU32(be, "block_len", b.block_len);
    ReadI32(be, "block_type", b.block_type);
    ReadI32(be, "cont_dest", b.cont_dest);
    ReadU32(be, "block_crc", b.block_crc);
    b.fill_value = 0;
    ReadU32(be, "fill_value", b.fill_value);
    ReadPrivateData(be, "HEX_BLOCK", b.HEX_BLOCK);
    ReadPrivateData(be, "FUN_SYM_BLOCK", b.FUN_SYM_BLOCK);
    ReadPrivateData(be, "OBJ_SYM_BLOCK", b.OBJ_SYM_BLOCK);
  }
  return 0;
}

int TCustomDeviceCode::SaveAttributes(_xmlNode* element, int mask) {
  if (int rc = TCustomCustomDeviceCode::SaveAttributes(element, mask)) return rc;
  if (!(mask & 0x10)) return 0;
  if (Header.used_blocks > kDeviceCodeBlockCount) return kMsgDeviceCodeField;
  XmlWriteIntAttr(element, "file_type", Header.file_type);
  XmlWriteUShortAttr(element, "target_firmw_id", Header.target_firmw_id);
  XmlWriteUShortAttr(element, "target_dev_id", Header.target_dev_id);
  _xmlNode* store = NewXmlChild(element, "PrivateData");
  if (!store) return kMsgDeviceCodeField;
  for (int i = 0; i < Header.used_blocks; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "CODE_BLOCK_%d", i);
    _xmlNode* be = NewXmlChild(store, name);
    if (!be) return kMsgDeviceCodeField;
    const DeviceCodeBlock& b = Header.blocks[i];
    XmlWriteUIntAttr(be, "i_addr", b.i_addr);
    XmlWriteUIntAttr(be, "block_len", b.block_len);
    XmlWriteIntAttr(be, "block_type", b.block_type);
    XmlWriteIntAttr(be, "cont_dest", b.cont_dest);
    XmlWriteUIntAttr(be, "block_crc", b.block_crc);
    // A fill block has no content but its value: without it the device
    // would be filled with zeroes.
    if (b.cont_dest == kBlockFill) XmlWriteUIntAttr(be, "fill_value", b.fill_value);
    if (int rc = WritePrivateData(be, "HEX_BLOCK", b.HEX_BLOCK)) return rc;
    if (int rc = WritePrivateData(be, "FUN_SYM_BLOCK", b.FUN_SYM_BLOCK)) return rc;
    if (int rc = WritePrivateData(be, "OBJ_SYM_BLOCK", b.OBJ_SYM_BLOCK)) return rc;
  }
  return 0;
}

void TCustomDeviceCode::SetHeader(std::int32_t fileType, std::int32_t buildEnvId, std::uint16_t deviceId,
                                  std::uint16_t firmwareId, std::uint16_t firmwareVersion, std::uint16_t vendor) {
  Header.version = kDeviceCodeVersion;
  Header.file_type = fileType;
  Header.build_env_id = buildEnvId;
  Header.target_dev_id = deviceId;
  Header.target_firmw_id = firmwareId;
  Header.target_firmw_version = firmwareVersion;
  Header.target_vendor = vendor;
  Header.generatedTime = Now();
}

std::unique_ptr<std::uint8_t[]> TCustomDeviceCode::LoadBlockData(int index, std::int32_t& length,
                                                                 int& error) const {
  error = -1;
  if (index < 0 || index >= kDeviceCodeBlockCount) return nullptr;
  const AnsiString& text = Header.blocks[index].HEX_BLOCK;
  if (text.empty()) return nullptr;
  std::uint32_t start = 0;
  std::int32_t size = 0, entry = 0;
  error = IntelHexToBuffer(text, nullptr, &start, &size, &entry);
  if (error) return nullptr;
  length = size;
  // Text without data gives nothing to convert. A few records far apart
  // would ask for a buffer no device memory needs: refused as an overflow
  // rather than allocated.
  if (size <= 0) {
    error = -1;
    return nullptr;
  }
  if (size > kMaxBlockSpan) {
    error = 20574;
    return nullptr;
  }
  std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[static_cast<std::size_t>(size)]);
  error = IntelHexToBuffer(text, data.get(), &start, &size, &entry);
  if (error) return nullptr;
  return data;
}

CodeBlockState CheckCodeBlock(const DeviceCodeBlock& block, const std::uint8_t* data, std::int32_t length,
                              bool leadsWithHeader) {
  if (!leadsWithHeader) {
    // A firmware carries no header of ours to check: its generator states the
    // CRC of the bytes themselves. Files from before it did state 0, and have
    // only their records' sums.
    if (!data || length <= 0) return CodeBlockState::Damaged;
    if (block.block_crc == 0) return CodeBlockState::Unchecked;
    return FirmwareBlockCrc(data, length) == block.block_crc ? CodeBlockState::Intact : CodeBlockState::Damaged;
  }
  if (!data || length < static_cast<std::int32_t>(sizeof(AppImageHeader))) return CodeBlockState::Damaged;
  AppImageHeader header;
  std::memcpy(header.Bytes(), data, sizeof header);
  if (header.headerSize != sizeof header || !header.ChecksumValid()) return CodeBlockState::Damaged;
  const std::uint32_t crc = ModbusCrc16(data + sizeof header, static_cast<std::uint32_t>(length) - sizeof header);
  if (header.programCrc != crc || block.block_crc != crc) return CodeBlockState::Damaged;
  // Thumb entries carry their state in bit 0.
  const std::uint64_t code = std::uint64_t{block.i_addr} + sizeof header;
  const std::uint64_t end = std::uint64_t{block.i_addr} + static_cast<std::uint32_t>(length);
  for (const std::uint32_t entry : {header.startupAddr.get(), header.resourceAddr.get()})
    if ((entry & ~1u) < code || (entry & ~1u) >= end) return CodeBlockState::EntryOutsideImage;
  return CodeBlockState::Intact;
}

std::uint32_t FirmwareBlockCrc(const std::uint8_t* data, std::int32_t length) {
  return length > 0 ? Crc32(data, static_cast<std::uint32_t>(length)) : 0;
}

AnsiString TCustomDeviceCode::GetTargetText() const {
  AnsiString family;
  GetFamilyNameById(Header.target_dev_id, family);
  return family + "/" +
         MakeFirmwareFileName(Header.target_dev_id, Header.target_firmw_id, Header.target_firmw_version,
                              Header.target_vendor);
}

AnsiString MakeFirmwareFileName(std::uint16_t deviceId, std::uint16_t firmwareId, std::uint32_t firmwareVersion,
                                std::uint32_t vendor) {
  AnsiString family;
  GetFamilyNameById(deviceId, family);
  AnsiString firmware;
  FirmwareIdToName(firmwareId, "_", firmware);
  char tail[64];
  std::snprintf(tail, sizeof tail, "-%04d", static_cast<int>(firmwareVersion));
  return family + "-" + std::to_string(static_cast<std::int32_t>(vendor)) + "-" + firmware + tail +
         FileClassTypes().GetExtension(kFirmwareFileClass);
}

namespace {
// The image a link of the user's (or root's) at the name leads to: a user
// keeps a firmware image elsewhere and links it into the data folder, and
// the start leaves the link and names it as the copy the build uses. Below
// a held folder (a project saved in the home folder holds the data folder
// with it) the reader follows no link, so the name is resolved here first,
// as a read outside a hold follows such a link.
AnsiString ImageAsReached(const AnsiString& fileName) {
  const std::string os = ToOsPath(fileName);
  struct stat st {};
  if (::lstat(os.c_str(), &st) != 0 || !S_ISLNK(st.st_mode) || (st.st_uid != ::geteuid() && st.st_uid != 0))
    return fileName;
  char* reached = ::realpath(os.c_str(), nullptr);
  if (!reached) return fileName;
  const AnsiString named = FromOsPath(reached);
  std::free(reached);
  return named;
}
}  // namespace

std::unique_ptr<TCustomXItem> LoadDeviceCodeFile(const AnsiString& named, bool packed, int& error) {
  const AnsiString fileName = ImageAsReached(named);
  if (!FileExists(fileName)) {
    error = 15471;
    return nullptr;
  }
  // An image is a few hundred kilobytes: one far larger (a sparse or
  // runaway file) is refused by its size before a byte is read.
  // What keeps the file from being read is said as what it is: too large,
  // or no longer the file the build wrote there, say.
  const auto refused = [&] {
    int osError = 0;
    const TInputFailure failure = InspectOsInputFile(ToOsPath(fileName), osError, kDeviceCodeLimit);
    return failure == TInputFailure::TooLarge || failure == TInputFailure::Unreadable ||
                   failure == TInputFailure::NotRegular
               ? FileNotOpened(fileName, InputFailureReason(failure, osError, kDeviceCodeLimit))
               : 0;
  };
  if (const MessageId named = refused()) {
    error = named;
    return nullptr;
  }
  MessageId rc = 0;
  std::unique_ptr<TCustomXItem> item(GetProjectFileManager()->LoadItemFile(fileName, packed, -1, rc));
  error = static_cast<int>(rc);
  if (rc != 0) {
    item.reset();
    // Replaced between the look and the read: the read refused it, and the look now says why.
    if (const MessageId named = refused()) error = named;
  }
  return item;
}
