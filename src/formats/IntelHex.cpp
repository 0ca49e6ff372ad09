#include "formats/IntelHex.h"

#include "sys/Encoding.h"
#include "sys/FileUtils.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int kHexOpenFailed = 20571;
constexpr int kHexReadFailed = 20572;
constexpr int kHexInvalid = 20573;
constexpr int kHexOverflow = 20574;
constexpr std::size_t kMaxLineChars = 200;
constexpr int kMaxRecordBytes = 1 + 2 + 1 + 255 + 1;

constexpr char kUpperDigits[] = "0123456789ABCDEF";

// -1 for every character that is no hexadecimal digit.
struct HexDigits {
  signed char value[256];
  constexpr HexDigits() : value() {
    for (int i = 0; i < 256; ++i) value[i] = -1;
    for (int i = 0; i < 10; ++i) value['0' + i] = static_cast<signed char>(i);
    for (int i = 0; i < 6; ++i) {
      value['A' + i] = static_cast<signed char>(10 + i);
      value['a' + i] = static_cast<signed char>(10 + i);
    }
  }
};
constexpr HexDigits kHexDigits;

int HexValue(char c) { return kHexDigits.value[static_cast<unsigned char>(c)]; }

// Appends one record without going through a temporary text: the writer runs
// over whole images, and a text per line would dominate its time.
void AppendRecord(AnsiString& out, const std::uint8_t* data, int type, std::uint32_t offset, int length) {
  std::uint8_t sum = 0;
  char line[1 + 2 * kMaxRecordBytes + 1];
  char* p = line;
  *p++ = ':';
  auto put = [&](std::uint8_t b) {
    *p++ = kUpperDigits[b >> 4];
    *p++ = kUpperDigits[b & 15];
    sum = static_cast<std::uint8_t>(sum + b);
  };
  put(static_cast<std::uint8_t>(length));
  put(static_cast<std::uint8_t>(offset >> 8));
  put(static_cast<std::uint8_t>(offset));
  put(static_cast<std::uint8_t>(type));
  for (int i = 0; i < length; ++i) put(data[i]);
  put(static_cast<std::uint8_t>(-sum));
  *p++ = '\n';
  out.append(line, static_cast<std::size_t>(p - line));
}

int ParseRecord(std::string_view line, IntelHexRecord& record) {
  if (line.empty() || line[0] != ':') return kHexInvalid;
  std::uint8_t bytes[kMaxRecordBytes];
  int count = 0;
  for (std::size_t i = 1; i + 1 < line.size(); i += 2) {
    const int hi = HexValue(line[i]);
    const int lo = HexValue(line[i + 1]);
    if (hi < 0 || lo < 0) break;
    if (count == kMaxRecordBytes) return kHexInvalid;
    bytes[count++] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  if (count < 5) return kHexInvalid;
  std::uint8_t sum = 0;
  for (int i = 0; i < count - 1; ++i) sum = static_cast<std::uint8_t>(sum + bytes[i]);
  record.checksum = static_cast<std::uint8_t>(-sum);
  if (record.checksum != bytes[count - 1]) return kHexInvalid;
  if (count - 5 != bytes[0]) return kHexInvalid;
  record.length = bytes[0];
  record.offset = static_cast<std::uint32_t>(bytes[1]) * 256u + bytes[2];
  record.type = bytes[3];
  std::memcpy(record.data, bytes + 4, record.length);
  return 0;
}

struct HexScan {
  std::uint32_t lowest = std::numeric_limits<std::uint32_t>::max();
  std::uint32_t highest = 0;
  std::int32_t entry = -1;
  bool anyData = false;
};

// Internal: a byte lies below the reference that was only a guess.
constexpr int kBelowGuess = -2;

// One pass over the text. With a buffer, byte i of it is the address
// reference + i; a byte outside it ends the pass with 20574 before it is
// written. A guessed reference (the first data record's address) ends the
// pass with kBelowGuess at the first byte below it.
int ScanHex(std::string_view text, std::uint8_t* buffer, std::uint32_t bufferLength, std::uint32_t reference,
            bool guessed, std::int64_t capacity, HexScan& scan) {
  bool haveReference = !guessed;
  std::uint32_t base = 0;
  std::size_t pos = 0;
  IntelHexRecord record;
  for (;;) {
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) return kHexReadFailed;
    const std::string_view line = text.substr(pos, lf - pos);
    pos = lf + 1;
    if (line.size() > kMaxLineChars) return kHexReadFailed;
    if (int rc = ParseRecord(line, record)) return rc;
    switch (record.type) {
      case 0x00: {
        capacity -= record.length;
        if (capacity < 0) return kHexOverflow;
        std::uint32_t address = base + record.offset;
        if (buffer && !haveReference && record.length) {
          reference = address;
          haveReference = true;
        }
        for (int i = 0; i < record.length; ++i, ++address) {
          if (buffer) {
            if (guessed && address < reference) return kBelowGuess;
            const std::uint32_t index = address - reference;
            if (index >= bufferLength) return kHexOverflow;
            buffer[index] = record.data[i];
          }
          scan.anyData = true;
          if (address < scan.lowest) scan.lowest = address;
          if (address > scan.highest) scan.highest = address;
        }
        break;
      }
      case 0x01:
        return 0;
      case 0x02:
        if (record.length < 2) return kHexInvalid;
        base = (static_cast<std::uint32_t>(record.data[0]) * 256u + record.data[1]) * 16u;
        break;
      case 0x03:
        break;
      case 0x04:
        if (record.length < 2) return kHexInvalid;
        base = static_cast<std::uint32_t>(record.data[0]) << 24 | static_cast<std::uint32_t>(record.data[1]) << 16;
        break;
      case 0x05:
        if (record.length < 4) return kHexInvalid;
        scan.entry = static_cast<std::int32_t>(static_cast<std::uint32_t>(record.data[0]) << 24 |
                                               static_cast<std::uint32_t>(record.data[1]) << 16 |
                                               static_cast<std::uint32_t>(record.data[2]) << 8 | record.data[3]);
        break;
      default:
        return kHexReadFailed;
    }
  }
}

}  // namespace

AnsiString FormatIntelHexRecord(const std::uint8_t* data, int type, int offset, int length) {
  if (length > 255 || length < 0) return {};
  AnsiString out;
  AppendRecord(out, data, type, static_cast<std::uint32_t>(offset) & 0xFFFF, length);
  return out;
}

AnsiString BufferToIntelHex(const std::uint8_t* image, std::uint32_t baseAddress, std::uint32_t firstAddress,
                            std::int32_t size) {
  const std::int64_t skip = static_cast<std::int32_t>(firstAddress - baseAddress);
  if (skip < 0) return {};
  std::int64_t remaining = static_cast<std::int64_t>(size) - skip;
  if (remaining < 0) return {};
  AnsiString out;
  // 16 data bytes take 44 characters as a record.
  out.reserve(static_cast<std::size_t>(remaining / 16 + 2) * 44 + 64);
  std::uint32_t address = firstAddress;
  const std::uint8_t* current = image + skip;
  do {
    const std::uint8_t upper[2] = {static_cast<std::uint8_t>(address >> 24), static_cast<std::uint8_t>(address >> 16)};
    AppendRecord(out, upper, 0x04, 0, 2);
    std::uint32_t offset = address & 0xFFFF;
    while (offset <= 0xFFFF && remaining >= 16) {
      AppendRecord(out, current, 0x00, offset, 16);
      offset += 16;
      address += 16;
      current += 16;
      remaining -= 16;
    }
    if (remaining > 0 && offset <= 0xFFFF) {
      AppendRecord(out, current, 0x00, offset, static_cast<int>(remaining));
      address += static_cast<std::uint32_t>(remaining);
      remaining = 0;
    }
  } while (remaining > 0);
  out += ":00000001FF\n";
  return out;
}

int ParseIntelHexRecord(const char* line, IntelHexRecord& record) {
  return ParseRecord(std::string_view(line ? line : ""), record);
}

int IntelHexToBuffer(std::string_view text, std::uint8_t* buffer, std::uint32_t* start, std::int32_t* size,
                     std::int32_t* entry) {
  HexScan scan;
  int rc = 0;
  if (!buffer) {
    rc = ScanHex(text, nullptr, 0, 0, false, kIntelHexQueryCapacity, scan);
  } else {
    const std::int32_t given = size ? *size : 0;
    const std::uint32_t length = given > 0 ? static_cast<std::uint32_t>(given) : 0;
    std::memset(buffer, 0xFF, length);
    // Records may come in any order: the bytes are placed from the lowest
    // address. Text as the writer makes it starts there, so the first data
    // record is taken for it; only when a later byte lies lower does a
    // first pass find the lowest address and the reading start over.
    rc = ScanHex(text, buffer, length, 0, true, length, scan);
    // A refused byte too: the bytes before it then lie where the lowest
    // address puts them.
    if (rc == kBelowGuess || rc == kHexOverflow) {
      HexScan first;
      ScanHex(text, nullptr, 0, 0, false, length, first);
      std::memset(buffer, 0xFF, length);
      scan = HexScan();
      rc = ScanHex(text, buffer, length, first.lowest, false, length, scan);
    }
  }
  if (entry) *entry = scan.entry;
  if (start) *start = scan.lowest;
  if (size) *size = scan.anyData ? static_cast<std::int32_t>(scan.highest - scan.lowest + 1) : 0;
  return rc;
}

int IntelHexFileToBuffer(const AnsiString& fileName, std::uint8_t* buffer, std::uint32_t* start,
                         std::int32_t* size, std::int32_t* entry) {
  std::string content;
  if (!ReadFileBytes(fileName, content)) return kHexOpenFailed;
  return IntelHexToBuffer(std::string_view(content.data(), content.size()), buffer, start, size, entry);
}
