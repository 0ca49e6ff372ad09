#include "comm/device/DisplayFormats.h"

#include "core/MessageTexts.h"
#include "core/TimeStamps.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>

namespace {

constexpr std::int32_t kFormatNotCompatible = 35305;
const char* const kNotAvailable = "n.a";

// Rows by id, never by position: 11 and 12 stand the other way round here,
// as the message numbers do.
struct FormatRow {
  std::int32_t id;
  std::int32_t message;
};
constexpr FormatRow kFormats[DisplayFormatCount] = {
    {dfDefault, 38190},  {dfBoolean, 38191}, {dfDecSigned, 38192}, {dfDecUnsigned, 38193}, {dfHex, 38194},
    {dfBinary, 38195},   {dfAddress, 38196}, {dfText, 38197},      {dfReal, 38198},        {dfDateTime, 38199},
    {dfDate, 38200},     {dfTimeOfDay, 38201}, {dfTime, 38202},    {dfDump, 38203},
};

// Decimal integers only: leading blanks (the byte lists pad their elements),
// an optional sign, digits, nothing after. Hexadecimal and exponents are not
// numbers here, as a user reading the text would not take them for one.
struct Integer {
  bool negative = false;
  std::uint64_t magnitude = 0;
};
std::optional<Integer> ParseInteger(const AnsiString& text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n && (text[i] == ' ' || text[i] == '\t')) ++i;
  Integer v;
  if (i < n && (text[i] == '+' || text[i] == '-')) v.negative = text[i++] == '-';
  if (i == n) return std::nullopt;
  for (; i < n; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    const unsigned d = static_cast<unsigned>(c - '0');
    if (v.magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) return std::nullopt;
    v.magnitude = v.magnitude * 10 + d;
  }
  return v;
}

std::optional<std::int64_t> ParseSigned(const AnsiString& text) {
  const auto v = ParseInteger(text);
  if (!v) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (!v->negative) {
    if (v->magnitude > kMaxPositive) return std::nullopt;
    return static_cast<std::int64_t>(v->magnitude);
  }
  if (v->magnitude > kMaxPositive + 1) return std::nullopt;
  return static_cast<std::int64_t>(0 - v->magnitude);
}

std::optional<std::uint64_t> ParseUnsigned(const AnsiString& text) {
  const auto v = ParseInteger(text);
  if (!v || (v->negative && v->magnitude != 0)) return std::nullopt;
  return v->magnitude;
}

template <class T>
AnsiString Decimal(T value) {
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  return AnsiString(buf, r.ptr);
}

// Fixed-point text with "." whatever the process locale.
AnsiString Fixed(double value, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return kNotAvailable;
  return AnsiString(buf, r.ptr);
}

// The run-time library's general form: up to 15 significant digits.
AnsiString General(double value) {
  if (value != value) return "NAN";
  if (value == std::numeric_limits<double>::infinity()) return "INF";
  if (value == -std::numeric_limits<double>::infinity()) return "-INF";
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  return AnsiString(buf, r.ptr);
}

template <class... A>
AnsiString Printf(const char* format, A... args) {
  char buf[128];
  const int n = std::snprintf(buf, sizeof buf, format, args...);
  return AnsiString(buf, static_cast<std::size_t>(n < 0 ? 0 : n));
}

void SignedDecimal(std::int64_t v, std::uint8_t size, AnsiString& out) {
  switch (size) {
    case 1: out = Decimal(static_cast<int>(static_cast<std::int8_t>(v))); break;
    case 2: out = Decimal(static_cast<int>(static_cast<std::int16_t>(v))); break;
    case 4: out = Decimal(static_cast<std::int32_t>(v)); break;
    case 8: out = Decimal(v); break;
    default: break;
  }
}

void UnsignedDecimal(std::uint64_t u, std::uint8_t size, AnsiString& out) {
  switch (size) {
    case 1: out = Decimal(static_cast<unsigned>(static_cast<std::uint8_t>(u))); break;
    case 2: out = Decimal(static_cast<unsigned>(static_cast<std::uint16_t>(u))); break;
    case 4: out = Decimal(static_cast<std::uint32_t>(u)); break;
    case 8: out = Decimal(u); break;
    default: break;
  }
}

void RealText(const AnsiString& value, std::int32_t options, AnsiString& out) {
  out = value;
  if (value == "NAN" || value == "INF" || value == "-INF") return;
  double d = 0;
  if (!TextToFloat(value, d)) {
    out = kNotAvailable;
    return;
  }
  int decimals = 6;
  for (int bit = 0; bit < 6; ++bit)
    if (options & (1 << bit)) {
      decimals = bit + 1;
      break;
    }
  out = Fixed(d, decimals);
}

// The magnitude of a stamp: the most negative one has no positive twin, and
// one microsecond less shows the same milliseconds.
std::int64_t Magnitude(std::int64_t v) {
  if (v == std::numeric_limits<std::int64_t>::min()) return std::numeric_limits<std::int64_t>::max();
  return v < 0 ? -v : v;
}

// Milliseconds with three digits, as IEC literals are read back: ".5" would
// read as 500 ms.
void DateTimeText(std::int64_t v, std::int32_t formatId, AnsiString& out) {
  DateTimeParts p{};
  MicrosecondsToDateTime(Magnitude(v), p);
  switch (formatId) {
    case dfDateTime:
      out = Printf("DT#%d-%02d-%02d-%02d:%02d:%02d.%03d", p.Year, p.Month, p.Day, p.Hour, p.Minute, p.Second,
                   p.Millisecond);
      break;
    case dfDate: out = Printf("D#%d-%02d-%02d", p.Year, p.Month, p.Day); break;
    default: out = Printf("TOD#%02d:%02d:%02d.%03d", p.Hour, p.Minute, p.Second, p.Millisecond); break;
  }
  if (v < 0) out += "(-?)";
}

void DurationText(std::int64_t v, AnsiString& out) {
  DateTimeParts p{};
  MicrosecondsToDuration(Magnitude(v), p);
  // Days stay 32-bit all the way, so 40000 days print as such.
  std::int32_t parts[5] = {p.Day, p.Hour, p.Minute, p.Second, p.Millisecond};
  static const char* const kUnits[5] = {"d", "h", "m", "s", "ms"};
  int first = -1;
  for (int i = 0; i < 5; ++i)
    if (parts[i] != 0) {
      first = i;
      break;
    }
  if (first < 0) {
    out = "T#0ms";
    return;
  }
  int last = 4;
  while (parts[last] == 0) --last;
  if (v < 0) parts[first] = -parts[first];
  AnsiString text = "T#";
  for (int i = first; i <= last; ++i) {
    if (i != first) text += '_';
    text += Decimal(parts[i]);
    text += kUnits[i];
  }
  out = std::move(text);
}

std::uint64_t ReadUnsigned(const std::uint8_t* data, std::uint8_t size) {
  std::uint64_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | data[i];
  return v;
}

std::int64_t ReadSigned(const std::uint8_t* data, std::uint8_t size) {
  const std::uint64_t u = ReadUnsigned(data, size);
  const int shift = 64 - 8 * size;
  return static_cast<std::int64_t>(u << shift) >> shift;
}

bool IsNumberSize(std::uint8_t size) { return size == 1 || size == 2 || size == 4 || size == 8; }

// The run-time library keeps STRING(n) as n characters and a terminating
// zero: the shown length runs to the first zero, the capacity is the rest of
// the block, and a block without a zero holds no string at all.
AnsiString StringText(const std::uint8_t* data, std::uint8_t size) {
  const void* zero = size ? std::memchr(data, 0, size) : nullptr;
  if (!zero) return "? invalid string";
  const int length = static_cast<int>(static_cast<const std::uint8_t*>(zero) - data);
  AnsiString text = Printf("[%3d:%3d] '", length, size - 1);
  text.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(length));
  text += '\'';
  return text;
}

AnsiString DumpText(const std::uint8_t* data, std::uint8_t size) {
  static const char kDigits[] = "0123456789ABCDEF";
  AnsiString text = "[ ";
  text.reserve(4 + 3u * size);
  for (int i = 0; i < size; ++i) {
    text += kDigits[data[i] >> 4];
    text += kDigits[data[i] & 0xF];
    text += ' ';
  }
  text += " ]";
  return text;
}

}  // namespace

AnsiString GetFormatName(std::int32_t formatId) {
  for (const FormatRow& row : kFormats)
    if (row.id == formatId) return GetMessageText(row.message);
  return "?";
}

std::int32_t GetFormatId(const AnsiString& name) {
  for (const FormatRow& row : kFormats)
    if (GetMessageText(row.message) == name) return row.id;
  return dfDefault;
}

bool TextToFloat(const AnsiString& text, double& value) {
  std::size_t i = 0, n = text.size();
  while (i < n && static_cast<unsigned char>(text[i]) <= ' ') ++i;
  while (n > i && static_cast<unsigned char>(text[n - 1]) <= ' ') --n;
  if (i < n && text[i] == '+') ++i;
  if (i == n || n - i > 400) return false;
  char buf[401];
  std::size_t len = 0;
  for (std::size_t k = i; k < n; ++k) {
    const char c = text[k];
    // Letters other than an exponent would let "inf" and "nan" through.
    if (!((c >= '0' && c <= '9') || c == '.' || c == ',' || c == 'e' || c == 'E' || c == '-' || c == '+'))
      return false;
    buf[len++] = c == ',' ? '.' : c;
  }
  double d = 0;
  const auto r = std::from_chars(buf, buf + len, d, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != buf + len) return false;
  value = d;
  return true;
}

void FormatHexValue(AnsiString& out, std::uint64_t value, std::int32_t bits, bool iec) {
  static const char kDigits[] = "0123456789ABCDEF";
  const int digits = bits > 0 ? bits / 4 : 0;
  // Written in place, in front of `out`, separators first: every value a
  // watch list shows in hexadecimal passes here each cycle, and a text built
  // aside and then inserted was two copies and mostly an allocation.
  const std::size_t prefix = iec ? 3 : 2;
  const std::size_t separators = iec && digits > 0 ? static_cast<std::size_t>((digits - 1) / 4) : 0;
  out.insert(0, prefix + static_cast<std::size_t>(digits) + separators, '_');
  char* p = &out[0];
  std::memcpy(p, iec ? "16#" : "0x", prefix);
  p += prefix;
  for (int i = digits - 1; i >= 0; --i) {
    const std::uint64_t nibble = 4 * i < 64 ? (value >> (4 * i)) & 0xF : 0;
    *p++ = kDigits[nibble];
    if (iec && i != 0 && i % 4 == 0) ++p;
  }
}

void FormatBinaryValue(AnsiString& out, std::int64_t value, std::int32_t bits) {
  const auto u = static_cast<std::uint64_t>(value);
  AnsiString text("2#");
  if (bits > 0) text.reserve(2 + static_cast<std::size_t>(bits) * 5 / 4 + out.size());
  for (int i = bits - 1; i >= 0; --i) {
    text += i < 64 && ((u >> i) & 1) ? '1' : '0';
    if (i != 0 && i % 4 == 0) text += '_';
  }
  out.insert(0, text);
}

std::int32_t ApplyDisplayFormat(const AnsiString& value, std::int32_t formatId, std::int32_t options,
                                AnsiString& out, std::uint8_t size) {
  if (value.empty()) return kFormatNotCompatible;
  switch (formatId) {
    case dfBoolean: {
      AnsiString upper = value;
      for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (value == "1" || upper == "TRUE")
        out = "true";
      else if (value == "0" || upper == "FALSE")
        out = "false";
      else
        out = kNotAvailable;
      return 0;
    }
    case dfDecUnsigned: {
      const auto u = ParseUnsigned(value);
      if (!u)
        out = kNotAvailable;
      else
        UnsignedDecimal(*u, size, out);
      return 0;
    }
    case dfHex:
    case dfAddress: {
      const auto u = ParseUnsigned(value);
      if (!u) {
        out = kNotAvailable;
        return 0;
      }
      AnsiString text;
      FormatHexValue(text, *u, size * 8, true);
      out = std::move(text);
      return 0;
    }
    case dfBinary: {
      const auto v = ParseSigned(value);
      if (!v) {
        out = kNotAvailable;
        return 0;
      }
      AnsiString text;
      FormatBinaryValue(text, *v, size * 8);
      out = std::move(text);
      return 0;
    }
    case dfText:
    case dfDump: out = value; return 0;
    case dfReal: RealText(value, options, out); return 0;
    case dfDateTime:
    case dfDate:
    case dfTimeOfDay:
    case dfTime: {
      const auto v = ParseSigned(value);
      if (!v)
        out = kNotAvailable;
      else if (formatId == dfTime)
        DurationText(*v, out);
      else
        DateTimeText(*v, formatId, out);
      return 0;
    }
    default: {
      const auto v = ParseSigned(value);
      if (!v)
        out = kNotAvailable;
      else
        SignedDecimal(*v, size, out);
      return 0;
    }
  }
}

std::int32_t FormatArrayValue(const std::uint8_t* data, std::int32_t formatId, AnsiString& out, std::uint8_t size) {
  AnsiString list;
  std::int32_t result = 0;
  for (int i = 0; i < size; ++i) {
    AnsiString element = Printf("%5d", static_cast<int>(static_cast<std::int8_t>(data[i])));
    result = ApplyDisplayFormat(element, formatId, 0, element, 1);
    if (!list.empty()) list += ' ';
    list += element;
  }
  out = std::move(list);
  return result;
}

std::int32_t FormatRawValue(const std::uint8_t* data, std::int32_t formatId, std::int32_t options, AnsiString& out,
                            std::uint8_t size) {
  static const std::uint8_t kNoBytes[1] = {0};
  if (!data) size = 0;
  if (size == 0) data = kNoBytes;
  if (options & doByteList) {
    FormatArrayValue(data, formatId, out, size);
    return 0;
  }
  const auto reject = [&out] {
    out = GetMessageText(kFormatNotCompatible);
    return kFormatNotCompatible;
  };
  // The integers are written from their value at once: their decimal text
  // read back, as the other formats take theirs, gives the same value, and
  // an inspection formats ten thousand of them a cycle.
  AnsiString raw;
  switch (formatId) {
    case dfBoolean: raw = Decimal(static_cast<unsigned>(data[0])); break;
    case dfDecUnsigned:
      if (size == 248) {
        // A block this long is a string buffer, not a number.
        out = StringText(data, size);
        return 0;
      }
      if (!IsNumberSize(size)) return reject();
      UnsignedDecimal(ReadUnsigned(data, size), size, out);
      return 0;
    case dfHex:
    case dfAddress:
      if (!IsNumberSize(size)) return reject();
      out.clear();
      FormatHexValue(out, ReadUnsigned(data, size), size * 8, true);
      return 0;
    case dfBinary:
      if (!IsNumberSize(size)) return reject();
      raw = Decimal(ReadUnsigned(data, size));
      break;
    case dfText: raw = StringText(data, size); break;
    case dfReal:
      switch (size) {
        case 1:
        case 2: raw = Decimal(ReadUnsigned(data, size)); break;
        case 4: {
          float f;
          std::memcpy(&f, data, 4);
          raw = General(f);
          break;
        }
        case 8: {
          double d;
          std::memcpy(&d, data, 8);
          raw = General(d);
          break;
        }
        default: return reject();
      }
      break;
    case dfDateTime:
    case dfDate:
    case dfTime:
    case dfTimeOfDay:
      if (size != 8) return reject();
      raw = Decimal(ReadSigned(data, size));
      break;
    case dfDump: raw = DumpText(data, size); break;
    default:
      if (!IsNumberSize(size)) return reject();
      SignedDecimal(ReadSigned(data, size), size, out);
      return 0;
  }
  ApplyDisplayFormat(raw, formatId, options, out, size);
  return 0;
}
