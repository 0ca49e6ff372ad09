// orv-libnames --out <file.inc> <dump>...
//
// Each dump is a C preprocessor's output for the run-time library's header:
// its macro definitions (-dM) or its preprocessed text (-E -P). Writes, as
// the lines of a C++ array initialiser, sorted and each once, every name
// those give at file scope: the build's own names made of a project's names
// ("__INIT_" and a type's, a program's data object) must meet none of them,
// and those a user name could be spelled as in the generated C (upper case,
// as the build spells every name of a project, and a valid IEC identifier)
// are refused as names.
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

bool IdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentifierChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The names of "#define NAME" lines.
void ReadMacros(const std::string& text, std::set<std::string>& names) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    const std::string head = "#define ";
    if (line.rfind(head, 0) != 0) continue;
    std::size_t end = head.size();
    while (end < line.size() && IdentifierChar(line[end])) ++end;
    names.insert(line.substr(head.size(), end - head.size()));
  }
}

// The identifiers of preprocessed text outside every brace and parenthesis
// (declared names, types, tags), and the enumerators of enumerations there.
void ReadDeclarations(const std::string& text, std::set<std::string>& names) {
  int braces = 0, parens = 0;
  std::vector<bool> enumBraces;  // per open brace: an enumeration's body
  bool enumPending = false;      // "enum" seen, its body not yet open
  char previous = 0;             // the last punctuation met
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      previous = 0;
      continue;
    }
    if (c == '#') {  // a line the preprocessor left (a pragma)
      while (i < text.size() && text[i] != '\n') ++i;
      continue;
    }
    if (IdentifierStart(c)) {
      std::size_t end = i;
      while (end < text.size() && IdentifierChar(text[end])) ++end;
      const std::string word = text.substr(i, end - i);
      i = end;
      if (word == "enum") {
        enumPending = true;
        continue;
      }
      const bool inEnum = braces > 0 && enumBraces.back() && parens == 0;
      if ((braces == 0 && parens == 0) || (inEnum && (previous == '{' || previous == ','))) names.insert(word);
      previous = 0;
      continue;
    }
    if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < text.size() && (IdentifierChar(text[i]) || text[i] == '.')) ++i;
      previous = 0;
      continue;
    }
    if (c == '{') {
      ++braces;
      enumBraces.push_back(enumPending);
      enumPending = false;
    } else if (c == '}') {
      if (braces > 0) {
        --braces;
        enumBraces.pop_back();
      }
    } else if (c == '(') {
      ++parens;
    } else if (c == ')') {
      if (parens > 0) --parens;
    } else if (c == ';') {
      enumPending = false;
    }
    if (!std::isspace(static_cast<unsigned char>(c))) previous = c;
    ++i;
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string out;
  std::vector<std::string> dumps;
  const char* const usage = "usage: orv-libnames --out <file.inc> <preprocessor dump>...\n";
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--out") {
      // An empty or blank name (a build's unset variable) would be a file
      // called so in the current folder.
      if (const std::string why = ToolOptionValueProblem(arg, i + 1 < argc ? argv[i + 1] : nullptr, "-"); !why.empty()) {
        std::cerr << "orv-libnames: " << why << "\n" << usage;
        return 2;
      }
      out = argv[++i];
    } else if (arg.size() > 1 && arg[0] == '-') {
      std::cerr << "orv-libnames: unknown option " << QuotedForDisplay(arg) << "\n" << usage;
      return 2;
    } else {
      dumps.push_back(arg);
    }
  }
  if (out.empty() || dumps.empty()) {
    std::cerr << usage;
    return 2;
  }
  std::set<std::string> names;
  for (const std::string& path : dumps) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      std::cerr << "orv-libnames: cannot read " << path << "\n";
      return 1;
    }
    std::stringstream text;
    text << in.rdbuf();
    const std::string t = text.str();
    if (t.rfind("#define ", 0) == 0) ReadMacros(t, names);
    else ReadDeclarations(t, names);
  }
  std::ostringstream list;
  list << "// Written by orv-libnames from the run-time library's headers.\n";
  for (const std::string& name : names)
    if (!name.empty() && IdentifierStart(name[0])) list << "\"" << name << "\",\n";
  // A list cut short would let the build's check pass names it should refuse:
  // written whole through the program's one replacing writer, which never
  // writes through a link nor waits on a FIFO planted at the name.
  AnsiString held;
  try {
    held = HeldOsPath(out, "--out");
  } catch (const std::exception& e) {
    std::cerr << "orv-libnames: " << e.what() << "\n";
    return 2;
  }
  const std::string text = list.str();
  if (ReplaceFileContents(held, text.data(), text.size()) != TReplaceError::None) {
    std::cerr << "orv-libnames: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}
