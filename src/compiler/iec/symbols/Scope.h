// Named symbols grouped into nested scopes. Names are case-insensitive: every
// key is the name folded by ToLower, while each Symbol keeps its spelling.
#pragma once

#include "compiler/iec/symbols/SymbolDetails.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>
#include <string_view>
#include <utility>
#include <vector>

// A to Z become a to z; every other byte, those above 127 included, stays.
AnsiString ToLower(const AnsiString& text);

class Symbol {
 public:
  // Keeps its own clone of `declared` (none for null).
  Symbol(AnsiString symbolName, const SymbolDetails* declared);
  Symbol(AnsiString symbolName, std::unique_ptr<SymbolDetails> declared)
      : name(std::move(symbolName)), details(std::move(declared)) {}
  virtual ~Symbol() = default;
  Symbol(const Symbol&) = delete;
  Symbol& operator=(const Symbol&) = delete;

  AnsiString name;
  std::unique_ptr<SymbolDetails> details;
  // Its scope turned down another symbol of the same folded name: which of
  // the two a look-up elsewhere finds first is not told by this one.
  bool hasTwin = false;
};

// A symbol holding its details in its own block: a project's table holds one
// symbol a variable, and a block for each's details beside it was half of
// the table's allocations. Nothing takes a symbol's details away from it, so
// the pointer to the member is given up, not freed, as the symbol goes.
template <class D>
class SymbolWith final : public Symbol {
 public:
  template <class... Args>
  explicit SymbolWith(AnsiString symbolName, Args&&... args)
      : Symbol(std::move(symbolName), std::unique_ptr<SymbolDetails>()), own(std::forward<Args>(args)...) {
    details.reset(&own);
  }
  ~SymbolWith() override { (void)details.release(); }

  D own;
};

class Scope {
 public:
  // The scope holds a share of its owner, so the owner outlives every pointer
  // the table keeps to it even when the enclosing scope turned its name down.
  Scope(std::uint32_t scopeNumber, Scope* enclosing, std::shared_ptr<Symbol> opener);
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  // Enters the symbol unless its folded name is taken; the first one stays
  // (and is marked as having a twin).
  void define(std::shared_ptr<Symbol> symbol);
  // Room for `n` symbols, made at once where the count is known ahead: the
  // list and the index each grew a step at a time for every POU's scope.
  void Reserve(std::size_t n);
  // `key` is already folded. Restricted, only functions, enumeration types and
  // enumeration values count.
  Symbol* Find(const AnsiString& key, bool restricted) const;
  Symbol* FindLocal(const AnsiString& key) const { return Find(key, false); }

  // A build touches a POU's scope once, long after the table was made: its
  // first look-ups each waited on memory in turn. These start the loads of
  // what they will read, all at once. Each reads what the one before asked
  // for (the slots' lines, the symbols, their details), so over several
  // scopes each is best done for all of them before the next.
  void PrefetchSlots() const;
  void PrefetchSymbols() const;
  void PrefetchDetails() const;
  template <class F>
  void VisitSymbols(F&& visit) const {
    for (const Slot& s : slots_)
      if (s.symbol) visit(*s.symbol);
  }

  Scope* parent;
  Symbol* owner;
  std::uint32_t number;
  // The scope's symbols in the order they were defined, one of each folded
  // name; looked up by the index below. A map beside the index held a node
  // and a folded copy of the name of every declaration of the project.
  std::vector<std::shared_ptr<Symbol>> symbols;

 private:
  // The symbols of `symbols` by their folded names' hashes, open-addressed
  // in one array: a hashed map's look-up read a bucket, the node before the
  // one it found and that node, each a wait on memory when the scope is cold.
  struct Slot {
    std::size_t hash;
    Symbol* symbol;
  };
  void Index(std::size_t hash, Symbol* symbol);
  // The symbol whose folded name is `key`, of hash `hash`; null for none.
  Symbol* FindFolded(std::string_view key, std::size_t hash) const;

  std::vector<Slot> slots_;
  std::size_t indexed_ = 0;
  std::shared_ptr<Symbol> ownerShare_;
};
