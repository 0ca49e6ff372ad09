// Fields of an item that outside peers may write by number (a monitor client's
// field update). An item opts in by deriving from TItemFieldAccess as well as
// from TCustomXItem; an item that does not cannot be written from the network
// at all, because without the field's extent a peer's offset could reach any
// memory behind it.
#pragma once

#include <cstddef>

enum class FieldKind { Bytes, Int, Double, CharArray, Text };

class TItemFieldAccess {
 public:
  virtual ~TItemFieldAccess() = default;
  // The storage of field `field`, or null when the item has no such field.
  // For FieldKind::Text the storage is an AnsiString.
  virtual void* GetFieldData(int field) = 0;
  // The field's size in bytes and its kind; false when the item has no such field.
  virtual bool GetFieldExtent(int field, std::size_t& bytes, FieldKind& kind) = 0;
};
