// What a device answers about one of its I/O modules (identification, the
// module and calibration base blocks, the I/O image, the mailbox), read by
// the module object and shown by its pages' value texts; then the texts a
// user types into the calibration entry and the channel lines of the mapping.
#include "FuzzSupport.h"

#include "comm/device/DeviceFrame.h"
#include "comm/device/N7ApiModbus.h"
#include "items/Checksums.h"
#include "panels/monitor/CustomModule.h"
#include "panels/monitor/ModuleTables.h"
#include "panels/monitor/ModuleValues.h"

#include <cstring>
#include <vector>

namespace {

// Answers every request with the next bytes of the input as its payload.
class ScriptedApi : public TN7ApiModbus {
public:
  ScriptedApi(const std::uint8_t* data, std::size_t size) : TN7ApiModbus(nullptr), m_data(data), m_size(size) {}

protected:
  int Transmit(const DeviceCommandRequest& request, const ReplySink& sink) override {
    if (m_at >= m_size) return 111;
    const std::uint8_t length = m_data[m_at++];
    const std::size_t n = std::min<std::size_t>(length, m_size - m_at);
    const std::uint8_t* d = request.data;
    std::vector<std::uint8_t> reply{d[0], static_cast<std::uint8_t>(d[1] & ~0x40)};
    reply.insert(reply.end(), m_data + m_at, m_data + m_at + n);
    m_at += n;
    const std::uint16_t sum = ByteSumChecksum(reply.data(), static_cast<std::uint32_t>(reply.size()));
    reply.push_back(static_cast<std::uint8_t>(sum));
    reply.push_back(static_cast<std::uint8_t>(sum >> 8));
    return sink(reply.data(), static_cast<std::uint32_t>(reply.size()));
  }
  void Wait(int) override {}

private:
  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_at = 0;
};

AnsiString Text(const std::uint8_t*& p, const std::uint8_t* end) {
  if (p >= end) return {};
  const std::size_t want = *p++ % 24;
  const std::size_t n = std::min<std::size_t>(want, static_cast<std::size_t>(end - p));
  AnsiString s(reinterpret_cast<const char*>(p), n);
  p += n;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int slot = data[0] % 26;
  const int moduleId = data[1];
  ScriptedApi api(data + 2, size - 2);
  TCustomModule module(new TDeviceAccess(static_cast<TN7ApiModbus*>(&api), 1), 1, slot, "");
  module.ModuleId = moduleId;
  FUZZ_CHECK(module.IoSize >= 0 && module.IoSize <= TCustomModule::kImageSize);
  module.ReadIoImage();
  for (int offset = -2; offset < 104; ++offset) {
    std::int32_t raw = 0;
    if (module.ImageWord(offset, raw)) {
      FUZZ_CHECK(offset + 2 <= module.IoSize);
      for (int kind = -1; kind <= 4; ++kind) modval::FormatAnalogValue(kind, raw, -10000.0, 10000.0);
    }
  }
  module.SetDigitalOutput(static_cast<std::uint16_t>(data[1]), 1);
  std::int16_t value = 0;
  module.ReadChannelValue(static_cast<std::uint16_t>(data[1]), value);
  module.RestoreCalibrationBase();

  // The rest as typed texts and mapping lines.
  const std::uint8_t* p = data + 2;
  const std::uint8_t* end = data + size;
  std::vector<modtab::CalibrationEntry> rows;
  for (int i = 0; i < 24 && p < end; ++i) rows.push_back({Text(p, end), Text(p, end), (i & 1) == 0, (i & 2) == 0});
  for (const auto* layout : {modtab::AnalogInLayout(moduleId), modtab::AnalogOutLayout(moduleId)}) {
    std::uint8_t base[TCustomModule::kCalibrationBaseSize + 1];
    base[TCustomModule::kCalibrationBaseSize] = 0xA5;
    std::memcpy(base, module.CalibrationBase, TCustomModule::kCalibrationBaseSize);
    modtab::StoreCalibrationEntries(layout, base, rows);
    FUZZ_CHECK(base[TCustomModule::kCalibrationBaseSize] == 0xA5);
  }
  AnsiString name, global, description;
  modval::SplitChannelLine(Text(p, end), name, global, description);
  modval::ChannelLineChannel(Text(p, end));
  const auto f = modval::ParsePwmValue(Text(p, end));
  std::uint16_t ft = 0, dt = 0;
  if (f) modval::PwmTenths(*f, *f / 100, ft, dt);
  return 0;
}
