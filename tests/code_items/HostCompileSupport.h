// The host's gcc for the C that ST bodies compile to: a unit's syntax check,
// and a unit with a main of its own built and run, its output read back.
#pragma once

#include "FileTestSupport.h"

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace citest {

inline std::string ReadTextFile(const std::filesystem::path& path) {
  std::stringstream text;
  text << std::ifstream(path, std::ios::binary).rdbuf();
  return text.str();
}

// A fresh stem for one unit's files, in a folder of its own: a unit's
// quoted includes are looked for beside it first, so a header anyone left in
// the shared temporary folder would stand in for the run-time library's.
inline std::filesystem::path HostUnitStem(const char* what) {
  static std::atomic<int> counter{0};
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      (std::string("orv_") + what + "_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
  std::filesystem::create_directories(folder);
  return folder / "unit";
}

// gcc's verdict on `unit` as a C99 translation unit; its messages in `log`.
inline int CompileCUnit(const std::string& unit, std::string& log) {
  namespace fs = std::filesystem;
  const fs::path stem = HostUnitStem("st_c");
  const fs::path source = stem.string() + ".c", logFile = stem.string() + ".log";
  std::ofstream(source, std::ios::binary) << unit;
  using orvtest::ShellWord;
  const std::string command = "gcc -std=c99 -fwrapv -Wall -Werror -fsyntax-only -I" + ShellWord(ORV_TARGET_RESOURCES_DIR) +
                              " " + ShellWord(source.string()) + " >" + ShellWord(logFile.string()) + " 2>&1";
  const int rc = std::system(command.c_str());
  log = ReadTextFile(logFile);
  fs::remove_all(stem.parent_path());
  return rc;
}

// Builds `unit`, which holds its own main, and runs it: 0 and its standard
// output in `output`, or the failing step's status with gcc's messages in `log`.
inline int RunCUnit(const std::string& unit, std::string& output, std::string& log) {
  namespace fs = std::filesystem;
  const fs::path stem = HostUnitStem("st_run");
  const fs::path source = stem.string() + ".c", program = stem.string() + ".bin", logFile = stem.string() + ".log",
                 outFile = stem.string() + ".out";
  std::ofstream(source, std::ios::binary) << unit;
  using orvtest::ShellWord;
  const std::string build = "gcc -std=c99 -fwrapv -Wall -Werror -I" + ShellWord(ORV_TARGET_RESOURCES_DIR) + " -o " +
                            ShellWord(program.string()) + " " + ShellWord(source.string()) + " -lm >" +
                            ShellWord(logFile.string()) + " 2>&1";
  int rc = std::system(build.c_str());
  log = ReadTextFile(logFile);
  if (rc == 0) {
    rc = std::system((ShellWord(program.string()) + " >" + ShellWord(outFile.string()) + " 2>&1").c_str());
    output = ReadTextFile(outFile);
  }
  fs::remove_all(stem.parent_path());
  return rc;
}

}  // namespace citest
