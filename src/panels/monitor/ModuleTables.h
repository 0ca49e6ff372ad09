// What the module pages know per module model (by module id): where the
// calibration base keeps each analog channel's offset and gain, which digital
// inputs feed each counter, which output each PWM channel drives, and how the
// counter and PWM check boxes map onto the module base's function codes.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <vector>

namespace modtab {

// ---- calibration records: a signed 32-bit offset count and a float gain
struct CalibrationLayout {
  int offsetAt = 0;   // byte of channel 0's offset; channel i adds 8 i
  int gainAt = 0;
  int records = 0;    // records that fit before the next layout or the base's end
  bool storable = false;
};
// Null for a module id with no analog input (or output) records.
const CalibrationLayout* AnalogInLayout(std::int32_t moduleId);
const CalibrationLayout* AnalogOutLayout(std::int32_t moduleId);

// The ends of an analog input's 12-bit range in engineering units.
void AnalogInRange(std::int32_t moduleId, double& low, double& high);

std::int32_t CalibrationOffset(const std::uint8_t* base, const CalibrationLayout& layout, int channel);
float CalibrationGain(const std::uint8_t* base, const CalibrationLayout& layout, int channel);

// One row's edits: only edits the user changed are parsed and stored.
struct CalibrationEntry {
  AnsiString offsetText, gainText;
  bool offsetChanged = false, gainChanged = false;
};
// Stores the rows into `base` (the caller's copy) under the layout: 0, or -1
// when a text is no number or leaves the stored range (that row's fields stay
// as they were; `failed`, when given, marks it) or the layout is not storable.
int StoreCalibrationEntries(const CalibrationLayout* layout, std::uint8_t* base,
                            const std::vector<CalibrationEntry>& rows, std::vector<bool>* failed = nullptr);

// ---- counters
struct CounterInputs {
  int a = 0, b = 255, o = 255;  // 255: no such input
  int kind = 0;                 // 2, 3 (quadrature, 3 with synchronisation) or 4 (single input)
};
constexpr int kMaxCounters = 8;
bool HasCounterTable(std::int32_t moduleId);
// The counter's inputs; false beyond the table.
bool CounterInputsOf(std::int32_t moduleId, int counter, CounterInputs& inputs);
AnsiString CounterCaption(int counter, const CounterInputs& inputs);

struct CounterBoxes {
  bool enable = false, quad = false, sync = false, syncEnabled = false;
};
// The check boxes into the input function codes of `base` (bytes 0..): 0, or
// -1 without a table.
int ApplyCounterBoxes(std::int32_t moduleId, const std::vector<CounterBoxes>& boxes, std::uint8_t* base,
                      int baseSize);
// The check boxes the codes of `base` give.
CounterBoxes CounterBoxesOf(std::int32_t moduleId, int counter, const std::uint8_t* base, int baseSize);

// ---- PWM
// The module output PWM channel `channel` drives; -1 when the module has no table or no such row.
int PwmOutputOf(std::int32_t moduleId, int channel);
constexpr int kPwmCode = 30;
constexpr int kPlainOutputCode = 2;
constexpr int kOutputCodeBase = 8;  // byte of output 0's function code

}  // namespace modtab
