#include "items/XmlValues.h"
#include "items/ItemXmlStream.h"
#include "items/ItemsPlatform.h"
#include "items/LibXmlSupport.h"

#include "sys/Encoding.h"
#include "sys/SysUtils.h"

#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// A path read that the program's texts cannot hold (XmlReadPathAttr).
constexpr int kUnheldPathRead = 42352;

char* ToXmlBuffer(const std::string& s) {
  char* out = static_cast<char*>(xmlMalloc(s.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}

thread_local TAttributeCursor* t_cursor = nullptr;

// The attribute xmlHasProp finds, through the cursor on `node` when there is one.
xmlAttrPtr FindAttribute(xmlNodePtr node, const char* name) {
  TAttributeCursor* cursor = t_cursor;
  if (!cursor || cursor->Element() != node) return xmlHasProp(node, items_xml::X(name));
  const xmlChar* wanted = items_xml::X(name);
  for (int lap = 0; lap < 2; ++lap) {
    xmlAttrPtr from = lap == 0 ? cursor->next : node->properties;
    xmlAttrPtr to = lap == 0 ? nullptr : cursor->next;
    for (xmlAttrPtr a = from; a != to; a = a->next)
      if (xmlStrEqual(a->name, wanted)) {
        cursor->next = a->next;
        return a;
      }
  }
  // Not among the element's own: a default of its document's type, if any.
  return xmlHasProp(node, wanted);
}

// An attribute's value as xmlGetProp gives it, read in place when it is one
// text node (as every attribute a parser or our writers make is) instead of
// copied: a load reads a few attributes of every item.
class AttrText {
 public:
  AttrText(_xmlNode* node, const char* name) {
    if (!node || !name) return;
    xmlAttrPtr prop = FindAttribute(node, name);
    if (!prop) return;
    const xmlNode* child = prop->type == XML_ATTRIBUTE_NODE ? prop->children : nullptr;
    if (child && !child->next && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
      text_ = child->content ? child->content : items_xml::X("");
    } else {
      owned_ = xmlGetProp(node, items_xml::X(name));
      text_ = owned_;
    }
  }
  ~AttrText() {
    if (owned_) xmlFree(owned_);
  }
  AttrText(const AttrText&) = delete;
  AttrText& operator=(const AttrText&) = delete;

  explicit operator bool() const { return text_ != nullptr; }
  const xmlChar* get() const { return text_; }
  const char* c_str() const { return reinterpret_cast<const char*>(text_); }

 private:
  const xmlChar* text_ = nullptr;
  xmlChar* owned_ = nullptr;
};

// Reads an integer attribute into a 64-bit value; hex forms give their bit pattern
// as unsigned 32-bit.
bool ReadIntegerAttr(_xmlNode* node, const char* name, std::int64_t& value, bool& hex) {
  const AttrText text(node, name);
  if (!text) return false;
  const char* s = text.c_str();
  while (*s == ' ') ++s;
  bool ok = *s != '\0';
  bool negative = false;
  if (ok && (*s == '+' || *s == '-')) negative = *s++ == '-';
  hex = false;
  if (ok && *s == '$') {
    hex = true;
    ++s;
  } else if (ok && (*s == 'x' || *s == 'X')) {
    hex = true;
    ++s;
  } else if (ok && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    hex = true;
    s += 2;
  }
  std::uint64_t v = 0;
  int digits = 0;
  for (; ok && *s; ++s) {
    int d;
    if (*s >= '0' && *s <= '9')
      d = *s - '0';
    else if (hex && *s >= 'a' && *s <= 'f')
      d = *s - 'a' + 10;
    else if (hex && *s >= 'A' && *s <= 'F')
      d = *s - 'A' + 10;
    else {
      ok = false;
      break;
    }
    v = v * (hex ? 16 : 10) + static_cast<unsigned>(d);
    if (v > 0xFFFFFFFFull) ok = false;
    ++digits;
  }
  if (digits == 0) ok = false;
  if (!ok) return false;
  value = negative ? -static_cast<std::int64_t>(v) : static_cast<std::int64_t>(v);
  return true;
}

// Signed targets: a hex form is the 32-bit pattern, a decimal form must be in range.
bool ReadSigned(_xmlNode* node, const char* name, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  std::int64_t v;
  bool hex;
  if (!ReadIntegerAttr(node, name, v, hex)) return false;
  if (hex) v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  if (v < lo || v > hi) return false;
  out = v;
  return true;
}

bool ReadUnsigned(_xmlNode* node, const char* name, std::uint64_t hi, std::uint64_t& out) {
  std::int64_t v;
  bool hex;
  if (!ReadIntegerAttr(node, name, v, hex)) return false;
  if (v < 0 || static_cast<std::uint64_t>(v) > hi) return false;
  out = static_cast<std::uint64_t>(v);
  return true;
}

// Read with the user's decimal separator, whichever of "." and "," the text
// carries, and never through the C library's locale: under a comma locale the
// C conversion would refuse the point and accept what it should not.
bool ParseDateTimeText(const char* text, double& value) {
  if (!text || !*text) return false;
  std::string copy(text);
  const char other = DecimalSeparator == ',' ? '.' : ',';
  const std::size_t mark = copy.find(other);
  if (mark != std::string::npos) copy[mark] = DecimalSeparator;
  double v = 0;
  if (!TryStrToFloat(copy, v) || !std::isfinite(v)) return false;
  value = v;
  return true;
}

}  // namespace

TAttributeCursor::TAttributeCursor(_xmlNode* element) : outer_(t_cursor) {
  // Names that only a namespace tells apart may repeat: the first one found
  // from the start is the one read then, as without a cursor.
  if (!element || element->type != XML_ELEMENT_NODE) return;
  for (xmlAttrPtr a = element->properties; a; a = a->next)
    if (a->ns) return;
  element_ = element;
  next = element->properties;
  t_cursor = this;
}

TAttributeCursor::~TAttributeCursor() {
  if (element_) t_cursor = outer_;
}


void items_xml::LogLostCharacters(const AnsiString& source, long long count) {
  AnsiString line = source;
  line += ": ";
  line += std::to_string(count);
  line += count == 1 ? " character" : " characters";
  line += " without a Windows-1252 form replaced by '?'";
  items_platform::LogWarning(line);
}

char* Latin1ToUtf8(const char* text) {
  if (!text) return nullptr;
  return ToXmlBuffer(AnsiToUtf8(text));
}

char* Utf8ToLatin1(const char* text) {
  if (!text) return nullptr;
  return ToXmlBuffer(Utf8ToAnsi(std::string(text)));
}

int XmlReadStringAttr(_xmlNode* node, const char* name, AnsiString& value) {
  const AttrText text(node, name);
  if (!text) return -1;
  value = items_xml::FromXmlText(node, text.get());
  return 0;
}

int XmlReadKeptTextAttr(_xmlNode* node, const char* name, AnsiString& value) {
  const AttrText text(node, name);
  if (!text) return -1;
  value = items_xml::FromXmlTextKeeping(node, text.get());
  return 0;
}

int XmlReadPathAttr(_xmlNode* node, const char* name, AnsiString& value) {
  const AttrText text(node, name);
  if (!text) return -1;
  const std::string utf8(reinterpret_cast<const char*>(text.get()));
  bool lossy = false;
  const AnsiString held = Utf8ToAnsi(utf8, &lossy);
  if (lossy) {
    items_platform::ReportLoadWarning(kUnheldPathRead, {name, ShownOsText(utf8)});
    return -1;
  }
  value = held;
  return 0;
}

int XmlReadIntAttr(_xmlNode* node, const char* name, std::int32_t& value) {
  std::int64_t v;
  if (!ReadSigned(node, name, INT32_MIN, INT32_MAX, v)) return -1;
  value = static_cast<std::int32_t>(v);
  return 0;
}

int XmlReadByteAttr(_xmlNode* node, const char* name, std::uint8_t& value) {
  std::uint64_t v;
  if (!ReadUnsigned(node, name, 0xFF, v)) return -1;
  value = static_cast<std::uint8_t>(v);
  return 0;
}

int XmlReadShortAttr(_xmlNode* node, const char* name, std::int16_t& value) {
  // The 16-bit writer is unsigned, so a negative field is stored as its bit
  // pattern (-5 as 65531) and must read back from that form too.
  std::int64_t v;
  if (!ReadSigned(node, name, INT16_MIN, UINT16_MAX, v)) return -1;
  value = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
  return 0;
}

int XmlReadShortAttr(_xmlNode* node, const char* name, std::uint16_t& value) {
  std::uint64_t v;
  if (!ReadUnsigned(node, name, 0xFFFF, v)) return -1;
  value = static_cast<std::uint16_t>(v);
  return 0;
}

int XmlReadLongAttr(_xmlNode* node, const char* name, std::int32_t& value) {
  return XmlReadIntAttr(node, name, value);
}

int XmlReadLongAttr(_xmlNode* node, const char* name, std::uint32_t& value) {
  std::uint64_t v;
  if (!ReadUnsigned(node, name, 0xFFFFFFFFull, v)) return -1;
  value = static_cast<std::uint32_t>(v);
  return 0;
}

int XmlReadDateTimeAttr(_xmlNode* node, const char* name, double& value) {
  const AttrText text(node, name);
  double v = 0;
  if (!ParseDateTimeText(text.c_str(), v)) return -1;
  value = v;
  return 0;
}

int XmlReadAttrToBuffer(_xmlNode* node, const char* name, char* buffer, std::size_t capacity) {
  if (!buffer || capacity == 0) return -1;
  buffer[0] = '\0';
  const AttrText text(node, name);
  if (!text) return -1;
  const AnsiString value = items_xml::FromXmlText(node, text.get());
  if (value.size() + 1 > capacity) return -1;
  std::memcpy(buffer, value.c_str(), value.size() + 1);
  return 0;
}

int XmlReadChildText(_xmlNode* node, const char* name, AnsiString& value) {
  _xmlNode* child = XmlFindChildElement(node, name);
  if (!child) return -1;
  xmlChar* content = xmlNodeGetContent(child);
  if (!content) {
    value.clear();
    return 0;
  }
  value = items_xml::FromXmlText(child, content);
  xmlFree(content);
  return 0;
}

void XmlWriteRawAttr(_xmlNode* node, const char* name, const char* value) {
  if (!node || !name) return;
  if (items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(node)) {
    stream->Attribute(node, name, value);
    return;
  }
  xmlNewProp(node, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(value ? value : ""));
}

namespace xml_values_detail {

void WriteTextAttr(_xmlNode* node, const char* name, std::size_t nameSize, const char* text, std::size_t size) {
  if (!node || !name) return;
  if (items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(node)) {
    stream->TextAttribute(node, std::string_view(name, nameSize), text, size);
    return;
  }
  xmlNewProp(node, reinterpret_cast<const xmlChar*>(name),
             reinterpret_cast<const xmlChar*>(items_xml::ToXmlText(text, size).c_str()));
}

namespace {

template <class T>
void WriteNumber(_xmlNode* node, const char* name, std::size_t nameSize, T value) {
  if (!node || !name) return;
  char buf[24];
  char* end = std::to_chars(buf, buf + sizeof buf - 1, value).ptr;
  if (items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(node)) {
    stream->PlainAttribute(node, std::string_view(name, nameSize), buf, static_cast<std::size_t>(end - buf));
    return;
  }
  *end = '\0';
  xmlNewProp(node, reinterpret_cast<const xmlChar*>(name), reinterpret_cast<const xmlChar*>(buf));
}

}  // namespace

void WriteSignedAttr(_xmlNode* node, const char* name, std::size_t nameSize, std::int64_t value) {
  WriteNumber(node, name, nameSize, value);
}

void WriteUnsignedAttr(_xmlNode* node, const char* name, std::size_t nameSize, std::uint64_t value) {
  WriteNumber(node, name, nameSize, value);
}

}  // namespace xml_values_detail

void XmlWriteTextAttrs(_xmlNode* node, const TXmlTextAttr* attrs, std::size_t count) {
  if (!node || !attrs) return;
  if (items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(node)) {
    stream->TextAttributes(node, attrs, count);
    return;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const std::string name(attrs[i].name);
    xmlNewProp(node, reinterpret_cast<const xmlChar*>(name.c_str()),
               reinterpret_cast<const xmlChar*>(items_xml::ToXmlText(attrs[i].text.data(), attrs[i].text.size()).c_str()));
  }
}


namespace {

// FloatToStr's text of a date (15 significant digits, the shortest form, the
// user's decimal separator), byte for byte, without its allocations: a save
// writes one per item. Rounding is FloatToStr's: the exact 17-digit form
// rounded half up at the 15th digit.
std::size_t FormatDateTimeText(double v, char* out) {
  char* w = out;
  if (!std::isfinite(v)) {
    const char* text = std::isnan(v) ? "NAN" : (v < 0 ? "-INF" : "INF");
    std::strcpy(out, text);
    return std::strlen(out);
  }
  if (v == 0) {
    std::strcpy(out, "0");
    return 1;
  }
  char sci[40];
  const auto r = std::to_chars(sci, sci + sizeof sci, std::fabs(v), std::chars_format::scientific, 16);
  // d.dddddddddddddddde±xx
  char digits[18];
  digits[0] = sci[0];
  std::memcpy(digits + 1, sci + 2, 16);
  const char* e = sci + 18;
  int exp = 0;
  std::from_chars(e + (e[1] == '+' ? 2 : 1), r.ptr, exp);
  constexpr int kKeep = 15;
  int n = kKeep;
  if (digits[kKeep] >= '5') {
    int i = kKeep - 1;
    while (i >= 0 && digits[i] == '9') digits[i--] = '0';
    if (i >= 0) {
      ++digits[i];
    } else {
      std::memmove(digits + 1, digits, kKeep - 1);
      digits[0] = '1';
      ++exp;
    }
  }
  while (n > 1 && digits[n - 1] == '0') --n;
  if (n == 1 && digits[0] == '0') {
    std::strcpy(out, "0");
    return 1;
  }
  if (v < 0) *w++ = '-';
  if (exp >= kKeep || exp < -5) {
    *w++ = digits[0];
    if (n > 1) {
      *w++ = DecimalSeparator;
      std::memcpy(w, digits + 1, static_cast<std::size_t>(n - 1));
      w += n - 1;
    }
    *w++ = 'E';
    if (exp < 0) *w++ = '-';
    w = std::to_chars(w, w + 8, exp < 0 ? -exp : exp).ptr;
  } else if (exp < 0) {
    *w++ = '0';
    *w++ = DecimalSeparator;
    for (int i = 0; i < -exp - 1; ++i) *w++ = '0';
    std::memcpy(w, digits, static_cast<std::size_t>(n));
    w += n;
  } else {
    const int intDigits = exp + 1;
    if (n <= intDigits) {
      std::memcpy(w, digits, static_cast<std::size_t>(n));
      w += n;
      for (int i = n; i < intDigits; ++i) *w++ = '0';
    } else {
      std::memcpy(w, digits, static_cast<std::size_t>(intDigits));
      w += intDigits;
      *w++ = DecimalSeparator;
      std::memcpy(w, digits + intDigits, static_cast<std::size_t>(n - intDigits));
      w += n - intDigits;
    }
  }
  *w = '\0';
  return static_cast<std::size_t>(w - out);
}

}  // namespace

void XmlWriteDateTimeAttr(_xmlNode* node, const char* name, double value) {
  char buf[48];
  FormatDateTimeText(value, buf);
  XmlWriteRawAttr(node, name, buf);
}

int XmlAddText(_xmlNode* node, const AnsiString& text) {
  if (!node) return -1;
  const std::string& utf8 = items_xml::ToXmlText(text);
  if (items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(node))
    return stream->Text(node, utf8.data(), utf8.size()) ? 0 : -1;
  xmlNodePtr t = xmlNewTextLen(reinterpret_cast<const xmlChar*>(utf8.data()), static_cast<int>(utf8.size()));
  if (!t) return -1;
  if (!xmlAddChild(node, t)) {
    xmlFreeNode(t);
    return -1;
  }
  return 0;
}

int XmlAddTextElement(_xmlNode* parent, const char* name, const AnsiString& text) {
  if (!parent || !name) return -1;
  items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(parent);
  xmlNodePtr e = stream ? stream->Child(parent, name)
                        : xmlNewChild(parent, nullptr, reinterpret_cast<const xmlChar*>(name), nullptr);
  if (!e) return -1;
  return XmlAddText(e, text);
}

char* XmlGetText(_xmlNode* node) {
  if (!node) return nullptr;
  for (xmlNodePtr c = node->children; c; c = c->next) {
    if (c->type != XML_TEXT_NODE) continue;
    xmlChar* content = xmlNodeGetContent(c);
    if (!content) return nullptr;
    char* out = ToXmlBuffer(items_xml::FromXmlText(c, content));
    xmlFree(content);
    return out;
  }
  return nullptr;
}

_xmlNode* XmlFindChildElement(_xmlNode* node, const char* name) {
  if (!node || !name) return nullptr;
  if (items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(node)) return stream->FindChild(node, name);
  for (xmlNodePtr c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(c->name), name) == 0) return c;
  return nullptr;
}
