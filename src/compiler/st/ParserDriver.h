// Turns one ST body into its syntax tree. The driver owns the scanner, the
// parser and every node of the parse; the scanner's and the grammar's actions
// record comments, errors and the root through it.
#pragma once

#include "StGrammar.hpp"
#include "compiler/st/ast/AstNode.h"
#include "sys/WinTypes.h"

#include <memory>
#include <string_view>
#include <utility>
#include <vector>

namespace stparser {

class Tokenizer;

class ParserDriver {
 public:
  // Copies the text (any bytes; it is not a stream).
  explicit ParserDriver(const AnsiString& text);
  // A driver of an empty text, to be given its text by Restart.
  ParserDriver() : ParserDriver(AnsiString()) {}
  ~ParserDriver();
  ParserDriver(const ParserDriver&) = delete;
  ParserDriver& operator=(const ParserDriver&) = delete;

  // 0 accepted, 1 abandoned. After 0 the root's `errors` are a copy of
  // Errors(); after 1 a detached 38312 covers the text from the error that
  // could not be recovered to the end. Scanner faults and exhausted memory
  // leave as exceptions.
  int Parse();
  // Drops the tree, the errors and the comments of the last parse and takes
  // `text` in place of the one given, as a driver made for it would: a build
  // parses its bodies one after another in one driver, not each in one made
  // for it and its scanner's and parser's stacks.
  void Restart(const AnsiString& text);
  // Drops the tree, the errors and the comments of the last parse.
  void DropTree() noexcept;

  ast::NodeList* Root() const { return root_; }
  const std::vector<ast::Error*>& Errors() const { return errors_; }
  const std::vector<ast::Comment*>& Comments() const { return comments_; }
  ast::NodeArena& Nodes() { return nodes_; }

  // ---- used by the parser ----
  Tokenizer& Scanner() { return *tokenizer_; }
  void SetRoot(ast::NodeList* root);
  ast::Error* AddError(const ast::location& where, int messageId, bool detached);
  ast::Error* AppendError(ast::Error* error);
  // The last character of a range: same line, one column less (never below 1).
  static ast::location EndLocation(const ast::location& where);
  void NoteSyntaxError(const ast::location& where);
  ast::AstNode* MakeOperation(const ast::location& where, std::string_view op, ast::AstNode* left,
                              ast::AstNode* right);

  // ---- literals: a node, or an ast::Error in its place (not recorded) ----
  ast::AstNode* MakeBoolean(const ast::location& where, std::string_view text);
  ast::AstNode* MakeInteger(const ast::location& where, std::string_view text, bool typed, int base, bool isSigned);
  ast::AstNode* MakeReal(const ast::location& where, std::string_view text);
  ast::AstNode* MakeDateTime(const ast::location& where, std::string_view text);
  ast::AstNode* MakeString(const ast::location& where, std::string_view text);
  ast::AstNode* MakeChar(const ast::location& where, std::string_view text);
  // base[indexes]; a subscript list after another (matrix[x][y]) continues
  // it, as one list (matrix[x, y]) reaches an element of an array of a named
  // array type, its own subscripts first.
  ast::AstNode* MakeIndexAccess(const ast::location& where, ast::AstNode* base, ast::NodeList* indexes);
  // A CASE label's names and the list of the last labels, made here rather
  // than in the parser's actions: those are one function at the inliner's
  // limit, where one more node made in place takes the making of every
  // other node of its kind out of line.
  ast::AstNode* MakeLabelName(const ast::location& where, std::string_view text);
  ast::NodeList* MakeLabelList(const ast::location& where, ast::AstNode* label);
  // Mode#Idle: the type only leads to the value, so the type's name, then the value's.
  ast::AstNode* MakeQualifiedEnum(const ast::location& where, std::string_view text);
  // Drv.Mode#Idle: the library's namespace before the type; `token` is Mode#Idle's.
  ast::AstNode* MakeLibraryEnum(const ast::location& where, ast::AstNode* library, const ast::location& token,
                                std::string_view text);
  // A label's value named by a library's namespace (Drv.Idle).
  ast::AstNode* MakeQualifiedLabel(const ast::location& where, ast::AstNode* library, ast::AstNode* value);

  // ---- used by the scanner ----
  void AddLineComment(const ast::location& where, const AnsiString& text);
  void BeginComment(const ast::location& where);
  void NestComment(const AnsiString& text);
  void AppendComment(const AnsiString& text);
  // True when the outermost block comment closed and became a node.
  bool EndComment(const ast::location& where);
  void UnterminatedComment(const ast::location& where);
  // A kept character (its mark, as the texts hold it) outside a literal and a comment.
  void CharacterOutsideText(const ast::location& where, std::string_view mark);

 private:
  void CloseComment(const ast::location& where);
  // Every integer form, each digit checked for overflow; MakeInteger itself
  // keeps only the frequent plain decimals, so that their call stays small.
  [[gnu::noinline]] ast::AstNode* MakeAnyInteger(const ast::location& where, std::string_view text, bool typed,
                                                 int base, bool isSigned);

  // First, so that the nodes outlive the parser's stack.
  ast::NodeArena nodes_;
  std::unique_ptr<Tokenizer> tokenizer_;
  std::unique_ptr<Parser> parser_;
  int commentDepth_ = 0;
  ast::position commentStart_;
  AnsiString commentText_;
  ast::NodeList* root_ = nullptr;
  std::vector<ast::Error*> errors_;
  std::vector<ast::Comment*> comments_;
  bool sawSyntaxError_ = false;
  ast::location lastSyntaxError_;
};

// Upper-cases a-z only, as names are compared byte for byte.
AnsiString UpperAscii(AnsiString text);
// The text after the last '#', the whole text without one.
AnsiString TextAfterLastHash(const AnsiString& lexeme);
// Before the first '#' and after the last one; the whole text twice without one.
std::pair<AnsiString, AnsiString> SplitTypedLiteral(const AnsiString& lexeme);

}  // namespace stparser
