#pragma once
// Shared by the tests of the target build's outside tools: a scratch folder
// and the check for the ARM cross toolchain.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "FileTestSupport.h"

namespace orvtest {

// A fresh folder under the temporary folder, removed with the object.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag) {
    path_ = std::filesystem::temp_directory_path() / ("orv_" + tag + "_" + std::to_string(::getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  // The folder as the build writes folders: with its trailing '/'.
  std::string slash() const { return path_.string() + "/"; }
  std::filesystem::path Write(const std::string& name, const std::string& bytes) const {
    const auto p = path_ / name;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  }

 private:
  std::filesystem::path path_;
};

inline bool ArmToolchainPresent() {
  return std::system("command -v arm-none-eabi-gcc >/dev/null 2>&1 && command -v arm-none-eabi-ld >/dev/null 2>&1") == 0;
}

// Runs a shell command; the exit status, with its output in `log`. Every
// path in `command` is the caller's to quote (ShellWord): a clone's folder may
// hold a blank or a quote.
inline int RunLogged(const std::string& command, std::string& log) {
  const auto out = std::filesystem::temp_directory_path() / ("orv_cmd_" + std::to_string(::getpid()) + ".log");
  const int rc = std::system((command + " >" + ShellWord(out.string()) + " 2>&1").c_str());
  log = ReadAll(out);
  std::filesystem::remove(out);
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

}  // namespace orvtest
