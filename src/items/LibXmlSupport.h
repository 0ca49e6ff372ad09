// Small pieces every libxml2 user of the item framework needs.
#pragma once

#include "items/ParseFault.h"
#include "sys/Encoding.h"
#include "sys/WinTypes.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <string>

namespace items_xml {

// What a save writes, the open reads: the reader and every writer of item
// documents keep to these bounds, the writer by refusing a document beyond
// them before it writes, the reader by refusing one beyond them unread. The
// parser's own limits (10,000,000 bytes in one text, an attribute or a
// code body among them) are lifted to reach ours; with them goes its guard
// against entities that expand to billions of bytes, so a document that
// declares an entity, which none of ours does, is refused outright.
constexpr std::size_t kMaxDocumentBytes = std::size_t(512) << 20;
constexpr int kMaxDocumentDepth = 256;  // element nesting, the root element at 1

// No network access, no entity expansion, no console noise.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_HUGE;

namespace detail {

inline void Refuse(void* context) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  if (auto* fault = static_cast<TParseFault*>(ctxt->_private)) fault->Refused = true;
  ctxt->wellFormed = 0;
  xmlStopParser(ctxt);
}

inline void RefuseEntity(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  Refuse(context);
}

inline void NoteFault(void* context, xmlErrorPtr error) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(context);
  auto* fault = ctxt ? static_cast<TParseFault*>(ctxt->_private) : nullptr;
  if (!fault || !error || error->level < XML_ERR_ERROR || fault->What != TParseFault::Kind::None || fault->Refused)
    return;
  if (error->code == XML_ERR_INVALID_CHAR || error->code == XML_ERR_INVALID_ENCODING) {
    // libxml2 names both by one code; bytes that are no UTF-8 are said so.
    const bool utf8 = error->code == XML_ERR_INVALID_ENCODING ||
                      (error->message && std::strstr(error->message, "not proper UTF-8"));
    fault->What = utf8 ? TParseFault::Kind::NotUtf8 : TParseFault::Kind::ControlCharacter;
  } else {
    fault->What = TParseFault::Kind::NotWellFormed;
  }
  fault->Line = error->line > 0 ? error->line : 1;
  fault->Column = error->int2 > 0 ? error->int2 : 1;
}

inline void StartBoundedElement(void* context, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                                int namespaceCount, const xmlChar** namespaces, int attributeCount,
                                int defaultedCount, const xmlChar** attributes) {
  if (static_cast<xmlParserCtxtPtr>(context)->nameNr + 1 > kMaxDocumentDepth) {
    Refuse(context);
    return;
  }
  xmlSAX2StartElementNs(context, localname, prefix, uri, namespaceCount, namespaces, attributeCount, defaultedCount,
                        attributes);
}

}  // namespace detail

// The document of `size` bytes that `read` hands out, or null when it is no
// well-formed document within the bounds above; `fault`, when given, says
// where a document that did not parse is damaged.
inline xmlDocPtr ReadBoundedDocument(xmlInputReadCallback read, void* context, std::size_t size,
                                     TParseFault* fault = nullptr) {
  if (fault) *fault = TParseFault{};
  if (size == 0 || size > kMaxDocumentBytes) return nullptr;
  xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
  if (!ctxt) return nullptr;
  ctxt->sax->entityDecl = detail::RefuseEntity;
  ctxt->sax->startElementNs = detail::StartBoundedElement;
  ctxt->sax->serror = detail::NoteFault;
  ctxt->_private = fault;
  xmlDocPtr doc = xmlCtxtReadIO(ctxt, read, nullptr, context, nullptr, nullptr, kParseOptions);
  xmlFreeParserCtxt(ctxt);
  return doc;
}

namespace detail {
struct TMemoryFeed {
  const char* data;
  std::size_t size;
  std::size_t at = 0;
};
inline int FeedMemory(void* context, char* buffer, int length) {
  auto* feed = static_cast<TMemoryFeed*>(context);
  std::size_t n = feed->size - feed->at;
  if (length < 0) length = 0;
  if (n > static_cast<std::size_t>(length)) n = static_cast<std::size_t>(length);
  std::memcpy(buffer, feed->data + feed->at, n);
  feed->at += n;
  return static_cast<int>(n);
}
}  // namespace detail

namespace detail {
// The length of the well-formed UTF-8 sequence at `p`, 0 for none.
inline std::size_t Utf8SequenceAt(const unsigned char* p, std::size_t left) {
  const unsigned char c = p[0];
  const std::size_t n = c < 0x80 ? 1 : (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3
                                                                 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
  if (n == 0 || n > left) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((p[k] & 0xC0) != 0x80) return 0;
  if ((c == 0xE0 && p[1] < 0xA0) || (c == 0xED && p[1] >= 0xA0) || (c == 0xF0 && p[1] < 0x90) ||
      (c == 0xF4 && p[1] >= 0x90))
    return 0;
  return n;
}
}  // namespace detail

// What stands where the parser met `fault` in the `size` bytes it read, found
// by its line and column: libxml2 gives a control character and bytes that
// are no UTF-8 one code, and a control character in a CDATA section reads to
// it as a section never closed.
inline void JudgeFaultByItsBytes(const char* data, std::size_t size, TParseFault& fault) {
  if (fault.What == TParseFault::Kind::None || fault.Line <= 0 || !data) return;
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  std::size_t i = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  for (int line = 1; i < size && line < fault.Line; ++i) {
    if (p[i] == '\r' && i + 1 < size && p[i + 1] == '\n') ++i;
    if (p[i] == '\n' || p[i] == '\r') ++line;
  }
  for (int column = 1; i < size && column < fault.Column && p[i] != '\n' && p[i] != '\r'; ++column) {
    const std::size_t n = detail::Utf8SequenceAt(p + i, size - i);
    i += n ? n : 1;
  }
  if (i >= size) return;
  if (p[i] < 0x20 && p[i] != '\t' && p[i] != '\n' && p[i] != '\r')
    fault.What = TParseFault::Kind::ControlCharacter;
  else if (p[i] >= 0x80 && detail::Utf8SequenceAt(p + i, size - i) == 0)
    fault.What = TParseFault::Kind::NotUtf8;
}

inline xmlDocPtr ReadBoundedDocument(const char* data, std::size_t size, TParseFault* fault = nullptr) {
  detail::TMemoryFeed feed{data, size};
  xmlDocPtr doc = ReadBoundedDocument(detail::FeedMemory, &feed, size, fault);
  if (fault) JudgeFaultByItsBytes(data, size, *fault);
  return doc;
}

// The deepest nesting of elements in `doc` (its root element at 1), counted
// without recursion: a document too deep to read must not end the writer.
inline int DocumentDepth(xmlDocPtr doc) {
  int deepest = 0, depth = 0;
  xmlNodePtr node = doc ? xmlDocGetRootElement(doc) : nullptr;
  if (!node) return 0;
  depth = 1;
  while (node) {
    if (node->type == XML_ELEMENT_NODE && depth > deepest) deepest = depth;
    if (node->children && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      ++depth;
      continue;
    }
    while (node && !node->next) {
      node = node->parent;
      --depth;
      if (depth == 0 || (node && node->type == XML_DOCUMENT_NODE)) node = nullptr;
    }
    if (node) node = node->next;
  }
  return deepest;
}

inline const xmlChar* X(const char* s) { return reinterpret_cast<const xmlChar*>(s); }

// Holds a thread's count of the reads of one kind (a tree from a file, a
// paste) it is inside, so that items made meanwhile can ask which it is.
class TReadScope {
 public:
  explicit TReadScope(int& depth) : depth_(depth) { ++depth_; }
  ~TReadScope() { --depth_; }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;

 private:
  int& depth_;
};

// An item text in the UTF-8 form a document can hold. XML has no form for the
// control characters other than tab, line feed and carriage return (nor for a
// zero byte): written as they stand, they make the whole file unreadable, so
// each becomes '?', as a character without an 8-bit form does on reading.
// The answer is a buffer of this thread that the next call reuses: a save
// converts every text of a document, one after the other.
inline const std::string& ToXmlText(const char* text, std::size_t size) {
  static thread_local std::string buffer;
  // One very long text must not pin its size for the rest of the thread's life.
  if (buffer.capacity() > (1u << 20) && size < (1u << 18)) buffer = std::string();
  buffer.clear();
  AppendAnsiAsUtf8(buffer, text, size, true);
  return buffer;
}
inline const std::string& ToXmlText(const AnsiString& text) { return ToXmlText(text.data(), text.size()); }

// Characters that a load replaced by '?'. While one of our loads owns a
// document, the document's _private field points to its count (a long long),
// so every reader of the document's nodes adds to the same load.
inline void CountLostCharacters(const xmlNode* node, std::size_t count) {
  if (count == 0 || !node || !node->doc || !node->doc->_private) return;
  *static_cast<long long*>(node->doc->_private) += static_cast<long long>(count);
}

// One warning line in the debug log: `count` characters of `source` (a file
// name, "clipboard") were replaced by '?'.
void LogLostCharacters(const AnsiString& source, long long count);

// A text of `node`'s document in 8-bit form; replacements count on the document.
// Every text of an item comes back on a save as the file holds it: a
// character without an 8-bit form is kept as its mark, and only malformed
// bytes (which a parsed document has none of) become '?'.
inline AnsiString FromXmlText(const xmlNode* node, const char* utf8, std::size_t size) {
  AnsiString out;
  CountLostCharacters(node, AppendUtf8KeepingCharacters(out, utf8, size));
  return out;
}
inline AnsiString FromXmlText(const xmlNode* node, const std::string& utf8) {
  return FromXmlText(node, utf8.data(), utf8.size());
}
inline AnsiString FromXmlText(const xmlNode* node, const xmlChar* utf8) {
  const char* s = reinterpret_cast<const char*>(utf8);
  return s ? FromXmlText(node, s, std::strlen(s)) : AnsiString();
}

inline AnsiString FromXmlTextKeeping(const xmlNode* node, const xmlChar* utf8) { return FromXmlText(node, utf8); }

// A document to build and save. Element and attribute names are interned in
// its dictionary: a save names a few dozen distinct things a million times,
// and each would otherwise be a string of its own to allocate and free.
inline xmlDocPtr NewWritingDocument() {
  xmlDocPtr doc = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
  if (doc && !doc->dict) doc->dict = xmlDictCreate();
  return doc;
}

struct DocDeleter {
  void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

}  // namespace items_xml
