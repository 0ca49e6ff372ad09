// Intel HEX text as a code image block or a firmware source file holds it:
// the size query, then the fill of a buffer of the size it reported (and of a
// buffer one byte short), the way every caller reads a block.
#include "FuzzSupport.h"

#include "formats/IntelHex.h"

#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::uint32_t start = 0;
  std::int32_t span = 0, entry = 0;
  if (IntelHexToBuffer(text, nullptr, &start, &span, &entry) != 0 || span <= 0) return 0;
  // Text with few bytes may still span far; a caller would refuse to
  // allocate that much, and so does this target.
  if (span > (4 << 20)) return 0;
  // Guard bytes on both sides: ASan sees writes past the heap block, these
  // see writes into the padding a smaller allocation would share.
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(span) + 32, 0xA5);
  std::uint8_t* inner = buffer.data() + 16;
  std::int32_t filled = span;
  const int rc = IntelHexToBuffer(text, inner, &start, &filled, &entry);
  for (int i = 0; i < 16; ++i) FUZZ_CHECK(buffer[i] == 0xA5 && buffer[buffer.size() - 1 - i] == 0xA5);
  // The capacity counts data bytes, not the span: records that overlap may
  // hold more bytes than the span and are refused as an overflow.
  FUZZ_CHECK(rc == 0 || rc == 20574);
  if (rc != 0) return 0;
  FUZZ_CHECK(filled == span);

  // What was read writes back to text that reads the same bytes.
  const AnsiString again = BufferToIntelHex(inner, start, start, span);
  std::uint32_t start2 = 0;
  std::int32_t span2 = span, entry2 = 0;
  std::vector<std::uint8_t> copy(static_cast<std::size_t>(span));
  FUZZ_CHECK(IntelHexToBuffer(again, copy.data(), &start2, &span2, &entry2) == 0);
  FUZZ_CHECK(start2 == start && span2 == span && entry2 == -1);
  FUZZ_CHECK(std::equal(copy.begin(), copy.end(), inner));

  // One byte short: refused, nothing written outside.
  if (span > 1) {
    std::vector<std::uint8_t> shorter(static_cast<std::size_t>(span) - 1 + 16, 0x5A);
    std::int32_t less = span - 1;
    FUZZ_CHECK(IntelHexToBuffer(text, shorter.data(), &start2, &less, &entry2) == 20574);
    for (std::size_t i = shorter.size() - 16; i < shorter.size(); ++i) FUZZ_CHECK(shorter[i] == 0x5A);
  }
  return 0;
}
