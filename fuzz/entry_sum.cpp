// The ".sum" of an object cache entry as the build reads it. What reads is
// written back to the same text (one way to write each sum), and every sum
// written reads back to itself.
#include "FuzzSupport.h"

#include "compiler/target/ObjectCache.h"

#include <algorithm>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  TEntrySum sum{1, 2, 3};
  const TEntrySum before = sum;
  if (ParseEntrySum(text, sum)) FUZZ_CHECK(FormatEntrySum(sum) == text);
  else FUZZ_CHECK(sum == before);

  TEntrySum made;
  const std::size_t take = std::min(size, sizeof made);
  std::memcpy(&made, data, take);
  TEntrySum read;
  FUZZ_CHECK(ParseEntrySum(FormatEntrySum(made), read) && read == made);
  return 0;
}
