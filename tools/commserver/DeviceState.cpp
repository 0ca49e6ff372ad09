// What a device keeps across a server restart (--state-dir): its flash with
// the active image, the set-up bases, holding registers, variable areas and
// its modules' configuration and calibration bases.
// The file is ours but read back as outside input: every size is checked
// against this device before anything is taken from it.
#include <cstring>

#include "commserver/DeviceModel.h"
#include "items/LittleEndian.h"

namespace commserver {

namespace {

// Turns a device's lasting state into one flat byte string and back. SaveState appends the fields
// in a fixed order through Writer, and LoadState takes them in that same order through Reader, so
// the two must change together. LoadState works in two phases: it fills local copies and judges
// them, then replaces the members and refreshes what is derived from them. StateSizeLimit gives
// the largest size a saved state of this device can reach.
constexpr char kMagic[8] = {'O', 'R', 'V', 'S', 'T', 'A', 'T', '2'};
// The element size of each variable area, in the order they are saved.
constexpr std::size_t kAreaElement[4] = {1, 2, 4, 4};

// Appends numbers low byte first, built up from U8, so the file does not depend on the host's byte
// order. GetLe16 and GetLe32 in Reader are the counterpart.
class Writer {
 public:
  std::vector<std::uint8_t> bytes;
  void Raw(const std::uint8_t* p, std::size_t n) { bytes.insert(bytes.end(), p, p + n); }
  void U8(std::uint8_t v) { bytes.push_back(v); }
  void U16(std::uint16_t v) {
    U8(static_cast<std::uint8_t>(v));
    U8(static_cast<std::uint8_t>(v >> 8));
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
};

// Reads a bounded byte range. A read that asks for more than is left takes nothing and clears ok_,
// which never becomes true again; the number readers then return 0. A later, shorter read may
// still succeed, so values mean nothing until Done has confirmed the whole input.
class Reader {
 public:
  Reader(const std::uint8_t* p, std::size_t n) : p_(p), left_(n) {}
  bool Raw(std::uint8_t* out, std::size_t n) {
    if (n > left_) return ok_ = false;
    if (n) std::memcpy(out, p_, n);
    p_ += n;
    left_ -= n;
    return true;
  }
  std::uint8_t U8() {
    std::uint8_t v = 0;
    Raw(&v, 1);
    return v;
  }
  std::uint16_t U16() {
    std::uint8_t v[2] = {};
    Raw(v, 2);
    return GetLe16(v);
  }
  std::uint32_t U32() {
    std::uint8_t v[4] = {};
    Raw(v, 4);
    return GetLe32(v);
  }
  // True only when no read failed and no byte is left over, so a file that is too long is refused
  // like one that is too short.
  bool Done() const { return ok_ && left_ == 0; }
  bool Ok() const { return ok_; }

 private:
  const std::uint8_t* p_;
  std::size_t left_;
  bool ok_ = true;
};

}  // namespace

// Coils, discrete inputs, input registers and RAM are not written, so they do not survive through
// this file.
std::vector<std::uint8_t> Device::SaveState() const {
  Writer w;
  w.Raw(reinterpret_cast<const std::uint8_t*>(kMagic), sizeof kMagic);
  w.U32(static_cast<std::uint32_t>(flash_.size()));
  w.Raw(flash_.data(), flash_.size());
  w.Raw(setupFlash_, kSetupBase);
  w.Raw(setupActive_, kSetupBase);
  w.U8(app_.valid ? 1 : 0);
  w.U32(app_.address);
  w.U32(app_.length);
  w.Raw(app_.header, kImageHeaderSize);
  w.U16(sequence_);
  w.U8(static_cast<std::uint8_t>(appState_));
  w.U8(bootloader_ ? 1 : 0);
  w.U16(GetLe16(ident_ + 30));
  w.U16(GetLe16(ident_ + 32));
  w.U16(loaderOptions_);
  for (std::uint16_t v : holding_) w.U16(v);
  // One bit for each area that holds data: areas 0 and 2 in use give 1 | 4 = 5. LoadState needs
  // this byte before the areas, because an unused area takes no bytes at all.
  std::uint8_t present = 0;
  for (std::size_t a = 0; a < areas_.size(); ++a)
    if (!areas_[a].empty()) present = static_cast<std::uint8_t>(present | 1 << a);
  w.U8(present);
  for (const auto& area : areas_)
    if (!area.empty()) w.Raw(area.data(), area.size());
  w.Raw(&moduleConfig_[0][0], sizeof moduleConfig_);
  w.Raw(&moduleCalibration_[0][0], sizeof moduleCalibration_);
  w.Raw(&moduleFactoryCalibration_[0][0], sizeof moduleFactoryCalibration_);
  // The vector is a member of a local object, which a plain return would copy; the move hands its
  // buffer over.
  return std::move(w.bytes);
}

// Starts from the present size and adds the full size of each area still unused, since the other
// fields have fixed sizes. An empty area 1 adds two bytes per element.
std::size_t Device::StateSizeLimit() const {
  std::size_t size = SaveState().size();
  for (std::size_t a = 0; a < areas_.size(); ++a)
    if (areas_[a].empty()) size += std::size_t{kModbusTable} * kAreaElement[a];
  return size;
}

bool Device::LoadState(const std::uint8_t* bytes, std::size_t size) {
  Reader r(bytes, size);
  char magic[sizeof kMagic];
  if (!r.Raw(reinterpret_cast<std::uint8_t*>(magic), sizeof magic) || std::memcmp(magic, kMagic, sizeof kMagic))
    return false;
  if (r.U32() != flash_.size()) return false;
  // Read into copies: a file that breaks off half-way changes nothing.
  std::vector<std::uint8_t> flash(flash_.size());
  std::uint8_t setupFlash[kSetupBase], setupActive[kSetupBase];
  ActiveImage app;
  r.Raw(flash.data(), flash.size());
  r.Raw(setupFlash, kSetupBase);
  r.Raw(setupActive, kSetupBase);
  // The raw byte is kept beside the flag so that a value such as 2 can be refused below instead of
  // passing as false.
  const std::uint8_t valid = r.U8();
  app.valid = valid == 1;
  app.address = r.U32();
  app.length = r.U32();
  r.Raw(app.header, kImageHeaderSize);
  const std::uint16_t sequence = r.U16();
  const std::uint8_t state = r.U8();
  const std::uint8_t bootloader = r.U8();
  const std::uint16_t firmwareId = r.U16();
  const std::uint16_t firmwareVersion = r.U16();
  const std::uint16_t loaderOptions = r.U16();
  std::vector<std::uint16_t> holding(kModbusTable);
  for (auto& v : holding) v = r.U16();
  // An area whose bit is clear stays empty here and replaces the device's own, so its earlier
  // contents are dropped.
  const std::uint8_t present = r.U8();
  std::array<std::vector<std::uint8_t>, 4> areas;
  for (std::size_t a = 0; a < areas.size(); ++a)
    if (present & (1 << a)) {
      areas[a].resize(std::size_t{kModbusTable} * kAreaElement[a]);
      r.Raw(areas[a].data(), areas[a].size());
    }
  std::uint8_t config[kSlots][kModuleConfigSize], calibration[kSlots][kModuleCalibrationSize],
      factory[kSlots][kModuleCalibrationSize];
  r.Raw(&config[0][0], sizeof config);
  r.Raw(&calibration[0][0], sizeof calibration);
  r.Raw(&factory[0][0], sizeof factory);
  // The first point where the values read may be relied on. Nothing in the device has changed yet,
  // so returning false leaves it as it was.
  if (!r.Done() || valid > 1 || state > 3 || bootloader > 1 || present > 15) return false;
  // The base is compared first so that the subtraction cannot go below zero, and the 64-bit sum
  // cannot wrap. An image 0x100 into flash with length 0x200 needs at least 0x300 bytes of flash.
  if (app.valid && (app.length < kImageHeaderSize || app.address < config_.flashBase ||
                    std::uint64_t{app.address} - config_.flashBase + app.length > flash_.size()))
    return false;

  flash_ = std::move(flash);
  std::memcpy(setupFlash_, setupFlash, kSetupBase);
  std::memcpy(setupActive_, setupActive, kSetupBase);
  app_ = app;
  // These flags are not in the file; they are rebuilt from the image's range, one per flash byte,
  // and stay false outside it.
  std::fill(committed_.begin(), committed_.end(), false);
  if (app_.valid) {
    const std::size_t offset = app_.address - config_.flashBase;
    std::fill(committed_.begin() + static_cast<std::ptrdiff_t>(offset),
              committed_.begin() + static_cast<std::ptrdiff_t>(offset + app_.length), true);
  }
  pending_ = false;
  sequence_ = sequence;
  SetAppState(state);
  bootloader_ = bootloader == 1;
  // Bit 7 of the first identity byte mirrors the bootloader flag: 0x12 becomes 0x92 when it is
  // set.
  ident_[0] = static_cast<std::uint8_t>(bootloader_ ? ident_[0] | 0x80 : ident_[0] & ~0x80);
  PutLe16(ident_ + 30, firmwareId);
  PutLe16(ident_ + 32, firmwareVersion);
  loaderOptions_ = loaderOptions;
  holding_ = std::move(holding);
  areas_ = std::move(areas);
  // A slot's bases come back only to the module they were saved from (the
  // header names its slot and id); another module keeps its fresh ones.
  for (int slot = 0; slot < kSlots; ++slot) {
    const std::uint8_t* header = moduleConfig_[slot];
    if (config_.modules[static_cast<std::size_t>(slot)].empty() || config[slot][5] != header[5] ||
        config[slot][6] != header[6] || calibration[slot][5] != header[5] || calibration[slot][6] != header[6])
      continue;
    std::memcpy(moduleConfig_[slot], config[slot], kModuleConfigSize);
    std::memcpy(moduleCalibration_[slot], calibration[slot], kModuleCalibrationSize);
    std::memcpy(moduleFactoryCalibration_[slot], factory[slot], kModuleCalibrationSize);
  }
  // Called after all members are replaced, so that both work from the loaded state.
  RefreshRunInfo();
  RefreshStatus();
  dirty_ = false;
  return true;
}

}  // namespace commserver
