// What a declared name stands for. Users tell the kinds apart by their dynamic
// class; a details object has exactly one owner and is copied with clone.
#pragma once

#include "compiler/iec/symbols/TypeDescriptor.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>

using SymbolItemId = std::uint32_t;

class SymbolDetails {
 public:
  virtual ~SymbolDetails() = default;
  virtual std::unique_ptr<SymbolDetails> clone() const = 0;

 protected:
  SymbolDetails() = default;
  SymbolDetails(const SymbolDetails&) = default;
};

// Details of a project item; `id` also numbers the scope the item opens.
class IdentifiedDetails : public SymbolDetails {
 public:
  SymbolItemId id;

 protected:
  explicit IdentifiedDetails(SymbolItemId itemId) : id(itemId) {}
};

// A POU library or an IEC resource (the latter with an empty name).
class NamespaceDetails final : public IdentifiedDetails {
 public:
  NamespaceDetails(SymbolItemId itemId, AnsiString name) : IdentifiedDetails(itemId), namespaceName(std::move(name)) {}
  std::unique_ptr<SymbolDetails> clone() const override;
  AnsiString namespaceName;
};

// A directly derived, subrange or array data type.
class TypeDefDetails final : public IdentifiedDetails {
 public:
  explicit TypeDefDetails(SymbolItemId itemId) : IdentifiedDetails(itemId) {}
  std::unique_ptr<SymbolDetails> clone() const override;
};

class EnumDetails final : public IdentifiedDetails {
 public:
  EnumDetails(SymbolItemId itemId, const TypeDescriptor& base) : IdentifiedDetails(itemId), baseType(base) {}
  std::unique_ptr<SymbolDetails> clone() const override;
  TypeDescriptor baseType;
};

class StructDetails final : public IdentifiedDetails {
 public:
  explicit StructDetails(SymbolItemId itemId) : IdentifiedDetails(itemId) {}
  std::unique_ptr<SymbolDetails> clone() const override;
};

// Function blocks and programs alike.
class FbDetails final : public IdentifiedDetails {
 public:
  explicit FbDetails(SymbolItemId itemId) : IdentifiedDetails(itemId) {}
  std::unique_ptr<SymbolDetails> clone() const override;
};

class FunctionDetails final : public IdentifiedDetails {
 public:
  explicit FunctionDetails(SymbolItemId itemId) : IdentifiedDetails(itemId) {}
  std::unique_ptr<SymbolDetails> clone() const override;
};

// An enumeration value: no project item of its own, so not identified.
class EnumItemDetails final : public SymbolDetails {
 public:
  EnumItemDetails(AnsiString itemName, SymbolItemId enumeration) : name(std::move(itemName)), enumId(enumeration) {}
  std::unique_ptr<SymbolDetails> clone() const override;
  AnsiString name;
  SymbolItemId enumId;
};

// A variable of a variable list or a field of a structure.
class VarDetails final : public SymbolDetails {
 public:
  VarDetails(bool inOut, bool retain, bool external, bool constant, const TypeDescriptor& declared, AnsiString txt,
             SymbolItemId owner)
      : isInOut(inOut), isRetain(retain), isExternal(external), isConstant(constant), type(declared),
        text(std::move(txt)), ownerId(owner) {}
  std::unique_ptr<SymbolDetails> clone() const override;
  bool isInOut;
  bool isRetain;
  bool isExternal;
  bool isConstant;
  TypeDescriptor type;
  AnsiString text;
  SymbolItemId ownerId;
};
