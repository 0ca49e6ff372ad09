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

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// The kept value-type lists of the last generator of this thread, for the next.
struct SpareValueTypes {
  bool taken = false;
  StCodeGenerator::ValueTypeEntries entries;
};

SpareValueTypes& ThreadSpareValueTypes() {
  static thread_local SpareValueTypes spare;
  return spare;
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
  // Without a current resource there is no global list to name.
  TAppSupport* support = GetAppSupport();
  TCustomXItem* resource = support ? support->GetCurrentResource() : nullptr;
  if (resource) globalsName = GlobalsCName(resource->Name);
  SpareValueTypes& spare = ThreadSpareValueTypes();
  if (!spare.taken) {
    spare.taken = true;
    spareValueTypes_ = true;
    std::swap(valueTypeEntries_, spare.entries);
  }
}

StCodeGenerator::~StCodeGenerator() {
  if (!spareValueTypes_) return;
  SpareValueTypes& spare = ThreadSpareValueTypes();
  valueTypeEntries_.NextGeneration();
  // A huge body's lists are not held for the thread's lifetime.
  constexpr std::size_t kSpareEntries = 1 << 16;
  if (valueTypeEntries_.stamps.capacity() > kSpareEntries) {
    valueTypeEntries_.stamps = {};
    valueTypeEntries_.types = {};
  }
  std::swap(valueTypeEntries_, spare.entries);
  spare.taken = false;
}

// Keeps look-up answers for one generation only: between two, the project may change.
class LookupMemoScope {
 public:
  explicit LookupMemoScope(StCodeGenerator& g) : gen_(g) { gen_.memoActive_ = true; }
  ~LookupMemoScope() {
    gen_.memoActive_ = false;
    gen_.symbolMemo_ = {};
    gen_.varMemo_.clear();
    gen_.listMemo_.clear();
    gen_.boundsMemo_.clear();
    gen_.memberBoundsMemo_.clear();
    gen_.fieldBoundsMemo_.clear();
    gen_.calleeMemo_.clear();
    gen_.valueTypes_.clear();
    gen_.valueTypeEntries_.NextGeneration();
    gen_.nameMemo_ = {};
    gen_.numberedNames_.clear();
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
  depthReported = false;
  constructs.clear();
  exitLabels = 0;
  forFlags = 0;
  typedNode_ = nullptr;
  if (isFunction && (returnTypeCode < 0 || returnTypeCode > 21)) {
    ReportFault(result->errors, 38272, nullptr);
  }
  // The body is written into the function's text in place; the declarations
  // it needs are known only once it is written.
  CodeText code;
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
  const std::size_t bodyEnd = code.size() + declarations.size();
  if (!declarations.empty()) code.insert(0, declarations);
  ShiftStatements(code, 0, declarations.size());
  if (hasReturnValue) code += "\n\treturn __return_value;";
  result->lines = StatementLines(code, bodyEnd);
  result->code = code.str();
  return result;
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
