#include "commserver/PackStream.h"

#include "items/LittleEndian.h"
#include "transport/core/CommandPack.h"

namespace commserver {

PackStream::Result PackStream::Next(std::vector<std::uint8_t>& pack, std::vector<std::uint8_t>& extended,
                                    std::string& why) {
  const std::size_t available = buffer_.size() - start_;
  if (available < static_cast<std::size_t>(CommandPackSize)) {
    // Consumed bytes are dropped once in a while, so the buffer never keeps
    // more than one pack and its extended data.
    if (start_ > 0) {
      buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
      start_ = 0;
    }
    return NeedMore;
  }
  const std::uint8_t* head = buffer_.data() + start_;
  const std::int32_t length = ReadLeInt32(head + 0);
  const std::int32_t version = ReadLeInt32(head + 4);
  const std::int32_t extendedLength = ReadLeInt32(head + 52);
  if (length != CommandPackSize) {
    why = "pack length " + std::to_string(length);
    return Bad;
  }
  if (version < 0 || version >= CommandPackVersionLimit) {
    why = "pack version " + std::to_string(version);
    return Bad;
  }
  if (extendedLength < 0 || extendedLength > kMaxExtendedLength) {
    why = "extended data length " + std::to_string(extendedLength);
    return Bad;
  }
  const std::size_t whole = static_cast<std::size_t>(CommandPackSize) + static_cast<std::size_t>(extendedLength);
  if (available < whole) return NeedMore;
  pack.assign(head, head + CommandPackSize);
  extended.assign(head + CommandPackSize, head + whole);
  start_ += whole;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return Pack;
}

}  // namespace commserver
