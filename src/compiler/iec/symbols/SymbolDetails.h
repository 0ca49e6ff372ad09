// What a declared name stands for. Users tell the kinds apart by their dynamic
// class; a details object has exactly one owner and is copied with clone.
#pragma once

#include "compiler/iec/symbols/TypeDescriptor.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>

using SymbolItemId = std::uint32_t;

// The dynamic class, told without a dynamic_cast: the check asks it for every
// name of a body, and a failed dynamic_cast compares type names as strings.
enum class DetailsKind : std::uint8_t { Other, Namespace, TypeDef, Enum, Struct, Fb, Function, EnumItem, Var };

class SymbolDetails {
 public:
  virtual ~SymbolDetails() = default;
  virtual std::unique_ptr<SymbolDetails> clone() const = 0;

  DetailsKind detailsKind = DetailsKind::Other;

 protected:
  SymbolDetails() = default;
  explicit SymbolDetails(DetailsKind k) : detailsKind(k) {}
  SymbolDetails(const SymbolDetails&) = default;
};

// Details of a project item; `id` also numbers the scope the item opens.
// Each class of them has a kind of its own (IdentifiedAs tells them by it).
class IdentifiedDetails : public SymbolDetails {
 public:
  SymbolItemId id;

 protected:
  IdentifiedDetails(SymbolItemId itemId, DetailsKind k) : SymbolDetails(k), id(itemId) {}
};

// The details as a project item's, where they are one, as dynamic_cast
// answers: a table's making asks it of every variable it declares.
inline const IdentifiedDetails* IdentifiedAs(const SymbolDetails* d) {
  if (!d) return nullptr;
  switch (d->detailsKind) {
    case DetailsKind::Namespace:
    case DetailsKind::TypeDef:
    case DetailsKind::Enum:
    case DetailsKind::Struct:
    case DetailsKind::Fb:
    case DetailsKind::Function:
      return static_cast<const IdentifiedDetails*>(d);
    case DetailsKind::Other:
    case DetailsKind::EnumItem:
    case DetailsKind::Var:
      break;
  }
  return nullptr;
}

// A POU library or an IEC resource (the latter with an empty name).
class NamespaceDetails final : public IdentifiedDetails {
 public:
  NamespaceDetails(SymbolItemId itemId, AnsiString name) : IdentifiedDetails(itemId, DetailsKind::Namespace), namespaceName(std::move(name)) {}
  std::unique_ptr<SymbolDetails> clone() const override;
  AnsiString namespaceName;
};

// A directly derived, subrange or array data type.
class TypeDefDetails final : public IdentifiedDetails {
 public:
  explicit TypeDefDetails(SymbolItemId itemId) : IdentifiedDetails(itemId, DetailsKind::TypeDef) {}
  std::unique_ptr<SymbolDetails> clone() const override;
};

class EnumDetails final : public IdentifiedDetails {
 public:
  EnumDetails(SymbolItemId itemId, const TypeDescriptor& base) : IdentifiedDetails(itemId, DetailsKind::Enum), baseType(base) {}
  std::unique_ptr<SymbolDetails> clone() const override;
  TypeDescriptor baseType;
};

class StructDetails final : public IdentifiedDetails {
 public:
  explicit StructDetails(SymbolItemId itemId) : IdentifiedDetails(itemId, DetailsKind::Struct) {}
  std::unique_ptr<SymbolDetails> clone() const override;
};

// Function blocks and programs alike.
class FbDetails final : public IdentifiedDetails {
 public:
  explicit FbDetails(SymbolItemId itemId) : IdentifiedDetails(itemId, DetailsKind::Fb) {}
  std::unique_ptr<SymbolDetails> clone() const override;
};

class FunctionDetails final : public IdentifiedDetails {
 public:
  explicit FunctionDetails(SymbolItemId itemId) : IdentifiedDetails(itemId, DetailsKind::Function) {}
  std::unique_ptr<SymbolDetails> clone() const override;
};

// An enumeration value: no project item of its own, so not identified.
class EnumItemDetails final : public SymbolDetails {
 public:
  EnumItemDetails(AnsiString itemName, SymbolItemId enumeration) : SymbolDetails(DetailsKind::EnumItem), name(std::move(itemName)), enumId(enumeration) {}
  std::unique_ptr<SymbolDetails> clone() const override;
  AnsiString name;
  SymbolItemId enumId;
};

// A variable of a variable list or a field of a structure.
class VarDetails final : public SymbolDetails {
 public:
  VarDetails(bool inOut, bool retain, bool external, bool constant, const TypeDescriptor& declared, AnsiString txt,
             SymbolItemId owner, std::int32_t recordPlace = -1)
      : SymbolDetails(DetailsKind::Var), isInOut(inOut), isRetain(retain), isExternal(external), isConstant(constant), type(declared),
        text(std::move(txt)), ownerId(owner), place(recordPlace) {}
  std::unique_ptr<SymbolDetails> clone() const override;
  bool isInOut;
  bool isRetain;
  bool isExternal;
  bool isConstant;
  TypeDescriptor type;
  AnsiString text;
  SymbolItemId ownerId;
  // The variable's place in its list's records, -1 where it was not declared
  // from a list's records.
  std::int32_t place;
};

// The details as T when they are of that class (as dynamic_cast answers for
// the final classes), else null.
template <class T>
struct DetailsKindOf;
template <> struct DetailsKindOf<NamespaceDetails> { static constexpr DetailsKind value = DetailsKind::Namespace; };
template <> struct DetailsKindOf<TypeDefDetails> { static constexpr DetailsKind value = DetailsKind::TypeDef; };
template <> struct DetailsKindOf<EnumDetails> { static constexpr DetailsKind value = DetailsKind::Enum; };
template <> struct DetailsKindOf<StructDetails> { static constexpr DetailsKind value = DetailsKind::Struct; };
template <> struct DetailsKindOf<FbDetails> { static constexpr DetailsKind value = DetailsKind::Fb; };
template <> struct DetailsKindOf<FunctionDetails> { static constexpr DetailsKind value = DetailsKind::Function; };
template <> struct DetailsKindOf<EnumItemDetails> { static constexpr DetailsKind value = DetailsKind::EnumItem; };
template <> struct DetailsKindOf<VarDetails> { static constexpr DetailsKind value = DetailsKind::Var; };

template <class T>
const T* DetailsAs(const SymbolDetails* d) {
  return d && d->detailsKind == DetailsKindOf<T>::value ? static_cast<const T*>(d) : nullptr;
}
template <class T>
T* DetailsAs(SymbolDetails* d) {
  return d && d->detailsKind == DetailsKindOf<T>::value ? static_cast<T*>(d) : nullptr;
}
