// A user's or a file's text in a record's fixed-length field. Records keep
// their stored layout (static_assert(sizeof), offsets a script or a peer
// addresses), so a field is its bytes and nothing more; but a text is never
// cut to them. Two kinds:
//
// TFixedText: a field only this process reads. Its limit is in characters (a
// letter without a Windows-1252 byte is held as its 7-byte mark and counts
// one); a text whose bytes do not fit -- its letters held as marks, more
// characters than the field holds (another program's file may give them), a
// NUL inside it -- is held outside the record and the field names it. The
// entry checks refuse a text over the limit by name (FixedTextRefusal), and
// the open says one it kept (FixedTextOpenedOverLimit).
//
// TPeerText: a field another program reads in place (the device, another
// installation's file): its bytes are the text's Windows-1252 bytes, zero
// filled. Nothing can be held outside, so a text that does not fit is refused
// (Set answers false and changes nothing), never cut.
//
// Neither offers its bytes for writing: a copy of bytes into a field has no
// road. The generic readers and writers (key tables, property rows, the
// scripts' records) take a field as a TFixedTextRef, which only reads and
// keeps whole.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

// The first byte of a field whose text is held outside the record: the
// number of the held text follows in hex digits. No text a reader makes
// begins with it (XML has no form for it); a text that does is held outside
// too, so the field never reads as another.
constexpr char kHeldOutside = '\x1c';
// Bytes a field needs at least: the mark, eight hex digits, the terminator.
constexpr std::size_t kFixedTextMinBytes = 10;

// The length of a field's stored bytes up to its terminator, reading no byte
// past it while the text is short. Most fields are empty or a few
// characters; a vector scan (strnlen) reads 32 bytes from the field's start,
// which for a long field reaches a line of the record nothing else of a walk
// reads: a cold miss of its own in each pass over a large list of records.
inline std::size_t FixedTextLength(const char* field, std::size_t bytes) {
  constexpr std::size_t kShort = 16;
  const std::size_t head = bytes < kShort ? bytes : kShort;
  for (std::size_t n = 0; n < head; ++n)
    if (field[n] == 0) return n;
  return head + strnlen(field + head, bytes - head);
}

// The text a field held outside names; held texts live as long as the
// process, each kept once, so two records of one text hold the same bytes.
// Every copy of this code in the process (the program, a library it loads)
// reads the one store.
std::string_view HeldFieldText(const char* field, std::size_t bytes);
// The text of a field: its bytes, or the text held outside that it names.
inline std::string_view FixedTextView(const char* field, std::size_t bytes) {
  if (field[0] == kHeldOutside) [[unlikely]]
    return HeldFieldText(field, bytes);
  return {field, FixedTextLength(field, bytes)};
}
// Keeps `text` whole in the field: in place when its bytes fit, else held
// outside; the rest of the field is zero-filled, so two fields of one text
// are the same bytes.
void KeepFixedText(char* field, std::size_t bytes, std::string_view text);

// A text's characters as a field's limit counts them, each kept letter's mark
// one (the text up to its end, a NUL inside it included).
std::size_t FixedTextCharacters(std::string_view text);

// Whether `text` is what a peer field of `limit` bytes holds: Windows-1252
// bytes only (no kept letter's mark, no NUL), at most `limit` of them.
bool FitsPeerField(std::string_view text, std::size_t limit);

template <std::size_t Bytes, std::size_t Limit = Bytes - 1>
class TFixedText {
  static_assert(Bytes >= kFixedTextMinBytes && Limit >= 1 && Limit < Bytes);

 public:
  static constexpr std::size_t kBytes = Bytes;
  static constexpr std::size_t kLimit = Limit;  // characters

  std::string_view View() const { return FixedTextView(bytes_, Bytes); }
  AnsiString Get() const { return AnsiString(View()); }
  void Set(std::string_view text) { KeepFixedText(bytes_, Bytes, text); }
  bool Empty() const { return bytes_[0] == 0; }
  // Whether the text is held outside: only such a text can be over the limit.
  bool HeldOutside() const { return bytes_[0] == kHeldOutside; }
  // The bytes as the record stores them, a held text's number in place of
  // its text: what a digest or a comparison of records reads, one text
  // always giving the same bytes.
  const char* Stored() const { return bytes_; }

 private:
  friend class TFixedTextRef;
  char bytes_[Bytes];
};

template <std::size_t Bytes, std::size_t Limit = Bytes - 1>
class TPeerText {
  static_assert(Limit >= 1 && Limit <= Bytes);

 public:
  static constexpr std::size_t kBytes = Bytes;
  static constexpr std::size_t kLimit = Limit;  // characters, each one byte

  // Unterminated only when the limit is the whole field and the text fills it.
  std::string_view View() const { return {bytes_, strnlen(bytes_, Bytes)}; }
  AnsiString Get() const { return AnsiString(View()); }
  static bool Fits(std::string_view text) { return FitsPeerField(text, Limit); }
  // False, and the field as it was, for a text that does not fit.
  [[nodiscard]] bool Set(std::string_view text) {
    if (!Fits(text)) return false;
    std::memcpy(bytes_, text.data(), text.size());
    std::memset(bytes_ + text.size(), 0, Bytes - text.size());
    return true;
  }
  bool Empty() const { return bytes_[0] == 0; }

 private:
  char bytes_[Bytes];
};

// A TFixedText of any size, as generic code takes it: read, kept whole, and
// the limit its entry checks hold.
class TFixedTextRef {
 public:
  template <std::size_t B, std::size_t L>
  TFixedTextRef(TFixedText<B, L>& field)  // NOLINT: a field is its reference
      : bytes_(field.bytes_), size_(B), limit_(L) {}
  // The field of a record's table row, `offset` bytes into `record`, of the
  // size and limit the row took from the field's type.
  static TFixedTextRef InRecord(void* record, std::size_t offset, std::size_t bytes, std::size_t limit) {
    return TFixedTextRef(static_cast<char*>(record) + offset, bytes, limit);
  }

  std::string_view View() const { return FixedTextView(bytes_, size_); }
  AnsiString Get() const { return AnsiString(View()); }
  void Set(std::string_view text) const { KeepFixedText(bytes_, size_, text); }
  std::size_t Limit() const { return limit_; }
  std::size_t Bytes() const { return size_; }
  // Where the field lies, for a record's offsets; never written through.
  const void* Address() const { return bytes_; }

 private:
  TFixedTextRef(char* bytes, std::size_t size, std::size_t limit) : bytes_(bytes), size_(size), limit_(limit) {}
  char* bytes_;
  std::size_t size_;
  std::size_t limit_;
};

// One text field of a record as its table lists it: the name its item
// stores it under, the message id of its caption, and where it lies. The
// table is the record's own (each record's TextFields()), drawn by the
// loaders, the savers and the tests alike, so a field added without its row
// reaches none of them.
struct TRecordTextField {
  const char* Key;
  std::int32_t Caption;
  std::size_t Offset;
  std::size_t Bytes;
  std::size_t Limit;
  TFixedTextRef In(void* record) const { return TFixedTextRef::InRecord(record, Offset, Bytes, Limit); }
  std::string_view View(const void* record) const {
    return FixedTextView(static_cast<const char*>(record) + Offset, Bytes);
  }
};
// A row for `member` of `Record`, its size and limit taken from its type.
#define ORV_TEXT_FIELD(Record, member, key, caption)                                              \
  TRecordTextField {                                                                              \
    key, caption, offsetof(Record, member),                                                       \
        std::remove_reference_t<decltype(std::declval<Record&>().member)>::kBytes,                \
        std::remove_reference_t<decltype(std::declval<Record&>().member)>::kLimit                 \
  }

// The four parameters of a refusal (41120, 41122) or of what an open says of
// a kept text (41121, 41123): the item (quoted), the field's caption, the
// text's characters and the limit; empty when the text fits.
std::vector<AnsiString> FixedTextOverLimit(const AnsiString& item, const AnsiString& caption, std::string_view text,
                                           std::size_t limit);
// The entry refusal of a text over a field's limit, for any record.
constexpr std::int32_t kFieldOverLimit = 41122;
// What an open says of a text it kept whole over its field's limit.
constexpr std::int32_t kFieldOpenedOverLimit = 41123;
// A text a peer field cannot hold: the item, the caption, the text, the limit.
constexpr std::int32_t kPeerFieldRefused = 41124;
// What an open says of a text it kept whole that a peer field cannot hold.
constexpr std::int32_t kPeerFieldOpenedRefused = 41125;
std::vector<AnsiString> PeerTextRefused(const AnsiString& item, const AnsiString& caption, std::string_view text,
                                        std::size_t limit);
// A refusal made whole (by MessageTextWith) that travels as a message id:
// the id whose text is its first parameter, set to the refusal.
constexpr std::int32_t kRefusalAsParameter = 41129;
