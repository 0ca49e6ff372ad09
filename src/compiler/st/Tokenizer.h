// The ST scanner over one text held in memory. The rules themselves are
// generated from StScanner.l; this class owns the generated scanner's state
// and the location that every token carries.
#pragma once

#include "StGrammar.hpp"
#include "sys/WinTypes.h"

#include <cstdint>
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
  // Scans `text` from its start, as a tokenizer made for it would.
  void Start(const AnsiString& text);

  // The next token; END_OF_TEXT once at the end, END_OF_INPUT on every call after.
  // Its text is a view into this tokenizer's copy of the text, valid while it lives.
  Parser::symbol_type Lex();

  void ResetLocation() { location.initialize(nullptr, 1, 1); }
  // Moves the location over `length` bytes just passed on the current line
  // (a match that holds line feeds is then corrected by Lines).
  void AdvanceLocation(std::uint32_t length) {
    location.begin = location.end;
    location.end.column += length;
    location.end.offset += length;
  }
  // Remembers whether a token ends an operand, which decides what a sign
  // directly after it is.
  Parser::symbol_type Note(Parser::symbol_type token);
  // Also whether a statement may begin after it, where a name followed by
  // ':', ',', '..' or an arithmetic operator can only begin a CASE
  // element's labels.
  void NoteKind(Parser::symbol_kind_type kind) {
    using K = Parser::symbol_kind;
    afterOperand = (kind >= K::S_IDENTIFIER && kind <= K::S_CHAR_LITERAL) || kind == K::S_RIGHT_PAREN ||
                   kind == K::S_RIGHT_BRACKET || kind == K::S_QUALIFIED_ENUM || kind == K::S_LABEL_NAME;
    constexpr std::uint64_t kBeforeStatements =
        std::uint64_t{1} << K::S_SEMICOLON | std::uint64_t{1} << K::S_COLON | std::uint64_t{1} << K::S_THEN |
        std::uint64_t{1} << K::S_ELSE | std::uint64_t{1} << K::S_OF | std::uint64_t{1} << K::S_DO |
        std::uint64_t{1} << K::S_REPEAT;
    static_assert(K::S_REPEAT < 64 && K::S_SEMICOLON < 64 && K::S_COLON < 64);
    beforeStatement = static_cast<unsigned>(kind) < 64 && ((kBeforeStatements >> kind) & 1) != 0;
  }

  ast::location location;
  ParserDriver& driver;
  int endOfInputCount = 0;
  bool afterOperand = false;
  bool beforeStatement = true;

 private:
  // The generated scanning function: the next token from the rules, or a
  // COMMENT once a comment (or a blank run) was passed over.
  Parser::symbol_type Scan();
  // Helpers of the rule actions and of Lex, over the generated scanner's state.
  // A name Lex cut, from `from` to `to`.
  Parser::symbol_type TakeName(char* from, char* to);
  Parser::symbol_type TakeLongName(char* from, char* to);
  // An identifier Lex cut where a statement may begin: a CASE element's
  // first label when a ':' (not ":=") or a ',' follows it.
  Parser::symbol_type TakeIdentifier(char* from, char* to);
  // The next token when the rules must cut it, from `from` on.
  Parser::symbol_type Rest(char* from);
  // Moves the scanner past a token Lex cut itself, of a token or symbol kind.
  template <typename Kind>
  Parser::symbol_type Take(Kind kind, char* from, char* to);
  // The token over the location as it is.
  Parser::symbol_type Made(Parser::token_kind_type token, const char* text, int length);
  Parser::symbol_type Made(Parser::symbol_kind_type kind, const char* text, int length);
  Parser::symbol_type PassedOver();
  // Passes over the blanks from `from` on and moves the location over them.
  char* SkipBlanks(char* from);
  // A match that can hold line feeds moves the location to the line after the last.
  void Lines(const char* text, int length);
  // The same for a match that can only end in one.
  void LastLine(const char* text, int length);
  // A kept character's mark is seven bytes and one column: the columns after
  // those on the last line of `text` (just scanned) move back.
  void KeptCharacters(const char* text, int length);
  Parser::symbol_type EndOfInputToken();
  // The matched text with a-z in upper case. Tokens are views into the
  // scanner's own copy of the text, so the case is changed there, in place:
  // no token carries a string of its own. Reads whole words, so up to 7
  // bytes past the text must be readable (the copy's NULs).
  static std::string_view UpperText(char* text, int length);
  bool AtEnd() const;
  // Keeps the first `keep` bytes of the match and rescans the rest.
  void GiveBack(int keep);

  // The generated scanner's state, under the name its code expects.
  void* yyscanner = nullptr;
  // Where Lex goes on: the generated scanner's position is set from it only
  // when the rules are called.
  char* cursor_ = nullptr;
  // The scanner's own copy of the text, followed by NULs.
  std::string text_;
};

}  // namespace stparser
