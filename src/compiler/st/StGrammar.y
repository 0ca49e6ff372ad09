// The ST body grammar: statements and expressions of one POU body. The
// actions build the syntax tree through the driver's node arena and record
// every syntax error as an ast::Error with its message id.
%require "3.7.6"
%language "c++"
%skeleton "./StGrammarSkeleton.m4"
%defines
%define api.namespace {stparser}
%define api.parser.class {Parser}
%define api.value.type variant
%define api.token.constructor
%define api.location.type {ast::location}
%define lr.default-reduction accepting
%locations
%param {ParserDriver& driver}
%expect 268

%code requires {
#include "compiler/st/ast/AstNode.h"
#include <cstring>
#include <string>
#include <string_view>
namespace stparser {
class ParserDriver;
// The skeleton moves semantic values as plain bytes (see
// StGrammarSkeleton.m4); this is the widest of them.
struct FlatValue {
  const void* first = nullptr;
  std::size_t second = 0;
};
template <class Value>
inline void CopyFlatValue(Value& to, const Value& from) {
  // memmove: a symbol may be moved onto itself.
  std::memmove(static_cast<void*>(&to), static_cast<const void*>(&from), sizeof(Value));
}
}  // namespace stparser
}

%code {
#include "compiler/st/ParserDriver.h"
#include "compiler/st/StParserMessages.h"
#include "compiler/st/Tokenizer.h"

#include <algorithm>
#include <type_traits>

// A value type that needs its constructor, destructor or its own move would
// be corrupted by the byte copies of the skeleton.
static_assert(std::is_trivially_copyable_v<std::string_view> && std::is_trivially_destructible_v<std::string_view>);
static_assert(sizeof(stparser::FlatValue) >= sizeof(std::string_view) &&
              sizeof(stparser::FlatValue) >= sizeof(ast::AstNode*));
static_assert(sizeof(stparser::Parser::value_type) == sizeof(stparser::FlatValue));

namespace stparser {
// Straight to the scanner: the parser asks for a token about ten times a line.
static Parser::symbol_type yylex(ParserDriver& driver) { return driver.Scanner().Lex(); }
}

#define MAKE(T, ...) driver.Nodes().Make<ast::T>(__VA_ARGS__)
}

%token END_OF_INPUT 0
%token END_OF_TEXT 1
%token YYUNDEF 257
%token <std::string_view>
  IDENTIFIER 258
  DATE_TIME_LITERAL 259
  DURATION_LITERAL 260
  BOOLEAN_LITERAL 261
  TYPED_INTEGER_LITERAL 262
  TYPED_SIGNED_INTEGER_LITERAL 263
  TYPED_BIN_LITERAL 264
  TYPED_OCT_LITERAL 265
  TYPED_HEX_LITERAL 266
  INTEGER_LITERAL 267
  SIGNED_INTEGER_LITERAL 268
  BIN_LITERAL 269
  OCT_LITERAL 270
  HEX_LITERAL 271
  REAL_LITERAL 272
  STRING_LITERAL 273
  CHAR_LITERAL 274
  COMMENT 275
  INVALID_CHARACTER 276
  OR 277
  XOR 278
  AND 279
  AMPERSAND 280
  PLUS 281
  MINUS 282
  STAR 283
  SLASH 284
  MOD 285
  POWER 286
  EQUAL 287
  NOT_EQUAL 288
  LESS 289
  LESS_EQUAL 290
  GREATER 291
  GREATER_EQUAL 292
  NOT 293
  SEMICOLON 294
  COLON 295
  COMMA 296
  DOT 297
  LEFT_PAREN 298
  RIGHT_PAREN 299
  LEFT_BRACKET 300
  RIGHT_BRACKET 301
  ASSIGN 302
  ARROW 303
  DOT_DOT 304
  IF 305
  THEN 306
  ELSE 307
  ELSIF 308
  END_IF 309
  CASE 310
  OF 311
  END_CASE 312
  WHILE 313
  DO 314
  END_WHILE 315
  REPEAT 316
  UNTIL 317
  END_REPEAT 318
  FOR 319
  TO 320
  BY 321
  END_FOR 322
  RETURN 323
  EXIT 324
  CONTINUE 325
%token TOKEN_326 326 TOKEN_327 327 TOKEN_328 328 TOKEN_329 329
// A name that begins a CASE element (the scanner tells it by the ':' or ','
// after it where a statement may begin), and an enumerated value with its
// type, Mode#Idle.
%token <std::string_view> LABEL_NAME 330 QUALIFIED_ENUM 331

%left OR
%left XOR
%left AND AMPERSAND
%left EQUAL NOT_EQUAL
%left LESS LESS_EQUAL GREATER GREATER_EQUAL
%left PLUS MINUS
%left STAR SLASH MOD
%left POWER
%precedence NOT

%type <ast::NodeList*> statement_list statement_block statement_sequence
%type <ast::AstNode*> statement simple_statement if_statement if_tail end_if case_statement end_case
%type <ast::NodeList*> case_elements case_labels more_case_labels label_arguments
%type <ast::AstNode*> case_label more_case_label label_first label_value label_name label_argument
%type <ast::AstNode*> while_statement end_while repeat_statement end_repeat
%type <ast::AstNode*> for_statement end_for for_control expression call callee
%type <ast::NodeList*> parameter_list parameter_prefix
%type <ast::AstNode*> parameter assignment_target variable_path
%type <ast::NodeList*> index_list
%type <ast::AstNode*> constant numeric_literal identifier

%start code_body

%%

code_body
  : statement_list END_OF_TEXT  { driver.SetRoot($1); }
  | statement_list              { driver.SetRoot($1); }
  ;

statement_list
  : statement_block  { $$ = $1; }
  | %empty           { $$ = MAKE(NodeList, @$); }
  ;

statement_block
  : statement_sequence  { $$ = $1; }
  ;

// The empty statement leaves nothing in the list.
statement_sequence
  : statement                     { $$ = $1 ? MAKE(NodeList, @$, $1) : MAKE(NodeList, @$); }
  | statement_sequence statement  { $$ = $2 ? $1->Append($2) : $1; }
  ;

statement
  : simple_statement SEMICOLON  { $$ = $1; }
  | simple_statement            { $$ = $1; driver.AddError(@1, kMsgMissingSemicolon, true); }
  | if_statement                { $$ = $1; }
  | case_statement              { $$ = $1; }
  | for_statement               { $$ = $1; }
  | while_statement             { $$ = $1; }
  | repeat_statement            { $$ = $1; }
  | SEMICOLON                   { $$ = nullptr; }
  | error SEMICOLON             { $$ = driver.AddError(@1, kMsgInvalidStatement, false); }
  ;

simple_statement
  : assignment_target ASSIGN expression  { $$ = MAKE(Attribution, @$, $1, $3); }
  | call                                 { $$ = $1; }
  | RETURN                               { $$ = MAKE(WordStatement, @$, ast::WordStatement::Return); }
  | CONTINUE                             { $$ = MAKE(WordStatement, @$, ast::WordStatement::Continue); }
  | EXIT                                 { $$ = MAKE(WordStatement, @$, ast::WordStatement::Exit); }
  | COMMENT                              { $$ = MAKE(Comment, @$, AnsiString($1)); }
  ;

if_statement
  : IF expression THEN statement_list if_tail  { $$ = MAKE(Conditional, @$, $2, $4, $5); }
  ;

if_tail
  : ELSIF expression THEN statement_list if_tail  { $$ = MAKE(Conditional, @$, $2, $4, $5); }
  | ELSE statement_list end_if                    { $$ = $3 ? $2->Append($3) : $2; }
  | end_if                                        { $$ = $1; }
  ;

end_if
  : END_IF SEMICOLON  { $$ = nullptr; }
  | END_IF            { $$ = driver.AddError(@$, kMsgMissingSemicolon, false); }
  | %empty            { $$ = driver.AddError(@$, kMsgMissingEndIf, false); }
  ;

case_statement
  : CASE expression OF case_elements ELSE statement_list end_case
      {
        // The right-recursive branches arrive last first.
        std::reverse($4->children.begin(), $4->children.end());
        $4->Append(MAKE(Case, @6, nullptr, $6));
        $$ = MAKE(Switch, @$, $2, $4);
      }
  | CASE expression OF case_elements end_case
      {
        std::reverse($4->children.begin(), $4->children.end());
        $$ = MAKE(Switch, @$, $2, $4);
      }
  ;

end_case
  : END_CASE SEMICOLON  { $$ = nullptr; }
  | END_CASE            { $$ = driver.AddError(@$, kMsgMissingSemicolon, true); }
  | %empty              { $$ = driver.AddError(@$, kMsgMissingEndCase, true); }
  ;

case_elements
  : case_labels COLON statement_list case_elements
      {
        std::reverse($1->children.begin(), $1->children.end());
        $$ = $4->Append(MAKE(Case, @1, $1, $3));
      }
  | case_labels COLON statement_list
      {
        std::reverse($1->children.begin(), $1->children.end());
        $$ = MAKE(NodeList, @$, MAKE(Case, @$, $1, $3));
      }
  ;

case_labels
  : case_label COMMA more_case_labels  { $$ = $3->Append($1); }
  | case_label                         { $$ = MAKE(NodeList, @$, $1); }
  ;

// After a comma no statement can begin, so a label there may be any name.
more_case_labels
  : more_case_label COMMA more_case_labels  { $$ = $3->Append($1); }
  | more_case_label                         { $$ = driver.MakeLabelList(@$, $1); }
  ;

more_case_label
  : label_value DOT_DOT label_value  { $$ = MAKE(Subrange, @$, $1, $3); }
  | label_value                      { $$ = $1; }
  ;

// A range's ends are values as a single label's are (kLo..kHi, k + 1..2 * k).
case_label
  : label_first DOT_DOT label_value  { $$ = MAKE(Subrange, @$, $1, $3); }
  | label_first                      { $$ = $1; }
  ;

// A label's value: literals and named constants under the arithmetic
// operators and the standard functions that are those operators, which the
// build folds. Where a statement could begin, the scanner gives a name
// before ':', ',' or '..' as a label's, and one before an operator no
// statement takes is a label's by the operator, a call's name so by what
// follows its parentheses; a label there begins with no parenthesis, which
// would be a call's.
// A '-' after a statement that lacks its ';' continues the statement's
// expression rather than begin a label (conflicts %expect counts).
label_first
  : label_first PLUS label_value   { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | label_first MINUS label_value  { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | label_first STAR label_value   { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | label_first SLASH label_value  { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | label_first MOD label_value    { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | label_first POWER label_value  { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | MINUS label_value %prec NOT    { $$ = driver.MakeOperation(@$, $1, $2, nullptr); }
  | constant                       { $$ = $1; }
  | label_name                     { $$ = $1; }
  | label_name DOT identifier      { $$ = driver.MakeQualifiedLabel(@$, $1, $3); }
  | label_name DOT QUALIFIED_ENUM  { $$ = driver.MakeLibraryEnum(@$, $1, @3, $3); }
  /* A standard function that is an operator, as its operator (ADD(k, 1):);
     the scanner gives its name as a label's by what follows the call. */
  | label_name LEFT_PAREN label_arguments RIGHT_PAREN  { $$ = MAKE(Call, @$, $1, $3); }
  ;

label_arguments
  : label_argument                        { $$ = MAKE(ParameterList, @$, $1); }
  | label_arguments COMMA label_argument  { $$ = $1->Append($3); }
  ;

label_argument
  : label_value                     { $$ = $1; }
  | identifier ASSIGN label_value   { $$ = MAKE(ParameterAssign, @$, $1, $3, true); }
  ;

label_name
  : LABEL_NAME  { $$ = driver.MakeLabelName(@$, $1); }
  ;

label_value
  : label_value PLUS label_value   { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | label_value MINUS label_value  { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | label_value STAR label_value   { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | label_value SLASH label_value  { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | label_value MOD label_value    { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | label_value POWER label_value  { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | MINUS label_value %prec NOT    { $$ = driver.MakeOperation(@$, $1, $2, nullptr); }
  | LEFT_PAREN label_value RIGHT_PAREN
      {
        if ($2) $2->inParentheses = true;
        $$ = $2;
      }
  | constant                       { $$ = $1; }
  | identifier                     { $$ = $1; }
  | label_name                     { $$ = $1; }
  | identifier LEFT_PAREN label_arguments RIGHT_PAREN  { $$ = MAKE(Call, @$, $1, $3); }
  | label_name LEFT_PAREN label_arguments RIGHT_PAREN  { $$ = MAKE(Call, @$, $1, $3); }
  | MOD LEFT_PAREN label_arguments RIGHT_PAREN
      { $$ = MAKE(Call, @$, MAKE(Identifier, @1, UpperAscii(AnsiString($1))), $3); }
  /* A library's value by its namespace (Drv.Idle, Drv.Mode#Idle). */
  | identifier DOT identifier      { $$ = driver.MakeQualifiedLabel(@$, $1, $3); }
  | identifier DOT QUALIFIED_ENUM  { $$ = driver.MakeLibraryEnum(@$, $1, @3, $3); }
  | label_name DOT identifier      { $$ = driver.MakeQualifiedLabel(@$, $1, $3); }
  | label_name DOT QUALIFIED_ENUM  { $$ = driver.MakeLibraryEnum(@$, $1, @3, $3); }
  ;

while_statement
  : WHILE expression DO statement_list end_while  { $$ = MAKE(Loop, @$, $2, $4, true); }
  ;

end_while
  : END_WHILE SEMICOLON  { $$ = nullptr; }
  | END_WHILE            { $$ = driver.AddError(@$, kMsgMissingSemicolon, true); }
  | %empty               { $$ = driver.AddError(@$, kMsgMissingEndWhile, true); }
  ;

repeat_statement
  : REPEAT statement_list UNTIL expression end_repeat  { $$ = MAKE(Loop, @$, $4, $2, false); }
  ;

end_repeat
  : END_REPEAT SEMICOLON  { $$ = nullptr; }
  | END_REPEAT            { $$ = driver.AddError(@$, kMsgMissingSemicolon, true); }
  | %empty                { $$ = driver.AddError(@$, kMsgMissingEndRepeat, true); }
  ;

for_statement
  : FOR for_control DO statement_list end_for  { $$ = MAKE(Loop, @$, $2, $4, true); }
  ;

end_for
  : END_FOR SEMICOLON  { $$ = nullptr; }
  | END_FOR            { $$ = driver.AddError(@$, kMsgMissingSemicolon, true); }
  | %empty             { $$ = driver.AddError(@$, kMsgMissingEndFor, true); }
  ;

for_control
  : variable_path ASSIGN expression TO expression BY expression
      { $$ = MAKE(LoopControl, @$, $1, $3, $5, $7); }
  | variable_path ASSIGN expression TO expression
      { $$ = MAKE(LoopControl, @$, $1, $3, $5, nullptr); }
  ;

expression
  : expression OR expression             { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression XOR expression            { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression AND expression            { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression AMPERSAND expression      { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression EQUAL expression          { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression NOT_EQUAL expression      { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression LESS expression           { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression GREATER expression        { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression LESS_EQUAL expression     { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression GREATER_EQUAL expression  { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression PLUS expression           { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression MINUS expression          { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression STAR expression           { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression SLASH expression          { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression MOD expression            { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | expression POWER expression          { $$ = driver.MakeOperation(@$, $2, $1, $3); }
  | PLUS expression %prec NOT            { $$ = driver.MakeOperation(@$, $1, $2, nullptr); }
  | MINUS expression %prec NOT           { $$ = driver.MakeOperation(@$, $1, $2, nullptr); }
  | NOT expression                       { $$ = driver.MakeOperation(@$, $1, $2, nullptr); }
  | constant                             { $$ = $1; }
  | variable_path                        { $$ = $1; }
  /* A library's enumerated value by its namespace and type (Drv.Mode#Idle). */
  | variable_path DOT QUALIFIED_ENUM     { $$ = driver.MakeLibraryEnum(@$, $1, @3, $3); }
  | call                                 { $$ = $1; }
  | LEFT_PAREN expression RIGHT_PAREN
      {
        if ($2) $2->inParentheses = true;
        $$ = $2;
      }
  | LEFT_PAREN expression
      {
        auto* missing = MAKE(Error, driver.EndLocation(@2), kMsgMissingParenthesis, false);
        $$ = driver.AppendError(missing);
      }
  | error  { $$ = driver.AddError(@1, kMsgInvalidExpression, false); }
  ;

call
  : callee LEFT_PAREN parameter_list RIGHT_PAREN  { $$ = MAKE(Call, @$, $1, $3); }
  | callee LEFT_PAREN parameter_list
      {
        driver.AddError(driver.EndLocation(@3), kMsgMissingCallParenthesis, true);
        $$ = MAKE(Call, @$, $1, $3);
      }
  ;

callee
  : variable_path  { $$ = $1; }
  | MOD            { $$ = MAKE(Identifier, @$, UpperAscii(AnsiString($1))); }
  | AND            { $$ = MAKE(Identifier, @$, UpperAscii(AnsiString($1))); }
  | OR             { $$ = MAKE(Identifier, @$, UpperAscii(AnsiString($1))); }
  | XOR            { $$ = MAKE(Identifier, @$, UpperAscii(AnsiString($1))); }
  ;

parameter_list
  : parameter_prefix parameter  { $$ = $1->Append($2); }
  | parameter                   { $$ = MAKE(ParameterList, @$, $1); }
  | %empty                      { $$ = MAKE(ParameterList, @$); }
  ;

parameter_prefix
  : parameter COMMA                   { $$ = MAKE(ParameterList, @$, $1); }
  | parameter_prefix parameter COMMA  { $$ = $1->Append($2); }
  ;

parameter
  : expression                        { $$ = $1; }
  | identifier ASSIGN expression      { $$ = MAKE(ParameterAssign, @$, $1, $3, true); }
  /* Any expression, so that the binding refuses what is no variable by name (38484);
     its operators shift, as after ASSIGN (the conflicts %expect counts). */
  | identifier ARROW expression       { $$ = MAKE(ParameterAssign, @$, $1, $3, false); }
  ;

assignment_target
  : variable_path  { $$ = $1; }
  ;

variable_path
  : identifier                                          { $$ = $1; }
  | variable_path LEFT_BRACKET index_list RIGHT_BRACKET  { $$ = driver.MakeIndexAccess(@$, $1, $3); }
  | variable_path DOT identifier                         { $$ = MAKE(FieldAccess, @$, $1, $3); }
  ;

index_list
  : expression                   { $$ = MAKE(NodeList, @$, $1); }
  | index_list COMMA expression  { $$ = $1->Append($3); }
  ;

constant
  : BOOLEAN_LITERAL    { $$ = driver.MakeBoolean(@$, $1); }
  | numeric_literal    { $$ = $1; }
  | DURATION_LITERAL   { $$ = driver.MakeDateTime(@$, $1); }
  | DATE_TIME_LITERAL  { $$ = driver.MakeDateTime(@$, $1); }
  | STRING_LITERAL     { $$ = driver.MakeString(@$, $1); }
  | CHAR_LITERAL       { $$ = driver.MakeChar(@$, $1); }
  | QUALIFIED_ENUM     { $$ = driver.MakeQualifiedEnum(@$, $1); }
  ;

numeric_literal
  : INTEGER_LITERAL               { $$ = driver.MakeInteger(@$, $1, false, 10, false); }
  | SIGNED_INTEGER_LITERAL        { $$ = driver.MakeInteger(@$, $1, false, 10, true); }
  | BIN_LITERAL                   { $$ = driver.MakeInteger(@$, $1, false, 2, false); }
  | OCT_LITERAL                   { $$ = driver.MakeInteger(@$, $1, false, 8, false); }
  | HEX_LITERAL                   { $$ = driver.MakeInteger(@$, $1, false, 16, false); }
  | TYPED_INTEGER_LITERAL         { $$ = driver.MakeInteger(@$, $1, true, 10, false); }
  | TYPED_SIGNED_INTEGER_LITERAL  { $$ = driver.MakeInteger(@$, $1, true, 10, true); }
  | TYPED_BIN_LITERAL             { $$ = driver.MakeInteger(@$, $1, true, 2, false); }
  | TYPED_OCT_LITERAL             { $$ = driver.MakeInteger(@$, $1, true, 8, false); }
  | TYPED_HEX_LITERAL             { $$ = driver.MakeInteger(@$, $1, true, 16, false); }
  | REAL_LITERAL                  { $$ = driver.MakeReal(@$, $1); }
  ;

identifier
  : IDENTIFIER  { $$ = MAKE(Identifier, @$, $1); }
  ;

%%

namespace stparser {

// Syntax errors reach the user through the error rules; the engine's own
// report only remembers where the last one began.
void Parser::error(const location_type& where, const std::string&) { driver.NoteSyntaxError(where); }

}  // namespace stparser
