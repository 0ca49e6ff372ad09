// The program's command line, which scripts and desktop launchers write: one
// argument a line. Whatever it holds, the walk ends with one of its results,
// and a command it posts carries only complete values.
#include "FuzzSupport.h"

#include "ui/main/CommandLineSwitches.h"

#include <set>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    // -R and -U write and delete registry keys: keep them in a private hive.
    ::setenv("ORVANTA_REGISTRY", (fuzz::PrivateFolder() / "registry").c_str(), 1);
    return true;
  }();
  (void)ready;
  std::vector<AnsiString> args{"orvanta"};
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      args.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty()) args.push_back(arg);
  bool close = false;
  const MessageId r = ProcessCommCommandLine(args, close, nullptr);
  static const std::set<MessageId> results{0, 40302, 40304, 20606, 15359};
  FUZZ_CHECK(results.count(r) == 1);
  return 0;
}
