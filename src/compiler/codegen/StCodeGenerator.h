// The ST code generator: one object per POU body turns the checked syntax tree
// into the C text of the POU's function. Every emitter takes its node, the
// POU's error list and its own copy of the expected type, and answers a
// GenResult; faults of the ST text become SemanticError records, never
// exceptions or C meant to fail.
#pragma once

#include "compiler/codegen/CodeText.h"
#include "compiler/codegen/ThreadLevel.h"
#include "compiler/codegen/TypeClasses.h"
#include "core/KeyIndex.h"
#include "compiler/iec/IecNames.h"
#include "compiler/iec/symbols/NameKey.h"
#include "compiler/iec/symbols/SemanticCheck.h"
#include "project/SourceLineMark.h"
#include "sys/WinTypes.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace ast {
class AstNode;
class Attribution;
class Boolean;
class Call;
class Case;
class Char;
class Comment;
class Conditional;
class DateTime;
class Duration;
class Error;
class FieldAccess;
class Identifier;
class IndexAccess;
class Integer;
class Loop;
class LoopControl;
class NodeChildren;
class NodeList;
class Operation;
class Real;
class String;
class Switch;
class WordStatement;
}  // namespace ast

class TCustomXItem;
class ScopedSymbolTable;
struct FunctionForm;
namespace constant {
struct Value;
}
class TVarsMan;
struct TVarRecord;
struct TDataTypeMember;

using SemanticErrorList = std::vector<SemanticError>;

// The POU's symbol cache as the generator sees it: the id of the item that
// declares a name (a variable list, a POU, a data type), or 0. Names compare
// without regard to letter case; dotted names and enclosing caches are the
// cache's business.
class ISymbolLookup {
 public:
  virtual ~ISymbolLookup() = default;
  virtual std::int32_t FindSymbol(const AnsiString& name) const = 0;
  // FindSymbol's answer for a name that stands for a type: a variable may
  // carry the name of its type (arr : ARR), and the type is sought past the
  // scopes where the name is a variable's.
  virtual std::int32_t FindTypeSymbol(const AnsiString& name) const { return FindSymbol(name); }
};

// The data types the target firmware supports.
class ITypeSupport {
 public:
  virtual ~ITypeSupport() = default;
  virtual bool SupportsDataType(std::int32_t typeCode) const = 0;
};

// What the generator reads of a FUNCTION item: the IEC code of its result.
class IFunctionResult {
 public:
  virtual ~IFunctionResult() = default;
  virtual std::int32_t GetReturnTypeCode() const = 0;
};

// The IEC code of a FUNCTION item's result, 0 for any other item.
std::int32_t FunctionReturnType(const TCustomXItem* item);

// The widest supported type of each literal family, 0 when the target has
// none of them; a null spec (no target build) supports every type.
std::int32_t WidestSignedIntType(const ITypeSupport* spec);
std::int32_t WidestUnsignedIntType(const ITypeSupport* spec);
std::int32_t WidestRealType(const ITypeSupport* spec);
std::int32_t WidestBitStringType(const ITypeSupport* spec);
// The type a literal has on its own, where nothing around it gives one: its
// prefix's type; for an untyped integer the smallest supported signed type
// that holds its value (the widest unsigned one beyond them); the widest
// supported real; BOOL, TIME, DT or STRING. 0 when the target supports no
// type that fits, -1 for a node that is no literal. A sign written before a
// literal (a unary minus or plus over it) belongs to the literal.
std::int32_t GenericLiteralType(const ast::AstNode* node, const ITypeSupport* spec);
// The value of an integer literal, a sign written before it included; false
// for any other node.
bool IntegerLiteralValue(const ast::AstNode* node, __int128& value);
// The same of a real literal.
bool RealLiteralValue(const ast::AstNode* node, double& value);
// The values of an integer, bit string or BOOL type; false for any other type.
bool IntegerTypeRange(std::int32_t code, __int128& lowest, __int128& highest);
// An operation of integer literals alone (signs, +, -, *, /, MOD and
// parentheses over them) computed exactly: its value, the type of its typed
// literals (0 where none has a prefix), and where an operation computed in
// the type of values [lowest, highest] does not give that value (null
// where it does): the first operation outside the range that a quotient or
// remainder takes, else the whole when its value is outside (a division by
// 0 gives 0, as the run-time library's). False for any other tree, literals
// of two types, or a tree too large to be a constant someone wrote (then
// `tooLarge`, and none of its parts is judged apart either).
struct IntegerConstant {
  __int128 value = 0;
  std::int32_t typedCode = 0;
  const ast::AstNode* outside = nullptr;
  __int128 outsideValue = 0;
  bool tooLarge = false;
};
// A name that stands for an integer constant (a VAR CONSTANT whose start
// value is an integer literal) counts as a literal of its type, its value
// and type given by `names`.
class INamedConstants {
 public:
  virtual bool IntegerConstant(const ast::AstNode* name, __int128& value, std::int32_t& type) const = 0;

 protected:
  ~INamedConstants() = default;
};
bool IntegerConstantValue(const ast::AstNode* node, __int128 lowest, __int128 highest, IntegerConstant& constant,
                          const INamedConstants* names = nullptr);
// Whether an integer literal is a value of the integer, bit-string or BOOL
// type `code`; true for any other node or type.
bool IntegerLiteralFits(const ast::AstNode* node, std::int32_t code);
// An expression's type as TypeMark gives it: the IEC code in the low bits,
// and what literals add to it.
inline constexpr std::int32_t kTypeMarkCode = 0x0FFFFFFF;
// Literals alone, a real among them (the code is 0: they take their place's type).
inline constexpr std::int32_t kRealAmongLiterals = 1 << 30;
// A real type that a real literal beside integers gave, not a typed operand.
inline constexpr std::int32_t kRealByLiteral = 1 << 29;
// Two integers of which no type holds both (LINT and ULINT): the code is the
// unsigned one's, and the operation is refused naming both.
inline constexpr std::int32_t kNoCommonType = 1 << 28;
inline constexpr int kNoCommonTypeMessage = 38543;
inline constexpr std::int32_t kNoTypeMark = INT32_MIN;
// The type of a binary operation of two operands so typed (not a
// comparison's BOOL): a typed operand's, a literal adapting to it, an
// integer beside a real literal or a real operand making it a real (the
// widest real `realType` for a literal), two reals the wider one, two
// integers or bit strings the smallest type both widen to
// (CommonElementaryType, else kNoCommonType); else the left operand's.
std::int32_t CombinedTypeMark(std::int32_t left, std::int32_t right, std::int32_t realType);
// The type of a power (the ** operator and EXPT alike) of a base and an
// exponent so typed: the base's, whatever the exponent's type (a whole base
// computes a whole power, wrapping as its products do); a whole base under a
// real exponent widens to that real; a literal base takes its place's type
// (a LINT where it has none), as literals alone do.
std::int32_t PowerTypeMark(std::int32_t base, std::int32_t exponent, std::int32_t realType);
// The implicit common type of two elementary types (the narrower one widens
// as IEC allows: SINT to INT to DINT to LINT, USINT to UINT to UDINT to
// ULINT, an unsigned integer to the signed one of twice its width, BYTE to
// WORD to DWORD to LWORD), or 0 when neither holds the other's values. A
// bit string beside an integer counts as the unsigned integer of its width
// (as the assignments and the division variants read it): with an unsigned
// integer the common type is the bit string of the wider width, with a
// signed one the signed integer that holds both.
std::int32_t CommonElementaryType(std::int32_t a, std::int32_t b);
// The one type two typed inputs of a generic call widen to implicitly, as
// the operators' operands do (a whole number beside a real the real both
// widen to, RealBesideWholeNumber); 0 where they share none (a BOOL beside
// a bit string, a duration beside a date, a text beside a number).
std::int32_t ImplicitCommonType(std::int32_t a, std::int32_t b);
// The real type an operation of the real type `real` and the integer or bit
// string `whole` computes in: REAL beside the integers of up to 16 bits,
// LREAL beside the wider ones (a bit string as the unsigned integer of its
// width).
std::int32_t RealBesideWholeNumber(std::int32_t real, std::int32_t whole);

// What an expression contributes to the type of a generic call it is an
// argument of: a type of its own (a variable, a field, a conversion's
// result), a literal that adapts to the call but has a type of its own where
// nothing else gives one, or an expression of literals, which adapts the same
// way and otherwise has its literals' common type.
struct ValueType {
  enum Kind : std::uint8_t { Unknown, Typed, Literal, LiteralExpression };
  Kind kind = Unknown;
  std::int32_t code = 0;  // Typed: its IEC code; Literal: GenericLiteralType's answer
  // The generic classes of the types a literal can be given: a number
  // becomes no TIME, a duration no number.
  std::uint32_t adapts = 0xFF;
};
// The type several arguments agree on: those with a type of their own decide
// (their common type; literals adapt to it); without one, literals give their
// common type (0 when one of them has none) and the classes all of them can
// be given; an unknown one gives no type.
// A real literal beside integers or bit strings makes them agree on the
// widest real, `realType` (none: the integers').
ValueType AgreedValueType(const ValueType* first, const ValueType* last, std::int32_t realType);


struct GenResult {
  GenResult() = default;
  GenResult(std::string t, bool writes, bool address) : text(std::move(t)), writesTarget(writes), isAddress(address) {}
  std::string text;
  bool writesTarget = false;  // the text already stores into the expected destination
  bool isAddress = false;     // the text is the address of the value
};

// A text that every copy shares until one is given a new text. Each emitter
// takes its own copy of the expected type, and the destination (often a long
// member path) was copied again for every node of an assigned expression.
class SharedText {
 public:
  SharedText() = default;
  SharedText(std::string text) {
    if (!text.empty()) text_ = std::make_shared<const std::string>(std::move(text));
  }
  SharedText(const char* text) : SharedText(std::string(text)) {}
  // A text that outlives every copy (an assignment's target, held by the
  // emitter while its value is generated): shared without an allocation or
  // a count to keep.
  static SharedText Borrowed(const std::string& text) {
    SharedText shared;
    if (!text.empty()) shared.text_ = std::shared_ptr<const std::string>(std::shared_ptr<const void>(), &text);
    return shared;
  }
  SharedText& operator=(std::string text) { return *this = SharedText(std::move(text)); }
  operator const std::string&() const { return str(); }
  const std::string& str() const { return text_ ? *text_ : Empty(); }
  bool empty() const { return !text_; }
  std::size_t size() const { return str().size(); }
  const char* c_str() const { return str().c_str(); }
  friend bool operator==(const SharedText& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const char* b) { return a.str() == b; }
  friend bool operator==(const SharedText& a, const SharedText& b) { return a.str() == b.str(); }
  friend std::ostream& operator<<(std::ostream& out, const SharedText& t);

 private:
  static const std::string& Empty() {
    static const std::string empty;
    return empty;
  }
  std::shared_ptr<const std::string> text_;
};

struct ExpectedType {
  ExpectedType() = default;
  explicit ExpectedType(bool destination) : hasDestination(destination) {}
  ExpectedType(bool destination, std::int32_t code, SharedText text)
      : hasDestination(destination), typeCode(code), destinationText(std::move(text)) {}
  bool hasDestination = false;
  std::int32_t typeCode = 0;
  SharedText destinationText;
};

// One dimension of an array as its declaration gives it: its bounds, or
// unknown where a bound is no plain integer (a named constant).
struct IndexRange {
  std::int64_t low = 0;
  std::int64_t high = 0;
  bool known = false;
};
using IndexRanges = std::vector<IndexRange>;
// The range of each dimension of a declaration such as "[1..10, -5..5]"; a
// bound that is no plain integer (a named constant) leaves its range unknown.
IndexRanges DimensionRanges(std::string_view dimension);
// A node as the body's text `source` writes it, each run of blanks and line
// breaks one space; empty where the text does not hold it.
AnsiString SourceQuote(const ast::AstNode* node, std::string_view source);

// A place as a message names it: its names joined by "." and, in brackets,
// the indexes that are names or literals ("\x85" for any other); empty for
// what is no place.
AnsiString PlaceText(const ast::AstNode* node);

struct PouCode {
  std::string code;
  SemanticErrorList errors;
  // The body's statements in `code`: from each mark's line on, the C is that
  // statement's, until the next mark.
  std::vector<TSourceLineMark> lines;
};

// Adds the record of a fault of the ST text. Out of line and cold: the paths
// that report are rare, and the compiler moves them away from the ones every
// node takes.
[[gnu::cold, gnu::noinline]] void ReportFault(SemanticErrorList& errors, int messageId, const ast::AstNode* node,
                                              std::vector<AnsiString> params = {});

// A place as a message names it: its names joined by "." and, in brackets,
// the indexes that are names or literals ("\x85" for any other).
AnsiString PlaceText(const ast::AstNode* node);

std::string ValueText(const GenResult& r);
std::string ValueText(GenResult&& r);
std::string PlainText(const GenResult& r);
std::string PlainText(GenResult&& r);
GenResult PrefixedValue(const std::string& prefix, const GenResult& r);
GenResult SuffixedFragment(const GenResult& r, const std::string& suffix);
// STRING, WSTRING or a generic class of strings. Inline, as the next: every
// call argument and assignment asks.
inline bool IsStringType(std::int32_t code) {
  constexpr std::int32_t kGeneric = 0x100, kAnyString = 0x02;
  return code == 16 || code == 21 || ((code & kGeneric) && (code & kAnyString));
}
// Passed and stored through its address: strings, ANY_DERIVED, a user type (50).
inline bool IsByReferenceType(std::int32_t code) {
  constexpr std::int32_t kGeneric = 0x100, kAnyDerived = 0x80;
  return ((code & kGeneric) && (code & kAnyDerived)) || code == 50 || IsStringType(code);
}
// An IEC elementary type code (BOOL 1 to WSTRING 21).
inline bool IsElementaryType(std::int32_t code) { return code >= 1 && code <= 21; }
// An integer or a bit string: the types whose values are whole numbers.
inline bool IsWholeNumberType(std::int32_t code) { return (code >= 2 && code <= 9) || (code >= 17 && code <= 20); }
// `wide`: the text copied is a WSTRING.
GenResult EmitValueCopy(bool memoryCopy, bool stringCopy, const std::string& target, bool targetIsPointer,
                        const GenResult& value, bool wide = false);
// Whether C would read two pieces written next to each other as one token
// or a comment's start: "-" and "-1" as "--", "/" and "*(p)" as "/*".
inline bool GluesInC(char last, char first) {
  return (last == first && (first == '-' || first == '+')) || (last == '/' && (first == '*' || first == '/'));
}
// The C operator of an ST operator text, empty when there is none.
std::string_view COperator(std::string_view stOperator);
// =, <>, <, >, <= or >=. Inline: every operation asks, from several files.
inline bool IsComparisonOperator(std::string_view op) {
  if (op.size() == 1) return op[0] == '=' || op[0] == '<' || op[0] == '>';
  return op.size() == 2 && ((op[0] == '<' && (op[1] == '=' || op[1] == '>')) || (op[0] == '>' && op[1] == '='));
}
// An ST operator as the emitters tell it apart, whatever its letter case;
// AND and & are one operator. The comparisons come last (see IsComparison).
enum class StOperator : std::uint8_t {
  Other, Not, Plus, Minus, Multiply, Divide, Mod, Power, And, Or, Xor,
  Equal, NotEqual, Less, Greater, LessEqual, GreaterEqual
};
inline bool IsComparison(StOperator kind) { return kind >= StOperator::Equal; }
// How many kinds there are, Other included, for the lists that must name each.
inline constexpr int kOperatorKinds = static_cast<int>(StOperator::GreaterEqual) + 1;
// An operator's text (AND for AND and &), empty for Other.
std::string_view OperatorText(StOperator kind);
StOperator OperatorKind(std::string_view stOperator);
// Every operator text OperatorKind knows, as the parser writes it.
std::span<const std::string_view> OperatorTexts();
// The C operator of a kind, empty for Power, Xor and Other.
std::string_view COperator(StOperator kind);
// Whether the operator takes no operand of the elementary type `code` (a
// BOOL's sum, an integer's AND, a real's XOR). The standard functions that
// are these operators (ADD, MOD, EXPT, AND...) take what their operator
// takes: one rule for both.
bool OperatorRefusesType(StOperator op, std::int32_t code, bool unary);
// The operator a standard function computes (ADD is +, EXPT is **, NOT is
// the complement, GT is >), Other for every other name.
StOperator OperatorOfFunction(std::string_view upperName);
// The smallest type that holds every literal of an expression of integer
// literals alone (a bit string, a signed integer when one is negative; DINT
// or a wider signed integer where they are computed with, one that holds
// the value they give), 0 for any other expression.
std::int32_t LiteralsOwnType(const ast::AstNode* node, const ITypeSupport* spec);
// The type literals alone joined by `op` take without a place: `code`, their
// literals' smallest common one, or a wider one where the value they give
// (or a step a quotient takes) lies outside it.
std::int32_t HoldingLiteralsValue(const ast::Operation* op, std::int32_t code, const ITypeSupport* spec);

// One argument bound to a callee parameter.
struct ArgumentBinding {
  const ast::AstNode* valueNode = nullptr;
  TVarRecord* parameter = nullptr;
  TVarRecord* argumentType = nullptr;      // the named variable's record, when the value is a plain name
  TVarRecord* argumentVariable = nullptr;  // the same record, once it is known to be a variable
};

// The arguments of a call by the place of their parameter. Most callees
// have a few parameters: those are held without an allocation, and only
// the entries a callee has are set (every call makes a list).
class BindingList {
 public:
  // `count` entries, none bound.
  void assign(std::size_t count) {
    size_ = count;
    if (count > kInline) heap_.assign(count, ArgumentBinding());
    else std::fill_n(inline_.at, count, ArgumentBinding());
  }
  ArgumentBinding& operator[](std::size_t i) { return size_ > kInline ? heap_[i] : inline_.at[i]; }
  const ArgumentBinding& operator[](std::size_t i) const { return size_ > kInline ? heap_[i] : inline_.at[i]; }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kInline = 8;
  union Inline {
    Inline() {}
    ArgumentBinding at[kInline];
  } inline_;
  std::vector<ArgumentBinding> heap_;
  std::size_t size_ = 0;
};

// A callee's parameters as its calls read them. A body calls the same few
// functions and blocks again and again: each callee's are read once per
// generation and every call of it points at them.
struct CalleeSignature {
  TCustomXItem* item = nullptr;
  AnsiString name;
  bool isFunction = false;
  // A POU compiled here, not one the run-time library only declares; and
  // whether a call of it may run code of the project's (any callee but a
  // declared-only one). Kept as long as the signature: a build's items stay
  // as they are while it runs.
  bool ownPou = false;
  bool runsOwnCode = false;
  std::int32_t result = 0;  // what FunctionReturnType answers for it
  std::vector<TVarRecord*> params;  // inputs, outputs and in-outs, as declared
  std::vector<TVarRecord*> inputs;  // inputs and in-outs, as declared
  std::vector<std::uint32_t> inputPlaces;  // each input's place in `params`
  // The upper-case names with their places in `params`, by name; a name
  // declared twice stands for its last parameter.
  std::vector<std::pair<AnsiString, std::uint32_t>> byName;
  // The places of the parameters of a generic class other than ANY_DERIVED
  // (which has a message of its own for an elementary variable), in the
  // order of byName: those whose arguments GenericArgumentsFit checks.
  std::vector<std::uint32_t> checkedGenerics;
  // A block's or program's C member name of each parameter, by place in
  // `params`, and its C function: every call of it writes them.
  std::vector<AnsiString> memberNames;
  AnsiString blockCName;
  // An extensible function of the run-time library: its last input repeats,
  // and a call gives it as many times as it names, numbered on from its
  // declared name (IN2, IN3, ...). The last input and the inputs declared
  // alike right before it (`repeatedFrom` on) go to the C function as one
  // array after their count. A call's own copy holds the records of the
  // inputs past the declared ones in `extraInputs`.
  bool extensible = false;
  std::uint32_t repeatedFrom = 0;
  std::shared_ptr<const void> extraInputs;
  // The place of the parameter of that upper-case name, or -1.
  int Find(std::string_view upperName) const;
  // The number a repeated input of that upper-case name has (IN7: 7), 0 for
  // a name that is none: the last input's name with another number.
  std::uint32_t RepeatedNumber(std::string_view upperName) const;
};

// The signatures of the callees of a whole build, by callee: each POU of a
// project calls the same library functions and blocks, whose lists a build
// does not change. Whoever keeps one drops it when a declaration changes.
struct CalleeSignatures : std::unordered_map<const TCustomXItem*, CalleeSignature> {
  // The FUNCTIONs and blocks (by an instance's type) each body generated so
  // far calls: a call that closes a chain back to its caller recurses
  // without end. Only a body that one of those calls can be in such a
  // chain: a build generates callees first, and so looks for none.
  // Kept by address: every body looks its own up, nearly always in vain, and
  // a node-based map searched a chain of scattered nodes for each.
  AddressMemo<const TCustomXItem*, std::vector<const TCustomXItem*>> calls;
  std::unordered_set<const TCustomXItem*> called;
  void clear() {
    std::unordered_map<const TCustomXItem*, CalleeSignature>::clear();
    calls.clear();
    called.clear();
  }
};

// The state of one call's emission.
struct CallState {
  TCustomXItem* CalleeItem = nullptr;
  bool CalleeIsFunction = false;
  const CalleeSignature* Callee = nullptr;
  std::unique_ptr<CalleeSignature> OwnCallee;  // where no generation keeps it
  // By place in Callee->params; an unbound parameter's entry has none.
  BindingList ArgByParam;
  bool FormalCall = true;
  std::vector<ArgumentBinding*> GenericTemps;
  std::vector<std::uint32_t> GenericNumbers;  // the temporary number of each entry of GenericTemps
  // The variant the call is bound to: the class of its first generic
  // parameter, and the type its generic arguments agree on (the suffix
  // "_" + its name, empty for a type without one), and whether that type
  // came from an argument with a type of its own rather than from literals.
  std::uint32_t FirstGenericMask = 0;
  std::string FirstGenericSuffix;
  std::int32_t FirstGenericType = 0;
  bool FirstGenericIsVariable = false;
  // The enumeration the generic arguments' values are of, which they
  // compute in FirstGenericType's variant.
  const TCustomXItem* FirstGenericEnumeration = nullptr;
  std::string GenericSetupText;
  std::string GenericCloseText;
};

class StCodeGenerator {
 public:
  static constexpr unsigned kMaxDepth = 4096;

  // Whether the subscripts a body computes are checked against their ranges
  // where they are used: on, unless a measurement of what the checks cost
  // turns it off for the generations after.
  static void SetSubscriptChecks(bool on);
  static bool SubscriptChecks();

  // The globals' name comes from the application's current resource, empty
  // without one.
  StCodeGenerator(TCustomXItem* pou, std::int32_t driver, std::unique_ptr<NodeTypeMap> types,
                  std::unique_ptr<ScopedSymbolTable> scope, const ISymbolLookup* symbols,
                  const ITypeSupport* firmware);
  ~StCodeGenerator();
  StCodeGenerator(const StCodeGenerator&) = delete;
  StCodeGenerator& operator=(const StCodeGenerator&) = delete;
  // Callee signatures read in `kept` and found there by later generations,
  // instead of once per generation; `kept` outlives this generator.
  void KeepCalleesIn(CalleeSignatures* kept) { keptCallees_ = kept; }
  // The text the syntax tree was read from, which messages quote; it
  // outlives this generator.
  void QuoteFrom(std::string_view source) { sourceText_ = source; }

  // Body line marks: the generation's marks are written into `reuse`'s
  // storage (emptied first), so that a caller that keeps one list per body
  // reuses its capacity instead of freeing it for a fresh one each time.
  void ReuseLinesOf(std::vector<TSourceLineMark>* reuse) { reuseLines_ = reuse; }

  // Argument types worked out, by the node's entry in the check's record; an
  // entry holds a type of this generation when its stamp is `stamp`. A body
  // keeps a few dozen types in a record of thousands of nodes: the lists pass
  // from one generator of the thread to the next, and a new generation only
  // moves the stamp on, instead of allocating and clearing them for every body.
  struct ValueTypeEntries {
    std::vector<ValueType> types;
    std::vector<std::uint32_t> stamps;
    // TypeMark's answers, stamped alike.
    std::vector<std::int32_t> marks;
    std::vector<std::uint32_t> markStamps;
    std::uint32_t stamp = 1;
    void NextGeneration();
  };

  std::int32_t driverValue = 0;
  TCustomXItem* pouItem = nullptr;
  AnsiString pouName;
  bool isFunction = false;
  bool hasReturnValue = false;
  std::int32_t returnTypeCode = 0;
  // The C name of the resource's globals (GlobalsName).
  AnsiString globalsName_;
  bool globalsNameKnown_ = false;
  const AnsiString& GlobalsName();
  std::uint32_t maxGenericTemps = 0;
  std::uint32_t nextGenericTemp = 0;
  // The result places of calls of FUNCTIONs with a text result, numbered
  // alike; the most of each type one statement takes.
  std::uint32_t maxStringResults = 0;
  std::uint32_t maxWStringResults = 0;
  std::uint32_t nextStringResult = 0;
  unsigned depth = 0;
  bool depthReported = false;
  std::unique_ptr<NodeTypeMap> expressionInfo;
  // A FUNCTION's result as its body reads it: the record its name resolves
  // to there, written as the C variable that holds the result (kResultName).
  std::unique_ptr<TVarRecord> resultVar_;
  static constexpr std::string_view kResultName = "__return_value";
  std::unique_ptr<ScopedSymbolTable> scopeTable;
  const ISymbolLookup* symbolCache = nullptr;
  const ITypeSupport* firmwareSpec = nullptr;

  std::unique_ptr<PouCode> GeneratePouFunction(const ast::AstNode* root);

  GenResult GenerateNodeC(const ast::AstNode* node, SemanticErrorList& errors, ExpectedType expected);
  // Appends what ValueText(GenerateNodeC(...)) would answer to `out`. The
  // emitters of statement lists, control statements, assignments, operations
  // and integers write into their caller's buffer: a text returned per node
  // and copied again at every level of a large body was most of the
  // generator's allocations and of the fresh pages it touched.
  void AppendNodeC(const ast::AstNode* node, SemanticErrorList& errors, const ExpectedType& expected, CodeText& out) {
    AppendNodeText(node, errors, expected, out, true);
  }
  GenResult GenerateError(const ast::Error* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateAssignment(const ast::Attribution* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateCall(const ast::Call* node, SemanticErrorList& errors, ExpectedType expected);
  // The same, leaving the call's state (callee, bindings, first generic
  // argument, temporaries) with the caller.
  GenResult GenerateCall(const ast::Call* node, SemanticErrorList& errors, ExpectedType expected, CallState& state);
  GenResult GenerateIdentifier(const ast::Identifier* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateFieldAccess(const ast::FieldAccess* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateIndexAccess(const ast::IndexAccess* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateNodeList(const ast::NodeList* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateOperation(const ast::Operation* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateInteger(const ast::Integer* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateBoolean(const ast::Boolean* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateReal(const ast::Real* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateChar(const ast::Char* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateString(const ast::String* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateDuration(const ast::Duration* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateDateTime(const ast::DateTime* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateComment(const ast::Comment* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateConditional(const ast::Conditional* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateLoop(const ast::Loop* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateLoopControl(const ast::LoopControl* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateWordStatement(const ast::WordStatement* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateSwitch(const ast::Switch* node, SemanticErrorList& errors, ExpectedType expected);
  GenResult GenerateCase(const ast::Case* node, SemanticErrorList& errors, ExpectedType expected);

  // The loops and CASE statements around the statement being generated,
  // innermost last: EXIT and CONTINUE are placed by them.
  struct Construct {
    bool isLoop = false;
    unsigned exitLabel = 0;  // set once an EXIT had to leave the loop through a switch
  };
  std::vector<Construct> constructs;
  unsigned exitLabels = 0;
  // FOR loops that guard their step with a flag of their own, numbered per POU.
  unsigned forFlags = 0;
  // The values labelled so far by the innermost CASE: C refuses a value twice.
  std::vector<std::int64_t>* caseValues = nullptr;
  // The type of the innermost CASE's selector, which its labels must have:
  // an enumeration by its item's id, else an elementary code (0 for none known).
  struct CaseSelector {
    std::uint32_t enumId = 0;
    std::int32_t code = 0;
  };
  CaseSelector caseSelector;

  // Appends the C label lines of one CASE label node, each as CaseLabelLine
  // writes it, the values written in place; `seen` holds the values already
  // labelled in the same CASE.
  // No variable, field, element or call stands in the label (a C case is a constant).
  bool ConstantLabel(const ast::AstNode* node) const;
  void CollectCaseLabels(const ast::AstNode* label, SemanticErrorList& errors, const ExpectedType& expected,
                         CodeText& out, std::vector<std::int64_t>& seen);
  // The C line of one label text; the empty text is the ELSE branch.
  static std::string CaseLabelLine(const std::string& label);
  static std::size_t OpenCaseLabel(CodeText& out);
  static void CloseCaseLabel(CodeText& out, std::size_t valueAt);

  // ---- look-ups
  std::int32_t LookupSymbol(const AnsiString& name) const;
  // The data type or block a declaration's type name stands for (never a
  // variable of that name).
  std::int32_t LookupTypeSymbol(const AnsiString& name) const;
  // Reports 38271 or 38283 at the identifier.
  TVarRecord* FindVarDefinition(const ast::Identifier* node, SemanticErrorList& errors) const;
  TVarRecord* FindVarRecord(const ast::Identifier* node) const;
  // Whether a call's argument goes to a FUNCTION by the address of its
  // whole value: an array or a structure. `var` is its variable, if any.
  bool PassedWhole(const ast::AstNode* value, const TVarRecord* var) const;
  // Reports each VAR_OUTPUT of the FUNCTION being generated (38431), and
  // each instance of a block it declares (38475).
  void RefuseFunctionOutputs(SemanticErrorList& errors);
  // Whether a call's argument may be bound to the non-generic parameter, as
  // the assignment of its value to the parameter may be; an in-out takes a
  // variable of its very type. Else reported (38430, or 38450 for an in-out
  // given no variable).
  bool ArgumentFits(const TVarRecord* param, const ArgumentBinding& binding, const ast::AstNode* value,
                    SemanticErrorList& errors);
  // Whether a block's output may be stored into `target`, as the assignment
  // of the output to it may be: a place (else 38484), of a type the check
  // of that assignment lets pass (else 38430, naming both types; a narrowing
  // is warned of), and of the output's very type where it is copied as a
  // whole (an array, a structure, a text).
  bool OutputFits(const TVarRecord* param, const ast::AstNode* target, SemanticErrorList& errors);
  // The variable a place starts from (a name, or a member or an element of
  // one), null for an expression or a literal; `known` is the record of a
  // plain name where the caller found it already.
  const TVarRecord* PlaceVariable(const ast::AstNode* place, const TVarRecord* known) const;
  // A name as the POU's symbol cache resolves it: the id, the item of that
  // id, its variables and the name's record among them (each null where the
  // chain ends), and whether the item is a local list. Kept per name while a
  // generation runs.
  struct NameResolution {
    std::int32_t id = 0;
    TCustomXItem* item = nullptr;
    TVarsMan* vars = nullptr;
    TVarRecord* var = nullptr;
    bool localList = false;  // the item is a POU's local variable list
  };
  NameResolution ResolveName(const AnsiString& name) const;
  // An identifier's name resolved as ResolveName resolves it: by the number
  // the check gave the name, where it gave one, instead of hashing it again.
  NameResolution ResolvedName(const ast::Identifier* node) const;
  static AnsiString GetLibraryNamespace(const TCustomXItem* item);
  // The C value a FUNCTION's left-out input of a user type takes: its
  // declared value, of a type over an elementary one (a direct type, a
  // subrange) or of an enumeration, read in the callee's scope; empty for
  // a structure or array, or an input declaring no value.
  static AnsiString UnboundUserTypeInputText(const TCustomXItem* callee, const TVarRecord& param);
  // An enumeration's value in C, as its type's definition spells it: the
  // library namespace as the library writes it, whatever case the body used.
  static AnsiString EnumeratorCName(const TCustomXItem* type, const AnsiString& upperValue);
  // The list's variable of that name (any letter case), or null.
  TVarRecord* FindVarIn(TVarsMan* vars, const AnsiString& name) const;
  // The variables of a variable-list item, or null for any other item.
  TVarsMan* VarsOf(TCustomXItem* item) const;

  // The callee's parameters as a call reads them; false when the item is gone.
  static bool SetUpCallee(TCustomXItem* item, CalleeSignature& callee);
  static void ReadCalleeKind(CalleeSignature& callee);
  // The function IEC names for the types of a standard function's duration
  // or date arguments (MUL_TIME for MUL(t, 2), SUB_TOD_TOD for SUB(tod1,
  // tod2)), where its first generic parameter's class does not take them
  // and the project declares one; else null. `first` and `second` are the
  // types of the first two arguments of generic parameters.
  TCustomXItem* TypedAlternative(const CalleeSignature& callee, std::int32_t first, std::int32_t second) const;
  TCustomXItem* TypedAlternative(const CallState& state) const;
  // An extensible callee's signature for a call that gives its repeated
  // input up to the number `last`: the call's own copy, with the inputs
  // past the declared ones.
  static void ExtendCallee(CallState& state, std::uint32_t last);
  // False, with the message, when an argument given to a generic parameter
  // (a variable or any expression, by the type its operands give it) is of
  // an elementary type outside that parameter's class.
  // Records each variable's record in its binding.
  bool GenericArgumentsFit(CallState& state, SemanticErrorList& errors);
  // Whether the argument's class is one its generic parameter at `place` takes.
  bool ArgumentOfClass(const CallState& state, std::uint32_t place, const ClassedValue& classed) const;

  // The elementary type code of an expression as its operands type it, for
  // the C form of its operators: the check's record of the node, a typed,
  // BOOL, time or string literal, a function's result (a generic one takes
  // its generic arguments' type), BOOL for a comparison, a difference of two
  // dates (or times of day) a duration, else the type all its operands give
  // (CombinedTypeMark). 0 when nothing in the expression fixes a type, as for
  // untyped numeric literals alone: they take the type of their place.
  // Cheaper than ValueTypeOf, which every operation would ask.
  std::int32_t ExpressionTypeCode(const ast::AstNode* node) const;
  // The same with the marks of CombinedTypeMark: every operand of an
  // operation takes part (a real literal beside an integer makes a real).
  // Each operation and call is typed once per generation.
  std::int32_t TypeMark(const ast::AstNode* node) const;
  // The widest real the target supports (WidestRealType), asked once.
  std::int32_t RealType() const {
    if (widestReal_ < 0) widestReal_ = WidestRealType(firmwareSpec);
    return widestReal_;
  }
  // The value and type of a name that is a VAR CONSTANT of an integer type
  // whose start value is an integer literal; false for any other name.
  bool NamedIntegerConstant(const ast::Identifier* name, __int128& value, std::int32_t& type) const;
  // The microseconds and type of a VAR CONSTANT of a duration or date type
  // whose start value is one literal of it (or a constant product that is one).
  bool NamedTemporalConstant(const ast::Identifier* name, __int128& value, std::int32_t& type) const;
  // The value of an expression of integer literals and named constants
  // alone, computed exactly, when no operation of it leaves the DINT an
  // index is computed in (a constant of its own type, when it has one).
  bool ConstantIndexValue(const ast::AstNode* index, __int128& value) const;
  // The same of an operation computed in the integer or bit-string type
  // `code` (in 64 bits of either sign for 0), when no operation of it
  // leaves the type: a CASE label's value in its selector's type.
  bool ConstantValueIn(const ast::AstNode* node, std::int32_t code, __int128& value) const;
  // Whether an operation of `value`, at any depth, combines two integers
  // no type holds (refused where it is written, 38543).
  bool NoCommonTypeWithin(const ast::AstNode* value) const;

 private:
  GenResult GenerateFunctionCall(const ast::Call* node, CallState& state, SemanticErrorList& errors,
                                 const ExpectedType& expected);
  // The same appended to `out` (nothing after a refusal); true when the
  // call writes its result into the expected destination.
  // Whether evaluating `node` calls a POU with a body of its own, which may
  // change what another argument of the same call reads.
  bool CallsOwnCode(const ast::AstNode* node) const;
  // Whether the POU `call` calls has a body of its own (an unknown one is
  // taken to have one).
  bool CalleeRunsOwnCode(const ast::Call* call) const;
  // The same within the first `budget` nodes of its tree: a larger operand
  // is taken as it stands, so that no level of a deep expression walks
  // everything below it.
  bool CallsOwnCodeWithin(const ast::AstNode* node, int& budget) const;
  // Whether one operand of `node` calls such a POU and the other reads a
  // place the call may change.
  bool NeedsWrittenOrder(const ast::Operation* node) const;
  // `node` with its operands taken into temporaries in their written order.
  void AppendInWrittenOrder(const ast::Operation* node, SemanticErrorList& errors, const ExpectedType& expected,
                            CodeText& out);
  bool AppendFunctionCall(const ast::Call* node, CallState& state, SemanticErrorList& errors,
                          const ExpectedType& expected, CodeText& out);
  // A call's text appended to `out`, as AppendDispatched would append GenerateCall's.
  void AppendCall(const ast::Call* node, SemanticErrorList& errors, const ExpectedType& expected, CodeText& out);
  // The callee and the arguments of a call bound to its parameters; false
  // after refusing the call.
  bool BindArguments(const ast::Call* node, CallState& state, SemanticErrorList& errors);
  // A function call's count of arguments and its generic arguments' types;
  // false after refusing the call.
  bool CheckFunctionArguments(const ast::Call* node, CallState& state, SemanticErrorList& errors);
  // The type the call's generic arguments agree on, into the first-generic
  // record; false after refusing the call. `types` holds the arguments'
  // types in the group's order, as AgreedValueType reads them.
  struct GenericArgument {
    const ast::AstNode* node = nullptr;
    ValueType type;
    const TVarRecord* parameter = nullptr;
    const TCustomXItem* enumeration = nullptr;  // the one the value is of, if any
  };
  bool BindGenericVariant(const std::vector<GenericArgument>& group, const std::vector<ValueType>& types,
                          const ExpectedType& expected, CallState& state, SemanticErrorList& errors);
  bool EnumeratedInputsAgree(const std::vector<GenericArgument>& group, CallState& state, SemanticErrorList& errors);
  // Whether a group's typed inputs are all results of calls of a bit
  // string's generic result, which nothing around them types.
  bool BitStringResultsOnly(const std::vector<GenericArgument>& group) const;
  // Whether the inputs of a generic call's group widen to one type, as an
  // operator's operands do: a duration or date beside a number (42010), two
  // integers no type holds and two types with no implicit common type
  // (41000) do not, said into `errors` where given, naming the function,
  // the input and both types.
  bool GenericInputsAgree(const std::vector<GenericArgument>& group, const std::vector<ValueType>& types,
                          const AnsiString& callee, SemanticErrorList* errors) const;
  // Whether `value` is a call of a generic function whose inputs agree on
  // no type or fall outside their parameters' class, or one given such a
  // call among them: its refusal is the inner
  // call's own, and neither the outer call nor the place it goes to has a
  // type of it to judge.
  bool CallRefusedForItsInputs(const ast::AstNode* value);
  // Whether such a call is `value` or an operand of it at any depth.
  bool CallRefusedWithin(const ast::AstNode* value);
  // An argument's type as far as a generic call's variant depends on it.
  // Walks with its own stack and keeps its answers for the generation.
  ValueType ValueTypeOf(const ast::AstNode* node);
  ValueType LeafValueType(const ast::AstNode* node) const;
  // An operation node: a comparison's operands are not of the type expected
  // of its BOOL, and a long chain of left operands is written without
  // nesting the walk.
  void AppendOperationNode(const ast::Operation* node, SemanticErrorList& errors, const ExpectedType& expected,
                           CodeText& out);
  // The type-variant suffix of a FUNCTION's C name, then "_TO_" and
  // `convertedTo` where that is not empty; false after refusing the call.
  // Both stay valid while `state` does.
  bool ChooseTypeSuffix(const ast::Call* node, const CallState& state, const ExpectedType& expected,
                        SemanticErrorList& errors, std::string_view& suffix, std::string_view& convertedTo);
  // The lines of a function-block or program call appended to `out`:
  // inputs, the call, outputs (nothing after a refusal).
  void AppendFbCall(const ast::Call* node, CallState& state, SemanticErrorList& errors, const ExpectedType& expected,
                    CodeText& out);
  // Defined in NodeInfo.h, inline: nearly every node's entry is read.
  inline const ExpressionType* InfoOf(const ast::AstNode* node) const;
  // The walk's depth and stack limit, checked once per node entered (38411 on the first refusal).
  bool DepthExceeded(const ast::AstNode* node, SemanticErrorList& errors);
  GenResult DispatchNode(const ast::AstNode* node, SemanticErrorList& errors, ExpectedType expected);
  // DispatchNode's text appended to `out`; true when it is an address.
  bool AppendDispatched(const ast::AstNode* node, SemanticErrorList& errors, const ExpectedType& expected,
                        CodeText& out);
  // The core of AppendNodeC: with `asValue` false an address is left as its
  // plain text (what PlainText answers) and the answer says it is one.
  bool AppendNodeText(const ast::AstNode* node, SemanticErrorList& errors, const ExpectedType& expected, CodeText& out,
                      bool asValue);
  // The identifier's text appended (nothing after an error); true when it is an address.
  bool AppendIdentifier(const ast::Identifier* node, SemanticErrorList& errors, CodeText& out);
  void AppendFieldAccess(const ast::FieldAccess* node, SemanticErrorList& errors, const ExpectedType& expected,
                         CodeText& out);
  void AppendIndexAccess(const ast::IndexAccess* node, SemanticErrorList& errors, const ExpectedType& expected,
                         CodeText& out);
  // The range of each dimension of an indexed place (a variable, or a
  // member of a structure or block), null when its declaration is not found;
  // `unkept` holds answers not kept for the generation. The answer covers
  // at least the first `indexes` dimensions the declaration has, not always
  // all of them.
  const IndexRanges* IndexRangesOf(const ast::AstNode* place, std::size_t indexes, IndexRanges& unkept) const;
  // The ranges of a named array data type's dimensions (and of its element
  // type's, and so on), after those a declaration holds already.
  void AddNamedRanges(IndexRanges& ranges, AnsiString typeName) const;
  // One subscript of `access` in C, from the array's first element: a
  // literal folded (and refused outside its range), a constant expression
  // refused outside it, any other index checked where it is used when the
  // range is known.
  void AppendSubscript(const ast::IndexAccess* access, const ast::AstNode* index, const IndexRange* range,
                      SemanticErrorList& errors, CodeText& out);
  void AppendOperation(const ast::Operation* node, SemanticErrorList& errors, const ExpectedType& expected, CodeText& out);
  static void AppendInteger(const ast::Integer* node, CodeText& out);
  // `place`: the type of the operation or place it stands in.
  void AppendReal(const ast::Real* node, std::int32_t place, CodeText& out) const;
  // The one range check of a real literal: written into a place of type
  // REAL (an assignment's value, an operand of a REAL operation or
  // comparison, an argument) at any depth, it must be one of REAL's values,
  // or it is refused with 38471. Every writer of a real literal asks.
  void CheckRealLiteral(const ast::Real* node, std::int32_t placeType, SemanticErrorList& errors) const {
    if (placeType == 10 && RealBeyondReal(node)) [[unlikely]]
      RefuseRealLiteral(node, errors);
  }
  bool RealBeyondReal(const ast::Real* node) const;
  // The one rule of an integer or real literal (a sign written before it
  // included) in a place of the elementary type `place`: an assignment's
  // value, an argument, an operand of an operation of that type, a generic
  // argument of the call's variant, a subscript, a FOR loop's bound or step.
  // A typed literal's place is its own type. In an integer, bit-string or
  // BOOL place the literal must be one of the type's values; a real one is
  // converted as REAL_TO_<type> converts it (to the nearest, a tie away from
  // zero) and warned of as a narrowing, and written here: true then. Else
  // the literal is refused with 38471 naming it and the type, and false
  // leaves its text to the caller. Other places ask nothing of it here.
  bool AppendPlacedLiteral(const ast::AstNode* literal, std::int32_t place, SemanticErrorList& errors, CodeText& out);
  // The literal CheckAssignedType judged last, with the message naming the
  // assignment: its writer converts it without judging it again.
  mutable const ast::AstNode* judgedLiteral_ = nullptr;
  // The subrange whose store CheckAssignedType judges as its base type's:
  // its messages name the subrange (SR3), as it was declared.
  const TypeDescriptor* subrangeJudged_ = nullptr;
  // The value whose store CheckAssignedType refused last: its generic
  // call's variant is then not judged against the place a second time.
  mutable const ast::AstNode* refusedStore_ = nullptr;
  [[gnu::cold, gnu::noinline]] void RefuseRealLiteral(const ast::Real* node, SemanticErrorList& errors) const;
  // Refuses the first real literal of an operation of the integer `type`
  // (38471): a target without reals cannot compute the real it makes.
  [[gnu::cold, gnu::noinline]] static void RefuseRealBeside(const ast::AstNode* node, std::int32_t type,
                                                            SemanticErrorList& errors);
  // Refuses the first number literal of an operation of literals alone in
  // a duration's or date's place (38471): C would store its microseconds.
  [[gnu::cold, gnu::noinline]] static void RefuseNumbersIn(const ast::Operation* node, std::int32_t type,
                                                           SemanticErrorList& errors);
  // Literals alone with a real among them (2.5 ** k, MOD(7.5, 2), an
  // operator and its function alike) compute a real, which an integer or
  // bit-string place takes as REAL_TO_<type> converts it, said as a
  // narrowing. Where `node` is such a value and `place` such a type, writes
  // the conversion's opening and answers the real to compute the value in
  // (the caller closes it); -1 where the target has no real (the literal
  // refused); 0 for any other value or place.
  std::int32_t OpenRealOfLiterals(const ast::AstNode* node, std::int32_t place, SemanticErrorList& errors,
                                  CodeText& out) const;
  // The suffix after EXPT_REAL or EXPT_LREAL of the library's power of a
  // 64-bit whole exponent ("_LINT", "_ULINT"), "" for any other pair: the
  // operator and the call of EXPT write the same variant.
  // A literal past 2^53 counts as its LINT or ULINT.
  std::string_view WholeExponentVariant(std::int32_t base, const ast::AstNode* exponent) const;
  // A duration's or a date's value (both 64-bit counts).
  static void AppendTimeValue(std::int64_t value, CodeText& out);
  GenResult StoreAssignment(const ast::Attribution* node, SemanticErrorList& errors, const ExpectedType& expected,
                            CodeText* out);
  // Refuses a value whose type the target cannot hold as it is (a text and
  // a number, arrays of other bounds or elements, other structures or
  // enumerations, durations and dates and numbers), and warns of a numeric
  // value narrowed on its way into the target.
  // A call's argument is checked as the assignment of its value to the
  // `parameter` (with no target node): the messages name the argument and
  // the parameter.
  // A block's output stored into the target node is checked as the
  // assignment of the `output` (with no value node).
  void CheckAssignedType(const TypeDescriptor& target, const ast::AstNode* targetNode, const ast::AstNode* value,
                         const ast::AstNode* at, SemanticErrorList& errors, const TVarRecord* parameter = nullptr,
                         const TVarRecord* output = nullptr);
  // The type of an assigned value as the check recorded it (names, members,
  // elements, typed literals), else as its operands give it; false for an
  // untyped literal, which takes the type of its place.
  bool AssignedValueType(const ast::AstNode* value, TypeDescriptor& type) const;
  // CheckAssignedType's message of a refusal (38433) or a narrowing (38434);
  // for a parameter the refusal is the argument's (38430).
  void ReportAssignedType(SemanticErrorList& errors, int messageId, const ast::AstNode* at, const TypeDescriptor& target,
                          const ast::AstNode* targetNode, const TVarRecord* parameter, const TypeDescriptor& valueType,
                          const ast::AstNode* value, const TVarRecord* output = nullptr) const;
  // The ranges of an assignment's target: its node's declaration, or the parameter's.
  const IndexRanges* TargetRanges(const ast::AstNode* targetNode, const TVarRecord* parameter, std::size_t indexes,
                                  IndexRanges& unkept) const;
  // A parameter's type as the check types a variable declared alike: a
  // named array type stands for its element type with its dimensions after
  // the declaration's own, a structure and a block for their items.
  TypeDescriptor ParameterType(const TVarRecord* param) const;
  // The callee whose call is being bound: its parameters' bare type names
  // are its own scope's (a library's own type before the project's).
  const TCustomXItem* parameterScope_ = nullptr;
  struct ParameterScope {
    StCodeGenerator& generator;
    const TCustomXItem* outer;
    ParameterScope(StCodeGenerator& g, const TCustomXItem* callee) : generator(g), outer(g.parameterScope_) {
      g.parameterScope_ = callee;
    }
    ~ParameterScope() { generator.parameterScope_ = outer; }
    ParameterScope(const ParameterScope&) = delete;
    ParameterScope& operator=(const ParameterScope&) = delete;
  };
  // An enumerated type's descriptor.
  bool IsEnumerated(const TypeDescriptor& type) const;
  // The class of a type as IEC's operators and places judge it
  // (TypeClasses.h): a direct type's and a subrange's is their base's, a
  // type over an enumeration is of that enumeration.
  ValueClass ClassOf(const TypeDescriptor& type) const;
  // The class of a value and its elementary type: its recorded type, an
  // enumeration a generic call over such values gives, else the type its
  // operands give it.
  ClassedValue ClassOfValue(const ast::AstNode* value);
  // The type a class refusal names: the value's type as declared, else its
  // elementary type's.
  AnsiString ClassedTypeText(const ast::AstNode* value, const ClassedValue& classed);
  // The enumeration whose items a value of the check's type `info` holds
  // (its own, or the one a type over it names); null for any other value.
  const TCustomXItem* EnumerationOfValue(const ExpressionType* info) const;
  // The same of a value, and of a generic function's result over such values.
  const TCustomXItem* EnumerationOfValue(const ast::AstNode* value);
  // Appends an assigned value converted to the elementary type `targetCode`
  // as IEC converts it where C's conversion does not (a real to an integer
  // rounds, any number to a BOOL is whether it is not zero).
  void AppendAssignedValue(const ast::AstNode* value, std::int32_t targetCode, SemanticErrorList& errors,
                           const ExpectedType& expected, CodeText& out);
  // Whether a value of the elementary type `from` is stored into one of
  // `targetCode` through IEC's conversion (AppendConversionName writes its
  // name and opening parenthesis), where C's own would differ.
  static bool ConvertedStore(std::int32_t from, std::int32_t targetCode);
  static void AppendConversionName(std::int32_t from, std::int32_t targetCode, CodeText& out);
  // Refuses, with its message, an assignment to a place no assignment
  // writes (a constant, a block's output, the name of a FUNCTION without a
  // result type), and warns of one to an input or to a FOR loop's control
  // variable inside the loop. Asked once the target's text is written.
  // `target` is the assignment's (or an output binding's) place, `node` where
  // a refusal is reported.
  bool RefusedTarget(const ast::AstNode* target, const ast::AstNode* node, SemanticErrorList& errors);
  // The kept calls of the body being generated (CalleeSignatures::calls),
  // made at its first call: most bodies of a large project call none of its
  // POUs, and an entry for each was a node and a look-up into a map of tens
  // of thousands. Kept only within a build's (tracksCalls_); and whether a
  // body generated before calls it.
  std::vector<const TCustomXItem*>* ownCalls_ = nullptr;
  bool tracksCalls_ = false;
  bool calledBefore_ = false;
  // Whether a call of `callee` from this body closes a chain of calls back
  // to it; `chain` then names it, from this POU to this POU.
  bool CallsBack(const TCustomXItem* callee, AnsiString& chain);
  // Whether a call of a FUNCTION or a block recurses: a call of this POU, or
  // one that closes a chain back to it (CallsBack); reported (38476). Keeps
  // the callee among this body's calls.
  bool CallsItself(const ast::Call* node, const CallState& state, SemanticErrorList& errors);
  // The statement being written: a call that is one gives no value.
  const ast::AstNode* statementNode_ = nullptr;
  // The control variables of the FOR loops around the statement being written.
  std::vector<const TVarRecord*> forControls_;
  // CheckAssignedType's rule for a literal without a type of its own: false
  // for any other value.
  bool CheckedLiteral(const TypeDescriptor& target, ValueClass to, const ast::AstNode* targetNode,
                      const ast::AstNode* value, const ast::AstNode* at, SemanticErrorList& errors,
                      const TVarRecord* parameter = nullptr) const;
  // The data type's item of a custom type that its reference does not tell
  // the kind of, else null.
  TCustomXItem* TypeItem(const TypeDescriptor& t) const;
  // A place of a subrange type (or of a direct type over one): every store
  // into it goes through its type's setter, which keeps the value within the
  // bounds; a constant outside them is refused where it is written. Its
  // values are its base type's otherwise.
  struct SubrangePlace {
    std::string setter;  // __SET_<T>_ENUM
    std::string cType;   // __IEC_<T>_t
    std::int32_t base = 0;
    __int128 low = 0, high = 0;
    AnsiString name;
  };
  bool SubrangeOfType(const TypeDescriptor& type, SubrangePlace& out) const;
  bool IsSubrange(const TypeDescriptor& type) const {
    SubrangePlace place;
    return SubrangeOfType(type, place);
  }
  // The elementary type a user type's values are of for the operators and
  // the generic calls (a direct type's, a subrange's base), 0 for the types
  // that stay types of their own (enumerations, structures, arrays).
  std::int32_t ElementaryBaseOfType(const TypeDescriptor& type) const;
  // The type a value of `type` is judged as: a direct type's base (TYPE Sp :
  // INT is INT, TYPE D : Colour is Colour, TYPE D : SR3 is SR3), any other
  // type itself.
  TypeDescriptor JudgedAs(const TypeDescriptor& type) const;
  // A parameter's text type where it is of a direct type over STRING or
  // WSTRING; `otherwise` for any other parameter.
  std::int32_t TextBaseOr(const TVarRecord* param, std::int32_t otherwise) const;
  // Whether `var`, declared in `scope` (a POU), is an in-out its callers
  // lend a whole STRING that carries their variable's size: one of STRING
  // or of a type over it. The callers that lend and the body that reads the
  // lent text ask it alike, or the body would read a lent text as a whole
  // STRING and write past the caller's length.
  bool LentText(const TVarRecord* var, const TCustomXItem* scope);
  // Judges each input of a generic call that its result is one of (MOVE's,
  // SEL's IN0 and IN1) as a value of `target`; false for any other value,
  // and with `selectionsOnly` for a call other than MOVE, SEL and MUX.
  bool JudgedGenericInputs(const TypeDescriptor& target, const ast::AstNode* targetNode, const ast::AstNode* value,
                           SemanticErrorList& errors, const TVarRecord* parameter, bool selectionsOnly);
  // Refuses (43562) a value the body fixes (a literal, an operation of
  // literals and named constants) outside the place's bounds; whether it did.
  bool RefusedOutsideSubrange(const SubrangePlace& place, const ast::AstNode* value, const ast::AstNode* at,
                              SemanticErrorList& errors) const;
  // The store of `value` (C) into the place `target` (C; its address where
  // `targetIsAddress`) through the place's setter.
  static void AppendSubrangeStore(const SubrangePlace& place, std::string_view target, bool targetIsAddress,
                                  std::string_view value, CodeText& out);
  // `value` as the place's setter takes it, at 64 bits: an integer whole (an
  // INT's 300 into a SINT subrange is clamped, not cut to 44 first), an
  // unsigned 64-bit one beyond LINT held above every bound, a real rounded
  // as an assignment rounds it. Of a value in C, `from` is its type.
  void AppendSubrangeValue(const SubrangePlace& place, const ast::AstNode* value, bool hasDestination,
                           SemanticErrorList& errors, CodeText& out);
  static void AppendSubrangeValue(const SubrangePlace& place, std::int32_t from, std::string_view value,
                                  CodeText& out);
  // An array, a structure or a block or program instance: a value no
  // operator takes whole.
  bool IsWholeValue(const TypeDescriptor& t) const;
  // Refuse, with their messages, a comparison of such values, and a sum or
  // difference of a duration or date with a number.
  bool RefusedComparison(const ast::Operation* node, SemanticErrorList& errors);
  // Refuses an operation of two integers of which no type holds both
  // (kNoCommonType), naming both types.
  [[gnu::cold, gnu::noinline]] void RefuseNoCommonType(const ast::Operation* node, SemanticErrorList& errors) const;
  // Refuses, with 38473, a comparison of an enumerated value with a number
  // or with a value of another enumeration.
  bool RefusedEnumComparison(const ast::Operation* node, SemanticErrorList& errors);
  // Refuses, with 38494, an operator given an operand of a class its table
  // does not take that the operation's type does not show: an enumeration's
  // value, which C holds as its item's number.
  bool RefusedEnumeratedOperand(const ast::Operation* node, StOperator op, SemanticErrorList& errors);
  // Refuses, with 38473, a comparison of two durations or dates of
  // different types (a TIME with a DATE), which C compares as raw counts.
  bool RefusedTemporalComparison(const ast::Operation* node, SemanticErrorList& errors);
  static void AppendFoldedInteger(__int128 value, std::int32_t type, CodeText& out);
  // An operand's duration or date type (TIME, DATE, TOD, DT), a type derived
  // directly from one included; 0 for any other.
  std::int32_t TemporalOperandCode(const ast::AstNode* node) const;
  bool RefusedTimeArithmetic(const ast::Operation* node, std::int32_t type, SemanticErrorList& errors);
  // The real type a duration operation of `type` is multiplied or divided
  // by (REAL or LREAL, a real literal as the widest real), 0 for any other.
  std::int32_t DurationScale(const ast::Operation* node, StOperator op, std::int32_t type) const;
  // An operator given a type it does not take (arithmetic on BOOL, the
  // logical operators on reals or durations, a product of durations),
  // refused by name (38473, or 38494 for a prefix operator).
  static bool SuspectOperandClass(StOperator op, std::int32_t type, bool unary);
  // The elementary type the check noted for a place (a variable, a member,
  // an element), 0 for any other operand or type.
  std::int32_t PlaceOwnType(const ast::AstNode* node) const;
  // `type` is the operation's, its place's for literals alone.
  bool RefusedOperandClass(const ast::Operation* node, StOperator op, std::int32_t type, SemanticErrorList& errors);
  // A call whose generic result is of a class of its own (ANY_INT from
  // ANY_REAL): its type is not its arguments', which the operands' typing
  // would give it.
  bool GenericResultOfItsOwn(const ast::AstNode* value) const;
  // A type as a message names it: the elementary type's name, the data
  // type's or block's, an array with its bounds.
  AnsiString TypeTextOf(const TypeDescriptor& type, const ast::AstNode* place,
                        const TVarRecord* parameter = nullptr) const;
  void AppendAssignment(const ast::Attribution* node, SemanticErrorList& errors, const ExpectedType& expected,
                        CodeText& out);
  // Fetches the memory the statement after `current` will read (a hint only).
  void PrefetchNext(const ast::AstNode* current, const ast::AstNode* next) const;
  void AppendNodeList(const ast::NodeList* node, SemanticErrorList& errors, const ExpectedType& expected,
                      CodeText& out);
  void AppendConditional(const ast::Conditional* node, SemanticErrorList& errors, const ExpectedType& expected,
                         CodeText& out);
  void AppendLoop(const ast::Loop* node, SemanticErrorList& errors, const ExpectedType& expected, CodeText& out);
  // The condition of IF, ELSIF, WHILE or REPEAT (`construct`) is a BOOL: a
  // literal is typed as one, and a value of another elementary type is
  // refused (38490), as C would test it against zero.
  void AppendCondition(const ast::AstNode* condition, const char* construct, SemanticErrorList& errors,
                       const ExpectedType& expected, CodeText& out);
  void AppendLoopControl(const ast::LoopControl* node, SemanticErrorList& errors, const ExpectedType& expected,
                         CodeText& out);
  void AppendSwitch(const ast::Switch* node, SemanticErrorList& errors, const ExpectedType& expected,
                    CodeText& out);
  void AppendCase(const ast::Case* node, SemanticErrorList& errors, const ExpectedType& expected, CodeText& out);

  // Where the statements written straight into the body's text start in it:
  // the build maps a C compiler's lines back to them. Text inserted before
  // a recorded start moves the starts after it (ShiftStatements).
  struct StatementStart {
    std::size_t offset;
    std::uint32_t line;
    std::uint32_t column;
  };
  const CodeText* bodyText_ = nullptr;
  std::vector<StatementStart> statementStarts_;
  void ShiftStatements(const CodeText& out, std::size_t from, std::size_t by);
  // The starts as lines of `code`, ended by a mark without a source line.
  std::vector<TSourceLineMark> StatementLines(const CodeText& code, std::size_t bodyEnd);

  std::uintptr_t stackFloor = 0;
  // An operation hands its own type to an operand that is an operation of
  // the same expression, so that a chain of operations is typed once, not
  // once again at each level.
  const ast::AstNode* typedOperand_ = nullptr;
  std::int32_t typedOperandType_ = 0;
  // C computes a SINT, INT, USINT, UINT, BYTE or WORD operation in int, so
  // its result may lie outside its IEC type: each such operation is cast
  // back to its type, except where the one reading it keeps only the bits of
  // that type anyway (a store into it, another sum or product of it). That
  // reader names the operand and its type here just before writing it.
  const ast::AstNode* modularUse_ = nullptr;
  std::int32_t modularUseType_ = 0;
  // A sum, difference or product a subrange's setter takes, computed as a
  // LINT from its operands on (each of its sums, differences and products
  // too): the setter bounds the exact value, never one its base type
  // wrapped first (0 - 1 of a UDINT as 4294967295). Named just before it is
  // written.
  const ast::AstNode* exactOperation_ = nullptr;
  // The integers whose sums, differences and products a subrange's setter
  // bounds as computed whole: at LINT up to 32 bits, where LINT holds them;
  // a LINT's or a ULINT's at its own width, held to its range past it.
  static bool ExactlyComputedType(std::int32_t code) { return code >= 2 && code <= 9; }
  // Those computed at 128 bits (__orv_wide), as no 64-bit type holds them.
  static bool WideComputed(std::int32_t code) { return code == 5 || code == 9; }
  // A sum, difference or product of such integers.
  bool ExactlyComputed(const ast::AstNode* node) const;
  // ExpressionTypeCode's answer, its kept last answer left as it was: a long
  // chain is typed level by level through that answer.
  std::int32_t OwnTypeCode(const ast::AstNode* node) const;
  // TypeMark's parts: a leaf's type, a call's generic arguments (false,
  // with its result's type, for a call whose result is not generic; else its
  // callee), and the kept answers.
  std::int32_t LeafTypeMark(const ast::AstNode* node) const;
  bool GenericArguments(const ast::Call* call, std::vector<const ast::AstNode*>& out, std::int32_t& result,
                        TCustomXItem*& calleeItem) const;
  std::int32_t KeptTypeMark(const ast::AstNode* node) const;
  void KeepTypeMark(const ast::AstNode* node, std::int32_t mark) const;
  mutable AddressMemo<const ast::AstNode*, std::int32_t> typeMarks_;
  // TypeMark's recursion over the first levels, the walk below them (which
  // keeps its answers), and a call's type from its generic arguments'.
  std::int32_t NestedTypeMark(const ast::AstNode* node, int level) const;
  std::int32_t WalkTypeMark(const ast::AstNode* node) const;
  // A generic call of integer literals alone beside an operand of the
  // integer type `type`: the type both are computed in, where a literal of
  // the call is no value of `type` (0 where every one is, or where `operand`
  // is no such call).
  std::int32_t LiteralCallType(const ast::AstNode* operand, std::int32_t type) const;
  // An operation's mark, widened where one operand is such a call.
  std::int32_t WidenedBesideLiteralCall(const ast::Operation* op, std::int32_t left, std::int32_t right,
                                        std::int32_t mark) const;
  std::int32_t CallTypeMark(const TCustomXItem* callee, const std::int32_t* marks, const ast::AstNode* const* arguments,
                            std::size_t count) const;
  mutable std::vector<std::int32_t> callMarks_;
  // TypeMark's last answer and the node it was for.
  mutable const ast::AstNode* markedNode_ = nullptr;
  mutable std::int32_t markedNodeMark_ = 0;
  mutable std::int32_t widestReal_ = -1;
  // ExpressionTypeCode's list of operands to visit, kept between walks.
  mutable std::vector<const ast::AstNode*> typeCodeWalk_;
  // A function call's generic arguments while its variant is chosen: done
  // before any argument is generated, so one list serves every call.
  std::vector<GenericArgument> genericGroup_;
  // ExpressionTypeCode's last answer and the node it was for.
  mutable const ast::AstNode* typedNode_ = nullptr;
  mutable std::int32_t typedNodeCode_ = 0;
  // The identifier whose name the last identifier emitter resolved, and the
  // record it found: an indexed name's bounds need the record the base's own
  // text just looked up.
  const ast::Identifier* resolvedIdentifier_ = nullptr;
  TVarRecord* resolvedVar_ = nullptr;
  // The target texts of the assignments being written, innermost last: kept
  // for the next statement, so that a target longer than a short string's
  // inline room costs no allocation each time. Held by pointer, as a
  // borrowed target must stay where it is while a nested one is added.
  friend class TargetTextScope;
  struct TargetText {
    CodeText code;
    std::string text;
  };
  std::vector<std::unique_ptr<TargetText>> targetTexts_;
  std::size_t targetDepth_ = 0;
  // The labelled values of the CASE statements being written, innermost
  // last, kept for the next ones (held by pointer: caseValues points into them).
  std::vector<std::unique_ptr<std::vector<std::int64_t>>> switchValues_;
  std::size_t switchDepth_ = 0;
  // While one POU is generated the project does not change, and the same
  // names are looked up again at every use (the list scans compare names
  // case-folded): each answer is kept for the rest of that generation.
  friend class LookupMemoScope;
  bool memoActive_ = false;
  // Kept per name, as the check keeps its own: the symbol cache's answer and
  // the whole resolution.
  mutable WalkTable<KnownName<std::int32_t>> symbolMemo_;
  // Kept by address (core/KeyIndex.h): a node-based map allocated a node for
  // every answer of every body, over memory no other step touches.
  mutable AddressMemo<const TCustomXItem*, TVarsMan*> listMemo_;
  mutable std::unordered_map<const TVarsMan*, std::unordered_map<AnsiString, TVarRecord*>> varMemo_;
  mutable WalkTable<KnownName<NameResolution>> nameMemo_;
  // The same by the number of the name in the check's record, with the C
  // text the identifier emitter wrote for it: a body names the same few
  // variables at most of its nodes.
  struct NumberedName {
    const AnsiString* name = nullptr;  // the first identifier's, null until resolved
    NameResolution resolution;
    bool written = false;  // `text` holds the identifier's C
    bool address = false;
    bool addressFromNode = false;  // the node's record tells whether it is an address
    std::string text;
  };
  mutable std::vector<NumberedName> numberedNames_;
  // One past the highest entry a generation resolved: its end resets those
  // and keeps the list, where clearing it destroyed every entry's text and
  // the next body made them all again.
  mutable std::size_t numberedHigh_ = 0;
  void ForgetNumberedNames() const;
  // The entry of the identifier's name, resolved; null where the check gave
  // the name no number, or the number stands for another name.
  inline NumberedName* NumberedEntry(const ast::Identifier* node, const ExpressionType* info) const;
  // The name's resolution as the check's symbol of it tells: a variable of
  // this POU's own local list, or a function; false where the symbol does
  // not tell for certain what the symbol cache and the list would answer.
  bool ResolutionOfSymbol(const ast::Identifier* node, std::size_t number, NameResolution& out) const;
  // Each array's ranges, read from its declaration's text once.
  mutable AddressMemo<const TVarRecord*, IndexRanges> boundsMemo_;
  mutable AddressMemo<const TDataTypeMember*, IndexRanges> memberBoundsMemo_;
  // Each callee's parameters as SetUpCallee reads them: a body calls the
  // same few functions and blocks again and again, and each setup scans the
  // callee's whole list and folds every parameter's name.
  mutable std::unordered_map<const TCustomXItem*, CalleeSignature> calleeMemo_;
  CalleeSignatures* keptCallees_ = nullptr;
  // The items the check's record names by id, kept by id while one POU is
  // generated: the registry takes a lock and searches the whole project's
  // map at every use, most of them for the same few callees and types.
  struct KnownItem {
    std::int32_t id;
    TCustomXItem* item;
  };
  static constexpr std::size_t kKnownItems = 64;
  mutable KnownItem knownItems_[kKnownItems] = {};
  TCustomXItem* ItemById(std::int64_t id) const;
  bool SetUpKnownCallee(TCustomXItem* item, CallState& state) const;
  // The kept signature of a callee; without a generation's memo, `own`
  // read once.
  const CalleeSignature& KnownCallee(TCustomXItem* item, CalleeSignature& own) const;
  // ---- the call path's own memos
  // The entry of a name numbered by the check that is not resolved yet.
  NumberedName* FirstNumberedEntry(const ast::Identifier* node, std::size_t number) const;
  // The generation's signature of a callee, read once per build or generation.
  const CalleeSignature& KeptCallee(TCustomXItem* item) const;
  struct RecentCallee {
    const TCustomXItem* item = nullptr;
    const CalleeSignature* signature = nullptr;
    std::uint32_t generation = 0;  // the stamp of valueTypeEntries_ it was found in
  };
  static constexpr unsigned kRecentCalleeBits = 4;
  static constexpr std::size_t kRecentCallees = std::size_t{1} << kRecentCalleeBits;
  // The types of genericGroup_'s arguments, in its order.
  std::vector<ValueType> genericTypes_;
  // ---- the call path's own paths (calls and name resolution)
  // ChooseTypeSuffix's answer without its report: false where it would refuse the call.
  static bool TypeVariantSuffix(const CallState& state, const ExpectedType& expected, std::string_view& suffix,
                                std::string_view& convertedTo);
  // KeptCallee's first look-up of a callee in a generation, into `recent`.
  [[gnu::noinline]] const CalleeSignature& KeepCallee(TCustomXItem* item, RecentCallee& recent) const;
  // Without a generation's memo: the callee read into the call's own signature.
  [[gnu::noinline, gnu::cold]] const CalleeSignature& UnkeptCallee(TCustomXItem* item, CallState& state) const;
  mutable RecentCallee recentCallees_[kRecentCallees] = {};
  // The binding of the call the walk types, and its faults (not reported):
  // each call's binding is read before the walk binds the next.
  CallState walkCall_;
  SemanticErrorList walkFaults_;
  // ValueTypeOf's walk of an operation or call not typed yet.
  [[gnu::noinline]] ValueType WalkValueType(const ast::AstNode* root);
  // The type a variable gives an argument, as LeafValueType answers for its name.
  ValueType VariableValueType(const TVarRecord* var) const;
  // ValueTypeOf's lists, kept between walks.
  std::vector<const ast::AstNode*> valueTypeOperands_;
  std::vector<ValueType> valueTypeOperandTypes_;
  // The argument types ValueTypeOf worked out, by node.
  std::unordered_map<const ast::AstNode*, ValueType> valueTypes_;
  mutable ValueTypeEntries valueTypeEntries_;
  const ValueType* KeptValueType(const ast::AstNode* node) const;
  void KeepValueType(const ast::AstNode* node, const ValueType& type);
  // While a chain of operations is written level by level, the left operand
  // that the level's text stands in for (see AppendOperationNode).
  const ast::AstNode* chainHole_ = nullptr;
  // The next level down of the short chain being written by recursion.
  const ast::AstNode* shortChainLevel_ = nullptr;

  // ---- the expression emitters' own additions
  // IndexRangesOf's look-up for a declared variable, and for a member of
  // `item` (a structure type or a block) found by the field's name.
  // `scope`: the item that declares `var` where it is not the body's own (a
  // callee's parameter, a block's member), whose library's bare type names
  // are its own items.
  const IndexRanges* RecordRanges(const TVarRecord* var, std::size_t indexes, IndexRanges& unkept,
                                  const TCustomXItem* scope = nullptr) const;
  const IndexRanges* MemberRanges(TCustomXItem* item, const ast::Identifier* field, std::size_t indexes,
                                  IndexRanges& unkept) const;
  // IndexRangesOf's answer for a member, by the item that declares it and
  // the member's name as written: finding the member casts the item and
  // compares the names of its members, at every indexing of it.
  struct FieldBounds {
    AnsiString name;
    const IndexRanges* bounds;
  };
  mutable AddressMemo<const TCustomXItem*, std::vector<FieldBounds>> fieldBoundsMemo_;

  // ---- the dispatch's own paths
  // AppendNodeText once the level's limits are checked, for any kind: the
  // checked path's, and the kinds that neither AppendNodeText writes itself
  // (the leaves) nor an AppendLevel holds.
  bool AppendNestedText(const ast::AstNode* node, SemanticErrorList& errors, const ExpectedType& expected,
                        CodeText& out, bool asValue);
  // The same after DepthExceeded's checks: where AppendNodeText cannot tell
  // at once that the node's level is allowed.
  bool AppendCheckedText(const ast::AstNode* node, SemanticErrorList& errors, const ExpectedType& expected,
                         CodeText& out, bool asValue);
  // AppendIdentifier's text, dereferenced when it is an address and `asValue`.
  bool AppendIdentifierText(const ast::Identifier* node, SemanticErrorList& errors, CodeText& out, bool asValue);
  // The same for a name whose entry holds its text already (NodeInfo.h).
  inline bool AppendWrittenName(const ast::Identifier* node, const ExpressionType* info, const NumberedName& known,
                                CodeText& out, bool asValue);
  // A node of no nesting may take the next level from a frame at `frame`:
  // DepthExceeded would not refuse it (NodeInfo.h).
  inline bool LeafLevelAllowed(std::uintptr_t frame) const;
  // AppendNestedText for one kind whose emitter answers no address (Dispatch.cpp).
  template <class Node, void (StCodeGenerator::*Emit)(const Node*, SemanticErrorList&, const ExpectedType&, CodeText&)>
  bool AppendLevel(const ast::AstNode* node, SemanticErrorList& errors, const ExpectedType& expected, CodeText& out);
  // AppendOperationNode's chain of more levels than the recursion writes.
  [[gnu::noinline]] void AppendLongChain(const ast::Operation* node, SemanticErrorList& errors,
                                         const ExpectedType& expected, CodeText& out);

  // ---- emitters' paths kept out of the frames every node takes (the
  // expression and statement emitters' own block)
  // An identifier's paths other than a name already written once.
  // Whether a name of the namespace kind is an enumeration's type: its
  // name only leads to its values (Mode#Idle), and is no value itself.
  bool NamesEnumeration(const ExpressionType* info) const;
  // Whether the body's scopes turned down another item of the name (a
  // clash the build reports by itself).
  bool NameHasTwin(const AnsiString& name) const;
  [[gnu::noinline]] bool AppendEnumerator(const ast::Identifier* node, const ExpressionType* info,
                                          SemanticErrorList& errors, CodeText& out);
  // The I/O point of the device's mapping that a name stands for, else null.
  TVarRecord* IoPointOf(const ast::Identifier* node, const ExpressionType* info,
                              const NameResolution& resolved) const;
  [[gnu::noinline]] bool AppendResolvedIdentifier(const ast::Identifier* node, const ExpressionType* info,
                                                  NumberedName* known, SemanticErrorList& errors, CodeText& out);

  // ---- the storage one body's generation works in (PouWriter.cpp)
  // A build makes a generator for every body, and each one allocated its
  // lists, maps and text afresh and freed them at its end. The generator
  // trades them with its nesting level's kept ones at both ends instead,
  // empty and with their room: a trade, so that no two generators ever
  // hold the same storage, in whatever order they go.
  struct KeptStorage;
  void TradeStorage(KeptStorage& kept);
  CodeText bodyCode_;  // the body's text while it is written
  std::vector<TSourceLineMark>* reuseLines_ = nullptr;  // see ReuseLinesOf
  std::string_view sourceText_;                          // see QuoteFrom
  // The operation whose operands are taken into temporaries in their
  // written order, and the declarations of those taken so far.
  const ast::Operation* orderedOperation_ = nullptr;
  std::string operandPrelude_;
  std::uint32_t nextOrderedArgument_ = 0;                // names an argument evaluated ahead of its call
  ThreadLevel<KeptStorage> keptStorage_;

  // ---- the body's normal form (NormalForm.cpp)
  // Made before any emitter reads the body, given back as parsed when the
  // generation ends: each call of a standard function that is an operator
  // (FunctionForms.h) is its operator's tree, and each operation of
  // constants the one literal of the value the evaluator (ConstantValue.h)
  // gives it, which its place judges as any literal.
  struct NormalForm;
  struct NormalFormRelease {
    void operator()(NormalForm* form) const;
  };
  std::unique_ptr<NormalForm, NormalFormRelease> normalForm_;
  void NormalizeBody(const ast::AstNode* root, SemanticErrorList& errors);
  void RestoreBody();
  // The call as its operator's tree (the call itself where the call must
  // say what is wrong with it); the operation as its literal.
  ast::AstNode* OperatorOfCall(ast::Call* call, SemanticErrorList& errors);
  ast::AstNode* FoldedOperation(ast::Operation* op, SemanticErrorList& errors);
  // A literal's, a folded operation's or a named constant's value.
  bool ConstantOf(const ast::AstNode* node, constant::Value& value) const;
  // The same of a whole number (a real's rounded where `rounded`), in 64 bits of either sign.
  bool ConstantWholeValue(const ast::AstNode* node, __int128& value, bool rounded) const;
  // The row of a name that is a VAR CONSTANT of an elementary type (a
  // global's for an External), else null.
  const TVarRecord* NamedConstantRow(const ast::Identifier* name) const;

 public:
  // A literal the normal form made of an operation of constants: its value
  // as a message writes it, and a real's nearest REAL.
  struct FoldedConstant {
    AnsiString text;
    double single = 0;
    bool beyondSingle = false;
  };
  const FoldedConstant* FoldedOf(const ast::AstNode* node) const;
  // The standard function the body wrote an operation as, or null; the
  // operator as a message names it (the function's name for such a one).
  const FunctionForm* WrittenAsFunction(const ast::AstNode* node) const;
  // Whether the node is an input MOVE passed on: a value, though a variable's.
  bool PassedByMove(const ast::AstNode* node) const;
  AnsiString OperatorAsWritten(const ast::Operation* node) const;
  // The message of a constant its place does not take: a literal's (38471,
  // `literalText` as written) or a folded operation's (38487, its text and
  // value), at `at`.
  void ReportOutsidePlace(SemanticErrorList& errors, const ast::AstNode* value, const ast::AstNode* at,
                          const AnsiString& literalText, const AnsiString& typeText) const;
};

// Upper-cases a-z only, as the tree does: the names' C spelling (IecNames.h).
inline char AsciiUpperChar(char c) { return IecUpperChar(c); }
inline AnsiString AsciiUpper(AnsiString text) { return IecCName(std::move(text)); }
// AsciiUpper(a) == AsciiUpper(b), without the copies.
inline bool SameAsciiText(std::string_view a, std::string_view b) { return SameIecName(a, b); }
