// Items on the clipboard: a "clip_data" document of item elements in the
// registered format "customxitem".
#pragma once

#include "items/CustomXItem.h"

#include <vector>

// The clipboard format's name.
constexpr const char* kItemClipboardFormat = "customxitem";

// Writes the listed items (with their subtrees unless withoutChildren) to the
// clipboard; ids written as "0" when zeroIds. 0 or a message id.
int WriteClipboardDocument(const std::vector<ItemId>& ids, int mask, bool withoutChildren, bool zeroIds);
// Places `length` bytes (plus a terminating zero) in the item format. 0 or 15452.
int PutClipboardData(const char* text, int length);
bool ClipboardHasItems();
