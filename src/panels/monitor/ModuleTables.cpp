/*
 * Knows, by module id, where calibration records and counter input codes lie, and edits them in
 * the caller's buffers; nothing is sent to a device. A layout chosen by AnalogInLayout or
 * AnalogOutLayout steers the reading and storing of calibration values. CounterInputsOf supplies a
 * counter's inputs to ApplyCounterBoxes, which turns check boxes into codes, and to
 * CounterBoxesOf, which turns the codes back into boxes.
 */
#include "panels/monitor/ModuleTables.h"

#include "panels/monitor/ModuleValues.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>

namespace modtab {

namespace {

constexpr int kBaseSize = 160;

// Records from byte 4; 136 and 140 keep them but take no entry.
constexpr CalibrationLayout kInFrom4{4, 8, 19, true};
constexpr CalibrationLayout kInShown{4, 8, 19, false};
// 145's output records begin at byte 36, 209's at byte 64.
constexpr CalibrationLayout kIn145{4, 8, 4, true};
// A record is 8 bytes, a 4-byte offset then a 4-byte gain. Eight of them fill bytes 0 to 63, and
// 209's twelve output records end at 64 + 12 * 8 = 160, so neither count can grow.
constexpr CalibrationLayout kIn209{0, 4, 8, true};
constexpr CalibrationLayout kOut145{36, 40, 15, true};
constexpr CalibrationLayout kOut209{64, 68, 12, true};

// 255 stands for an input the counter does not have. Input 1 serves counter 0 and counter 2 alike,
// which matters to the order in ApplyCounterBoxes.
constexpr CounterInputs kCounterTable[] = {{0, 2, 1, 3}, {3, 255, 255, 4}, {1, 255, 255, 4}};

enum InputCode : std::uint8_t { kPlain = 1, kQuadA = 10, kQuadB = 11, kSync = 12, kSingle = 20 };

}  // namespace

const CalibrationLayout* AnalogInLayout(std::int32_t moduleId) {
  switch (moduleId) {
    case 136:
    case 140:
      return &kInShown;
    case 144:
    case 148:
    case 159:
      return &kInFrom4;
    case 145:
      return &kIn145;
    case 209:
      return &kIn209;
    default:
      return nullptr;
  }
}

const CalibrationLayout* AnalogOutLayout(std::int32_t moduleId) {
  if (moduleId == 145) return &kOut145;
  if (moduleId == 209) return &kOut209;
  return nullptr;
}

void AnalogInRange(std::int32_t moduleId, double& low, double& high) {
  low = moduleId == 159 ? 0.0 : 4.0;
  high = moduleId == 159 ? 5.0 : 20.0;
}

// The caller keeps channel within 0 to records - 1. With offsetAt 4, channel 2 is read at 4 + 8 *
// 2 = 20; memcpy spares the byte buffer any alignment demand.
std::int32_t CalibrationOffset(const std::uint8_t* base, const CalibrationLayout& layout, int channel) {
  std::int32_t value = 0;
  std::memcpy(&value, base + layout.offsetAt + 8 * channel, 4);
  return value;
}

float CalibrationGain(const std::uint8_t* base, const CalibrationLayout& layout, int channel) {
  float value = 0;
  std::memcpy(&value, base + layout.gainAt + 8 * channel, 4);
  return value;
}

// Rows are judged one by one: a refused row is flagged and makes the result -1, yet the other rows
// are still stored, so -1 does not mean that base is unchanged. An empty text or an unchanged
// field is no failure and leaves the stored value.
int StoreCalibrationEntries(const CalibrationLayout* layout, std::uint8_t* base,
                            const std::vector<CalibrationEntry>& rows, std::vector<bool>* failed) {
  if (failed) failed->assign(rows.size(), false);
  if (!layout || !layout->storable) return -1;
  int result = 0;
  const int count = std::min<int>(static_cast<int>(rows.size()), layout->records);
  for (int i = 0; i < count; ++i) {
    const CalibrationEntry& row = rows[static_cast<std::size_t>(i)];
    std::optional<std::int16_t> offset;
    std::optional<float> gain;
    bool ok = true;
    if (row.offsetChanged && !row.offsetText.empty()) {
      const auto percent = modval::ParseNumber(row.offsetText);
      offset = percent ? modval::OffsetCountOfPercent(*percent) : std::nullopt;
      ok = offset.has_value();
    }
    if (ok && row.gainChanged && !row.gainText.empty()) {
      const auto value = modval::ParseNumber(row.gainText);
      gain = value ? modval::GainOf(*value) : std::nullopt;
      ok = gain.has_value();
    }
    if (!ok) {
      result = -1;
      if (failed) (*failed)[static_cast<std::size_t>(i)] = true;
      continue;
    }
    // Both fields of a row change together, so a refused row keeps its record whole.
    if (offset) {
      // The offset is limited to 16 bits but its field is 32 bits wide; widening first carries the
      // sign along, so -2 is stored as 0xFFFFFFFE.
      const std::int32_t wide = *offset;
      std::memcpy(base + layout->offsetAt + 8 * i, &wide, 4);
    }
    if (gain) std::memcpy(base + layout->gainAt + 8 * i, &*gain, 4);
  }
  // Rows beyond the layout have no record to go to.
  for (std::size_t i = static_cast<std::size_t>(count); i < rows.size(); ++i)
    if (rows[i].offsetChanged || rows[i].gainChanged) {
      result = -1;
      if (failed) (*failed)[i] = true;
    }
  return result;
}

bool HasCounterTable(std::int32_t moduleId) {
  return moduleId == 144 || moduleId == 145 || moduleId == 148 || moduleId == 228;
}

bool CounterInputsOf(std::int32_t moduleId, int counter, CounterInputs& inputs) {
  inputs = CounterInputs{0, 0, 0, 0};
  if (!HasCounterTable(moduleId) || counter < 0 || counter >= static_cast<int>(std::size(kCounterTable)))
    return false;
  inputs = kCounterTable[counter];
  return true;
}

AnsiString CounterCaption(int counter, const CounterInputs& in) {
  char buffer[64];
  // Tested first because only a counter with all three inputs has o. Counter 1, on input 3 alone,
  // becomes FCT1 [I03].
  if (in.o != 255)
    std::snprintf(buffer, sizeof buffer, "FCT%d [I%02d, I%02d, I%02d]", counter, in.a, in.b, in.o);
  else if (in.b != 255)
    std::snprintf(buffer, sizeof buffer, "FCT%d [I%02d, I%02d]", counter, in.a, in.b);
  else
    std::snprintf(buffer, sizeof buffer, "FCT%d [I%02d]", counter, in.a);
  return buffer;
}

// Counters are written in ascending order, so when two enabled ones share an input the later one's
// code stays. Boxes past the table are skipped, and a module without counters gives -1 with base
// untouched.
int ApplyCounterBoxes(std::int32_t moduleId, const std::vector<CounterBoxes>& boxes, std::uint8_t* base,
                      int baseSize) {
  if (!HasCounterTable(moduleId)) return -1;
  auto set = [&](int input, std::uint8_t code) {
    if (input >= 0 && input < baseSize && input != 255) base[input] = code;
  };
  auto code = [&](int input) { return input >= 0 && input < baseSize ? base[input] : std::uint8_t{0}; };
  for (int i = 0; i < static_cast<int>(boxes.size()); ++i) {
    CounterInputs in;
    if (!CounterInputsOf(moduleId, i, in)) continue;
    const CounterBoxes& box = boxes[static_cast<std::size_t>(i)];
    if (box.enable) {
      if (in.kind == 3 || in.kind == 2) {
        set(in.a, kQuadA);
        set(in.b, kQuadB);
        if (in.kind == 3 && in.o != 255) set(in.o, box.sync ? kSync : kPlain);
      } else if (in.kind == 4) {
        set(in.a, kSingle);
      }
    } else {
      // Turning a counter off resets its inputs to 1, but a sync code 12 on a is kept: this
      // function writes 12 only to an o input, so it belongs to another counter sharing the input.
      if (code(in.a) != kSync) set(in.a, kPlain);
      if (in.b != 255) set(in.b, kPlain);
      if (in.o != 255) set(in.o, kPlain);
    }
  }
  return 0;
}

CounterBoxes CounterBoxesOf(std::int32_t moduleId, int counter, const std::uint8_t* base, int baseSize) {
  CounterBoxes boxes;
  CounterInputs in;
  if (!CounterInputsOf(moduleId, counter, in)) return boxes;
  auto code = [&](int input) { return input >= 0 && input < baseSize ? base[input] : std::uint8_t{0}; };
  // The code on a alone decides whether the counter shows as enabled; the sync box also needs 12
  // on o.
  if (code(in.a) == kQuadA || code(in.a) == kSingle) {
    boxes.enable = true;
    if (in.kind == 2 || in.kind == 3) {
      boxes.syncEnabled = in.kind == 3;
      boxes.quad = true;
      boxes.sync = in.o != 255 && code(in.o) == kSync;
    }
  }
  return boxes;
}

int PwmOutputOf(std::int32_t moduleId, int channel) {
  if (moduleId != 144 && moduleId != 148 && moduleId != 228) return -1;
  // Only channel 0 has an output, number 1; -1 tells the caller there is none.
  return channel == 0 ? 1 : -1;
}

}  // namespace modtab
