// A cast down from an item to one of its classes for walks of a large
// project: such a walk meets tens of thousands of items of a handful of
// classes, and a dynamic_cast down their deep hierarchies costs hundreds of
// instructions each time.
#pragma once

#include "items/CustomXItem.h"

#include <typeindex>
#include <typeinfo>
#include <unordered_map>

// `item` as a T when it is one, else null: told by a dynamic_cast once for
// each class of item. The items' classes have no virtual bases, so the cast
// down once the class is known is the static one.
template <class T>
T* ItemAs(TCustomXItem* item) {
  if (!item) return nullptr;
  // Siblings are mostly of one class (a folder's POUs, a POU's lists).
  thread_local const std::type_info* lastType = nullptr;
  thread_local bool lastIs = false;
  const std::type_info& type = typeid(*item);
  if (&type != lastType) {
    thread_local std::unordered_map<std::type_index, bool> known;
    const auto [at, added] = known.try_emplace(std::type_index(type), false);
    if (added) at->second = dynamic_cast<T*>(item) != nullptr;
    lastType = &type;
    lastIs = at->second;
  }
  return lastIs ? static_cast<T*>(item) : nullptr;
}
