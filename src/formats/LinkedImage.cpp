#include "formats/LinkedImage.h"

#include "formats/AppImageHeader.h"
#include "items/Checksums.h"

namespace {

constexpr int kAllocationAddress = 35150;
constexpr int kResourceAddress = 35148;
constexpr std::uint32_t kMissing = 0xFFFFFFFFu;

AnsiString WithExtension(const AnsiString& path, const char* ext) {
  const std::size_t slash = path.find_last_of("/\\");
  const std::size_t dot = path.rfind('.');
  const bool hasExt = dot != AnsiString::npos && (slash == AnsiString::npos || dot > slash);
  return (hasExt ? path.substr(0, dot) : path) + ext;
}

}  // namespace

int LoadLinkedImage(const AnsiString& basePath, std::uint32_t codeLoad, std::uint32_t dataLoad,
                    const FirmwareSymbolTables* firmwareSymbols, AppImageHeader& header,
                    std::vector<std::uint8_t>& image, std::int32_t& bssSize, IImageRelocator& relocator,
                    IMapSymbols& mapSymbols, LinkMapSymbols* symbols) {
  relocator.Open(WithExtension(basePath, ".elf"));
  LinkMapSymbols read;
  const std::vector<AnsiString>& functions = read.Functions;
  const std::vector<AnsiString>& objects = read.Objects;
  int result = mapSymbols.Extract(WithExtension(basePath, ".map"), read.Functions, read.Objects);
  if (result != 0) return result;

  const std::uint32_t ebss = mapSymbols.Find(objects, "_ebss");
  if (ebss == kMissing) result = kAllocationAddress;
  const std::uint32_t sbss = mapSymbols.Find(objects, "_sbss");
  if (sbss == kMissing && result == 0) result = kAllocationAddress;
  bssSize = static_cast<std::int32_t>(ebss - sbss);
  if (result == 0) {
    header.globRamAddr = mapSymbols.Find(objects, "__glob_ram");
    if (header.globRamAddr == kMissing) result = kAllocationAddress;
  }
  if (result == 0) {
    header.startupAddr = mapSymbols.Find(functions, "orv_app_startup");
    if (header.startupAddr == kMissing) result = kAllocationAddress;
  }
  if (result == 0) result = relocator.Relocate(codeLoad, dataLoad, firmwareSymbols, functions, objects);
  if (result != 0) return result;

  std::vector<std::uint8_t> copy;
  result = relocator.CopyImage(copy);
  if (result != 0) return result;
  image = std::move(copy);
  header.programCrc = ModbusCrc16(image.data(), static_cast<std::uint32_t>(image.size()));

  const std::uint32_t resource = mapSymbols.Find(functions, "resource__");
  if (resource == kMissing) result = kResourceAddress;
  header.resourceAddr = resource;
  // Images built before the scheduler named its tasks have no such variable.
  const std::uint32_t runningTask = mapSymbols.Find(objects, "__running_task");
  header.runningTaskAddr = runningTask == kMissing ? 0 : runningTask;
  header.imageCount = static_cast<std::uint8_t>(header.imageCount + 1);
  header.headerSize = 256;
  header.UpdateChecksum();
  if (symbols) *symbols = std::move(read);
  return result;
}
