#include "items/ItemToXml.h"
#include "items/LibXmlSupport.h"

#include "items/Base64.h"
#include "items/ItemXmlStream.h"
#include "items/ItemsPlatform.h"
#include "items/LoadedItems.h"
#include "items/TaskProgress.h"
#include "items/XmlValues.h"
#include "sys/FileUtils.h"
#include "sys/Thread.h"

#include <sys/stat.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace {

using items_xml::X;
using items_xml::DocPtr;

constexpr int kFileAccessFail = 15203;
constexpr int kFileInvalidFormat = 15204;
constexpr int kWriteFileFail = 15216;
constexpr int kDocumentTooLong = 38596;
constexpr int kDocumentTooDeep = 38597;
constexpr int kItemNotFound = 15441;
constexpr int kXmlBlockParseFail = 15456;
constexpr int kFileNotFound = 15471;
constexpr int kOldFile = 40218;
constexpr std::size_t kTextPieceBytes = 256 << 10;



// The bytes handed to the parser as it asks for them, a few KB at a time, so
// that a long parse tells how far it has read.
struct TByteFeed {
  static constexpr std::size_t kReportEvery = 256 << 10;
  const char* data;
  std::size_t size;
  std::size_t at = 0;
  std::size_t nextReport = kReportEvery;
  bool followed = TaskProgressFollowed();
};

int FeedBytes(void* context, char* buffer, int length) {
  auto* feed = static_cast<TByteFeed*>(context);
  const std::size_t n = std::min(static_cast<std::size_t>(std::max(length, 0)), feed->size - feed->at);
  std::memcpy(buffer, feed->data + feed->at, n);
  feed->at += n;
  if (feed->followed && feed->at >= feed->nextReport) {
    ReportProgress(static_cast<double>(feed->at) / static_cast<double>(feed->size));
    feed->nextReport = feed->at + TByteFeed::kReportEvery;
  }
  return static_cast<int>(n);
}

// The item elements below `parent`, as BuildItems will make them: the
// steps of its progress.
std::int64_t CountItemElements(xmlNodePtr parent) {
  std::int64_t n = 0;
  for (xmlNodePtr node = parent->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE || std::strcmp(reinterpret_cast<const char*>(node->name), "PrivateData") == 0)
      continue;
    n += 1 + CountItemElements(node);
  }
  return n;
}

// The document's text, byte for byte what xmlDocDumpMemoryEnc gives, taken
// from libxml2 a few KB at a time: a long write tells how far it has come
// against the `expected` size (0: unknown, no report).
struct TTextSink {
  std::string& out;
  std::size_t expected;
  std::size_t nextReport = 256 << 10;
  bool failed = false;
};

int TakeText(void* context, const char* data, int length) {
  auto* sink = static_cast<TTextSink*>(context);
  try {
    sink->out.append(data, static_cast<std::size_t>(std::max(length, 0)));
  } catch (const std::bad_alloc&) {
    sink->failed = true;
    return -1;
  }
  if (sink->expected > 0 && sink->out.size() >= sink->nextReport) {
    ReportProgress(static_cast<double>(sink->out.size()) / static_cast<double>(sink->expected));
    sink->nextReport = sink->out.size() + (256 << 10);
  }
  return length;
}

int CloseText(void*) { return 0; }

bool SerializeDocument(xmlDocPtr doc, std::string& out, std::size_t expected = 0) {
  out.clear();
  TTextSink sink{out, TaskProgressFollowed() ? expected : 0};
  if (expected > 0) out.reserve(expected + expected / 8);
  xmlSaveCtxtPtr context = xmlSaveToIO(TakeText, CloseText, &sink, "UTF-8", 0);
  if (!context) return false;
  const bool saved = xmlSaveDoc(context, doc) >= 0;
  return xmlSaveClose(context) >= 0 && saved && !sink.failed;
}

// Whether the bytes can begin an XML document: '<' after a byte-order mark
// and blanks (a NUL among them: UTF-16), within the first kilobyte. Judged
// before a block is decoded or parsed, so that a file that is no document
// (a sparse or random file named by mistake) costs no pass over its bytes.
bool BeginsLikeXml(const char* data, std::size_t size) {
  const std::size_t end = std::min<std::size_t>(size, 1024);
  std::size_t i = 0;
  if (end >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0) i = 3;
  else if (end >= 2 && (std::memcmp(data, "\xFF\xFE", 2) == 0 || std::memcmp(data, "\xFE\xFF", 2) == 0)) i = 2;
  for (; i < end; ++i) {
    const char c = data[i];
    if (c == '<') return true;
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != '\0') return false;
  }
  return false;
}

// A stored file's document text, unpacked when it is packed: 0, or the
// load's failure.
int ReadFileBytes(const AnsiString& fileName, bool packed, std::string& bytes) {
  if (!items_platform::ReadWholeFile(fileName, bytes)) return packed ? kFileAccessFail : kFileInvalidFormat;
  if (!packed) return 0;
  const TProgressShare unpacking(0, 0.15);
  std::string decoded;
  if (!UnpackXmlBytes(bytes.data(), bytes.size(), decoded)) return kFileAccessFail;
  bytes.swap(decoded);
  return 0;
}

// What tells a file from the one it replaced: the same entry, size and time.
thread_local TReadAhead* t_readAhead = nullptr;

}  // namespace

struct TReadAhead::TState {
  AnsiString file;
  bool packed = false;
  TFileIdentity identity;
  std::thread reader;
  xmlDocPtr document = nullptr;
  int failed = 0;
  items_xml::TParseFault fault;
  bool unread = false;  // the read gave up: the load reads the file itself
  bool taken = false;
};

TReadAhead::TReadAhead(const AnsiString& fileName, bool packed) : state_(new TState), outer_(t_readAhead) {
  t_readAhead = this;
  TState& s = *state_;
  s.file = fileName;
  s.packed = packed;
  s.identity = TFileIdentity::Of(fileName);
  if (!s.identity.known) return;
  xmlInitParser();
  s.reader = StartThread([&s] {
    // What a thread of its own throws would end the program: the memory a
    // large file wants, which the load itself reports, is left to the load.
    try {
      std::string bytes;
      s.failed = ReadFileBytes(s.file, s.packed, bytes);
      if (s.failed != 0) return;
      if (bytes.empty() || !BeginsLikeXml(bytes.data(), bytes.size())) {
        s.failed = kFileInvalidFormat;
        return;
      }
      TByteFeed feed{bytes.data(), bytes.size()};
      feed.followed = false;
      s.document = items_xml::ReadBoundedDocument(FeedBytes, &feed, feed.size, &s.fault);
      items_xml::JudgeFaultByItsBytes(bytes.data(), bytes.size(), s.fault);
      if (!s.document) s.failed = kFileInvalidFormat;
    } catch (...) {
      s.unread = true;
    }
  });
}

TReadAhead::~TReadAhead() {
  t_readAhead = outer_;
  TState& s = *state_;
  if (s.reader.joinable()) RunAside([&s] { s.reader.join(); });
  if (s.document && !s.taken) ReleaseNowOrAside([doc = s.document] { xmlFreeDoc(doc); });
}

bool TReadAhead::Take(const AnsiString& fileName, bool packed, _xmlDoc*& document, int& failed,
                      items_xml::TParseFault* fault) {
  TReadAhead* ahead = t_readAhead;
  if (!ahead || ahead->state_->taken || ahead->state_->file != fileName || ahead->state_->packed != packed)
    return false;
  TState& s = *ahead->state_;
  if (!s.reader.joinable()) return false;
  RunAside([&s] { s.reader.join(); });
  // A file written or replaced since is read again, as it stands now.
  if (s.unread || !(TFileIdentity::Of(fileName) == s.identity)) return false;
  s.taken = true;
  document = s.document;
  failed = s.failed;
  if (fault) *fault = s.fault;
  return true;
}

std::string PackXmlBytes(const char* data, std::size_t size) { return Base64EncodeKeyed(data, size, kXmlPackKey); }

bool UnpackXmlBytes(const char* data, std::size_t size, std::string& out) {
  // The first groups alone tell a packed document from anything else.
  std::string head;
  if (!Base64DecodeKeyed(data, std::min<std::size_t>(size, 1024), kXmlPackKey, head) ||
      !BeginsLikeXml(head.data(), head.size()))
    return false;
  return Base64DecodeKeyed(data, size, kXmlPackKey, out);
}

namespace {
thread_local TFileShownAs* t_shown = nullptr;
constexpr int kDamagedFile = 43872;
constexpr int kDamagedPart = 43873;
constexpr int kControlCharacterText = 43874;
constexpr int kNotUtf8Text = 43875;
constexpr int kNotWellFormedText = 43876;
}  // namespace

TFileShownAs::TFileShownAs(const AnsiString& actual, const AnsiString& shown, const AnsiString& part)
    : actual_(actual), shown_(shown), part_(part), outer_(t_shown) {
  t_shown = this;
}

TFileShownAs::~TFileShownAs() { t_shown = outer_; }

AnsiString TFileShownAs::Shown(const AnsiString& actual, AnsiString* part) {
  for (const TFileShownAs* s = t_shown; s; s = s->outer_)
    if (s->actual_ == actual) {
      if (part) *part = s->part_;
      return s->shown_;
    }
  if (part) part->clear();
  return actual;
}

int UnparsedFileFailure(const AnsiString& fileName, const items_xml::TParseFault& fault) {
  AnsiString part;
  const AnsiString shown = TFileShownAs::Shown(fileName, &part);
  using Kind = items_xml::TParseFault::Kind;
  if (fault.What == Kind::None) {
    items_platform::SetMessageParam0(shown);
    return kFileInvalidFormat;
  }
  const int what = fault.What == Kind::ControlCharacter ? kControlCharacterText
                   : fault.What == Kind::NotUtf8        ? kNotUtf8Text
                                                        : kNotWellFormedText;
  items_platform::SetMessageParam0(part.empty() ? shown : items_platform::MessageTextWith(kDamagedPart, {shown, part}));
  items_platform::SetMessageParam(
      1, items_platform::MessageTextWith(what, {std::to_string(fault.Line), std::to_string(fault.Column)}));
  return kDamagedFile;
}

TItemToXML::TItemToXML() = default;

TItemToXML::TItemToXML(const AnsiString& rootName, const AnsiString& appName, const AnsiString& appVersion)
    : RootName(rootName), AppName(appName), AppVersion(appVersion), FileClass("none"), FileVersion(0) {}

TItemToXML::TItemToXML(const AnsiString& rootName, const AnsiString& appName, const AnsiString& appVersion,
                       const AnsiString& fileClass, int fileVersion)
    : RootName(rootName), AppName(appName), AppVersion(appVersion), FileClass(fileClass), FileVersion(fileVersion) {}

TItemToXML::~TItemToXML() { FreeDocument(); }

void TItemToXML::FreeDocument() {
  xmlDocPtr doc = Document;
  Document = nullptr;
  // A large document takes a while to free, and the items are done with it:
  // during an open or a save, after it.
  if (doc) ReleaseNowOrAside([doc] { xmlFreeDoc(doc); });
}

int TItemToXML::BuildDocument(const TItemList* items, int mask, bool withoutChildren) {
  // The list names items of the tree: none may go while they are written.
  const TTreeWalk walk;
  FreeDocument();
  Document = items_xml::NewWritingDocument();
  xmlNodePtr root = xmlNewDocNode(Document, nullptr, X(RootName.c_str()), nullptr);
  xmlDocSetRootElement(Document, root);
  XmlWriteStringAttr(root, "app_name", AppName);
  XmlWriteStringAttr(root, "app_version", AppVersion);
  XmlWriteStringAttr(root, "file_class", FileClass);
  XmlWriteIntAttr(root, "file_version", FileVersion);
  if (!items) return 0;
  for (TCustomXItem* item : *items) {
    if (!item) return kItemNotFound;
    const int r = item->SaveToXml(root, mask, withoutChildren);
    if (r != 0) return r;
  }
  return 0;
}

TSaveMarks::TSaveMarks(const TItemList& roots) {
  for (TCustomXItem* root : roots)
    if (root) Take(root);
}

// In the order CollectDescendants lists them. A project of a million items
// takes a while to walk once it is out of the caches: the display keeps going.
void TSaveMarks::Take(TCustomXItem* item) {
  marks_.push_back({item, item->Modified, item->Saved});
  if ((marks_.size() & 4095) == 0) KeepProgressGoing();
  for (int i = 0; i < item->GetChildCount(); ++i)
    if (TCustomXItem* child = item->GetChild(i)) Take(child);
}

void TSaveMarks::Restore() const {
  for (const Mark& m : marks_) {
    m.Item->Modified = m.Modified;
    m.Item->Saved = m.Saved;
  }
}

namespace {

// The text's file, packed when asked; an existing file is replaced only once
// the new one is complete. `serialise` fills the text (false: it could not),
// on the thread the write goes aside to, within the first 0.6 of its progress.
template <class Serialise>
int StoreDocumentText(const AnsiString& fileName, bool packed, Serialise&& serialise) {
  bool written = false, tooLong = false;
  RunAside([&] {
    std::string bytes;
    {
      const TProgressShare serialising(0, 0.6);
      if (!serialise(bytes)) return;
    }
    if (bytes.size() > items_xml::kMaxDocumentBytes) {
      tooLong = true;
      return;
    }
    if (!packed) {
      written = items_platform::WriteFileReplacing(fileName, bytes.data(), bytes.size());
      return;
    }
    // Coded as it is written: the whole coded text, a third longer than the
    // document, cost its pages' first touch and a pass of zeros first.
    const TProgressShare packing(0.6, 0.8);
    written = items_platform::WriteFileReplacingBy(fileName, [&](const items_platform::TFileSink& sink) {
      return Base64EncodeKeyedBlocks(bytes.data(), bytes.size(), kXmlPackKey, sink);
    });
  });
  if (tooLong) {
    items_platform::SetMessageParam0(fileName);
    return kDocumentTooLong;
  }
  return written ? 0 : kWriteFileFail;
}

}  // namespace

int TItemToXML::SaveToFile(const AnsiString& fileName, bool packed) {
  if (!Document) return kWriteFileFail;
  // The document is done with the items: a long write goes aside.
  // Refused before anything is written, the old file kept: a file the
  // open would refuse is no save.
  if (items_xml::DocumentDepth(Document) > items_xml::kMaxDocumentDepth) {
    items_platform::SetMessageParam0(fileName);
    return kDocumentTooDeep;
  }
  return StoreDocumentText(fileName, packed, [&](std::string& bytes) {
    // The file it replaces tells about how long the text will be.
    const std::int64_t previous = TaskProgressFollowed() ? FileSizeByName(fileName) : 0;
    const std::size_t expected = previous <= 0 ? 0 : static_cast<std::size_t>(packed ? previous / 4 * 3 : previous);
    return SerializeDocument(Document, bytes, expected);
  });
}

int TItemToXML::WriteText(const TItemList* items, int mask, bool withoutChildren, std::string& text, int& depth) {
  return WriteTextIn(items, mask, withoutChildren, text, depth, nullptr);
}

int TItemToXML::WriteTextIn(const TItemList* items, int mask, bool withoutChildren, std::string& text, int& depth,
                            std::function<void(std::string&, bool)> drain, TSaveMarks* marks) {
  const TTreeWalk walk;
  depth = 0;
  items_xml::TStreamWriter stream(text);
  stream.NoteMarksIn(marks);
  // A piece stays in the cache between its writing and its coding.
  if (drain) stream.DrainEvery(kTextPieceBytes, std::move(drain));
  xmlNodePtr root = stream.BeginDocument(RootName.c_str());
  XmlWriteStringAttr(root, "app_name", AppName);
  XmlWriteStringAttr(root, "app_version", AppVersion);
  XmlWriteStringAttr(root, "file_class", FileClass);
  XmlWriteIntAttr(root, "file_version", FileVersion);
  stream.ItemAttributesDone(root);
  if (items)
    for (TCustomXItem* item : *items) {
      if (!item) return kItemNotFound;
      const int r = item->SaveToXml(root, mask, withoutChildren);
      if (r != 0) return r;
    }
  if (!stream.EndDocument()) return kWriteFileFail;
  depth = stream.Depth();
  return 0;
}

int TItemToXML::SaveTextToFile(const AnsiString& fileName, std::string& text, int depth, bool packed) {
  if (depth > items_xml::kMaxDocumentDepth) {
    items_platform::SetMessageParam0(fileName);
    return kDocumentTooDeep;
  }
  return StoreDocumentText(fileName, packed, [&](std::string& bytes) {
    bytes.swap(text);
    return true;
  });
}

namespace {

// The pieces of a document's text on their way into its file, coded when the
// file is packed: the code takes whole groups of three bytes, and only the
// last piece's tail is padded, so the file holds the code of the whole text.
// The text is counted as it passes, a file the open would refuse not
// written on; a write that fails leaves the rest unwritten, the walk going
// on so that what the items report still comes first.
struct TTextPieces {
  const items_platform::TFileSink* sink = nullptr;  // null: written nowhere
  bool packed = false;
  std::size_t total = 0;
  bool tooLong = false, failed = false;

  void Take(std::string& text, bool last) {
    std::size_t n = text.size();
    if (packed && !last) n -= n % 3;
    total += n;
    if (total > items_xml::kMaxDocumentBytes) tooLong = true;
    if (sink && n > 0 && !tooLong && !failed) {
      bool written = false;
      // The write is the system's to hold up: the window keeps painting.
      RunAside([&] {
        written = packed ? Base64EncodeKeyedBlocks(text.data(), n, kXmlPackKey, *sink) : (*sink)(text.data(), n);
      });
      failed = !written;
    }
    text.erase(0, n);
  }
};

}  // namespace

int TItemToXML::WriteToFile(const AnsiString& fileName, const TItemList* items, int mask, bool withoutChildren,
                            bool packed, TSaveMarks* marks) {
  TTextPieces pieces;
  pieces.packed = packed;
  int result = 0, depth = 0;
  bool walked = false;
  const auto walk = [&] {
    walked = true;
    std::string text;
    text.reserve(kTextPieceBytes + kTextPieceBytes / 4);
    result = WriteTextIn(items, mask, withoutChildren, text, depth,
                         [&pieces](std::string& t, bool last) { pieces.Take(t, last); }, marks);
    return result == 0 && depth <= items_xml::kMaxDocumentDepth && !pieces.tooLong && !pieces.failed;
  };
  const bool written = items_platform::WriteFileReplacingBy(
      fileName,
      [&](const items_platform::TFileSink& sink) {
        pieces.sink = &sink;
        return walk();
      },
      true);
  // A file that could not be begun: the items still report first, and are written nowhere.
  if (!walked) walk();
  if (result != 0) return result;
  if (depth > items_xml::kMaxDocumentDepth) {
    items_platform::SetMessageParam0(fileName);
    return kDocumentTooDeep;
  }
  if (pieces.tooLong) {
    items_platform::SetMessageParam0(fileName);
    return kDocumentTooLong;
  }
  return written ? 0 : kWriteFileFail;
}

char* TItemToXML::SaveToMemory(const TItemList* items, int& size, bool packed, int mask, bool withoutChildren) {
  std::string text;
  int depth = 0;
  if (WriteText(items, mask, withoutChildren, text, depth) != 0) return nullptr;
  if (depth > items_xml::kMaxDocumentDepth || text.size() > items_xml::kMaxDocumentBytes) return nullptr;
  if (packed) text = PackXmlBytes(text.data(), text.size());
  char* block = new char[text.empty() ? 1 : text.size()];
  std::memcpy(block, text.data(), text.size());
  size = static_cast<int>(text.size());
  return block;
}

int TItemToXML::ParseBytes(const char* data, int size) {
  FreeDocument();
  fault_ = items_xml::TParseFault{};
  if (!data || size <= 0 || !BeginsLikeXml(data, static_cast<std::size_t>(size))) return -1;
  TByteFeed feed{data, static_cast<std::size_t>(size)};
  Document = items_xml::ReadBoundedDocument(FeedBytes, &feed, feed.size, &fault_);
  items_xml::JudgeFaultByItsBytes(data, static_cast<std::size_t>(size), fault_);
  lost_ = 0;
  reported_ = false;
  if (Document) Document->_private = &lost_;
  return Document ? 0 : -1;
}

void TItemToXML::ReportLostCharacters() {
  if (lost_ == 0 || reported_) return;
  reported_ = true;
  items_xml::LogLostCharacters(source_, lost_);
  LoadedItems().AddLostCharacters(lost_);
}

int TItemToXML::LoadFromFile(const AnsiString& fileName, bool packed) {
  if (!items_platform::FileExists(fileName)) {
    items_platform::SetMessageParam0(TFileShownAs::Shown(fileName));
    return kFileNotFound;
  }
  source_ = fileName;
  // Reading, unpacking and parsing touch no item: a long one goes aside.
  xmlInitParser();
  int failed = 0;
  xmlDocPtr ahead = nullptr;
  fault_ = items_xml::TParseFault{};
  if (TReadAhead::Take(fileName, packed, ahead, failed, &fault_)) {
    FreeDocument();
    Document = ahead;
    lost_ = 0;
    reported_ = false;
    if (Document) Document->_private = &lost_;
  } else {
    RunAside([&] {
      std::string bytes;
      failed = ReadFileBytes(fileName, packed, bytes);
      if (failed != 0) return;
      const TProgressShare parsing(packed ? 0.15 : 0, 1);
      if (ParseBytes(bytes.data(), static_cast<int>(bytes.size())) != 0) failed = kFileInvalidFormat;
    });
  }
  if (failed == kFileInvalidFormat) return UnparsedFileFailure(fileName, fault_);
  if (failed != 0) {
    items_platform::SetMessageParam0(TFileShownAs::Shown(fileName));
    return failed;
  }
  xmlNodePtr root = xmlDocGetRootElement(Document);
  if (!root) {
    items_platform::SetMessageParam0(TFileShownAs::Shown(fileName));
    return kFileInvalidFormat;
  }
  RootName = reinterpret_cast<const char*>(root->name);
  XmlReadStringAttr(root, "app_name", AppName);
  XmlReadStringAttr(root, "app_version", AppVersion);
  XmlReadStringAttr(root, "file_class", FileClass);
  XmlReadIntAttr(root, "file_version", FileVersion);
  if (OnCheckHeader) return OnCheckHeader(this, RootName);
  return 0;
}

int TItemToXML::LoadFromMemory(const char* block, int size, TItemList* items, bool packed, int mask, int idClass) {
  if (!block || size <= 0) return kXmlBlockParseFail;
  source_ = "item block in memory";
  if (packed) {
    std::string decoded;
    if (!UnpackXmlBytes(block, static_cast<std::size_t>(size), decoded)) return kXmlBlockParseFail;
    if (ParseBytes(decoded.data(), static_cast<int>(decoded.size())) != 0) return kXmlBlockParseFail;
  } else if (ParseBytes(block, size) != 0) {
    return kXmlBlockParseFail;
  }
  return BuildItems(items, mask, idClass);
}

int TItemToXML::BuildItems(TItemList* items, int mask, int idClass) {
  const TTreeWalk walk;
  if (!items) return kItemNotFound;
  xmlNodePtr root = Document ? xmlDocGetRootElement(Document) : nullptr;
  if (!root) return kXmlBlockParseFail;
  // Counted only for a display, aside: the walk costs a pass over the tree.
  std::int64_t elements = 0;
  if (TaskProgressFollowed()) RunAside([&] { elements = CountItemElements(root); });
  TProgressSteps steps(elements);
  int result = 0;
  for (xmlNodePtr node = root->children; node; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    TCustomXItem* item = CreateItemFromXml(node, mask, result, idClass);
    if (item) items->push_back(item);
    if (result != 0) break;
  }
  if (result != 0) {
    while (!items->empty()) {
      TCustomXItem* item = items->front();
      items->erase(items->begin());
      delete item;
    }
  }
  ReportLostCharacters();
  return result;
}

_xmlNode* TItemToXML::FindItemElement(_xmlNode* start, const AnsiString& itemPath) {
  std::vector<AnsiString> segments;
  std::size_t from = 0;
  for (;;) {
    const std::size_t bs = itemPath.find('\\', from);
    if (bs == AnsiString::npos) {
      segments.push_back(itemPath.substr(from));
      break;
    }
    segments.push_back(itemPath.substr(from, bs - from));
    from = bs + 1;
  }
  xmlNodePtr cur = start;
  for (std::size_t s = 0; s < segments.size(); ++s) {
    bool found = false;
    while (cur) {
      if (cur->type != XML_ELEMENT_NODE) {
        cur = cur->next;
        continue;
      }
      // Names passed over on the way are not loaded: they count no loss.
      AnsiString name;
      if (xmlChar* text = xmlGetProp(cur, X("name"))) {
        name = Utf8ToAnsi(reinterpret_cast<const char*>(text));
        xmlFree(text);
      }
      if (name == segments[s]) {
        if (s + 1 == segments.size()) return cur;
        cur = cur->children;
        found = true;
        break;
      }
      if (name.empty() && cur->children) {
        cur = cur->children;  // a nameless element is entered and never left
        continue;
      }
      cur = cur->next;
    }
    if (!found) return nullptr;
  }
  return nullptr;
}

int LoadItemFile(const AnsiString& fileName, TItemList* items, bool packed, const THeaderCheckEvent& onCheckHeader,
                 int mask) {
  TItemToXML doc;
  doc.OnCheckHeader = onCheckHeader;
  int result = 0;
  {
    // Reading and parsing take about as long as making the items.
    const TProgressShare reading(0, 0.45);
    result = doc.LoadFromFile(fileName, packed);
  }
  if (result == 0 || result == kOldFile) {
    const TProgressShare building(0.45, 1);
    const int built = doc.BuildItems(items, mask, 0);
    if (built != 0) result = built;
  }
  return result;
}

TCustomXItem* ReadItemFromFile(const AnsiString& fileName, const AnsiString& itemPath, bool packed,
                               const THeaderCheckEvent& onCheckHeader, int mask) {
  TItemToXML doc;
  doc.OnCheckHeader = onCheckHeader;
  if (doc.LoadFromFile(fileName, packed) != 0) return nullptr;
  xmlNodePtr element = doc.FindItemElement(xmlDocGetRootElement(doc.Document), itemPath);
  if (!element) return nullptr;
  int messageId = 0;
  TCustomXItem* item = CreateItemFromXml(element, mask, messageId, 0);
  doc.ReportLostCharacters();
  return item;
}

int ReloadItemFromFile(const AnsiString& fileName, const AnsiString& itemPath, TCustomXItem* item,
                       const THeaderCheckEvent& onCheckHeader, bool packed, int mask) {
  // The item is held from before the file is read (which lets the window
  // repaint) until it is reloaded.
  const TTreeWalk walk;
  TItemToXML doc;
  doc.OnCheckHeader = onCheckHeader;
  int loaded = 0;
  {
    const TProgressShare reading(0, 0.5);
    loaded = doc.LoadFromFile(fileName, packed);
  }
  if (loaded != 0) return loaded;
  xmlNodePtr element = doc.FindItemElement(xmlDocGetRootElement(doc.Document), itemPath);
  if (!element) return kItemNotFound;
  int result = 0;
  {
    const TProgressShare reloading(0.5, 1);
    std::int64_t elements = 0;
    if (TaskProgressFollowed()) RunAside([&] { elements = 1 + CountItemElements(element); });
    TProgressSteps steps(elements);
    result = ReloadItemFromXml(element, item, mask);
  }
  doc.ReportLostCharacters();
  return result;
}

int WriteItemToFile(const AnsiString& fileName, const AnsiString& itemPath, TCustomXItem* item,
                    const THeaderCheckEvent& onCheckHeader, bool packed, int mask) {
  // An empty path names the document's root element: replacing it would lose the header.
  if (!item || itemPath.empty()) return kItemNotFound;
  // The item and its subtree's save marks are held across the read and the
  // write of the file, both of which let the window repaint.
  const TTreeWalk walk;
  TItemToXML doc;
  doc.OnCheckHeader = onCheckHeader;
  int loaded = 0;
  {
    // The file is read whole and written whole around the item's element.
    const TProgressShare reading(0, 0.35);
    loaded = doc.LoadFromFile(fileName, packed);
  }
  if (loaded != 0) return loaded;
  xmlNodePtr root = xmlDocGetRootElement(doc.Document);
  xmlNodePtr found = doc.FindItemElement(root, itemPath);
  xmlNodePtr parentElement = nullptr;
  if (!found) {
    const std::size_t bs = itemPath.rfind('\\');
    if (bs == AnsiString::npos) return kItemNotFound;
    parentElement = doc.FindItemElement(root, itemPath.substr(0, bs));
    if (!parentElement) return kItemNotFound;
  }
  // Writing the element marks the subtree saved; when the file is not written
  // after all, the items keep the marks they had, so their changes are not
  // taken for stored.
  const TSaveMarks marks(TItemList{item});
  xmlNodePtr temp = xmlNewDocNode(doc.Document, nullptr, X("temp_item"), nullptr);
  int written = 0;
  {
    const TProgressShare rewriting(0.35, 0.65);
    TProgressSteps steps(TaskProgressFollowed() ? static_cast<std::int64_t>(marks.Count()) : 0);
    written = item->SaveToXml(temp, mask, false);
  }
  xmlNodePtr element = temp->children;
  if (written != 0 || !element) {
    xmlFreeNode(temp);
    marks.Restore();
    return written != 0 ? written : kItemNotFound;
  }
  xmlUnlinkNode(element);
  xmlFreeNode(temp);
  if (found) {
    xmlReplaceNode(found, element);
    // The old element's tree is the item's whole former state: freed aside,
    // before the document whose names it shares.
    ReleaseNowOrAside([found] { xmlFreeNode(found); });
  } else {
    xmlAddChild(parentElement, element);
  }
  const TProgressShare writing(0.65, 1);
  const int saved = doc.SaveToFile(fileName, packed);
  if (saved != 0) marks.Restore();
  return saved;
}
