// The readable source of the IEC_Standard library: the one-line function
// declarations of functions.st and the ST function blocks of
// function_blocks.st, read into plain records for the writer.
#pragma once

#include <string>
#include <vector>

namespace stdlib {

struct Parameter {
  std::string name;
  std::string type;  // an elementary or generic type name
  std::string scope;  // VAR_INPUT, VAR_OUTPUT, VAR_IN_OUT, VAR or VAR_TEMP
  std::string initial;
  std::string comment;
};

struct Pou {
  std::string name;
  std::string group;  // the folder it is shown in
  std::string description;
  std::string resultType;  // functions only
  std::vector<Parameter> variables;
  std::string body;  // function blocks: the ST statements
  bool extensible = false;  // functions: the last input repeats ("; ..." after it)
};

struct Source {
  std::vector<Pou> functions;
  std::vector<Pou> blocks;
};

// Reads the two texts; false with the line and what is wrong in `error`.
bool ReadFunctions(const std::string& text, Source& out, std::string& error);
bool ReadBlocks(const std::string& text, Source& out, std::string& error);

}  // namespace stdlib
