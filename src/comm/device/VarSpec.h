// One inspectable entry of the online catalogue and the lists that own them.
// The entries live only in memory, so they are plain named members.
//
// Other names the same facts go by in older notes and in the watch code:
//   byte_size -> size, element_count -> length_array, the outer count of a
//   two-index array -> extra_count, is_two_index -> has_extra_span,
//   short_name -> symbol_name, source_path / has_source_path /
//   inherits_source_path -> ref_path / is_reference / in_reference,
//   owner_name -> container, in_program -> in_pou, inherited or restricted
//   mark -> pou_marker, reference_to_block -> ref_array,
//   compound_type_name -> parent_type, iec_type_name -> iec_type,
//   address_text -> direct_address, status -> error, const_value -> symbol_text.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

// An enumeration's items by value, shared by every entry of its type.
using TEnumValueNames = std::vector<std::pair<std::int64_t, AnsiString>>;

struct VarSpec {
  bool is_array = false;
  bool first_array_element = false;
  bool is_compound = false;
  bool is_compound_array = false;
  bool first_compound_array_element = false;
  bool reserved = false;
  bool prev_is_compound = false;
  bool in_reference = false;
  bool is_constant = false;
  bool is_reference = false;
  bool has_direct_address = false;
  bool is_io = false;
  bool in_resource = false;
  bool in_pou = false;
  bool is_parameter = false;
  bool pou_marker = false;
  bool is_generic = false;
  bool has_extra_span = false;
  bool by_reference = false;
  bool ref_array = false;
  bool address_set = false;
  // Set by the watch once it has followed the pointer of a by-reference
  // entry; not the same fact as address_set.
  bool ref_resolved = false;

  // Counts, positions and offsets are 32-bit: large arrays must neither lose
  // their elements nor shift everything declared after them.
  std::uint32_t size = 0;
  std::uint32_t length_array = 0;
  std::uint32_t alignment = 0;
  std::uint32_t element_size = 0;
  std::uint32_t level = 0;
  std::uint32_t extra_count = 0;
  std::int32_t pos_array = -1;
  std::uint32_t address = 0;
  std::int32_t error = 0;
  // Bytes an array header reserves itself because its elements are not
  // listed (too many, or a dimension the catalogue cannot index).
  std::uint32_t reserved_bytes = 0;

  // The texts every watch row reads come first, beside the flags and
  // numbers: a watch of a large array then touches few cache lines per entry.
  AnsiString path;
  AnsiString iec_type;
  AnsiString symbol_name;
  AnsiString parent_name;
  AnsiString ref_path;
  AnsiString container;
  AnsiString type_name;
  AnsiString parent_type;
  AnsiString dimension;
  AnsiString symbol_text;
  AnsiString direct_address;
  AnsiString scope_text;
  // Set for a value of an enumerated type: the watch names its items.
  std::shared_ptr<const TEnumValueNames> enum_names;
  // A value of a subrange (or of a type over one) keeps within its bounds:
  // a write outside them is refused, as the build refuses such a store.
  bool bounded = false;
  __int128 low = 0, high = 0;  // every value of a 64-bit signed or unsigned base

  void Reset() { *this = VarSpec(); }
  bool operator==(const VarSpec&) const = default;
  // Headers and constants carry no value the watch could read.
  bool HasNoValue() const { return is_array || is_compound_array || is_compound || is_constant; }
};

// Owns its entries in declaration order; a path index beside them answers
// what a front-to-back scan would (the first entry of a path).
class TVarsSpecInfoList {
 public:
  TVarsSpecInfoList() = default;
  TVarsSpecInfoList(const TVarsSpecInfoList&) = delete;
  TVarsSpecInfoList& operator=(const TVarsSpecInfoList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  VarSpec* Get(int index) const { return items_[static_cast<std::size_t>(index)].get(); }
  VarSpec* AddCopy(const VarSpec& spec);
  // The entry itself, not a copy, for a list whose holder only reads it:
  // a watch of a large array then costs no copy per element.
  void AddShared(std::shared_ptr<VarSpec> spec) { items_.push_back(std::move(spec)); }
  const std::shared_ptr<VarSpec>& Share(int index) const { return items_[static_cast<std::size_t>(index)]; }
  // The entry at index, first made this list's own when another holder
  // shares it, so that a change reaches no one else.
  VarSpec& Own(int index);
  // Stores spec, which keeps the entry's path, at index; a holder that shares
  // the old entry keeps it as it was.
  void Store(int index, const VarSpec& spec);
  void Delete(int index);
  void Clear();
  // Hands every entry over, in order, and leaves the list empty.
  std::vector<std::shared_ptr<VarSpec>> TakeAll();

  // How many elements of an array the entry at index stands for, itself
  // first: 1 for an entry that stands for itself alone. Only a watch's list
  // leaves elements out; TGetVarsInfo::ArrayElementSpec gives them back.
  std::uint32_t RunLength(int index) const;
  void SetRunLength(int index, std::uint32_t length);
  bool HasRuns() const { return !runs_.empty(); }

  // Compared in upper case (AnsiUpperCase).
  VarSpec* FindSpec(const AnsiString& path) const;
  int IndexOfPath(const AnsiString& path) const;
  int IndexOfDirectAddress(const AnsiString& address) const;
  // True when no entry before this one has its path (in upper case), so
  // that FindSpec of its path gives this entry.
  bool IsFirstOfPath(int index) const;
  // The same for every entry from `from` up to (not including) `to`.
  bool AreFirstOfPaths(int from, int to) const;
  void Reserve(std::size_t count) { items_.reserve(count); }
  // The entries' paths may have been changed in place: rebuild the index.
  void Reindex();
  static int CopySpec(const VarSpec& source, VarSpec& target);

 private:
  void IndexUpTo() const;
  std::vector<std::shared_ptr<VarSpec>> items_;
  // (index, length) of the entries that stand for more than themselves.
  std::vector<std::pair<int, std::uint32_t>> runs_;
  mutable std::unordered_map<AnsiString, int> byPath_;
  mutable std::unordered_map<AnsiString, int> byAddress_;
  mutable std::vector<bool> firstOfPath_;
  mutable std::size_t indexed_ = 0;
};

struct ItemStructVars {
  AnsiString name;
  std::uint32_t base_address = 0;
  std::unique_ptr<TVarsSpecInfoList> specs = std::make_unique<TVarsSpecInfoList>();
};

class TItemsStructVarsList {
 public:
  int Count() const { return static_cast<int>(items_.size()); }
  ItemStructVars* Get(int index) const { return items_[static_cast<std::size_t>(index)].get(); }
  ItemStructVars* AddItem(const AnsiString& name);
  void DeleteItem(int index);
  // First item whose name matches in upper case.
  ItemStructVars* FindItem(const AnsiString& name) const;
  ~TItemsStructVarsList();

 private:
  std::vector<std::unique_ptr<ItemStructVars>> items_;
};
