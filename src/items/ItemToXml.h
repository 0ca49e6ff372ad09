// The item document: a list of root item trees as one XML document under a
// header, in files and memory blocks, plain or packed; and single items of a
// stored file addressed by their item path.
#pragma once

#include <vector>

#include "items/CustomXItem.h"
#include "items/ParseFault.h"

#include <functional>
#include <memory>
#include <string>

struct _xmlDoc;

class TItemToXML;
class TSaveMarks;
// Judges the header of a loaded file: 0 accepts, a message id rejects or qualifies.
using THeaderCheckEvent = std::function<int(TItemToXML* document, const AnsiString& rootName)>;

class TItemToXML {
 public:
  TItemToXML();
  TItemToXML(const AnsiString& rootName, const AnsiString& appName, const AnsiString& appVersion);
  TItemToXML(const AnsiString& rootName, const AnsiString& appName, const AnsiString& appVersion,
             const AnsiString& fileClass, int fileVersion);
  virtual ~TItemToXML();
  TItemToXML(const TItemToXML&) = delete;
  TItemToXML& operator=(const TItemToXML&) = delete;

  THeaderCheckEvent OnCheckHeader;
  AnsiString RootName;
  AnsiString AppName;
  AnsiString AppVersion;
  AnsiString FileClass;
  int FileVersion = 0;
  _xmlDoc* Document = nullptr;  // owned

  int BuildDocument(const TItemList* items, int mask, bool withoutChildren);
  // Writes the held document; an existing file is replaced only once the new one
  // is complete. 0 or 15216.
  int SaveToFile(const AnsiString& fileName, bool packed);
  // The items' document as text, written as they go with no tree of it (the
  // text SaveToFile would write of BuildDocument's tree, byte for byte);
  // `depth` is its deepest element nesting, the root at 1.
  int WriteText(const TItemList* items, int mask, bool withoutChildren, std::string& text, int& depth);
  // WriteText's text (taken) into the file as SaveToFile writes its tree,
  // with its refusals: 0, 15216, or a document too deep or too long for the open.
  int SaveTextToFile(const AnsiString& fileName, std::string& text, int depth, bool packed);
  // WriteText's text into the file, byte for byte as SaveTextToFile writes
  // it and with its refusals (the old file kept), handed to the file a piece
  // at a time as the items write it: the whole text, built first, cost the
  // first touch of all its pages and a pass through memory again to write it.
  // With `marks`, each item written notes there its marks before the write changes them.
  int WriteToFile(const AnsiString& fileName, const TItemList* items, int mask, bool withoutChildren, bool packed,
                  TSaveMarks* marks = nullptr);
  // A new[] block of *size bytes (no terminator), WriteText's text, packed
  // when asked; null when building fails or the open would refuse the text.
  char* SaveToMemory(const TItemList* items, int& size, bool packed, int mask, bool withoutChildren);

  int LoadFromFile(const AnsiString& fileName, bool packed);
  // Reads `size` bytes of the block; the caller's bytes are left as they are.
  int LoadFromMemory(const char* block, int size, TItemList* items, bool packed, int mask, int idClass);
  int BuildItems(TItemList* items, int mask, int idClass);

  // The element that an item path names below `start`, or null.
  _xmlNode* FindItemElement(_xmlNode* start, const AnsiString& itemPath);

  // Characters that the last load replaced by '?' because they have no 8-bit form.
  long long LostCharacters() const { return lost_; }
  // Tells of the last load's replacements, once: one warning line in the debug
  // log naming the file, and the count added to what the loaded-items list
  // keeps for the project load's message. BuildItems calls it.
  void ReportLostCharacters();

 private:
  void FreeDocument();
  int ParseBytes(const char* data, int size);
  // WriteText, its text handed to `drain` as TStreamWriter::DrainEvery does when there is one.
  int WriteTextIn(const TItemList* items, int mask, bool withoutChildren, std::string& text, int& depth,
                  std::function<void(std::string&, bool)> drain, TSaveMarks* marks = nullptr);

  AnsiString source_;  // the loaded file, for the report
  long long lost_ = 0;
  bool reported_ = false;
  items_xml::TParseFault fault_;  // where the last parse that failed met its fault
};

// While it lives, a file this thread reads at `actual` is named to the user
// as `shown`, and `part` names the member of a packed file it was unpacked
// from (empty for none): a project's files are read from a working copy in
// the temporary folder, which the user never chose and cannot mend.
class TFileShownAs {
 public:
  TFileShownAs(const AnsiString& actual, const AnsiString& shown, const AnsiString& part = AnsiString());
  ~TFileShownAs();
  TFileShownAs(const TFileShownAs&) = delete;
  TFileShownAs& operator=(const TFileShownAs&) = delete;

  // The name a message gives `actual`: `shown` of the innermost scope of it,
  // or `actual` itself; `part` as the scope gave it.
  static AnsiString Shown(const AnsiString& actual, AnsiString* part = nullptr);

 private:
  AnsiString actual_, shown_, part_;
  TFileShownAs* outer_;
};

// The failure of a file that is no document: 15204 naming the file, or,
// where the parser met a fault, 43872 (43873 for a part of a packed file)
// naming the file as the user knows it, what is wrong and its line and column.
int UnparsedFileFailure(const AnsiString& fileName, const items_xml::TParseFault& fault);

// A file read, unpacked and parsed on a thread of its own while the caller
// goes on, for the next TItemToXML::LoadFromFile of the same file and form on
// this thread while the object lives: a project's per-user state is read
// while its items are. The document is taken only when the file is still the
// one read (the same file, size and time); it is read again otherwise.
class TReadAhead {
 public:
  TReadAhead(const AnsiString& fileName, bool packed);
  ~TReadAhead();
  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // The read's result and document for `fileName`, when this thread's
  // read-ahead is of that file and form and the file is still the one read:
  // `failed` 0 with the document (the caller's), or what the read refused.
  static bool Take(const AnsiString& fileName, bool packed, _xmlDoc*& document, int& failed,
                   items_xml::TParseFault* fault = nullptr);

 private:
  struct TState;
  std::unique_ptr<TState> state_;
  TReadAhead* outer_;
};

// The modified and saved marks of items and all their descendants. Writing an
// element marks its subtree saved; when the file is not written after all,
// Restore gives the marks back so the changes are not taken for stored.
class TSaveMarks {
 public:
  explicit TSaveMarks(const TItemList& roots);
  // None yet: WriteToFile notes each item's marks as its element's writing
  // changes them, in the walk that writes it. A walk of the whole tree
  // before it, which the save's every item was read cold for twice, took
  // the marks of items the write then left as they were.
  TSaveMarks() = default;
  void Restore() const;
  // The items marked: the roots and all their descendants, or those noted.
  std::size_t Count() const { return marks_.size(); }
  // The item's marks as they stand, before its write changes them.
  void Note(TCustomXItem* item) { marks_.push_back({item, item->Modified, item->Saved}); }

 private:
  struct Mark {
    TCustomXItem* Item;
    bool Modified;
    bool Saved;
  };
  void Take(TCustomXItem* item);
  std::vector<Mark> marks_;
};

int LoadItemFile(const AnsiString& fileName, TItemList* items, bool packed, const THeaderCheckEvent& onCheckHeader,
                 int mask);

TCustomXItem* ReadItemFromFile(const AnsiString& fileName, const AnsiString& itemPath, bool packed,
                               const THeaderCheckEvent& onCheckHeader, int mask);
int ReloadItemFromFile(const AnsiString& fileName, const AnsiString& itemPath, TCustomXItem* item,
                       const THeaderCheckEvent& onCheckHeader, bool packed, int mask);
int WriteItemToFile(const AnsiString& fileName, const AnsiString& itemPath, TCustomXItem* item,
                    const THeaderCheckEvent& onCheckHeader, bool packed, int mask);

// The byte every packed file and block is combined with (item documents and the
// XML document wrapper alike).
constexpr unsigned char kXmlPackKey = 0x5A;

// Packs serialised bytes: Base64 text with every byte combined with the key.
std::string PackXmlBytes(const char* data, std::size_t size);
// Reverses PackXmlBytes; false when the text does not decode.
bool UnpackXmlBytes(const char* data, std::size_t size, std::string& out);
