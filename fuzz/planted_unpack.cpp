// A group file, plain or as a packed project, unpacked into a folder where
// another user has planted links and files at names its entries may pass:
// links to a folder and to a file outside, a plain file where a folder
// belongs. Whatever the entries and the plants, nothing outside the folder
// changes, and an unpack that succeeds wrote no entry through a plant.
#include "GroupCheck.h"

#include "core/AppSupport.h"
#include "items/GroupFiles.h"
#include "items/ZLibInterface.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"

#include <filesystem>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Every file below `folder` by its path, with its bytes; folders as "/".
std::map<std::string, std::string> Snapshot(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    const std::string name = e.path().lexically_relative(folder).string();
    if (e.is_symlink()) files[name] = "->" + fs::read_symlink(e.path()).string();
    else if (e.is_directory()) files[name] = "/";
    else files[name] = "";
  }
  for (auto& [name, bytes] : files) {
    if (bytes.empty()) {
      std::FILE* f = std::fopen((folder / name).c_str(), "rb");
      if (!f) continue;
      char chunk[4096];
      for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
      std::fclose(f);
    }
  }
  return files;
}

// Whether `path` below `dest` is reached through real folders only.
bool ThroughFoldersOnly(const fs::path& dest, const fs::path& path) {
  fs::path at = dest;
  const fs::path relative = path.lexically_relative(dest);
  for (auto level = relative.begin(); level != relative.end(); ++level) {
    if (std::next(level) == relative.end()) break;
    at /= *level;
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(at, ec))) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  fuzz::RegisterProjectFileClasses();
  fuzz::Reader in(data, size);
  const bool asProject = in.Byte() & 1;
  const int plants = in.Byte() % 5;

  const fs::path run = fuzz::FreshFolder("planted");
  const fs::path dest = run / "dest", outside = run / "outside", input = run / "input";
  fs::create_directories(dest);
  fs::create_directories(outside / "folder");
  const std::string kept = "kept";
  fuzz::WriteBytes(outside / "keep", reinterpret_cast<const std::uint8_t*>(kept.data()), kept.size());

  // Names an entry may well pass: first levels, second levels, a build folder's.
  static const char* const kNames[] = {"sub", "a", "a/b", "sub/c", "gobj", "P.lsp", "x", "a/b/c"};
  for (int i = 0; i < plants; ++i) {
    const std::uint8_t kind = in.Byte();
    const fs::path at = dest / kNames[in.Byte() % (sizeof kNames / sizeof kNames[0])];
    std::error_code ec;
    fs::create_directories(at.parent_path(), ec);
    if (ec || fs::exists(fs::symlink_status(at, ec))) continue;
    switch (kind % 3) {
      case 0: fs::create_directory_symlink(outside / "folder", at, ec); break;
      case 1: fs::create_symlink(outside / "keep", at, ec); break;
      default: fuzz::WriteBytes(at, reinterpret_cast<const std::uint8_t*>("plain"), 5); break;
    }
  }
  const std::string group = in.Rest();
  fuzz::WriteBytes(input, reinterpret_cast<const std::uint8_t*>(group.data()), group.size());
  const auto outsideBefore = Snapshot(outside);

  TStringList written;
  int result = 0;
  if (asProject) {
    TZLibInterface zip;
    const fs::path packed = dest / "P.dpk";
    if (zip.CompressFile(input.string(), packed.string(), 1) != 0) return 0;
    result = GetAppSupport()->UnpackProject(packed.string(), [](const std::vector<AnsiString>&) { return true; });
    for (const auto& e : fs::recursive_directory_iterator(dest))
      if (!e.is_symlink()) written.Add(FromOsPath(e.path().string()));
  } else {
    TGroupFiles files;
    files.OnPasswordCheck = [](const char*) { return 0; };
    std::int32_t crc = 0;
    result = files.UnpackFiles(input.string(), dest.string(), &written, crc, 0);
  }

  FUZZ_CHECK(Snapshot(outside) == outsideBefore);
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(run)) top.insert(e.path().filename().string());
  FUZZ_CHECK(top == (std::set<std::string>{"dest", "input", "outside"}));
  if (result == 0)
    for (int i = 0; i < written.Count(); ++i)
      FUZZ_CHECK(ThroughFoldersOnly(dest, fs::path(ToOsPath(written.Strings(i)))));
  if (asProject) FUZZ_CHECK(std::filesystem::is_empty(fuzz::PrivateFolder() / "tmp"));
  return 0;
}
