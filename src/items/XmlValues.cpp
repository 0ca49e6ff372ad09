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
#include <string>
#include <vector>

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
  AttrText(_xmlNode* node, const char* name) : AttrText(node, name, node && name ? FindAttribute(node, name) : nullptr) {}
  AttrText(_xmlNode* node, const char* name, xmlAttrPtr prop) {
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

// The number readers' messages: a text that is no number the field takes, and
// one outside what the field holds.
constexpr int kNumberNotRead = 43870;
constexpr int kNumberPastWidth = 43871;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

int DigitOf(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 99;
}

// Where a number's text stops being one that any field could hold: the parse
// goes on to tell a long number from no number, without the sum growing.
constexpr unsigned __int128 kParseCeiling = static_cast<unsigned __int128>(1) << 126;

// Digits of `base`, with single underscores between them when `grouped`:
// false for anything else, `past` set when the value outgrew the ceiling.
bool ReadDigits(std::string_view digits, unsigned base, bool grouped, unsigned __int128& sum, bool& past) {
  if (digits.empty()) return false;
  bool lastWasDigit = false;
  for (const char c : digits) {
    if (c == '_' && grouped) {
      if (!lastWasDigit) return false;
      lastWasDigit = false;
      continue;
    }
    const int d = DigitOf(c);
    if (d >= static_cast<int>(base)) return false;
    if (!past) {
      sum = sum * base + static_cast<unsigned>(d);
      if (sum > kParseCeiling) past = true;
    }
    lastWasDigit = true;
  }
  return lastWasDigit;
}

// The names of the item elements `node` lies in, outermost first, as a path;
// the element's own name when it lies in none (a file's root).
AnsiString ItemPathOf(const xmlNode* node) {
  std::vector<std::string> names;
  for (const xmlNode* e = node; e && e->type == XML_ELEMENT_NODE; e = e->parent) {
    xmlAttrPtr name = xmlHasProp(e, items_xml::X("name"));
    if (!name || !xmlHasProp(e, items_xml::X("type"))) continue;
    xmlChar* text = xmlNodeGetContent(reinterpret_cast<xmlNodePtr>(name));
    names.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    xmlFree(text);
  }
  std::string path;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += *it;
  }
  if (path.empty() && node && node->name) path = reinterpret_cast<const char*>(node->name);
  return Utf8ToShownAnsi(path);
}

// A file's text as the message shows it: a few dozen characters at most,
// since the attribute may hold a megabyte.
AnsiString ShownFileText(std::string_view utf8) {
  constexpr std::size_t kShown = 64;
  if (utf8.size() <= kShown) return Utf8ToShownAnsi(std::string(utf8));
  std::size_t cut = kShown;
  while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
  return Utf8ToShownAnsi(std::string(utf8.substr(0, cut))) + "...";
}

// What marks a text a reader said it could not take: each is said once in a
// document, however often the load reads it (a reload reads an element's id
// as its parent's candidate and again as its own).
char g_saidMark;

bool SayOnce(void*& mark) {
  if (mark == &g_saidMark) return false;
  if (mark) return true;  // a node someone else marks: said, not marked
  mark = &g_saidMark;
  return true;
}

// Reads `text` into lo..hi: the one judgement behind every number reader.
TNumberRead TakeNumber(_xmlNode* where, void** mark, const char* field, std::string_view text, __int128 lo,
                       __int128 hi, bool pattern32, __int128& value, std::string_view item) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  if (b == e) return TNumberRead::Absent;
  const TFileInteger read = ParseFileInteger(text);
  TNumberRead result = read.Read;
  __int128 v = read.Value;
  if (result == TNumberRead::Read && read.HexPattern && pattern32)
    v = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(v)));
  if (result == TNumberRead::Read && (v < lo || v > hi)) result = TNumberRead::PastWidth;
  if (result == TNumberRead::Read) {
    value = v;
    return result;
  }
  void* unmarked = nullptr;
  if (SayOnce(mark ? *mark : unmarked)) SayUnreadNumber(where, field, text, result, lo, hi, item);
  return result;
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

TFileInteger ParseFileInteger(std::string_view text) {
  TFileInteger out;
  std::size_t b = 0;
  while (b < text.size() && IsBlank(text[b])) ++b;
  std::string_view t = text.substr(b);
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.remove_prefix(1);
  }
  unsigned __int128 sum = 0;
  bool past = false, ok = false;
  if (!t.empty() && (t[0] == '$' || t[0] == 'x' || t[0] == 'X')) {
    out.HexPattern = true;
    ok = ReadDigits(t.substr(1), 16, false, sum, past);
  } else if (t.size() > 1 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
    out.HexPattern = true;
    ok = ReadDigits(t.substr(2), 16, false, sum, past);
  } else if (const std::size_t hash = t.find('#'); hash != std::string_view::npos) {
    const std::string_view base = t.substr(0, hash);
    const unsigned radix = base == "2" ? 2 : base == "8" ? 8 : base == "16" ? 16 : 0;
    ok = radix != 0 && ReadDigits(t.substr(hash + 1), radix, true, sum, past);
  } else {
    ok = ReadDigits(t, 10, true, sum, past);
  }
  // The earlier hex forms held 32 bits, and only those read as a pattern.
  if (ok && out.HexPattern && sum > 0xFFFFFFFFu) past = true;
  if (!ok) return out;
  if (past) {
    out.Read = TNumberRead::PastWidth;
    return out;
  }
  out.Read = TNumberRead::Read;
  out.Value = negative ? -static_cast<__int128>(sum) : static_cast<__int128>(sum);
  return out;
}

void SayUnreadNumber(_xmlNode* where, const char* field, std::string_view text, TNumberRead why, __int128 lo,
                     __int128 hi, std::string_view item) {
  const AnsiString named = item.empty() ? ItemPathOf(where) : AnsiString(item);
  const AnsiString shown = ShownFileText(text);
  if (why == TNumberRead::PastWidth)
    items_platform::ReportLoadWarning(kNumberPastWidth,
                                      {named, field ? field : "", shown, Int128ToStr(lo), Int128ToStr(hi)});
  else
    items_platform::ReportLoadWarning(kNumberNotRead, {named, field ? field : "", shown});
}

namespace {

TNumberRead ReadNumberAttr(_xmlNode* node, const char* name, __int128 lo, __int128 hi, bool pattern32,
                           __int128& value, std::string_view item) {
  if (!node || !name) return TNumberRead::Absent;
  xmlAttrPtr prop = FindAttribute(node, name);
  const AttrText text(node, name, prop);
  if (!text) return TNumberRead::Absent;
  return TakeNumber(node, &prop->_private, name, text.c_str(), lo, hi, pattern32, value, item);
}

template <class T>
int ReadFixed(_xmlNode* node, const char* name, T& value, __int128 lo, __int128 hi, bool pattern32) {
  __int128 v = 0;
  if (ReadNumberAttr(node, name, lo, hi, pattern32, v, {}) != TNumberRead::Read) return -1;
  value = static_cast<T>(v);
  return 0;
}

}  // namespace

TNumberRead XmlReadNumberAttr(_xmlNode* node, const char* name, __int128 lo, __int128 hi, __int128& value,
                              std::string_view item) {
  return ReadNumberAttr(node, name, lo, hi, false, value, item);
}

TNumberRead XmlReadNumberChild(_xmlNode* node, const char* name, __int128 lo, __int128 hi, __int128& value,
                               std::string_view item) {
  _xmlNode* child = XmlFindChildElement(node, name);
  if (!child) return TNumberRead::Absent;
  std::string utf8 = XmlElementUtf8(child);
  // An element's text may end its line where another program laid it out.
  while (!utf8.empty() && IsBlank(utf8.back())) utf8.pop_back();
  return TakeNumber(node, &child->_private, name, utf8, lo, hi, false, value, item);
}

int XmlReadIntAttr(_xmlNode* node, const char* name, std::int32_t& value) {
  return ReadFixed(node, name, value, INT32_MIN, INT32_MAX, true);
}

int XmlReadByteAttr(_xmlNode* node, const char* name, std::uint8_t& value) {
  return ReadFixed(node, name, value, 0, UINT8_MAX, false);
}

int XmlReadShortAttr(_xmlNode* node, const char* name, std::int16_t& value) {
  // The 16-bit writer is unsigned, so a negative field is stored as its bit
  // pattern (-5 as 65531) and must read back from that form too.
  std::int32_t v = 0;
  if (ReadFixed(node, name, v, INT16_MIN, UINT16_MAX, true) != 0) return -1;
  value = static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
  return 0;
}

int XmlReadShortAttr(_xmlNode* node, const char* name, std::uint16_t& value) {
  return ReadFixed(node, name, value, 0, UINT16_MAX, false);
}

int XmlReadLongAttr(_xmlNode* node, const char* name, std::int32_t& value) {
  return XmlReadIntAttr(node, name, value);
}

int XmlReadLongAttr(_xmlNode* node, const char* name, std::uint32_t& value) {
  return ReadFixed(node, name, value, 0, UINT32_MAX, false);
}

int XmlReadDateTimeAttr(_xmlNode* node, const char* name, double& value) {
  if (!node || !name) return -1;
  xmlAttrPtr prop = FindAttribute(node, name);
  const AttrText text(node, name, prop);
  if (!text) return -1;
  double v = 0;
  if (ParseDateTimeText(text.c_str(), v)) {
    value = v;
    return 0;
  }
  std::string_view shown(text.c_str());
  while (!shown.empty() && IsBlank(shown.front())) shown.remove_prefix(1);
  if (!shown.empty() && SayOnce(prop->_private)) SayUnreadNumber(node, name, shown, TNumberRead::NotANumber, 0, 0);
  return -1;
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
  return XmlReadElementText(XmlFindChildElement(node, name), value);
}

std::string XmlElementUtf8(const _xmlNode* element) {
  std::string utf8;
  for (const xmlNode* c = element ? element->children : nullptr; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
      utf8 += reinterpret_cast<const char*>(c->content);
  return utf8;
}

int XmlReadElementText(_xmlNode* element, AnsiString& text) {
  if (!element) return -1;
  // Most texts are one node: converted from it in place, a 10 MB body is not copied first.
  const xmlNode* only = nullptr;
  std::size_t parts = 0;
  for (const xmlNode* c = element->children; c; c = c->next)
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content && c->content[0]) {
      only = c;
      ++parts;
    }
  if (parts <= 1) {
    text = only ? items_xml::FromXmlText(element, only->content) : AnsiString();
    return 0;
  }
  text = items_xml::FromXmlText(element, XmlElementUtf8(element));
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

_xmlNode* XmlFindChildElement(_xmlNode* node, const char* name) {
  if (!node || !name) return nullptr;
  if (items_xml::TStreamWriter* stream = items_xml::TStreamWriter::Of(node)) return stream->FindChild(node, name);
  for (xmlNodePtr c = node->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(c->name), name) == 0) return c;
  return nullptr;
}
