#include "items/ItemXmlStream.h"

#include "items/LibXmlSupport.h"
#include "items/XmlValues.h"

#include <libxml/xmlsave.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

namespace items_xml {

namespace {

// Marks a stand-in among nodes that libxml2 made, beside its writer in _private.
constexpr unsigned short kStandInMark = 0x5A17;

const char* const kNoName = "";

void InitHandle(xmlNode* h, TStreamWriter* writer, xmlDoc* doc) {
  std::memset(h, 0, sizeof *h);
  h->type = XML_ELEMENT_NODE;
  h->name = reinterpret_cast<const xmlChar*>(kNoName);
  h->doc = doc;
  h->_private = writer;
  h->extra = kStandInMark;
}

void SetIndex(xmlNode* h, int index) { h->psvi = reinterpret_cast<void*>(static_cast<std::uintptr_t>(index) + 1); }

// What libxml2 writes for an attribute's value: the characters a parser would
// fold or take for markup as references, every other byte as it stands.
void AppendAttributeText(std::string& out, const char* s) {
  const char* run = s;
  for (;; ++s) {
    const char* ref;
    switch (*s) {
      case '\0': out.append(run, static_cast<std::size_t>(s - run)); return;
      case '\n': ref = "&#10;"; break;
      case '\r': ref = "&#13;"; break;
      case '\t': ref = "&#9;"; break;
      case '"': ref = "&quot;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case '&': ref = "&amp;"; break;
      default: continue;
    }
    out.append(run, static_cast<std::size_t>(s - run));
    out.append(ref);
    run = s + 1;
  }
}

// A byte of an 8-bit text that its UTF-8 form and its escaped attribute value
// both keep as it stands: printable ASCII other than the markup characters.
// (A mark of a kept character begins with a control byte.)
bool IsPlainAttributeByte(unsigned char c) {
  return c >= 0x20 && c < 0x80 && c != '"' && c != '<' && c != '>' && c != '&';
}

// A text node's content as libxml2 writes it: line feeds and tabs stay.
void AppendContentText(std::string& out, const char* s, std::size_t size) {
  const char* run = s;
  const char* end = s + size;
  for (; s < end; ++s) {
    const char* ref;
    switch (*s) {
      case '\r': ref = "&#13;"; break;
      case '<': ref = "&lt;"; break;
      case '>': ref = "&gt;"; break;
      case '&': ref = "&amp;"; break;
      default: continue;
    }
    out.append(run, static_cast<std::size_t>(s - run));
    out.append(ref);
    run = s + 1;
  }
  out.append(run, static_cast<std::size_t>(end - run));
}

// A CDATA section as libxml2 writes it: a "]]>" inside splits it after "]]",
// the '>' opening the next section.
void AppendCData(std::string& out, const char* s, std::size_t size) {
  if (size == 0) {
    out.append("<![CDATA[]]>");
    return;
  }
  std::size_t start = 0;
  for (std::size_t end = 0; end < size; ++end) {
    if (s[end] == ']' && end + 2 < size && s[end + 1] == ']' && s[end + 2] == '>') {
      end += 2;
      out.append("<![CDATA[").append(s + start, end - start).append("]]>");
      start = end;
    }
  }
  if (start != size) out.append("<![CDATA[").append(s + start, size - start).append("]]>");
}

struct TTextSink {
  std::string& out;
  bool failed = false;
};

int TakeText(void* context, const char* data, int length) {
  auto* sink = static_cast<TTextSink*>(context);
  try {
    sink->out.append(data, static_cast<std::size_t>(length > 0 ? length : 0));
  } catch (const std::bad_alloc&) {
    sink->failed = true;
    return -1;
  }
  return length;
}

int CloseText(void*) { return 0; }

// The deepest element nesting within `top`, `top` itself at 1.
int SubtreeDepth(xmlNodePtr top) {
  if (!top || top->type != XML_ELEMENT_NODE) return 0;
  int deepest = 1, depth = 1;
  xmlNodePtr node = top;
  for (;;) {
    if (node->type == XML_ELEMENT_NODE && node->children) {
      node = node->children;
      ++depth;
    } else {
      while (node != top && !node->next) {
        node = node->parent;
        --depth;
      }
      if (node == top) return deepest;
      node = node->next;
    }
    if (node->type == XML_ELEMENT_NODE && depth > deepest) deepest = depth;
  }
}

}  // namespace

struct TStreamWriter::Frame {
  xmlNode handle;
  std::string name;
  int depth = 0;
  bool started = false;  // its start tag is closed: children follow
};

TStreamWriter::TStreamWriter(std::string& out) : out_(out) {
  doc_ = NewWritingDocument();
  // The stored elements' attributes go out as the document's do in a save
  // whose encoding is UTF-8: their bytes as they stand.
  if (doc_) doc_->encoding = xmlStrdup(reinterpret_cast<const xmlChar*>("UTF-8"));
}

TStreamWriter::~TStreamWriter() {
  if (doc_) xmlFreeDoc(doc_);
}

TStreamWriter* TStreamWriter::Of(const _xmlNode* node) {
  if (!node || node->extra != kStandInMark || !node->_private || node->type != XML_ELEMENT_NODE) return nullptr;
  return static_cast<TStreamWriter*>(node->_private);
}

void TStreamWriter::DrainEvery(std::size_t every, TDrain drain) {
  every_ = every;
  drain_ = std::move(drain);
}

void TStreamWriter::Append(const char* data, std::size_t size) {
  try {
    out_.append(data, size);
  } catch (const std::bad_alloc&) {
    Fail();
  }
}

_xmlNode* TStreamWriter::BeginDocument(const char* rootName) {
  out_.clear();
  open_ = 0;
  pending_ = false;
  deepest_ = 0;
  failed_ = false;
  static constexpr char kDeclaration[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  Append(kDeclaration, sizeof kDeclaration - 1);
  return OpenItem(nullptr, rootName);
}

bool TStreamWriter::EndDocument() {
  if (open_ != 1 || pending_) Fail();
  if (!failed_) CloseItem(&frames_[0]->handle);
  if (!failed_) Append("\n", 1);
  if (!failed_ && drain_) drain_(out_, true);
  return !failed_;
}

_xmlNode* TStreamWriter::OpenItem(_xmlNode* parent, const char* name) {
  if (failed_ || !name) return nullptr;
  if (parent ? (pending_ || open_ == 0 || parent != &frames_[open_ - 1]->handle) : open_ != 0) {
    Fail();
    return nullptr;
  }
  try {
    if (parent) {
      Frame& outer = *frames_[open_ - 1];
      if (!outer.started) {
        Append(">", 1);
        outer.started = true;
      }
    }
    if (open_ == frames_.size()) frames_.push_back(std::make_unique<Frame>());
    Frame& f = *frames_[open_++];
    InitHandle(&f.handle, this, doc_);
    SetIndex(&f.handle, 0);
    f.name = name;
    // Nothing of the item comes before its own attributes: its start tag
    // goes out now and they straight after it, not copied on from the
    // pending text.
    out_.push_back('<');
    out_.append(f.name);
    f.depth = static_cast<int>(open_);
    f.started = false;
    if (f.depth > deepest_) deepest_ = f.depth;
    nodes_.clear();
    attrs_.clear();
    text_.clear();
    nodes_.push_back({Kind::Element, f.depth, 0, 0, -1, -1, -1, -1, -1});
    pending_ = true;
    return &f.handle;
  } catch (const std::bad_alloc&) {
    Fail();
    return nullptr;
  }
}

bool TStreamWriter::ItemAttributesDone(_xmlNode* item) {
  if (failed_ || !pending_ || open_ == 0 || item != &frames_[open_ - 1]->handle) {
    Fail();
    return false;
  }
  Frame& f = *frames_[open_ - 1];
  try {
    if (nodes_[0].firstChild >= 0) {
      out_.push_back('>');
      f.started = true;
      for (int c = nodes_[0].firstChild; c >= 0; c = nodes_[static_cast<std::size_t>(c)].next) WriteNode(c);
    }
  } catch (const std::bad_alloc&) {
    Fail();
  }
  // What the item wrote to is gone: a late write to it is an error, not a
  // write to whatever takes its place.
  f.handle.psvi = nullptr;
  for (std::size_t i = 1; i < nodes_.size() && i <= handles_.size(); ++i) handles_[i - 1]->psvi = nullptr;
  pending_ = false;
  if (!failed_) Drain();
  return !failed_;
}

bool TStreamWriter::CloseItem(_xmlNode* item) {
  if (failed_ || pending_ || open_ == 0 || item != &frames_[open_ - 1]->handle) {
    Fail();
    return false;
  }
  // Its stand-in stays this writer's, taking nothing more: a late write
  // fails the text instead of going into a tree that is not there.
  Frame& f = *frames_[--open_];
  if (f.started) {
    Append("</", 2);
    Append(f.name.data(), f.name.size());
    Append(">", 1);
  } else {
    Append("/>", 2);
  }
  // The root's end is EndDocument's to hand on, with the last line end.
  if (!failed_ && open_ > 0) Drain();
  return !failed_;
}

int TStreamWriter::IndexOf(_xmlNode* node) {
  if (failed_ || !pending_ || Of(node) != this || !node->psvi) {
    Fail();
    return -1;
  }
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(node->psvi) - 1);
}

int TStreamWriter::AddNode(Kind kind, int parent, std::size_t off, std::size_t len) {
  const int index = static_cast<int>(nodes_.size());
  Node& p = nodes_[static_cast<std::size_t>(parent)];
  const int depth = p.depth + 1;
  if (p.lastChild >= 0)
    nodes_[static_cast<std::size_t>(p.lastChild)].next = index;
  else
    p.firstChild = index;
  p.lastChild = index;
  // `p` may move now.
  nodes_.push_back({kind, depth, off, len, -1, -1, -1, -1, -1});
  if (kind == Kind::Element && depth > deepest_) deepest_ = depth;
  return index;
}

_xmlNode* TStreamWriter::HandleFor(int index) {
  const std::size_t slot = static_cast<std::size_t>(index) - 1;
  while (handles_.size() <= slot) handles_.push_back(std::make_unique<xmlNode>());
  xmlNode* h = handles_[slot].get();
  InitHandle(h, this, doc_);
  SetIndex(h, index);
  return h;
}

void TStreamWriter::LinkAttribute(int index, std::size_t off) {
  // The item's own are in the document's text already.
  if (index == 0) return;
  Node& n = nodes_[static_cast<std::size_t>(index)];
  const std::size_t len = text_.size() - off;
  // Attributes written one after the other, as an element's mostly are, are
  // one span of the text: they go out in one copy.
  if (n.lastAttr >= 0) {
    Span& last = attrs_[static_cast<std::size_t>(n.lastAttr)];
    if (last.off + last.len == off) {
      last.len += len;
      return;
    }
  }
  const int a = static_cast<int>(attrs_.size());
  attrs_.push_back({off, len, -1});
  if (n.lastAttr >= 0)
    attrs_[static_cast<std::size_t>(n.lastAttr)].next = a;
  else
    n.firstAttr = a;
  n.lastAttr = a;
}

void TStreamWriter::Attribute(_xmlNode* node, const char* name, const char* utf8) {
  const int index = IndexOf(node);
  if (index < 0 || !name) return;
  try {
    std::string& to = AttributesOf(index);
    const std::size_t off = to.size();
    to.push_back(' ');
    to.append(name);
    to.append("=\"");
    AppendAttributeText(to, utf8 ? utf8 : "");
    to.push_back('"');
    LinkAttribute(index, off);
  } catch (const std::bad_alloc&) {
    Fail();
  }
}

namespace {

// The longest attribute made whole on the stack and appended in one piece.
constexpr std::size_t kShortAttribute = 256;

// ` name="` at `w`; past it.
char* PutAttributeStart(char* w, std::string_view name) {
  *w++ = ' ';
  std::memcpy(w, name.data(), name.size());
  w += name.size();
  *w++ = '=';
  *w++ = '"';
  return w;
}

// The attribute's whole text at `w` when every byte of its value is plain
// (copied as it is read); false, and what was put there of no account, on
// the first byte that is not. `w` has room for it.
bool PutPlainAttribute(char* w, std::string_view name, const char* text, std::size_t size) {
  w = PutAttributeStart(w, name);
  for (std::size_t i = 0; i < size; ++i) {
    const char c = text[i];
    if (!IsPlainAttributeByte(static_cast<unsigned char>(c))) return false;
    w[i] = c;
  }
  w[size] = '"';
  return true;
}

// A text attribute appended to `to`: a byte that is not plain takes the
// conversion and the escape of the whole text.
void AppendTextAttribute(std::string& to, std::string_view name, const char* text, std::size_t size) {
  const std::size_t whole = name.size() + size + 4;
  if (whole <= kShortAttribute) {
    char piece[kShortAttribute];
    if (PutPlainAttribute(piece, name, text, size)) {
      to.append(piece, whole);
      return;
    }
  } else {
    std::size_t plain = 0;
    while (plain < size && IsPlainAttributeByte(static_cast<unsigned char>(text[plain]))) ++plain;
    if (plain == size) {
      to.push_back(' ');
      to.append(name.data(), name.size());
      to.append("=\"", 2);
      to.append(text, size);
      to.push_back('"');
      return;
    }
  }
  const std::string& utf8 = ToXmlText(text, size);
  to.push_back(' ');
  to.append(name.data(), name.size());
  to.append("=\"", 2);
  AppendAttributeText(to, utf8.c_str());
  to.push_back('"');
}

}  // namespace

void TStreamWriter::TextAttribute(_xmlNode* node, std::string_view name, const char* text, std::size_t size) {
  const int index = IndexOf(node);
  if (index < 0 || !name.data()) return;
  try {
    std::string& to = AttributesOf(index);
    const std::size_t off = to.size();
    AppendTextAttribute(to, name, text, size);
    LinkAttribute(index, off);
  } catch (const std::bad_alloc&) {
    Fail();
  }
}

void TStreamWriter::TextAttributes(_xmlNode* node, const TXmlTextAttr* attrs, std::size_t count) {
  const int index = IndexOf(node);
  if (index < 0) return;
  try {
    std::string& to = AttributesOf(index);
    const std::size_t off = to.size();
    // The row's plain attributes are made on the stack and go in one piece.
    char row[1024];
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
      const TXmlTextAttr& a = attrs[i];
      if (!a.name.data()) continue;
      const std::size_t whole = a.name.size() + a.text.size() + 4;
      if (whole <= sizeof row - used && PutPlainAttribute(row + used, a.name, a.text.data(), a.text.size())) {
        used += whole;
        continue;
      }
      to.append(row, used);
      used = 0;
      AppendTextAttribute(to, a.name, a.text.data(), a.text.size());
    }
    to.append(row, used);
    LinkAttribute(index, off);
  } catch (const std::bad_alloc&) {
    Fail();
  }
}

void TStreamWriter::PlainAttribute(_xmlNode* node, std::string_view name, const char* value, std::size_t size) {
  const int index = IndexOf(node);
  if (index < 0 || !name.data()) return;
  try {
    std::string& to = AttributesOf(index);
    const std::size_t off = to.size();
    if (name.size() + size + 4 <= kShortAttribute) {
      char piece[kShortAttribute];
      char* w = PutAttributeStart(piece, name);
      if (size > 0) std::memcpy(w, value, size);
      w[size] = '"';
      to.append(piece, static_cast<std::size_t>(w + size + 1 - piece));
    } else {
      to.push_back(' ');
      to.append(name.data(), name.size());
      to.append("=\"", 2);
      to.append(value, size);
      to.push_back('"');
    }
    LinkAttribute(index, off);
  } catch (const std::bad_alloc&) {
    Fail();
  }
}

_xmlNode* TStreamWriter::Child(_xmlNode* node, const char* name) {
  const int index = IndexOf(node);
  if (index < 0 || !name) return nullptr;
  try {
    const std::size_t off = text_.size();
    text_.append(name);
    return HandleFor(AddNode(Kind::Element, index, off, text_.size() - off));
  } catch (const std::bad_alloc&) {
    Fail();
    return nullptr;
  }
}

_xmlNode* TStreamWriter::FindChild(_xmlNode* node, const char* name) {
  const int index = IndexOf(node);
  if (index < 0 || !name) return nullptr;
  const std::size_t length = std::strlen(name);
  for (int c = nodes_[static_cast<std::size_t>(index)].firstChild; c >= 0; c = nodes_[static_cast<std::size_t>(c)].next) {
    const Node& n = nodes_[static_cast<std::size_t>(c)];
    if (n.kind == Kind::Element && n.len == length && text_.compare(n.off, n.len, name) == 0)
      return handles_[static_cast<std::size_t>(c) - 1].get();
  }
  return nullptr;
}

bool TStreamWriter::Text(_xmlNode* node, const char* utf8, std::size_t size) {
  return AppendRaw(node, AppendContentText, utf8, size);
}

bool TStreamWriter::CData(_xmlNode* node, const char* utf8, std::size_t size) {
  return AppendRaw(node, AppendCData, utf8, size);
}

bool TStreamWriter::AppendRaw(_xmlNode* node, void (*append)(std::string&, const char*, std::size_t),
                              const char* utf8, std::size_t size) {
  const int index = IndexOf(node);
  if (index < 0) return false;
  try {
    const std::size_t off = text_.size();
    append(text_, utf8, size);
    AddNode(Kind::Raw, index, off, text_.size() - off);
    return true;
  } catch (const std::bad_alloc&) {
    Fail();
    return false;
  }
}

bool TStreamWriter::Copy(_xmlNode* node, _xmlNode* stored) {
  const int index = IndexOf(node);
  if (index < 0 || !stored || !doc_) return false;
  // Written by libxml2 itself, as the copy a tree would hold: stored elements
  // are rare and may hold anything a file can.
  xmlNodePtr copy = xmlDocCopyNode(stored, doc_, 1);
  if (!copy) return false;
  const std::size_t off = text_.size();
  TTextSink sink{text_};
  xmlSaveCtxtPtr context = xmlSaveToIO(TakeText, CloseText, &sink, "UTF-8", 0);
  bool saved = context && xmlSaveTree(context, copy) >= 0;
  if (context && xmlSaveClose(context) < 0) saved = false;
  const int depth = nodes_[static_cast<std::size_t>(index)].depth + SubtreeDepth(copy);
  xmlFreeNode(copy);
  if (!saved || sink.failed) {
    Fail();
    return false;
  }
  if (depth > deepest_) deepest_ = depth;
  try {
    AddNode(Kind::Raw, index, off, text_.size() - off);
  } catch (const std::bad_alloc&) {
    Fail();
    return false;
  }
  return true;
}

void TStreamWriter::WriteNode(int index) {
  const Node& n = nodes_[static_cast<std::size_t>(index)];
  if (n.kind != Kind::Element) {
    out_.append(text_, n.off, n.len);
    return;
  }
  out_.push_back('<');
  out_.append(text_, n.off, n.len);
  for (int a = n.firstAttr; a >= 0; a = attrs_[static_cast<std::size_t>(a)].next)
    out_.append(text_, attrs_[static_cast<std::size_t>(a)].off, attrs_[static_cast<std::size_t>(a)].len);
  if (n.firstChild < 0) {
    out_.append("/>");
    return;
  }
  out_.push_back('>');
  for (int c = n.firstChild; c >= 0; c = nodes_[static_cast<std::size_t>(c)].next) WriteNode(c);
  out_.append("</");
  out_.append(text_, n.off, n.len);
  out_.push_back('>');
}

}  // namespace items_xml
