#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/codegen/CNames.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/symbols/SymbolTable.h"
#include "compiler/st/ast/AstNode.h"
#include "core/AppSupport.h"
#include "core/LineFeeds.h"
#include "items/CustomXItem.h"
#include "project/Function.h"
#include "sys/SysUtils.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

struct StCodeGenerator::KeptStorage {
  decltype(StCodeGenerator::statementStarts_) statementStarts;
  decltype(StCodeGenerator::constructs) constructs;
  decltype(StCodeGenerator::typeCodeWalk_) typeCodeWalk;
  decltype(StCodeGenerator::genericGroup_) genericGroup;
  decltype(StCodeGenerator::genericTypes_) genericTypes;
  decltype(StCodeGenerator::valueTypeOperands_) valueTypeOperands;
  decltype(StCodeGenerator::valueTypeOperandTypes_) valueTypeOperandTypes;
  decltype(StCodeGenerator::targetTexts_) targetTexts;
  decltype(StCodeGenerator::switchValues_) switchValues;
  decltype(StCodeGenerator::numberedNames_) numberedNames;
  decltype(StCodeGenerator::symbolMemo_) symbolMemo;
  decltype(StCodeGenerator::nameMemo_) nameMemo;
  decltype(StCodeGenerator::listMemo_) listMemo;
  decltype(StCodeGenerator::varMemo_) varMemo;
  decltype(StCodeGenerator::boundsMemo_) boundsMemo;
  decltype(StCodeGenerator::memberBoundsMemo_) memberBoundsMemo;
  decltype(StCodeGenerator::fieldBoundsMemo_) fieldBoundsMemo;
  decltype(StCodeGenerator::calleeMemo_) calleeMemo;
  decltype(StCodeGenerator::valueTypes_) valueTypes;
  decltype(StCodeGenerator::typeMarks_) typeMarks;
  decltype(StCodeGenerator::valueTypeEntries_) valueTypeEntries;
  decltype(StCodeGenerator::bodyCode_) bodyCode;
};

void StCodeGenerator::TradeStorage(KeptStorage& kept) {
  using std::swap;
  swap(statementStarts_, kept.statementStarts);
  swap(constructs, kept.constructs);
  swap(typeCodeWalk_, kept.typeCodeWalk);
  swap(genericGroup_, kept.genericGroup);
  swap(genericTypes_, kept.genericTypes);
  swap(valueTypeOperands_, kept.valueTypeOperands);
  swap(valueTypeOperandTypes_, kept.valueTypeOperandTypes);
  swap(targetTexts_, kept.targetTexts);
  swap(switchValues_, kept.switchValues);
  swap(numberedNames_, kept.numberedNames);
  swap(symbolMemo_, kept.symbolMemo);
  swap(nameMemo_, kept.nameMemo);
  swap(listMemo_, kept.listMemo);
  swap(varMemo_, kept.varMemo);
  swap(boundsMemo_, kept.boundsMemo);
  swap(memberBoundsMemo_, kept.memberBoundsMemo);
  swap(fieldBoundsMemo_, kept.fieldBoundsMemo);
  swap(calleeMemo_, kept.calleeMemo);
  swap(valueTypes_, kept.valueTypes);
  swap(typeMarks_, kept.typeMarks);
  swap(valueTypeEntries_, kept.valueTypeEntries);
  swap(bodyCode_, kept.bodyCode);
}

namespace {

// Storage beyond what a large body needs is not held for the thread's
// lifetime: one huge body would keep it to the end.
template <class List>
void DropHuge(List& list, std::size_t most) {
  if (list.capacity() > most) list = List();
}

}  // namespace

std::int32_t FunctionReturnType(const TCustomXItem* item) {
  // The project's own FUNCTION items first: the cast across to the interface
  // searches the whole class tree before it fails, once for every call.
  if (auto* f = dynamic_cast<const TCustomFunction*>(item)) return f->RetVal;
  if (auto* f = dynamic_cast<const IFunctionResult*>(item)) return f->GetReturnTypeCode();
  return 0;
}

StCodeGenerator::StCodeGenerator(TCustomXItem* pou, std::int32_t driver, std::unique_ptr<NodeTypeMap> types,
                                 std::unique_ptr<ScopedSymbolTable> scope, const ISymbolLookup* symbols,
                                 const ITypeSupport* firmware)
    : driverValue(driver),
      pouItem(pou),
      expressionInfo(std::move(types)),
      scopeTable(std::move(scope)),
      symbolCache(symbols),
      firmwareSpec(firmware) {
  if (pouItem) {
    pouName = pouItem->Name;
    isFunction = pouItem->IsOfType(kFunctionItemType);
    if (isFunction) returnTypeCode = FunctionReturnType(pouItem);
  }
  // Only an elementary result type can be declared; any other is reported by the writer.
  hasReturnValue = isFunction && returnTypeCode > 0 && returnTypeCode <= 21;
  if (hasReturnValue) {
    // The body reads its result as a variable of the result's type named as
    // the function; the record is no list's, so no name of a list changes.
    resultVar_ = std::make_unique<TVarRecord>();
    resultVar_->Name.Set(pouName);
    resultVar_->SetTypeCode(returnTypeCode);
    resultVar_->SetScopeFlags(VarScope::Temp);
  }
  TradeStorage(*keptStorage_);
}

const AnsiString& StCodeGenerator::GlobalsName() {
  // Asked at the first external the body names: most bodies name none, and
  // finding the current resource is a walk of the configuration. Without a
  // current resource there is no global list to name.
  if (!globalsNameKnown_) {
    globalsNameKnown_ = true;
    TAppSupport* support = GetAppSupport();
    TCustomXItem* resource = support ? support->GetCurrentResource() : nullptr;
    if (resource) globalsName_ = GlobalsCName(resource->Name);
  }
  return globalsName_;
}

StCodeGenerator::~StCodeGenerator() {
  RestoreBody();
  // The next generator finds the storage as a new one would have it. The
  // emitters clear their lists where they start; a generation's end clears
  // the memos, of which only the value types are also kept outside one.
  statementStarts_.clear();
  if (!valueTypes_.empty()) valueTypes_.clear();
  if (!typeMarks_.empty()) typeMarks_.clear();
  valueTypeEntries_.NextGeneration();
  constexpr std::size_t kMostEntries = 1 << 16;
  DropHuge(statementStarts_, kMostEntries);
  DropHuge(numberedNames_, kMostEntries);
  DropHuge(typeCodeWalk_, kMostEntries);
  DropHuge(valueTypeOperands_, kMostEntries);
  DropHuge(valueTypeOperandTypes_, kMostEntries);
  DropHuge(listMemo_, kMostEntries);
  DropHuge(typeMarks_, kMostEntries);
  DropHuge(boundsMemo_, kMostEntries);
  DropHuge(memberBoundsMemo_, kMostEntries);
  DropHuge(fieldBoundsMemo_, kMostEntries);
  if (valueTypeEntries_.stamps.capacity() > kMostEntries) {
    valueTypeEntries_.stamps = {};
    valueTypeEntries_.types = {};
  }
  if (valueTypeEntries_.markStamps.capacity() > kMostEntries) {
    valueTypeEntries_.markStamps = {};
    valueTypeEntries_.marks = {};
  }
  if (symbolMemo_.Entries().capacity() > kMostEntries) symbolMemo_ = {};
  if (nameMemo_.Entries().capacity() > kMostEntries) nameMemo_ = {};
  constexpr std::size_t kMostText = std::size_t{1} << 22;
  if (bodyCode_.capacity() > kMostText) bodyCode_ = CodeText();
  bodyCode_.clear();
  TradeStorage(*keptStorage_);
}

// Keeps look-up answers for one generation only: between two, the project may change.
class LookupMemoScope {
 public:
  explicit LookupMemoScope(StCodeGenerator& g) : gen_(g) { gen_.memoActive_ = true; }
  ~LookupMemoScope() {
    gen_.memoActive_ = false;
    gen_.symbolMemo_.Clear();
    gen_.varMemo_.clear();
    gen_.listMemo_.clear();
    gen_.boundsMemo_.clear();
    gen_.memberBoundsMemo_.clear();
    gen_.fieldBoundsMemo_.clear();
    gen_.calleeMemo_.clear();
    gen_.valueTypes_.clear();
    gen_.valueTypeEntries_.NextGeneration();
    gen_.nameMemo_.Clear();
    gen_.ForgetNumberedNames();
    std::fill(std::begin(gen_.knownItems_), std::end(gen_.knownItems_), StCodeGenerator::KnownItem{});
  }
  LookupMemoScope(const LookupMemoScope&) = delete;
  LookupMemoScope& operator=(const LookupMemoScope&) = delete;

 private:
  StCodeGenerator& gen_;
};

std::unique_ptr<PouCode> StCodeGenerator::GeneratePouFunction(const ast::AstNode* root) {
  LookupMemoScope memo(*this);
  auto result = std::make_unique<PouCode>();
  maxGenericTemps = 0;
  nextGenericTemp = 0;
  maxStringResults = maxWStringResults = nextStringResult = 0;
  depthReported = false;
  constructs.clear();
  exitLabels = 0;
  forFlags = 0;
  typedNode_ = nullptr;
  markedNode_ = nullptr;
  if (isFunction && (returnTypeCode < 0 || returnTypeCode > 21)) {
    // The item names no data type for its result: only an elementary one can be.
    ReportFault(result->errors, 38432, nullptr, {pouName});
  }
  if (isFunction) RefuseFunctionOutputs(result->errors);
  // This body's calls are the ones it makes now.
  tracksCalls_ = keptCallees_ && pouItem;
  ownCalls_ = nullptr;
  if (tracksCalls_)
    if (const auto kept = keptCallees_->calls.find(pouItem); kept != keptCallees_->calls.end()) {
      kept->second.clear();
      ownCalls_ = &kept->second;
    }
  calledBefore_ = tracksCalls_ && keptCallees_->called.count(pouItem) != 0;
  struct OwnCallsScope {
    std::vector<const TCustomXItem*>*& calls;
    bool& tracks;
    ~OwnCallsScope() {
      calls = nullptr;
      tracks = false;
    }
  } ownCallsScope{ownCalls_, tracksCalls_};
  // The body is written into the function's text in place; the declarations
  // it needs are known only once it is written.
  CodeText& code = bodyCode_;
  code.clear();
  // Reserved once from the body's size (a typed node becomes about five bytes
  // of C): growing by doubling copied the text so far again and again, and
  // each larger buffer was fresh pages.
  if (expressionInfo) code.reserve(expressionInfo->size() * 6);
  statementStarts_.clear();
  bodyText_ = &code;
  // However the generation ends, no later text passes for the body's.
  struct BodyTextScope {
    const CodeText*& text;
    ~BodyTextScope() { text = nullptr; }
  } bodyScope{bodyText_};
  // The emitters read the body's normal form, and the parsed tree is given
  // back as it was however the generation ends.
  struct NormalFormScope {
    StCodeGenerator& generator;
    ~NormalFormScope() { generator.RestoreBody(); }
  } normalScope{*this};
  NormalizeBody(root, result->errors);
  AppendNodeC(root, result->errors, ExpectedType(), code);
  if (auto* list = ast::As<ast::NodeList>(root)) {
    for (const ast::Error* error : list->errors)
      if (error && error->detached) GenerateError(error, result->errors, ExpectedType(true));
  }
  std::string declarations;
  if (hasReturnValue)
    declarations = "\t__DECLARE_VAR(" + AsciiUpper(TIECDataDef::TypeName(returnTypeCode)) + ", __return_value);\n";
  for (std::uint32_t i = 0; i < maxGenericTemps; ++i)
    declarations += "\t__DECLARE_ANY_VAR(__generic_parameter_" + std::to_string(i) + ");\n";
  for (std::uint32_t i = 0; i < maxStringResults; ++i)
    declarations += "\t__IEC_STRING_t __string_result_" + std::to_string(i) + ";\n";
  for (std::uint32_t i = 0; i < maxWStringResults; ++i)
    declarations += "\t__IEC_WSTRING_t __wstring_result_" + std::to_string(i) + ";\n";
  // A path that never assigns the result returns its type's initial value
  // (zero bits for every elementary type), never what the stack held.
  if (hasReturnValue) declarations += "\tmemset(&__return_value, 0, sizeof(__return_value));\n";
  const std::size_t bodyEnd = code.size() + declarations.size();
  if (!declarations.empty()) code.insert(0, declarations);
  ShiftStatements(code, 0, declarations.size());
  if (hasReturnValue && IsStringType(returnTypeCode))
    code += "\n\tmemcpy(__result, &(__return_value), sizeof(__return_value));\n\treturn __result;";
  else if (hasReturnValue)
    code += "\n\treturn __return_value;";
  result->lines = StatementLines(code, bodyEnd);
  result->code = code.str();
  return result;
}

void StCodeGenerator::RefuseFunctionOutputs(SemanticErrorList& errors) {
  // A FUNCTION's C function answers its result alone: its caller has no
  // place for an output to go to.
  TVarsMan* vars = pouItem ? VarsOf(pouItem->FindDescendantOfType(kLocalVariablesItemType)) : nullptr;
  if (!vars) return;
  for (const TVarRecord* var : vars->Records) {
    if (!var) continue;
    if (var->IsOutput() && !var->IsInOut()) ReportFault(errors, 38431, nullptr, {pouName, var->GetName()});
    // Nor has it a place that keeps a block's state from one call to the next.
    if (var->HasUserType() && !var->IsInOut())
      if (TCustomXItem* type = ItemById(LookupTypeSymbol(var->GetUserTypeName())); type && type->IsOfType(kBlockItemType))
        ReportFault(errors, 38475, nullptr, {pouName, var->GetName(), type->Name});
  }
}

void StCodeGenerator::ShiftStatements(const CodeText& out, std::size_t from, std::size_t by) {
  if (&out != bodyText_ || by == 0) return;
  // Starts are recorded in the order of the text and a shift keeps that
  // order, so those at or after `from` are the last ones: walking the whole
  // list for every CASE made a body's cost grow with the square of its size.
  for (auto it = statementStarts_.rbegin(); it != statementStarts_.rend() && it->offset >= from; ++it)
    it->offset += by;
}

std::vector<TSourceLineMark> StCodeGenerator::StatementLines(const CodeText& code, std::size_t bodyEnd) {
  std::vector<TSourceLineMark> lines;
  if (reuseLines_) {
    lines.swap(*reuseLines_);
    lines.clear();
  }
  if (statementStarts_.empty()) return lines;
  // The emitters write a statement's text after the statements before it;
  // kept in that order should one ever place a statement otherwise.
  const auto before = [](const StatementStart& a, const StatementStart& b) { return a.offset < b.offset; };
  if (!std::is_sorted(statementStarts_.begin(), statementStarts_.end(), before))
    std::stable_sort(statementStarts_.begin(), statementStarts_.end(), before);
  lines.reserve(statementStarts_.size() + 1);
  // In the order of the text, one pass counts the lines of them all. Lines
  // break as the body's text is split later: at CR LF, a lone CR or LF.
  const std::size_t size = code.size();
  const char* const text = code.data();
  if (!std::memchr(text, '\r', size)) {
    // Text without a CR (all the generator writes itself) breaks only at LF.
    // Its LFs are found by blocks of bytes and each start takes the count of
    // those before it: statements lie some hundred bytes and a line or two
    // apart, and a library search for each LF cost more than that.
    // The last mark, at the body's end, stands for no source text: the
    // lines after the last statement (a result's return, the function's
    // closing brace) are no statement's.
    const std::size_t count = statementStarts_.size();
    std::size_t next = 0;  // the first mark not yet given its line
    const auto offsetOf = [&](std::size_t mark) {
      if (mark < count) return std::min(statementStarts_[mark].offset, size);
      return mark == count ? std::min(bodyEnd, size) : SIZE_MAX;
    };
    std::size_t target = offsetOf(0);  // the next mark's offset
    int line = 0;
    // Every mark at or before `at` lies before the LF there.
    const auto reach = [&](std::size_t at) __attribute__((always_inline)) {
      for (; target <= at; target = offsetOf(++next)) {
        if (next < count) {
          const StatementStart& start = statementStarts_[next];
          lines.push_back({line, static_cast<int>(start.line), static_cast<int>(start.column)});
        } else {
          lines.push_back({line + 1, 0, 0});
        }
      }
    };
    const auto breaksAt = [&](std::size_t at) __attribute__((always_inline)) {
      return static_cast<std::uint64_t>(LineFeedMask16(text + at));
    };
    std::size_t i = 0;
    // Sixty-four bytes a step: a line is some forty.
    for (; size - i >= 64 && target != SIZE_MAX; i += 64) {
      std::uint64_t breaks = breaksAt(i) | breaksAt(i + 16) << 16 | breaksAt(i + 32) << 32 | breaksAt(i + 48) << 48;
      for (; breaks != 0; breaks &= breaks - 1) {
        const std::size_t at = i + static_cast<unsigned>(__builtin_ctzll(breaks));
        if (at >= target) reach(at);
        ++line;
      }
    }
    for (; size - i >= 16 && target != SIZE_MAX; i += 16) {
      unsigned breaks = LineFeedMask16(text + i);
      for (; breaks != 0; breaks &= breaks - 1) {
        const std::size_t at = i + static_cast<unsigned>(__builtin_ctz(breaks));
        if (at >= target) reach(at);
        ++line;
      }
    }
    for (; i < size && target != SIZE_MAX; ++i)
      if (text[i] == '\n') {
        if (i >= target) reach(i);
        ++line;
      }
    reach(size);
    return lines;
  }
  std::size_t counted = 0;
  int line = 0;
  const auto lineAt = [&](std::size_t offset) {
    offset = std::min(offset, size);
    for (; counted < offset; ++counted) {
      const char c = text[counted];
      if (c == '\r' || (c == '\n' && (counted == 0 || text[counted - 1] != '\r'))) ++line;
    }
    return line;
  };
  for (const StatementStart& start : statementStarts_)
    lines.push_back({lineAt(start.offset), static_cast<int>(start.line), static_cast<int>(start.column)});
  // The lines after the last statement (a result's return, the function's
  // closing brace) stand for no source text.
  lines.push_back({lineAt(bodyEnd) + 1, 0, 0});
  return lines;
}
