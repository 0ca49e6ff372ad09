// Shared helpers of the ST front-end tests: token lists and a compact text
// form of small syntax trees.
#pragma once

#include "compiler/st/ParserDriver.h"
#include "compiler/st/Tokenizer.h"
#include "compiler/st/ast/AstNode.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace stfront {

struct ScannedToken {
  std::string kind;
  std::string text;
  ast::location location;
};

// Token kind names by internal number.
inline std::string KindName(stparser::Parser::symbol_kind_type kind) {
  static const char* const names[] = {
    "END_OF_INPUT",
    "error",
    "UNDEFINED_TOKEN",
    "END_OF_TEXT",
    "IDENTIFIER",
    "DATE_TIME_LITERAL",
    "DURATION_LITERAL",
    "BOOLEAN_LITERAL",
    "TYPED_INTEGER_LITERAL",
    "TYPED_SIGNED_INTEGER_LITERAL",
    "TYPED_BIN_LITERAL",
    "TYPED_OCT_LITERAL",
    "TYPED_HEX_LITERAL",
    "INTEGER_LITERAL",
    "SIGNED_INTEGER_LITERAL",
    "BIN_LITERAL",
    "OCT_LITERAL",
    "HEX_LITERAL",
    "REAL_LITERAL",
    "STRING_LITERAL",
    "CHAR_LITERAL",
    "COMMENT",
    "INVALID_CHARACTER",
    "OR",
    "XOR",
    "AND",
    "AMPERSAND",
    "PLUS",
    "MINUS",
    "STAR",
    "SLASH",
    "MOD",
    "POWER",
    "EQUAL",
    "NOT_EQUAL",
    "LESS",
    "LESS_EQUAL",
    "GREATER",
    "GREATER_EQUAL",
    "NOT",
    "SEMICOLON",
    "COLON",
    "COMMA",
    "DOT",
    "LEFT_PAREN",
    "RIGHT_PAREN",
    "LEFT_BRACKET",
    "RIGHT_BRACKET",
    "ASSIGN",
    "ARROW",
    "DOT_DOT",
    "IF",
    "THEN",
    "ELSE",
    "ELSIF",
    "END_IF",
    "CASE",
    "OF",
    "END_CASE",
    "WHILE",
    "DO",
    "END_WHILE",
    "REPEAT",
    "UNTIL",
    "END_REPEAT",
    "FOR",
    "TO",
    "BY",
    "END_FOR",
    "RETURN",
    "EXIT",
    "CONTINUE"};
  const auto k = static_cast<std::size_t>(kind);
  return k < std::size(names) ? names[k] : "TOKEN_" + std::to_string(k + 254);
}

inline std::vector<ScannedToken> ScanAll(stparser::ParserDriver& driver, const std::string& text) {
  stparser::Tokenizer tokenizer(driver, text);
  std::vector<ScannedToken> tokens;
  for (;;) {
    auto token = tokenizer.Lex();
    ScannedToken t{KindName(token.kind()), "", token.location};
    const auto k = token.kind();
    if (k >= stparser::Parser::symbol_kind::S_IDENTIFIER && k <= stparser::Parser::symbol_kind::S_CONTINUE)
      t.text = std::string(token.value.as<std::string_view>());
    tokens.push_back(t);
    if (k == stparser::Parser::symbol_kind::S_END_OF_TEXT || k == stparser::Parser::symbol_kind::S_YYEOF)
      break;
  }
  return tokens;
}

// "KIND:text KIND:text ..." without the end-of-text token.
inline std::string TokenLine(const std::string& text) {
  stparser::ParserDriver driver("");
  std::string line;
  for (const auto& t : ScanAll(driver, text)) {
    if (t.kind == "END_OF_TEXT") break;
    if (!line.empty()) line += ' ';
    line += t.kind + ":" + t.text;
  }
  return line;
}

// A small tree as text; only for trees a few levels deep.
inline std::string Dump(const ast::AstNode* n) {
  if (!n) return "-";
  auto list = [](const ast::AstNode* l) {
    std::string s = "[";
    for (std::size_t i = 0; i < l->children.size(); ++i) s += (i ? " " : "") + Dump(l->children[i]);
    return s + "]";
  };
  if (auto* e = dynamic_cast<const ast::Error*>(n)) return "E" + std::to_string(e->code);
  if (auto* x = dynamic_cast<const ast::Identifier*>(n)) return x->name;
  if (auto* x = dynamic_cast<const ast::Integer*>(n))
    return x->isSigned ? std::to_string(x->SignedValue()) : std::to_string(x->value);
  if (auto* x = dynamic_cast<const ast::Real*>(n)) {
    char b[64];
    std::snprintf(b, sizeof b, "%gr", x->value);
    return b;
  }
  if (auto* x = dynamic_cast<const ast::Boolean*>(n)) return x->value ? "TRUE" : "FALSE";
  if (auto* x = dynamic_cast<const ast::String*>(n)) return "'" + x->value + "'";
  if (auto* x = dynamic_cast<const ast::Char*>(n)) return "c'" + std::string(1, x->value) + "'";
  if (auto* x = dynamic_cast<const ast::DateTime*>(n)) return "t" + std::to_string(x->value);
  if (dynamic_cast<const ast::NodeList*>(n)) return list(n);
  if (auto* x = dynamic_cast<const ast::Operation*>(n))
    return "(" + x->operatorText + " " + Dump(x->left) + (x->right ? " " + Dump(x->right) : "") + ")";
  if (auto* x = dynamic_cast<const ast::Attribution*>(n)) return "(:= " + Dump(x->target) + " " + Dump(x->value) + ")";
  if (auto* x = dynamic_cast<const ast::Call*>(n)) return "(call " + Dump(x->callee) + " " + Dump(x->arguments) + ")";
  if (auto* x = dynamic_cast<const ast::ParameterAssign*>(n))
    return std::string(x->isInput ? "(in " : "(out ") + Dump(x->name) + " " + Dump(x->value) + ")";
  if (auto* x = dynamic_cast<const ast::FieldAccess*>(n)) return "(. " + Dump(x->base) + " " + Dump(x->field) + ")";
  if (auto* x = dynamic_cast<const ast::IndexAccess*>(n)) return "(idx " + Dump(x->base) + " " + Dump(x->indexes) + ")";
  if (auto* x = dynamic_cast<const ast::Conditional*>(n))
    return "(if " + Dump(x->condition) + " " + Dump(x->thenPart) + " " + Dump(x->elsePart) + ")";
  if (auto* x = dynamic_cast<const ast::LoopControl*>(n))
    return "(ctl " + Dump(x->controlVariable) + " " + Dump(x->initialValue) + " " + Dump(x->finalValue) + " " +
           Dump(x->increment) + ")";
  if (auto* x = dynamic_cast<const ast::Loop*>(n)) {
    const char* word = !x->testFirst ? "(repeat " : dynamic_cast<const ast::LoopControl*>(x->condition) ? "(for " : "(while ";
    return word + Dump(x->condition) + " " + Dump(x->body) + ")";
  }
  if (auto* x = dynamic_cast<const ast::Switch*>(n)) return "(case " + Dump(x->selector) + " " + Dump(x->cases) + ")";
  if (auto* x = dynamic_cast<const ast::Case*>(n))
    return "(" + (x->labels ? Dump(x->labels) : std::string("else")) + " " + Dump(x->body) + ")";
  if (auto* x = dynamic_cast<const ast::Subrange*>(n)) return "(.. " + Dump(x->low) + " " + Dump(x->high) + ")";
  if (auto* x = dynamic_cast<const ast::WordStatement*>(n))
    return x->kind == 0 ? "RETURN" : x->kind == 1 ? "CONTINUE" : "EXIT";
  return "?";
}

struct ParseOutcome {
  std::unique_ptr<stparser::ParserDriver> driver;
  int result = -1;
  std::string tree;     // the root's dump, "-" without a root
  std::string errors;   // "id@line:col-line:col" of the driver's list, detached ones marked 'd'
};

inline std::string ErrorList(const std::vector<ast::Error*>& errors) {
  std::string s;
  for (const ast::Error* e : errors) {
    if (!s.empty()) s += ' ';
    s += std::to_string(e->code) + (e->detached ? "d" : "") + "@" + std::to_string(e->location.begin.line) + ":" +
         std::to_string(e->location.begin.column) + "-" + std::to_string(e->location.end.line) + ":" +
         std::to_string(e->location.end.column);
  }
  return s;
}

inline ParseOutcome ParseText(const std::string& text) {
  ParseOutcome out;
  out.driver = std::make_unique<stparser::ParserDriver>(text);
  out.result = out.driver->Parse();
  out.tree = Dump(out.driver->Root());
  out.errors = ErrorList(out.driver->Errors());
  return out;
}

}  // namespace stfront
