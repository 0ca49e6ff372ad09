// Upgrade of item files written by older versions of the environment: a table
// of conversion steps per file class, walked from the file's version onwards,
// with the user's consent before the upgraded project is loaded.
#pragma once

#include "core/MessageTexts.h"

#include <vector>

class TCustomXItem;
using TItemList = std::vector<TCustomXItem*>;

// One step of a conversion table; a row with file class -1 ends the table.
struct TConversionStep {
  int FileClassId;
  int FromVersion;
  int ToVersion;
  MessageId (*Step)(TItemList* items);
};

class TProjectConverter {
 public:
  int EnvVersion = -1;
  bool Ask = true;  // false: upgrade without asking
  const TConversionStep* Table = nullptr;  // not owned

  void SetTable(const TConversionStep* table, int envVersion) {
    Table = table;
    EnvVersion = envVersion;
  }
  // 0 when the items were upgraded and loading goes on; -1 without a table;
  // 15501 when no step starts at the file's version; a failing step's id;
  // 40218 when the user declines.
  MessageId Convert(int fileClassId, TItemList* items, int fileVersion, int writerVersion);
};

TProjectConverter* GetProjectConverter();
void ReleaseProjectConverter();
