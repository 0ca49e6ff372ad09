// Items on the clipboard: a "clip_data" document of item elements in the
// registered format "customxitem".
#pragma once

#include "items/CustomXItem.h"

#include <string>
#include <utility>
#include <vector>

// The clipboard format's name.
constexpr const char* kItemClipboardFormat = "customxitem";

// Writes the listed items (with their subtrees unless withoutChildren) to the
// clipboard; ids written as "0" when zeroIds. 0 or a message id.
int WriteClipboardDocument(const std::vector<ItemId>& ids, int mask, bool withoutChildren, bool zeroIds);
// Places `length` bytes (plus a terminating zero) in the item format. 0 or 15452.
int PutClipboardData(const char* text, int length);
bool ClipboardHasItems();

// While one lives, the item clipboard of this thread is a document of its own:
// a program-made copy and paste leaves what the user copied where it was.
class TPrivateClipboard {
 public:
  TPrivateClipboard();
  ~TPrivateClipboard();
  TPrivateClipboard(const TPrivateClipboard&) = delete;
  TPrivateClipboard& operator=(const TPrivateClipboard&) = delete;

 private:
  friend bool PrivateClipboardData(bool set, const char* format, std::string& data);
  TPrivateClipboard* m_outer;
  std::vector<std::pair<std::string, std::string>> m_formats;
};
// Stores or fetches `format` in the innermost private clipboard of this
// thread; false when there is none.
bool PrivateClipboardData(bool set, const char* format, std::string& data);
