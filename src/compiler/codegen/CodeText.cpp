/*
 * Holds the parts of the text buffer that reallocate, shift bytes or take over another buffer. The
 * three pointers delimit the text and its room, and begin_ equal to inline_ marks storage that
 * must not be deleted. Insertions and replacements make room through Grow first, then shift the
 * tail, then write the new bytes.
 */
#include "compiler/codegen/CodeText.h"

#include <algorithm>
#include <cstdint>

namespace {

// Whether `p` points into [from, to), told by address: the pieces inserted
// mostly come from another text.
bool Within(const char* p, const char* from, const char* to) {
  const auto at = reinterpret_cast<std::uintptr_t>(p);
  return at >= reinterpret_cast<std::uintptr_t>(from) && at < reinterpret_cast<std::uintptr_t>(to);
}

}  // namespace

CodeText& CodeText::operator=(CodeText&& other) noexcept {
  if (this == &other) return *this;
  // Inline bytes live inside the other object, so they are copied; only a heap buffer can change
  // hands.
  if (other.begin_ == other.inline_) {
    clear();
    append(other.data(), other.size());
  } else {
    if (begin_ != inline_) delete[] begin_;
    begin_ = other.begin_;
    end_ = other.end_;
    room_ = other.room_;
    // Pointing the source back at its inline room keeps its destructor from deleting the buffer
    // taken here.
    other.begin_ = other.end_ = other.inline_;
    other.room_ = other.inline_ + kInline;
  }
  other.clear();
  return *this;
}

void CodeText::Grow(std::size_t more) {
  const std::size_t n = size();
  // With 48 bytes full, one more gives max(49, 96) = 96.
  const std::size_t room = std::max(n + more, 2 * capacity());
  char* bigger = new char[room];
  std::memcpy(bigger, begin_, n);
  if (begin_ != inline_) delete[] begin_;
  begin_ = bigger;
  end_ = bigger + n;
  room_ = bigger + room;
}

void CodeText::insert(std::size_t at, std::string_view text) {
  // `text` may lie in this one's own room, which growing and moving the tail
  // change: only then is it copied first.
  if (Within(text.data(), begin_, room_)) {
    const std::string piece(text);
    insert(at, std::string_view(piece));
    return;
  }
  const std::size_t n = text.size();
  if (static_cast<std::size_t>(room_ - end_) < n) Grow(n);
  // Needs at <= size(), or the tail length wraps around.
  std::memmove(begin_ + at + n, begin_ + at, size() - at);
  std::memcpy(begin_ + at, text.data(), n);
  end_ += n;
}

void CodeText::insert(std::size_t at, std::size_t count, char c) {
  if (static_cast<std::size_t>(room_ - end_) < count) Grow(count);
  std::memmove(begin_ + at + count, begin_ + at, size() - at);
  std::memset(begin_ + at, c, count);
  end_ += count;
}

void CodeText::replace(std::size_t at, std::size_t n, std::string_view text) {
  if (Within(text.data(), begin_, room_)) {
    const std::string piece(text);
    replace(at, n, std::string_view(piece));
    return;
  }
  // Needs at + n <= size(). Replacing the 5 bytes of "case " with "default" leaves tail 0 and
  // needs 2 more bytes.
  const std::size_t tail = size() - at - n;
  if (text.size() > n && static_cast<std::size_t>(room_ - end_) < text.size() - n) Grow(text.size() - n);
  std::memmove(begin_ + at + text.size(), begin_ + at + n, tail);
  std::memcpy(begin_ + at, text.data(), text.size());
  end_ = begin_ + at + text.size() + tail;
}
