// Number texts and conversions of the module diagnostic pages: engineering
// values from converter counts, calibration offsets between percent and count,
// output counts, PWM tenths, counter values and the channel lines of the I/O
// mapping. Everything here follows the user's decimal separator unless it
// says otherwise.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <optional>

namespace modval {

enum TAnalogValueKind : std::int32_t {
  avkScaled12Bit = 0,
  avkTenths = 1,
  avkScaledSigned = 2,
  avkHundredthsVolt = 3,
};

// Maps x linearly from inMin..inMax onto outMin..outMax, unclamped.
double ScaleValue(double x, double inMin, double inMax, double outMin, double outMax);
// The text a channel's value field shows: a number, the no-signal text, "..ERR..", "INATIVO" or "?".
AnsiString FormatAnalogValue(std::int32_t kind, std::int32_t raw, double low, double high);
// `value` with exactly `decimals` decimals ("#0.00"-like): at least one integer
// digit, no thousands separator, no sign on a value that rounds to zero.
AnsiString FormatFixed(double value, int decimals);

// The fields 1, 3 and 4 of a "name,channel,global,description" line, as they stand.
void SplitChannelLine(AnsiString line, AnsiString& name, AnsiString& globalChannel, AnsiString& description);
// Field 2 of such a line as a channel number; -1 when it is not a plain integer.
int ChannelLineChannel(const AnsiString& line);

// The user's number text; nothing when it is not a finite number.
std::optional<double> ParseNumber(const AnsiString& text);
// A count truncated toward zero; nothing outside -32768..32767.
std::optional<std::int16_t> CountOf(double scaled);
// The stored offset count of a percentage; nothing when it leaves 16 bits.
std::optional<std::int16_t> OffsetCountOfPercent(double percent);
double PercentOfOffsetCount(std::int32_t count);
// A gain as stored; nothing beyond the single-precision range.
std::optional<float> GainOf(double value);
// The output count of a 4..20 value; nothing when it falls outside 0..4095.
std::optional<std::int16_t> OutputCountOf(double value);

// A PWM edit's text, "," read as "."; nothing when it is not a number.
std::optional<double> ParsePwmValue(const AnsiString& text);
// Frequency and duty in tenths as the module takes them; false when the
// frequency's tenths leave 0..65535 or the duty leaves 0..100 %.
bool PwmTenths(double frequency, double duty, std::uint16_t& frequencyTenths, std::uint16_t& dutyTenths);

// "%06d [ #16 %08X ]" of a counter's value.
AnsiString FormatCounterValue(std::int32_t value);

}  // namespace modval
