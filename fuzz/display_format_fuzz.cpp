// Value texts and block bytes through the display formats: the first input
// byte picks the format, the second the option word, the third the size;
// the rest is the block's bytes and, after them, a raw value text. No read
// outside the block, every result one of the documented codes, and the
// formats whose texts are IEC literals never give an empty text.
#include "FuzzSupport.h"

#include "comm/device/DisplayFormats.h"

#include <cstring>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::int32_t format = static_cast<std::int8_t>(data[0]) % 16;  // -15..15: ids outside the table too
  const std::int32_t options = data[1] | (data[1] & 0x80 ? 0x7FFFFF00 : 0);
  const std::uint8_t wanted = data[2];
  data += 3;
  size -= 3;
  const std::size_t blockSize = wanted < size ? wanted : size;
  // The block alone on the heap, exactly its size, so a read past it is caught.
  std::vector<std::uint8_t> block(data, data + blockSize);
  AnsiString out;
  const std::int32_t raw = FormatRawValue(block.empty() ? nullptr : block.data(), format, options, out,
                                          static_cast<std::uint8_t>(blockSize));
  FUZZ_CHECK(raw == 0 || raw == 35305);
  FUZZ_CHECK(!out.empty() || (options & doByteList) != 0);

  const std::string text(reinterpret_cast<const char*>(data + blockSize), size - blockSize);
  AnsiString applied = "x";
  const std::int32_t r = ApplyDisplayFormat(text, format, options, applied, wanted);
  FUZZ_CHECK(r == (text.empty() ? 35305 : 0));
  if (!text.empty() && (format == dfHex || format == dfAddress))
    FUZZ_CHECK(applied == "n.a" || applied.compare(0, 3, "16#") == 0);
  if (!text.empty() && format == dfBinary) FUZZ_CHECK(applied == "n.a" || applied.compare(0, 2, "2#") == 0);
  if (!text.empty() && format == dfTime) FUZZ_CHECK(applied == "n.a" || applied.compare(0, 2, "T#") == 0);
  double d;
  (void)TextToFloat(text, d);
  return 0;
}
