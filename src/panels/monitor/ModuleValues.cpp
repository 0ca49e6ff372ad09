#include "panels/monitor/ModuleValues.h"

#include "core/MessageTexts.h"
#include "sys/SysUtils.h"

#include <cmath>
#include <cstdio>
#include <limits>

namespace modval {

namespace {
constexpr int kNoSignalText = 38187;
}

double ScaleValue(double x, double inMin, double inMax, double outMin, double outMax) {
  const double ratio = (outMax - outMin) / (inMax - inMin);
  return outMin + (x - inMin) * ratio;
}

AnsiString FormatFixed(double value, int decimals) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
  AnsiString text = buffer;
  if (!text.empty() && text[0] == '-' && text.find_first_not_of("-0.") == AnsiString::npos) text.erase(0, 1);
  for (char& c : text)
    if (c == '.') c = DecimalSeparator;
  return text;
}

AnsiString FormatAnalogValue(std::int32_t kind, std::int32_t raw, double low, double high) {
  switch (kind) {
    case avkScaled12Bit:
      if (raw == -1) return GetMessageText(kNoSignalText);
      return FormatFixed(ScaleValue(raw, 0.0, 4095.0, low, high), 2);
    case avkTenths:
      if (raw == 32767) return GetMessageText(kNoSignalText);
      return FormatFixed(raw / 10.0, 1);
    case avkScaledSigned: {
      const auto word = static_cast<std::uint16_t>(raw);
      if (word == 0x8FFF) return "..ERR..";
      if (word == 0x8FFE) return "INATIVO";
      return FormatFixed(ScaleValue(static_cast<std::int16_t>(word), -16383.0, 16383.0, low, high), 2);
    }
    case avkHundredthsVolt:
      return FormatFixed(raw / 100.0, 2) + " V";
    default:
      return "?";
  }
}

void SplitChannelLine(AnsiString line, AnsiString& name, AnsiString& globalChannel, AnsiString& description) {
  name.clear();
  globalChannel.clear();
  description.clear();
  std::size_t start = 0;
  for (int field = 1; field <= 4; ++field) {
    const std::size_t comma = line.find(',', start);
    const AnsiString text = line.substr(start, comma == AnsiString::npos ? AnsiString::npos : comma - start);
    if (field == 1) name = text;
    if (field == 3) globalChannel = text;
    if (field == 4) description = text;
    if (comma == AnsiString::npos) break;
    start = comma + 1;
  }
}

int ChannelLineChannel(const AnsiString& line) {
  const std::size_t first = line.find(',');
  if (first == AnsiString::npos) return -1;
  const std::size_t second = line.find(',', first + 1);
  const AnsiString field = line.substr(first + 1, second == AnsiString::npos ? AnsiString::npos : second - first - 1);
  if (field.empty() || field.size() > 9 || field.find_first_not_of("0123456789") != AnsiString::npos) return -1;
  return std::stoi(field);
}

std::optional<double> ParseNumber(const AnsiString& text) {
  double value = 0;
  if (!TryStrToFloat(text, value) || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int16_t> CountOf(double scaled) {
  if (!std::isfinite(scaled)) return std::nullopt;
  const double truncated = std::trunc(scaled);
  if (truncated < -32768.0 || truncated > 32767.0) return std::nullopt;
  return static_cast<std::int16_t>(truncated);
}

std::optional<std::int16_t> OffsetCountOfPercent(double percent) {
  return CountOf(ScaleValue(percent, 0.0, 100.0, 0.0, 4095.0));
}

double PercentOfOffsetCount(std::int32_t count) { return ScaleValue(count, 0.0, 4095.0, 0.0, 100.0); }

std::optional<float> GainOf(double value) {
  if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) return std::nullopt;
  return static_cast<float>(value);
}

std::optional<std::int16_t> OutputCountOf(double value) {
  const auto count = CountOf(ScaleValue(value, 4.0, 20.0, 0.0, 4095.0));
  if (!count || *count < 0 || *count > 4095) return std::nullopt;
  return count;
}

std::optional<double> ParsePwmValue(const AnsiString& text) {
  AnsiString s = text;
  for (char& c : s)
    if (c == ',') c = '.';
  const char saved = DecimalSeparator;
  DecimalSeparator = '.';
  double value = 0;
  const bool ok = TryStrToFloat(s, value);
  DecimalSeparator = saved;
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}

bool PwmTenths(double frequency, double duty, std::uint16_t& frequencyTenths, std::uint16_t& dutyTenths) {
  const double f = std::trunc(frequency * 10);
  const double d = std::trunc(duty * 10);
  if (!(f >= 0 && f <= 65535) || !(duty >= 0 && duty <= 100)) return false;
  frequencyTenths = static_cast<std::uint16_t>(f);
  dutyTenths = static_cast<std::uint16_t>(d);
  return true;
}

AnsiString FormatCounterValue(std::int32_t value) {
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%06d [ #16 %08X ]", value, static_cast<std::uint32_t>(value));
  return buffer;
}

}  // namespace modval
