#pragma once
// Small file helpers shared by the test folders.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvtest {

// The whole file as bytes; empty when it cannot be read.
inline std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace orvtest
