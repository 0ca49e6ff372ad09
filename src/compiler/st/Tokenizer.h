// The ST scanner over one text held in memory. The rules themselves are
// generated from StScanner.l; this class owns the generated scanner's state
// and the location that every token carries.
#pragma once

#include "StGrammar.hpp"
#include "sys/WinTypes.h"

#include <string>
#include <string_view>

namespace stparser {

class ParserDriver;

class Tokenizer {
 public:
  // Copies the text; the scanner's line counter starts at 1.
  Tokenizer(ParserDriver& owner, const AnsiString& text);
  ~Tokenizer();
  Tokenizer(const Tokenizer&) = delete;
  Tokenizer& operator=(const Tokenizer&) = delete;

  // The next token; END_OF_TEXT once at the end, END_OF_INPUT on every call after.
  // Its text is a view into this tokenizer's copy of the text, valid while it lives.
  Parser::symbol_type Lex();

  void ResetLocation() { location.initialize(nullptr, 1, 1); }
  // Moves the location over the text just matched.
  void AdvanceLocation(const char* text, int length, int lineNumber);
  Parser::symbol_type EndOfInputToken();
  // The matched text with a-z in upper case. Tokens are views into the
  // scanner's own copy of the text, so the case is changed there, in place:
  // no token carries a string of its own.
  static std::string_view UpperText(char* text, int length);
  // Remembers whether a token ends an operand, which decides what a sign
  // directly after it is.
  Parser::symbol_type Note(Parser::symbol_type token);
  void NoteKind(Parser::symbol_kind_type kind) {
    using K = Parser::symbol_kind;
    afterOperand = (kind >= K::S_IDENTIFIER && kind <= K::S_CHAR_LITERAL) || kind == K::S_RIGHT_PAREN ||
                   kind == K::S_RIGHT_BRACKET;
  }

  // Helpers of the rule actions, over the generated scanner's state.
  bool AtEnd(void* scanner) const;
  // Keeps the first `keep` bytes of the match and rescans the rest.
  void GiveBack(void* scanner, int keep);
  // A sign directly after an operand is the operator, not part of a literal.
  Parser::symbol_type SignAsOperator(void* scanner);

  ast::location location;
  ParserDriver& driver;
  int endOfInputCount = 0;
  bool afterOperand = false;

 private:
  void* scanner_ = nullptr;
};

}  // namespace stparser
