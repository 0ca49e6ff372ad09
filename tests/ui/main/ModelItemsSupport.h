// Items made through the project model's factory for the viewer tests, freed
// children first when the test ends.
#pragma once

#include <memory>
#include <vector>

#include "items/CustomXItem.h"
#include "project/ItemFactory.h"

class TModelItems {
 public:
  ~TModelItems() { Clear(); }
  // Null when the factory has no case for the type.
  TCustomXItem* Make(int type, const char* name, TCustomXItem* parent = nullptr) {
    TCustomXItem* item = CreateItemByType(type, name, 0);
    if (!item) return nullptr;
    items_.emplace_back(item);
    if (parent) parent->InsertChild(item);
    return item;
  }
  void Clear() {
    for (auto it = items_.rbegin(); it != items_.rend(); ++it) it->reset();
    items_.clear();
  }

 private:
  std::vector<std::unique_ptr<TCustomXItem>> items_;
};
