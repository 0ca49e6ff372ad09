// Start-up registration of the item types the project model knows, with their
// containment rules and the file classes, into the kernel's registries.
#pragma once

#include <vector>

// 0 when every type, rule and file class was registered; otherwise the first
// non-zero result (15455 for a second call, with nothing changed).
int RegisterItemTypes();

// One row of the item-type table, in registration order.
struct ItemTypeRow {
  int TypeId;
  const char* ClassName;
  int NameId;
  int Image;
  unsigned Flags;
  int Width;
};
struct ItemRuleRow {
  int Parent;
  int Child;
  int Kind;
};
const std::vector<ItemTypeRow>& ItemTypeTable();
const std::vector<ItemRuleRow>& ItemRuleTable();
