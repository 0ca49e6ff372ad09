// The earlier tool's project text as the importer reads it: lines of
// KEY=VALUE, blank lines and "#" comments skipped.
#pragma once

#include <string>
#include <vector>

namespace legacy {

// The importer's messages about the text, one error-file line each (without
// its line break): "W ..." for what is not converted, "I ..." in full mode for
// what is carried over. No message holds a line break.
std::vector<std::string> ReadProjectText(const std::string& text, bool fullMode);

}  // namespace legacy
