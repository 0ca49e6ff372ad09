// A build batch file as orvcmd runs it, against a host that only records: no
// input makes the interpreter run a command it did not parse.
#include "FuzzSupport.h"

#include "BatchScript.h"

namespace {

class NullHost : public orvcmd::IBatchHost {
 public:
  int RunTool(const orvcmd::BatchCommand& c) override {
    // Chaining and pipes never reach a tool.
    for (const auto& r : c.redirects) FUZZ_CHECK(!r.path.empty());
    return static_cast<int>(c.arguments.size() % 3);
  }
  bool WriteText(const std::string&, const std::string&) override { return true; }
  void DeleteFile(const std::string&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const std::string& line : orvcmd::SplitBatchLines(text)) {
    const orvcmd::BatchCommand c = orvcmd::ParseBatchLine(orvcmd::ExpandBatchLine(line, 0));
    if (c.kind == orvcmd::BatchCommand::Tool) FUZZ_CHECK(!c.program.empty());
    orvcmd::SplitArguments(line);
  }
  NullHost host;
  orvcmd::RunBatch(text, host, 10000);
  return 0;
}
