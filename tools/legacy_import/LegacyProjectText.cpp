#include "LegacyProjectText.h"

#include <cctype>

namespace legacy {

namespace {

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// A stray CR or other control character would split or garble an error-file line.
std::string Printable(std::string s) {
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return s;
}

}  // namespace

std::vector<std::string> ReadProjectText(const std::string& text, bool fullMode) {
  std::vector<std::string> out;
  std::size_t at = 0;
  int lineNo = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string line = Printable(Trim(text.substr(at, end - at)));
    at = end + 1;
    ++lineNo;
    if (line.empty() || line[0] == '#') continue;
    const auto eq = line.find('=');
    const std::string key = Lower(Trim(line.substr(0, eq)));
    const std::string value = eq == std::string::npos ? "" : Trim(line.substr(eq + 1));
    if (key == "name" || key == "device" || key == "module") {
      if (fullMode) out.push_back("I " + key + " " + value);
    } else if (key == "pou" || key == "task") {
      out.push_back("W " + key + " " + value + " is not converted; recreate it in the project");
    } else {
      // Quoted in part: a line of megabytes is not repeated whole.
      out.push_back("W line " + std::to_string(lineNo) + " not understood: " + line.substr(0, 120));
    }
  }
  return out;
}

}  // namespace legacy
