// The records a device sends about itself (identification, status reply,
// module table) and its program-information block, decoded into a run
// information tree as a device read stores them, then refreshed in place.
#include "FuzzSupport.h"

#include "composition/ItemTypeRegistration.h"
#include "core/MessageTexts.h"
#include "devices/DeviceRunInfo.h"
#include "devices/DeviceStatusInfo.h"
#include "devices/ModulesRunInfo.h"
#include "items/LoadedItems.h"
#include "model/DeviceLibraryLookup.h"

#include <cstring>

namespace {

// Every family id and module id is known except the odd ones, so both the
// named and the unknown paths run.
class TEvenLibrary : public IDeviceLibraryLookup {
 public:
  int GetDeviceNames(std::uint16_t deviceId, AnsiString& family, AnsiString& model) override {
    family.clear(), model.clear();
    if (deviceId & 0x100) return 35110;
    family = "F" + std::to_string(deviceId >> 8);
    if (!(deviceId & 1)) model = "M" + std::to_string(deviceId & 0xFF);
    return 0;
  }
  bool FindFamilyModuleById(const AnsiString&, int moduleId, TFamilyModuleSpec& spec) override {
    if (moduleId & 1) return false;
    spec.ModuleName = "MOD" + std::to_string(moduleId);
    return true;
  }
};

template <class R>
std::size_t Take(R& record, const std::uint8_t* data, std::size_t size, std::size_t at) {
  const std::size_t n = at < size ? std::min(size - at, R::kSize) : 0;
  record.Clear();
  if (n) std::memcpy(record.data(), data + at, n);
  return at + R::kSize;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    RegisterItemTypes();
    static TEvenLibrary library;
    SetDeviceLibraryLookup(&library);
    return true;
  }();
  (void)ready;
  DeviceIdentRecord ident;
  StatusReply status;
  ModuleTableRecord modules;
  ProgramInfoBlock program;
  std::size_t at = Take(ident, data, size, 0);
  at = Take(status, data, size, at);
  at = Take(modules, data, size, at);
  Take(program, data, size, at);

  const int rc = StoreDeviceRunInfo(1, ident, status, modules);
  int error = 0;
  TDeviceRunInfo* info = GetDeviceRunInfo(error);
  FUZZ_CHECK((rc == 0) == (info != nullptr));
  if (info) {
    FUZZ_CHECK(info->accessAddress == 1);
    if (TCustomModulesRunInfo* m = info->GetModulesInfo()) FUZZ_CHECK(m->GetChildCount() <= kModuleSlots);
    std::uint16_t slot = 0;
    AnsiString name;
    int walked = 0;
    info->ResetModuleIterator();
    while (info->NextModuleName(slot, name)) ++walked;
    FUZZ_CHECK(walked <= kModuleSlots);
    // The same records again: the same device, refreshed in place.
    const ItemId id = info->Id;
    FUZZ_CHECK(StoreDeviceRunInfo(2, ident, status, modules) == 0);
    FUZZ_CHECK(GetDeviceRunInfo(error)->Id == id && GetDeviceRunInfo(error)->accessAddress == 2);
    if (TCustomDeviceStatusInfo* s = info->GetStatusInfo()) {
      s->BeginPropertyTable();
      s->BuildPropertyRows(nullptr);
      FUZZ_CHECK(s->PropertyCount() == 41);
      FUZZ_CHECK(s->Status.TimeZoneIndex >= 0 && s->Status.TimeZoneIndex <= 26);
    }
  }
  FUZZ_CHECK(program.programName().size() <= ProgramInfoBlock::kSize - 4);
  ReleaseDeviceRunInfo();
  FUZZ_CHECK(GetDeviceRunInfo(error) == nullptr);
  return 0;
}
