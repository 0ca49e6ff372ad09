// The part of the Windows command interpreter that the generated build batch
// files use, and nothing more: a batch that leaves this subset fails with
// 9009 rather than doing something nobody asked for.
#pragma once

#include <string>
#include <vector>

namespace orvcmd {

constexpr int kUnknownCommand = 9009;

struct Redirect {
  int fd = 1;  // 1 or 2
  std::string path;
};

struct BatchCommand {
  enum Kind { Empty, Tool, Echo, Delete, IfGoto, Label, Exit, Unknown };
  Kind kind = Empty;
  std::string program;                // Tool
  std::vector<std::string> arguments; // Tool, without the program
  std::vector<Redirect> redirects;    // Tool, Echo
  std::string text;                   // Echo: the text written; Delete: the path
  std::string left, right;            // IfGoto: the compared operands
  std::string label;                  // IfGoto, Label
  int code = 0;                       // Exit
};

// Lines of the file, CR LF or LF.
std::vector<std::string> SplitBatchLines(const std::string& bytes);
// %% becomes %, %ERRORLEVEL% (any case) the level; any other % stays.
std::string ExpandBatchLine(const std::string& line, int errorLevel);
// One expanded line.
BatchCommand ParseBatchLine(const std::string& line);
// The Microsoft C run-time's splitting of a command tail into arguments.
std::vector<std::string> SplitArguments(const std::string& text);

class IBatchHost {
 public:
  virtual ~IBatchHost() = default;
  // Exit code of the tool, or 9009 when it cannot be started.
  virtual int RunTool(const BatchCommand& command) = 0;
  // false when the file cannot be written.
  virtual bool WriteText(const std::string& path, const std::string& text) = 0;
  virtual void DeleteFile(const std::string& path) = 0;
  // The batch ends at line `line` (from 1) because of `why`.
  virtual void Refused(std::size_t line, const std::string& text, const char* why) {}
};

// Runs the batch; the result is its exit code. `maxSteps` bounds the lines
// run (0: no bound) for callers that must not loop on a `goto` cycle.
int RunBatch(const std::string& bytes, IBatchHost& host, long maxSteps = 0);

}  // namespace orvcmd
