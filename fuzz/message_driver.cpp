// The received byte stream of a connection, cut back into command packs and
// their extended data, arriving in chunks of any size.
#include "FuzzSupport.h"

#include "transport/core/MessageDriver.h"

#include <cstring>
#include <vector>

namespace {

struct Delivered {
  int packs = 0;
};

class TCheckedDriver : public TMessageDriver {
 public:
  int Packs = 0;
  bool TakeOver = false;
  std::int32_t ProcessIncomingMessage(std::int32_t, TCommandPack* pack) override {
    ++Packs;
    // A pack is only delivered whole, with exactly the extended data it announced.
    FUZZ_CHECK(pack->length == CommandPackSize);
    const std::int32_t ext = pack->extendedLength;
    FUZZ_CHECK(ext >= 0 && ext <= MaxExtendedDataLength);
    FUZZ_CHECK(ExtendedLength() == ext);
    FUZZ_CHECK((ext == 0) == (ExtendedData() == nullptr));
    if (ext > 0) {
      volatile std::uint8_t touch = ExtendedData()[0] ^ ExtendedData()[ext - 1];
      (void)touch;
    }
    if (TakeOver && ext > 0) {
      delete[] DetachExtendedData();
      return 0;
    }
    return TakeOver ? 0 : 1;  // refused: the driver frees the block itself
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  fuzz::Reader in(data, size);
  TCheckedDriver driver;
  driver.TakeOver = in.Byte() & 1;
  // The first bytes choose the chunk sizes the stream arrives in.
  std::vector<std::int32_t> chunks;
  for (int i = 0; i < 8; ++i) chunks.push_back(1 + static_cast<std::int32_t>(in.U32() % 20000));
  const std::string stream = in.Rest();
  std::size_t at = 0;
  for (std::size_t c = 0; at < stream.size(); ++c) {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(chunks[c % chunks.size()]), stream.size() - at);
    const std::int32_t r = driver.Feed(0, stream.data() + at, static_cast<std::int32_t>(n));
    FUZZ_CHECK(r == 0 || r == InvalidDataBlockSize);
    at += n;
  }
  FUZZ_CHECK(driver.Packs <= static_cast<int>(stream.size() / CommandPackSize));
  driver.Reset();
  return 0;
}
