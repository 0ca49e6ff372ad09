// A watch view as the project file holds it: the names text and the
// configuration text (split at the first NUL), and a selected line. Restoring
// gives one variable per name; a view restored and stored twice gives the
// same texts both times, so a project saved again stays unchanged.
#include "FuzzSupport.h"

#include "panels/monitor/WatchViewStore.h"

#include <string>

namespace {

// Every name resolves to a variable with one member, except those that start
// with '?' and those that no variable can bear (a TAB or CR in them), which
// are unknown.
std::vector<WatchStoredRow> ResolveAny(const AnsiString& name) {
  WatchStoredRow own, member;
  if (name[0] == '?' || !IsStorableWatchText(name)) {
    own.Name = name;
    return {own};
  }
  own.Name = name;
  own.Type = "DINT";
  own.Format = "DECIMAL";
  own.HasItem = true;
  member = own;
  member.Name = name + ".M";
  member.Level = 1;
  return {own, member};
}

WatchStoredGrid Restored(const AnsiString& names, const AnsiString& config, bool showAddress) {
  WatchStoredGrid g;
  g.Rows = RestoreWatchRows(names, config, ResolveAny);
  g.ShowAddress = showAddress;
  g.HasRealRows = !g.Rows.empty();
  return g;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3 || size > 8192) return 0;
  const std::uint16_t selected = std::uint16_t(data[0] | data[1] << 8);
  const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
  const std::size_t cut = rest.find('\0');
  const AnsiString names = rest.substr(0, cut);
  const AnsiString config = cut == std::string::npos ? AnsiString() : rest.substr(cut + 1);

  const std::size_t nameCount = SplitWatchText(names).size();

  const bool showAddress = (data[0] & 1) != 0;
  const WatchStoredGrid first = Restored(names, config, showAddress);
  std::size_t topLevel = 0;
  for (const WatchStoredRow& row : first.Rows) topLevel += row.Level == 0;
  FUZZ_CHECK(topLevel == nameCount);
  const int index = RestoredWatchRowIndex(selected, int(first.Rows.size()));
  FUZZ_CHECK(index == -1 || (index >= 0 && std::size_t(index) < first.Rows.size()));

  // A mask read from a negative number is written unsigned and then reads as
  // no mask: the first store may settle such a field, every later one keeps it.
  const AnsiString names1 = BuildWatchNamesText(first), config1 = BuildWatchConfigText(first);
  const WatchStoredGrid second = Restored(names1, config1, showAddress);
  FUZZ_CHECK(second.Rows.size() == first.Rows.size());
  FUZZ_CHECK(BuildWatchNamesText(second) == names1);
  const AnsiString config2 = BuildWatchConfigText(second);
  const WatchStoredGrid third = Restored(names1, config2, showAddress);
  FUZZ_CHECK(BuildWatchConfigText(third) == config2);
  return 0;
}
