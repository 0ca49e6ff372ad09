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
  // The classes met last, a few: siblings are mostly of one class (a
  // folder's POUs), yet a walk of each POU's children meets its lists and
  // its bodies in turn, and one remembered class missed at every child.
  struct TSeen {
    const std::type_info* type;
    bool is;
  };
  constexpr unsigned kSeen = 4;
  thread_local TSeen seen[kSeen] = {};
  thread_local unsigned next = 0;
  const std::type_info* type = &typeid(*item);
  for (const TSeen& s : seen)
    if (s.type == type) return s.is ? static_cast<T*>(item) : nullptr;
  thread_local std::unordered_map<std::type_index, bool> known;
  const auto [at, added] = known.try_emplace(std::type_index(*type), false);
  if (added) at->second = dynamic_cast<T*>(item) != nullptr;
  seen[next++ % kSeen] = {type, at->second};
  return at->second ? static_cast<T*>(item) : nullptr;
}
