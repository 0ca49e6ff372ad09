#include "code_items/STCode.h"

#include "code_items/SymbolCache.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/ThreadLevel.h"
#include "compiler/iec/IecNames.h"
#include "compiler/iec/symbols/DeclarationNode.h"
#include "compiler/iec/symbols/ScopeBuilder.h"
#include "compiler/iec/symbols/SemanticCheck.h"
#include "compiler/iec/symbols/SymbolTable.h"
#include "compiler/st/ParserDriver.h"
#include "items/LoadedItems.h"
#include "model/AppItemServices.h"
#include "sys/Encoding.h"
#include "vars/Variables.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <cstddef>
#include <algorithm>
#include <exception>
#include <optional>
#include <set>
#include <tuple>
#include <stdexcept>
#include <vector>

namespace {

constexpr int kNoSymbolCache = 35227;
constexpr int kUnknownError = 38283;

SemanticError SyntaxError(const ast::Error& e) {
  SemanticError out;
  out.kind = 0;
  out.messageId = e.code;
  out.line = static_cast<int>(e.location.begin.line);
  out.column = static_cast<int>(e.location.begin.column);
  for (const AnsiString& param : e.params) out.params.push_back(MessageParameter(param));
  return out;
}

// The parse's errors as the generator would have reported them: those in the
// tree first, in order, then the ones detached from it.
std::vector<SemanticError> SyntaxErrors(const stparser::ParserDriver& driver) {
  std::vector<SemanticError> out;
  for (const ast::Error* e : driver.Errors())
    if (e && !e->detached) out.push_back(SyntaxError(*e));
  for (const ast::Error* e : driver.Errors())
    if (e && e->detached) out.push_back(SyntaxError(*e));
  return out;
}

// A build reaches a POU's declarations once, long after they were last read:
// the check's and the generator's first reads of each symbol and record each
// waited on memory in turn. Asked for all at once before the parse, they
// arrive while it runs.
// Returns the POU's scope (null: none).
const Scope* PrefetchDeclarations(const ConcreteTable& table, TCustomXItem& pou) {
  const Scope* scope = table.GetScope(static_cast<std::uint32_t>(pou.Id));
  if (scope) scope->PrefetchSymbols();
  for (int i = 0, n = pou.GetChildCount(); i < n; ++i) {
    TCustomXItem* child = pou.GetChild(i);
    if (!child || !child->IsOfType(kVariablesType)) continue;
    auto* list = dynamic_cast<TCustomVariables*>(child);
    const TVarsMan* vars = list ? list->Vars : nullptr;
    if (!vars) continue;
    for (const TVarRecord* rec : vars->Records)
      if (rec) rec->Prefetch();
  }
  if (scope) scope->PrefetchDetails();
  return scope;
}

// An undeclared name is quoted as the body spells it at the place named (the
// check reads names in the case C takes), and said once in whatever case.
void SpellAsWritten(SemanticError& e, const AnsiString& source) {
  if (e.params.empty() || e.line < 1 || e.column < 1) return;
  std::size_t at = 0;
  for (int line = 1; line < e.line; ++line) {
    at = source.find('\n', at);
    if (at == AnsiString::npos) return;
    ++at;
  }
  at += static_cast<std::size_t>(e.column - 1);
  AnsiString& name = e.params[0];
  // A name cut short keeps its ellipsis.
  const std::size_t shown = name.size() > 64 && name.back() == '\x85' ? name.size() - 1 : name.size();
  if (at + shown <= source.size() &&
      SameIecName(std::string_view(source).substr(at, shown), std::string_view(name).substr(0, shown)))
    name.replace(0, shown, source, at, shown);
}

// A body's errors as they are listed: the syntax errors first, then the
// check's and the generator's in the order of the source. What the generator
// says on a line the check refused follows from what the check said there;
// an error said at one place twice is said once; a name never declared is
// said at its first use alone, as C compilers do, not at every use; and a
// body lists at most kListed errors, with a closing note counting the rest,
// and warnings while the list is shorter than that.
std::vector<SemanticError> ListedErrors(std::vector<SemanticError> syntax, const std::vector<SemanticError>& checked,
                                        const std::vector<SemanticError>& generated, const AnsiString& source = {}) {
  constexpr std::size_t kListed = 100;
  constexpr int kUndeclared = 38285;
  constexpr int kMoreErrors = 38555;
  std::set<int> refusedLines;
  for (const SemanticError& e : checked) refusedLines.insert(e.line);
  std::vector<SemanticError> found = checked;
  for (const SemanticError& e : generated)
    if (!refusedLines.count(e.line)) found.push_back(e);
  std::stable_sort(found.begin(), found.end(), [](const SemanticError& a, const SemanticError& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  });
  std::vector<SemanticError> out;
  std::set<std::tuple<int, int, int, std::vector<AnsiString>>> places;
  std::set<std::vector<AnsiString>> undeclared;
  std::size_t left = 0, listedErrors = 0;
  int lastLine = 1;
  syntax.insert(syntax.end(), found.begin(), found.end());
  for (SemanticError& e : syntax) {
    if (!places.insert({e.messageId, e.line, e.column, e.params}).second) continue;
    if (e.messageId == kUndeclared) {
      std::vector<AnsiString> key = e.params;
      for (AnsiString& k : key) k = IecCName(k);
      if (!undeclared.insert(key).second) continue;
      SpellAsWritten(e, source);
    }
    // Only errors count to the bound: warnings before them must not keep
    // the errors from the list, or the body would compile as if it had none.
    if (e.kind == 0 ? listedErrors >= kListed : out.size() >= kListed) {
      if (e.kind == 0) ++left;
      continue;
    }
    if (e.kind == 0) ++listedErrors;
    lastLine = e.line;
    out.push_back(std::move(e));
  }
  if (left != 0) out.push_back(SemanticError{2, kMoreErrors, lastLine, 1, {std::to_string(left)}});
  return out;
}

}  // namespace

// The index keeps the first node listed for an id, which is thus the list's or
// data type's own node rather than one of its members'.
void TSTCode::FlattenDeclarations(const std::vector<DeclarationNode>& trees,
                                  std::vector<const DeclarationNode*>& nodes,
                                  std::vector<const DeclarationNode*>& roots) {
  std::vector<const DeclarationNode*> stack;
  for (const DeclarationNode& tree : trees) {
    stack.push_back(&tree);
    roots.push_back(&tree);
  }
  while (!stack.empty()) {
    const DeclarationNode* node = stack.back();
    stack.pop_back();
    nodes.push_back(node);
    for (const DeclarationNode* child : node->ChildPointers()) stack.push_back(child);
  }
}

AnsiString TSTCode::CompileBody(const ITypeSupport* firmwareSpec, const AnsiString& source, int& messageId,
                                std::vector<TSourceLineMark>* lines) {
  messageId = 0;
  if (lines) lines->clear();
  TCustomXItem* pou = Parent;
  TCustomXItem* found = pou ? pou->FindDescendantOfType(kSymbolCacheType) : nullptr;
  auto* cache = dynamic_cast<TSymbolCache*>(found);
  if (!cache) {
    messageId = kNoSymbolCache;
    return AnsiString();
  }
  // A build keeps no body's syntax tree after its run: holding every body's
  // tree at once (about 1 KB a line) made each run of a large project slower
  // than the one before, and nothing reads them after a build. Its bodies
  // are parsed in turn by one driver of the thread's (of the nesting level's),
  // whose tree goes as each compile ends.
  std::optional<ThreadLevel<stparser::ParserDriver>> buildDriver;
  if (TSTCompileSession::IsOpen()) {
    data_.driver.reset();
    buildDriver.emplace();
  }
  struct ReleaseInBuild {
    std::optional<ThreadLevel<stparser::ParserDriver>>& driver;
    ~ReleaseInBuild() {
      if (driver) (*driver)->DropTree();
    }
  } release{buildDriver};
  try {
    std::unique_ptr<ConcreteTable> owned;
    ConcreteTable* table = ProjectSymbolTable(cache, owned);
    if (!table) throw std::runtime_error("no symbol table");
    const Scope* pouScope = PrefetchDeclarations(*table, *pou);

    // The whole text goes to the parser: a zero byte is a character it rejects,
    // not the end of the body.
    if (buildDriver) {
      (**buildDriver).Restart(source);
    } else {
      data_.driver.reset();
      data_.driver = std::make_unique<stparser::ParserDriver>(source);
    }
    stparser::ParserDriver& driver = buildDriver ? **buildDriver : *data_.driver;
    const int parsed = driver.Parse();
    const ast::AstNode* root = driver.Root();
    if (parsed != 0) {
      // An abandoned parse would otherwise leave the POU silently empty.
      messageId = ReportErrors(Id, ListedErrors(SyntaxErrors(driver), {}, {}));
      if (messageId == 0) messageId = ReportErrors(Id, {SemanticError{0, kUnknownError, 1, 1, {}}});
      return AnsiString();
    }
    if (!root) throw std::runtime_error("accepted parse without a syntax tree");

    if (pouScope) table->PrefetchMemberScopes(*pouScope);
    SemanticContext context(true, 3, pou->Name, "resource_name", 5, 9, 10, table,
                            static_cast<std::uint32_t>(pou->Id));
    CheckResult check = CheckPouBody(context, root);
    const std::vector<SemanticError> refused = std::move(check.errors);
    // The generator runs whatever the check found: the type errors it finds
    // are then said in the same build as the check's, not in the next.
    std::unique_ptr<PouCode> code;
    {
      StCodeGenerator generator(pou, 0, std::move(check.types), table->OpenScope(static_cast<std::uint32_t>(pou->Id)),
                                cache, firmwareSpec);
      generator.KeepCalleesIn(BuildCallees());
      generator.QuoteFrom(source);
      generator.ReuseLinesOf(lines);
      code = generator.GeneratePouFunction(root);
    }
    if (!code) throw std::runtime_error("no generated code");
    // A syntax error comes first: the check errors are often its consequence.
    messageId = ReportErrors(Id, ListedErrors(refused.empty() ? std::vector<SemanticError>() : SyntaxErrors(driver),
                                              refused, code->errors, source));
    if (!refused.empty()) {
      if (messageId == 0) messageId = ReportErrors(Id, {SemanticError{0, kUnknownError, 1, 1, {}}});
      return AnsiString();
    }
    if (lines) *lines = std::move(code->lines);
    return std::move(code->code);
  } catch (const std::exception& e) {
    AppItemServices().LogEvent(AnsiString("ST compile of ") + Name + " (" + std::to_string(Id) + "): " + ExceptionText(e));
  } catch (...) {
    AppItemServices().LogEvent(AnsiString("ST compile of ") + Name + " (" + std::to_string(Id) + "): unknown failure");
  }
  messageId = ReportErrors(Id, {SemanticError{0, kUnknownError, 1, 1, {}}});
  return AnsiString();
}
