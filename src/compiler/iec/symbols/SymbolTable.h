// The scopes of one compilation of an ST body, and the name lookups on them.
// Built once by the scope builder, then only read; every pointer it hands out
// stays valid while the table lives.
#pragma once

#include "compiler/iec/symbols/Scope.h"
#include "compiler/iec/symbols/TypeDescriptor.h"
#include "core/KeyIndex.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <memory_resource>
#include <vector>

class ScopedSymbolTable;

class SymbolTable {
 public:
  virtual std::unique_ptr<ScopedSymbolTable> OpenScope(std::uint32_t scopeId) = 0;
  // `name` may be dotted and in any letter case.
  virtual Symbol* Resolve(std::uint32_t scopeId, const AnsiString& name, bool restrictOuter) = 0;
  virtual Symbol* FindItemSymbol(std::uint32_t itemId) = 0;
  virtual ~SymbolTable() = default;
  virtual AnsiString Dump() = 0;
};

// A view of one scope of a table; it must not outlive the table.
class ScopedSymbolTable {
 public:
  virtual Symbol* Resolve(const AnsiString& name, bool restrictOuter) = 0;
  // Resolve's answer for a plain name that stands for a type (E#Small): the
  // scopes where the name is a variable's are passed over.
  virtual Symbol* ResolveType(const AnsiString& name) { return Resolve(name, false); }
  virtual Symbol* FindItemSymbol(const CustomTypeRef& type) = 0;
  virtual ~ScopedSymbolTable() = default;
};

// Blocks of one size handed out a piece at a time and freed all at once. A
// monotonic buffer doubles its blocks, which soon come as fresh pages of
// their own; blocks of a size the heap serves take the room the build's
// earlier steps freed first.
class SymbolBlocks final : public std::pmr::memory_resource {
 public:
  SymbolBlocks() = default;
  SymbolBlocks(const SymbolBlocks&) = delete;
  SymbolBlocks& operator=(const SymbolBlocks&) = delete;
  ~SymbolBlocks() override {
    for (void* block : blocks_) ::operator delete(block);
  }

 private:
  static constexpr std::size_t kBlock = (std::size_t{64} << 10) - 64;
  void* do_allocate(std::size_t bytes, std::size_t align) override {
    const auto place = [&] {
      const auto base = reinterpret_cast<std::uintptr_t>(blocks_.back());
      return static_cast<std::size_t>(((base + used_ + align - 1) & ~(std::uintptr_t{align} - 1)) - base);
    };
    std::size_t at = blocks_.empty() ? size_ : place();
    if (at + bytes > size_) {
      size_ = std::max(kBlock, bytes + align);
      blocks_.push_back(::operator new(size_));
      used_ = 0;
      at = place();
    }
    used_ = at + bytes;
    return static_cast<char*>(blocks_.back()) + at;
  }
  void do_deallocate(void*, std::size_t, std::size_t) override {}
  bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

  std::vector<void*> blocks_;
  std::size_t size_ = 0;
  std::size_t used_ = 0;
};

class ConcreteTable : public SymbolTable {
  // First, so that it outlives every member holding a share of a symbol.
  SymbolBlocks arena_;

 public:
  ConcreteTable() = default;
  ConcreteTable(const ConcreteTable&) = delete;
  ConcreteTable& operator=(const ConcreteTable&) = delete;
  ~ConcreteTable() override;

  // Where the symbols of a table built at once are made (allocate_shared):
  // a project's hundreds of thousands of them packed in a few blocks instead
  // of a block each. A symbol's share going frees nothing; the blocks go with
  // the table, after its scopes.
  std::pmr::memory_resource* SymbolArena() { return &arena_; }
  // Room for the scopes and the items' symbols a table built at once will
  // hold, counted ahead: their indexes grew by rehashing.
  void Reserve(std::size_t scopeCount, std::size_t itemCount) {
    scopeIndex_.Reserve(scopeCount);
    itemIndex_.Reserve(itemCount);
  }

  std::unique_ptr<ScopedSymbolTable> OpenScope(std::uint32_t scopeId) override;
  Symbol* Resolve(std::uint32_t scopeId, const AnsiString& name, bool restrictOuter) override;
  Symbol* FindItemSymbol(std::uint32_t itemId) override;
  AnsiString Dump() override;

  // A second record under an id already present is kept alive, so the scopes
  // nested in it keep a valid parent, but it is not indexed.
  void AddScope(std::unique_ptr<Scope> scope);
  Scope* GetScope(std::uint32_t scopeId) const;
  bool HasScope(std::uint32_t scopeId) const { return scopes.count(scopeId) != 0; }
  Symbol* ResolveInChain(const Scope* scope, const AnsiString& key, bool inherited, bool restrictOuter) const;
  // Resolve from a scope of this table already found.
  Symbol* ResolveFrom(const Scope* scope, const AnsiString& name, bool restrictOuter);
  // The same for a plain name of a type, past the variables of its name.
  Symbol* ResolveTypeFrom(const Scope* scope, const AnsiString& name) const;
  // Every scope the table holds, those kept but not indexed included: lookups
  // reach the latter through the parents of the scopes nested in them.
  std::vector<Scope*> AllScopes() const;
  // The first field access of a body to a variable of a custom type reads
  // the type's symbol and its members' scope, as cold as the POU's own: this
  // asks for them ahead, once the scope's symbols and details are at hand.
  void PrefetchMemberScopes(const Scope& scope) const;

  std::map<std::uint32_t, std::unique_ptr<Scope>> scopes;
  std::map<std::uint32_t, std::vector<Scope*>> enumScopes;

 private:
  std::vector<std::unique_ptr<Scope>> unindexed_;
  // The scopes, and the symbols of the items by id, open-addressed: a build asks
  // them for the types of each POU it reaches, and a search down a tree of a
  // project's thousands of entries waited on memory at most of its levels.
  KeyIndex<std::uint32_t, Scope> scopeIndex_;
  KeyIndex<std::uint32_t, Symbol> itemIndex_;
};

class ConcreteScopedTable : public ScopedSymbolTable {
 public:
  ConcreteScopedTable(std::uint32_t id, SymbolTable* viewed) : table(viewed), scopeId(id) {}
  // A view of a scope the table has: the check resolves every first use of a
  // name in a body through it, and the scope is not searched for again.
  ConcreteScopedTable(std::uint32_t id, ConcreteTable* viewed, const Scope* opened)
      : table(viewed), scopeId(id), concrete_(viewed), opened_(opened) {}
  Symbol* Resolve(const AnsiString& name, bool restrictOuter) override {
    if (opened_) return concrete_->ResolveFrom(opened_, name, restrictOuter);
    return table->Resolve(scopeId, name, restrictOuter);
  }
  Symbol* ResolveType(const AnsiString& name) override {
    if (concrete_) return concrete_->ResolveTypeFrom(opened_, name);
    if (auto* concrete = dynamic_cast<ConcreteTable*>(table)) return concrete->ResolveTypeFrom(concrete->GetScope(scopeId), name);
    return Resolve(name, false);
  }
  Symbol* FindItemSymbol(const CustomTypeRef& type) override { return table->FindItemSymbol(type.itemId); }

  SymbolTable* table;
  std::uint32_t scopeId;

 private:
  ConcreteTable* concrete_ = nullptr;
  const Scope* opened_ = nullptr;
};
