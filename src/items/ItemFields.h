// Fields of an item that outside peers may write by number (a monitor client's
// field update). An item opts in by deriving from TItemFieldAccess as well as
// from TCustomXItem (every property item does, for the rows it announces); an
// item that does not cannot be written from the network at all, because
// without the field's extent a peer's offset could reach any memory behind it.
#pragma once

#include <cstddef>

// Int storage may be narrower than four bytes (the value's low bytes are
// kept); Bool is a one-byte bool that keeps whether the value was non-zero.
// FixedText is a record's text field (items/FixedText.h): written whole,
// from its first byte, within its limit in characters.
enum class FieldKind { Bytes, Int, Bool, Double, CharArray, Text, FixedText };

class TItemFieldAccess {
 public:
  virtual ~TItemFieldAccess() = default;
  // The storage of field `field`, or null when the item has no such field.
  // For FieldKind::Text the storage is an AnsiString.
  virtual void* GetFieldData(int field) = 0;
  // The field's size in bytes and its kind; false when the item has no such field.
  virtual bool GetFieldExtent(int field, std::size_t& bytes, FieldKind& kind) = 0;
  // The offset at which a peer's write to `field` names the field's first
  // byte: a peer's offsets count from the start of the item's record, of
  // which GetFieldData's storage is only the field's own part.
  virtual std::size_t GetFieldStart(int field) { return 0; }
  // A FixedText field's limit in characters.
  virtual std::size_t GetFieldLimit(int field) { return 0; }
};
