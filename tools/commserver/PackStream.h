// Cuts the byte stream of one connection into command packs and the extended
// data behind them. Everything in the header is the peer's word, so every
// length is checked before it is used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace commserver {

// Longest extended data accepted behind a pack; a longer one ends the connection.
constexpr std::int32_t kMaxExtendedLength = 64 * 1024;

class PackStream {
 public:
  enum Result { NeedMore, Pack, Bad };

  void Append(const std::uint8_t* bytes, std::size_t count) { buffer_.insert(buffer_.end(), bytes, bytes + count); }
  // Pack: `pack` holds the 384 bytes and `extended` the data behind them.
  // Bad: the stream cannot be trusted any further; `why` says what was wrong.
  Result Next(std::vector<std::uint8_t>& pack, std::vector<std::uint8_t>& extended, std::string& why);
  std::size_t Buffered() const { return buffer_.size() - start_; }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t start_ = 0;
};

}  // namespace commserver
