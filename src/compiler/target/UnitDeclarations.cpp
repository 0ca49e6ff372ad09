#include "compiler/target/UnitDeclarations.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace {

bool IdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A token of the C text: an identifier, or one character of anything else;
// comments, string and character literals are skipped.
struct TToken {
  std::string_view Text;
  bool Ident = false;
  bool LineStart = false;  // the first of its line
};

std::vector<TToken> Tokens(std::string_view text) {
  std::vector<TToken> tokens;
  bool lineStart = true;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
      while (i < text.size() && text[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
      const std::size_t end = text.find("*/", i + 2);
      i = end == std::string_view::npos ? text.size() : end + 2;
    } else if (c == '"' || c == '\'') {
      for (++i; i < text.size() && text[i] != c; ++i)
        if (text[i] == '\\') ++i;
      ++i;
    } else if (IdentStart(c)) {
      const std::size_t start = i;
      while (i < text.size() && IdentChar(text[i])) ++i;
      tokens.push_back({text.substr(start, i - start), true, lineStart});
      lineStart = false;
    } else if (std::isdigit(static_cast<unsigned char>(c))) {
      while (i < text.size() && (IdentChar(text[i]) || text[i] == '.')) ++i;
      lineStart = false;
    } else {
      tokens.push_back({text.substr(i, 1), false, lineStart});
      lineStart = false;
      ++i;
    }
  }
  return tokens;
}

bool Is(const TToken& t, char c) { return !t.Ident && t.Text.size() == 1 && t.Text[0] == c; }

// Names that declare nothing of the project's.
bool Reserved(std::string_view name) {
  static const std::unordered_set<std::string_view> reserved = {
      "typedef", "struct", "union", "enum", "void", "const", "volatile", "static", "extern", "inline",
      "__attribute__", "packed", "aligned", "define", "include", "ifndef", "ifdef", "endif", "if", "else",
      "char", "short", "int", "long", "unsigned", "signed", "float", "double"};
  return reserved.count(name) != 0;
}

// The identifiers of `text`, each once.
std::vector<std::string> UsedNames(std::string_view text) {
  std::unordered_set<std::string_view> seen;
  std::vector<std::string> names;
  for (const TToken& t : Tokens(text))
    if (t.Ident && seen.insert(t.Text).second) names.emplace_back(t.Text);
  return names;
}

}  // namespace

std::vector<std::string> TUnitDeclarations::DeclaredNames(std::string_view text) {
  const std::vector<TToken> tokens = Tokens(text);
  std::vector<std::string> names;
  const auto declare = [&](std::string_view name) {
    if (Reserved(name)) return;
    names.emplace_back(name);
    // __IEC_X_t is what __DECLARE_VAR(X, ...) pastes together from X.
    if (name.size() > 8 && name.substr(0, 6) == "__IEC_" && name.substr(name.size() - 2) == "_t")
      names.emplace_back(name.substr(6, name.size() - 8));
  };
  int braces = 0, parens = 0;
  // The brace depth of each enum's body being read; -1 outside.
  std::vector<int> enumBodies;
  bool enumNext = false, itemStart = false;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const TToken& t = tokens[i];
    const TToken* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
    if (Is(t, '#') && t.LineStart) {
      // A macro's name follows "#define".
      if (next && next->Text == "define" && i + 2 < tokens.size() && tokens[i + 2].Ident) declare(tokens[i + 2].Text);
      // The rest of the directive's line declares nothing more.
      while (i + 1 < tokens.size() && !tokens[i + 1].LineStart) ++i;
      continue;
    }
    if (t.Ident) {
      if (t.Text == "enum") enumNext = true;
      if ((t.Text == "struct" || t.Text == "enum" || t.Text == "union") && next && next->Ident) declare(next->Text);
      if (!enumBodies.empty() && enumBodies.back() == braces && itemStart) declare(t.Text);
      itemStart = false;
      if (braces == 0 && parens == 0 && next && (Is(*next, '(') || Is(*next, ';') || Is(*next, '[')))
        declare(t.Text);
      continue;
    }
    itemStart = false;
    switch (t.Text[0]) {
      case '{':
        ++braces;
        if (enumNext) {
          enumBodies.push_back(braces);
          itemStart = true;
        }
        enumNext = false;
        break;
      case '}':
        if (!enumBodies.empty() && enumBodies.back() == braces) enumBodies.pop_back();
        --braces;
        break;
      case '(': ++parens; break;
      case ')': --parens; break;
      case ',':
        if (!enumBodies.empty() && enumBodies.back() == braces) itemStart = true;
        break;
      case ';': enumNext = false; break;
      default: break;
    }
  }
  return names;
}

void TUnitDeclarations::Clear() {
  FPieces.clear();
  FDeclaring.clear();
  FHeaderGuard.clear();
}

void TUnitDeclarations::Add(const AnsiString& text, bool always) {
  const std::size_t index = FPieces.size();
  std::vector<std::string> declared = DeclaredNames(text);
  const AnsiString guarded = declared.empty() ? text
                                              : "#ifndef __ORV_DECL_" + declared.front() + "\n#define __ORV_DECL_" +
                                                    declared.front() + "\n" + text + "#endif\n";
  FPieces.push_back({guarded, UsedNames(text), always});
  for (std::string& name : declared) {
    auto& pieces = FDeclaring[std::move(name)];
    if (pieces.empty() || pieces.back() != index) pieces.push_back(index);
  }
}

AnsiString TUnitDeclarations::For(const std::vector<const AnsiString*>& texts) const {
  std::vector<char> needed(FPieces.size(), 0);
  std::vector<std::size_t> work;
  const auto need = [&](std::size_t piece) {
    if (needed[piece]) return;
    needed[piece] = 1;
    work.push_back(piece);
  };
  const auto named = [&](const std::string& name) {
    if (auto it = FDeclaring.find(name); it != FDeclaring.end())
      for (std::size_t piece : it->second) need(piece);
  };
  for (std::size_t i = 0; i < FPieces.size(); ++i)
    if (FPieces[i].Always) need(i);
  for (const AnsiString* text : texts)
    if (text)
      for (const std::string& name : UsedNames(*text)) named(name);
  while (!work.empty()) {
    const std::size_t piece = work.back();
    work.pop_back();
    for (const std::string& name : FPieces[piece].Uses) named(name);
  }
  AnsiString out;
  if (!FHeaderGuard.empty()) out += "#ifndef " + FHeaderGuard + "\n";
  for (std::size_t i = 0; i < FPieces.size(); ++i)
    if (needed[i]) out += FPieces[i].Text;
  if (!FHeaderGuard.empty()) out += "#endif\n";
  return out;
}
