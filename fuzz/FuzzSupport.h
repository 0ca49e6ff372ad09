// Helpers shared by the fuzz targets: a check that stops the run with a report
// (libFuzzer keeps the input that made it fail) and one private folder per
// process for the targets that touch files.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// A property that must hold for every input; a broken one is a finding.
#define FUZZ_CHECK(cond)                                                                    \
  do {                                                                                      \
    if (!(cond)) {                                                                          \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (0)

namespace fuzz {

// A 0700 folder of this process under $TMPDIR (or /tmp), made on first use and
// removed when the process ends; TMPDIR then points into it so that the temp
// files the code under test makes stay private and are cleaned up too.
inline const std::filesystem::path& PrivateFolder() {
  static const std::filesystem::path folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/orv-fuzz-XXXXXX";
    if (!::mkdtemp(tmpl.data())) std::abort();
    const std::filesystem::path p(tmpl);
    std::filesystem::create_directories(p / "tmp");
    ::setenv("TMPDIR", (p / "tmp").c_str(), 1);
    static struct Remover {
      std::filesystem::path path;
      ~Remover() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
      }
    } remover{p};
    return p;
  }();
  return folder;
}

// Empties a folder (made when missing) and gives it back.
inline std::filesystem::path FreshFolder(const std::string& name) {
  const std::filesystem::path p = PrivateFolder() / name;
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
  std::filesystem::create_directories(p);
  return p;
}

inline void WriteBytes(const std::filesystem::path& file, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) std::abort();
  if (size && std::fwrite(data, 1, size, f) != size) std::abort();
  std::fclose(f);
}

// Pulls small values off the front of an input, leaving the rest as payload.
class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t Byte() { return size_ ? (--size_, *data_++) : 0; }
  std::uint32_t U32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return v;
  }
  std::string Bytes(std::size_t n) {
    if (n > size_) n = size_;
    std::string s(reinterpret_cast<const char*>(data_), n);
    data_ += n;
    size_ -= n;
    return s;
  }
  std::string Rest() { return Bytes(size_); }
  std::size_t Left() const { return size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

}  // namespace fuzz
