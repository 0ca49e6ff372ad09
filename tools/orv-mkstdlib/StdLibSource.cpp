#include "StdLibSource.h"

#include <cctype>
#include <sstream>

namespace stdlib {

namespace {

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return s.substr(a, b - a);
}

bool StartsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

// Splits "code (* comment *)" at the comment that ends the line.
void SplitComment(const std::string& line, std::string& code, std::string& comment) {
  const std::size_t open = line.find("(*");
  if (open == std::string::npos) {
    code = Trim(line);
    comment.clear();
    return;
  }
  code = Trim(line.substr(0, open));
  const std::size_t close = line.find("*)", open + 2);
  comment = Trim(line.substr(open + 2, close == std::string::npos ? std::string::npos : close - open - 2));
}

std::vector<std::string> Split(const std::string& s, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(s);
  while (std::getline(in, part, separator)) parts.push_back(Trim(part));
  return parts;
}

// "a, b : TYPE := init" into one variable per name.
bool ReadDeclaration(const std::string& code, const std::string& scope, const std::string& comment,
                     std::vector<Parameter>& out) {
  const std::size_t colon = code.find(':');
  if (colon == std::string::npos) return false;
  std::string type = Trim(code.substr(colon + 1)), initial;
  if (const std::size_t assign = code.find(":=", colon); assign != std::string::npos && assign == colon) return false;
  if (const std::size_t assign = type.find(":="); assign != std::string::npos) {
    initial = Trim(type.substr(assign + 2));
    type = Trim(type.substr(0, assign));
  }
  if (type.empty()) return false;
  for (const std::string& name : Split(code.substr(0, colon), ',')) {
    if (name.empty()) return false;
    out.push_back({name, type, scope, initial, comment});
  }
  return true;
}

std::string Where(int line) { return "line " + std::to_string(line) + ": "; }

}  // namespace

bool ReadFunctions(const std::string& text, Source& out, std::string& error) {
  std::istringstream in(text);
  std::string line, group = "Functions";
  bool inComment = false;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string trimmed = Trim(line);
    if (inComment) {
      inComment = trimmed.find("*)") == std::string::npos;
      continue;
    }
    if (trimmed.empty()) continue;
    if (StartsWith(trimmed, "(*")) {
      const std::size_t close = trimmed.find("*)");
      if (close == std::string::npos)
        inComment = true;
      else if (close + 2 == trimmed.size() && trimmed.find('\n') == std::string::npos)
        group = Trim(trimmed.substr(2, close - 2));  // a one-line comment names the group below it
      continue;
    }
    std::string code, comment;
    SplitComment(trimmed, code, comment);
    if (code.empty() || code.back() != ';') {
      error = Where(number) + "a declaration ends with ';'";
      return false;
    }
    code.pop_back();
    if (StartsWith(code, "CONVERSIONS ")) {
      std::vector<std::string> types;
      std::istringstream words(code.substr(12));
      for (std::string w; words >> w;) types.push_back(w);
      for (const std::string& from : types)
        for (const std::string& to : types)
          if (from != to)
            out.functions.push_back({from + "_TO_" + to, group, from + " to " + to, to,
                                     {{"IN", from, "VAR_INPUT", "", ""}}, ""});
      continue;
    }
    if (!StartsWith(code, "FUNCTION ")) {
      error = Where(number) + "FUNCTION or CONVERSIONS expected";
      return false;
    }
    const std::size_t open = code.find('('), close = code.rfind(')');
    const std::size_t colon = close == std::string::npos ? std::string::npos : code.find(':', close);
    if (open == std::string::npos || close == std::string::npos || close < open || colon == std::string::npos) {
      error = Where(number) + "FUNCTION name(inputs) : type; expected";
      return false;
    }
    Pou f;
    f.name = Trim(code.substr(9, open - 9));
    f.group = group;
    f.description = comment;
    f.resultType = Trim(code.substr(colon + 1));
    std::string inputs = Trim(code.substr(open + 1, close - open - 1));
    // "; ..." after the last input: the function is extensible, the last
    // input repeats.
    if (inputs.size() >= 3 && inputs.compare(inputs.size() - 3, 3, "...") == 0) {
      inputs = Trim(inputs.substr(0, inputs.size() - 3));
      if (inputs.empty() || inputs.back() != ';') {
        error = Where(number) + "'...' follows the last input and a ';'";
        return false;
      }
      inputs.pop_back();
      f.extensible = true;
    }
    if (!inputs.empty())
      for (const std::string& declaration : Split(inputs, ';'))
        if (!ReadDeclaration(declaration, "VAR_INPUT", "", f.variables)) {
          error = Where(number) + "input '" + declaration + "' is no name : type";
          return false;
        }
    if (f.name.empty() || f.resultType.empty()) {
      error = Where(number) + "a function has a name and a result type";
      return false;
    }
    out.functions.push_back(std::move(f));
  }
  return true;
}

bool ReadBlocks(const std::string& text, Source& out, std::string& error) {
  std::istringstream in(text);
  std::string line, scope;
  bool inComment = false;
  Pou* block = nullptr;
  bool inBody = false;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string trimmed = Trim(line);
    if (!block) {
      if (inComment) {
        inComment = trimmed.find("*)") == std::string::npos;
        continue;
      }
      if (trimmed.empty()) continue;
      if (StartsWith(trimmed, "(*")) {
        inComment = trimmed.find("*)") == std::string::npos;
        continue;
      }
      std::string code, comment;
      SplitComment(trimmed, code, comment);
      if (!StartsWith(code, "FUNCTION_BLOCK ")) {
        error = Where(number) + "FUNCTION_BLOCK expected";
        return false;
      }
      out.blocks.push_back({Trim(code.substr(15)), "Function blocks", comment, "", {}, ""});
      block = &out.blocks.back();
      inBody = false;
      scope.clear();
      continue;
    }
    if (trimmed == "END_FUNCTION_BLOCK") {
      block = nullptr;
      continue;
    }
    if (!inBody) {
      if (trimmed == "VAR_INPUT" || trimmed == "VAR_OUTPUT" || trimmed == "VAR_IN_OUT" || trimmed == "VAR" ||
          trimmed == "VAR_TEMP") {
        scope = trimmed;
        continue;
      }
      if (trimmed == "END_VAR") {
        scope.clear();
        continue;
      }
      if (!scope.empty()) {
        std::string code, comment;
        SplitComment(trimmed, code, comment);
        if (code.empty() || code.back() != ';' || !ReadDeclaration(code.substr(0, code.size() - 1), scope, comment,
                                                                   block->variables)) {
          error = Where(number) + "name : type; expected";
          return false;
        }
        continue;
      }
      inBody = true;
    }
    block->body += line + "\r\n";
  }
  if (block) {
    error = "END_FUNCTION_BLOCK missing after " + block->name;
    return false;
  }
  return true;
}

}  // namespace stdlib
