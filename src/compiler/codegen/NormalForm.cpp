// The body's normal form, made before any emitter reads the tree: a call of
// a standard function that is an operator becomes the operator's tree (one
// road for both forms: the operator's rules judge ADD(a, b) as a + b), and
// an operation whose operands are constants becomes the one literal of the
// exact value the evaluator gives it, wherever it stands. A place then
// judges that literal as it judges one written alone, with the message of
// the constant expression it was.
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/codegen/ConstantValue.h"
#include "compiler/iec/FunctionForms.h"
#include "compiler/codegen/NodeInfo.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/st/ast/AstNode.h"
#include "core/NumberTexts.h"
#include "project/POUElement.h"
#include "sys/SysUtils.h"
#include "vars/VarRecord.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kConstantOutsideType = 38487;
constexpr int kTemporalConstantOutside = 38606;
constexpr int kConstantDivisionByZero = 38697;

}  // namespace

struct StCodeGenerator::NormalForm {
  ast::NodeArena nodes;
  // Each operand the form replaced, in order: given back last first.
  struct Replaced {
    ast::AstNode* parent;
    std::size_t index;
    ast::AstNode* parsed;
  };
  std::vector<Replaced> replaced;
  struct Note {
    constant::Value value;
    FoldedConstant shown;
    // A whole number no integer type holds, which another step may still
    // bring back; and whether one did, taking it as its operand.
    bool typeless = false;
    bool taken = false;
  };
  std::unordered_map<const ast::AstNode*, Note> constants;
  std::unordered_map<const ast::AstNode*, const FunctionForm*> written;
  // The inputs MOVE passed on as they are: values where the body wrote
  // them, never a place an in-out or an output could take.
  std::unordered_set<const ast::AstNode*> moved;
};

namespace {

// A literal of any kind as a constant of the evaluator (a sign written
// before a number is the number's), else none.
std::optional<constant::Value> LiteralValue(const ast::AstNode* node) {
  constant::Value v;
  if (__int128 integer = 0; IntegerLiteralValue(node, integer)) {
    const auto* literal = ast::As<ast::Integer>(node);
    if (!literal)
      if (auto* sign = ast::As<ast::Operation>(node)) literal = ast::As<ast::Integer>(sign->left);
    v.code = literal ? literal->typeCode : 0;
    v.kind = v.code == 1 ? constant::Value::Bool : constant::Value::Number;
    const bool negative = integer < 0;
    const auto magnitude = static_cast<unsigned __int128>(negative ? -integer : integer);
    v.whole = static_cast<std::uint64_t>(magnitude >> 64);
    v.whole <<= 64;
    v.whole += static_cast<std::uint64_t>(magnitude);
    if (negative) v.whole = -v.whole;
    return v;
  }
  if (double real = 0; RealLiteralValue(node, real)) {
    const auto* literal = ast::As<ast::Real>(node);
    if (!literal)
      if (auto* sign = ast::As<ast::Operation>(node)) literal = ast::As<ast::Real>(sign->left);
    v.kind = constant::Value::Real;
    v.code = literal ? literal->typeCode : 0;
    v.real = constant::OfDouble(real);
    v.negativeZero = v.singleNegativeZero = real == 0 && std::signbit(real);
    // In a REAL's steps the literal is the REAL nearest it.
    double single = 0;
    v.beyondSingle = !constant::Nearest(v.real, 10, single);
    v.single = constant::OfDouble(single);
    if (v.code == 10) {
      if (v.beyondSingle) return std::nullopt;
      v.real = v.single;
    }
    return v;
  }
  switch (node->nodeKind) {
    case ast::NodeKind::Boolean:
      v.kind = constant::Value::Bool;
      v.code = 1;
      v.whole = static_cast<const ast::Boolean*>(node)->value ? 1 : 0;
      return v;
    case ast::NodeKind::Duration:
      v.kind = constant::Value::Duration;
      v.code = 12;
      v.whole = static_cast<const ast::Duration*>(node)->value;
      return v;
    case ast::NodeKind::DateTime: {
      auto* d = static_cast<const ast::DateTime*>(node);
      v.code = d->typeCode ? d->typeCode : 15;
      v.kind = v.code == 12 ? constant::Value::Duration : constant::Value::Date;
      v.whole = d->value;
      return v;
    }
    default:
      return std::nullopt;
  }
}

// The statement lists hold statements; an index list and a CASE's labels
// hold values.
bool HoldsStatements(const ast::AstNode* list, const ast::AstNode* parent, std::size_t index) {
  if (!list || list->nodeKind != ast::NodeKind::NodeList) return false;
  if (parent && parent->nodeKind == ast::NodeKind::IndexAccess && index == 1) return false;
  if (parent && parent->nodeKind == ast::NodeKind::Case && index == 0) return false;
  return true;
}

}  // namespace

const StCodeGenerator::FoldedConstant* StCodeGenerator::FoldedOf(const ast::AstNode* node) const {
  if (!normalForm_ || normalForm_->constants.empty() || !node) return nullptr;
  const auto found = normalForm_->constants.find(node);
  return found == normalForm_->constants.end() ? nullptr : &found->second.shown;
}

const FunctionForm* StCodeGenerator::WrittenAsFunction(const ast::AstNode* node) const {
  if (!normalForm_ || normalForm_->written.empty()) return nullptr;
  const auto found = normalForm_->written.find(node);
  return found == normalForm_->written.end() ? nullptr : found->second;
}

bool StCodeGenerator::PassedByMove(const ast::AstNode* node) const {
  return normalForm_ && !normalForm_->moved.empty() && normalForm_->moved.count(node) != 0;
}

AnsiString StCodeGenerator::OperatorAsWritten(const ast::Operation* node) const {
  if (const FunctionForm* form = WrittenAsFunction(node)) return AnsiString(form->name);
  return node->operatorText;
}

void StCodeGenerator::ReportOutsidePlace(SemanticErrorList& errors, const ast::AstNode* value, const ast::AstNode* at,
                                         const AnsiString& literalText, const AnsiString& typeText) const {
  if (const FoldedConstant* folded = FoldedOf(value)) {
    // Said where the constant expression stands, as the one it is.
    std::vector<AnsiString> params(3);
    params[0] = SourceQuote(value, sourceText_);
    if (params[0].empty()) params[0].assign(1, '\x85');
    params[1] = folded->text;
    params[2] = typeText;
    ReportFault(errors, kConstantOutsideType, value, std::move(params));
    return;
  }
  ReportFault(errors, 38471, at, {literalText, typeText});
}

bool StCodeGenerator::ConstantOf(const ast::AstNode* node, constant::Value& v) const {
  if (!node) return false;
  if (normalForm_)
    if (const auto found = normalForm_->constants.find(node); found != normalForm_->constants.end())
      return v = found->second.value, true;
  if (std::optional<constant::Value> literal = LiteralValue(node)) return v = std::move(*literal), true;
  auto* name = ast::As<ast::Identifier>(node);
  if (!name) return false;
  // A named constant of an elementary type: its start value. Most names
  // are variables, told apart by one look-up.
  const TVarRecord* row = NamedConstantRow(name);
  if (!row) return false;
  if (__int128 integer = 0; NamedIntegerConstant(name, integer, v.code)) {
    v.kind = constant::Value::Number;
    v.whole = static_cast<std::int64_t>(integer);
    if (integer > INT64_MAX) v.whole = static_cast<std::uint64_t>(integer);
    return true;
  }
  if (__int128 us = 0; NamedTemporalConstant(name, us, v.code)) {
    v.kind = v.code == 12 ? constant::Value::Duration : constant::Value::Date;
    v.whole = static_cast<std::int64_t>(us);
    return true;
  }
  v.code = row->GetTypeCode();
  const AnsiString text = TIECDataDef::StartValueText(v.code, Trim(row->GetInitialValue()));
  if (v.code == 1) {
    const AnsiString b = TIECDataDef::NormalizeBoolLiteral(text);
    if (b.empty()) return false;
    v.kind = constant::Value::Bool;
    v.whole = b == "TRUE" || b == "1" ? 1 : 0;
    return true;
  }
  if (v.code >= 17 && v.code <= 20) {
    const AnsiString digits = TIECDataDef::NormalizeIntegerLiteral(text, false);
    if (digits.empty() || digits.find_first_not_of("0123456789") != AnsiString::npos) return false;
    v.kind = constant::Value::Number;
    v.whole = constant::Whole(std::string(digits));
    if (!constant::Holds(v.code, v.whole)) return false;
    return true;
  }
  if (v.code == 10 || v.code == 11) {
    int error = 0;
    const double real = TryTextToDouble(TIECDataDef::NormalizeRealLiteral(text), error);
    if (error != 0 || !std::isfinite(real)) return false;
    v.kind = constant::Value::Real;
    v.real = constant::OfDouble(real);
    double rounded = 0;
    if (!constant::Nearest(v.real, v.code, rounded)) return false;
    v.real = v.single = constant::OfDouble(rounded);
    return true;
  }
  return false;
}

ast::AstNode* StCodeGenerator::FoldedOperation(ast::Operation* op, SemanticErrorList& errors) {
  // A sign written before a literal is the literal already.
  if (__int128 integer = 0; !op->right && !FoldedOf(op->left) && IntegerLiteralValue(op, integer)) return op;
  if (double real = 0; !op->right && !FoldedOf(op->left) && RealLiteralValue(op, real)) return op;
  const StOperator kind = OperatorKind(op->operatorText);
  if (kind == StOperator::Other) return op;
  constant::Value left, right;
  if (!ConstantOf(op->left, left) || (op->right && !ConstantOf(op->right, right))) return op;
  const constant::Result result = constant::Apply(kind, left, op->right ? &right : nullptr);
  auto quote = [&](const ast::AstNode* node) {
    AnsiString text = SourceQuote(node, sourceText_);
    return text.empty() ? AnsiString("\x85") : text;
  };
  switch (result.outcome) {
    case constant::Outcome::Left:
    // An operand its typed operation does not take is its place's to
    // refuse, as the literal it is: the emitter judges it there.
    case constant::Outcome::OperandOutside:
      return op;
    case constant::Outcome::Outside: {
      // The step, or an operand a sum of its type left outside it, which
      // a quotient, a comparison or another type cannot take.
      const ast::AstNode* at = result.operand == 0 ? op->left : result.operand == 1 ? op->right : op;
      ReportFault(errors, kConstantOutsideType, at,
                  {quote(at), constant::Text(result.value), TIECDataDef::TypeName(result.type)});
      return op;
    }
    case constant::Outcome::TemporalOutside: {
      // A date's range is said as the durations after its first value,
      // which its value is said from.
      const AnsiString range = "T#-9223372036854775808us..T#9223372036854775807us";
      ReportFault(errors, kTemporalConstantOutside, op,
                  {quote(op), constant::Text(result.value), TIECDataDef::TypeName(result.type), range});
      return op;
    }
    case constant::Outcome::DivisionByZero:
      ReportFault(errors, kConstantDivisionByZero, op, {quote(op)});
      return op;
    case constant::Outcome::Folded:
      break;
  }
  const constant::Value& v = result.value;
  NormalForm& form = *normalForm_;
  for (const ast::AstNode* operand : {op->left, op->right})
    if (const auto taken = form.constants.find(operand); operand && taken != form.constants.end()) taken->second.taken = true;
  bool typeless = false;
  FoldedConstant shown;
  shown.text = constant::Text(v);
  ast::AstNode* literal = nullptr;
  switch (v.kind) {
    case constant::Value::Bool:
      literal = form.nodes.Make<ast::Boolean>(op->location, v.whole != 0);
      break;
    case constant::Value::Number: {
      // Past every integer type no place takes it, a real's neither; a
      // step of the constant it stands in may bring it back (NormalizeBody
      // refuses it where none does).
      if (v.whole < INT64_MIN || v.whole > UINT64_MAX) {
        typeless = true;
        literal = form.nodes.Make<ast::Integer>(op->location, std::uint64_t{0}, false, v.code);
        break;
      }
      const bool negative = v.whole < 0;
      const auto bits = negative ? static_cast<std::uint64_t>(static_cast<std::int64_t>(v.whole))
                                 : static_cast<std::uint64_t>(v.whole);
      literal = form.nodes.Make<ast::Integer>(op->location, bits, negative, v.code);
      break;
    }
    case constant::Value::Real: {
      double wide = 0;
      if (!constant::Nearest(v.real, 11, wide)) {
        ReportFault(errors, kConstantOutsideType, op, {quote(op), shown.text, "LREAL"});
        return op;
      }
      double single = 0;
      shown.beyondSingle = v.beyondSingle || !constant::Nearest(v.code == 0 ? v.single : v.real, 10, single);
      // IEEE's -0.0, which the fractions hold as a mark beside their 0.
      if (wide == 0 && v.negativeZero) wide = -0.0;
      if (single == 0 && (v.code == 0 ? v.singleNegativeZero : v.negativeZero)) single = -0.0;
      shown.single = single;
      literal = form.nodes.Make<ast::Real>(op->location, wide, v.code);
      break;
    }
    case constant::Value::Duration:
    case constant::Value::Date:
      literal = form.nodes.Make<ast::DateTime>(op->location, static_cast<std::int64_t>(v.whole), v.code);
      break;
  }
  form.constants.emplace(literal, NormalForm::Note{v, std::move(shown), typeless});
  return literal;
}

ast::AstNode* StCodeGenerator::OperatorOfCall(ast::Call* call, SemanticErrorList& errors) {
  auto* callee = ast::As<ast::Identifier>(call->callee);
  const ExpressionType* info = callee ? InfoOf(callee) : nullptr;
  if (!info || !info->type || !info->type->isCustom || info->type->customType.kind != FUNCTION) return call;
  TCustomXItem* item = ItemById(info->type->customType.itemId);
  // The run-time library's function alone: one of the project's own of that
  // name is a call of its own body.
  const auto* pou = dynamic_cast<const TCustomPOUElement*>(item);
  if (!pou || pou->DummyPou == 0 || item == pouItem) return call;
  const FunctionForm* shape = FunctionFormOf(AsciiUpper(item->Name));
  if (!shape) return call;
  // The function as the body writes it, which its refusals name.
  const FunctionForm* const writtenForm = shape;
  std::optional<CalleeSignature> own, typedOwn;
  const CalleeSignature* bound = memoActive_ ? &KeptCallee(item) : &KnownCallee(item, own.emplace());
  if (!bound->isFunction || bound->inputs.empty() || bound->inputs.size() != bound->params.size()) return call;

  // The inputs by place, as the call binds them: all by position, or all
  // by name (the repeated input numbered on); anything else stays a call,
  // which says what is wrong with it.
  auto* list = ast::As<ast::NodeList>(call->arguments);
  if (!list) return call;
  const std::size_t given = list->children.size();
  std::vector<ast::AstNode*> inputs(given, nullptr);
  const CalleeSignature& generic = *bound;
  const std::size_t declared = generic.inputs.size();
  bool formal = false, positional = false, reordered = false;
  const std::uint32_t lastNumber = generic.extensible ? generic.RepeatedNumber(generic.inputs.back()->GetUpperName()) : 0;
  for (std::size_t i = 0; i < given; ++i) {
    ast::AstNode* argument = list->children[i];
    auto* assign = ast::As<ast::ParameterAssign>(argument);
    if (!assign) {
      positional = true;
      inputs[i] = argument;
      continue;
    }
    formal = true;
    auto* name = ast::As<ast::Identifier>(assign->name);
    if (!assign->isInput || !name || !assign->value) return call;
    const AnsiString upper = AsciiUpper(name->name);
    std::size_t place = given;
    if (const int found = generic.Find(upper); found >= 0) place = static_cast<std::size_t>(found);
    else if (const std::uint32_t number = generic.RepeatedNumber(upper); number > lastNumber)
      place = declared - 1 + (number - lastNumber);
    if (place >= given || inputs[place]) return call;
    inputs[place] = assign->value;
    reordered = reordered || place != i;
  }
  if (formal && positional) return call;
  for (const ast::AstNode* input : inputs)
    if (!input) return call;
  // The type an input is of: its own, or its direct type's base.
  auto codeOf = [&](const ast::AstNode* input) {
    std::int32_t code = 0;
    if (const ExpressionType* known = InfoOf(input); known && known->type && known->type->dimensions == 0)
      code = known->type->isCustom ? ElementaryBaseOfType(*known->type) : known->type->iecType;
    return code != 0 ? code : TypeMark(input) & kTypeMarkCode;
  };
  // A generic call of a duration or a date is the typed function its call
  // binds to (MUL(t, k) is MUL_TIME(t, k), SUB(tod, t) SUB_TOD_TIME(tod, t)):
  // that function's operator, judged and folded as it is, where the call
  // would reach the C and wrap there.
  if (given >= 2)
    if (TCustomXItem* typed = TypedAlternative(generic, codeOf(inputs[0]), codeOf(inputs[1]))) {
      shape = FunctionFormOf(AsciiUpper(typed->Name));
      if (!shape) return call;
      bound = memoActive_ ? &KeptCallee(typed) : &KnownCallee(typed, typedOwn.emplace());
      if (!bound->isFunction || bound->inputs.size() != declared || bound->inputs.size() != bound->params.size())
        return call;
    }
  const CalleeSignature& signature = *bound;
  const bool repeats = shape->shape == FormShape::Chain || shape->shape == FormShape::Comparison;
  if (repeats ? (given < 2 || given < declared || (given > declared && !signature.extensible)) : given != declared)
    return call;
  if ((shape->shape == FormShape::Unary || shape->shape == FormShape::Same) != (given == 1)) return call;
  // Reading the inputs in another order than written may change what a
  // call among them reads.
  if (reordered)
    for (const ast::AstNode* input : inputs)
      if (CallsOwnCode(input)) return call;
  // A function of declared types takes those alone (ADD_TIME takes TIMEs):
  // an input of another type is the call's to refuse.
  for (std::size_t i = 0; i < given; ++i) {
    const TVarRecord* param = signature.inputs[std::min(i, declared - 1)];
    const std::int32_t code = param->GetTypeCode();
    if (code & TIECDataDef::GenericTypeFlag) continue;
    if (param->HasUserType() || param->IsArray()) return call;
    if (codeOf(inputs[i]) != code) return call;
  }
  // Inputs of a generic function that share no type are the call's to
  // refuse, naming them.
  if (shape->shape != FormShape::Same) {
    std::vector<GenericArgument> group;
    std::vector<ValueType> types;
    std::int32_t variant = 0;
    for (std::size_t i = 0; i < given; ++i) {
      const TVarRecord* param = signature.inputs[std::min(i, declared - 1)];
      const std::int32_t code = param->GetTypeCode();
      if (!(code & TIECDataDef::GenericTypeFlag)) continue;
      if (variant == 0) variant = code;
      if (code != variant) continue;
      group.push_back({inputs[i], ValueTypeOf(inputs[i]), param, EnumerationOfValue(inputs[i])});
      types.push_back(group.back().type);
    }
    if (group.size() > 1 && !GenericInputsAgree(group, types, signature.name, nullptr)) return call;
    // So are an enumeration's items beside a number or another's items.
    CallState state;
    state.Callee = &signature;
    SemanticErrorList unsaid;
    if (!EnumeratedInputsAgree(group, state, unsaid)) return call;
  }
  // MOVE passes an elementary value (or an enumeration's) as it is.
  if (shape->shape == FormShape::Same) {
    const ExpressionType* known = InfoOf(inputs[0]);
    if (known && known->type && IsWholeValue(*known->type)) return call;
    normalForm_->moved.insert(inputs[0]);
    return inputs[0];
  }
  // Each input the chain of a comparison reads twice is read once by the call.
  if (shape->shape == FormShape::Comparison)
    for (std::size_t i = 1; i + 1 < given; ++i)
      if (CallsOwnCode(inputs[i])) return call;

  NormalForm& form = *normalForm_;
  auto operation = [&](std::string_view text, ast::AstNode* left, ast::AstNode* right) -> ast::AstNode* {
    ast::Operation* op = form.nodes.Make<ast::Operation>(call->location, text, left, right, true);
    form.written.emplace(op, writtenForm);
    return FoldedOperation(op, errors);
  };
  switch (shape->shape) {
    case FormShape::Unary:
      return operation(shape->operatorText, inputs[0], nullptr);
    case FormShape::Binary:
      return operation(shape->operatorText, inputs[0], inputs[1]);
    case FormShape::Chain: {
      ast::AstNode* chain = inputs[0];
      for (std::size_t i = 1; i < given; ++i) chain = operation(shape->operatorText, chain, inputs[i]);
      return chain;
    }
    case FormShape::Comparison: {
      // Each input stands so to the next.
      ast::AstNode* all = operation(shape->operatorText, inputs[0], inputs[1]);
      for (std::size_t i = 2; i < given; ++i)
        all = operation("AND", all, operation(shape->operatorText, inputs[i - 1], inputs[i]));
      return all;
    }
    case FormShape::Same:
      break;
  }
  return call;
}

void StCodeGenerator::NormalizeBody(const ast::AstNode* root, SemanticErrorList& errors) {
  if (!root) return;
  if (!normalForm_) normalForm_.reset(new NormalForm());
  // Post-order with a stack of its own: the tree nests as deep as the text.
  struct Frame {
    ast::AstNode* node;
    std::size_t next;
    bool statements;  // the node is a list of statements
  };
  std::vector<Frame> stack;
  auto* top = const_cast<ast::AstNode*>(root);
  stack.push_back({top, 0, HoldsStatements(top, nullptr, 0)});
  while (!stack.empty()) {
    Frame& frame = stack.back();
    ast::AstNode* node = frame.node;
    if (frame.next < node->children.size()) {
      const std::size_t index = frame.next++;
      ast::AstNode* child = node->children[index];
      // A member's name and a formal argument's name are no values.
      if (!child || (node->nodeKind == ast::NodeKind::FieldAccess && index == 1) ||
          (node->nodeKind == ast::NodeKind::ParameterAssign && index == 0))
        continue;
      stack.push_back({child, 0, HoldsStatements(child, node, index)});
      continue;
    }
    stack.pop_back();
    if (stack.empty()) break;
    Frame& parent = stack.back();
    const std::size_t index = parent.next - 1;
    // A call written as a statement keeps its form: its value is no one's.
    if (parent.statements) continue;
    ast::AstNode* normal = node;
    if (auto* call = ast::As<ast::Call>(node)) normal = OperatorOfCall(call, errors);
    else if (auto* op = ast::As<ast::Operation>(node)) normal = FoldedOperation(op, errors);
    if (normal != node)
      normalForm_->replaced.push_back({parent.node, index, ast::ReplaceOperand(parent.node, index, normal)});
  }
  // A whole number no integer type holds that no step brought back stands
  // where no place takes it.
  std::vector<std::pair<const ast::AstNode*, const NormalForm::Note*>> typeless;
  for (const auto& [node, note] : normalForm_->constants)
    if (note.typeless && !note.taken) typeless.emplace_back(node, &note);
  std::sort(typeless.begin(), typeless.end(),
            [](const auto& a, const auto& b) { return a.first->location.begin.offset < b.first->location.begin.offset; });
  for (const auto& [node, note] : typeless) {
    AnsiString text = SourceQuote(node, sourceText_);
    if (text.empty()) text.assign(1, '\x85');
    ReportFault(errors, kConstantOutsideType, node, {text, note->shown.text, note->value.whole < 0 ? "LINT" : "ULINT"});
  }
  // What was typed while the form was made is typed again over the form.
  typeMarks_.clear();
  valueTypes_.clear();
  valueTypeEntries_.NextGeneration();
  markedNode_ = nullptr;
  typedNode_ = nullptr;
}

void StCodeGenerator::RestoreBody() {
  if (!normalForm_) return;
  NormalForm& form = *normalForm_;
  for (auto at = form.replaced.rbegin(); at != form.replaced.rend(); ++at) ast::ReplaceOperand(at->parent, at->index, at->parsed);
  form.replaced.clear();
  form.constants.clear();
  form.written.clear();
  form.moved.clear();
  typeMarks_.clear();
  valueTypes_.clear();
  form.nodes.Reuse();
}

void StCodeGenerator::NormalFormRelease::operator()(NormalForm* form) const { delete form; }

bool StCodeGenerator::ConstantWholeValue(const ast::AstNode* node, __int128& value, bool rounded) const {
  constant::Value v;
  if (!node || !ConstantOf(node, v)) return false;
  if (v.kind == constant::Value::Real && rounded) {
    double real = 0;
    if (!constant::Nearest(v.real, 11, real) || !std::isfinite(real) || std::fabs(real) > 9.2e18) return false;
    value = static_cast<__int128>(std::round(real));
    return true;
  }
  if (v.kind != constant::Value::Number || v.whole < INT64_MIN || v.whole > UINT64_MAX) return false;
  value = v.whole < 0 ? __int128{static_cast<std::int64_t>(v.whole)} : __int128{static_cast<std::uint64_t>(v.whole)};
  return true;
}

bool StCodeGenerator::ConstantIndexValue(const ast::AstNode* index, __int128& value) const {
  return ConstantWholeValue(index, value, false);
}

bool StCodeGenerator::ConstantValueIn(const ast::AstNode* node, std::int32_t code, __int128& value) const {
  __int128 lowest = INT64_MIN, highest = UINT64_MAX;
  if (code != 0 && !IntegerTypeRange(code, lowest, highest)) return false;
  return ConstantWholeValue(node, value, false) && value >= lowest && value <= highest;
}
