#include "compiler/codegen/CodeText.h"

#include <algorithm>

CodeText& CodeText::operator=(CodeText&& other) noexcept {
  if (this == &other) return *this;
  if (other.begin_ == other.inline_) {
    clear();
    append(other.data(), other.size());
  } else {
    if (begin_ != inline_) delete[] begin_;
    begin_ = other.begin_;
    end_ = other.end_;
    room_ = other.room_;
    other.begin_ = other.end_ = other.inline_;
    other.room_ = other.inline_ + kInline;
  }
  other.clear();
  return *this;
}

void CodeText::Grow(std::size_t more) {
  const std::size_t n = size();
  const std::size_t room = std::max(n + more, 2 * capacity());
  char* bigger = new char[room];
  std::memcpy(bigger, begin_, n);
  if (begin_ != inline_) delete[] begin_;
  begin_ = bigger;
  end_ = bigger + n;
  room_ = bigger + room;
}

void CodeText::insert(std::size_t at, std::string_view text) {
  // `text` may lie in this one's own room, which growing moves.
  const std::string piece(text);
  const std::size_t n = piece.size();
  if (static_cast<std::size_t>(room_ - end_) < n) Grow(n);
  std::memmove(begin_ + at + n, begin_ + at, size() - at);
  std::memcpy(begin_ + at, piece.data(), n);
  end_ += n;
}

void CodeText::insert(std::size_t at, std::size_t count, char c) {
  if (static_cast<std::size_t>(room_ - end_) < count) Grow(count);
  std::memmove(begin_ + at + count, begin_ + at, size() - at);
  std::memset(begin_ + at, c, count);
  end_ += count;
}

void CodeText::replace(std::size_t at, std::size_t n, std::string_view text) {
  const std::string piece(text);
  const std::size_t tail = size() - at - n;
  if (piece.size() > n && static_cast<std::size_t>(room_ - end_) < piece.size() - n) Grow(piece.size() - n);
  std::memmove(begin_ + at + piece.size(), begin_ + at + n, tail);
  std::memcpy(begin_ + at, piece.data(), piece.size());
  end_ = begin_ + at + piece.size() + tail;
}
