// The value functions through which items read and write their XML attributes,
// text nodes and child elements. Texts are Windows-1252 in memory and UTF-8 in
// the document. Readers answer 0 (read) or -1 (not read, target unchanged).
#pragma once

#include "sys/Encoding.h"
#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct _xmlNode;
struct _xmlAttr;

// Conversions into xmlMalloc'ed buffers that the caller releases with xmlFree;
// null in, null out. A character with no 8-bit form becomes '?' rather than
// losing the whole text.
char* Latin1ToUtf8(const char* text);
char* Utf8ToLatin1(const char* text);

// While it lives, the reads of the element's attributes on this thread search
// on from the one read last: an item reads them in about the order it wrote
// them, so a whole element is read in one pass where a search from the first
// each time cost the square of its attributes (thirty for a structure type),
// a good part of a large project's load. The element is neither changed nor
// freed meanwhile.
class TAttributeCursor {
 public:
  explicit TAttributeCursor(_xmlNode* element);
  ~TAttributeCursor();
  TAttributeCursor(const TAttributeCursor&) = delete;
  TAttributeCursor& operator=(const TAttributeCursor&) = delete;

  _xmlNode* Element() const { return element_; }
  _xmlAttr* next = nullptr;  // where the next search begins

 private:
  _xmlNode* element_ = nullptr;
  TAttributeCursor* outer_;
};

// A text attribute as the file holds it: each character without an 8-bit
// form is kept as its mark (sys/Encoding.h), so that a save writes it back.
int XmlReadStringAttr(_xmlNode* node, const char* name, AnsiString& value);
int XmlReadKeptTextAttr(_xmlNode* node, const char* name, AnsiString& value);
// The same for a value that names a file or folder: one whose letters the
// program's texts cannot hold is not taken (-1, `value` untouched, as for an
// absent one), and the load says so naming it as the file writes it. With
// '?' in their places it would name another file.
int XmlReadPathAttr(_xmlNode* node, const char* name, AnsiString& value);

// ---- numbers
// Every number a file gives goes through one grammar and one reader. The
// grammar takes a decimal integer with an optional sign, the IEC forms (2#,
// 8# and 16# bases, '_' between digits, as in 16#FF_FF and 1_000), and the
// hex forms earlier files wrote ($1F, x1F, 0x1F), blanks before it allowed.
// A form past what the parse can hold (more than 2^126) reads as past every
// field's width, not as no number.
enum class TNumberRead : std::uint8_t { Read, Absent, NotANumber, PastWidth };
struct TFileInteger {
  TNumberRead Read = TNumberRead::NotANumber;  // Read, NotANumber or PastWidth
  __int128 Value = 0;
  bool HexPattern = false;  // one of the earlier hex forms: a 32-bit pattern
};
TFileInteger ParseFileInteger(std::string_view text);

// The one reader of an integer attribute into a field of the values lo..hi.
// An attribute that is absent or empty is Absent; one that holds no number,
// or one past the field's width, is said once at the open, naming the
// field, the item (`item`, or the names of the item elements it lies in)
// and the text, and the field keeps what it held: never a wrapped or
// narrowed value, nor a default in silence. `value` is set only when Read.
TNumberRead XmlReadNumberAttr(_xmlNode* node, const char* name, __int128 lo, __int128 hi, __int128& value,
                              std::string_view item = {});
// The same for the text of the child element `name`, as XmlReadElementText
// reads it.
TNumberRead XmlReadNumberChild(_xmlNode* node, const char* name, __int128 lo, __int128 hi, __int128& value,
                               std::string_view item = {});
// A number refused by another rule of its field, said as the reader says one
// past its width.
void SayUnreadNumber(_xmlNode* where, const char* field, std::string_view text, TNumberRead why, __int128 lo,
                     __int128 hi, std::string_view item = {});

// The readers of the fixed widths, on XmlReadNumberAttr: 0 read, -1 not
// (target unchanged). A signed 32-bit target takes an earlier hex form as
// its bit pattern; a signed 16-bit target also takes the unsigned form that
// XmlWriteUShortAttr gives its bit pattern.
int XmlReadIntAttr(_xmlNode* node, const char* name, std::int32_t& value);
int XmlReadByteAttr(_xmlNode* node, const char* name, std::uint8_t& value);
int XmlReadShortAttr(_xmlNode* node, const char* name, std::int16_t& value);
int XmlReadShortAttr(_xmlNode* node, const char* name, std::uint16_t& value);
int XmlReadLongAttr(_xmlNode* node, const char* name, std::int32_t& value);
// Reads the unsigned range too, so what XmlWriteUIntAttr writes reads back.
int XmlReadLongAttr(_xmlNode* node, const char* name, std::uint32_t& value);
int XmlReadDateTimeAttr(_xmlNode* node, const char* name, double& value);
// Copies into a field of `capacity` bytes (terminator included); always empties it
// first; a text that does not fit is refused with -1.
int XmlReadAttrToBuffer(_xmlNode* node, const char* name, char* buffer, std::size_t capacity);
// The text of the child element `name` (XmlReadElementText); -1 when there is none.
int XmlReadChildText(_xmlNode* node, const char* name, AnsiString& value);

// What the writers below call with the name's length, which a save measured
// again for each of the some thirty attributes of every item: inline, the
// length of a literal name is the compiler's to count.
namespace xml_values_detail {
void WriteTextAttr(_xmlNode* node, const char* name, std::size_t nameSize, const char* text, std::size_t size);
void WriteSignedAttr(_xmlNode* node, const char* name, std::size_t nameSize, std::int64_t value);
void WriteUnsignedAttr(_xmlNode* node, const char* name, std::size_t nameSize, std::uint64_t value);
inline std::size_t NameSize(const char* name) { return name ? __builtin_strlen(name) : 0; }
}  // namespace xml_values_detail

inline void XmlWriteStringAttr(_xmlNode* node, const char* name, const AnsiString& value) {
  xml_values_detail::WriteTextAttr(node, name, xml_values_detail::NameSize(name), value.data(), value.size());
}
// The same for a text the caller holds elsewhere (a record's fixed field).
inline void XmlWriteTextAttr(_xmlNode* node, const char* name, std::string_view value) {
  xml_values_detail::WriteTextAttr(node, name, xml_values_detail::NameSize(name), value.data(), value.size());
}
inline void XmlWriteCStrAttr(_xmlNode* node, const char* name, const char* value) {
  xml_values_detail::WriteTextAttr(node, name, xml_values_detail::NameSize(name), value ? value : "",
                                   value ? __builtin_strlen(value) : 0);
}
inline void XmlWriteIntAttr(_xmlNode* node, const char* name, std::int32_t value) {
  xml_values_detail::WriteSignedAttr(node, name, xml_values_detail::NameSize(name), value);
}
inline void XmlWriteByteAttr(_xmlNode* node, const char* name, std::uint8_t value) {
  xml_values_detail::WriteUnsignedAttr(node, name, xml_values_detail::NameSize(name), value);
}
inline void XmlWriteUShortAttr(_xmlNode* node, const char* name, std::uint16_t value) {
  xml_values_detail::WriteUnsignedAttr(node, name, xml_values_detail::NameSize(name), value);
}
inline void XmlWriteUIntAttr(_xmlNode* node, const char* name, std::uint32_t value) {
  xml_values_detail::WriteUnsignedAttr(node, name, xml_values_detail::NameSize(name), value);
}
// One attribute of an element whose attributes are written at once, in
// their order, each as XmlWriteTextAttr writes it: a table's rows (the
// variables of a list, tens of thousands in a project) are written a row,
// not an attribute, at a time.
struct TXmlTextAttr {
  std::string_view name;
  std::string_view text;  // the program's 8-bit form
};
void XmlWriteTextAttrs(_xmlNode* node, const TXmlTextAttr* attrs, std::size_t count);
void XmlWriteDateTimeAttr(_xmlNode* node, const char* name, double value);
void XmlWriteRawAttr(_xmlNode* node, const char* name, const char* value);

int XmlAddText(_xmlNode* node, const AnsiString& text);
int XmlAddTextElement(_xmlNode* parent, const char* name, const AnsiString& text);
// The one reader of an element's text, as XML reads it: its character data
// and CDATA sections, in their order, joined, whichever form a writer gave
// them (another program writes a CDATA section as escaped text, which is the
// same XML). A character without an 8-bit form is kept as its mark. 0, the
// empty text for an element that holds none; -1 without an element, `text`
// untouched.
int XmlReadElementText(_xmlNode* element, AnsiString& text);
// The same text as the file holds it, in UTF-8, for a reader that converts
// it otherwise; empty without an element.
std::string XmlElementUtf8(const _xmlNode* element);
_xmlNode* XmlFindChildElement(_xmlNode* node, const char* name);
