/*
 * Holds catalogue entries in declaration order behind shared pointers and finds them by path or
 * direct address through hash maps. Additions just append; the next lookup lets IndexUpTo index
 * whatever was added since the last one. Removing entries resets the maps through Reindex, because
 * positions shift. A change in place to an entry's path also needs Reindex, or lookups go on
 * answering by the old path. Own and Store put a new entry in the slot when another holder shares
 * the old one, so the change stays within this list.
 */
#include "comm/device/VarSpec.h"

#include "sys/SysUtils.h"

VarSpec* TVarsSpecInfoList::AddCopy(const VarSpec& spec) {
  items_.push_back(std::make_shared<VarSpec>(spec));
  return items_.back().get();
}

VarSpec& TVarsSpecInfoList::Own(int index) {
  std::shared_ptr<VarSpec>& item = items_[static_cast<std::size_t>(index)];
  if (item.use_count() > 1) item = std::make_shared<VarSpec>(*item);
  return *item;
}

// An unshared entry is overwritten where it lies, so pointers from Get stay good; a shared one is
// replaced, and such pointers still show the old values.
void TVarsSpecInfoList::Store(int index, const VarSpec& spec) {
  std::shared_ptr<VarSpec>& item = items_[static_cast<std::size_t>(index)];
  if (item.use_count() > 1)
    item = std::make_shared<VarSpec>(spec);
  else
    *item = spec;
}

void TVarsSpecInfoList::Delete(int index) {
  items_.erase(items_.begin() + index);
  for (auto it = runs_.begin(); it != runs_.end();) {
    if (it->first == index) {
      it = runs_.erase(it);
      continue;
    }
    // Runs are keyed by position, so those behind the removed entry move down with it: deleting
    // entry 2 turns the run (5, 100) into (4, 100).
    if (it->first > index) --it->first;
    ++it;
  }
  Reindex();
}

std::vector<std::shared_ptr<VarSpec>> TVarsSpecInfoList::TakeAll() {
  std::vector<std::shared_ptr<VarSpec>> out = std::move(items_);
  items_.clear();
  runs_.clear();
  Reindex();
  return out;
}

void TVarsSpecInfoList::Clear() {
  // Front first, as a list of entries is always taken down.
  for (auto& item : items_) item.reset();
  items_.clear();
  runs_.clear();
  Reindex();
}

std::uint32_t TVarsSpecInfoList::RunLength(int index) const {
  for (const auto& run : runs_)
    if (run.first == index) return run.second;
  return 1;
}

void TVarsSpecInfoList::SetRunLength(int index, std::uint32_t length) {
  for (auto it = runs_.begin(); it != runs_.end(); ++it)
    if (it->first == index) {
      runs_.erase(it);
      break;
    }
  // Lengths 0 and 1 are stored as no run at all, which RunLength reports as 1.
  if (length > 1) runs_.emplace_back(index, length);
}

void TVarsSpecInfoList::Reindex() {
  byPath_.clear();
  byAddress_.clear();
  firstOfPath_.clear();
  indexed_ = 0;
}

void TVarsSpecInfoList::IndexUpTo() const {
  for (; indexed_ < items_.size(); ++indexed_) {
    const VarSpec& s = *items_[indexed_];
    const int i = static_cast<int>(indexed_);
    // emplace keeps the position already stored for a path and returns false for a duplicate,
    // which is just what firstOfPath_ records.
    firstOfPath_.push_back(byPath_.emplace(AnsiUpperCase(s.path), i).second);
    if (!s.direct_address.empty()) byAddress_.emplace(AnsiUpperCase(s.direct_address), i);
  }
}

int TVarsSpecInfoList::IndexOfPath(const AnsiString& path) const {
  IndexUpTo();
  const auto it = byPath_.find(AnsiUpperCase(path));
  return it == byPath_.end() ? -1 : it->second;
}

int TVarsSpecInfoList::IndexOfDirectAddress(const AnsiString& address) const {
  if (address.empty()) return -1;
  IndexUpTo();
  // Most containers declare no direct address: spare the upper-cased copy.
  if (byAddress_.empty()) return -1;
  const auto it = byAddress_.find(AnsiUpperCase(address));
  return it == byAddress_.end() ? -1 : it->second;
}

bool TVarsSpecInfoList::IsFirstOfPath(int index) const {
  IndexUpTo();
  return index >= 0 && static_cast<std::size_t>(index) < firstOfPath_.size() &&
         firstOfPath_[static_cast<std::size_t>(index)];
}

bool TVarsSpecInfoList::AreFirstOfPaths(int from, int to) const {
  IndexUpTo();
  // A range that ends past the last entry is refused, while an empty one within the list counts as
  // true.
  if (from < 0 || to > static_cast<int>(firstOfPath_.size())) return false;
  for (int i = from; i < to; ++i)
    if (!firstOfPath_[static_cast<std::size_t>(i)]) return false;
  return true;
}

VarSpec* TVarsSpecInfoList::FindSpec(const AnsiString& path) const {
  const int i = IndexOfPath(path);
  return i < 0 ? nullptr : Get(i);
}

int TVarsSpecInfoList::CopySpec(const VarSpec& source, VarSpec& target) {
  target = source;
  return 0;
}

ItemStructVars* TItemsStructVarsList::AddItem(const AnsiString& name) {
  items_.push_back(std::make_unique<ItemStructVars>());
  items_.back()->name = name;
  return items_.back().get();
}

void TItemsStructVarsList::DeleteItem(int index) {
  ItemStructVars* item = Get(index);
  // The entries go before the record that names them.
  item->specs->Clear();
  item->specs.reset();
  items_.erase(items_.begin() + index);
}

ItemStructVars* TItemsStructVarsList::FindItem(const AnsiString& name) const {
  const AnsiString key = AnsiUpperCase(name);
  for (const auto& item : items_)
    if (AnsiUpperCase(item->name) == key) return item.get();
  return nullptr;
}

TItemsStructVarsList::~TItemsStructVarsList() {
  while (!items_.empty()) DeleteItem(0);
}
