// The value functions through which items read and write their XML attributes,
// text nodes and child elements. Texts are Windows-1252 in memory and UTF-8 in
// the document. Readers answer 0 (read) or -1 (not read, target unchanged).
#pragma once

#include "sys/Encoding.h"
#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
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
int XmlReadIntAttr(_xmlNode* node, const char* name, std::int32_t& value);
// The narrow readers refuse (-1, target unchanged) a value outside the target's
// range; a signed 16-bit target also takes the unsigned form that
// XmlWriteUShortAttr gives its bit pattern.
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
// The first text child's content in 8-bit form (xmlFree it); null when none.
char* XmlGetText(_xmlNode* node);
_xmlNode* XmlFindChildElement(_xmlNode* node, const char* name);
