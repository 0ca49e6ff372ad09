// A document's text written straight from the items, as libxml2 would
// serialise the tree they build, without the tree: a save of a large project
// spent most of its time allocating an attribute node, its text node and its
// value for every field of every variable, and then walking them once to
// write them out.
//
// The elements handed to the items are stand-ins that the XML value functions
// (XmlValues.h, NewXmlChild, the private data) recognise and write through.
// An item element's own attributes go out as they come, behind its start
// tag; what its attributes write below it (private data, variable rows,
// editor state) is held until the item's attributes are done, in any order
// the item writes them; then it goes out as text, before the item's
// children, which SaveToXml writes only after.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlNode;
struct _xmlDoc;
class TSaveMarks;
struct TXmlTextAttr;

namespace items_xml {

class TStreamWriter {
 public:
  // The text goes to `out`, replacing what it held; it is complete once
  // EndDocument succeeded.
  explicit TStreamWriter(std::string& out);
  ~TStreamWriter();
  TStreamWriter(const TStreamWriter&) = delete;
  TStreamWriter& operator=(const TStreamWriter&) = delete;

  // The writer of a stand-in, or null for a node of a real tree.
  static TStreamWriter* Of(const _xmlNode* node);

  // The text goes out in pieces as it is written, not whole at the end: once
  // `out` holds `every` bytes or more where an item's text ends, `drain` is
  // handed it and erases from its front what it took; at EndDocument it is
  // handed the rest, `last` set. Without one `out` holds the whole text.
  using TDrain = std::function<void(std::string& text, bool last)>;
  void DrainEvery(std::size_t every, TDrain drain);

  // Where each item written notes its marks before its write changes them
  // (null: nowhere).
  void NoteMarksIn(TSaveMarks* marks) { marks_ = marks; }
  TSaveMarks* Marks() const { return marks_; }

  // The document's root element, to take its attributes; ended by EndDocument.
  _xmlNode* BeginDocument(const char* rootName);
  bool EndDocument();

  // An item's element below `parent` (the root or an item whose attributes
  // are done); null when the items do not write in the order this needs.
  _xmlNode* OpenItem(_xmlNode* parent, const char* name);
  // The item's attributes and the elements they made are complete.
  bool ItemAttributesDone(_xmlNode* item);
  bool CloseItem(_xmlNode* item);

  // What the value functions do on a stand-in.
  void Attribute(_xmlNode* node, const char* name, const char* utf8);
  // The same for a text in the program's 8-bit form, converted as
  // ToXmlText converts it, and for a value with nothing to convert or
  // escape (a number's digits). A save writes some thirty of these an item:
  // a text that is plain ASCII, most of them, is copied once, straight into
  // the document's text, where its conversion and then its escape each made
  // a copy and measured it again.
  void TextAttribute(_xmlNode* node, std::string_view name, const char* text, std::size_t size);
  void PlainAttribute(_xmlNode* node, std::string_view name, const char* value, std::size_t size);
  // A row of text attributes at once, each as TextAttribute writes it.
  void TextAttributes(_xmlNode* node, const TXmlTextAttr* attrs, std::size_t count);
  _xmlNode* Child(_xmlNode* node, const char* name);
  _xmlNode* FindChild(_xmlNode* node, const char* name);
  bool Text(_xmlNode* node, const char* utf8, std::size_t size);
  bool CData(_xmlNode* node, const char* utf8, std::size_t size);
  // A stored element written back whole (an item of an unknown kind keeps
  // what it was loaded with).
  bool Copy(_xmlNode* node, _xmlNode* stored);

  // Something was written out of order, to a stand-in no longer open, or
  // memory ran out: the text is no document to store.
  bool Failed() const { return failed_; }
  // The deepest element nesting written, the root at 1.
  int Depth() const { return deepest_; }

 private:
  enum class Kind : unsigned char { Element, Text, CData, Raw };
  struct Node {
    Kind kind;
    int depth;
    std::size_t off, len;  // element: its name; others: their text, escaped as they go out
    int firstAttr, lastAttr, firstChild, lastChild, next;
  };
  struct Span {
    std::size_t off, len;
    int next;
  };
  struct Frame;

  int IndexOf(_xmlNode* node);
  // Where an attribute of nodes_[index] is written: the item's own go
  // straight into the document's text, behind its start tag.
  std::string& AttributesOf(int index) { return index == 0 ? out_ : text_; }
  // The attribute's text (from `off` to the end of AttributesOf(index)) joins those of nodes_[index].
  void LinkAttribute(int index, std::size_t off);
  int AddNode(Kind kind, int parent, std::size_t off, std::size_t len);
  // A text child of `node`, escaped by `append` as it goes into the text.
  bool AppendRaw(_xmlNode* node, void (*append)(std::string&, const char*, std::size_t), const char* utf8,
                 std::size_t size);
  _xmlNode* HandleFor(int index);
  void WriteNode(int index);
  void Append(const char* data, std::size_t size);
  void Fail() { failed_ = true; }
  void Drain() {
    if (drain_ && out_.size() >= every_) drain_(out_, false);
  }

  std::string& out_;
  TDrain drain_;
  std::size_t every_ = 0;
  _xmlDoc* doc_ = nullptr;  // for the stored elements' copies
  std::vector<std::unique_ptr<Frame>> frames_;
  std::size_t open_ = 0;     // frames in use
  bool pending_ = false;     // the top frame's item is still taking its attributes
  std::vector<Node> nodes_;  // the pending item's element (0, its attributes out already) and what it made
  std::vector<Span> attrs_;
  std::string text_;         // names, escaped attributes and texts of the pending item
  std::vector<std::unique_ptr<_xmlNode>> handles_;  // the stand-ins of nodes_ 1..
  int deepest_ = 0;
  bool failed_ = false;
  TSaveMarks* marks_ = nullptr;
};

}  // namespace items_xml
