// The byte ring under the stream driver, driven by a script of writes and
// reads and compared with a plain queue that holds the same bytes.
#include "FuzzSupport.h"

#include "transport/core/MessageDriver.h"

#include <deque>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::int32_t ringSize = 1 << (4 + in.Byte() % 10);
  TDataQueue ring(ringSize);
  std::deque<std::uint8_t> model;
  std::vector<std::uint8_t> buf;
  while (in.Left() > 0) {
    const std::uint8_t op = in.Byte();
    std::int32_t length = static_cast<std::int32_t>(in.U32() % (2 * ringSize + 2)) - 1;  // -1 too
    if (op % 4 == 0) {
      ring.Clear();
      model.clear();
      continue;
    }
    if (op & 1) {
      const std::string bytes = in.Bytes(length < 0 ? 0 : static_cast<std::size_t>(length));
      std::int32_t n = length < 0 ? length : static_cast<std::int32_t>(bytes.size());
      const std::int32_t offered = n;
      ring.Write(bytes.data(), n);
      FUZZ_CHECK(n >= 0 && n <= (offered < 0 ? 0 : offered));
      // Nothing is taken while room is left for it.
      FUZZ_CHECK(n == offered || offered < 0 || static_cast<std::int32_t>(model.size()) + n == ringSize);
      model.insert(model.end(), bytes.begin(), bytes.begin() + n);
    } else {
      buf.assign(length < 0 ? 0 : static_cast<std::size_t>(length), 0);
      std::int32_t n = length;
      ring.Read(buf.data(), n);
      FUZZ_CHECK(n >= 0 && n <= (length < 0 ? 0 : length));
      FUZZ_CHECK(n == std::min<std::int32_t>(length < 0 ? 0 : length, static_cast<std::int32_t>(model.size())));
      for (std::int32_t i = 0; i < n; ++i) {
        FUZZ_CHECK(buf[static_cast<std::size_t>(i)] == model.front());
        model.pop_front();
      }
    }
    FUZZ_CHECK(ring.Count() == static_cast<std::int32_t>(model.size()));
    FUZZ_CHECK(ring.Count() <= ringSize);
  }
  return 0;
}
