// What every unpack of a group must keep to: everything it writes lies below
// the destination folder, and every name it reports is one it wrote there.
#pragma once

#include "FuzzSupport.h"

#include "items/FileClassTypes.h"
#include "sys/StringList.h"

#include <filesystem>
#include <string>

namespace fuzz {

// The project's file classes as the program registers them, once a process:
// the unpack of a packed project finds its members by them.
inline void RegisterProjectFileClasses() {
  static const bool registered = [] {
    TFileClassTypes& classes = FileClassTypes();
    classes.Register(6, 5288, 1000, 1000, ".dmf", "", 0x308, "");
    classes.Register(7, 0, 1000, 1000, ".dpk", "", 0x120, "");
    classes.Register(8, 10000, 1300, 1300, ".lsp", "", 0x30B, "");
    classes.Register(9, 100110, 1000, 1000, ".jpf", "", 0x308, "");
    return true;
  }();
  (void)registered;
}

// The work area of one run: <run>/input and <run>/a/b/dest, so a name that
// climbs out of dest lands in a place this check can see.
struct UnpackArea {
  std::filesystem::path run = FreshFolder("unpack");
  std::filesystem::path input = run / "input";
  std::filesystem::path dest = run / "a" / "b" / "dest";
  UnpackArea() { std::filesystem::create_directories(dest); }

  void Check(const TStringList& written) const {
    namespace fs = std::filesystem;
    const std::string top = dest.string() + "/";
    for (const auto& e : fs::recursive_directory_iterator(run)) {
      const fs::path p = e.path();
      if (p == input || p == run / "a" || p == run / "a" / "b" || p == dest) continue;
      const std::string s = p.string();
      if (s.compare(0, top.size(), top) != 0) {
        std::fprintf(stderr, "written outside the destination: %s\n", s.c_str());
        FUZZ_CHECK(!"an unpack writes only below its destination");
      }
      FUZZ_CHECK(!e.is_symlink());
    }
    for (int i = 0; i < written.Count(); ++i) {
      const std::string name = written.Strings(i);
      if (name.compare(0, top.size(), top) != 0) {
        std::fprintf(stderr, "reported outside the destination: %s\n", name.c_str());
        FUZZ_CHECK(!"an unpack reports only names below its destination");
      }
      // The stored name cannot climb out through "." or ".." either.
      FUZZ_CHECK(fs::path(name).lexically_normal().string().compare(0, top.size(), top) == 0);
    }
  }
};

}  // namespace fuzz
