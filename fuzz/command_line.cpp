// The program's command line, which scripts and desktop launchers write: one
// argument a line, in whatever bytes. Whatever it holds, the arguments are
// read whole or refused (42310 for letters the program's texts cannot hold
// or bytes that are no UTF-8, 39635 for a backslash that is part of a name
// on the disk; then none), the walk ends with one of its
// results, and every command it gives carries the values it declares, each
// complete. A port
// switch without a communication servers item ends with 20605.
#include "FuzzSupport.h"

#include "core/AppCommandTable.h"
#include "core/UserPath.h"
#include "transport/core/AnsiMarshallWriter.h"
#include "ui/main/CommandLineSwitches.h"

#include <cstring>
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
  std::vector<std::string> raw{"orvanta"};
  std::string arg;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '\n') {
      raw.push_back(arg);
      arg.clear();
    } else {
      arg += static_cast<char>(data[i]);
    }
  }
  if (!arg.empty()) raw.push_back(arg);
  std::vector<const char*> argv;
  for (const std::string& a : raw) argv.push_back(a.c_str());
  std::vector<AnsiString> args;
  const MessageId read = ReadCommandLineArguments(static_cast<int>(argv.size()), argv.data(), args);
  FUZZ_CHECK(read == 0 || read == kUnheldLetters || read == 39635);
  FUZZ_CHECK(read == 0 ? args.size() == raw.size() : args.empty());
  if (read != 0) return 0;
  bool close = false;
  TCommandLineCommands commands;
  const MessageId r = ProcessCommCommandLine(args, close, nullptr, commands);
  static const std::set<MessageId> results{0, 40302, 40304, 20605, 15359};
  FUZZ_CHECK(results.count(r) == 1);
  for (const TCommandLineCommand& c : commands) {
    FUZZ_CHECK(c.Code != -1);
    // Values back to back, each one whole and of a kind the command declares,
    // and no more of them than it declares: the text reads to its end.
    const CommandValues declared = GetCommandValues(c.Code);
    const std::size_t most = std::strlen(declared.Kinds);
    std::size_t taken = 0;
    TAnsiMarshallReader reader(c.Text);
    while (!reader.Text.empty()) {
      FUZZ_CHECK(taken < most);
      try {
        char letter = 0;
        reader.NextValue(letter);
        const char kind = declared.Kinds[taken];
        FUZZ_CHECK(letter == 'A' || letter == 'i');
        // A path is a text the command judges as a path.
        FUZZ_CHECK(kind == '?' || kind == letter || (kind == 'P' && letter == 'A'));
      } catch (const AnsiMarshallException&) {
        FUZZ_CHECK(false);
      }
      ++taken;
    }
    FUZZ_CHECK(static_cast<int>(taken) >= declared.Required);
  }
  return 0;
}
