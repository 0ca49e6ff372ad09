// Stands in for libFuzzer where the targets are built by the default compiler
// (every build but the fuzz preset's): `fuzz_replay <target> <seeds...>` gives
// each file named, or lying in a folder named, to the target once, in name
// order, in a buffer of exactly its size. A target's failed check aborts, so a
// seed that no longer passes fails the run, and so does a target without seeds
// or a name that is no target.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "ReplayTargets.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const ReplayTarget* target = kReplayTargets;
  while (target->name && (argc < 2 || std::strcmp(target->name, argv[1]) != 0)) ++target;
  if (!target->name) {
    std::fprintf(stderr, "usage: %s <target> <seed file or folder>...; the targets:", argv[0]);
    for (const ReplayTarget* t = kReplayTargets; t->name; ++t) std::fprintf(stderr, " %s", t->name);
    std::fprintf(stderr, "\n");
    return 2;
  }
  LLVMFuzzerInitialize(&argc, &argv);
  std::vector<fs::path> inputs;
  for (int i = 2; i < argc; ++i) {
    const fs::path named(argv[i]);
    if (fs::is_directory(named)) {
      for (const fs::directory_entry& e : fs::directory_iterator(named))
        if (e.is_regular_file()) inputs.push_back(e.path());
    } else if (fs::is_regular_file(named)) {
      inputs.push_back(named);
    } else {
      std::fprintf(stderr, "%s: no such file or folder\n", argv[i]);
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "usage: %s %s <seed file or folder>... (no seeds found)\n", argv[0], target->name);
    return 2;
  }
  std::sort(inputs.begin(), inputs.end());
  for (const fs::path& input : inputs) {
    std::ifstream in(input, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "%s: cannot be read\n", input.c_str());
      return 2;
    }
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // A copy of its own, so that a read one byte past the end is the sanitizer's to see.
    std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[bytes.size()]);
    std::copy(bytes.begin(), bytes.end(), data.get());
    std::fprintf(stderr, "%s\n", input.c_str());
    target->entry(data.get(), bytes.size());
  }
  std::fprintf(stderr, "%zu seeds replayed\n", inputs.size());
  return 0;
}
