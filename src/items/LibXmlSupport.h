// Small pieces every libxml2 user of the item framework needs.
#pragma once

#include "sys/Encoding.h"
#include "sys/WinTypes.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <memory>
#include <string>

namespace items_xml {

// No network access, no entity expansion, no console noise. The parser's size
// limits stay on: lifting them also lifts its guard against entities that
// expand to billions of bytes, which a file, a clipboard entry or a block from
// the network could carry.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;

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
inline AnsiString FromXmlText(const xmlNode* node, const char* utf8, std::size_t size) {
  AnsiString out;
  CountLostCharacters(node, AppendUtf8AsAnsi(out, utf8, size));
  return out;
}
inline AnsiString FromXmlText(const xmlNode* node, const std::string& utf8) {
  return FromXmlText(node, utf8.data(), utf8.size());
}
inline AnsiString FromXmlText(const xmlNode* node, const xmlChar* utf8) {
  const char* s = reinterpret_cast<const char*>(utf8);
  return s ? FromXmlText(node, s, std::strlen(s)) : AnsiString();
}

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
