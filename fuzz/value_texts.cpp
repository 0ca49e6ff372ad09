// STRING texts read into values by the run-time library of the device (the
// readers of STRING_TO_LREAL, _TIME, _DT ...): no read or write outside the
// text, and every value read writes a text that reads back as itself.
#include "FuzzSupport.h"

#include <cstring>

extern "C" int orv_fuzz_value_texts(const char* text);

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A STRING holds at most 255 characters; the heap copy has exactly its size.
  const std::size_t n = size < 255 ? size : 255;
  char* text = static_cast<char*>(std::malloc(n + 1));
  std::memcpy(text, data, n);
  text[n] = 0;
  const int failed = orv_fuzz_value_texts(text);
  if (failed != 0) std::fprintf(stderr, "round trip %d failed on '%s'\n", failed, text);
  std::free(text);
  FUZZ_CHECK(failed == 0);
  return 0;
}
