// What a type or POU name written in a declaration, a type's definition or a
// body stands for: the one reading of a name that the check, the layout of
// the declarations, the C and the watch all ask, so that none of them binds
// an item another of them does not.
//
// Inside a library its own item of a bare name comes first, whatever kind
// the project's item of that name is: a library's FB `Acc` is the library's
// block to every reader, beside a project STRUCT `Acc` as beside nothing. A
// qualified name (`Drv.Acc`) is taken as written.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

class TCustomXItem;
class TDataType;

// What a name can stand for. Every user item kind has its place here: the
// data types by their derivation (TDataTypeDefinition::dt_derivation, in its
// order) and the POUs by their item type.
enum class TItemKind : std::uint8_t {
  None,
  Elementary,
  DirectType,
  Subrange,
  Enumeration,
  Array,
  Structure,
  Function,
  FunctionBlock,
  Program,
};

// The kinds a user item of the project or a library is of, in the order above.
inline constexpr TItemKind kUserItemKinds[] = {TItemKind::DirectType,  TItemKind::Subrange, TItemKind::Enumeration,
                                               TItemKind::Array,       TItemKind::Structure, TItemKind::Function,
                                               TItemKind::FunctionBlock, TItemKind::Program};

// The kind of a data type or POU item; None for any other item.
TItemKind KindOfItem(const TCustomXItem* item);
constexpr bool IsPouKind(TItemKind kind) { return kind >= TItemKind::Function; }
// The kind's name as a declaration's reader says it ("STRUCT", "FUNCTION_BLOCK").
const char* ItemKindName(TItemKind kind);

struct TNamedItem {
  TItemKind kind = TItemKind::None;
  // An elementary type's code; 0 for a user item or nothing.
  std::int32_t code = 0;
  // The user data type or POU; null for an elementary type or nothing.
  TCustomXItem* item = nullptr;
  // `item` as a data type; null for a POU.
  TDataType* type = nullptr;
  // The name as read: "Ns.Name" where a bare name is its library's own item
  // (the namespace as the library spells it, the name as written), else the
  // name as written.
  AnsiString name;

  explicit operator bool() const { return kind != TItemKind::None; }
  bool IsPou() const { return IsPouKind(kind); }
  // The item's name as it is declared, qualified by its library's namespace
  // ("Drv.Acc" for `drv.ACC`); `name` for an elementary type or nothing.
  AnsiString Declared() const;
};

// What `name` written inside `where` (a POU or its variable list, a data type,
// a library or anything below them; null for the project) stands for. Names
// compare in any letter case. An item renamed since the libraries' cache was
// filled is not its old name.
TNamedItem ReadItemName(const TCustomXItem* where, const AnsiString& name);

// ReadItemName's `name`: the text every lookup keyed by a name as read (the
// libraries' cache, the C's names) takes for `name` written inside `where`.
AnsiString ScopedItemName(const TCustomXItem* where, const AnsiString& name);

// The library `item` lies in (or is), null outside one.
TCustomXItem* EnclosingLibrary(const TCustomXItem* item);
