// After the link: the application's symbols from the link map, the image
// relocated to its load addresses, and the header completed to describe it.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>
#include <vector>

struct AppImageHeader;
struct FirmwareSymbolTables;

// The linked ELF image of one application copy. Open keeps a failure (35246)
// and every later call returns it.
class IImageRelocator {
 public:
  virtual ~IImageRelocator() = default;
  virtual void Open(const AnsiString& elfPath) = 0;
  // 0, the kept failure or a relocation error (35037-35041).
  virtual int Relocate(std::uint32_t codeLoad, std::uint32_t dataLoad, const FirmwareSymbolTables* firmware,
                       const std::vector<AnsiString>& functions, const std::vector<AnsiString>& objects) = 0;
  // 0 and the relocated bytes, or the kept failure with `image` untouched.
  virtual int CopyImage(std::vector<std::uint8_t>& image) = 0;
};

// The link map's symbol lists: lines "name = 0xADDR size", sorted by name.
class IMapSymbols {
 public:
  virtual ~IMapSymbols() = default;
  // 0 or the map tool's failure.
  virtual int Extract(const AnsiString& mapPath, std::vector<AnsiString>& functions,
                      std::vector<AnsiString>& objects) = 0;
  // The symbol's address, or 0xFFFFFFFF when it is not in the list.
  virtual std::uint32_t Find(const std::vector<AnsiString>& symbols, const AnsiString& name) = 0;
};

// The symbol lists of one link map, extracted once after the link: the map
// tool is a process start, and the image, its header and the code file's
// symbol blocks all read the same lists.
struct LinkMapSymbols {
  std::vector<AnsiString> Functions;
  std::vector<AnsiString> Objects;
};

// Relocates "<basePath minus extension>.elf" to the load addresses with the
// symbols of the ".map" beside it and completes `header` (CRC of the image,
// global RAM, start-up and resource addresses, count, size, checksum). 0 or
// a message id; `bssSize` is written once the map was read, `image` only on
// a successful copy, `symbols` (when given) with the map's lists once read.
int LoadLinkedImage(const AnsiString& basePath, std::uint32_t codeLoad, std::uint32_t dataLoad,
                    const FirmwareSymbolTables* firmwareSymbols, AppImageHeader& header,
                    std::vector<std::uint8_t>& image, std::int32_t& bssSize, IImageRelocator& relocator,
                    IMapSymbols& mapSymbols, LinkMapSymbols* symbols = nullptr);
