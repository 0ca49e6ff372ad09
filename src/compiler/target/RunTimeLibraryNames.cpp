#include "compiler/target/RunTimeLibraryNames.h"

#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/IecNames.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "model/ErrorMsgsMan.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

constexpr int kLibraryNameClash = 38481;

// Sorted, each once (orv-libnames).
constexpr std::string_view kNames[] = {
#include "RunTimeLibraryNames.inc"
};


std::uint32_t NameHash(std::string_view name) {
  std::uint32_t h = 2166136261u;
  for (const char c : name) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
  return h | 1;  // never 0, which marks a free slot
}

// The names' hashes in an open table: nearly every name asked is no library
// name, answered by a probe or two without comparing texts.
class NameTable {
 public:
  NameTable() {
    for (std::string_view n : kNames) {
      const std::uint32_t h = NameHash(n);
      std::size_t at = h & kMask;
      while (slots_[at] != 0) at = (at + 1) & kMask;
      slots_[at] = h;
    }
  }
  bool MayHold(std::string_view name) const {
    const std::uint32_t h = NameHash(name);
    for (std::size_t at = h & kMask; slots_[at] != 0; at = (at + 1) & kMask)
      if (slots_[at] == h) return true;
    return false;
  }

 private:
  static constexpr std::size_t kSlots = 8192;  // several times the names
  static constexpr std::size_t kMask = kSlots - 1;
  static_assert(std::size(kNames) * 2 < kSlots, "the table stays sparse");
  std::uint32_t slots_[kSlots] = {};
};

}  // namespace

bool IsRunTimeLibraryName(std::string_view cName) {
  static const NameTable table;
  return table.MayHold(cName) && std::binary_search(std::begin(kNames), std::end(kNames), cName);
}

AnsiString LibraryNameText(const TCustomXItem* item, std::string_view name, bool pou) {
  // Spelled as MemberCName and PouCName spell it (a-z in capitals) without
  // making the text: a build asks for every variable.
  char upper[64];
  const AnsiString ns = pou ? StCodeGenerator::GetLibraryNamespace(item) : AnsiString();
  const std::size_t prefix = ns.empty() ? 0 : ns.size() + 2;
  if (name.empty() || prefix + name.size() > sizeof upper) return AnsiString();
  if (prefix != 0) {
    upper[0] = '_';
    for (std::size_t i = 0; i < ns.size(); ++i) upper[1 + i] = IecUpperChar(ns[i]);
    upper[prefix - 1] = '_';
  }
  for (std::size_t i = 0; i < name.size(); ++i) upper[prefix + i] = IecUpperChar(name[i]);
  const std::string_view cName(upper, prefix + name.size());
  if (!IsRunTimeLibraryName(cName)) return AnsiString();
  return MessageTextWith(kLibraryNameClash, {AnsiString(name), AnsiString(cName)});
}

bool ReportedLibraryName(const TCustomXItem* item, std::string_view name, bool pou) {
  const AnsiString text = LibraryNameText(item, name, pou);
  if (text.empty()) return false;
  TErrorMsgsMan::Instance()->AddMessage(static_cast<std::uint32_t>(item ? item->Id : 0), kLibraryNameClash,
                                        AnsiString(name), "", text, 0);
  return true;
}
