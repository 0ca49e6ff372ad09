// The C text the generator's emitters append to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// Its pieces are a few bytes each, tens of them for every line of ST: a
// std::string's append checks its size limit, tells its inline storage from
// the heap and writes a terminator for every piece, and calls the library's
// copy for every piece of a length not known where it is written. This one
// compares its free room and copies short pieces in place. A short text
// (an operand, a call's arguments) stays in the object itself.
class CodeText {
 public:
  static constexpr std::size_t npos = std::string::npos;

  CodeText() = default;
  CodeText(const CodeText& other) { append(other.data(), other.size()); }
  CodeText(CodeText&& other) noexcept { *this = std::move(other); }
  CodeText& operator=(const CodeText& other) {
    if (this != &other) {
      clear();
      append(other.data(), other.size());
    }
    return *this;
  }
  CodeText& operator=(CodeText&& other) noexcept;
  ~CodeText() {
    if (begin_ != inline_) delete[] begin_;
  }

  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  std::size_t capacity() const { return static_cast<std::size_t>(room_ - begin_); }
  bool empty() const { return end_ == begin_; }
  const char* data() const { return begin_; }
  char operator[](std::size_t at) const { return begin_[at]; }
  char& operator[](std::size_t at) { return begin_[at]; }
  char back() const { return end_[-1]; }
  std::string_view view() const { return std::string_view(begin_, size()); }
  std::string str() const { return std::string(begin_, size()); }

  void clear() { end_ = begin_; }
  void reserve(std::size_t n) {
    if (n > capacity()) Grow(n - size());
  }
  // Shorter only: the text from `n` on goes.
  void resize(std::size_t n) {
    if (n < size()) end_ = begin_ + n;
  }

  CodeText& operator+=(char c) {
    if (end_ == room_) Grow(1);
    *end_++ = c;
    return *this;
  }
  // A literal's length is known where it is appended, and so is its copy.
  CodeText& operator+=(std::string_view text) {
    append(text.data(), text.size());
    return *this;
  }
  CodeText& operator+=(const CodeText& text) {
    append(text.data(), text.size());
    return *this;
  }
  void append(const char* text, std::size_t n) {
    if (static_cast<std::size_t>(room_ - end_) < n) Grow(n);
    Copy(end_, text, n);
    end_ += n;
  }

  void insert(std::size_t at, std::string_view text);
  void insert(std::size_t at, std::size_t count, char c);
  void replace(std::size_t at, std::size_t n, std::string_view text);
  std::string substr(std::size_t at, std::size_t n = npos) const { return std::string(view().substr(at, n)); }
  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }

 private:
  static constexpr std::size_t kInline = 48;

  // Most pieces are names and numbers of up to 16 bytes: two overlapping
  // word copies each, where the library's copy is a call.
  static void Copy(char* to, const char* from, std::size_t n) {
    if (n >= 8 && n <= 16) {
      std::uint64_t a, b;
      std::memcpy(&a, from, 8);
      std::memcpy(&b, from + n - 8, 8);
      std::memcpy(to, &a, 8);
      std::memcpy(to + n - 8, &b, 8);
    } else if (n >= 4 && n < 8) {
      std::uint32_t a, b;
      std::memcpy(&a, from, 4);
      std::memcpy(&b, from + n - 4, 4);
      std::memcpy(to, &a, 4);
      std::memcpy(to + n - 4, &b, 4);
    } else if (n > 0 && n < 4) {
      to[0] = from[0];
      to[n / 2] = from[n / 2];
      to[n - 1] = from[n - 1];
    } else if (n > 16) {
      std::memcpy(to, from, n);
    }
  }
  // Room for `more` bytes after the text, at least doubled.
  void Grow(std::size_t more);

  char inline_[kInline];
  char* begin_ = inline_;
  char* end_ = inline_;
  char* room_ = inline_ + kInline;
};
