// A registry hive file, which the user or another program may have edited:
// read key by key, then rewritten by a change; every key and value that was
// read survives the rewrite unchanged.
#include "FuzzSupport.h"

#include "sys/Registry.h"
#include "sys/SysUtils.h"

#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using Snapshot = std::map<std::string, std::map<std::string, std::string>>;

// The readers are tried in a fixed order, string, integer, then raw bytes, and an
// ERegistryException moves on to the next. The prefix keeps the kinds apart: a string "1" becomes
// "s:1" and an integer 1 "i:1", so a value that changes kind in the rewrite compares unequal.
std::string ValueText(TRegistry& reg, const AnsiString& name) {
  try {
    return "s:" + reg.ReadString(name);
  } catch (const ERegistryException&) {
  }
  try {
    return "i:" + std::to_string(reg.ReadInteger(name));
  } catch (const ERegistryException&) {
  }
  const int size = reg.GetDataSize(name);
  FUZZ_CHECK(size >= 0);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  FUZZ_CHECK(reg.ReadBinaryData(name, bytes.data(), size) == size);
  return "b:" + bytes;
}

// The key gets its entry in `out` before its values are read, so a key without values still counts
// as present. One TRegistry serves the whole recursion and each level opens another key on it, so
// both name lists must be complete before the first descent.
void Walk(TRegistry& reg, const AnsiString& path, Snapshot& out, int depth) {
  FUZZ_CHECK(depth < 1000);
  FUZZ_CHECK(reg.OpenKeyReadOnly("\\" + path));
  auto& values = out[path];
  std::vector<AnsiString> names;
  reg.GetValueNames(names);
  for (const AnsiString& n : names) {
    FUZZ_CHECK(reg.ValueExists(n));
    values[n] = ValueText(reg, n);
  }
  std::vector<AnsiString> keys;
  reg.GetKeyNames(keys);
  for (const AnsiString& k : keys) {
    FUZZ_CHECK(!k.empty());
    // The root's path is empty, so its children are stored without a leading backslash:
    // "Software", then "Software\FuzzCheck".
    Walk(reg, path.empty() ? k : path + "\\" + k, out, depth + 1);
  }
}

Snapshot Read() {
  TRegistry reg(KEY_READ);
  reg.RootKey = HKEY_CURRENT_USER;
  Snapshot s;
  Walk(reg, "", s, 0);
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  static const std::filesystem::path folder = [] {
    const auto p = fuzz::PrivateFolder() / "registry";
    ::setenv("ORVANTA_REGISTRY", p.c_str(), 1);
    return p;
  }();
  // The folder is the same for every input; emptying it keeps one input's keys out of the next.
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  fuzz::WriteBytes(folder / "HKEY_CURRENT_USER.reg", data, size);

  Snapshot before = Read();
  {
    TRegistry reg;
    reg.RootKey = HKEY_CURRENT_USER;
    FUZZ_CHECK(reg.OpenKey("\\Software\\FuzzCheck", true));
    reg.WriteString("marker", "1");
  }
  Snapshot after = Read();
  // The change itself is the only difference (key and value names ignore case).
  auto dropMarker = [](Snapshot& s) {
    int dropped = 0;
    for (auto& [path, values] : s) {
      if (AnsiLowerCase(path) != "software\\fuzzcheck") continue;
      for (auto it = values.begin(); it != values.end();)
        it = AnsiLowerCase(it->first) == "marker" ? (++dropped, values.erase(it)) : std::next(it);
    }
    return dropped;
  };
  // The input may already hold the marker, so this count is ignored. Afterwards exactly one must
  // exist: a second one differing only in case would give 2.
  dropMarker(before);
  FUZZ_CHECK(dropMarker(after) == 1);
  // Keys found only in `after` pass, since the write may have created them. Values are compared as
  // whole maps, so one added to an existing key fails.
  for (const auto& [path, values] : before) {
    auto it = after.find(path);
    if (it == after.end()) {
      std::fprintf(stderr, "key lost in the rewrite: [%s]\n", path.c_str());
      FUZZ_CHECK(!"a rewritten hive keeps every key");
    }
    if (it->second != values) {
      std::fprintf(stderr, "values of [%s] changed in the rewrite\n", path.c_str());
      FUZZ_CHECK(it->second == values);
    }
  }
  return 0;
}
