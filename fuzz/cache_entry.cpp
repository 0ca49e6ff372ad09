// An object cache entry as the build checks it before taking its object: a
// ".sum" and the two files it speaks for. The check holds exactly when the
// ".sum" is the one the entry's bytes have; one changed byte of either file,
// or a file in another length, fails it; and a link is never read.
#include "FuzzSupport.h"

#include "compiler/target/ObjectCache.h"

#include <fcntl.h>

#include <filesystem>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Reader in(data, size);
  const std::uint8_t mode = in.Byte();
  const std::string sum = in.Bytes(in.Byte());
  const std::size_t outputSize = static_cast<std::size_t>(in.U32() % (in.Left() + 1));
  const std::string output = in.Bytes(outputSize);
  const std::string words = in.Rest();
  const std::filesystem::path folder = fuzz::FreshFolder("cache");
  const TObjectCache cache(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder.string() + "/");
  const auto write = [&](const char* ext, const std::string& bytes) {
    fuzz::WriteBytes(folder / (std::string("k") + ext), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                     bytes.size());
  };
  const std::string whole = CacheEntrySum(output, words);
  write(".o", output);
  write(".err", words);

  // The input's own ".sum".
  write(".sum", sum);
  FUZZ_CHECK(cache.Check("k", ".o") == (sum == whole));

  // The entry's own: whole, until a byte or the length of a file changes.
  write(".sum", whole);
  FUZZ_CHECK(cache.Check("k", ".o"));
  std::string changed = (mode & 1) ? words : output;
  if (mode & 2) {
    changed.push_back(static_cast<char>(mode));
  } else if (!changed.empty()) {
    changed[static_cast<std::size_t>(mode) % changed.size()] ^= static_cast<char>(1 + (mode >> 2));
  } else {
    changed.push_back('x');
  }
  write((mode & 1) ? ".err" : ".o", changed);
  FUZZ_CHECK(!cache.Check("k", ".o"));

  // A link in the output's place is not followed, whatever it points to.
  write((mode & 1) ? ".err" : ".o", (mode & 1) ? words : output);
  std::filesystem::rename(folder / "k.o", folder / "target.o");
  std::filesystem::create_symlink(folder / "target.o", folder / "k.o");
  FUZZ_CHECK(!cache.Check("k", ".o"));
  return 0;
}
