#include "core/LineFeeds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Every length around the sixteen-byte steps and around the longest run the
// byte counters hold between two sums, with line feeds everywhere (each
// counter at its most), none, and scattered.
TEST(LineFeeds, CountsAgreeWithAPlainCountAtEveryLength) {
  const std::size_t lengths[] = {0, 1, 15, 16, 17, 31, 32, 33, 16 * 255 - 1, 16 * 255, 16 * 255 + 1, 16 * 255 + 16,
                                 16 * 510 + 7, 100003};
  std::string scattered(100003, 'x');
  for (std::size_t i = 0; i < scattered.size(); i += 1 + i % 7) scattered[i] = '\n';
  const std::string texts[] = {std::string(100003, '\n'), std::string(100003, 'a'), scattered};
  for (const std::string& text : texts)
    for (const std::size_t n : lengths)
      for (const std::size_t offset : {std::size_t(0), std::size_t(3)}) {
        if (offset + n > text.size()) continue;
        const char* p = text.data() + offset;
        EXPECT_EQ(CountLineFeeds(p, n), static_cast<std::size_t>(std::count(p, p + n, '\n')))
            << "length " << n << " offset " << offset << " first byte " << int(text[0]);
      }
}

}  // namespace
