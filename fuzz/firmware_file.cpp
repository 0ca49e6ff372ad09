// A firmware file as the firmware update reads it (see DeviceCodeFile.h),
// with the device library the program ships loaded, and a firmware's name as
// firmware file names and scripts give it (a length byte and the text before
// the file). A name that reads gives an id whose name, written with the
// library's generation, class and core names, reads back to that id; so does
// the id of every firmware image that loads.
#include "DeviceCodeFile.h"

#include "core/ProjectFileManager.h"
#include "devices/DeviceLibrary.h"
#include "sys/Encoding.h"

#include <string>

namespace {

void CheckName(std::uint16_t id) {
  const AnsiString name = LibraryFirmwareIdToName(id, "_");
  // A part the library does not know is written as "?" and names no firmware.
  if (name.find('?') != AnsiString::npos) return;
  std::uint16_t back = 0;
  FUZZ_CHECK(TryFirmwareNameToId(name, "_", back) == 0);
  FUZZ_CHECK(back == id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    RegisterItemTypes();
    for (const char* file : {"Orvanta.fil", "Orvanta.wul"})
      if (GetProjectFileManager()->AddItemFile(FromOsPath(ORV_DEVICES_DIR "/") + file, false, -1) != 0) std::abort();
    InstallDeviceLibraryLookup();
    return true;
  }();
  (void)ready;
  if (size > (1u << 20)) return 0;
  fuzz::Reader in(data, size);
  const AnsiString name = in.Bytes(in.Byte());
  std::uint16_t id = 0;
  if (TryFirmwareNameToId(name, "_", id) == 0) CheckName(id);
  const std::string rest = in.Rest();
  constexpr int kFirmwareFileClass = 4;
  const auto item = fuzz::CheckCodeFile(reinterpret_cast<const std::uint8_t*>(rest.data()), rest.size(),
                                        kFirmwareFileClass, "ORVSIM-1-G1STD_M4_F-0001.dff");
  if (item) CheckName(static_cast<const TCustomDeviceCode*>(item.get())->Header.target_firmw_id);
  return 0;
}
